/*
 * Wires a simulated USB monitor through an image-capture browser, a PTP browser and a
 * tethered-camera finder, all run on manual queues and a fake clock. The constructor builds that
 * chain once; pump, plugIn and advance then step it, and the finder's published list is copied
 * into cameras.
 */
#include "UsbCameraRig.h"

#include "camera/TetheredCamera.h"
#include "platform/storage/InMemoryUserDefaults.h"

namespace orbiscribe::bench {

UsbCameraRig::UsbCameraRig(const std::filesystem::path &scratch, std::shared_ptr<Logger> rigLogger,
                           std::shared_ptr<Application> rigApp)
    : logger(std::move(rigLogger))
    , app(std::move(rigApp))
    , associator(std::make_shared<AgnosticCameraPropertyAssociator>(
          std::make_shared<InMemoryUserDefaults>()))
{
    auto monitorOwned = std::make_unique<test::SimulatedUsbMonitor>();
    // Ownership moves into the ICDeviceBrowser, so this raw pointer stays valid only while
    // icBrowser_ lives.
    monitor_ = monitorOwned.get();
    icBrowser_ = std::make_shared<ICDeviceBrowser>(
        std::move(monitorOwned), deviceQueue, [this](const std::string &) {
            // The no-op deleter matters because the rig owns deviceQueue, so the shared pointer
            // must never free it.
            return std::shared_ptr<DispatchQueue>(&deviceQueue, [](DispatchQueue *) {});
        });
    browser_ = std::make_shared<PTPBrowser>(
        icBrowser_,
        PTPCameraEnvironment{cameraClock.timerFactory(), scratch, cameraClock.dateOracle()});
    browser_->attach();
    finder_ = TetheredCameraFinder::create(
        browser_, mainQueue, logger, [this](std::shared_ptr<PTPCamera> ptpCamera) {
            return std::make_shared<TetheredCamera>(ptpCamera, logger, app, associator,
                                                    cameraClock.timerFactory());
        });
    listToken_ =
        finder_->devicePublisher().sink([this](const CameraList &list) { cameras = list; });
}

std::size_t UsbCameraRig::pump()
{
    return deviceQueue.runAll() + mainThread.runAll();
}

bool UsbCameraRig::plugIn(std::shared_ptr<test::SimulatedUsbDevice> device)
{
    finder_->requestControlAuthorization();
    monitor_->plugIn(std::move(device));
    // A pass can queue more blocks on either loop, so this repeats until a pass runs none.
    while (pump() > 0) {
    }
    return !cameras.empty();
}

void UsbCameraRig::advance(std::chrono::milliseconds step)
{
    // The fake clock takes seconds, so 1500 ms becomes 1.5.
    cameraClock.advance(std::chrono::duration<double>(step).count());
    deviceQueue.advance(step);
}

} // namespace orbiscribe::bench
