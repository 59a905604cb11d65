// The camera interface that every screen and the exposure loop talk to.
#pragma once

#include "camera/CameraError.h"
#include "camera/CameraMake.h"
#include "camera/CameraPropertyList.h"
#include "platform/reactive/AnyCancellable.h"
#include "platform/storage/DownloadFolder.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace orbiscribe {

/// Every property a camera knows, by PTP device-property code.
using CameraProperties = std::map<int, CameraPropertyList>;

/// How far the program has got in connecting a camera it found.
struct CameraConnection
{
    enum class State {
        connecting, ///< its session is being opened and its settings read
        waiting,    ///< it answers busy while being connected, and is waited for
        ready,
        notReady, ///< it could not be connected; retryConnection may connect it
    };
    State state = State::ready;
    /// Why it is not ready, or what is being done while it is connected ("reading its
    /// settings"), to show as it stands; empty otherwise.
    std::string reason;

    friend bool operator==(const CameraConnection &, const CameraConnection &) = default;
};

/// One camera. Held by std::shared_ptr; two references denote the same camera exactly when they
/// point to the same object. Used from the main thread; completions arrive on the main thread.
/// At most one exposure runs at a time, and every started exposure's completion is called once.
class Camera
{
public:
    virtual ~Camera() = default;

    virtual std::string name() const = 0;
    /// Charge in percent.
    virtual int batteryLevel() const = 0;
    virtual bool mirrorLockup() const = 0;
    /// The properties that play the program's roles; none while no such property is known.
    virtual std::optional<CameraPropertyList> isoSpeed() const = 0;
    virtual std::optional<CameraPropertyList> shutterSpeed() const = 0;
    virtual std::optional<CameraPropertyList> aperture() const = 0;
    /// In bulb mode an exposure lasts bulbDuration and the camera object ends it.
    virtual bool isBulbExposureMode() const = 0;
    /// Seconds.
    virtual double bulbDuration() const = 0;
    virtual std::optional<CameraPropertyList> mode() const = 0;
    virtual std::optional<CameraPropertyList> imageFormat() const = 0;
    virtual bool canExpose() const = 0;
    /// From the start of an exposure until its result has been delivered.
    virtual bool isExposing() const = 0;
    /// Stays the same for one physical camera; keys the stored property associations. None
    /// means that associations are neither stored nor read for this camera.
    virtual std::optional<std::string> identifier() const = 0;
    virtual CameraMake make() const = 0;
    /// A copy of every property known so far.
    virtual CameraProperties properties() const = 0;

    /// Begins one exposure. A start while one runs is answered at once with
    /// CameraError::Code::alreadyExposing and leaves the running exposure alone. An exposure
    /// that ended without its picture (a failure, no answer, given up) may have its completion
    /// called once more, with the picture, should the camera send it after all.
    virtual void startExposure(ExposureCompletion completion) = 0;
    virtual void startDataExposure(DataExposureCompletion completion) = 0;
    /// Where the program means to save the files of the next exposure started: a camera that
    /// downloads them into a folder of the temporary folder notes it there, so that a start
    /// after a kill saves a whole download as that frame. Holds for that exposure alone; one
    /// started without it is bound nowhere. Main thread.
    virtual void placeNextExposure(DownloadPlace place) { (void)place; }
    /// A series of exposures begins (before its first exposure starts): a picture that an
    /// exposure of an earlier series ended without, should it still come, is that of no frame.
    /// Main thread.
    virtual void seriesBegins() {}
    /// The series has ended (its last exposure has its answer): its exposures that ended without
    /// their picture wait for it only as long as it may still come. Main thread.
    virtual void seriesEnded() {}
    /// Ends the running exposure early (the end of a bulb exposure, or a cancellation). The
    /// exposure still ends with its picture when the camera sends it.
    virtual void stopExposure() = 0;
    /// Ends the wait for the running exposure, whose answer is overdue: its completion is called
    /// now (with CameraError::Code::noAnswer, unless the camera answers at once) and the next
    /// exposure may start; a late picture comes as startExposure says. Here: stopExposure, for a
    /// camera that answers a stop at once.
    virtual void giveUpExposure() { stopExposure(); }
    /// Sets the property to the value whose label is `label` (a display label, never a raw
    /// value); refusals are logged.
    virtual void setPropertyValue(const CameraPropertyList &property, const std::string &label) = 0;
    virtual void setBulbDuration(double seconds) = 0;
    virtual void setMirrorLockup(bool enabled) = 0;
    /// Display name of a PTP device-property code, from the table of the camera's make.
    virtual std::string propertyName(std::uint16_t code) const = 0;

    /// Follows mirrorLockup: the current value at once, then every change, on the thread that
    /// changes it (the main thread). A camera that cannot tell changes delivers the current
    /// value only.
    virtual AnyCancellable observeMirrorLockup(std::function<void(bool)> receiveValue)
    {
        receiveValue(mirrorLockup());
        return {};
    }
    /// How far the camera is connected. Main thread. A camera that needs no connecting is
    /// always ready.
    virtual CameraConnection connection() const { return {}; }
    /// Tries again to connect a camera that is not ready; nothing otherwise. Main thread.
    virtual void retryConnection() {}
    /// Image files that belong to no waiting exposure, so that they are saved like every other
    /// frame: the second file of a raw+JPEG shot (the first completes the exposure), or a file
    /// that arrived after its exposure had ended. Delivered on the main thread. A camera that
    /// delivers one file per exposure never calls it.
    virtual AnyCancellable observeExtraFiles(std::function<void(const CameraExposure &)> receive)
    {
        (void)receive;
        return {};
    }
    /// True while the camera answers busy to what an exposure waits on (the exposure has not
    /// started, or its picture waits), false once it is ready again; true at once when it is
    /// busy already. Main thread. A camera that is never busy never calls it.
    virtual AnyCancellable observeBusy(std::function<void(bool)> receive)
    {
        (void)receive;
        return {};
    }
};

} // namespace orbiscribe
