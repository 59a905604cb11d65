// The direct camera over a browser of simulated USB cameras: publishing and removal,
// authorization, the device-info query's log lines, events, and the camera's few operations.
#include "camera/LocalCamera.h"

#include "fixtures/common/TestLogger.h"
#include "fixtures/simcamera/SimulatedCamera.h"
#include "fixtures/simcamera/SimulatedUsbDevice.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"

#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

using test::SimulatedCamera;
using test::SimulatedUsbDevice;
using test::SimulatedUsbMonitor;
using test::TestLogger;

// Wires a browser over a simulated USB monitor to a finder, recording every published camera list
// and authorization status.
struct LocalRig
{
    LocalRig()
    {
        // The browser takes ownership of the monitor, so the rig keeps only a raw pointer to plug
        // devices in and pull them out. That pointer is valid while the browser lives.
        auto owned = std::make_unique<SimulatedUsbMonitor>();
        monitor = owned.get();
        browser = std::make_shared<ICDeviceBrowser>(
            std::move(owned), deviceQueue, [this](const std::string &) {
                // Every device gets the rig's own queue through a shared_ptr with an empty
                // deleter, so releasing the pointer never deletes a queue the rig owns.
                return std::shared_ptr<DispatchQueue>(&deviceQueue, [](DispatchQueue *) {});
            });
        finder = LocalCameraFinder::create(browser, mainOperations, logger);
        // The tokens are held as members, keeping both subscriptions for the rig's lifetime.
        listToken = finder->devicePublisher().sink([this](const CameraList &list) {
            lists.push_back(list);
        });
        statusToken = finder->controlAuthorizationPublisher().sink(
            [this](const ICAuthorizationStatus &status) { statuses.push_back(status); });
    }

    std::shared_ptr<SimulatedUsbDevice> plugIn(std::string serial,
                                               std::shared_ptr<SimulatedCamera> camera)
    {
        // A still-image device with vendor 0x1234 and product 0x0100 named "Sim"; only the serial
        // differs between the cameras plugged in.
        auto usb = std::make_shared<SimulatedUsbDevice>(
            test::stillImageDescription(0x1234, 0x0100, "Sim", std::move(serial)),
            std::move(camera));
        monitor->plugIn(usb);
        // Draining the queues here means the camera is already published when plugIn returns.
        runAll();
        return usb;
    }

    void runAll()
    {
        // Work run on one queue may post to the other, so both are drained repeatedly until a pass
        // runs nothing on either.
        while (deviceQueue.runAll() + mainQueue.runAll() > 0) {
        }
    }

    ManualQueue deviceQueue;
    ManualQueue mainQueue;
    // The finder's main-queue operations run only when mainQueue is drained.
    OperationQueue mainOperations{"kMainQueue", mainQueue};
    SimulatedUsbMonitor *monitor = nullptr;
    std::shared_ptr<TestLogger> logger = std::make_shared<TestLogger>();
    std::shared_ptr<ICDeviceBrowser> browser;
    std::shared_ptr<LocalCameraFinder> finder;
    std::vector<CameraList> lists;
    std::vector<ICAuthorizationStatus> statuses;
    AnyCancellable listToken;
    AnyCancellable statusToken;
};

