// The simulated camera and its finder.
#include "camera/MockCamera.h"

#include "camera/MockCameraFinder.h"
#include "camera/PropertyDisplayNames.h"
#include "platform/dispatch/DispatchQueue.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace orbiscribe {

static constexpr std::uint16_t batteryLevelCode = 0x5001;

static std::expected<std::vector<std::byte>, CameraError>
readPicture(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes;
    if (file)
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // A file that cannot be opened leaves the stream failed without eof, which is the error case;
    // a file read to its end sets both failbit and eofbit and passes, so an empty file gives an
    // empty picture.
    if (!file && !file.eof())
        return std::unexpected(CameraError{CameraError::Code::unavailable,
                                           "the simulated camera's picture " + path.string() +
                                               " cannot be read"});
    // The chars are reinterpreted as std::byte only to copy them into the result vector.
    const auto *begin = reinterpret_cast<const std::byte *>(bytes.data());
    return std::vector<std::byte>(begin, begin + bytes.size());
}

MockCamera::MockCamera(std::weak_ptr<MockCameraFinder> cameraFinder, std::string name,
                       TimerFactory timerFactory,
                       std::expected<std::filesystem::path, CameraError> imagePath)
    : cameraFinder_(std::move(cameraFinder))
    , name_(std::move(name))
    , timerFactory_(std::move(timerFactory))
    , imagePath_(std::move(imagePath))
{
    // Three values but five labels: its current label is "0" while batteryLevel says 75.
    properties_[batteryLevelCode] = {"1", {"1", "2", "3"}, batteryLevelCode,
                                     {"0", "25", "50", "75", "100"}, /*readOnly=*/true};
    // Each list holds a current value, its values, the role code that listWithCode looks up (1
    // ISO, 2 shutter, 3 aperture, 4 mode) and labels paired with the values by position; ISO's
    // current "8" is the fourth value, so its label is "800".
    roleProperties_ = {
        {"8", {"1", "2", "4", "8", "16", "32"}, 1, {"100", "200", "400", "800", "1600", "3200"}},
        {"3", {"1", "2", "3", "4", "5"}, 2, {"1s", "0.5s", "1/4s", "1/5s", "1/10s"}},
        {"5",
         {"1", "2", "3", "4", "5", "6", "7"},
         3,
         {"f/1.8", "f/2", "f/2.2", "f/2.5", "f/2.8", "f/3.2", "f/3.5"}},
        {"1", {"1", "2"}, 4, {"Manual", "Bulb"}},
    };
}

MockCamera::~MockCamera()
{
    // Stops a pending timer; its block holds the camera only weakly.
    if (exposureTimer_)
        exposureTimer_->invalidate();
}

std::optional<CameraPropertyList> MockCamera::listWithCode(std::uint16_t code) const
{
    // A linear search over the role lists; the result is a copy, so callers cannot change the
    // camera through it.
    for (const CameraPropertyList &list : roleProperties_) {
        if (list.code == code)
            return list;
    }
    return std::nullopt;
}

bool MockCamera::isBulbExposureMode() const
{
    const std::optional<CameraPropertyList> list = mode();
    // A missing mode list, or any label but "Bulb", counts as not bulb; the initial value "1"
    // reads as "Manual".
    return list && list->currentLabel() == "Bulb";
}

std::string MockCamera::propertyName(std::uint16_t code) const
{
    return genericPropertyName(code);
}

void MockCamera::startDataExposure(DataExposureCompletion completion)
{
    // The data completion is wrapped by dataOnly, so both kinds of exposure share one timer and
    // one callback list.
    startExposure(dataOnly(std::move(completion)));
}

void MockCamera::startExposure(ExposureCompletion completion)
{
    // A request while the timer exists is refused at once and its completion is not stored, so the
    // running exposure keeps its single callback.
    if (isExposing()) {
        if (completion)
            completion(std::unexpected(CameraError{CameraError::Code::alreadyExposing,
                                                   "an exposure is already running"}));
        return;
    }
    exposureCallbacks_.push_back(std::move(completion));
    // The block holds a weak pointer, so a camera released within the four seconds is neither kept
    // alive nor called.
    exposureTimer_ = timerFactory_(exposureSeconds, /*repeats=*/false,
                                   [weak = weak_from_this()] {
                                       if (auto self = weak.lock())
                                           self->finishExposure();
                                   });
}

void MockCamera::stopExposure()
{
    if (exposureTimer_)
        exposureTimer_->invalidate();
    // Runs even with no exposure pending: finishExposure then finds no callbacks and returns.
    finishExposure();
}

