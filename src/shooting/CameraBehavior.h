// The exposure series: how many frames, how far apart, where they go; start and stop.
#pragma once

#include "camera/CameraError.h"
#include "platform/reactive/Publisher.h"
#include "shooting/FrameNames.h"
#include "shooting/UnsavedFrames.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace orbiscribe {

class AnyCamera;

/// How many frames a series takes.
struct ImagesToTake
{
    /// Exactly `count` frames; 0 takes none.
    struct Defined
    {
        std::uint64_t count = 1;
        friend bool operator==(const Defined &, const Defined &) = default;
    };
    /// Frames until the series is stopped.
    struct Indefinite
    {
        friend bool operator==(const Indefinite &, const Indefinite &) = default;
    };

    static ImagesToTake defined(std::uint64_t count) { return {Defined{count}}; }
    static ImagesToTake indefinite() { return {Indefinite{}}; }

    /// Whether a series that has taken `frames` frames goes on.
    bool wantsMoreThan(std::uint64_t frames) const
    {
        const auto *limit = std::get_if<Defined>(&value);
        return limit == nullptr || limit->count > frames;
    }

    std::variant<Defined, Indefinite> value = Defined{};

    friend bool operator==(const ImagesToTake &, const ImagesToTake &) = default;
};

/// Why a frame brought no picture, or why a series cannot go on.
struct SeriesError
{
    enum class Code {
        camera,                   ///< the camera failed the frame (or never answered it)
        collectionOutsideDocuments, ///< the folder or the collection name leads out of Documents
        collectionRefused, ///< the collection takes no frame: its name makes no file name the
                           ///< disk can hold, or no number is left in it (`message` says which)
        saveFailed,               ///< a frame can neither be written nor kept; the series stops
    };

    Code code = Code::camera;
    /// The camera's own error, for `camera`.
    std::optional<CameraError> cameraError;
    /// What went wrong, for the log and the screen.
    std::string message;
    /// The series stopped with this value (the camera failed frame after frame alike).
    bool endsSeries = false;

    friend bool operator==(const SeriesError &, const SeriesError &) = default;
};

/// One value of a series: a frame's image data, or why there is none.
using SeriesFrameResult = std::expected<std::vector<std::byte>, SeriesError>;

/// The name the next shot gets, and why the folder could not be read to say so, if it could not.
struct NextFrameName
{
    std::string stem;
    std::error_code folderUnread;
    /// Why a series would take no frame there (the name makes no file name the disk can hold,
    /// no number is left in the collection), in the words the user is told; `stem` is then
    /// empty.
    std::string refusal;
};

/// Main thread only.
class CameraBehavior
{
public:
    virtual ~CameraBehavior() = default;

    /// Seconds between the starts of two frames; a series reads it when it starts.
    virtual double secondsPerFrame() const = 0;
    virtual void setSecondsPerFrame(double seconds) = 0;
    /// Read afresh before every frame.
    virtual ImagesToTake imagesToTake() const = 0;
    virtual void setImagesToTake(ImagesToTake images) = 0;
    /// The folder that receives the frames; a series reads it when it starts.
    virtual std::optional<std::filesystem::path> collectionDirectoryUrl() const = 0;
    virtual void setCollectionDirectoryUrl(std::optional<std::filesystem::path> url) = 0;
    /// Prefix of the file names, read afresh for every frame.
    virtual std::string collectionName() const = 0;
    virtual void setCollectionName(std::string name) = 0;

    /// Begins a series on the camera. The publisher delivers one value per frame, on the main
    /// thread, and completes when the series ends.
    virtual std::shared_ptr<Publisher<SeriesFrameResult>> start(const AnyCamera &camera) = 0;
    /// Ends the series; `completion` runs on the main queue once every save launched so far
    /// has finished or waits to be tried again.
    virtual void stop(std::function<void()> completion = {}) = 0;

    /// The frames of this behaviour's series that were taken and are not saved yet; they are
    /// tried again after the series has ended too.
    virtual UnsavedFrames unsavedFrames() const { return {}; }
    /// Delivers unsavedFrames at once and at each change, on the main thread; none where the
    /// behaviour keeps no such count.
    virtual std::shared_ptr<Publisher<UnsavedFrames>> unsavedFramesChanges() { return nullptr; }

    /// The name, without its extension, that the next shot gets: the next of the running
    /// series, or the first of a series started now, past the names its folder holds under any
    /// extension and the numbers frames not saved yet own. Reads the folder.
    virtual NextFrameName nextFrameName() const
    {
        return {FrameNames::stem(collectionName(), 1), {}, {}};
    }
    std::string nextFrameStem() const { return nextFrameName().stem; }
};

} // namespace orbiscribe
