// A TetheredCamera over a scripted PTP camera, on a manual device queue and a fake clock.
#pragma once

#include "camera/CameraPropertyAssociator.h"
#include "camera/TetheredCamera.h"
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/common/TestLogger.h"
#include "fixtures/simcamera/SimulatedUsbDevice.h"
#include "platform/application/Application.h"
#include "platform/dispatch/FakeClock.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/storage/InMemoryUserDefaults.h"
#include "ptp/PTPCamera.h"

#include <utility>
#include <vector>

namespace orbiscribe::test {

class FakeApplication final : public Application
{
public:
    bool isIdleTimerDisabled() const override { return disabled; }
    void setIdleTimerDisabled(bool value) override { disabled = value; }

    bool disabled = false;
};

/// A PTP camera of the family `Base` whose capture and property calls are scripted and counted.
template <class Base> class ScriptedPTPCamera final : public Base
{
public:
    using Base::Base;

    double startExposure() override
    {
        ++starts;
        // Numbers the capture as the PTP camera does; no watchdog runs once it is accepted.
        this->beginCapture(std::optional<double>());
        if (acceptsAtOnce)
            this->noteShutterOpened();
        return lockupDelay;
    }
    /// The camera accepts the start of the bulb now (for a camera that does not at once).
    void acceptStart() { this->noteShutterOpened(); }
    void stopExposure() override { ++stops; }
    std::optional<bool> isBulb() const override { return bulb; }
    void setProperty(std::uint16_t code, const std::string &value) override
    {
        sent.emplace_back(code, value);
    }
    std::int64_t batteryLevel() const override { return battery; }
    void deleteObjectOnCard(std::uint32_t handle) override { deleted.push_back(handle); }

    double lockupDelay = 0;
    /// False: the start waits (for a busy camera) until acceptStart.
    bool acceptsAtOnce = true;
    std::optional<bool> bulb;
    std::int64_t battery = 80;
    int starts = 0;
    int stops = 0;
    std::vector<std::pair<std::uint16_t, std::string>> sent;
    /// Handles of files deleted from the card, in order.
    std::vector<std::uint32_t> deleted;
};

template <class Base = PTPCamera> struct CameraRig
{
    CameraRig()
        : usb(std::make_shared<SimulatedUsbDevice>(
              stillImageDescription(0x1234, 0x0001, "SimCam 1", "0001"),
              std::make_shared<SimulatedCamera>()))
        , device(std::make_shared<ICCameraDevice>(
              usb, std::shared_ptr<DispatchQueue>(&deviceQueue, [](DispatchQueue *) {})))
        , ptp(PTPCamera::create<ScriptedPTPCamera<Base>>(
              device, std::weak_ptr<PTPDelegateProtocol>(),
              PTPCameraEnvironment{clock.timerFactory(), temporary.path()}))
        , camera(std::make_shared<TetheredCamera>(ptp, logger, app, associator,
                                                  clock.timerFactory()))
    {}

    /// Runs what the camera posted to the device queue.
    void runDevice() { deviceQueue.runAll(); }

    void report(CameraPropertyList list)
    {
        camera->storeProperty(list);
    }

    ManualQueue deviceQueue;
    FakeClock clock;
    TemporaryFolder temporary;
    std::shared_ptr<TestLogger> logger = std::make_shared<TestLogger>();
    std::shared_ptr<FakeApplication> app = std::make_shared<FakeApplication>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<AgnosticCameraPropertyAssociator> associator =
        std::make_shared<AgnosticCameraPropertyAssociator>(defaults);
    std::shared_ptr<SimulatedUsbDevice> usb;
    std::shared_ptr<ICCameraDevice> device;
    std::shared_ptr<ScriptedPTPCamera<Base>> ptp;
    std::shared_ptr<TetheredCamera> camera;
};

/// Collects exposure results, each kept as it comes (a camera that keeps nothing of a file
/// hands over its next one then).
struct Results
{
    ExposureCompletion completion()
    {
        return [this](ExposureResult result) {
            if (result && result->kept)
                result->kept();
            received.push_back(std::move(result));
        };
    }

    std::vector<ExposureResult> received;
};

inline std::vector<std::byte> bytes(std::string_view text)
{
    const auto *begin = reinterpret_cast<const std::byte *>(text.data());
    return {begin, begin + text.size()};
}

} // namespace orbiscribe::test
