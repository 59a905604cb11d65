/*
 * Tests that PTPBrowser turns a plugged-in simulated still-image device into a camera object of a
 * class chosen by vendor ID and tells the recording delegate. BrowserRig wires an ICDeviceBrowser
 * to a simulated USB monitor and hands every device the same ManualQueue. Nothing a plug-in or
 * pull-out causes runs until queue.runAll(). The tests cover class choice, the Canon request
 * class, removal and list copies, control authorization, and opening a session end to end.
 */
#include "ptp/PTPBrowser.h"

#include "fixtures/simcamera/SimulatedUsbDevice.h"
#include "platform/dispatch/FakeClock.h"
#include "platform/dispatch/ManualQueue.h"
#include "ptp/RecordingPTPDelegate.h"
#include "ptp/canon/PTPCanonCamera.h"
#include "ptp/canon/PTPCanonRecords.h"
#include "ptp/nikon/PTPNikonCamera.h"
#include "ptp/sony/PTPSonyCamera.h"

#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

using test::RecordingPTPDelegate;
using test::SimulatedCamera;
using test::SimulatedUsbDevice;
using test::SimulatedUsbMonitor;

struct BrowserRig
{
    BrowserRig()
    {
        // Ownership of the monitor moves into the ICDeviceBrowser. The rig keeps a raw pointer so
        // tests can plug devices in and pull them out.
        auto owned = std::make_unique<SimulatedUsbMonitor>();
        monitor = owned.get();
        auto icBrowser =
            std::make_shared<ICDeviceBrowser>(std::move(owned), queue, [this](const std::string &) {
                // Wraps the rig's own queue with a deleter that does nothing. Because queue is
                // declared before browser, it is destroyed after it.
                return std::shared_ptr<DispatchQueue>(&queue, [](DispatchQueue *) {});
            });
        browser = std::make_shared<PTPBrowser>(
            icBrowser, PTPCameraEnvironment{clock.timerFactory()}, delegate);
        browser->attach();
    }

    // Plugs in a device with product 0x0100, name "Sim" and the given serial. Running the queue
    // lets the browser handle it before the device is returned.
    std::shared_ptr<SimulatedUsbDevice> plugIn(std::uint16_t vendor, std::string serial)
    {
        auto usb = std::make_shared<SimulatedUsbDevice>(
            test::stillImageDescription(vendor, 0x0100, "Sim", std::move(serial)),
            std::make_shared<SimulatedCamera>());
        // Nothing reaches the browser until the queue is run.
        monitor->plugIn(usb);
        queue.runAll();
        return usb;
    }

    ManualQueue queue;
    FakeClock clock;
    SimulatedUsbMonitor *monitor = nullptr;
    std::shared_ptr<RecordingPTPDelegate> delegate = std::make_shared<RecordingPTPDelegate>();
    std::shared_ptr<PTPBrowser> browser;
};

TEST(PTPBrowser, ChoosesTheCameraClassByVendorID)
{
    struct Case
    {
        const char *name;
        std::uint16_t vendorID;
        std::uint16_t extension;
        std::function<bool(PTPCamera *)> isClass;
    };
    const Case cases[] = {
        {"Nikon", 0x04B0, 10,
         [](PTPCamera *c) { return dynamic_cast<PTPNikonCamera *>(c) != nullptr; }},
        {"Canon", 0x04A9, 11,
         [](PTPCamera *c) { return dynamic_cast<PTPCanonCamera *>(c) != nullptr; }},
        {"Sony", 0x054C, 17,
         [](PTPCamera *c) { return dynamic_cast<PTPSonyCamera *>(c) != nullptr; }},
        {"other", 0x1234, 0, [](PTPCamera *c) { return typeid(*c) == typeid(PTPCamera); }},
    };
    BrowserRig rig;
    rig.browser->start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the serial, so each device is distinct. Each new camera is
        // expected at the end of the list.
        rig.plugIn(c.vendorID, c.name);
        const auto cameras = rig.browser->cameras();
        ASSERT_FALSE(cameras.empty());
        EXPECT_TRUE(c.isClass(cameras.back().get()));
        EXPECT_EQ(cameras.back()->extension(), c.extension);
    }
    // One "added" per plug-in: four devices, four calls.
    EXPECT_EQ(rig.delegate->count("added"), 4u);
}

