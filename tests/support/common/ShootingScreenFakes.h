// Fakes around the shooting screen, for its tests and the gallery: a camera with settable state,
// a series behaviour driven frame by frame, and recording stand-ins for the other services.
#pragma once

#include "camera/AnyCamera.h"
#include "camera/CameraFinder.h"
#include "navigation/SizeClassDetector.h"
#include "platform/reactive/CurrentValueSubject.h"
#include "platform/reactive/PassthroughSubject.h"
#include "shooting/CameraBehavior.h"
#include "shooting/ExposureTimeEstimator.h"
#include "shooting/ImagePreviewer.h"
#include "shooting/SunPositionController.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbiscribe::test {

inline CameraPropertyList propertyList(std::uint16_t code, std::vector<std::string> labels,
                                       std::size_t current = 0, bool readOnly = false)
{
    CameraPropertyList list;
    list.code = code;
    list.values = labels;
    list.labels = labels;
    list.currentValue = labels.at(current);
    list.readOnly = readOnly;
    return list;
}

/// A Nikon-like camera with all four main properties, in manual mode; every field settable.
class ScreenCamera final : public Camera
{
public:
    // Every field is public, so a test sets the state the screen reads before or between updates.
    std::string cameraName = "D850";
    int battery = 80;
    bool mirror = false;
    std::optional<CameraPropertyList> iso = propertyList(0x500f, {"100", "800", "3200"}, 1);
    std::optional<CameraPropertyList> shutter = propertyList(0x500d, {"1/250", "1", "30"}, 2);
    std::optional<CameraPropertyList> fNumber = propertyList(0x5007, {"f/2.8", "f/4"});
    std::optional<CameraPropertyList> exposureMode = propertyList(0x500e, {"M", "Bulb"});
    std::optional<CameraPropertyList> format = propertyList(0x5004, {"RAW", "JPEG"});
    bool bulb = false;
    double bulbSeconds = 0;
    bool exposing = false;
    std::optional<std::string> id = "cam-1";
    CameraMake cameraMake = CameraMake::nikon;
    int stops = 0;
    // Each setPropertyValue call is appended as the property's code and the label asked for. The
    // stored lists themselves do not change.
    std::vector<std::pair<std::uint16_t, std::string>> setValues;
    // Holds the completion of a started data exposure until answerPreview runs it.
    std::optional<DataExposureCompletion> waitingPreview;

    std::string name() const override { return cameraName; }
    int batteryLevel() const override { return battery; }
    bool mirrorLockup() const override { return mirror; }
    std::optional<CameraPropertyList> isoSpeed() const override { return iso; }
    std::optional<CameraPropertyList> shutterSpeed() const override { return shutter; }
    std::optional<CameraPropertyList> aperture() const override { return fNumber; }
    bool isBulbExposureMode() const override { return bulb; }
    double bulbDuration() const override { return bulbSeconds; }
    std::optional<CameraPropertyList> mode() const override { return exposureMode; }
    std::optional<CameraPropertyList> imageFormat() const override { return format; }
    bool canExpose() const override { return true; }
    // Reports exposing either when the test set exposing or while a data exposure awaits its
    // answer.
    bool isExposing() const override { return exposing || waitingPreview.has_value(); }
    std::optional<std::string> identifier() const override { return id; }
    CameraMake make() const override { return cameraMake; }
    // properties is always empty here, unlike the role accessors above.
    CameraProperties properties() const override { return {}; }
    void startExposure(ExposureCompletion) override {}
    void startDataExposure(DataExposureCompletion completion) override
    {
        waitingPreview = std::move(completion);
    }
    void stopExposure() override { ++stops; }
    void setPropertyValue(const CameraPropertyList &property, const std::string &label) override
    {
        setValues.emplace_back(property.code, label);
    }
    void setBulbDuration(double seconds) override { bulbSeconds = seconds; }
    void setMirrorLockup(bool enabled) override { mirror = enabled; }
    std::string propertyName(std::uint16_t) const override { return {}; }

    /// Answers the waiting preview.
    void answerPreview(DataExposureResult result)
    {
        // The completion is moved out and the slot cleared before it runs. isExposing is therefore
        // already false inside it, and a new startDataExposure from within it is not overwritten.
        // A data exposure must be waiting when this is called.
        auto completion = std::move(*waitingPreview);
        waitingPreview.reset();
        completion(std::move(result));
    }
};

/// Settings as stored values; start hands out a subject the test sends frames on; stop
/// completes it, as the series loop does.
class ScriptedBehavior final : public CameraBehavior
{
public:
    double seconds = 0;
    // The default is one image; tests change it through setImagesToTake or by setting the field.
    ImagesToTake images = ImagesToTake::defined(1);
    std::optional<std::filesystem::path> folder;
    std::string name = "img";
    std::shared_ptr<PassthroughSubject<SeriesFrameResult>> subject;
    int starts = 0;
    int stopCalls = 0;
    std::shared_ptr<AnyCamera> lastCamera;

