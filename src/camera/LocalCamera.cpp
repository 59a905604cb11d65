/*
 * Connects cameras for their information only, and finds such cameras. LocalCamera is the device's
 * delegate: it opens the session when created and closes it when destroyed, asks for the PTP
 * DeviceInfo once the device is ready and logs the decoded answer, fails every exposure with
 * CameraError::Code::unavailable and only logs property changes. LocalCameraFinder is the
 * browser's delegate: each added or removed device queues a publish on the main queue, which lists
 * the browser's devices and keeps one LocalCamera per device object. Delegate callbacks move their
 * logging and publishing onto the main queue, and a mutex guards the finder's camera cache.
 */
#include "camera/LocalCamera.h"

#include "camera/PTPValueTypes.h"
#include "foundation/LocalizedString.h"
#include "foundation/Logger.h"
#include "platform/dispatch/OperationQueue.h"

#include <cstdio>

namespace orbiscribe {

namespace {

// Only the error's localized description goes into the log lines.
std::string errorText(const ICError &error)
{
    return error.localizedDescription;
}

} // namespace

// MARK: - LocalCamera

std::shared_ptr<LocalCamera> LocalCamera::create(std::shared_ptr<ICCameraDevice> device,
                                                 OperationQueue &mainQueue,
                                                 std::shared_ptr<Logger> logger)
{
    // The delegate is set and the session requested only after make_shared has returned, since the
    // object can hand out a shared pointer to itself only once one owns it.
    auto camera = std::make_shared<LocalCamera>(std::move(device), mainQueue, std::move(logger));
    camera->device_->setDelegate(camera);
    camera->device_->requestOpenSession();
    return camera;
}

LocalCamera::LocalCamera(std::shared_ptr<ICCameraDevice> device, OperationQueue &mainQueue,
                         std::shared_ptr<Logger> logger)
    : device_(std::move(device))
    , mainQueue_(mainQueue)
    , logger_(std::move(logger))
{}

LocalCamera::~LocalCamera()
{
    // Closes the session that create opened, when the camera's last owner lets go of it.
    device_->requestCloseSession();
}

std::string LocalCamera::name() const
{
    // A device with an empty name shows the localized unknown-camera title instead.
    if (device_->name().empty())
        return localized(LocalizedString::cameraUnknownTitle);
    return device_->name();
}

std::optional<std::string> LocalCamera::identifier() const
{
    // An empty UUID gives no identifier, so the property associator stores and reads nothing for
    // this camera.
    if (device_->UUIDString().empty())
        return std::nullopt;
    return device_->UUIDString();
}

void LocalCamera::failExposure(std::function<void(CameraError)> complete)
{
    // isExposing_ stays true from the start until the queued operation runs, so the camera reads
    // as exposing until its completion is called.
    isExposing_ = true;
    std::weak_ptr<LocalCamera> weakSelf = weak_from_this();
    // The failure comes later on the main queue, never inside the start call; the weak pointer
    // lets a camera destroyed meanwhile be skipped while its completion is still called.
    mainQueue_.addOperation([weakSelf, complete = std::move(complete)] {
        if (auto self = weakSelf.lock())
            self->isExposing_ = false;
        complete(CameraError{CameraError::Code::unavailable,
                             "This camera is connected for its information only and takes no "
                             "exposures"});
    });
}

void LocalCamera::startExposure(ExposureCompletion completion)
{
    // A start without a completion still marks the camera exposing until the queued failure runs;
    // only the call of the completion is skipped.
    failExposure([completion = std::move(completion)](CameraError error) {
        if (completion)
            completion(std::unexpected(std::move(error)));
    });
}

void LocalCamera::startDataExposure(DataExposureCompletion completion)
{
    failExposure([completion = std::move(completion)](CameraError error) {
        if (completion)
            completion(std::unexpected(std::move(error)));
    });
}

void LocalCamera::setPropertyValue(const CameraPropertyList &property, const std::string &label)
{
    logger_->warning("Cannot set " + propertyName(property.code) +
                     " to " + label + ": this camera holds no properties");
}

std::string LocalCamera::propertyName(std::uint16_t code) const
{
    // Eight bytes hold "0x", four hex digits and the terminator, enough for any 16-bit code; for
    // example 31 gives "0x001f".
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", code);
    return text;
}

void LocalCamera::queueLog(void (Logger::*level)(const std::string &), std::string message)
{
    // The logger is captured as its own shared pointer, with a member-function pointer for the
    // level, so the line is written on the main queue even if the camera is gone by then.
    mainQueue_.addOperation([logger = logger_, level, message = std::move(message)] {
        ((*logger).*level)(message);
    });
}

void LocalCamera::didOpenSessionWithError(ICCameraDevice &, const std::optional<ICError> &error)
{
    if (error)
        queueLog(&Logger::error, "Did open session with error: " + errorText(*error));
    else
        queueLog(&Logger::debug, "Did open session, no error");
}

void LocalCamera::deviceDidBecomeReady(ICCameraDevice &device)
{
    // Only a weak pointer goes into the reply handler, so a pending command does not keep the
    // camera alive, and a reply for a destroyed camera is dropped.
    std::weak_ptr<LocalCamera> weakSelf = weak_from_this();
    // No outgoing data phase: GetDeviceInfo sends none, and an empty one would be a protocol error.
    device.requestSendPTPCommand(
        PTP::Request{PTP::RequestCodes::Case::getDeviceInfo, {}}.data(), std::nullopt,
        [weakSelf](std::optional<std::vector<std::byte>> data,
                   std::optional<std::vector<std::byte>> response, std::optional<ICError> error) {
            if (auto self = weakSelf.lock())
                self->handleDeviceInfo(data, response, error);
        });
}

void LocalCamera::handleDeviceInfo(const std::optional<std::vector<std::byte>> &data,
                                   const std::optional<std::vector<std::byte>> &response,
                                   const std::optional<ICError> &error)
{
    // The checks run in order (transport error, response container, response code, data present,
    // DeviceInfo decode), and each failing step logs and returns before the next.
    if (error) {
        queueLog(&Logger::error, "Received error getting PTP response: " + errorText(*error));
        return;
    }
    // A missing response is handed to the decoder as an empty span.
    auto decodedResponse =
        PTP::Response::init(response ? std::span<const std::byte>(*response)
                                     : std::span<const std::byte>());
    if (!decodedResponse) {
        queueLog(&Logger::error, "Received error parsing Response data: " +
                                     decodedResponse.error().description());
        return;
    }
    // Any response other than OK ends here, even when data arrived.
    if (decodedResponse->code != PTP::ResponseCode(PTP::ResponseCodes::Case::ok)) {
        queueLog(&Logger::error, "Bad PTP response: " + decodedResponse->description());
        return;
    }
    if (!data || data->empty()) {
        queueLog(&Logger::error, "Received empty data in response to get device info query");
        return;
    }
    auto deviceInfo = PTP::DeviceInfo::init(*data);
    if (!deviceInfo) {
        queueLog(&Logger::error,
                 "Received error parsing DeviceInfo data: " + deviceInfo.error().description());
        return;
    }
    logger_->debug("Received device info: " + deviceInfo->description());
}

void LocalCamera::didRemoveDevice(ICCameraDevice &)
{
    queueLog(&Logger::debug, "Removed device " + name() + " is attached to");
}

void LocalCamera::didReceivePTPEvent(ICCameraDevice &, std::span<const std::byte> data)
{
    auto event = PTP::Event::init(data);
    if (event)
        queueLog(&Logger::warning, "Device did receive PTP event: " + event->description());
    else
        queueLog(&Logger::error,
                 "Received PTP Event, unable to decode: " + event.error().description());
}

void LocalCamera::didAddItem(ICCameraDevice &, std::shared_ptr<ICCameraItem> item)
{
    queueLog(&Logger::debug, "Did add items: " + (item ? item->name() : std::string()));
}

void LocalCamera::didChangeCapability(ICCameraDevice &)
{
    queueLog(&Logger::debug, "Device did change capabilities");
}

// MARK: - LocalCameraFinder

std::shared_ptr<LocalCameraFinder> LocalCameraFinder::create(std::shared_ptr<ICDeviceBrowser> browser,
                                                             OperationQueue &mainQueue,
                                                             std::shared_ptr<Logger> logger)
{
    auto finder =
        std::make_shared<LocalCameraFinder>(std::move(browser), mainQueue, std::move(logger));
    // The browser gets a raw pointer; the destructor clears it before stopping the browser, so the
    // browser is not left calling into a freed finder.
    finder->browser_->setDelegate(finder.get());
    return finder;
}

LocalCameraFinder::LocalCameraFinder(std::shared_ptr<ICDeviceBrowser> browser,
                                     OperationQueue &mainQueue, std::shared_ptr<Logger> logger)
    : browser_(std::move(browser))
    , mainQueue_(mainQueue)
    , logger_(std::move(logger))
{}

LocalCameraFinder::~LocalCameraFinder()
{
    browser_->setDelegate(nullptr);
    browser_->stop();
}

void LocalCameraFinder::requestControlAuthorization()
{
    std::weak_ptr<LocalCameraFinder> weakSelf = weak_from_this();
    browser_->requestControlAuthorization([weakSelf](ICAuthorizationStatus status) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        self->controlAuthorizationSubject_.send(status);
        // Browsing goes on whatever the answer: a device the user may not open only fails its
        // session (and says why), and one plugged in once access is given is found.
        self->browser_->start();
    });
}