TEST(LocalCameraFinder, PublishesEachCameraOnceAndDropsItOnRemoval)
{
    LocalRig rig;
    rig.finder->requestControlAuthorization();
    auto firstSim = std::make_shared<SimulatedCamera>();
    auto first = rig.plugIn("A", firstSim);

    // A device of another class is never reported, so it publishes nothing.
    const auto before = rig.lists.size();
    auto massStorage = test::stillImageDescription(0x1234, 0x0001, "Disk", "D");
    // Interface class 8 is the USB mass-storage class, so the browser does not treat this device
    // as a camera.
    massStorage.interfaces = {{8, 6, 0x50, true, true, false}};
    rig.monitor->plugIn(
        std::make_shared<SimulatedUsbDevice>(massStorage, std::make_shared<SimulatedCamera>()));
    rig.runAll();
    EXPECT_EQ(rig.lists.size(), before);

    ASSERT_EQ(rig.lists.back().size(), 1u);
    auto camera = rig.lists.back()[0];
    EXPECT_EQ(camera->name(), "Sim");
    EXPECT_EQ(camera->make(), CameraMake::generic);
    EXPECT_TRUE(camera->identifier());
    EXPECT_TRUE(firstSim->isSessionOpen());

    rig.plugIn("B", std::make_shared<SimulatedCamera>());
    ASSERT_EQ(rig.lists.back().size(), 2u);
    // Publishing again hands out the same object for a camera already listed, not a new one.
    EXPECT_EQ(rig.lists.back()[0], camera) << "the same object on every publish";

    std::weak_ptr<Camera> weakCamera = camera;
    rig.monitor->pullOut(first);
    rig.runAll();
    ASSERT_EQ(rig.lists.back().size(), 1u);
    // The camera left in the list is B's, a different object.
    EXPECT_NE(rig.lists.back()[0], camera);

    // The camera lives while something holds it, and closes its session when let go.
    rig.lists.clear();
    rig.runAll();
    EXPECT_FALSE(weakCamera.expired());
    camera.reset();
    rig.runAll();
    // Once the last holder lets go, the camera is destroyed.
    EXPECT_TRUE(weakCamera.expired());
}

// A denied answer is published and browsing starts all the same: the camera the user may not open
// is listed, its session fails and says why, and nothing is opened behind the user's back.
TEST(LocalCameraFinder, ADeniedAnswerIsPublishedAndTheBrowserStartsAllTheSame)
{
    LocalRig rig;
    auto sim = std::make_shared<SimulatedCamera>();
    auto usb = std::make_shared<SimulatedUsbDevice>(
        test::stillImageDescription(0x1234, 0x0100, "Sim", "A"), sim);
    // Opening this device fails with accessDenied, and the failure is set before the device is
    // plugged in and before authorization is asked for.
    usb->failOpening(UsbOpenFailure{UsbOpenError::accessDenied, "no permission"});
    rig.monitor->plugIn(usb);
    rig.finder->requestControlAuthorization();
    rig.runAll();
    ASSERT_FALSE(rig.statuses.empty());
    EXPECT_EQ(rig.statuses.back(), ICAuthorizationStatus::denied);
    EXPECT_TRUE(rig.browser->isBrowsing());
    ASSERT_EQ(rig.lists.back().size(), 1u);
    EXPECT_FALSE(sim->isSessionOpen());
    // The failure's text appears in the error line logged for the session.
    EXPECT_TRUE(rig.logger->contains('E', "Did open session with error: no permission"));

    // Access given later: the next camera plugged in is found and opened.
    auto allowed = std::make_shared<SimulatedCamera>();
    rig.plugIn("B", allowed);
    ASSERT_EQ(rig.lists.back().size(), 2u);
    EXPECT_TRUE(allowed->isSessionOpen());
}