void MockCamera::finishExposure()
{
    // Dropping the timer first makes isExposing false, and taking the callbacks out empties the
    // list, so a callback may start a new exposure without this call clearing that exposure's
    // callback.
    exposureTimer_.reset();
    std::vector<ExposureCompletion> callbacks = std::exchange(exposureCallbacks_, {});
    if (callbacks.empty())
        return;
    ExposureResult result = std::unexpected(CameraError{});
    // The file is read anew for each exposure; a missing path or a failed read becomes the error,
    // and the one result goes to every waiting callback.
    if (auto picture = imagePath_ ? readPicture(*imagePath_) : std::unexpected(imagePath_.error()))
        result = CameraExposure{std::move(*picture), std::string(suggestedFileName)};
    else
        result = std::unexpected(picture.error());
    for (const ExposureCompletion &callback : callbacks) {
        if (callback)
            callback(result);
    }
}

void MockCamera::setPropertyValue(const CameraPropertyList &property, const std::string &label)
{
    // Read-only lists, such as the battery entry, are never changed.
    if (property.readOnly)
        return;
    const std::optional<std::string> value = property.valueForLabel(label);
    // An unknown label, or the label already current, changes nothing and publishes nothing.
    if (!value || label == property.currentLabel())
        return;
    // Only the role lists are searched, by code; the match is replaced by the new value with the
    // caller's values and labels.
    for (CameraPropertyList &list : roleProperties_) {
        if (list.code != property.code)
            continue;
        list = {*value, property.values, property.code, property.labels, /*readOnly=*/false};
        // When the finder is gone the change is kept but not published.
        if (auto finder = cameraFinder_.lock())
            finder->republishCameras();
        return;
    }
}

// Negative counts clamp to zero: -2 becomes 0, and then no cameras are ever loaded.
MockCameraFinder::MockCameraFinder(Configuration configuration, DispatchQueue &mainQueue,
                                   TimerFactory timerFactory,
                                   std::expected<std::filesystem::path, CameraError> imagePath)
    : timeDelay_(configuration.timeDelay)
    , totalCameras_(std::max(0, configuration.totalCameras))
    , authorizationStatus_(configuration.authorizationStatus)
    , grantedAuthorizationStatus_(configuration.grantedAuthorizationStatus)
    , deviceSubject_(std::move(configuration.initialCameras))
    , controlAuthorizationSubject_(configuration.initialPublishedStatus)
    , mainQueue_(mainQueue)
    , timerFactory_(std::move(timerFactory))
    , imagePath_(std::move(imagePath))
{}

// Runs the step now when there is no delay, else on the main queue once the delay has passed.
void MockCameraFinder::afterDelay(void (MockCameraFinder::*step)())
{
    // With no delay each step runs inside the caller, so requestControlAuthorization can publish
    // cameras and status before it returns.
    if (!timeDelay_) {
        (this->*step)();
        return;
    }
    // The block holds the finder weakly; a finder released during the delay skips the step.
    mainQueue_.after(*timeDelay_, [weak = weak_from_this(), step] {
        if (auto self = weak.lock())
            ((*self).*step)();
    });
}

void MockCameraFinder::requestControlAuthorization()
{
    afterDelay(&MockCameraFinder::grantAuthorization);
}

void MockCameraFinder::grantAuthorization()
{
    // Cameras are requested before the status is sent: with no delay subscribers see the camera
    // list first, with a delay the list follows one more delay later. Any granted status but
    // authorized loads nothing.
    if (grantedAuthorizationStatus_ == ICAuthorizationStatus::authorized)
        loadCameras();
    controlAuthorizationSubject_.send(grantedAuthorizationStatus_);
}

void MockCameraFinder::loadCameras()
{
    // With no cameras to offer nothing is scheduled, and the device subject keeps its initial
    // list.
    if (totalCameras_ == 0)
        return;
    afterDelay(&MockCameraFinder::publishCameras);
}

void MockCameraFinder::publishCameras()
{
    // Starts at the current count, so a repeated grant adds only the missing cameras; names count
    // from one, as in "MockCamera 1".
    for (int i = static_cast<int>(cameras_.size()); i < totalCameras_; ++i)
        cameras_.push_back(std::make_shared<MockCamera>(
            weak_from_this(), "MockCamera " + std::to_string(i + 1), timerFactory_, imagePath_));
    republishCameras();
    std::puts("Cameras loaded");
}

void MockCameraFinder::republishCameras()
{
    // A fresh list of every camera is sent, even when only one camera changed.
    deviceSubject_.send(CameraList(cameras_.begin(), cameras_.end()));
}

} // namespace orbiscribe
