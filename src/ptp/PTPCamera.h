// PTPCamera: one connected USB camera, its PTP session, properties, capture and download.
#pragma once

#include "platform/dispatch/AppleTimer.h"
#include "platform/dispatch/Clock.h"
#include "platform/imagecapture/ICCameraDevice.h"
#include "platform/reactive/CurrentValueSubject.h"
#include "ptp/PTPCaptureFiles.h"
#include "ptp/PTPConnect.h"
#include "ptp/PTPDateTime.h"
#include "ptp/PTPDeviceInfo.h"
#include "ptp/PTPEvent.h"
#include "ptp/PTPProperty.h"
#include "ptp/PTPPropertyRetries.h"
#include "ptp/PTPRequest.h"
#include "ptp/PTPResponse.h"

#include <any>
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orbiscribe {

class PTPDelegateProtocol;

/// What every camera object receives from whoever creates it.
struct PTPCameraEnvironment
{
    /// Makes the repeating event-poll timer (on the main run loop in the program).
    TimerFactory timerFactory;
    /// Where the private download folder (mode 0700) is made; the system's by default.
    std::filesystem::path temporaryDirectory = std::filesystem::temp_directory_path();
    /// The current date, which times how long a bulb exposure was open.
    DateOracle dateOracle = systemDateOracle();
    /// The time that bounds a connect (PTPConnect::timeLimit), on the device loop's clock.
    MonotonicOracle monotonicClock = systemMonotonicOracle();
};

/// Display texts of a property's integer values.
using PTPValueLabelMap = std::map<std::int64_t, std::string>;

/// One USB camera speaking PTP. Bound to its device's queue: the device callbacks, the
/// completions and every overridable operation run there, so the class and its vendor
/// subclasses take no locks. Callers from outside post to queue(); requestOpenSession and
/// requestCloseSession may be called from any thread.
class PTPCamera : public ICCameraDeviceDelegate, public std::enable_shared_from_this<PTPCamera>
{
public:
    /// Makes a camera of class T and installs it as the device's delegate.
    template <class T = PTPCamera>
    static std::shared_ptr<T> create(std::shared_ptr<ICCameraDevice> device,
                                     std::weak_ptr<PTPDelegateProtocol> delegate,
                                     PTPCameraEnvironment environment)
    {
        auto camera =
            std::make_shared<T>(std::move(device), std::move(delegate), std::move(environment));
        camera->icCamera()->setDelegate(camera);
        return camera;
    }

    /// `initWithICCamera:delegate:`. The delegate is not owned (it owns the cameras). Use create.
    PTPCamera(std::shared_ptr<ICCameraDevice> device, std::weak_ptr<PTPDelegateProtocol> delegate,
              PTPCameraEnvironment environment);
    ~PTPCamera() override;

    PTPCamera(const PTPCamera &) = delete;
    PTPCamera &operator=(const PTPCamera &) = delete;

    // What a vendor family may replace, by concern. The base speaks standard PTP; a family
    // overrides only the operations that differ for its make, each marked override.

    // Session: identity, opening and closing, events, and the completion of every request.
    virtual std::string name() const;
    /// The vendor-extension ID the class stands for (0 for the base).
    virtual std::uint16_t extension() const;
    virtual void requestOpenSession();
    virtual void requestCloseSession();
    /// Connects a camera that could not be connected (the delegate heard cameraNotReady) from
    /// the first step that did not complete: opens its session when it is not open, opens it
    /// anew when a step went unanswered or the camera lost it, else reads its device information
    /// and what follows again. Nothing for a camera connected or still connecting (a connect
    /// ends, connected or not ready, within PTPConnect::timeLimit; the retry of one that ran out
    /// of time goes on while its steps are answered, each within its own time-out). Device
    /// queue.
    void retryConnection();
    /// Whether the device information and the properties were read (cameraConnected was sent).
    /// Device queue.
    bool isConnected() const { return connect_.isConnected(); }
    /// Whether a connect is under way (neither connected nor not ready). Device queue.
    bool isConnecting() const { return connect_.isUnderWay(); }
    /// What the connect under way is doing, in words ("reading its settings, 12 of 100"), as
    /// the delegate's cameraConnecting says it. Device queue.
    std::string connectProgress() const { return connect_.progress(); }
    virtual void requestEnableTethering();
    /// Locks the camera's own controls while the program drives it, and frees them.
    virtual void lock();
    virtual void unlock();
    void didRemoveDevice(ICCameraDevice &device) override;
    virtual void checkForEvent();
    virtual void processEvent(const PTPEvent &event);
    /// An event the platform forwarded from the interrupt pipe; processEvent in the base. A
    /// family that also polls for its events sees each one once, whichever way it came.
    virtual void processForwardedEvent(const PTPEvent &event);
    virtual void processConnect();
    /// Dispatches a completion by the request's operation code; response may be null.
    virtual void processRequest(const PTPRequest &request, const PTPResponse *response,
                                const std::optional<std::vector<std::byte>> &inData);
    virtual void didSendPTPCommand(std::span<const std::byte> command,
                                   const std::optional<std::vector<std::byte>> &inData,
                                   const std::optional<std::vector<std::byte>> &response,
                                   const std::optional<ICError> &error,
                                   const std::shared_ptr<PTPRequest> &contextInfo);
    virtual bool operationIsSupported(std::uint16_t code) const;
    /// Whether the camera may refuse this step of its connect (answer it with `responseCode`,
    /// an error other than busy) and still be connected and work: a property it lists but does
    /// not describe, storage a body without a card cannot list, or an operation its device
    /// information does not list. Any other refusal leaves it not ready.
    virtual bool connectStepMayBeRefused(const PTPRequest &request,
                                         std::uint16_t responseCode) const;
    /// What an operation sent while connecting asks the camera for, as the photographer is told
    /// of it: the base knows the standard steps, a family its own operations.
    virtual PTPConnect::Step connectStep(std::uint16_t operation) const;

    // Records: a new record of the family's request class, and likewise for the other four. A
    // family states its record set once and derives from PTPVendorCamera, which makes them.
    virtual std::shared_ptr<PTPRequest> requestClass() const;
    virtual std::shared_ptr<PTPResponse> responseClass() const;
    virtual std::shared_ptr<PTPEvent> eventClass() const;
    virtual std::shared_ptr<PTPProperty> propertyClass() const;
    virtual std::shared_ptr<PTPDeviceInfo> deviceInfoClass() const;

    // Properties: descriptions, their value lists, setting a value, and the properties the
    // screens show whatever code the family keeps them under.
    virtual bool propertyIsSupported(std::uint16_t code) const;
    /// Reports a description (or its absence, when the dataset did not parse) to the delegate.
    virtual void processPropertyDescription(const std::shared_ptr<PTPProperty> &property);
    virtual void mapValueList(const PTPProperty &property, const PTPValueLabelMap &map);
    virtual void mapValueInterval(const PTPProperty &property, const PTPValueLabelMap &map);
    virtual void setProperty(std::uint16_t code, const std::string &value);
    virtual std::shared_ptr<PTPProperty>
    propertyWithPotentialCodes(std::span<const std::uint16_t> codes) const;
    virtual std::shared_ptr<PTPProperty> isoSpeedProperty() const;
    virtual std::shared_ptr<PTPProperty> shutterSpeedProperty() const;
    virtual std::shared_ptr<PTPProperty> cameraModeProperty() const;
    virtual std::shared_ptr<PTPProperty> apertureProperty() const;
    virtual std::shared_ptr<PTPProperty> whiteBalanceProperty() const;
    virtual std::shared_ptr<PTPProperty> exposureCompensationProperty() const;
    virtual std::shared_ptr<PTPProperty> imageFormatProperty() const;
    virtual std::shared_ptr<PTPProperty> mirrorLockupProperty() const;
    /// True for a bulb ExposureTime (0x500D, whatever the family's shutter-speed property), false
    /// for another integer, none when it cannot be told.
    virtual std::optional<bool> isBulb() const;
    virtual std::int64_t batteryLevel() const;

    // Capture: exposures, bursts, and the files they leave on the card.
    /// A series of captures begins: no capture of an earlier one is owed a file in it. Device
    /// queue.
    void seriesBegun() { captureFiles_.seriesBegun(); }
    /// The series has ended: a capture of it that ended without its file is owed that file only
    /// as long as it may still come. Device queue.
    void seriesEnded() { captureFiles_.seriesEnded(); }
    /// Starts a capture; the duration in seconds (0 in the base).
    virtual double startExposure();
    /// Ends the running exposure (a bulb's shutter closes). A make sends its bulb's end before it
    /// calls this: the end of the open bulb goes first only until the stop.
    virtual void stopExposure();
    /// The running bulb's time is up: stopExposure runs at the device loop's next turn, before
    /// the work waiting there (a transaction under way finishes first), so that the bulb's end is
    /// the next command on the wire. Only once the camera has accepted the bulb's start (its
    /// start is then not in line any more). Any thread.
    void stopExposureFirst();
    virtual void startBurst();
    virtual void stopBurst();
    /// Deletes a downloaded file from the camera's card (on the camera's queue), for a file
    /// that was reported with its handle because it was not deleted after its download. Only
    /// that file is deleted: nothing once the camera has announced a newer object under that
    /// handle, or shows another picture (or none) under it right before the delete (a camera
    /// that keeps its capture in memory under one handle): the delete would remove the newer
    /// one. A removal skipped or failed is logged.
    virtual void deleteObjectOnCard(std::uint32_t handle);
    /// Whether the newest file handed over with this handle is still on the camera under it:
    /// false once a newer object took the handle or its removal ended. Ask on the camera's
    /// queue, right as the file is handed over; the answer may be called from any thread.
    std::function<bool()> fileOnCard(std::uint32_t handle) const;
    /// Whether the operation belongs to a capture, so that a DeviceBusy answer to it is waited
    /// out (sent again once the camera is ready) rather than taken as a failure: the capture
    /// starts, the bulb start and stop, GetObjectInfo, GetObject and DeleteObject.
    virtual bool waitsOutBusy(std::uint16_t operation) const;
    /// Whether the operation starts a capture, so that the TransactionID of its accepted request
    /// names the capture's files when their ObjectAdded events carry it.
    virtual bool startsCapture(std::uint16_t operation) const;
    /// Whether the request, with its data phase (empty when none), ends a bulb exposure (the
    /// make's release of the shutter, never a press): the end of the open bulb, once the camera
    /// accepted its start, goes before whatever waits for its turn on the device.
    virtual bool closesBulb(const PTPRequest &request, std::span<const std::byte> data) const;
    /// Runs `opened` on the device queue once the camera has accepted the start of the running
    /// bulb capture (the make's answer to it), at once when it already has; never when the
    /// capture ends or is stopped first. A bulb's time counts from then, not from when its start
    /// was queued: the start may wait behind other work, or for a busy camera.
    void whenShutterOpens(std::function<void()> opened);

    // Preview and focus: live view, autofocus and the manual focus steps.
    virtual void startPreview();
    virtual void stopPreview();
    virtual void getPreviewImage();
    virtual void setZoomPreview(bool zoomPreview);
    virtual void startAutofocus();
    virtual void stopAutofocus();
    virtual void focus(std::int32_t steps);

    // The shared work below is not virtual: every family sends, receives and downloads through
    // it, and a family never replaces it.

    // Sending: a record of requestClass with 0 to 3 parameters and an optional data phase.
    void sendPTPRequest(std::uint16_t code);
    void sendPTPRequest(std::uint16_t code, std::uint32_t param1);
    void sendPTPRequest(std::uint16_t code, std::uint32_t param1, std::uint32_t param2);
    void sendPTPRequest(std::uint16_t code, std::uint32_t param1, std::uint32_t param2,
                        std::uint32_t param3);
    void sendPTPRequest(std::uint16_t code, std::vector<std::byte> data);
    void sendPTPRequest(std::uint16_t code, std::uint32_t param1, std::vector<std::byte> data);
    /// `busyWait`: how a DeviceBusy answer is taken; by default as waitsOutBusy says, and for
    /// a step of the connect (sent by the answer to the step before it) as at the session's
    /// opening: waited out within the connect's bound, else the camera is not ready.
    void sendPTPCommand(std::shared_ptr<PTPRequest> request,
                        std::optional<std::vector<std::byte>> data,
                        std::optional<ICBusyWait> busyWait = std::nullopt);
    void handlePTPEvent(std::span<const std::byte> eventContainer);

    // The platform device's delegate (didRemoveDevice, under Session, is the family's to
    // replace; the rest is final).
    void didOpenSessionWithError(ICCameraDevice &device, const std::optional<ICError> &error) final;
    void deviceDidBecomeReady(ICCameraDevice &device) final;
    void didCloseSessionWithError(ICCameraDevice &device,
                                  const std::optional<ICError> &error) final;
    void didEncounterError(ICCameraDevice &device, const ICError &error) final;
    void didReceivePTPEvent(ICCameraDevice &device, std::span<const std::byte> event) final;
    void didAddItem(ICCameraDevice &device, std::shared_ptr<ICCameraItem> item) final;
    void didChangeCapability(ICCameraDevice &device) final;
    void didWaitForBusyDevice(ICCameraDevice &device, const ICBusySpell &spell) final;
    /// The download completion.
    void didDownloadFile(const std::shared_ptr<ICCameraFile> &file,
                         const std::optional<ICError> &error, const ICDownloadOptions &options);

    // Fields.
    const std::shared_ptr<ICCameraDevice> &icCamera() const { return icCamera_; }
    std::shared_ptr<PTPDelegateProtocol> delegate() const { return delegate_.lock(); }
    DispatchQueue &queue() const { return icCamera_->queue(); }
    bool objectAdded() const { return objectAdded_; }
    bool hasEventTimer() const { return ptpEventTimer_ != nullptr; }
    bool avoidAF() const { return avoidAF_; }
    void setAvoidAF(bool avoidAF) { avoidAF_ = avoidAF; }
    bool useMirrorLockup() const { return useMirrorLockup_.value(); }
    void setUseMirrorLockup(bool useMirrorLockup) { useMirrorLockup_.send(useMirrorLockup); }
    /// Delivers the current value at once, then every change.
    Publisher<bool> &useMirrorLockupPublisher() { return useMirrorLockup_; }
    bool deleteDownloadedImage() const { return deleteDownloadedImage_; }
    void setDeleteDownloadedImage(bool deleteDownloadedImage)
    {
        deleteDownloadedImage_ = deleteDownloadedImage;
    }
    /// Where the program means to save the files of the captures started from now on (none:
    /// nowhere known), noted in the download folder as each download begins, so that a start
    /// after a kill saves a whole one there. Device queue.
    void setDownloadPlace(std::optional<DownloadPlace> place) { downloadPlace_ = std::move(place); }
    bool zoomPreview() const { return zoomPreview_; }
    std::int32_t width() const { return width_; }
    void setWidth(std::int32_t width) { width_ = width; }
    std::int32_t height() const { return height_; }
    void setHeight(std::int32_t height) { height_ = height; }
    float pixelSize() const { return pixelSize_; }
    void setPixelSize(float pixelSize) { pixelSize_ = pixelSize; }
    std::int32_t imagesPerShot() const { return imagesPerShot_; }
    void setImagesPerShot(std::int32_t imagesPerShot) { imagesPerShot_ = imagesPerShot; }
    std::int32_t remainingCount() const { return remainingCount_; }
    /// The number of the latest capture begun, 0 before the first; the delegate's reports name
    /// captures by it. Device queue.
    std::uint64_t captureNumber() const { return captureGeneration_; }
    void setRemainingCount(std::int32_t remainingCount) { remainingCount_ = remainingCount; }
    const std::shared_ptr<PTPDeviceInfo> &info() const { return info_; }
    void setInfo(std::shared_ptr<PTPDeviceInfo> info) { info_ = std::move(info); }
    const std::any &userData() const { return userData_; }
    void setUserData(std::any userData) { userData_ = std::move(userData); }

    /// The label of an ExposureTime value (units of 1/10000 s).
    static std::string exposureTimeLabel(std::int32_t value);

    /// Time a capture may take beyond twice its exposure time (a long exposure's dark frame)
    /// before its watchdog fails it. A stopped bulb capture has as long as it was open, and this.
    static constexpr double captureWatchdogMargin = 60;
    /// The longest a bulb capture counts as open when its stop watchdog is set, so that a clock
    /// set forward during the exposure cannot make the wait unbounded.
    static constexpr double longestBulbSeconds = 24 * 3600;
    /// How long (seconds) after a bulb was told to stop the camera may answer its end: longer,
    /// and the picture is not one of the time asked (the capture fails, saying how long it was
    /// open; its file is still handed over as that capture's).
    static constexpr double bulbEndTolerance = 1;

protected:
    // Shared work for the families' overrides; none of it is virtual.
    std::shared_ptr<PTPCamera> self() { return shared_from_this(); }
    /// A timer from the environment's factory (on the main run loop in the program) whose block
    /// runs on the device queue, for as long as the camera lives; none without a factory.
    std::shared_ptr<AppleTimer> scheduleOnQueue(double seconds, bool repeats,
                                                std::function<void(PTPCamera &)> block);
    /// beginCapture with the images of one shot still to come and the watchdog of the standard
    /// ExposureTime (twice the time and the margin; none in bulb).
    void beginCapture();
    /// (Re)starts the running capture's watchdog: unless a file or a failure ends the capture
    /// within `seconds`, it fails, so a silent camera never leaves a caller waiting. Vendor
    /// classes call it when they learn how long their capture takes.
    void watchCapture(double seconds);
    /// A file is being fetched while a capture runs: the capture waits at least the margin more
    /// for it, and never less than it waited already (an open bulb, which ends only at its stop,
    /// is given no end by it).
    void watchDownload();
    /// Starts a capture's bookkeeping for vendor classes that capture with their own operations:
    /// until a file or a failure ends it, the watchdog runs for `seconds` (none: until
    /// stopExposure, for bulb), and removing the device fails it.
    /// `exposure`: how long its shutter is open, when known (set on stopExposure for bulb).
    void beginCapture(std::optional<double> seconds,
                      std::optional<double> exposure = std::nullopt);
    /// The device info of a GetDeviceInfo answer as a record of deviceInfoClass, with a map for
    /// the property descriptions even when the dataset ended before its serial number. Null when
    /// the answer holds none, or one cut short before the end of its lists (nothing tells what
    /// the camera can do): the connect is then over, the camera not ready with the reason.
    std::shared_ptr<PTPDeviceInfo>
    readDeviceInfo(const PTPResponse *response,
                   const std::optional<std::vector<std::byte>> &inData);
    /// Hands over a file with the number of the capture it belongs to, as PTPCaptureFiles
    /// decides; a file that is the running capture's ends it and its watchdog ("preview.jpeg"
    /// frames are no capture's and end nothing).
    /// `objectOnCard`: the file's handle when it is still on the camera's card (it was not
    /// deleted after its download), so that the receiver can delete it once it has kept it.
    /// `captureDate`: ObjectInfo's CaptureDate of the file, as the camera wrote it.
    /// `announcingTransaction`: the TransactionID of the event that announced the file; when it
    /// names a capture of this session, the file is that capture's, before dates and times.
    /// `kept`: for a file the camera keeps nothing of, the receiver's call once it has kept it
    /// (whenKept).
    void reportExposureDone(const std::vector<std::byte> &data, const std::string &filename,
                            std::optional<std::uint32_t> objectOnCard = std::nullopt,
                            const std::string &captureDate = {},
                            std::uint32_t announcingTransaction = 0,
                            std::function<void()> kept = {});
    /// The call a receiver makes once it has kept a file the camera keeps nothing of: `next`
    /// then runs on the device queue, once, while the camera lives; also when the last copy of
    /// the call goes uncalled (nobody keeps the file). Any thread.
    std::function<void()> whenKept(std::function<void(PTPCamera &)> next);
    /// Fails the running capture and ends its watchdog.
    void reportExposureFailed(const std::string &message);
    /// The camera accepted the start of the running bulb capture: its time counts from now.
    /// Families call it where they learn it (the start's OK answer); nothing for a timed
    /// capture, or once more.
    void noteShutterOpened();
    /// A file that could not be fetched or read: it fails the running capture, unless it was
    /// an earlier capture's still owing a file (then it is only logged), decided as for a file
    /// that came. `filename` and `captureDate`: the file's, when known. `temporaryFolderCause`:
    /// set where the temporary folder could not take the file (full, read-only...).
    void reportFileFailed(const std::string &message, const std::string &filename = {},
                          const std::string &captureDate = {},
                          std::uint32_t announcingTransaction = 0,
                          std::error_code temporaryFolderCause = {});
    /// Fails a capture that the camera ended without an object. Its later files stay on the
    /// camera, so none is handed over as another exposure's result.
    void abandonCapture(const std::string &reason);
    /// The data phase that sets a described property to a decimal text (or a string), in the
    /// property's own width; nothing for a property not described or of another data type.
    std::optional<std::vector<std::byte>> encodePropertyValue(std::uint16_t propertyCode,
                                                              const std::string &value);
    /// The camera announced an object under this handle: a file handed over with it and not
    /// deleted yet is no longer there to delete.
    void noteObjectUnderHandle(std::uint32_t handle);
    /// Deletes the oldest file handed over with this handle with the family's DeleteObject
    /// operation, once the camera has shown that the handle still holds it: its ObjectInfo,
    /// read right before the delete, names the file that was read (name, size, capture date).
    /// A handle that took a newer object, or holds another picture or none, is left as it is
    /// (a newer picture comes as every file does, by its announcement). A camera without
    /// GetObjectInfo is asked nothing: its delete is decided by the announcements alone.
    /// deleteObjectOnCard of every family goes through it.
    void deleteFileOnCard(std::uint16_t operation, std::uint32_t handle);
    /// Sends again the deletes the camera answered busy (to the delete or to its check), each
    /// checked again: with the next capture and when an exposure is stopped, so that a saved
    /// frame leaves the card. Those still owed when the session closes or the camera goes are
    /// logged as failed.
    void retryBusyDeletes();
    void sendDebug(const std::string &message);
    void sendLog(const std::string &message);
    void reportListProperty(const PTPProperty &property, const std::vector<std::string> &labels);
    void startEventTimer();
    void stopEventTimer();
    /// The connect cannot go on (the camera's answer to a step of the make's own could not be
    /// used): the camera is not ready, with the reason. Nothing once the connect was given up.
    void failConnect(const ICError &problem);
    // Reads and sets outside the connect, by whatever operation the make uses: the camera's
    // side of PTPPropertyRetries (which says what each does).
    PTPPropertyRetries::BusyRead readBusy(std::uint32_t key,
                                          std::function<void(PTPCamera &)> readAgain);
    bool readAnswered(std::uint32_t key) { return propertyRetries_.readAnswered(key); }
    bool readOwed(std::uint32_t key) const { return propertyRetries_.readOwed(key); }
    void polledReadBusy(std::uint32_t key, std::function<void(PTPCamera &)> givenUp);
    bool polledReadAnswered(std::uint32_t key) { return propertyRetries_.polledReadAnswered(key); }
    /// A read stayed busy past its wait: logged (`what`: what it would have read), and the
    /// delegate hears that the values of `propertyCodes` it was told last may not be the
    /// camera's (they are read again, and reported, once the camera answers).
    void reportNotRead(std::span<const std::uint16_t> propertyCodes, const std::string &what);
    void reportPropertyNotRead(std::uint16_t propertyCode)
    {
        reportNotRead(std::span(&propertyCode, 1), propertyLabel(propertyCode));
    }
    /// The camera answered a read it had stayed busy for without a new value: the values of
    /// `propertyCodes` told last are the best known again.
    void reportValuesKnown(std::span<const std::uint16_t> propertyCodes);
    /// The codes of every property stored so far.
    std::vector<std::uint16_t> storedPropertyCodes() const;
    /// The name the screens give the property (the delegate's), for the lines that speak of it;
    /// the family's PTP name of the code where the delegate has none.
    std::string propertyLabel(std::uint16_t propertyCode);
    void setAsked(std::uint16_t propertyCode, const std::string &value)
    {
        propertyRetries_.setAsked(propertyCode, value);
    }
    void setAnswered(std::uint16_t propertyCode, const PTPResponse *response,
                     std::function<void(PTPCamera &, const std::string &value)> sendAgain,
                     std::function<void(PTPCamera &)> readBack);
    void propertyValueRead(const PTPProperty &property)
    {
        propertyRetries_.valueRead(property.propertyCode, property.value.text());
    }
    void propertyReadGivenUp(std::uint16_t propertyCode)
    {
        propertyRetries_.readGivenUp(propertyCode);
    }

private:
    /// Runs a block on the device queue after a pause, unless the camera is gone by then.
    void afterOnQueue(std::chrono::milliseconds pause, std::function<void()> block);
    void reportNotReady(const ICError &problem);
    /// The connect is at this step now: the delegate hears what it is doing when the step
    /// changed, or now and then while it reads a camera's many settings.
    void noteConnectStep(PTPConnect::Step step);
    /// Whether a step of this reading may be sent now: the reading was not given up, and the
    /// connect is within its time (past it, the camera is not ready).
    bool connectStepMayGo(std::uint64_t reading, PTPConnect::Step step);
    /// Why the session did not open, in words.
    ICError openSessionProblem(const ICError &error);
    void requestDeviceInfo();
    /// Starts a connect (the first or a retry) and the watch of its time limit.
    void beginConnect();
    /// Looks at the connect of this number `after` from now: a timed one still under way is
    /// over its time, one that is not timed goes on while its steps go on being sent.
    void watchConnect(std::uint64_t begun, std::chrono::steady_clock::duration after);
    /// The answer to a step of the running connect that ends it (refused, unanswered, busy past
    /// the connect's wait): the camera is not ready. True when it did.
    bool connectStepFailed(const PTPRequest &request, const PTPResponse *response,
                           const std::optional<ICError> &error);

    enum class CaptureState {
        none,
        awaitingObject, ///< accepted (or asked for); the camera has announced nothing yet
        awaitingFile,   ///< an object was announced; its download ends the capture
    };

    std::optional<std::filesystem::path> downloadFolder();
    /// A file handed over with its handle and not deleted yet: what was read of it, which its
    /// removal looks for under the handle before it deletes anything.
    struct FileOnCard
    {
        /// Set once the file is no longer the program's to remove: a newer object took its
        /// handle, or its removal ended (device queue; read from any thread).
        std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
        std::string filename;
        std::uint64_t size = 0;
        std::string captureDate; ///< empty where none was read
    };
    /// One removal on its way: the family's delete operation and the handle.
    struct CardRemoval
    {
        std::uint16_t operation = 0;
        std::uint32_t handle = 0;
        /// Nothing was handed over under the handle: deleted as asked, with nothing to check.
        bool asAsked = false;
    };
    /// deleteFileOnCard, and each try of it again.
    void removeFileOnCard(CardRemoval removal);
    /// Whether the oldest file under the handle is still owed its removal; one known gone is
    /// taken off (its removal logged as skipped).
    bool fileOwedRemoval(std::uint32_t handle);
    /// Takes the oldest file off the handle: the file, or none when it is known gone (its removal
    /// logged as skipped) or nothing was handed over under the handle.
    std::optional<FileOnCard> takeFileOnCard(std::uint32_t handle);
    /// The camera answered what the handle holds: the file read is deleted, anything else left.
    void fileOnCardChecked(CardRemoval removal, const std::optional<std::vector<std::byte>> &inData,
                           const std::optional<std::vector<std::byte>> &response,
                           const std::optional<ICError> &error);
    void sendDeleteOnCard(CardRemoval removal, ICCommandTurn turn);
    void deleteOnCardAnswered(CardRemoval removal, std::optional<FileOnCard> file,
                              const std::optional<std::vector<std::byte>> &response,
                              const std::optional<ICError> &error);
    /// The camera answered the removal busy: it is tried again later.
    void removalAnsweredBusy(CardRemoval removal);
    /// The removals the camera answered busy can be tried no more: each is logged as failed.
    void giveUpBusyRemovals(const std::string &when);
    /// The removal of the oldest file under the handle ends without a delete, logged as
    /// `skipped` (the handle holds another picture, or none) or as failed (the file is left on
    /// the camera).
    void leaveFileOnCard(const CardRemoval &removal, bool skipped, const std::string &why);
    /// "DSC_0001.JPG (object 7)", or "object 7" where no file name is known.
    static std::string cardFileText(std::uint32_t handle, const std::string &filename);
    /// A response container as a record of responseClass; null when there is none, or it cannot
    /// be read.
    std::shared_ptr<PTPResponse>
    parseResponse(const std::optional<std::vector<std::byte>> &response) const;
    void rereadChangedProperty(std::uint16_t propertyCode);
    void endCapture();
    void endWatchdog();
    /// The camera answered the end of the bulb it was told to stop: a late or refused end fails
    /// the capture with what happened.
    void checkBulbEnd(const PTPResponse *response);
    /// Trims the files still fetched once the captures given up owe none.
    void settleOwedFiles(const PTPCaptureFiles::Owner &owner);

    std::shared_ptr<ICCameraDevice> icCamera_;
    std::weak_ptr<PTPDelegateProtocol> delegate_;
    PTPCameraEnvironment environment_;
    bool objectAdded_ = false;
    std::shared_ptr<AppleTimer> ptpEventTimer_;
    bool avoidAF_ = false;
    CurrentValueSubject<bool> useMirrorLockup_{false};
    bool deleteDownloadedImage_ = false;
    std::optional<DownloadPlace> downloadPlace_;
    bool zoomPreview_ = false;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    float pixelSize_ = 0;
    std::int32_t imagesPerShot_ = 1;
    std::int32_t remainingCount_ = 0;
    std::shared_ptr<PTPDeviceInfo> info_;
    PTPConnect connect_;
    /// What the delegate last heard the connect was doing, and when.
    std::string connectingSaid_;
    PTPConnect::Step connectingSaidStep_ = PTPConnect::Step::openingSession;
    std::chrono::steady_clock::time_point connectingSaidAt_;
    /// The standard device information offers InitiateCapture: said once the camera connects.
    bool exposesOnConnect_ = false;
    PTPPropertyRetries propertyRetries_{
        [this](std::chrono::milliseconds pause, std::function<void()> block) {
            afterOnQueue(pause, std::move(block));
        },
        [this](const std::string &line) { sendLog(line); },
        [this](std::uint16_t propertyCode) { return propertyLabel(propertyCode); }};
    std::any userData_;
    std::optional<std::filesystem::path> downloadFolder_;
    CaptureState captureState_ = CaptureState::none;
    std::shared_ptr<AppleTimer> captureWatchdog_;
    /// When the running capture's watchdog fires (none while none runs).
    std::optional<std::chrono::system_clock::time_point> captureWatchEnds_;
    std::uint64_t captureGeneration_ = 0;
    bool bulbOpen_ = false; ///< a bulb capture not yet told to stop
    /// When the camera accepted the running bulb capture's start (our clock), and who waits
    /// for that. It belongs to that capture and ends with it.
    std::optional<std::chrono::system_clock::time_point> shutterOpened_;
    std::function<void()> shutterOpenedHandler_;
    /// The running bulb capture's start was accepted and its end not sent yet: that end, and
    /// nothing else, goes before the work waiting on the device. Ends with its capture or stop.
    bool bulbEndGoesFirst_ = false;
    /// The end sent for the open bulb, whose answer tells whether it ended in time.
    std::shared_ptr<PTPRequest> bulbEndRequest_;
    /// Busy spells under way (the device waits out one operation of each turn at a time).
    int busySpells_ = 0;
    /// When the open bulb was told to stop, and when its start was accepted, until the camera
    /// answers its end.
    struct AskedBulbEnd
    {
        std::chrono::system_clock::time_point asked;
        std::chrono::system_clock::time_point opened;
    };
    std::optional<AskedBulbEnd> bulbEndAsked_;
    /// The running capture's watchdog time (seconds), started over once a busy camera is ready.
    std::optional<double> captureWatchSeconds_;
    // Files handed over with their handle and not deleted yet, by handle, oldest first (device
    // queue only).
    std::map<std::uint32_t, std::deque<FileOnCard>> filesOnCard_;
    /// Removals the camera answered busy, oldest first.
    std::deque<CardRemoval> busyDeletes_;
    /// The running capture's CaptureComplete came before any object was announced.
    bool captureCompletedFirst_ = false;
    /// Whose each file is.
    PTPCaptureFiles captureFiles_{environment_.dateOracle, [this](const std::string &line) {
                                      sendLog(line);
                                  }};
    // Reads of changed properties sent and not yet answered, by property (device queue only).
    std::map<std::uint16_t, std::shared_ptr<PTPRequest>> changedPropertyReads_;
};

/// A camera of one vendor family, which names its five record classes once in a PTPRecordSet
/// (ptp/<vendor>/PTP<Vendor>Records.h). Every record the session sends, parses or stores is
/// made here as one of them, so the family's records name codes with the family's tables.
template <class Records> class PTPVendorCamera : public PTPCamera
{
public:
    using PTPCamera::PTPCamera;

    std::shared_ptr<PTPRequest> requestClass() const final
    {
        return std::make_shared<typename Records::Request>();
    }
    std::shared_ptr<PTPResponse> responseClass() const final
    {
        return std::make_shared<typename Records::Response>();
    }
    std::shared_ptr<PTPEvent> eventClass() const final
    {
        return std::make_shared<typename Records::Event>();
    }
    std::shared_ptr<PTPProperty> propertyClass() const final
    {
        return std::make_shared<typename Records::Property>();
    }
    std::shared_ptr<PTPDeviceInfo> deviceInfoClass() const final
    {
        return std::make_shared<typename Records::DeviceInfo>();
    }
};

} // namespace orbiscribe
