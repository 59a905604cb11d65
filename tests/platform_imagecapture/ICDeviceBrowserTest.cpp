/*
 * Exercises the device browser against a simulated USB monitor, with every queued callback run by
 * hand through `runAll`, so each check sees only what has been delivered so far. `BrowserRig` owns
 * the queue, monitor, recording delegate and browser. The tests plug devices in and pull them out,
 * then inspect the delegate's records and `devices()`. They cover which devices are offered,
 * devices present before `start`, single removal reports, identifiers that survive replugging, and
 * how a failure to open maps to an authorization status.
 */
#include "platform/imagecapture/ICDeviceBrowser.h"

#include "fixtures/simcamera/SimulatedUsbDevice.h"
#include "platform/dispatch/ManualQueue.h"

#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

using test::SimulatedCamera;
using test::SimulatedUsbDevice;
using test::SimulatedUsbMonitor;

// Keeps every device handed to it, in order, so tests can compare counts and the identity of the
// shared pointers between add and remove reports; the trailing bool is ignored.
class RecordingBrowserDelegate : public ICDeviceBrowserDelegate
{
public:
    void didAddDevice(ICDeviceBrowser &, std::shared_ptr<ICCameraDevice> device, bool) override
    {
        added.push_back(device);
    }
    void didRemoveDevice(ICDeviceBrowser &, std::shared_ptr<ICCameraDevice> device, bool) override
    {
        removed.push_back(device);
    }

    std::vector<std::shared_ptr<ICCameraDevice>> added;
    std::vector<std::shared_ptr<ICCameraDevice>> removed;
};

struct BrowserRig
{
    // The monitor is kept as a raw pointer before its ownership moves into the browser, so tests
    // can still drive plug-ins and removals through it.
    BrowserRig()
    {
        auto owned = std::make_unique<SimulatedUsbMonitor>();
        monitor = owned.get();
        browser =
            std::make_shared<ICDeviceBrowser>(std::move(owned), queue, [this](const std::string &) {
                // Every per-device queue the browser asks for is the rig's own queue, wrapped with
                // a no-op deleter so the shared_ptr never deletes a member; one `runAll` therefore
                // drains all device work.
                return std::shared_ptr<DispatchQueue>(&queue, [](DispatchQueue *) {});
            });
        browser->setDelegate(&delegate);
    }

    // Only vendor and serial vary; product ID and name stay fixed, and the replugging test shows
    // that the serial is what decides whether a device keeps its identifier.
    std::shared_ptr<SimulatedUsbDevice> camera(std::uint16_t vendor, std::string serial)
    {
        return std::make_shared<SimulatedUsbDevice>(
            test::stillImageDescription(vendor, 0x0420, "Sim D1", std::move(serial)),
            std::make_shared<SimulatedCamera>());
    }

    // Members are destroyed in reverse order, so the browser goes first, while the queue, monitor
    // and delegate it refers to still exist.
    ManualQueue queue;
    SimulatedUsbMonitor *monitor = nullptr;
    RecordingBrowserDelegate delegate;
    std::shared_ptr<ICDeviceBrowser> browser;
};

TEST(ICDeviceBrowser, OffersOnlyStillImageDevices)
{
    BrowserRig rig;
    // One interface per description; only class, subclass, protocol and the last flag, which the
    // case names tie to an interrupt endpoint, vary between cases.
    auto description = [](std::uint8_t cls, std::uint8_t sub, std::uint8_t protocol,
                          bool interrupt) {
        UsbDeviceDescription d = test::stillImageDescription(0x04B0, 0x0001, "x", "1");
        d.interfaces = {{cls, sub, protocol, true, true, interrupt}};
        return d;
    };
    struct Case
    {
        const char *name;
        UsbDeviceDescription description;
        bool offered;
    };
    // Only class 6, subclass 1, protocol 1 together with an interrupt endpoint is offered;
    // dropping the endpoint or changing the class rejects the device.
    const Case cases[] = {
        {"still-image camera", description(6, 1, 1, true), true},
        {"mass storage", description(8, 6, 0x50, false), false},
        {"still-image class without interrupt endpoint", description(6, 1, 1, false), false},
        {"vendor-specific class", description(0xFF, 1, 1, true), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isStillImageDevice(c.description), c.offered);
    }

    // After `start`, the mass-storage device is filtered out, so exactly one addition reaches both
    // the delegate and `devices()`.
    rig.browser->start();
    rig.monitor->plugIn(std::make_shared<SimulatedUsbDevice>(description(8, 6, 0x50, false),
                                                             std::make_shared<SimulatedCamera>()));
    rig.monitor->plugIn(rig.camera(0x04B0, "A"));
    rig.queue.runAll();
    ASSERT_EQ(rig.delegate.added.size(), 1u);
    EXPECT_EQ(rig.delegate.added[0]->usbVendorID(), 0x04B0);
    EXPECT_EQ(rig.delegate.added[0]->name(), "Sim D1");
    EXPECT_EQ(rig.browser->devices().size(), 1u);
}

