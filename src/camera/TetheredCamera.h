// The camera the program uses: one USB camera driven through the PTP layer.
#pragma once

#include "camera/Camera.h"
#include "camera/CameraPropertyAssociator.h"
#include "platform/dispatch/AppleTimer.h"
#include "platform/reactive/AnyCancellable.h"
#include "platform/reactive/PassthroughSubject.h"
#include "ptp/PTPCaptureFiles.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace orbiscribe {

class Application;
class Logger;
class PTPCamera;

/// Wraps one PTPCamera. The Camera requirements are used on the main thread; the PTP camera is
/// bound to its device queue, so every call into it is posted there. The known properties and
/// the PTP camera's bulb state and battery level are kept under a lock, written from the device
/// queue by the finder. Make it with std::make_shared.
class TetheredCamera final : public Camera, public std::enable_shared_from_this<TetheredCamera>
{
public:
    /// How long past the bulb time a camera may take to deliver its file once told to stop (a
    /// long-exposure noise reduction frame is as long as the exposure, and that is in the bulb
    /// time); then the exposure ends with CameraError::Code::noAnswer.
    static constexpr double noAnswerMargin = 60.0;

    TetheredCamera(std::shared_ptr<PTPCamera> ptpCamera, std::shared_ptr<Logger> logger,
                   std::shared_ptr<Application> app,
                   std::shared_ptr<CameraPropertyAssociator> propertyAssociator,
                   TimerFactory timerFactory);
    ~TetheredCamera() override;

    TetheredCamera(const TetheredCamera &) = delete;
    TetheredCamera &operator=(const TetheredCamera &) = delete;

    std::string name() const override;
    int batteryLevel() const override;
    bool mirrorLockup() const override { return mirrorLockup_.load(); }
    std::optional<CameraPropertyList> isoSpeed() const override;
    std::optional<CameraPropertyList> shutterSpeed() const override;
    std::optional<CameraPropertyList> aperture() const override;
    bool isBulbExposureMode() const override;
    double bulbDuration() const override { return bulbDuration_; }
    std::optional<CameraPropertyList> mode() const override;
    std::optional<CameraPropertyList> imageFormat() const override;
    /// Only once connected: a camera still connecting, waiting or not ready offers no exposure.
    bool canExpose() const override
    {
        return canExpose_.load() && connection_.state == CameraConnection::State::ready;
    }
    bool isExposing() const override { return isExposing_; }
    std::optional<std::string> identifier() const override;
    CameraMake make() const override { return make_; }
    CameraProperties properties() const override { return knownCameraProperties(); }
    void startExposure(ExposureCompletion completion) override;
    void startDataExposure(DataExposureCompletion completion) override;
    void seriesBegins() override;
    void seriesEnded() override;
    void stopExposure() override;
    void giveUpExposure() override;
    void placeNextExposure(DownloadPlace place) override;
    void setPropertyValue(const CameraPropertyList &property, const std::string &label) override;
    void setBulbDuration(double seconds) override { bulbDuration_ = seconds; }
    void setMirrorLockup(bool enabled) override;
    std::string propertyName(std::uint16_t code) const override;
    AnyCancellable observeMirrorLockup(std::function<void(bool)> receiveValue) override;
    AnyCancellable observeExtraFiles(std::function<void(const CameraExposure &)> receive) override;
    AnyCancellable observeBusy(std::function<void(bool)> receive) override;
    CameraConnection connection() const override;
    void retryConnection() override;