void LocalCameraFinder::didAddDevice(ICDeviceBrowser &, std::shared_ptr<ICCameraDevice>, bool)
{
    // The added device is not used: publish reads the browser's whole device list afresh.
    queuePublish();
}

void LocalCameraFinder::didRemoveDevice(ICDeviceBrowser &, std::shared_ptr<ICCameraDevice> device,
                                        bool)
{
    queuePublish();
    std::lock_guard lock(camerasMutex_);
    // Drops the cached camera for this device object; the LocalCamera itself lives on while
    // anything still holds it.
    cameras_.erase(device.get());
}

void LocalCameraFinder::queuePublish()
{
    std::weak_ptr<LocalCameraFinder> weakSelf = weak_from_this();
    // Weak: a publish queued for a finder destroyed meanwhile does nothing.
    mainQueue_.addOperation([weakSelf] {
        if (auto self = weakSelf.lock())
            self->publish();
    });
}

void LocalCameraFinder::publish()
{
    CameraList list;
    {
        std::lock_guard lock(camerasMutex_);
        for (const auto &device : browser_->devices()) {
            if (!device)
                continue;
            // Keyed by device object, so each device keeps the same LocalCamera across publishes,
            // and subscribers get the same shared pointer for the same camera in every list.
            auto &camera = cameras_[device.get()];
            if (!camera)
                camera = LocalCamera::create(device, mainQueue_, logger_);
            // The list follows the browser's device order, with null entries skipped.
            list.push_back(camera);
        }
    }
    deviceSubject_.send(list);
}

} // namespace orbiscribe
