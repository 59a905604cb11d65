// PTPDelegateProtocol: the one interface through which the PTP layer reports.
#pragma once

#include "platform/imagecapture/ICCameraDevice.h"
#include "ptp/PTPValue.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace orbiscribe {

class PTPCamera;

/// Receives camera life cycle, capabilities, captured files, property states and messages. Calls
/// come on whatever thread the camera or browser runs on (a camera's device queue, the browser's
/// queue); the implementer accepts them from any thread.
class PTPDelegateProtocol
{
public:
    virtual ~PTPDelegateProtocol() = default;

    /// A camera object was made for a new USB device; its session is not open yet.
    virtual void cameraAdded(std::shared_ptr<PTPCamera> camera) = 0;
    /// Device info and all property descriptions are read; event polling has started.
    virtual void cameraConnected(std::shared_ptr<PTPCamera> camera) = 0;
    /// A captured file (or a live-view frame) arrived. `objectOnCard` is its handle when the
    /// file is still on the camera's card (PTPCamera::deleteObjectOnCard removes it).
    /// `capture`: the PTPCamera::captureNumber of the capture that made the file; 0 for a
    /// live-view frame; PTPCaptureFiles::noCapture for a file that is no capture's (it came while
    /// a bulb capture was open, when no capture was owed one, or too soon for the running one).
    /// A file of a capture that was given up may come while a later capture runs.
    /// `kept`: set where the camera keeps nothing of the file and holds its next one back until
    /// it is called (CameraExposure::kept).
    virtual void cameraExposureDone(std::shared_ptr<PTPCamera> camera,
                                    const std::vector<std::byte> &data, const std::string &filename,
                                    std::optional<std::uint32_t> objectOnCard,
                                    std::uint64_t capture = 0,
                                    std::function<void()> kept = {}) = 0;
    /// The running capture failed; `capture` names it as for a file (0: none named).
    virtual void cameraExposureFailed(std::shared_ptr<PTPCamera> camera, const std::string &message,
                                      std::uint64_t capture = 0) = 0;
    /// The running capture's file could not be written into the temporary folder `folder`, for
    /// `cause` (full, read-only...): the capture failed, not for the camera's fault. By
    /// default a failure like any other.
    virtual void cameraTemporaryFolderRefused(std::shared_ptr<PTPCamera> camera,
                                              const std::string &message,
                                              const std::filesystem::path &folder,
                                              std::error_code cause, std::uint64_t capture)
    {
        (void)folder;
        (void)cause;
        cameraExposureFailed(std::move(camera), message, capture);
    }
    /// A property with a list of choices; value absent when the camera has none.
    virtual void cameraPropertyChanged(std::shared_ptr<PTPCamera> camera, std::uint32_t code,
                                       const std::optional<std::string> &value,
                                       const std::vector<std::string> &values,
                                       const std::vector<std::string> &labels, bool readOnly) = 0;
    /// A numeric property with its range, each number possibly absent.
    virtual void cameraPropertyChanged(std::shared_ptr<PTPCamera> camera, std::uint32_t code,
                                       const PTPValue &value, const PTPValue &min,
                                       const PTPValue &max, const PTPValue &step,
                                       bool readOnly) = 0;
    /// A property shown as a single value.
    virtual void cameraPropertyChanged(std::shared_ptr<PTPCamera> camera, std::uint32_t code,
                                       const std::string &value, bool readOnly) = 0;
    /// A property with no value to show.
    virtual void cameraPropertyChanged(std::shared_ptr<PTPCamera> camera, std::uint32_t code,
                                       bool readOnly) = 0;
    /// Whether the value of a property reported last is the camera's own. False: a read of it
    /// stayed busy for as long as a read waits, so the camera may hold another value; it is
    /// asked until it answers. True again once it answered without a new value (a report of
    /// the property says so too).
    virtual void cameraPropertyValueKnown(std::shared_ptr<PTPCamera> camera, std::uint32_t code,
                                          bool known)
    {
        (void)camera;
        (void)code;
        (void)known;
    }
    /// The name the screens give a property of this camera, for the lines that speak of it;
    /// empty when there is none (the PTP name of the code is used then). Any thread.
    virtual std::string propertyLabel(std::shared_ptr<PTPCamera> camera, std::uint32_t code)
    {
        (void)camera;
        (void)code;
        return {};
    }
    /// The session was closed.
    virtual void cameraDisconnected(std::shared_ptr<PTPCamera> camera) = 0;
    /// The USB device went away.
    virtual void cameraRemoved(std::shared_ptr<PTPCamera> camera) = 0;
    virtual void cameraCanExposure(std::shared_ptr<PTPCamera> camera) = 0;
    virtual void cameraCanFocus(std::shared_ptr<PTPCamera> camera) = 0;
    virtual void cameraCanPreview(std::shared_ptr<PTPCamera> camera) = 0;
    virtual void cameraFocusDone(std::shared_ptr<PTPCamera> camera) = 0;
    virtual void cameraFocusFailed(std::shared_ptr<PTPCamera> camera,
                                   const std::string &message) = 0;
    /// The frame of the image that follows.
    virtual void cameraFrame(std::shared_ptr<PTPCamera> camera, std::int32_t left, std::int32_t top,
                             std::int32_t width, std::int32_t height) = 0;
    /// The camera answers busy to an operation that waits for it (`spell.over` false), and is
    /// ready again or was waited for as long as allowed (true, `spell.gaveUp`).
    virtual void cameraBusy(std::shared_ptr<PTPCamera> camera, const ICBusySpell &spell)
    {
        (void)camera;
        (void)spell;
    }
    /// The camera is being connected, and this is what is being done ("reading its settings,
    /// 12 of 100"), in words.
    virtual void cameraConnecting(std::shared_ptr<PTPCamera> camera, const std::string &doing)
    {
        (void)camera;
        (void)doing;
    }
    /// The camera could not be connected: its session did not open, or it sent no device
    /// information (`problem.code` is ICErrorCode::deviceBusy when it stayed busy for as long
    /// as a connect may wait). PTPCamera::retryConnection may connect it later.
    virtual void cameraNotReady(std::shared_ptr<PTPCamera> camera, const ICError &problem)
    {
        (void)camera;
        (void)problem;
    }
    virtual void error(const std::string &message) = 0;
    virtual void log(const std::string &message) = 0;
    virtual void debug(const std::string &message) = 0;
};

} // namespace orbiscribe
