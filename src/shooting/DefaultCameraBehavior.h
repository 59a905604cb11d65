// The exposure series loop: one frame after another on its own thread, every frame saved.
#pragma once

#include "shooting/CameraBehavior.h"
#include "shooting/SeriesClock.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace orbiscribe {

class FileWriter;
class FrameNames;
class HeldFrames;
class Logger;
class OperationQueue;

/// Settings, start and stop on the main thread; each series runs its loop on a thread of its
/// own and makes every camera call and publication on the main queue. Each start is a run of
/// its own: a run that a newer start replaced never exposes, publishes or touches the camera
/// again, but still saves a frame the camera delivers to it. A series numbers its frames from
/// past every number its collection's files hold (under any extension) and every number a frame
/// owns or a write has in hand; the files the camera sends after a shot's first take its number.
/// Frames never replace a file: a name that is taken moves the frame to the number after the
/// highest handed out; frames whose numbers are theirs already keep them, and the frames after
/// go on right after the moved one, no number left unused. A frame the camera does not answer
/// fails after answerTimeout, and the camera's wait for it is given up so that the next frame
/// can start; its picture, should it come later (the camera, told as each series begins and ends,
/// waits for it no longer than its series and a short while after), is saved as that frame: in the
/// collection and under the number it was taken for (each frame is taken for the collection name
/// set as it starts), or past every number of that collection where a file took its place; one
/// whose series is gone, or a file no frame is found for, goes past every number of the collection
/// set now, or at the top of the Documents folder where no collection folder is set, and the log
/// says where. Numbers never wrap: a collection with no number left for a frame takes none, and the
/// series stops saying so. A camera still busy with an exposure of its own delays the frame. Each
/// frame has one value, published once its first save attempt has ended: the picture. A save that
/// fails never ends the series: the frame waits, keeping its number, and is tried again after
/// retryPauses, then with each later frame (and after the last pause while none comes), also once
/// the series has ended; any save that succeeds sends the waiting frames again at once (as many as
/// the memory budget has room for). A waiting frame stays on the camera's card while the camera
/// holds it; else the program holds it, in a file of `heldFrames` (which survives a crash), else in
/// memory; only a frame that can be held nowhere stops the series. Memory holds only what no file
/// holds: a frame in a file of `heldFrames` is read back for its next attempt, and a frame beyond
/// the memory budget goes to its file before its bytes are let go (a frame on the card whose file
/// fails is left to the card, as long as the camera has let go of none of its frames). A frame the
/// camera lets go of while the program has no copy is counted lost, never held. Names the file
/// system answers "taken" move a frame by at most a few numbers across all its attempts, and each
/// new attempt starts from its own number again. The same camera error on
/// repeatedCameraFailureLimit frames in a row stops it too, and the last of them says so in its
/// value; pictures the temporary folder refused are said as such, with where the camera still
/// holds them (as far as its pictures have shown how it keeps them), each refusal too. A frame
/// leaves the card only once it is saved under its final name. At most
/// maxWaitingSaves frames (and the memory budget, each frame's bytes held once) wait in memory
/// for the disk; the next frame waits until one is written. A frame that exists nowhere but in
/// the program's memory (handed over with no card copy), or that the camera may replace with
/// its next picture (one that keeps only its latest, or one that has not yet shown its card
/// keeps its frames), is saved or held in a synced file before the next frame is taken (one
/// with no card copy is in that file before its first save starts), so that a kill loses
/// nothing; where neither disk takes it, it stays in memory, counted so on
/// the screen and tried first, and the series goes on. Whenever the waits for the disk take
/// a good share of the series' recent time (detail::DiskPace) the screen says the series waits
/// for the disk (UnsavedFrames::waitingForDisk). A waiting frame owns its number in
/// `frameNames` (as do the frames an earlier run held): no series takes it. A name the file
/// system answers "taken" with nothing under it is taken for a moment only: the frame keeps
/// its number and waits. Each saved frame tells `heldFrames` the disk takes files again. The
/// series' folder is checked as it starts; swapped for a link later, its frames wait, refused by
/// their saves. The Documents folder is opened once per series, and its writes go beneath that
/// folder. Destroying the behaviour abandons its runs and waits for their threads.
class DefaultCameraBehavior final : public CameraBehavior
{
public:
    /// Frames in a row that fail with the same camera error before the series stops: a camera
    /// that fails every frame alike will not recover by itself.
    static constexpr int repeatedCameraFailureLimit = 10;

    /// The pauses after a frame's first, second and third failed save before it is tried
    /// again; after that it goes with each later frame, and after the last pause.
    static constexpr std::array<double, 3> retryPauses{1, 5, 30};

    /// `documentsFolder` bounds where frames may go; `frameNames` is the one every behaviour
    /// of the program shares; `heldFrames` keeps the frames the camera no longer holds until
    /// they are saved (none: memory only); `memoryBudget` bounds the bytes of frames waiting
    /// in memory.
    DefaultCameraBehavior(Logger &logger, FileWriter &fileWriter, OperationQueue &mainQueue,
                          std::shared_ptr<SeriesClock> clock, std::filesystem::path documentsFolder,
                          std::shared_ptr<FrameNames> frameNames,
                          std::shared_ptr<HeldFrames> heldFrames = nullptr,
                          std::size_t memoryBudget = maxWaitingBytes);
    ~DefaultCameraBehavior() override;

    DefaultCameraBehavior(const DefaultCameraBehavior &) = delete;
    DefaultCameraBehavior &operator=(const DefaultCameraBehavior &) = delete;

    double secondsPerFrame() const override;
    void setSecondsPerFrame(double seconds) override;
    ImagesToTake imagesToTake() const override;
    void setImagesToTake(ImagesToTake images) override;
    std::optional<std::filesystem::path> collectionDirectoryUrl() const override;
    void setCollectionDirectoryUrl(std::optional<std::filesystem::path> url) override;
    std::string collectionName() const override;
    void setCollectionName(std::string name) override;

    std::shared_ptr<Publisher<SeriesFrameResult>> start(const AnyCamera &camera) override;
    void stop(std::function<void()> completion = {}) override;
    UnsavedFrames unsavedFrames() const override;
    std::shared_ptr<Publisher<UnsavedFrames>> unsavedFramesChanges() override;
    NextFrameName nextFrameName() const override;

    /// A series runs and has not been stopped.
    bool isRunning() const;

    /// How many frames' saves, and how many bytes, may wait for the disk before the series
    /// waits with its next frame.
    static constexpr std::size_t maxWaitingSaves = 4;
    static constexpr std::size_t maxWaitingBytes = std::size_t{1} << 30;

    /// The name of a frame's file, by FrameNames::fileName.
    static std::string frameFileName(std::string_view collectionName, std::uint64_t number,
                                     std::string_view suggestedFileName);
    /// How long a frame may wait for the camera: twice the expected exposure and transfer
    /// time, and never less than a minute.
    static double answerTimeout(double expectedSeconds);

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace orbiscribe
