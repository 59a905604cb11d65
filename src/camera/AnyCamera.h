// The wrapper that screens and navigation hold and compare in place of a bare camera.
#pragma once

#include "camera/Camera.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace orbiscribe {

/// Wraps one camera and forwards every requirement to it unchanged. Wrappers are made anew
/// wherever one is needed, so two wrappers are equal when they wrap the same camera object,
/// whatever the wrappers' own identities.
class AnyCamera final : public Camera
{
public:
    /// `camera` must not be null.
    explicit AnyCamera(std::shared_ptr<Camera> camera);

    // Shared with whoever made the wrapper. The constructor asserts that it is not null, so the
    // forwarding members below dereference it without a check.
    std::shared_ptr<Camera> camera;

    // Compares the wrapped objects, not the wrappers. Two wrappers built from copies of one
    // shared_ptr are equal. A wrapper around another wrapper of camera X is not equal to a direct
    // wrapper of X, because it points at the inner wrapper.
    friend bool operator==(const AnyCamera &a, const AnyCamera &b)
    {
        return a.camera.get() == b.camera.get();
    }

    // Each member from here on forwards to the wrapped camera and returns its answer untouched, so
    // the wrapper keeps no state of its own that could drift.
    std::string name() const override { return camera->name(); }
    int batteryLevel() const override { return camera->batteryLevel(); }
    bool mirrorLockup() const override { return camera->mirrorLockup(); }
    std::optional<CameraPropertyList> isoSpeed() const override { return camera->isoSpeed(); }
    std::optional<CameraPropertyList> shutterSpeed() const override
    {
        return camera->shutterSpeed();
    }
    std::optional<CameraPropertyList> aperture() const override { return camera->aperture(); }
    bool isBulbExposureMode() const override { return camera->isBulbExposureMode(); }
    double bulbDuration() const override { return camera->bulbDuration(); }
    std::optional<CameraPropertyList> mode() const override { return camera->mode(); }
    std::optional<CameraPropertyList> imageFormat() const override
    {
        return camera->imageFormat();
    }
    bool canExpose() const override { return camera->canExpose(); }
    bool isExposing() const override { return camera->isExposing(); }
    std::optional<std::string> identifier() const override { return camera->identifier(); }
    CameraMake make() const override { return camera->make(); }
    CameraProperties properties() const override { return camera->properties(); }
    // The completion is moved through to the wrapped camera, so whatever it calls back, and when,
    // is that camera's own behaviour.
    void startExposure(ExposureCompletion completion) override
    {
        camera->startExposure(std::move(completion));
    }
    void startDataExposure(DataExposureCompletion completion) override
    {
        camera->startDataExposure(std::move(completion));
    }
    // The place is moved on, so it is used only for the wrapped camera's next exposure.
    void placeNextExposure(DownloadPlace place) override
    {
        camera->placeNextExposure(std::move(place));
    }
    void seriesBegins() override { camera->seriesBegins(); }
    void seriesEnded() override { camera->seriesEnded(); }
    void stopExposure() override { camera->stopExposure(); }
    void giveUpExposure() override { camera->giveUpExposure(); }
    void setPropertyValue(const CameraPropertyList &property, const std::string &label) override
    {
        camera->setPropertyValue(property, label);
    }
    void setBulbDuration(double seconds) override { camera->setBulbDuration(seconds); }
    void setMirrorLockup(bool enabled) override { camera->setMirrorLockup(enabled); }
    std::string propertyName(std::uint16_t code) const override
    {
        return camera->propertyName(code);
    }
    // Returns the wrapped camera's own token. Cancelling it, or letting it go, ends the
    // subscription on that camera.
    AnyCancellable observeMirrorLockup(std::function<void(bool)> receiveValue) override
    {
        return camera->observeMirrorLockup(std::move(receiveValue));
    }
    AnyCancellable observeExtraFiles(std::function<void(const CameraExposure &)> receive) override
    {
        return camera->observeExtraFiles(std::move(receive));
    }
    AnyCancellable observeBusy(std::function<void(bool)> receive) override
    {
        return camera->observeBusy(std::move(receive));
    }
    // Connection state and retries belong to the wrapped camera, so every wrapper of it sees the
    // same state.
    CameraConnection connection() const override { return camera->connection(); }
    void retryConnection() override { camera->retryConnection(); }
};

} // namespace orbiscribe

/// Hashes by the wrapped camera, in agreement with the equality.
template <> struct std::hash<orbiscribe::AnyCamera>
{
    std::size_t operator()(const orbiscribe::AnyCamera &wrapper) const noexcept
    {
        // Hashes the same pointer that equality compares, so equal wrappers share a bucket and
        // AnyCamera can key unordered containers.
        return std::hash<const orbiscribe::Camera *>{}(wrapper.camera.get());
    }
};