TEST(PTPBrowser, CanonCamerasMakeCanonRecords)
{
    BrowserRig rig;
    rig.browser->start();
    rig.plugIn(0x04A9, "C");
    // The request made by a Canon camera must be a PTPCanonRequest. That class names operation
    // 0x1014 as GetDevicePropDesc.
    const auto request = rig.browser->cameras().front()->requestClass();
    EXPECT_TRUE(dynamic_cast<PTPCanonRequest *>(request.get()));
    request->operationCode = 0x1014;
    EXPECT_EQ(request->operationCodeName(), "PTPRequestCodeGetDevicePropDesc");
}

TEST(PTPBrowser, DropsRemovedCamerasAndListsCopies)
{
    BrowserRig rig;
    rig.browser->start();
    auto first = rig.plugIn(0x04B0, "A");
    rig.plugIn(0x054C, "B");
    // cameras() hands out a copy: pushing a duplicate onto it leaves the browser's own list at
    // two.
    auto copy = rig.browser->cameras();
    copy.push_back(copy.front());
    EXPECT_EQ(rig.browser->cameras().size(), 2u);

    // Pulling out the Nikon leaves only the Sony, extension 17. The removal is reported once, by
    // the camera itself.
    rig.monitor->pullOut(first);
    rig.queue.runAll();
    ASSERT_EQ(rig.browser->cameras().size(), 1u);
    EXPECT_EQ(rig.browser->cameras().front()->extension(), 17);
    EXPECT_EQ(rig.delegate->count("removed"), 1u) << "the camera reports its own removal";

    // A device without a camera object changes nothing.
    rig.browser->didRemoveDevice(*rig.browser->icBrowser(),
                                 std::make_shared<ICCameraDevice>(first, nullptr), false);
    // A device whose camera is null, even one sharing the removed USB device, leaves the list
    // alone.
    EXPECT_EQ(rig.browser->cameras().size(), 1u);
}

TEST(PTPBrowser, PassesAuthorizationOnBeforeReturning)
{
    BrowserRig rig;
    std::optional<ICAuthorizationStatus> answer;
    // The answer is given before requestControlAuthorization returns, so it can be checked right
    // after the call.
    rig.browser->requestControlAuthorization([&answer](ICAuthorizationStatus s) { answer = s; });
    EXPECT_EQ(answer, ICAuthorizationStatus::authorized);
    EXPECT_EQ(rig.browser->controlAuthorizationStatus(), ICAuthorizationStatus::authorized);

    auto usb = std::make_shared<SimulatedUsbDevice>(
        test::stillImageDescription(0x04B0, 0x0100, "Sim", "D"),
        std::make_shared<SimulatedCamera>());
    // The device refuses to be opened. The next request reports denied and passes on the failure's
    // own message.
    usb->failOpening(UsbOpenFailure{UsbOpenError::accessDenied, "no permission to open Sim"});
    rig.monitor->plugIn(usb);
    rig.browser->requestControlAuthorization([&answer](ICAuthorizationStatus s) { answer = s; });
    EXPECT_EQ(answer, ICAuthorizationStatus::denied);
    EXPECT_EQ(rig.browser->controlAuthorizationMessage(), "no permission to open Sim");
}

TEST(PTPBrowser, ConnectsAPluggedInCameraEndToEnd)
{
    BrowserRig rig;
    rig.browser->start();
    // An unknown vendor gets a base PTPCamera. Running the queue after requestOpenSession carries
    // the whole connect flow through to one "connected".
    rig.plugIn(0x1234, "E");
    auto camera = rig.browser->cameras().front();
    camera->requestOpenSession();
    rig.queue.runAll();
    EXPECT_EQ(rig.delegate->count("connected"), 1u);
}

} // namespace
} // namespace orbiscribe
