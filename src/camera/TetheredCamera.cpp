// The PTP-backed camera: roles, exposures with bulb timing, and checked property changes.
#include "camera/TetheredCamera.h"

#include "camera/PropertyDisplayNames.h"
#include "foundation/Logger.h"
#include "foundation/StringFormat.h"
#include "platform/application/Application.h"
#include "platform/dispatch/DispatchQueue.h"
#include "ptp/PTPCamera.h"
#include "ptp/canon/PTPCanonCamera.h"
#include "ptp/nikon/PTPNikonCamera.h"
#include "ptp/sony/PTPSonyCamera.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <utility>

namespace orbiscribe {

// The name the PTP layer gives live-view frames; they are never an exposure's result.
static constexpr std::string_view liveViewFrameName = "preview.jpeg";

static CameraMake makeOf(const PTPCamera &camera)
{
    if (dynamic_cast<const PTPCanonCamera *>(&camera))
        return CameraMake::canon;
    if (dynamic_cast<const PTPNikonCamera *>(&camera))
        return CameraMake::nikon;
    if (dynamic_cast<const PTPSonyCamera *>(&camera))
        return CameraMake::sony;
    return CameraMake::generic;
}

static std::string withCode(std::string_view format, std::uint16_t code)
{
    const FormatArgument arguments[] = {code};
    return formatString(format, arguments);
}

static std::string lowercase(std::string text)
{
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

/// Deletes the file from the card once, on the PTP camera's queue, however often it is called.
static std::function<void()> removal(const std::shared_ptr<PTPCamera> &ptp, std::uint32_t handle)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    return [weak = std::weak_ptr<PTPCamera>(ptp), handle, done] {
        if (done->exchange(true))
            return;
        if (auto camera = weak.lock())
            camera->queue().async([camera, handle] { camera->deleteObjectOnCard(handle); });
    };
}

TetheredCamera::TetheredCamera(std::shared_ptr<PTPCamera> ptpCamera, std::shared_ptr<Logger> logger,
                               std::shared_ptr<Application> app,
                               std::shared_ptr<CameraPropertyAssociator> propertyAssociator,
                               TimerFactory timerFactory)
    : ptpCamera_(std::move(ptpCamera))
    , logger_(std::move(logger))
    , app_(std::move(app))
    , propertyAssociator_(std::move(propertyAssociator))
    , timerFactory_(std::move(timerFactory))
{
    // An image leaves the card only once the program has saved it (CameraExposure's
    // removeFromCard), never as soon as it is downloaded: a save that fails, or a crash before
    // it, must not leave the frame nowhere.
    ptpCamera_->setDeleteDownloadedImage(false);
    mirrorLockup_ = ptpCamera_->useMirrorLockup();
    make_ = makeOf(*ptpCamera_);
    cancellables_.push_back(ptpCamera_->useMirrorLockupPublisher().sink(
        [this](const bool &value) { mirrorLockup_ = value; }));
}

TetheredCamera::~TetheredCamera()
{
    cancellables_.clear();
    if (auto timer = endBulbTimer(exposure_))
        timer->invalidate();
    if (watchdog_)
        watchdog_->invalidate();
}

std::string TetheredCamera::name() const
{
    return ptpCamera_->name();
}

int TetheredCamera::batteryLevel() const
{
    std::lock_guard guard(stateMutex_);
    return batteryLevel_;
}

bool TetheredCamera::isBulbExposureMode() const
{
    std::lock_guard guard(stateMutex_);
    return isBulb_.value_or(false);
}

std::optional<std::string> TetheredCamera::identifier() const
{
    const std::string &uuid = ptpCamera_->icCamera()->UUIDString();
    if (uuid.empty())
        return std::nullopt;
    return uuid;
}

std::string TetheredCamera::propertyName(std::uint16_t code) const
{
    switch (make_) {
    case CameraMake::canon:
        return canonPropertyName(code);
    case CameraMake::nikon:
        return nikonPropertyName(code);
    case CameraMake::sony:
        return sonyPropertyName(code);
    case CameraMake::generic:
        return genericPropertyName(code);
    }
    return genericPropertyName(code);
}

std::optional<CameraPropertyList> TetheredCamera::isoSpeed() const
{
    return roleProperty(AssociatedProperty::isoSpeed);
}

std::optional<CameraPropertyList> TetheredCamera::shutterSpeed() const
{
    return roleProperty(AssociatedProperty::shutterSpeed);
}

std::optional<CameraPropertyList> TetheredCamera::aperture() const
{
    return roleProperty(AssociatedProperty::aperture);
}

std::optional<CameraPropertyList> TetheredCamera::mode() const
{
    return roleProperty(AssociatedProperty::exposureMode);
}

std::optional<CameraPropertyList> TetheredCamera::imageFormat() const
{
    return roleProperty(AssociatedProperty::imageFormat);
}

// The user's choice first, then the make's defaults; the first that the camera has reported.
std::optional<CameraPropertyList> TetheredCamera::roleProperty(AssociatedProperty property) const
{
    std::vector<int> candidates = defaultCodes(property, make_);
    if (const std::optional<int> associated = propertyAssociator_->code(property, *this))
        candidates.insert(candidates.begin(), *associated);
    const CameraProperties known = knownCameraProperties();
    for (const int code : candidates) {
        if (const auto found = known.find(code); found != known.end())
            return found->second;
    }
    return std::nullopt;
}

CameraProperties TetheredCamera::knownCameraProperties() const
{
    std::lock_guard guard(stateMutex_);
    return knownCameraProperties_;
}

void TetheredCamera::setKnownCameraProperties(CameraProperties properties)
{
    std::lock_guard guard(stateMutex_);
    knownCameraProperties_ = std::move(properties);
}

void TetheredCamera::storeProperty(const CameraPropertyList &property)
{
    {
        std::lock_guard guard(stateMutex_);
        knownCameraProperties_[property.code] = property;
    }
    refreshFromPTPCamera();
}

void TetheredCamera::storeValueKnown(std::uint16_t code, bool known)
{
    std::lock_guard guard(stateMutex_);
    if (const auto stored = knownCameraProperties_.find(code);
        stored != knownCameraProperties_.end())
        stored->second.valueNotRead = !known;
}

void TetheredCamera::refreshFromPTPCamera()
{
    const std::optional<bool> isBulb = ptpCamera_->isBulb();
    const auto battery = static_cast<int>(std::clamp<std::int64_t>(ptpCamera_->batteryLevel(), 0, 100));
    const int imagesPerShot = std::max(1, static_cast<int>(ptpCamera_->imagesPerShot()));
    std::lock_guard guard(stateMutex_);
    isBulb_ = isBulb;
    batteryLevel_ = battery;
    imagesPerShot_ = imagesPerShot;
}

void TetheredCamera::setMirrorLockup(bool enabled)
{
    // mirrorLockup follows when the PTP camera's own switch reports the change.
    ptpCamera_->setUseMirrorLockup(enabled);
}

AnyCancellable TetheredCamera::observeMirrorLockup(std::function<void(bool)> receiveValue)
{
    return ptpCamera_->useMirrorLockupPublisher().sink(
        [receiveValue = std::move(receiveValue)](const bool &value) { receiveValue(value); });
}

AnyCancellable TetheredCamera::observeExtraFiles(
    std::function<void(const CameraExposure &)> receive)
{
    return extraFiles_.sink(std::move(receive));
}

AnyCancellable TetheredCamera::observeBusy(std::function<void(bool)> receive)
{
    if (isBusy_)
        receive(true);
    return busy_.sink([receive = std::move(receive)](const bool &busy) { receive(busy); });
}

void TetheredCamera::setBusy(bool busy, bool gaveUp)
{
    // The failure that follows is the busy camera's: the wait for it ran out, or it held back
    // the end of a bulb that was told to stop (which is then not of the time asked).
    if (isExposing_ && gaveUp)
        busyGaveUp_ = true;
    if (isExposing_ && busy && isBulbStopped())
        busyAtBulbEnd_ = true;
    isBusy_ = busy;
    busy_.send(busy);
}

CameraConnection TetheredCamera::connection() const
{
    return connection_;
}

bool TetheredCamera::setConnection(CameraConnection connection)
{
    if (connection == connection_)
        return false;
    connection_ = std::move(connection);
    return true;
}

void TetheredCamera::retryConnection()
{
    if (connection_.state != CameraConnection::State::notReady)
        return;
    connection_ = {CameraConnection::State::connecting, {}};
    std::shared_ptr<PTPCamera> ptp = ptpCamera_;
    ptp->queue().async([ptp] { ptp->retryConnection(); });
}

void TetheredCamera::startDataExposure(DataExposureCompletion completion)
{
    // The bytes alone are wanted and no file is kept: the card's copy goes as the frame
    // arrives, as it always did for a single exposure.
    startExposure([completion = std::move(completion)](ExposureResult result) {
        if (result && result->removeFromCard)
            result->removeFromCard();
        if (completion)
            completion(result ? DataExposureResult(std::move(result->data))
                              : std::unexpected(result.error()));
    });
}

void TetheredCamera::startExposure(ExposureCompletion completion)
{
    // Bound to this start alone: a later one started without a place has none.
    auto place = std::exchange(nextPlace_, std::nullopt);
    if (isExposing_) {
        // Never leave a caller without an answer; the running exposure is untouched.
        if (completion)
            completion(std::unexpected(CameraError{CameraError::Code::alreadyExposing,
                                                   "an exposure is already running"}));
        return;
    }
    exposureCallbacks_.push_back(std::move(completion));
    isExposing_ = true;
    busyGaveUp_ = false;
    busyAtBulbEnd_ = false;
    app_->setIdleTimerDisabled(true);

    const std::uint64_t exposure = ++exposure_;
    const double duration = bulbDuration_;
    std::weak_ptr<TetheredCamera> weak = weak_from_this();
    std::shared_ptr<PTPCamera> ptp = ptpCamera_;
    ptp->queue().async([weak, ptp, exposure, duration, place = std::move(place)] {
        ptp->setDownloadPlace(place);
        // The bulb timer counts from the camera's acceptance of the start, never from when the
        // start was queued (it may wait behind other work, or for a busy camera). With mirror
        // lock-up the camera opens the shutter only after the delay it returns, so the timer
        // counts from then and the exposure is as long as the user set.
        const double lockupDelay = std::max(0.0, ptp->startExposure());
        const std::uint64_t capture = ptp->captureNumber();
        const std::optional<bool> isBulb = ptp->isBulb();
        const int imagesPerShot = std::max(1, static_cast<int>(ptp->imagesPerShot()));
        auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard guard(self->stateMutex_);
            self->captureExposure_ = exposure;
            self->capture_ = capture;
            self->isBulb_ = isBulb;
            self->imagesPerShot_ = imagesPerShot;
            if (!isBulb.value_or(false) || !self->awaitsBulbEnd(exposure))
                return;
        }
        ptp->whenShutterOpens([weak, exposure, seconds = lockupDelay + duration] {
            if (auto camera = weak.lock())
                camera->startBulbTimer(exposure, seconds);
        });
    });
}