TEST(LocalCamera, LogsWhatTheDeviceInfoQueryBrings)
{
    struct Case
    {
        const char *name;
        std::function<void(SimulatedCamera &)> fault;
        char level;
        std::string message;
    };
    // Each case sets up how the simulated camera answers operation 0x1001 before it is plugged in,
    // and names the log level and text expected. Examples are a refusal with response 0x2003, five
    // bytes of data, or no data.
    const Case cases[] = {
        {"device info", [](SimulatedCamera &) {}, 'D',
         "Received device info: "},
        {"refused", [](SimulatedCamera &sim) { sim.answerNextWith(0x1001, 0x2003); }, 'E',
         "Bad PTP response: PTPResponseCodeSessionNotOpen()"},
        {"five bytes of device info", [](SimulatedCamera &sim) { sim.truncateNextData(0x1001, 5); },
         'E', "Received error parsing DeviceInfo data: "},
        {"no data", [](SimulatedCamera &sim) { sim.truncateNextData(0x1001, 0); }, 'E',
         "Received empty data in response to get device info query"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalRig rig;
        auto sim = std::make_shared<SimulatedCamera>();
        c.fault(*sim);
        rig.finder->requestControlAuthorization();
        rig.plugIn("A", sim);
        // The session opens in every case, so only the device-info answer differs.
        EXPECT_TRUE(rig.logger->contains('D', "Did open session, no error"));
        EXPECT_TRUE(rig.logger->contains(c.level, c.message));
    }
}

TEST(LocalCamera, LogsEventsAndAnswersExposuresWithAFailure)
{
    LocalRig rig;
    auto sim = std::make_shared<SimulatedCamera>();
    rig.finder->requestControlAuthorization();
    auto usb = rig.plugIn("A", sim);
    auto camera = std::dynamic_pointer_cast<LocalCamera>(rig.lists.back().at(0));
    ASSERT_TRUE(camera);

    // An event with code 0x4002 and one parameter, 7, is queued. It reaches the log only after the
    // device is polled and the queues are drained.
    sim->queueEvent(0x4002, {7});
    camera->device()->pollEvents();
    rig.runAll();
    EXPECT_TRUE(rig.logger->contains('W', "Device did receive PTP event: PTPEventCodeObjectAdded"));

    // A 13-byte container of type 3 is no event.
    std::vector<std::byte> notAnEvent(13);
    // Byte 0 sets the container length to 13 and byte 4 sets its type to 3. Decoding rejects the
    // container as invalidType.
    notAnEvent[0] = std::byte{13};
    notAnEvent[4] = std::byte{3};
    camera->didReceivePTPEvent(*camera->device(), notAnEvent);
    rig.runAll();
    EXPECT_TRUE(rig.logger->contains('E', "Received PTP Event, unable to decode: invalidType"));

    std::optional<ExposureResult> result;
    // This camera cannot expose. It reports exposing until the failure is delivered on the main
    // queue.
    camera->startExposure([&](ExposureResult r) { result = std::move(r); });
    EXPECT_TRUE(camera->isExposing());
    EXPECT_FALSE(result) << "answered on the main queue";
    rig.runAll();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->has_value());
    EXPECT_FALSE(camera->isExposing());
    // stopExposure after a data exposure leaves the camera idle.
    camera->startDataExposure([](DataExposureResult) {});
    camera->stopExposure();
    EXPECT_FALSE(camera->isExposing());

    // Setting a property only logs a warning naming the code in lowercase hex. propertyName gives
    // hex for the standard 0x5007 and the vendor 0xD1A0 alike.
    camera->setPropertyValue(CameraPropertyList{"", {}, 0x500D, {}, false}, "1/8");
    EXPECT_TRUE(rig.logger->contains('W', "0x500d"));
    EXPECT_EQ(camera->propertyName(0x5007), "0x5007");
    EXPECT_EQ(camera->propertyName(0xD1A0), "0xd1a0");
    camera->setBulbDuration(30);
    camera->setMirrorLockup(true);
    // Bulb duration and mirror lockup are stored and read back, although canExpose stays false and
    // the camera lists no properties.
    EXPECT_EQ(camera->bulbDuration(), 30);
    EXPECT_TRUE(camera->mirrorLockup());
    EXPECT_FALSE(camera->canExpose());
    EXPECT_TRUE(camera->properties().empty());

    rig.monitor->pullOut(usb);
    rig.runAll();
    EXPECT_TRUE(rig.logger->contains('D', "Removed device Sim is attached to"));

    // A query that cannot reach the camera is logged with the transport's error.
    camera->deviceDidBecomeReady(*camera->device());
    rig.runAll();
    EXPECT_TRUE(rig.logger->contains('E', "Received error getting PTP response: "));
}

} // namespace
} // namespace orbiscribe