    double secondsPerFrame() const override { return seconds; }
    void setSecondsPerFrame(double value) override { seconds = value; }
    ImagesToTake imagesToTake() const override { return images; }
    void setImagesToTake(ImagesToTake value) override { images = value; }
    std::optional<std::filesystem::path> collectionDirectoryUrl() const override { return folder; }
    void setCollectionDirectoryUrl(std::optional<std::filesystem::path> value) override
    {
        folder = std::move(value);
    }
    std::string collectionName() const override { return name; }
    void setCollectionName(std::string value) override { name = std::move(value); }

    // Each start replaces subject, so frames sent later go to the latest series. A new AnyCamera
    // built around camera.camera is kept so that stop can halt its exposure.
    std::shared_ptr<Publisher<SeriesFrameResult>> start(const AnyCamera &camera) override
    {
        ++starts;
        lastCamera = std::make_shared<AnyCamera>(camera.camera);
        subject = std::make_shared<PassthroughSubject<SeriesFrameResult>>();
        return subject;
    }
    // Stops the last camera's exposure, completes and drops the subject, then runs the completion.
    // A second stop still calls stopExposure again, but it sends no second completion because the
    // subject is already null.
    void stop(std::function<void()> completion) override
    {
        ++stopCalls;
        if (lastCamera)
            lastCamera->stopExposure();
        if (subject)
            subject->sendCompletion();
        subject.reset();
        if (completion)
            completion();
    }

    // frame and failedFrame send on the current subject, so they need a start first. After stop,
    // subject is null.
    void frame() { subject->send(std::vector<std::byte>(4, std::byte{1})); }
    void failedFrame()
    {
        // A failed frame carrying the camera code and the message "x".
        subject->send(std::unexpected(SeriesError{SeriesError::Code::camera, std::nullopt, "x"}));
    }
};

class ListedCameras final : public CameraFinder
{
public:
    // Starts with an empty list; tests send new lists on cameras.
    CurrentValueSubject<CameraList> cameras{{}};
    // Holds the default authorization status, which requestControlAuthorization never changes.
    CurrentValueSubject<ICAuthorizationStatus> authorization{ICAuthorizationStatus{}};

    Publisher<CameraList> &devicePublisher() override { return cameras; }
    Publisher<ICAuthorizationStatus> &controlAuthorizationPublisher() override
    {
        return authorization;
    }
    void requestControlAuthorization() override {}
};

class RecordingEstimator final : public ExposureTimeEstimator
{
public:
    // Records the total image count of each start, in call order.
    std::vector<std::int64_t> starts;
    int received = 0;
    int stops = 0;
    /// The displays it was last given (by start or show).
    std::weak_ptr<ProgressDisplay> progressView;
    std::weak_ptr<LabelDisplay> label;

    // The camera is ignored. The displays are kept as weak pointers, so the estimator does not
    // keep the views alive.
    void start(std::weak_ptr<Camera>, std::int64_t totalImages,
               std::weak_ptr<ProgressDisplay> progress, std::weak_ptr<LabelDisplay> text) override
    {
        starts.push_back(totalImages);
        progressView = std::move(progress);
        label = std::move(text);
    }
    void show(std::weak_ptr<ProgressDisplay> progress, std::weak_ptr<LabelDisplay> text) override
    {
        progressView = std::move(progress);
        label = std::move(text);
    }
    void imageReceived() override { ++received; }
    void stop() override { ++stops; }
};

class RecordingPreviewer final : public ImagePreviewer
{
public:
    int shown = 0;
    void show(const std::vector<std::byte> &) override { ++shown; }
};

class IdleSunPosition final : public SunPositionController
{
public:
    int starts = 0;
    int stops = 0;
    // Counts starts and stops only; the displays it is given are not kept.
    void start(std::weak_ptr<RowDisplay>, std::weak_ptr<LabelDisplay>) override { ++starts; }
    void stop() override { ++stops; }
};

/// Hands out its current classes and calls every callback on notify.
class RecordingSizeClassDetector final : public SizeClassDetector
{
public:
    std::optional<SizeClass> current;
    // Callbacks are keyed by their token. Tokens count up from 1, so a removed token is never
    // handed out again.
    std::map<int, SizeClassCallback> callbacks;

    int addSizeClassCallback(SizeClassCallback callback) override
    {
        // The increment comes first, so the first callback gets token 1 and 0 is never used.
        callbacks[++lastToken_] = std::move(callback);
        return lastToken_;
    }
    void removeSizeClassCallback(int token) override { callbacks.erase(token); }
    std::optional<SizeClass> currentSizeClass() const override { return current; }

    void notify(SizeClass sizeClass)
    {
        current = sizeClass;
        // Iterates over a copy of the map, so a callback may add or remove callbacks during notify
        // without breaking the loop. A callback removed mid-loop still runs this time.
        for (const auto &[token, callback] : std::map(callbacks))
            callback(sizeClass);
    }

private:
    int lastToken_ = 0;
};

} // namespace orbiscribe::test