void TetheredCamera::startBulbTimer(std::uint64_t exposure, double seconds)
{
    {
        std::lock_guard guard(stateMutex_);
        if (!awaitsBulbEnd(exposure))
            return;
    }
    // Timers are made and invalidated outside the lock: a timer's block takes it.
    std::weak_ptr<TetheredCamera> weak = weak_from_this();
    auto timer = timerFactory_(seconds, /*repeats=*/false, [weak, exposure] {
        if (auto camera = weak.lock())
            camera->bulbTimerFired(exposure);
    });
    {
        std::lock_guard guard(stateMutex_);
        if (awaitsBulbEnd(exposure)) {
            bulbTimer_ = std::move(timer);
            return;
        }
    }
    timer->invalidate(); // stopped meanwhile
}

// True while the exposure is the latest one and nobody has ended it. Call with the lock held.
bool TetheredCamera::awaitsBulbEnd(std::uint64_t exposure) const
{
    return exposure_ == exposure && stoppedExposure_ < exposure;
}

std::shared_ptr<AppleTimer> TetheredCamera::endBulbTimer(std::uint64_t exposure)
{
    std::lock_guard guard(stateMutex_);
    stoppedExposure_ = std::max<std::uint64_t>(stoppedExposure_, exposure);
    return std::exchange(bulbTimer_, nullptr);
}

