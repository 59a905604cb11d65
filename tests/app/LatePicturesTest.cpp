// Late pictures through the program's own assembly over the simulated USB bus, from bodies whose
// capture events name no transaction (TransactionID 0): a frame given up, whose picture the body
// holds back until later frames have had theirs, is saved under its own frame's number however
// many captures late it comes, during a capture or between captures, whether the body names its
// pictures apart or alike; no picture goes under another frame's number, none stays on the card,
// and the log says what came late.
#include "SimulatedUsbProgram.h"
#include "camera/AnyCamera.h"
#include "foundation/LogRecorder.h"
#include "fixtures/simcamera/NikonPersonality.h"
#include "fixtures/simcamera/SimulatedMake.h"
#include "ptp/nikon/PTPNikonCamera.h"
#include "shooting/CameraBehavior.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace orbiscribe {
namespace {

using Make = test::SimulatedMake;
using test::SimulatedCamera;
using Names = SimulatedCamera::CaptureNames;

/// Each capture's exposure (the body's ExposureTime) and the interval between frame starts.
constexpr double exposureSeconds = 5;
constexpr double secondsPerFrame = 10;

void setExposureTime(SimulatedCamera &camera, std::int64_t tenThousandths)
{
    auto property = *camera.property(0x500D);
    if (std::ranges::find(property.values, test::SimulatedValue{tenThousandths}) ==
        property.values.end())
        property.values.push_back(tenThousandths);
    property.current = tenThousandths;
    camera.setProperty(property);
}

bool logSays(test::SimulatedUsbProgram &program, const std::string &text)
{
    const auto messages = Resolver(*program.container).require<LogRecorder>()->messages();
    return std::ranges::any_of(messages, [&text](const LogRecorder::Message &message) {
        return message.content.find(text) != std::string::npos;
    });
}

TEST(LatePictures, EachIsSavedUnderItsOwnFramesNumberHoweverManyCapturesLate)
{
    struct Body
    {
        Make make;
        /// Keeps only its latest picture, under one handle, as a body without a card does.
        bool latestOnly;
    };
    for (const Body body : {Body{Make::generic, false}, Body{Make::generic, true},
                            Body{Make::nikon, false}}) {
        const Make make = body.make;
        for (const std::uint64_t later : {1, 4, 5, 8}) {
            for (const bool during : {true, false}) {
                for (const Names names : {Names::numbered, Names::repeated}) {
                    SCOPED_TRACE(std::string(make == Make::nikon ? "Nikon" : "generic") +
                                 (body.latestOnly ? " keeping its latest picture only" : "") +
                                 ", " + std::to_string(later) + " captures late, " +
                                 (during ? "during a capture" : "between captures") +
                                 (names == Names::repeated ? ", every picture named alike" : ""));
                    test::SimulatedUsbProgram program(
                        test::SimulatedUsbProgram::SeriesTime::fake);
                    auto camera = std::make_shared<SimulatedCamera>();
                    setExposureTime(*camera, static_cast<std::int64_t>(exposureSeconds * 10000));
                    std::shared_ptr<test::NikonPersonality> nikon;
                    if (make == Make::nikon) {
                        nikon = test::NikonPersonality::install(*camera);
                        nikon->setNumberedCaptures(true, names);
                        nikon->setHoldCaptures(true);
                        program.plugIn(camera, PTPNikonCamera::usbVendorID, "D850");
                    } else {
                        camera->setCaptureFiles({{"DCIM/100SIM/DSC_0001.JPG", 0x3801,
                                                  SimulatedCamera::sampleJpeg(), std::nullopt}});
                        camera->setNumberedCaptures(true, names);
                        camera->setHoldCaptures(true);
                        if (body.latestOnly)
                            camera->setCaptureHandle(0x0001F001);
                        program.plugIn(camera);
                    }
                    ASSERT_EQ(program.cameras.size(), 1u);
                    const std::uint64_t frames = later + 2;
                    auto session = program.seriesSession(static_cast<int>(frames), secondsPerFrame);
                    test::ObservedSeries series(*session);

                    // The body: every capture's picture comes once its exposure is over, but the
                    // first one's only once `later` captures have had theirs, 2 s into the next
                    // capture's exposure, or 2 s after the last of them sent its picture.
                    double now = 0;
                    std::map<std::uint64_t, double> accepted, released;
                    const auto release = [&](std::uint64_t capture) {
                        const bool done = nikon ? nikon->releaseHeldCapture(
                                                      *camera, static_cast<unsigned>(capture))
                                                : camera->releaseHeldCapture(capture);
                        if (done)
                            released[capture] = now;
                    };
                    const auto sends = [&] {
                        for (std::uint64_t capture = accepted.size() + 1;
                             capture <= camera->acceptedCaptures(); ++capture)
                            accepted[capture] = now;
                        for (const auto &[capture, at] : accepted)
                            if (capture > 1 && !released.contains(capture) &&
                                now - at >= exposureSeconds)
                                release(capture);
                        if (!released.contains(1) &&
                            (during ? accepted.contains(later + 2) &&
                                          now - accepted.at(later + 2) >= 2
                                    : released.contains(later + 1) &&
                                          now - released.at(later + 1) >= 2))
                            release(1);
                        now += 0.25;
                    };
                    ASSERT_TRUE(session->begin());
                    ASSERT_TRUE(program.passUntil([&] { return series.finished; },
                                                  60 + secondsPerFrame * (frames + 2), sends));
                    ASSERT_TRUE(released.contains(1)) << "the late picture was sent";
                    // Each saved frame leaves the card.
                    EXPECT_TRUE(program.passUntil([&] { return camera->objectCount() == 0; }, 10))
                        << camera->objectCount() << " pictures left on the card";

                    ASSERT_EQ(series.frames.size(), frames);
                    EXPECT_FALSE(series.frames[0].has_value()) << "frame 1 was given up";
                    const test::SavedFrames saved = test::savedFrames(program.home.documents());
                    EXPECT_EQ(saved.saved, frames);
                    EXPECT_EQ(saved.mislabelled, 0u) << "none under another frame's number";
                    std::set<std::uint64_t> all;
                    for (std::uint64_t capture = 1; capture <= frames; ++capture)
                        all.insert(capture);
                    EXPECT_EQ(saved.captures, all);
                    EXPECT_TRUE(std::filesystem::exists(program.home.documents() /
                                                        "img_000001.JPG"));
                    EXPECT_TRUE(logSays(program, "after a later capture's picture: it is "
                                                 "capture 1's, late"));
                    EXPECT_TRUE(logSays(program, "frame 1 arrived after it had been given up; it "
                                                 "is saved all the same"));
                }
            }
        }
    }
}

} // namespace
} // namespace orbiscribe