    // Used by the finder.
    const std::shared_ptr<PTPCamera> &ptpCamera() const { return ptpCamera_; }
    /// A copy of the properties reported so far. Any thread.
    CameraProperties knownCameraProperties() const;
    void setKnownCameraProperties(CameraProperties properties);
    /// Stores one reported list under its code in one locked step, then refreshes the bulb state
    /// and battery level from the PTP camera. Call on the PTP camera's queue.
    void storeProperty(const CameraPropertyList &property);
    /// Marks a known property's value as not read (CameraPropertyList::valueNotRead), or as
    /// read again; a report of the property stores it anew. Call on the PTP camera's queue.
    void storeValueKnown(std::uint16_t code, bool known);
    /// Reads the PTP camera's bulb state and battery level. Call on the PTP camera's queue.
    void refreshFromPTPCamera();
    void setCanExpose(bool canExpose) { canExpose_ = canExpose; }
    /// The PTP camera answers busy (true) or is ready again (false); `gaveUp`: the wait for it
    /// ran out, so the failure that follows is the busy camera's. Main thread.
    void setBusy(bool busy, bool gaveUp);
    /// What the PTP camera reported of its connection; true when that changed what
    /// connection() says. Main thread.
    bool setConnection(CameraConnection connection);
    /// Ends the waiting exposure with a downloaded file or a failure. Main thread.
    /// A live-view frame ("preview.jpeg") is no exposure's result and is dropped. A file of an
    /// exposure that ended without it goes to that exposure's completion. Any other file that
    /// belongs to no waiting exposure is logged and handed to observeExtraFiles, never to the
    /// next exposure: the second file of a raw+JPEG shot as it is, and every other (one the PTP
    /// camera names no capture's, `PTPCaptureFiles::noCapture`, one whose exposure is no longer
    /// kept, any file while a bulb exposure is still open) marked frameUnknown.
    /// `objectOnCard`: the file's handle on the camera's card; the exposure then carries
    /// removeFromCard, so the file leaves the card only once the program has saved it.
    /// `capture`: the PTP camera's number of the capture the file or failure belongs to; 0
    /// when it cannot say.
    void finishExposures(std::expected<CameraExposure, CameraError> result,
                         std::optional<std::uint32_t> objectOnCard = std::nullopt,
                         std::uint64_t capture = 0);

private:
    std::optional<CameraPropertyList> roleProperty(AssociatedProperty property) const;
    void armNoAnswerWatchdog(std::uint64_t exposure);
    /// Ends the exposure's wait with a no-answer failure.
    void giveUp(std::uint64_t exposure, const std::string &message);
    /// Keeps the waiting completions of an exposure that ends without its picture, for the
    /// picture should the camera send it after all.
    void keepUntilItsPicture(std::uint64_t capture);
    /// The PTP capture of the waiting exposure, 0 while the device queue has not begun it.
    std::uint64_t waitingCapture() const;
    bool isWaitingCapture(std::uint64_t capture) const;
    /// Starts the bulb timer of the exposure, unless it was ended meanwhile. Device queue.
    void startBulbTimer(std::uint64_t exposure, double seconds);
    void bulbTimerFired(std::uint64_t exposure);
    bool awaitsBulbEnd(std::uint64_t exposure) const;
    bool isBulbStillOpen() const;
    /// True when the running exposure is a bulb exposure that has been told to stop.
    bool isBulbStopped() const;
    /// Marks the exposure ended and hands over its bulb timer, if any, to be invalidated.
    std::shared_ptr<AppleTimer> endBulbTimer(std::uint64_t exposure);
    bool isCompanionOfLastFile(const std::string &fileName) const;
    void completeWaiting(ExposureResult result);

    std::shared_ptr<PTPCamera> ptpCamera_;
    std::shared_ptr<Logger> logger_;
    std::shared_ptr<Application> app_;
    std::shared_ptr<CameraPropertyAssociator> propertyAssociator_;
    TimerFactory timerFactory_;
    std::vector<AnyCancellable> cancellables_;
    CameraMake make_ = CameraMake::generic;
    std::atomic<bool> mirrorLockup_{false};
    std::atomic<bool> canExpose_{false};

    mutable std::mutex stateMutex_; // guards the seven below, written on the device queue
    CameraProperties knownCameraProperties_;
    std::optional<bool> isBulb_;
    int batteryLevel_ = 0;
    int imagesPerShot_ = 1;
    std::shared_ptr<AppleTimer> bulbTimer_;
    std::uint64_t captureExposure_ = 0; // the exposure whose PTP capture is capture_
    std::uint64_t capture_ = 0;

    // Main thread only.
    std::vector<ExposureCompletion> exposureCallbacks_;
    bool isExposing_ = false;
    /// Where the next exposure's files are to be saved (placeNextExposure). Main thread.
    std::optional<DownloadPlace> nextPlace_;
    double bulbDuration_ = 1.0;
    std::atomic<std::uint64_t> exposure_{0}; // counts starts; timers carry the one they serve
    std::uint64_t stoppedExposure_ = 0;       // guarded by stateMutex_: the last one ended
    /// Exposures of the series that ended before their picture came, by PTP capture, oldest
    /// first: each waits for it however many exposures follow, until the next series begins.
    struct GivenUpExposure
    {
        std::uint64_t capture = 0;
        std::vector<ExposureCompletion> callbacks;
    };
    std::deque<GivenUpExposure> givenUp_;
    std::shared_ptr<AppleTimer> watchdog_;
    std::uint64_t watchdogExposure_ = 0; // the exposure watchdog_ waits for
    // The file that last completed an exposure, and how many more files that shot has.
    std::string lastFileName_;
    int companionsExpected_ = 0;
    /// That file came late, to an exposure that had ended without it: its shot's other files
    /// cannot go beside the latest frame's, which is another frame.
    bool lastFileLate_ = false;
    PassthroughSubject<CameraExposure> extraFiles_;
    PassthroughSubject<bool> busy_;
    CameraConnection connection_{CameraConnection::State::connecting, {}};
    bool isBusy_ = false;
    /// A busy spell ran out during the running exposure, or held back its bulb's end: its
    /// failure is the busy camera's.
    bool busyGaveUp_ = false;
    bool busyAtBulbEnd_ = false;
};

} // namespace orbiscribe