void TetheredCamera::bulbTimerFired(std::uint64_t exposure)
{
    {
        std::lock_guard guard(stateMutex_);
        if (!awaitsBulbEnd(exposure))
            return;
    }
    endBulbTimer(exposure); // it has fired: nothing to invalidate
    // Ahead of whatever waits on the device loop: each read in line there would hold the
    // shutter open longer than asked.
    ptpCamera_->stopExposureFirst();
    armNoAnswerWatchdog(exposure);
}

void TetheredCamera::stopExposure()
{
    const std::uint64_t exposure = exposure_;
    if (auto timer = endBulbTimer(exposure))
        timer->invalidate();
    std::shared_ptr<PTPCamera> ptp = ptpCamera_;
    ptp->queue().async([ptp] { ptp->stopExposure(); });
    if (!isExposing_)
        return;
    // Told to stop once already (its shutter has closed), the exposure waits only for its file,
    // which a long exposure's noise reduction may hold back for as long again: a further stop
    // neither ends that wait nor starts it over.
    if (watchdog_ && watchdogExposure_ == exposure)
        return;
    armNoAnswerWatchdog(exposure);
}

void TetheredCamera::seriesBegins()
{
    // The PTP camera hands a picture of an earlier series' exposure on as no capture's; the
    // completions that waited for one are let go.
    givenUp_.clear();
    std::shared_ptr<PTPCamera> ptp = ptpCamera_;
    ptp->queue().async([ptp] { ptp->seriesBegun(); });
}

