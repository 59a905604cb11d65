// Cameras unplugged and plugged in again through the program's own assembly: the finder, the PTP
// layer and the shooting sessions let every one of them go.
#include "SimulatedUsbProgram.h"
#include "camera/AnyCamera.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orbiscribe {
namespace {

// The same camera unplugged five times after its shooting screen was visited: nothing of it is
// left, neither its camera objects nor its device and the device's queue, nor its session.
TEST(UnpluggedCameras, AreLetGoThroughTheProgramsAssembly)
{
    test::SimulatedUsbProgram program;
    ASSERT_NE(program.monitor, nullptr);

    std::vector<std::weak_ptr<Camera>> released;
    std::vector<std::weak_ptr<ShootingSession>> releasedSessions;
    for (int plug = 1; plug <= 5; ++plug) {
        SCOPED_TRACE(plug);
        auto usb = program.plugIn();
        ASSERT_EQ(program.cameras.size(), 1u);
        released.push_back(program.cameras[0]);
        releasedSessions.push_back(
            program.sessions->session(std::make_shared<AnyCamera>(program.cameras[0])));
        program.monitor->pullOut(usb);
        program.settle();
        EXPECT_TRUE(program.cameras.empty());
    }
    for (std::size_t i = 0; i < released.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_TRUE(released[i].expired());
        EXPECT_TRUE(releasedSessions[i].expired());
    }
    EXPECT_EQ(*program.liveDeviceQueues, 0);
}

// A camera unplugged while its series runs: the session keeps it until the series ends, and
// lets it go then, with no other camera coming or going afterwards.
TEST(UnpluggedCameras, DuringASeriesAreLetGoWhenTheSeriesEnds)
{
    test::SimulatedUsbProgram program;
    ASSERT_NE(program.monitor, nullptr);
    auto usb = program.plugIn();
    ASSERT_EQ(program.cameras.size(), 1u);
    std::weak_ptr<Camera> camera = program.cameras[0];
    auto session = program.sessions->session(std::make_shared<AnyCamera>(program.cameras[0]));
    std::weak_ptr<ShootingSession> weakSession = session;
    session->behavior().setImagesToTake(ImagesToTake::indefinite());
    session->behavior().setSecondsPerFrame(0);
    session->behavior().setCollectionDirectoryUrl(program.home.documents());
    ASSERT_TRUE(session->begin());
    ASSERT_TRUE(program.runUntil([&] { return session->progress()->received >= 2; }))
        << "the series takes frames";

    program.monitor->pullOut(usb);
    usb.reset();
    program.settle();
    EXPECT_TRUE(program.cameras.empty());
    const int lists = program.lists;
    // Its frames fail now; the user ends the series (unless the failures ended it already).
    EXPECT_FALSE(weakSession.expired());
    session->end();
    session.reset();
    // The device's queue goes with the last block that still holds the device, which may run
    // a moment after the camera is gone.
    EXPECT_TRUE(program.runUntil([&] {
        return weakSession.expired() && camera.expired() && *program.liveDeviceQueues == 0;
    })) << "let go when the series ended";
    EXPECT_EQ(program.lists, lists) << "without a change of the camera list";
    EXPECT_EQ(*program.liveDeviceQueues, 0);
}

} // namespace
} // namespace orbiscribe
