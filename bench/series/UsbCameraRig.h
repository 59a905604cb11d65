// The simulated USB road both series benches drive a camera through: the main and device loops
// run on the calling thread, the camera side's timers on a fake clock, and the finder's camera
// list kept current.
#pragma once

#include "camera/CameraFinder.h"
#include "camera/CameraPropertyAssociator.h"
#include "camera/TetheredCameraFinder.h"
#include "fixtures/simcamera/SimulatedUsbDevice.h"
#include "foundation/Logger.h"
#include "platform/application/Application.h"
#include "platform/dispatch/FakeClock.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/imagecapture/ICDeviceBrowser.h"
#include "platform/reactive/AnyCancellable.h"
#include "ptp/PTPBrowser.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>

namespace orbiscribe::bench {

class UsbCameraRig
{
public:
    /// `scratch` is the cameras' own folder for what they download.
    UsbCameraRig(const std::filesystem::path &scratch, std::shared_ptr<Logger> rigLogger,
                 std::shared_ptr<Application> rigApp);
    UsbCameraRig(const UsbCameraRig &) = delete;
    UsbCameraRig &operator=(const UsbCameraRig &) = delete;

    /// Runs what both loops hold now; the count of blocks run.
    std::size_t pump();
    /// Plugs `device` in and runs both loops until they are idle: false when the finder did not
    /// list a camera for it.
    bool plugIn(std::shared_ptr<test::SimulatedUsbDevice> device);
    /// Moves the camera side's clock and the device loop's time on together.
    void advance(std::chrono::milliseconds step);

    // The main thread is the caller's: it runs the main queue and the camera's device queue, as
    // the program's event loop would.
    ManualQueue mainThread;
    ManualQueue deviceQueue;
    OperationQueue mainQueue{"kMainQueue", mainThread};
    FakeClock cameraClock;
    std::shared_ptr<Logger> logger;
    std::shared_ptr<Application> app;
    std::shared_ptr<CameraPropertyAssociator> associator;

private:
    test::SimulatedUsbMonitor *monitor_ = nullptr;
    std::shared_ptr<ICDeviceBrowser> icBrowser_;
    std::shared_ptr<PTPBrowser> browser_;
    std::shared_ptr<TetheredCameraFinder> finder_;

public:
    /// What the finder lists now.
    CameraList cameras;

private:
    AnyCancellable listToken_;
};

} // namespace orbiscribe::bench