void TetheredCamera::seriesEnded()
{
    std::shared_ptr<PTPCamera> ptp = ptpCamera_;
    ptp->queue().async([ptp] { ptp->seriesEnded(); });
}

void TetheredCamera::placeNextExposure(DownloadPlace place)
{
    nextPlace_ = std::move(place);
}

void TetheredCamera::giveUpExposure()
{
    const std::uint64_t exposure = exposure_;
    if (auto timer = endBulbTimer(exposure))
        timer->invalidate();
    // A bulb exposure's shutter closes; a timed one is left to end as it will.
    std::shared_ptr<PTPCamera> ptp = ptpCamera_;
    ptp->queue().async([ptp] { ptp->stopExposure(); });
    giveUp(exposure, "the exposure was given up before the camera sent its image");
}

std::uint64_t TetheredCamera::waitingCapture() const
{
    std::lock_guard guard(stateMutex_);
    return captureExposure_ == exposure_ ? capture_ : 0;
}

// Captures are numbered in order: before the device queue has said which capture the waiting
// exposure is, every capture after the last one it named is the waiting exposure's (a camera
// may fail the capture while it is being begun).
bool TetheredCamera::isWaitingCapture(std::uint64_t capture) const
{
    std::lock_guard guard(stateMutex_);
    return captureExposure_ == exposure_ ? capture == capture_ : capture > capture_;
}

// Once the camera has been told to stop, its file must come within the bulb time and a margin;
// otherwise the exposure ends with a failure so that no caller waits for ever.
void TetheredCamera::armNoAnswerWatchdog(std::uint64_t exposure)
{
    if (watchdog_)
        watchdog_->invalidate();
    const double wait = std::max(0.0, bulbDuration_) + noAnswerMargin;
    std::weak_ptr<TetheredCamera> weak = weak_from_this();
    watchdogExposure_ = exposure;
    watchdog_ = timerFactory_(wait, /*repeats=*/false, [weak, exposure, wait] {
        if (auto self = weak.lock())
            self->giveUp(exposure, "the camera sent no image within " +
                                       std::to_string(static_cast<long>(wait)) +
                                       " s after the exposure was ended");
    });
}

