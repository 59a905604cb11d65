// The PTP-backed camera finder: the delegate of the PTP layer, publishing cameras and their state.
#include "camera/TetheredCameraFinder.h"

#include "foundation/Logger.h"
#include "foundation/StringFormat.h"
#include "platform/dispatch/OperationQueue.h"
#include "ptp/PTPBrowser.h"
#include "ptp/PTPCamera.h"
#include "ptp/canon/PTPCanonCamera.h"
#include "ptp/nikon/PTPNikonCamera.h"
#include "ptp/sony/PTPSonyCamera.h"

#include <limits>

namespace orbiscribe {

// Tests the PTP camera's dynamic type against the three brand classes in this order and falls back
// to the base name; the result only feeds the log line in cameraAdded.
static std::string className(const PTPCamera &camera)
{
    if (dynamic_cast<const PTPCanonCamera *>(&camera))
        return "PTPCanonCamera";
    if (dynamic_cast<const PTPNikonCamera *>(&camera))
        return "PTPNikonCamera";
    if (dynamic_cast<const PTPSonyCamera *>(&camera))
        return "PTPSonyCamera";
    return "PTPCamera";
}

// An absent value shows as "nil", so the failure log in the range report can tell a missing bound
// from an empty text.
static std::string debugDescription(const PTPValue &value)
{
    return value.isAbsent() ? std::string("nil") : value.text();
}

// Empty when the value is absent; otherwise its integer reading, whatever kind of value it holds.
static std::optional<std::int32_t> int32Of(const PTPValue &value)
{
    if (value.isAbsent())
        return std::nullopt;
    return value.intValue();
}

// Expands a min/max/step report into every value from min to max, with the labels the same texts.
// Example: min 100, max 400, step 100 gives "100", "200", "300", "400". A negative step counts
// down while the value stays at or above max, and a positive step with min above max gives an
// empty list. The list stops at maxRangeValues entries. No list when value, min or max is absent.
std::optional<CameraPropertyList> rangePropertyList(std::uint16_t code, const PTPValue &value,
                                                    const PTPValue &min, const PTPValue &max,
                                                    const PTPValue &step, bool readOnly)
{
    const std::optional<std::int32_t> first = int32Of(min), last = int32Of(max);
    if (value.isAbsent() || !first || !last)
        return std::nullopt;
    // An absent step counts by one. A zero step would repeat the first value until the cap, so it
    // also becomes one.
    std::int64_t increment = int32Of(step).value_or(1);
    if (increment == 0)
        increment = 1;

    CameraPropertyList list;
    list.code = code;
    list.readOnly = readOnly;
    // An integer current value is written as decimal digits, so it matches the texts pushed into
    // values below.
    list.currentValue = value.isInteger() ? std::to_string(value.intValue()) : value.text();
    // The counter is 64-bit, so adding the step past an int32 bound cannot overflow; the bound
    // checks end the loop instead. Example: min 2147483600, step 100: the second value,
    // 2147483700, is above highest and the list holds only the first.
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    for (std::int64_t next = *first;
         list.values.size() < maxRangeValues && next >= lowest && next <= highest &&
         (increment > 0 ? next <= *last : next >= *last);
         next += increment)
        list.values.push_back(std::to_string(next));
    list.labels = list.values;
    return list;
}

// Posts the block to the main operation queue; it runs in order with the other queued operations.
void TetheredCameraFinder::MainQueueDispatch::async(std::function<void()> block)
{
    queue_.addOperation(std::move(block));
}

void TetheredCameraFinder::MainQueueDispatch::after(std::chrono::nanoseconds,
                                                    std::function<void()> block)
{
    // Only moves deliveries to the main queue; nothing here asks for a delay.
    queue_.addOperation(std::move(block));
}

// The delegate is handed over only after make_shared, once the finder is owned by a shared_ptr,
// which its later shared_from_this and weak_from_this calls also need.
std::shared_ptr<TetheredCameraFinder> TetheredCameraFinder::create(
    std::shared_ptr<PTPBrowser> browser, OperationQueue &mainQueue, std::shared_ptr<Logger> logger,
    CameraFactory cameraFactory)
{
    auto finder = std::make_shared<TetheredCameraFinder>(std::move(browser), mainQueue,
                                                         std::move(logger), std::move(cameraFactory));
    finder->browser_->setDelegate(finder);
    return finder;
}

TetheredCameraFinder::TetheredCameraFinder(std::shared_ptr<PTPBrowser> browser,
                                           OperationQueue &mainQueue,
                                           std::shared_ptr<Logger> logger,
                                           CameraFactory cameraFactory)
    : browser_(std::move(browser))
    , mainQueue_(mainQueue)
    , logger_(std::move(logger))
    , cameraFactory_(std::move(cameraFactory))
{}

// Subscribers first get an empty camera list, then the completion, and only then does the browser
// stop.
TetheredCameraFinder::~TetheredCameraFinder()
{
    deviceSubject_.send({});
    deviceSubject_.sendCompletion();
    browser_->stop();
}

// The callback holds the finder strongly, so it lives until the answer comes. Subscribers see the
// status before browsing starts.
void TetheredCameraFinder::requestControlAuthorization()
{
    browser_->requestControlAuthorization(
        [self = shared_from_this()](ICAuthorizationStatus status) {
            self->controlAuthorizationSubject_.send(status);
            self->startBrowsing(status);
        });
}

// Cameras the browser already holds when it starts are published at once; later ones arrive
// through cameraAdded.
void TetheredCameraFinder::startBrowsing(ICAuthorizationStatus status)
{
    if (status != ICAuthorizationStatus::authorized)
        return;
    browser_->start();
    if (!browser_->cameras().empty())
        queuePublishCameras();
}

// Holds the finder only weakly: a block that reaches the main queue after the finder is gone does
// nothing.
void TetheredCameraFinder::onMainQueue(std::function<void(TetheredCameraFinder &)> block)
{
    mainQueue_.addOperation([weak = weak_from_this(), block = std::move(block)] {
        if (auto self = weak.lock())
            block(*self);
    });
}

void TetheredCameraFinder::queuePublishCameras()
{
    onMainQueue([](TetheredCameraFinder &self) { self.publishCameras(); });
}

// Lists the browser's cameras minus the removed ones, making a wrapper for any new one. The lock
// is released before findOrCreate, which takes the same non-recursive mutex itself.
void TetheredCameraFinder::publishCameras()
{
    CameraList list;
    for (const std::shared_ptr<PTPCamera> &ptpCamera : browser_->cameras()) {
        bool removed = false;
        {
            std::lock_guard guard(camerasMutex_);
            removed = removed_.contains(ptpCamera);
        }
        if (!removed)
            list.push_back(findOrCreate(ptpCamera));
    }
    {
        // Once the browser has let a removed camera go, it need not be remembered.
        std::lock_guard guard(camerasMutex_);
        // Entries whose PTP camera no longer exists are dropped.
        std::erase_if(removed_, [](const auto &entry) { return entry.first.expired(); });
    }
    // Sent even when empty, so subscribers learn that the last camera went away.
    deviceSubject_.send(list);
}

// Looks up only and never creates. A removed device yields its former wrapper while something else
// still owns it; otherwise it yields null, as it also does for an entry made by cameraRemoved with
// no wrapper.
std::shared_ptr<TetheredCamera>
TetheredCameraFinder::camera(const std::shared_ptr<PTPCamera> &ptpCamera) const
{
    std::lock_guard guard(camerasMutex_);
    const auto found = cameras_.find(ptpCamera.get());
    if (found != cameras_.end())
        return found->second;
    const auto released = removed_.find(ptpCamera);
    return released == removed_.end() ? nullptr : released->second.lock();
}

// Live wrappers are keyed by the PTP camera's raw pointer. A removed device gets its former
// wrapper, or null, and never a new one, so late reports cannot bring it back. Otherwise the
// factory's wrapper is stored and returned.
std::shared_ptr<TetheredCamera>
TetheredCameraFinder::findOrCreate(const std::shared_ptr<PTPCamera> &ptpCamera)
{
    std::lock_guard guard(camerasMutex_);
    if (const auto found = cameras_.find(ptpCamera.get()); found != cameras_.end())
        return found->second;
    if (const auto released = removed_.find(ptpCamera); released != removed_.end())
        return released->second.lock();
    std::shared_ptr<TetheredCamera> &camera = cameras_[ptpCamera.get()];
    camera = cameraFactory_(ptpCamera);
    return camera;
}

// The camera of a device that went away is owned here no more. Runs on the main queue after the
// results the removal caused, which still found it here.
void TetheredCameraFinder::release(const std::shared_ptr<PTPCamera> &ptpCamera)
{
    // Declared outside the locked block, so if the map was the last owner the wrapper is destroyed
    // only after the mutex is released.
    std::shared_ptr<TetheredCamera> released;
    {
        std::lock_guard guard(camerasMutex_);
        const auto found = cameras_.find(ptpCamera.get());
        if (found == cameras_.end())
            return;
        released = std::move(found->second);
        cameras_.erase(found);
        // Only a weak reference is kept, which lets findOrCreate still reach a wrapper that
        // exposures or subscribers hold.
        removed_[ptpCamera] = released;
    }
}

// Runs on the device queue: the wrapper is created there if needed and stores the list under its
// own lock.
void TetheredCameraFinder::store(const std::shared_ptr<PTPCamera> &ptpCamera,
                                 const CameraPropertyList &property)
{
    if (auto camera = findOrCreate(ptpCamera))
        camera->storeProperty(property);
}

// A report that stores nothing may still change the PTP camera's bulb state or battery level.
void TetheredCameraFinder::refresh(const std::shared_ptr<PTPCamera> &ptpCamera)
{
    // Only an existing wrapper is refreshed; a report for an unknown camera creates none.
    if (auto known = camera(ptpCamera))
        known->refreshFromPTPCamera();
}

// The session is requested before the new camera list is queued for publishing.
void TetheredCameraFinder::cameraAdded(std::shared_ptr<PTPCamera> camera)
{
    camera->requestOpenSession();
    logger_->debug("Did add camera (type " + className(*camera) + ") " + camera->name() + " " +
                   camera->icCamera()->UUIDString());
    queuePublishCameras();
}

void TetheredCameraFinder::cameraConnected(std::shared_ptr<PTPCamera> camera)
{
    onMainQueue([camera](TetheredCameraFinder &self) {
        self.setConnection(camera, {CameraConnection::State::ready, {}});
    });
}

// Main queue.
void TetheredCameraFinder::setConnection(const std::shared_ptr<PTPCamera> &ptpCamera,
                                         CameraConnection connection)
{
    // Already on the main queue, so it publishes directly, and only when the connection change
    // altered what connection() reports.
    if (auto target = findOrCreate(ptpCamera); target && target->setConnection(std::move(connection)))
        publishCameras();
}

// The kept callback travels with the exposure to the wrapper.
void TetheredCameraFinder::cameraExposureDone(std::shared_ptr<PTPCamera> camera,
                                              const std::vector<std::byte> &data,
                                              const std::string &filename,
                                              std::optional<std::uint32_t> objectOnCard,
                                              std::uint64_t capture, std::function<void()> kept)
{
    CameraExposure exposure{data, filename};
    exposure.kept = std::move(kept);
    // Asked here, on the camera's queue, as the file is handed over: the handle names this
    // file only until the camera announces a newer object under it.
    if (objectOnCard && camera)
        exposure.isOnCard = camera->fileOnCard(*objectOnCard);
    // Mutable so that the exposure data can be moved into finishExposures rather than copied.
    onMainQueue([camera, exposure = std::move(exposure), objectOnCard,
                 capture](TetheredCameraFinder &self) mutable {
        if (auto target = self.findOrCreate(camera))
            target->finishExposures(std::move(exposure), objectOnCard, capture);
    });
}

void TetheredCameraFinder::cameraExposureFailed(std::shared_ptr<PTPCamera> camera,
                                                const std::string &message, std::uint64_t capture)
{
    // Logged at once on the calling thread; the exposure learns of it later on the main queue, as
    // a capture error.
    logger_->error(message);
    onMainQueue([camera, message, capture](TetheredCameraFinder &self) {
        if (auto target = self.findOrCreate(camera))
            target->finishExposures(std::unexpected(CameraError::capture(message)), std::nullopt,
                                    capture);
    });
}

void TetheredCameraFinder::cameraTemporaryFolderRefused(std::shared_ptr<PTPCamera> camera,
                                                        const std::string &message,
                                                        const std::filesystem::path &folder,
                                                        std::error_code cause,
                                                        std::uint64_t capture)
{
    // The refusal error is built here from the folder and its cause, before the hop to the main
    // queue.
    logger_->error(message);
    onMainQueue([camera, error = temporaryFolderRefusal(folder, cause),
                 capture](TetheredCameraFinder &self) {
        if (auto target = self.findOrCreate(camera))
            target->finishExposures(std::unexpected(error), std::nullopt, capture);
    });
}

void TetheredCameraFinder::cameraPropertyChanged(std::shared_ptr<PTPCamera> camera,
                                                 std::uint32_t code,
                                                 const std::optional<std::string> &value,
                                                 const std::vector<std::string> &values,
                                                 const std::vector<std::string> &labels,
                                                 bool readOnly)
{
    // An absent current value is stored as an empty string, and the 32-bit code is narrowed to 16
    // bits.
    store(camera, CameraPropertyList{value.value_or(std::string()), values,
                                     static_cast<std::uint16_t>(code), labels, readOnly});
    queuePublishCameras();
}

void TetheredCameraFinder::cameraPropertyChanged(std::shared_ptr<PTPCamera> camera,
                                                 std::uint32_t code, const PTPValue &value,
                                                 const PTPValue &min, const PTPValue &max,
                                                 const PTPValue &step, bool readOnly)
{
    const auto propertyCode = static_cast<std::uint16_t>(code);
    const std::optional<CameraPropertyList> list =
        rangePropertyList(propertyCode, value, min, max, step, readOnly);
    // A report lacking value, min or max is only logged at debug level; nothing is stored and
    // nothing is published.
    if (!list) {
        const FormatArgument arguments[] = {propertyCode};
        logger_->debug(formatString("Unable to turn Number-based PropertyValueList (code: 0x%02X"
                                    ") into a CameraPropertyList, expected non-nil value, min, "
                                    "and max, got (value: ",
                                    arguments) +
                       debugDescription(value) + ", min: " + debugDescription(min) +
                       ", max: " + debugDescription(max));
        return;
    }
    store(camera, *list);
    queuePublishCameras();
}

void TetheredCameraFinder::cameraPropertyChanged(std::shared_ptr<PTPCamera> camera, std::uint32_t,
                                                 const std::string &, bool)
{
    // Text reports are not stored; they may only change the bulb state or battery level, so those
    // are read again.
    refresh(camera);
    queuePublishCameras();
}

void TetheredCameraFinder::cameraPropertyChanged(std::shared_ptr<PTPCamera> camera, std::uint32_t,
                                                 bool)
{
    refresh(camera);
    queuePublishCameras();
}

// Stored like a report, on the device queue, so that it keeps its place among the reports.
void TetheredCameraFinder::cameraPropertyValueKnown(std::shared_ptr<PTPCamera> camera,
                                                    std::uint32_t code, bool known)
{
    // Stored on the calling device queue, after any report that came before it.
    if (auto target = findOrCreate(camera))
        target->storeValueKnown(static_cast<std::uint16_t>(code), known);
    queuePublishCameras();
}

std::string TetheredCameraFinder::propertyLabel(std::shared_ptr<PTPCamera> camera,
                                                std::uint32_t code)
{
    // An empty name when there is no wrapper for the camera.
    if (auto target = findOrCreate(camera))
        return target->propertyName(static_cast<std::uint16_t>(code));
    return {};
}

// A disconnection is not acted on; the device leaves the list through cameraRemoved.
void TetheredCameraFinder::cameraDisconnected(std::shared_ptr<PTPCamera>) {}

void TetheredCameraFinder::cameraRemoved(std::shared_ptr<PTPCamera> camera)
{
    {
        // Marked before the publish is queued, so that no publish after this one lists it.
        std::lock_guard guard(camerasMutex_);
        // try_emplace leaves an existing entry as it is. The device stays in the live map until
        // release, so main-queue work queued before this still reaches its wrapper.
        removed_.try_emplace(camera);
    }
    // The session close is requested before the release and publish are queued.
    camera->requestCloseSession();
    onMainQueue([camera](TetheredCameraFinder &self) {
        self.release(camera);
        self.publishCameras();
    });
}

void TetheredCameraFinder::cameraCanExposure(std::shared_ptr<PTPCamera> camera)
{
    // The list is published even when no wrapper exists for the camera.
    onMainQueue([camera](TetheredCameraFinder &self) {
        if (auto target = self.findOrCreate(camera))
            target->setCanExpose(true);
        self.publishCameras();
    });
}

// Focus, preview and live-view frame reports are ignored.
void TetheredCameraFinder::cameraCanFocus(std::shared_ptr<PTPCamera>) {}
void TetheredCameraFinder::cameraCanPreview(std::shared_ptr<PTPCamera>) {}
void TetheredCameraFinder::cameraFocusDone(std::shared_ptr<PTPCamera>) {}
void TetheredCameraFinder::cameraFocusFailed(std::shared_ptr<PTPCamera>, const std::string &) {}
void TetheredCameraFinder::cameraFrame(std::shared_ptr<PTPCamera>, std::int32_t, std::int32_t,
                                       std::int32_t, std::int32_t)
{}

void TetheredCameraFinder::cameraBusy(std::shared_ptr<PTPCamera> camera, const ICBusySpell &spell)
{
    // Asked here, on the camera's queue: a camera busy while it is connected is shown as
    // present and waiting, and once it answers, as connecting with what is being done; one
    // found not ready stays so (with its Retry) until it is retried.
    const bool connecting = camera->isConnecting();
    std::string doing = connecting ? camera->connectProgress() : std::string();
    // A spell that is not over counts as busy. The connection state changes only if the camera was
    // connecting when this was asked.
    onMainQueue([camera, busy = !spell.over, gaveUp = spell.gaveUp, connecting,
                 doing = std::move(doing)](TetheredCameraFinder &self) {
        if (auto target = self.findOrCreate(camera))
            target->setBusy(busy, gaveUp);
        if (connecting)
            self.setConnection(camera,
                               busy ? CameraConnection{CameraConnection::State::waiting, {}}
                                    : CameraConnection{CameraConnection::State::connecting, doing});
    });
}

void TetheredCameraFinder::cameraConnecting(std::shared_ptr<PTPCamera> camera,
                                            const std::string &doing)
{
    onMainQueue([camera, doing](TetheredCameraFinder &self) {
        self.setConnection(camera, {CameraConnection::State::connecting, doing});
    });
}

void TetheredCameraFinder::cameraNotReady(std::shared_ptr<PTPCamera> camera, const ICError &problem)
{
    // Logged with the camera's name; the same description becomes the notReady reason that
    // connection() reports.
    logger_->error("The camera " + camera->name() + " is not ready: " + problem.localizedDescription);
    onMainQueue([camera, reason = problem.localizedDescription](TetheredCameraFinder &self) {
        self.setConnection(camera, {CameraConnection::State::notReady, reason});
    });
}

void TetheredCameraFinder::error(const std::string &message)
{
    // Held strongly: the message is logged even when the finder is going away.
    mainQueue_.addOperation([self = shared_from_this(), message] { self->logger_->error(message); });
}

void TetheredCameraFinder::log(const std::string &message)
{
    // Messages of this kind are logged at warning level, with the finder held strongly like
    // error's.
    mainQueue_.addOperation(
        [self = shared_from_this(), message] { self->logger_->warning(message); });
}

// Debug messages from the PTP layer are dropped.
void TetheredCameraFinder::debug(const std::string &) {}

} // namespace orbiscribe