TEST(ICDeviceBrowser, ReportsDevicesAlreadyPluggedInAndRemovalsOnce)
{
    BrowserRig rig;
    // Plugged in before `start`: queued work delivers nothing, and `start` alone must report the
    // device already present.
    auto first = rig.camera(0x04A9, "A");
    rig.monitor->plugIn(first);
    rig.queue.runAll();
    EXPECT_TRUE(rig.delegate.added.empty()) << "nothing before start";

    rig.browser->start();
    rig.queue.runAll();
    ASSERT_EQ(rig.delegate.added.size(), 1u);
    auto device = rig.delegate.added[0];

    // The removal report carries the same shared_ptr that was added, marks it removed and empties
    // the browser's list.
    rig.monitor->pullOut(first);
    rig.queue.runAll();
    ASSERT_EQ(rig.delegate.removed.size(), 1u);
    EXPECT_EQ(rig.delegate.removed[0], device);
    EXPECT_TRUE(device->isRemoved());
    EXPECT_TRUE(rig.browser->devices().empty());

    // A device that was never offered leaves without a report.
    rig.monitor->pullOut(rig.camera(0x054C, "B"));
    rig.queue.runAll();
    EXPECT_EQ(rig.delegate.removed.size(), 1u);
}

TEST(ICDeviceBrowser, KeepsTheIdentifierAcrossReplugging)
{
    BrowserRig rig;
    rig.browser->start();
    // Three plug-ins are queued with no `runAll` between them; SER1 twice yields one identifier,
    // and SER2 gets another. The length 36 matches the textual UUID form 8-4-4-4-12.
    rig.monitor->plugIn(rig.camera(0x04B0, "SER1"));
    rig.monitor->plugIn(rig.camera(0x04B0, "SER2"));
    rig.monitor->plugIn(rig.camera(0x04B0, "SER1"));
    rig.queue.runAll();
    ASSERT_EQ(rig.delegate.added.size(), 3u);
    EXPECT_EQ(rig.delegate.added[0]->UUIDString(), rig.delegate.added[2]->UUIDString());
    EXPECT_NE(rig.delegate.added[0]->UUIDString(), rig.delegate.added[1]->UUIDString());
    EXPECT_EQ(rig.delegate.added[0]->UUIDString().size(), 36u);
}

TEST(ICDeviceBrowser, AuthorizationIsDeniedOnlyForLackOfPermission)
{
    struct Case
    {
        const char *name;
        std::optional<UsbOpenFailure> failure;
        ICAuthorizationStatus expected;
    };
    // Only `accessDenied` yields `denied`; a busy device still counts as `authorized`, and the
    // failure's message is exposed only in the denied case.
    const Case cases[] = {
        {"device opens", std::nullopt, ICAuthorizationStatus::authorized},
        {"no permission",
         UsbOpenFailure{UsbOpenError::accessDenied, "no permission to open Sim D1"},
         ICAuthorizationStatus::denied},
        {"claimed by another program", UsbOpenFailure{UsbOpenError::busy, "in use"},
         ICAuthorizationStatus::authorized},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BrowserRig rig;
        auto usb = rig.camera(0x04B0, "A");
        usb->failOpening(c.failure);
        rig.monitor->plugIn(usb);
        std::optional<ICAuthorizationStatus> answer;
        // The browser is never started here, and the callback must run before the call returns,
        // since `answer` is checked without running the queue.
        rig.browser->requestControlAuthorization(
            [&answer](ICAuthorizationStatus s) { answer = s; });
        EXPECT_EQ(answer, c.expected) << "answered before the request returns";
        EXPECT_EQ(rig.browser->controlAuthorizationStatus(), c.expected);
        if (c.expected == ICAuthorizationStatus::denied) {
            EXPECT_EQ(rig.browser->controlAuthorizationMessage(), c.failure->message);
        }
    }
}

} // namespace
} // namespace orbiscribe