// Ends the exposure, if it is still the running one, with a no-answer failure.
void TetheredCamera::giveUp(std::uint64_t exposure, const std::string &message)
{
    if (exposure_ != exposure || !isExposing_)
        return;
    if (auto watchdog = std::exchange(watchdog_, nullptr))
        watchdog->invalidate();
    logger_->error("Error getting camera image: " + message);
    isExposing_ = false;
    app_->setIdleTimerDisabled(false);
    companionsExpected_ = 0;
    keepUntilItsPicture(waitingCapture());
    completeWaiting(std::unexpected(CameraError{CameraError::Code::noAnswer, message}));
}

void TetheredCamera::keepUntilItsPicture(std::uint64_t capture)
{
    if (capture == 0)
        return;
    givenUp_.push_back({capture, exposureCallbacks_});
}

// True while the running exposure is a bulb exposure that nobody has ended yet.
bool TetheredCamera::isBulbStillOpen() const
{
    std::lock_guard guard(stateMutex_);
    return isBulb_.value_or(false) && awaitsBulbEnd(exposure_);
}

bool TetheredCamera::isBulbStopped() const
{
    std::lock_guard guard(stateMutex_);
    return isBulb_.value_or(false) && captureExposure_ == exposure_ && !awaitsBulbEnd(exposure_);
}

// The second file of a raw+JPEG shot has the first file's name with another extension.
bool TetheredCamera::isCompanionOfLastFile(const std::string &fileName) const
{
    if (companionsExpected_ <= 0)
        return false;
    const std::filesystem::path last(lastFileName_), next(fileName);
    return last.stem() == next.stem() &&
           lowercase(last.extension().string()) != lowercase(next.extension().string());
}

void TetheredCamera::completeWaiting(ExposureResult result)
{
    // The last completion takes the picture itself: a frame's bytes are not held twice.
    std::vector<ExposureCompletion> callbacks = std::exchange(exposureCallbacks_, {});
    for (std::size_t i = 0; i < callbacks.size(); ++i) {
        if (!callbacks[i])
            continue;
        if (i + 1 == callbacks.size())
            callbacks[i](std::move(result));
        else
            callbacks[i](result);
    }
}

