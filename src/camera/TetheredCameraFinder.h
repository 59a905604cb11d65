// The camera finder the program registers: USB cameras found through the PTP layer.
#pragma once

#include "camera/CameraFinder.h"
#include "camera/TetheredCamera.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/reactive/CurrentValueSubject.h"
#include "platform/reactive/ReceiveOn.h"
#include "ptp/PTPDelegateProtocol.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace orbiscribe {

class Logger;
class OperationQueue;
class PTPBrowser;

/// Makes the camera object of a PTP camera.
using CameraFactory = std::function<std::shared_ptr<TetheredCamera>(std::shared_ptr<PTPCamera>)>;

/// The list property that a numeric range stands for: the decimal texts from minimum to maximum
/// by step, as values and labels. None when the value, minimum or maximum is absent. A step of 0
/// counts as 1, a range that runs against its step is empty, the values stay within the signed
/// 32-bit range, and there are at most maxRangeValues of them, so no camera can make the list
/// grow without bound.
std::optional<CameraPropertyList> rangePropertyList(std::uint16_t code, const PTPValue &value,
                                                    const PTPValue &min, const PTPValue &max,
                                                    const PTPValue &step, bool readOnly);
inline constexpr std::size_t maxRangeValues = 10000;

/// Owns the PTP browser and is the delegate of the browser and of every PTP camera; keeps one
/// TetheredCamera per PTP camera. PTP callbacks come on the device queues: property lists are
/// stored there, everything else is carried to the main operation queue. The map of cameras is
/// guarded, as both kinds of thread use it. Make it with create().
class TetheredCameraFinder final : public CameraFinder,
                                   public PTPDelegateProtocol,
                                   public std::enable_shared_from_this<TetheredCameraFinder>
{
public:
    /// Becomes the browser's delegate; the browser starts only once authorization is granted.
    /// The main queue must outlive the finder.
    static std::shared_ptr<TetheredCameraFinder> create(std::shared_ptr<PTPBrowser> browser,
                                                        OperationQueue &mainQueue,
                                                        std::shared_ptr<Logger> logger,
                                                        CameraFactory cameraFactory);
    TetheredCameraFinder(std::shared_ptr<PTPBrowser> browser, OperationQueue &mainQueue,
                         std::shared_ptr<Logger> logger, CameraFactory cameraFactory);
    /// Publishes an empty list, completes the list, and stops the browser.
    ~TetheredCameraFinder() override;

    TetheredCameraFinder(const TetheredCameraFinder &) = delete;
    TetheredCameraFinder &operator=(const TetheredCameraFinder &) = delete;

    Publisher<CameraList> &devicePublisher() override { return deviceSubject_; }
    /// Delivered on the main operation queue.
    Publisher<ICAuthorizationStatus> &controlAuthorizationPublisher() override
    {
        return authorizationOnMainQueue_;
    }
    void requestControlAuthorization() override;

    /// The camera made for a PTP camera, if any (one whose device went away while something
    /// outside still holds it, too).
    std::shared_ptr<TetheredCamera> camera(const std::shared_ptr<PTPCamera> &ptpCamera) const;

    void cameraAdded(std::shared_ptr<PTPCamera> camera) override;
    void cameraConnected(std::shared_ptr<PTPCamera> camera) override;
    void cameraExposureDone(std::shared_ptr<PTPCamera> camera, const std::vector<std::byte> &data,
                            const std::string &filename,
                            std::optional<std::uint32_t> objectOnCard = std::nullopt,
                            std::uint64_t capture = 0, std::function<void()> kept = {}) override;
    void cameraExposureFailed(std::shared_ptr<PTPCamera> camera, const std::string &message,
                              std::uint64_t capture = 0) override;
    void cameraTemporaryFolderRefused(std::shared_ptr<PTPCamera> camera, const std::string &message,
                                      const std::filesystem::path &folder, std::error_code cause,
                                      std::uint64_t capture) override;
    void cameraPropertyChanged(std::shared_ptr<PTPCamera> camera, std::uint32_t code,
                               const std::optional<std::string> &value,
                               const std::vector<std::string> &values,
                               const std::vector<std::string> &labels, bool readOnly) override;
    void cameraPropertyChanged(std::shared_ptr<PTPCamera> camera, std::uint32_t code,
                               const PTPValue &value, const PTPValue &min, const PTPValue &max,
                               const PTPValue &step, bool readOnly) override;
    void cameraPropertyChanged(std::shared_ptr<PTPCamera> camera, std::uint32_t code,
                               const std::string &value, bool readOnly) override;
    void cameraPropertyChanged(std::shared_ptr<PTPCamera> camera, std::uint32_t code,
                               bool readOnly) override;
    void cameraPropertyValueKnown(std::shared_ptr<PTPCamera> camera, std::uint32_t code,
                                  bool known) override;
    /// The camera's TetheredCamera::propertyName.
    std::string propertyLabel(std::shared_ptr<PTPCamera> camera, std::uint32_t code) override;
    void cameraDisconnected(std::shared_ptr<PTPCamera> camera) override;
    void cameraRemoved(std::shared_ptr<PTPCamera> camera) override;
    void cameraCanExposure(std::shared_ptr<PTPCamera> camera) override;
    void cameraCanFocus(std::shared_ptr<PTPCamera> camera) override;
    void cameraCanPreview(std::shared_ptr<PTPCamera> camera) override;
    void cameraFocusDone(std::shared_ptr<PTPCamera> camera) override;
    void cameraFocusFailed(std::shared_ptr<PTPCamera> camera, const std::string &message) override;
    void cameraFrame(std::shared_ptr<PTPCamera> camera, std::int32_t left, std::int32_t top,
                     std::int32_t width, std::int32_t height) override;
    void cameraBusy(std::shared_ptr<PTPCamera> camera, const ICBusySpell &spell) override;
    void cameraConnecting(std::shared_ptr<PTPCamera> camera, const std::string &doing) override;
    void cameraNotReady(std::shared_ptr<PTPCamera> camera, const ICError &problem) override;
    void error(const std::string &message) override;
    void log(const std::string &message) override;
    void debug(const std::string &message) override;

private:
    /// Runs the block on the main operation queue while the finder lives.
    void onMainQueue(std::function<void(TetheredCameraFinder &)> block);
    void queuePublishCameras();
    void publishCameras();
    void startBrowsing(ICAuthorizationStatus status);
    /// None for a camera whose device went away and that nothing holds any more: it is never
    /// made again.
    std::shared_ptr<TetheredCamera> findOrCreate(const std::shared_ptr<PTPCamera> &ptpCamera);
    void release(const std::shared_ptr<PTPCamera> &ptpCamera);
    void store(const std::shared_ptr<PTPCamera> &ptpCamera, const CameraPropertyList &property);
    void refresh(const std::shared_ptr<PTPCamera> &ptpCamera);
    /// Records how far the camera is connected, and publishes the list when that shows.
    void setConnection(const std::shared_ptr<PTPCamera> &ptpCamera, CameraConnection connection);

    // Lets the reactive layer deliver onto the main operation queue.
    class MainQueueDispatch final : public DispatchQueue
    {
    public:
        explicit MainQueueDispatch(OperationQueue &queue)
            : queue_(queue)
        {}
        void async(std::function<void()> block) override;
        void after(std::chrono::nanoseconds delay, std::function<void()> block) override;

    private:
        OperationQueue &queue_;
    };

    std::shared_ptr<PTPBrowser> browser_;
    OperationQueue &mainQueue_;
    std::shared_ptr<Logger> logger_;
    CameraFactory cameraFactory_;
    mutable std::mutex camerasMutex_;
    std::map<const PTPCamera *, std::shared_ptr<TetheredCamera>> cameras_;
    // Cameras whose device went away, with the camera made for each, no longer owned here: it
    // lives on only while a screen or a series still holds it, and late results still reach
    // it. The browser drops them from its list on a queue of its own, possibly after a publish
    // has read that list, so a publish leaves them out itself.
    std::map<std::weak_ptr<PTPCamera>, std::weak_ptr<TetheredCamera>, std::owner_less<>> removed_;
    CurrentValueSubject<CameraList> deviceSubject_{CameraList{}};
    CurrentValueSubject<ICAuthorizationStatus> controlAuthorizationSubject_{
        ICAuthorizationStatus::notDetermined};
    MainQueueDispatch mainDispatch_{mainQueue_};
    ReceiveOnPublisher<ICAuthorizationStatus> authorizationOnMainQueue_{
        controlAuthorizationSubject_, mainDispatch_};
};

} // namespace orbiscribe