void TetheredCamera::finishExposures(std::expected<CameraExposure, CameraError> result,
                                     std::optional<std::uint32_t> objectOnCard,
                                     std::uint64_t capture)
{
    if (result && result->suggestedFileName == liveViewFrameName)
        return;
    if (result && objectOnCard)
        result->removeFromCard = removal(ptpCamera_, *objectOnCard);
    const bool waiting = !exposureCallbacks_.empty();
    // The PTP camera's word that a file is no capture's stands: it is never the waiting
    // exposure's, nor beside another frame's files.
    if (capture == PTPCaptureFiles::noCapture) {
        if (!result) {
            logger_->warning("A camera file no exposure was owed could not be fetched: " +
                             result.error().message);
            return;
        }
        logger_->warning("Camera image " + result->suggestedFileName +
                         " belongs to no exposure the camera could tell; which frame it is "
                         "cannot be known");
        result->frameUnknown = true;
        extraFiles_.send(*result);
        return;
    }
    const bool companion = result && isCompanionOfLastFile(result->suggestedFileName);
    // A file or failure of another capture than the waiting exposure's is never its result: it
    // is an exposure's that was given up (or had already ended).
    if (capture != 0 && !companion && (!waiting || !isWaitingCapture(capture))) {
        const auto givenUp = std::ranges::find(givenUp_, capture, &GivenUpExposure::capture);
        if (!result) {
            logger_->warning("Camera capture " + std::to_string(capture) +
                             " failed after its exposure had ended: " + result.error().message);
            return;
        }
        if (givenUp != givenUp_.end()) {
            const std::vector<ExposureCompletion> callbacks = std::move(givenUp->callbacks);
            givenUp_.erase(givenUp);
            lastFileName_ = result->suggestedFileName;
            lastFileLate_ = true;
            {
                std::lock_guard guard(stateMutex_);
                companionsExpected_ = imagesPerShot_ - 1;
            }
            logger_->warning("Camera image " + result->suggestedFileName +
                             " arrived after its exposure had ended without it; it goes to that "
                             "exposure");
            for (const ExposureCompletion &callback : callbacks)
                if (callback)
                    callback(*result);
            return;
        }
        // Its exposure is no longer kept here: which frame it is cannot be known.
        logger_->warning("Camera image " + result->suggestedFileName +
                         " arrived after its exposure had ended; which frame it is cannot be "
                         "known");
        result->frameUnknown = true;
        extraFiles_.send(*result);
        return;
    }
    const bool shutterOpen = waiting && isBulbStillOpen();
    if (result && (!waiting || companion || shutterOpen)) {
        if (companion)
            --companionsExpected_;
        else if (waiting)
            // An open bulb exposure has made no file yet: this is an earlier one's, most likely
            // that of an exposure that had already been given up.
            logger_->warning("Camera image " + result->suggestedFileName +
                             " arrived while the exposure was still open; it belongs to an "
                             "earlier exposure");
        else
            logger_->warning("Camera image " + result->suggestedFileName +
                             " arrived while no exposure was waiting for it");
        // Only a shot's other file goes beside its first, and only where that is the latest
        // frame's.
        result->frameUnknown = !companion || lastFileLate_;
        extraFiles_.send(*result);
        if (waiting)
            return;
    }

    if (watchdog_) {
        watchdog_->invalidate();
        watchdog_.reset();
    }
    app_->setIdleTimerDisabled(false);
    isExposing_ = false;
    if (!result) {
        // Not the camera failing: it stayed busy for as long as the exposure could wait, or held
        // back the end of its bulb (whose failure says so itself).
        const bool gaveUp = std::exchange(busyGaveUp_, false);
        const bool heldEnd = std::exchange(busyAtBulbEnd_, false);
        const CameraError error =
            gaveUp    ? CameraError{CameraError::Code::busy,
                                 "The camera stayed busy: " + result.error().message}
            : heldEnd ? CameraError{CameraError::Code::busy, result.error().message}
                      : result.error();
        logger_->error("Error getting camera image: " + description(error));
        if (waiting)
            keepUntilItsPicture(capture);
        completeWaiting(std::unexpected(error));
        return;
    }
    if (!waiting)
        return;
    lastFileName_ = result->suggestedFileName;
    lastFileLate_ = false;
    {
        std::lock_guard guard(stateMutex_);
        companionsExpected_ = imagesPerShot_ - 1;
    }
    completeWaiting(std::move(*result));
}

void TetheredCamera::setPropertyValue(const CameraPropertyList &property,
                                      const std::string &label)
{
    if (property.readOnly) {
        logger_->warning(withCode("Trying to change readonly property with code %04x", property.code));
        return;
    }
    const std::optional<std::string> value = property.valueForLabel(label);
    if (!value) {
        logger_->error(withCode("Trying to change property %04x to unknown value ", property.code) +
                       label);
        return;
    }
    if (label == property.currentLabel()) {
        logger_->warning(
            withCode("Trying to set property %04x to it's same value: ", property.code) + label);
        return;
    }
    if (isExposing_) {
        logger_->warning(
            withCode("Trying to set property %04x when the camera is exposing", property.code));
        return;
    }
    std::shared_ptr<PTPCamera> ptp = ptpCamera_;
    ptp->queue().async([ptp, code = property.code, value = *value] { ptp->setProperty(code, value); });
}

} // namespace orbiscribe
