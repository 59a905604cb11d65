// The exposure series loop: its runs and its frames; each frame is handed to its PendingSaves.
#include "shooting/DefaultCameraBehavior.h"

#include "camera/AnyCamera.h"
#include "foundation/LocalizedString.h"
#include "foundation/Logger.h"
#include "foundation/SaveFailureCause.h"
#include "library/FileWriter.h"
#include "library/FileWriterError.h"
#include "library/HeldFrames.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/reactive/CurrentValueSubject.h"
#include "platform/reactive/PassthroughSubject.h"
#include "shooting/ExposureTimeCalculator.h"
#include "shooting/FrameNames.h"
#include "shooting/MonotonicClock.h"
#include "shooting/PendingSaves.h"
#include "shooting/RollingAverageCalculator.h"
#include "shooting/detail/DiskPace.h"
#include "shooting/detail/FileSaves.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <deque>
#include <limits>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace orbiscribe {

namespace {

using Subject = PassthroughSubject<SeriesFrameResult>;
using TimePoint = SeriesClock::TimePoint;

/// Transfer time assumed before a series has measured one.
constexpr double initialTransferEstimate = 5.0;
/// How many runs with a frame that ended without its picture are kept for that picture.
constexpr std::size_t maxRunsAwaitingPictures = 2;
/// How many frames that ended without their picture a run keeps the place of: the camera
/// sends a late picture for one of its latest exposures, if at all.
constexpr std::size_t maxPlacesAwaitingPictures = 64;
/// How long a frame waits before it starts again when the camera was still busy.
constexpr double busyCameraRetrySeconds = 1.0;

/// What the user set, read by the loop as it goes.
struct SeriesSettings
{
    double secondsPerFrame = 0;
    ImagesToTake imagesToTake = ImagesToTake::defined(1);
    std::optional<std::filesystem::path> collectionDirectoryUrl;
    std::string collectionName = "img";
};

/// The exchange between the loop's thread and the main thread for the frame in progress.
struct FrameSlot
{
    std::uint64_t number = 0;
    /// The collection name the frame is taken for, read as it starts.
    std::string collectionName;
    bool started = false;
    bool skipped = false;
    /// Given up (no answer in time); a later answer is a late frame.
    bool closed = false;
    double expectedSeconds = 0;
    /// Set by the answer: whether it brought a picture (saved by then).
    std::optional<bool> answered;
    /// The camera refused the start because an exposure of its own still ran.
    bool busy = false;
    /// Its picture may be replaced in the camera by the next capture: the next frame starts
    /// only once this one is settled (saved, or held in a file), so that a kill loses nothing.
    bool mustSettle = false;
    bool settled = false;
};

/// How a series numbers its frames in one collection: `frame` has `number`, each frame after
/// it the next number, each before it the one before. No frame has a number past the largest,
/// or below 1: numbers never wrap.
struct Numbering
{
    std::uint64_t frame = 1;
    std::uint64_t number = 1;

    std::optional<std::uint64_t> numberOf(std::uint64_t other) const
    {
        if (other >= frame) {
            const auto ahead = other - frame;
            if (ahead > std::numeric_limits<std::uint64_t>::max() - number)
                return std::nullopt;
            return number + ahead;
        }
        const auto behind = frame - other;
        if (behind >= number)
            return std::nullopt;
        return number - behind;
    }
};

/// Where a frame's files go: the collection it was taken for and its number there (none when
/// no number is left in it).
struct FramePlace
{
    std::filesystem::path folder;
    std::string collectionName;
    std::optional<std::uint64_t> number;
};

/// Where the camera's latest frame went, for the files that belong to it but come later.
struct LastFrame
{
    std::filesystem::path folder;
    std::string collectionName;
    std::uint64_t fileNumber = 0;
    /// The shot's claim on its number (FrameNames), which its later files share.
    std::uint64_t owner = 0;
};

/// How a camera keeps the pictures it has taken, as far as they have shown it.
enum class Keeping {
    unknown,
    onCard,     ///< on its card, until the program removes them
    onlyLatest, ///< its latest picture only, which the next capture replaces
    nothing,    ///< no copy of a picture once it is handed over
};

/// Where the picture (or pictures, `several`) the temporary folder refused are now: the
/// camera never let go of them, so they are wherever it keeps its pictures.
std::string whereRefusedPicturesAre(Keeping keeping, bool several)
{
    using enum LocalizedString;
    const auto pick = [several](LocalizedString many, LocalizedString one) {
        return localized(several ? many : one);
    };
    switch (keeping) {
    case Keeping::onCard:
        return pick(cameraControlErrorsRepeatedTemporaryFolderRefusalOnCard,
                    cameraControlErrorsTemporaryFolderRefusedOnCard);
    case Keeping::onlyLatest:
        return pick(cameraControlErrorsRepeatedTemporaryFolderRefusalOnlyLatest,
                    cameraControlErrorsTemporaryFolderRefusedOnlyLatest);
    case Keeping::nothing:
        return pick(cameraControlErrorsRepeatedTemporaryFolderRefusalLost,
                    cameraControlErrorsTemporaryFolderRefusedLost);
    case Keeping::unknown:
        break;
    }
    return pick(cameraControlErrorsRepeatedTemporaryFolderRefusalUnknown,
                cameraControlErrorsTemporaryFolderRefusedUnknown);
}

bool isTemporaryFolderRefusal(const SeriesError &failure)
{
    return failure.cameraError &&
           failure.cameraError->code == CameraError::Code::temporaryFolderRefused;
}

SeriesError cameraFailure(const CameraError &error)
{
    return {SeriesError::Code::camera, error,
            error.message.empty() ? description(error) : error.message};
}

/// Why a series takes no frame (further) in `collectionName`: no number is left in it. The
/// series ends with it, and the screen names it in place of a next name.
SeriesError noNumberLeftIn(const std::string &collectionName)
{
    SeriesError refused{
        SeriesError::Code::collectionRefused, std::nullopt,
        formatted(LocalizedString::cameraControlErrorsCollectionNoNumberLeft, {collectionName})};
    refused.endsSeries = true;
    return refused;
}

/// Whether `path` is `root` or lies below it, after resolving links and "..".
bool isWithin(const std::filesystem::path &path, const std::filesystem::path &root)
{
    std::error_code error;
    const auto resolvedPath = std::filesystem::weakly_canonical(path, error);
    if (error)
        return false;
    const auto resolvedRoot = std::filesystem::weakly_canonical(root, error);
    if (error)
        return false;
    auto pathPart = resolvedPath.begin();
    for (auto rootPart = resolvedRoot.begin(); rootPart != resolvedRoot.end(); ++rootPart) {
        if (rootPart->empty())
            continue;
        if (pathPart == resolvedPath.end() || *pathPart != *rootPart)
            return false;
        ++pathPart;
    }
    return true;
}

/// One series: its generation, its camera, its subject and its thread.
struct Run : SavingSeries, std::enable_shared_from_this<Run>
{
    Run(std::uint64_t runGeneration, const AnyCamera &runCamera, const SeriesSettings &atStart)
        : generation(runGeneration)
        , camera(runCamera)
        , secondsPerFrame(atStart.secondsPerFrame)
        , folder(atStart.collectionDirectoryUrl)
    {}

    const std::uint64_t generation;
    AnyCamera camera;
    /// Both taken when the series starts.
    const double secondsPerFrame;
    const std::optional<std::filesystem::path> folder;
    std::shared_ptr<Subject> subject = std::make_shared<Subject>();
    /// Cleared by stop (and by a failed save); the loop takes no further frame.
    std::atomic<bool> running{true};
    /// Ends the wait between frames; the jthread's own token ends every wait (destruction).
    std::stop_source stopWaiting;
    std::atomic<bool> finished{false};
    std::jthread thread;

    std::mutex mutex;
    FrameSlot slot;
    /// How file numbers follow frame numbers: past the collection's files as the series began
    /// in it, and after names that were taken.
    Numbering numbering;
    /// The folder and collection the numbers count in (they begin again in another).
    std::optional<std::pair<std::filesystem::path, std::string>> numberedIn;
    /// The highest file number handed out to the series in that collection: a frame that must
    /// move goes after it.
    std::uint64_t highestNumberHandedOut = 0;
    /// The latest frame whose number in that collection is its own for good (its picture came,
    /// or it ended without one and its place is kept), and that number: a frame that moves
    /// goes past it too, and the frames after it go on right after the one that moved. 0: none.
    std::uint64_t latestFixedFrame = 0;
    std::uint64_t latestFixedNumber = 0;
    /// Main thread only: where the latest frames that ended without their picture (given up,
    /// or failed by the camera) would have gone, for the picture should it come after all.
    std::map<std::uint64_t, FramePlace> placesAwaitingPictures;
    /// The Documents folder, opened once for the series' writes (main thread).
    std::shared_ptr<const FileWriter::OpenDocuments> documents;
    RollingAverageCalculator transferTimes{initialTransferEstimate};
    /// The loop's thread only: how far the disk holds the series back, and whether the screen
    /// was last told it does.
    detail::DiskPace diskPace;
    bool saysDiskHoldsBack = false;

    // Main thread only: the last camera error and the frames in a row that failed with it.
    std::string lastCameraFailure;
    int repeatedCameraFailures = 0;
    /// Main thread only: the subject has completed; nothing is published after that.
    bool completed = false;
    /// Main thread only: follows the camera's busy spells.
    AnyCancellable busyObservation;

    // Under `mutex`: the camera answers busy, and how often that has changed.
    bool cameraBusy = false;
    std::uint64_t busyChanges = 0;
    /// When the camera was last ready again after a busy spell.
    std::optional<TimePoint> readyAt;

    // SavingSeries, on the main thread.
    std::uint64_t highestNumber(const std::filesystem::path &inFolder,
                                const std::string &collectionName) override
    {
        std::lock_guard lock(mutex);
        return numberedIn == std::pair{inFolder, collectionName}
                   ? std::max(highestNumberHandedOut, latestFixedNumber)
                   : 0;
    }
    void numbered(std::uint64_t exposure, const std::filesystem::path &inFolder,
                  const std::string &collectionName, std::uint64_t number,
                  bool forThisAttemptOnly, bool movedForGood) override
    {
        std::lock_guard lock(mutex);
        // A late frame in a collection the series has left moves nothing of the one it is in.
        if (numberedIn != std::pair{inFolder, collectionName})
            return;
        if (!forThisAttemptOnly)
            highestNumberHandedOut = std::max(highestNumberHandedOut, number);
        if (!movedForGood)
            return;
        // The frames whose numbers are theirs keep them; the first after the latest of them
        // goes on right after the moved frame, so that no number is left unused. A late frame
        // moved past them shifts the later ones by the one number it took, no more.
        const auto latest = std::max(exposure, latestFixedFrame);
        if (number == std::numeric_limits<std::uint64_t>::max()) {
            numbering = Numbering{latest, number};
            return;
        }
        // None ahead: it lies past the largest number already.
        const auto next = numbering.numberOf(latest + 1);
        if (next ? *next <= number : latest + 1 < numbering.frame)
            numbering = Numbering{latest + 1, number + 1};
    }
    void settle(std::uint64_t exposure) override
    {
        std::lock_guard lock(mutex);
        if (slot.number == exposure)
            slot.settled = true;
    }
};

} // namespace

struct DefaultCameraBehavior::Core : SeriesTies, std::enable_shared_from_this<DefaultCameraBehavior::Core>
{
    Core(Logger &log, FileWriter &writer, OperationQueue &main,
         std::shared_ptr<SeriesClock> seriesClock, std::filesystem::path documents,
         std::shared_ptr<FrameNames> names, std::shared_ptr<HeldFrames> held, std::size_t budget)
        : logger(log)
        , fileWriter(writer)
        , mainQueue(main)
        , clock(std::move(seriesClock))
        , documentsFolder(std::move(documents))
        , frameNames(std::move(names))
        , fileSaves(std::make_shared<detail::FileSaves>(main))
        , saves(std::make_shared<PendingSaves>(log, writer, main, clock, frameNames,
                                               std::move(held), fileSaves, budget, *this))
    {}

    SeriesSettings settingsCopy() const
    {
        std::lock_guard lock(settingsMutex);
        return settings;
    }

    // --- the loop's thread ---
    void loop(const std::shared_ptr<Run> &run, std::stop_token abandoned);
    /// `frameStart` moves to when a busy camera became ready, so that the next frame keeps
    /// its interval from when this one started.
    bool takeFrame(const std::shared_ptr<Run> &run, std::uint64_t frame,
                   const std::string &collectionName, TimePoint &frameStart,
                   std::stop_token abandoned);
    TimePoint farFuture() const { return clock->now() + std::chrono::hours(24 * 365 * 100); }
    std::optional<SeriesError> refusal(const std::filesystem::path &folder,
                                       const std::string &collectionName) const override;
    std::optional<SeriesError> nameRefusal(const std::filesystem::path &folder,
                                           const std::string &collectionName) const;
    /// Why `collectionName` takes no frame `frame` of the run: no number is left in it.
    std::optional<SeriesError> numberRefusal(Run &run, std::uint64_t frame,
                                             const std::string &collectionName);

    // --- the main thread ---
    bool isCurrent(const Run &run) const { return currentRun.get() == &run; }
    void publish(const Run &run, const SeriesFrameResult &result)
    {
        if (isCurrent(run) && run.running)
            run.subject->send(result);
    }
    /// A saved frame's picture is published also after a stop, as long as the series has not
    /// completed: the completion waits for the saves launched before it.
    void publishSaved(const Run &run, const SeriesFrameResult &result)
    {
        if (isCurrent(run) && !run.completed)
            run.subject->send(result);
    }
    /// Completes the series once the saves launched so far have ended and published.
    void completeRun(const std::shared_ptr<Run> &run);
    void answer(const std::shared_ptr<Run> &run, std::uint64_t frame, ExposureResult result);
    /// The picture of frame `frame` came after its series had gone, and the places it kept with
    /// it: it goes past every number of the collection set now (at the top of the Documents
    /// folder where none is set), saying so.
    void saveAfterItsSeries(std::uint64_t frame, CameraExposure picture);
    /// Where a file that no frame can be found for goes: past every number of the collection
    /// set now, or of the top of the Documents folder where no collection folder is set.
    struct StrayPlace
    {
        std::filesystem::path folder;
        std::string collectionName;
        std::optional<std::uint64_t> number;
        /// For the log: ", and no collection folder is set" where none is.
        std::string said;
    };
    StrayPlace placeOfAStrayFile();
    /// A file outside any frame goes to `number` (none: the largest) of the collection in
    /// `folder`, sharing the claim `owner` of a shot it belongs to (0: none).
    void saveOutsideASeries(CameraExposure file, const std::filesystem::path &folder,
                            const std::string &collectionName, std::uint64_t number,
                            std::uint64_t owner);
    /// Publishes a frame's camera failure as its one value; the same error on
    /// repeatedCameraFailureLimit frames in a row makes that value the series' end.
    void failFrame(Run &run, const SeriesError &failure);
    /// The failure in the words the photographer is told: a picture the temporary folder
    /// refused says where it is now.
    SeriesError told(const SeriesError &failure) const;
    /// How the camera keeps its pictures, as its latest one showed.
    Keeping keeping() const;
    void finishRun(const std::shared_ptr<Run> &run);
    void observeExtraFiles(const AnyCamera &camera);
    void reapFinishedRuns();
    void stopRun(Run &run);

    // --- the main thread: the ties of the saves ---
    void saveFrame(const std::shared_ptr<Run> &run, std::uint64_t frame, CameraExposure exposure,
                   bool publishes, const FramePlace &place);
    void writing(const std::filesystem::path &folder, const std::string &collectionName,
                 std::uint64_t number, std::uint64_t owner) override
    {
        std::lock_guard lock(lastFrameMutex);
        lastFrame = LastFrame{folder, collectionName, number, owner};
    }
    /// The file number of frame `frame` of the run, counted from past the collection's files
    /// as the run begins numbering in it; none when the collection has no number left for it.
    /// `fixes`: the number is the frame's own for good from now on (its picture came, or its
    /// place is kept for it), whatever a frame that moves later shifts.
    std::optional<std::uint64_t> fileNumberOf(Run &run, std::uint64_t frame,
                                              const std::filesystem::path &folder,
                                              const std::string &collectionName, bool fixes);
    /// Where frame `frame`, taken for `collectionName`, goes in the run's folder; `fixes` as
    /// for fileNumberOf.
    FramePlace placeOf(Run &run, std::uint64_t frame, const std::string &collectionName,
                       bool fixes);
    /// Frame `frame` ended without its picture: its number is used up, and its place kept
    /// should the picture come after all.
    void keepPlace(Run &run, std::uint64_t frame, const std::string &collectionName);
    /// Where the picture of frame `frame` goes when it comes after the frame ended: the place
    /// the frame was taken for or, where that is no longer kept, past every number of the
    /// collection set now. Never a number counted back from a collection begun later.
    FramePlace latePlace(Run &run, std::uint64_t frame);
    void publish(SavingSeries &series, const SeriesFrameResult &result) override
    {
        publish(static_cast<Run &>(series), result);
    }
    void publishSaved(SavingSeries &series, const SeriesFrameResult &result) override
    {
        publishSaved(static_cast<Run &>(series), result);
    }
    void stopForNoRoom(SavingSeries &series, std::uint64_t exposure,
                       std::error_code error) override;
    /// Waits until `ready` holds, a stop, or the run is abandoned, the time counted as the
    /// disk's. False when stopped.
    bool waitForDisk(const std::shared_ptr<Run> &run, std::stop_token abandoned,
                     const std::function<bool()> &ready);
    /// The clock's waitUntil, telling the screen meanwhile whenever the disk starts or stops
    /// holding the series back (loop's thread).
    bool waitNotingThePace(Run &run, TimePoint deadline, std::stop_token stop,
                           const std::function<bool()> &ready);
    /// Tells the screen whether the disk holds the series well below its pace, when that has
    /// changed (loop's thread).
    void noteThePace(Run &run);
    std::filesystem::path inDocuments(const std::filesystem::path &folder) const
    {
        return folder.is_absolute() ? folder : documentsFolder / folder;
    }
    void postToMain(std::function<void(Core &)> block)
    {
        mainQueue.addOperation([weakSelf = weak_from_this(), block = std::move(block)] {
            if (const auto self = weakSelf.lock())
                block(*self);
        });
    }

    Logger &logger;
    FileWriter &fileWriter;
    OperationQueue &mainQueue;
    std::shared_ptr<SeriesClock> clock;
    const std::filesystem::path documentsFolder;
    /// Shared with every other behaviour, and kept by the writes still under way.
    std::shared_ptr<FrameNames> frameNames;
    std::shared_ptr<detail::FileSaves> fileSaves;

    mutable std::mutex settingsMutex;
    SeriesSettings settings;

    // Main thread only.
    std::optional<AnyCamera> currentCamera;
    std::shared_ptr<Run> currentRun;
    std::vector<std::shared_ptr<Run>> runs;
    /// The latest runs with a frame that ended without its picture, kept for the picture should
    /// the camera send it after all (the camera keeps as many).
    std::deque<std::shared_ptr<Run>> runsAwaitingPictures;
    std::uint64_t generation = 0;
    std::optional<AnyCamera> extraFilesCamera;
    AnyCancellable extraFilesSubscription;

    std::mutex lastFrameMutex;
    std::optional<LastFrame> lastFrame;

    /// Main thread only: how the camera's latest picture came, for where the pictures it could
    /// not hand over are; none before the current camera sent one.
    struct PictureHolding
    {
        bool onCard = false; ///< it came with a card copy (removeFromCard)
        bool tells = false;  ///< the camera says whether it still holds it (isOnCard)
    };
    std::optional<PictureHolding> latestPicture;

    /// The frames on their way to the disk; last, so that it goes first.
    std::shared_ptr<PendingSaves> saves;
};

// --- the loop ---------------------------------------------------------------------------------

void DefaultCameraBehavior::Core::loop(const std::shared_ptr<Run> &run, std::stop_token abandoned)
{
    const auto &folder = run->folder;
    // Without a folder there is nowhere to keep a frame: take none.
    for (std::uint64_t frame = 1; folder && run->running && !abandoned.stop_requested(); ++frame) {
        const SeriesSettings current = settingsCopy();
        if (!current.imagesToTake.wantsMoreThan(frame - 1))
            break;
        // The folder is checked as the series starts. Later it may be swapped for a link for a
        // while: such a frame is refused by its save and waits, the series goes on. A
        // collection with no number left for the frame takes none.
        auto refused = frame == 1 ? refusal(*folder, current.collectionName)
                                  : nameRefusal(*folder, current.collectionName);
        if (!refused)
            refused = numberRefusal(*run, frame, current.collectionName);
        if (refused) {
            logger.error(refused->message);
            postToMain([run, refused = *refused](Core &core) {
                core.publish(*run, std::unexpected(refused));
            });
            break;
        }
        // The disk keeps pace, or the series waits for it; a stop ends the wait. A camera that
        // keeps only its latest picture replaces the frame before with this one: that frame is
        // on the disk (saved, or held in a file) first.
        const auto diskReady = [&] {
            std::lock_guard lock(run->mutex);
            return saves->hasRoomForASave() && (!run->slot.mustSettle || run->slot.settled);
        };
        if (!waitForDisk(run, abandoned, diskReady))
            break;
        if (abandoned.stop_requested() || !run->running)
            break;
        TimePoint frameStart = clock->now();
        if (!takeFrame(run, frame, current.collectionName, frameStart, abandoned))
            break;
        // Wait out the rest of the interval between frame starts; a stop ends the wait.
        const TimePoint nextStart = frameStart + clampedDuration(run->secondsPerFrame);
        if (clock->now() < nextStart)
            waitNotingThePace(*run, nextStart, run->stopWaiting.get_token(),
                              [] { return false; });
    }
    if (run->saysDiskHoldsBack)
        postToMain([run](Core &core) {
            if (core.isCurrent(*run))
                core.saves->setWaitingForDisk(false);
        });
    postToMain([run](Core &core) { core.finishRun(run); });
    const auto clockOfRun = clock;
    run->finished = true;
    clockOfRun->wake();
    clockOfRun->threadFinished();
}

bool DefaultCameraBehavior::Core::takeFrame(const std::shared_ptr<Run> &run, std::uint64_t frame,
                                            const std::string &collectionName,
                                            TimePoint &frameStart, std::stop_token abandoned)
{
    {
        std::lock_guard lock(run->mutex);
        run->slot = FrameSlot{};
        run->slot.number = frame;
        run->slot.collectionName = collectionName;
    }
    double exposureSeconds = 0;
    double timeout = 0;
    // How long a frame waits for the camera's own exposure counts from its first try.
    const TimePoint firstTry = frameStart;
    for (;;) {
        postToMain([run, frame, collectionName](Core &core) {
            // A run that was stopped or replaced never exposes again.
            const bool mayExpose = core.isCurrent(*run) && run->running;
            // Where its files go, noted by a camera with each download, so that a start after
            // a kill saves a whole one as this frame.
            if (mayExpose)
                if (const auto place = core.placeOf(*run, frame, collectionName, false);
                    place.number)
                    run->camera.placeNextExposure({place.folder, place.collectionName,
                                                   *place.number, core.saves->cardKeepsFrames()});
            {
                std::lock_guard lock(run->mutex);
                run->slot.skipped = !mayExpose;
                run->slot.started = mayExpose;
                if (mayExpose)
                    run->slot.expectedSeconds =
                        ExposureTimeCalculator::exposureTime(run->camera).value_or(0);
            }
            core.clock->wake();
            if (!mayExpose)
                return;
            std::weak_ptr<Core> weakCore = core.weak_from_this();
            // The run is held weakly: a camera keeps the completion of a frame that ended
            // without its picture, and the run holds the camera.
            run->camera.startExposure([weakCore, weakRun = std::weak_ptr<Run>(run),
                                       frame](ExposureResult result) {
                const auto self = weakCore.lock();
                const auto run = weakRun.lock();
                if (self && run)
                    self->answer(run, frame, std::move(result));
                else if (self && result)
                    self->saveAfterItsSeries(frame, std::move(*result));
            });
        });

        const auto hasStarted = [&] {
            std::lock_guard lock(run->mutex);
            return run->slot.started || run->slot.skipped;
        };
        if (!clock->waitUntil(farFuture(), abandoned, hasStarted))
            return false;
        {
            std::lock_guard lock(run->mutex);
            if (run->slot.skipped)
                return false;
            exposureSeconds = run->slot.expectedSeconds;
            timeout = answerTimeout(exposureSeconds + run->transferTimes.average());
        }

        // A stop does not end this wait: the frame under way still arrives and is saved. While
        // the camera answers busy the frame has not begun (the camera layer bounds that wait):
        // its time starts again once the camera is ready, and so does its interval.
        for (;;) {
            std::uint64_t busyChanges = 0;
            bool busy = false;
            {
                std::lock_guard lock(run->mutex);
                busyChanges = run->busyChanges;
                busy = run->cameraBusy;
            }
            // Past the camera layer's own bound on a busy wait, so that its answer comes first.
            const TimePoint deadline = clock->now() + clampedDuration(busy ? 2 * timeout : timeout);
            waitNotingThePace(*run, deadline, abandoned, [&] {
                std::lock_guard lock(run->mutex);
                return run->slot.answered.has_value() || run->busyChanges != busyChanges;
            });
            if (abandoned.stop_requested())
                return false;
            std::lock_guard lock(run->mutex);
            if (run->slot.answered.has_value() || run->busyChanges == busyChanges)
                break;
        }
        bool exposingAnother = false;
        {
            std::lock_guard lock(run->mutex);
            if (run->readyAt && *run->readyAt > frameStart)
                frameStart = *run->readyAt;
            exposingAnother = run->slot.busy;
        }

        // A camera still busy with an exposure that is not this frame's (one the user started)
        // has not failed: the frame waits for it, and starts again, as long as it may wait.
        if (!exposingAnother)
            break;
        const auto waited = std::chrono::duration<double>(clock->now() - firstTry).count();
        if (waited >= timeout)
            break;
        clock->waitUntil(clock->now() + clampedDuration(busyCameraRetrySeconds),
                         run->stopWaiting.get_token(), [&] { return abandoned.stop_requested(); });
        if (abandoned.stop_requested() || !run->running)
            return false;
        // Tried again, the frame starts now: the next one keeps its interval from here.
        frameStart = clock->now();
        std::lock_guard lock(run->mutex);
        run->slot = FrameSlot{};
        run->slot.number = frame;
        run->slot.collectionName = collectionName;
    }

    // The clock is read outside the run's lock: its predicate takes the two the other way.
    const double took = std::chrono::duration<double>(clock->now() - frameStart).count();
    std::optional<bool> answered;
    bool busy = false;
    {
        std::lock_guard lock(run->mutex);
        answered = run->slot.answered;
        busy = run->slot.busy;
        if (!answered)
            run->slot.closed = true;
        else if (*answered)
            run->transferTimes.add(std::max(0.0, took - exposureSeconds));
    }
    if (busy) {
        // The camera stayed busy for as long as the frame could wait: the frame fails, but the
        // camera has not failed it, so it does not count towards the series' stop.
        const CameraError stillBusy{CameraError::Code::alreadyExposing,
                                    "the camera was still busy with another exposure"};
        postToMain([run, stillBusy](Core &core) {
            core.publish(*run, std::unexpected(cameraFailure(stillBusy)));
        });
        return true;
    }
    if (answered)
        return true;

    bool stillBusy = false;
    {
        std::lock_guard lock(run->mutex);
        stillBusy = run->cameraBusy;
    }
    // A camera still busy has not failed the frame: it never got to take it.
    const CameraError noAnswer =
        stillBusy
            ? CameraError{CameraError::Code::busy, "The camera stayed busy: frame " +
                                                       std::to_string(frame) + " was not taken"}
            : CameraError{CameraError::Code::noAnswer,
                          "the camera did not answer frame " + std::to_string(frame) + " within " +
                              std::to_string(std::llround(timeout)) + " s"};
    std::cout << "exposure failed: " << describe(cameraFailure(noAnswer)) << std::endl;
    postToMain([run, noAnswer, frame, collectionName](Core &core) {
        // End the camera's wait for the exposure that hangs, timed or bulb, so that the next
        // frame can start; its picture, should it still come, is saved as this frame.
        core.keepPlace(*run, frame, collectionName);
        if (core.isCurrent(*run))
            run->camera.giveUpExposure();
        core.failFrame(*run, cameraFailure(noAnswer));
    });
    return true;
}

std::optional<SeriesError>
DefaultCameraBehavior::Core::nameRefusal(const std::filesystem::path &folder,
                                         const std::string &collectionName) const
{
    if (collectionName.find('/') != std::string::npos ||
        collectionName.find('\0') != std::string::npos)
        return SeriesError{SeriesError::Code::collectionOutsideDocuments, std::nullopt,
                           "collection name \"" + collectionName +
                               "\" refused: a name must not contain \"/\""};
    // Every frame's file name must fit the disk's names, or no frame could ever be saved.
    const auto longest = FrameNames::longestCollectionName(inDocuments(folder));
    if (collectionName.size() > longest) {
        SeriesError refused{SeriesError::Code::collectionRefused, std::nullopt,
                            formatted(LocalizedString::cameraControlErrorsCollectionNameTooLong,
                                      {longest, collectionName.size()})};
        refused.endsSeries = true;
        return refused;
    }
    return std::nullopt;
}

std::optional<SeriesError>
DefaultCameraBehavior::Core::numberRefusal(Run &run, std::uint64_t frame,
                                           const std::string &collectionName)
{
    const auto folder = inDocuments(*run.folder);
    bool numbered = false;
    std::optional<std::uint64_t> number;
    {
        std::lock_guard lock(run.mutex);
        if (run.numberedIn == std::pair{folder, collectionName}) {
            numbered = true;
            number = run.numbering.numberOf(frame);
        }
    }
    // Read outside the run's lock.
    if (!numbered)
        number = frameNames->numberPastAll(folder, collectionName).number;
    if (number)
        return std::nullopt;
    return noNumberLeftIn(collectionName);
}

std::optional<SeriesError>
DefaultCameraBehavior::Core::refusal(const std::filesystem::path &folder,
                                     const std::string &collectionName) const
{
    if (auto refused = nameRefusal(folder, collectionName))
        return refused;
    if (!isWithin(inDocuments(folder), documentsFolder))
        return SeriesError{SeriesError::Code::collectionOutsideDocuments, std::nullopt,
                           "collection folder \"" + folder.string() +
                               "\" refused: it lies outside the Documents folder \"" +
                               documentsFolder.string() + "\""};
    return std::nullopt;
}

// --- the main thread --------------------------------------------------------------------------

void DefaultCameraBehavior::Core::answer(const std::shared_ptr<Run> &run, std::uint64_t frame,
                                         ExposureResult result)
{
    if (!result && result.error().code != CameraError::Code::alreadyExposing &&
        (runsAwaitingPictures.empty() || runsAwaitingPictures.back() != run)) {
        runsAwaitingPictures.push_back(run);
        if (runsAwaitingPictures.size() > maxRunsAwaitingPictures)
            runsAwaitingPictures.pop_front();
    }
    const bool busy = !result && result.error().code == CameraError::Code::alreadyExposing;
    if (result) {
        saves->learnWhetherTheCardKeepsFrames();
        latestPicture =
            PictureHolding{result->removeFromCard != nullptr, result->isOnCard != nullptr};
    }
    // A frame that exists nowhere but in memory (no card copy), or that the camera may replace
    // with its next picture, is on the disk or in a synced file of its own before the next
    // frame starts; one the card keeps need not wait.
    const bool mustSettle = result && saves->mustSettle(result->removeFromCard != nullptr,
                                                        result->isOnCard != nullptr);
    bool late = false;
    std::string collectionName;
    {
        // Marked in the same hold of the lock as the check: the camera's own timeout and the
        // loop's deadline may end a frame at the same moment, and only one of them is its
        // value; marked after the frame's picture or failure has gone on, the mark could land
        // on the next frame's slot.
        std::lock_guard lock(run->mutex);
        late = run->slot.number != frame || run->slot.closed || run->slot.answered.has_value();
        collectionName = run->slot.collectionName;
        if (!late) {
            // Busy is not the camera failing: the loop starts the frame again once it is free.
            run->slot.busy = busy;
            run->slot.answered = result.has_value();
            run->slot.mustSettle = mustSettle;
        }
    }
    if (!late && busy) {
        clock->wake();
        return;
    }
    if (!result)
        std::cout << "exposure failed: " << describe(cameraFailure(result.error())) << std::endl;

    if (late) {
        if (!result)
            return;
        // The frame was given up, but the camera delivered it after all: keep it, where it
        // was taken for.
        logger.warning("frame " + std::to_string(frame) +
                       " arrived after it had been given up; it is saved all the same");
        const auto place = latePlace(*run, frame);
        saveFrame(run, frame, std::move(*result), /*publishes=*/false, place);
        return;
    }

    if (result) {
        run->repeatedCameraFailures = 0;
        // Published once saved: a frame has one value, the picture or why it was not kept.
        const auto place = placeOf(*run, frame, collectionName, true);
        saveFrame(run, frame, std::move(*result), /*publishes=*/true, place);
    } else {
        // Its number is used up; its picture may still come.
        keepPlace(*run, frame, collectionName);
        failFrame(*run, cameraFailure(result.error()));
    }
    clock->wake();
}

// A camera that fails frame after frame with the same error stops the series, saying why,
// rather than going on failing for the rest of the night. A frame has one value: the frame that
// stops the series says so in its own.
void DefaultCameraBehavior::Core::failFrame(Run &run, const SeriesError &failure)
{
    // A camera that stayed busy has not failed: it counts towards no stop.
    if (failure.cameraError && failure.cameraError->code == CameraError::Code::busy) {
        publish(run, std::unexpected(failure));
        return;
    }
    // Frame numbers and file names aside, the same error reads the same.
    std::string kind = failure.cameraError ? description(*failure.cameraError) : std::string();
    for (const char c : failure.message) {
        if (c < '0' || c > '9')
            kind += c;
    }
    if (kind == run.lastCameraFailure) {
        ++run.repeatedCameraFailures;
    } else {
        run.lastCameraFailure = std::move(kind);
        run.repeatedCameraFailures = 1;
    }
    if (run.repeatedCameraFailures < repeatedCameraFailureLimit || !isCurrent(run) ||
        !run.running) {
        publish(run, std::unexpected(told(failure)));
        return;
    }
    SeriesError stopped = told(failure);
    stopped.endsSeries = true;
    // Pictures the temporary folder refused are not the camera's failure: the words name the
    // folder, why, and where the pictures are.
    stopped.message =
        isTemporaryFolderRefusal(failure)
            ? formatted(LocalizedString::cameraControlErrorsRepeatedTemporaryFolderRefusal,
                        {run.repeatedCameraFailures, failure.cameraError->message,
                         whereRefusedPicturesAre(keeping(), true)})
            : formatted(LocalizedString::cameraControlErrorsRepeatedCameraFailure,
                        {run.repeatedCameraFailures, failure.message});
    logger.error(stopped.message);
    publish(run, std::unexpected(stopped));
    stopRun(run);
}

SeriesError DefaultCameraBehavior::Core::told(const SeriesError &failure) const
{
    if (!isTemporaryFolderRefusal(failure))
        return failure;
    SeriesError said = failure;
    const auto where = whereRefusedPicturesAre(keeping(), false);
    said.cameraError->message += " " + where;
    said.message += " " + where;
    return said;
}

Keeping DefaultCameraBehavior::Core::keeping() const
{
    if (!latestPicture)
        return Keeping::unknown;
    if (!latestPicture->onCard)
        return Keeping::nothing;
    // A camera that cannot say whether it still holds a file keeps each one until removed.
    if (!latestPicture->tells)
        return Keeping::onCard;
    const auto card = saves->cardKeepsFrames();
    if (!card)
        return Keeping::unknown;
    return *card ? Keeping::onCard : Keeping::onlyLatest;
}

void DefaultCameraBehavior::Core::completeRun(const std::shared_ptr<Run> &run)
{
    fileSaves->waitAll([run] {
        if (std::exchange(run->completed, true))
            return;
        run->subject->sendCompletion();
    });
}

void DefaultCameraBehavior::Core::saveFrame(const std::shared_ptr<Run> &run, std::uint64_t frame,
                                            CameraExposure exposure, bool publishes,
                                            const FramePlace &place)
{
    if (!run->folder)
        return;
    // With no number left in its collection (a file holds the largest) the frame goes to the
    // largest, taken: it waits there, kept, rather than wrap round among earlier files.
    const auto fileNumber = place.number.value_or(std::numeric_limits<std::uint64_t>::max());
    if (!place.number)
        logger.error("frame " + std::to_string(frame) + ": no number is left in collection \"" +
                     place.collectionName + "\" of " + place.folder.string() +
                     "; the frame waits, kept, until it can be saved");
    auto pending = pendingSave(run, publishes, frame, std::move(exposure), place.folder,
                               place.collectionName, fileNumber);
    pending.documents = run->documents;
    pending.settlesSlot = publishes;
    saves->save(std::move(pending));
    if (publishes)
        saves->laterFrame();
}

std::optional<std::uint64_t>
DefaultCameraBehavior::Core::fileNumberOf(Run &run, std::uint64_t frame,
                                          const std::filesystem::path &folder,
                                          const std::string &collectionName, bool fixes)
{
    const std::pair collection{folder, collectionName};
    bool begins = false;
    bool first = false;
    {
        std::lock_guard lock(run.mutex);
        begins = run.numberedIn != collection;
        first = !run.numberedIn;
    }
    std::optional<NextNumber> start;
    if (begins) {
        // A series begins past every number its collection holds, under any extension, and
        // every number a frame owns or a write has in hand: never among earlier pictures, nor
        // on a number a frame not saved yet keeps. The folder is read outside the run's lock.
        start = frameNames->numberPastAll(folder, collectionName);
        if (start->listingError)
            logger.error("Unable to read the folder " + folder.string() +
                         " to the end: " + start->listingError.message() +
                         "; the series numbers its frames past what could be read");
    }
    std::lock_guard lock(run.mutex);
    if (start) {
        // A collection with no number left is not begun in.
        if (!start->number)
            return std::nullopt;
        // The series' first frame has the first number, whether or not it brought a picture:
        // a frame that failed uses up its number. In a collection changed to on the way, the
        // frame at hand has it.
        run.numberedIn = collection;
        run.numbering = Numbering{first ? 1 : frame, *start->number};
        run.highestNumberHandedOut = 0;
        run.latestFixedFrame = 0;
        run.latestFixedNumber = 0;
    }
    const auto number = run.numbering.numberOf(frame);
    if (fixes && number && frame >= run.latestFixedFrame) {
        run.latestFixedFrame = frame;
        run.latestFixedNumber = *number;
    }
    return number;
}

FramePlace DefaultCameraBehavior::Core::placeOf(Run &run, std::uint64_t frame,
                                                const std::string &collectionName, bool fixes)
{
    const auto folder = inDocuments(*run.folder);
    return {folder, collectionName, fileNumberOf(run, frame, folder, collectionName, fixes)};
}

void DefaultCameraBehavior::Core::keepPlace(Run &run, std::uint64_t frame,
                                            const std::string &collectionName)
{
    if (!run.folder || run.placesAwaitingPictures.contains(frame))
        return;
    run.placesAwaitingPictures.emplace(frame, placeOf(run, frame, collectionName, true));
    if (run.placesAwaitingPictures.size() > maxPlacesAwaitingPictures)
        run.placesAwaitingPictures.erase(run.placesAwaitingPictures.begin());
}

FramePlace DefaultCameraBehavior::Core::latePlace(Run &run, std::uint64_t frame)
{
    // The picture may come before the frame is given up on the main thread: it is the frame
    // at hand then, and its place is taken now.
    std::optional<std::string> collectionName;
    {
        std::lock_guard lock(run.mutex);
        if (run.slot.number == frame)
            collectionName = run.slot.collectionName;
    }
    if (collectionName)
        keepPlace(run, frame, *collectionName);
    if (const auto kept = run.placesAwaitingPictures.find(frame);
        kept != run.placesAwaitingPictures.end())
        return kept->second;
    const auto folder = inDocuments(*run.folder);
    const auto current = settingsCopy().collectionName;
    return {folder, current, frameNames->numberPastAll(folder, current).number};
}

void DefaultCameraBehavior::Core::stopRun(Run &run)
{
    run.camera.stopExposure();
    completeRun(run.shared_from_this());
    run.running = false;
    run.stopWaiting.request_stop();
    clock->wake();
}

void DefaultCameraBehavior::Core::finishRun(const std::shared_ptr<Run> &run)
{
    // The frames still being saved are published before the series completes. A run that a
    // newer start replaced leaves the camera and the newer run alone.
    if (isCurrent(*run))
        run->camera.seriesEnded();
    std::weak_ptr<Core> weakSelf = weak_from_this();
    fileSaves->waitAll([weakSelf, run] {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        if (self->isCurrent(*run) && run->running)
            self->stopRun(*run);
        // The series has ended: no picture comes to learn from.
        self->saves->flushCardProbe();
        self->reapFinishedRuns();
    });
    reapFinishedRuns();
}

void DefaultCameraBehavior::Core::observeExtraFiles(const AnyCamera &camera)
{
    if (extraFilesCamera && *extraFilesCamera == camera)
        return;
    extraFilesCamera = camera;
    std::weak_ptr<Core> weakSelf = weak_from_this();
    extraFilesSubscription = extraFilesCamera->observeExtraFiles([weakSelf](
                                                                     const CameraExposure &file) {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        std::optional<LastFrame> frame;
        if (!file.frameUnknown) {
            std::lock_guard lock(self->lastFrameMutex);
            frame = self->lastFrame;
        }
        if (!frame) {
            // No frame is known to have taken it, or no shot it could belong to: past every
            // number, never beside another frame, saying where.
            const auto where = self->placeOfAStrayFile();
            self->logger.warning("the camera delivered \"" + file.suggestedFileName +
                                 (file.frameUnknown ? "\", which no frame is known to have taken"
                                                    : "\" outside any series") +
                                 where.said + "; it is saved past every number of collection \"" +
                                 where.collectionName + "\" of " + where.folder.string());
            self->saveOutsideASeries(
                file, where.folder, where.collectionName,
                where.number.value_or(std::numeric_limits<std::uint64_t>::max()), 0);
            return;
        }
        // One of the shot's files: under its number, beside the others, while its claim holds.
        self->saveOutsideASeries(file, self->inDocuments(frame->folder), frame->collectionName,
                                 frame->fileNumber, self->frameNames->share(frame->owner));
    });
}

void DefaultCameraBehavior::Core::saveOutsideASeries(CameraExposure file,
                                                     const std::filesystem::path &folder,
                                                     const std::string &collectionName,
                                                     std::uint64_t number, std::uint64_t owner)
{
    auto pending = pendingSave(nullptr, false, number, std::move(file), folder, collectionName,
                               number);
    pending.owner = owner;
    if (currentRun)
        pending.documents = currentRun->documents;
    saves->save(std::move(pending));
}

void DefaultCameraBehavior::Core::saveAfterItsSeries(std::uint64_t frame, CameraExposure picture)
{
    const auto where = placeOfAStrayFile();
    logger.warning("frame " + std::to_string(frame) + " of an earlier series (\"" +
                   picture.suggestedFileName + "\") arrived after that series had ended" +
                   where.said + "; it is saved past every number of collection \"" +
                   where.collectionName + "\" of " + where.folder.string());
    saveOutsideASeries(std::move(picture), where.folder, where.collectionName,
                       where.number.value_or(std::numeric_limits<std::uint64_t>::max()), 0);
}

DefaultCameraBehavior::Core::StrayPlace DefaultCameraBehavior::Core::placeOfAStrayFile()
{
    const auto current = settingsCopy();
    StrayPlace place;
    place.collectionName = current.collectionName;
    if (current.collectionDirectoryUrl) {
        place.folder = inDocuments(*current.collectionDirectoryUrl);
    } else {
        // No collection to put it in: the top of the Documents folder, rather than nowhere (a
        // camera that keeps nothing of what it hands over has no other copy).
        place.folder = documentsFolder;
        place.said = ", and no collection folder is set";
    }
    place.number = frameNames->numberPastAll(place.folder, place.collectionName).number;
    return place;
}

void DefaultCameraBehavior::Core::reapFinishedRuns()
{
    std::erase_if(runs, [](const std::shared_ptr<Run> &run) {
        if (!run->finished)
            return false;
        if (run->thread.joinable())
            run->thread.join();
        return true;
    });
}

// --- saving -----------------------------------------------------------------------------------

void DefaultCameraBehavior::Core::stopForNoRoom(SavingSeries &series, std::uint64_t exposure,
                                                std::error_code error)
{
    const auto run = &static_cast<Run &>(series);
    if (!isCurrent(*run) || !run->running)
        return;
    SeriesError stopped{SeriesError::Code::saveFailed, std::nullopt,
                        formatted(LocalizedString::cameraControlErrorsCannotHoldFrame,
                                  {exposure, causeInWords(error)})};
    stopped.endsSeries = true;
    logger.error(stopped.message);
    publish(*run, std::unexpected(stopped));
    stopRun(*run);
}

bool DefaultCameraBehavior::Core::waitForDisk(const std::shared_ptr<Run> &run,
                                              std::stop_token abandoned,
                                              const std::function<bool()> &ready)
{
    const auto readyOrAbandoned = [&] { return ready() || abandoned.stop_requested(); };
    if (readyOrAbandoned()) {
        noteThePace(*run);
        return !abandoned.stop_requested();
    }
    // Not one wait but the share of the series' time its waits take says whether the disk
    // holds it back: a little at every frame counts as much as a long wait now and then.
    run->diskPace.waitBegins(clock->now());
    const bool waited = waitNotingThePace(*run, farFuture(), run->stopWaiting.get_token(),
                                          readyOrAbandoned);
    run->diskPace.waitEnds(clock->now());
    noteThePace(*run);
    return waited && !abandoned.stop_requested();
}

bool DefaultCameraBehavior::Core::waitNotingThePace(Run &run, TimePoint deadline,
                                                    std::stop_token stop,
                                                    const std::function<bool()> &ready)
{
    for (;;) {
        const TimePoint until = std::min(deadline, run.diskPace.nextChange(clock->now()));
        const bool done = clock->waitUntil(until, stop, ready);
        noteThePace(run);
        if (done || stop.stop_requested() || clock->now() >= deadline)
            return done;
    }
}

void DefaultCameraBehavior::Core::noteThePace(Run &run)
{
    const TimePoint now = clock->now();
    const bool holdsBack = run.diskPace.holdsBack(now);
    if (holdsBack == run.saysDiskHoldsBack)
        return;
    run.saysDiskHoldsBack = holdsBack;
    if (holdsBack)
        logger.warning("the series waits for the disk, which saves frames more slowly than the "
                       "camera takes them: " +
                       std::to_string(std::lround(100 * run.diskPace.shareAt(now))) +
                       " % of its recent time");
    postToMain([weakRun = run.weak_from_this(), holdsBack](Core &core) {
        const auto current = weakRun.lock();
        if (current && core.isCurrent(*current))
            core.saves->setWaitingForDisk(holdsBack);
    });
}

// --- DefaultCameraBehavior ----------------------------------------------------------------------

DefaultCameraBehavior::DefaultCameraBehavior(Logger &logger, FileWriter &fileWriter,
                                             OperationQueue &mainQueue,
                                             std::shared_ptr<SeriesClock> clock,
                                             std::filesystem::path documentsFolder,
                                             std::shared_ptr<FrameNames> frameNames,
                                             std::shared_ptr<HeldFrames> heldFrames,
                                             std::size_t memoryBudget)
    : core_(std::make_shared<Core>(logger, fileWriter, mainQueue, std::move(clock),
                                   std::move(documentsFolder), std::move(frameNames),
                                   std::move(heldFrames), memoryBudget))
{}

DefaultCameraBehavior::~DefaultCameraBehavior()
{
    // A series that outlives its screens ends with its behaviour as it ends by stop(): the
    // exposure under way stops (a bulb exposure's shutter closes) and the frames already being
    // written are saved. The frame under way is not waited for: its picture, which the camera
    // sends only later, stays on the camera's card.
    if (isRunning())
        stop();
    for (const auto &run : core_->runs) {
        run->running = false;
        run->stopWaiting.request_stop();
        run->thread.request_stop();
    }
    core_->clock->wake();
    for (const auto &run : core_->runs)
        if (run->thread.joinable())
            run->thread.join();
    // Frames still waiting are held in their files (or on the card) for the next start: those
    // in files keep their numbers for it, the rest no longer hold theirs.
    core_->saves->end();
}

double DefaultCameraBehavior::secondsPerFrame() const
{
    return core_->settingsCopy().secondsPerFrame;
}

void DefaultCameraBehavior::setSecondsPerFrame(double seconds)
{
    std::lock_guard lock(core_->settingsMutex);
    core_->settings.secondsPerFrame = seconds;
}

ImagesToTake DefaultCameraBehavior::imagesToTake() const
{
    return core_->settingsCopy().imagesToTake;
}

void DefaultCameraBehavior::setImagesToTake(ImagesToTake images)
{
    std::lock_guard lock(core_->settingsMutex);
    core_->settings.imagesToTake = images;
}

std::optional<std::filesystem::path> DefaultCameraBehavior::collectionDirectoryUrl() const
{
    return core_->settingsCopy().collectionDirectoryUrl;
}

void DefaultCameraBehavior::setCollectionDirectoryUrl(std::optional<std::filesystem::path> url)
{
    std::lock_guard lock(core_->settingsMutex);
    core_->settings.collectionDirectoryUrl = std::move(url);
}

std::string DefaultCameraBehavior::collectionName() const
{
    return core_->settingsCopy().collectionName;
}

void DefaultCameraBehavior::setCollectionName(std::string name)
{
    std::lock_guard lock(core_->settingsMutex);
    core_->settings.collectionName = std::move(name);
}

std::shared_ptr<Publisher<SeriesFrameResult>> DefaultCameraBehavior::start(const AnyCamera &camera)
{
    auto &core = *core_;
    core.reapFinishedRuns();
    if (core.currentRun) {
        // The replaced run ends on its own; its subscribers are dropped, as a new series
        // begins on this behaviour.
        core.currentRun->running = false;
        core.currentRun->stopWaiting.request_stop();
        core.clock->wake();
        // Whether the disk holds the new series back is its own measure.
        core.saves->setWaitingForDisk(false);
    }
    if (!core.currentCamera || !(*core.currentCamera == camera)) {
        // Another camera: whether its card keeps its frames is learnt afresh.
        core.saves->forgetTheCard();
        core.latestPicture.reset();
    }
    core.currentCamera = camera;
    core.observeExtraFiles(camera);
    auto run = std::make_shared<Run>(++core.generation, camera, core.settingsCopy());
    // A picture an earlier series still owes is no frame of this one.
    run->camera.seriesBegins();
    // The series writes beneath this one Documents folder, however its path changes meanwhile.
    run->documents = core.fileWriter.openDocuments();
    run->busyObservation = run->camera.observeBusy(
        [weakRun = std::weak_ptr<Run>(run), clock = core.clock](bool busy) {
            const auto observed = weakRun.lock();
            if (!observed)
                return;
            // Read outside the run's lock: the clock's waits take the two the other way.
            const TimePoint now = clock->now();
            {
                std::lock_guard lock(observed->mutex);
                if (observed->cameraBusy == busy)
                    return;
                observed->cameraBusy = busy;
                ++observed->busyChanges;
                if (!busy)
                    observed->readyAt = now;
            }
            clock->wake();
        });
    core.currentRun = run;
    core.runs.push_back(run);
    core.clock->threadStarted();
    run->thread = std::jthread([corePointer = core_.get(), run](std::stop_token abandoned) {
        corePointer->loop(run, std::move(abandoned));
    });
    return run->subject;
}

void DefaultCameraBehavior::stop(std::function<void()> completion)
{
    auto &core = *core_;
    if (core.currentCamera)
        core.currentCamera->stopExposure();
    if (core.currentRun) {
        core.completeRun(core.currentRun);
        core.currentRun->running = false;
        core.currentRun->stopWaiting.request_stop();
        core.clock->wake();
    }
    core.fileSaves->waitAll(std::move(completion));
    core.reapFinishedRuns();
}

UnsavedFrames DefaultCameraBehavior::unsavedFrames() const
{
    return core_->saves->countUnsaved();
}

std::shared_ptr<Publisher<UnsavedFrames>> DefaultCameraBehavior::unsavedFramesChanges()
{
    return core_->saves->unsavedChanges();
}

NextFrameName DefaultCameraBehavior::nextFrameName() const
{
    const auto settings = core_->settingsCopy();
    if (!settings.collectionDirectoryUrl)
        return CameraBehavior::nextFrameName();
    const auto folder = core_->inDocuments(*settings.collectionDirectoryUrl);
    const auto &collectionName = settings.collectionName;
    // Never a name for a collection a series would refuse: why it would, instead.
    if (const auto refused = core_->refusal(folder, collectionName))
        return {{}, {},
                refused->code == SeriesError::Code::collectionOutsideDocuments
                    ? localized(LocalizedString::cameraControlErrorsCollectionOutsideDocuments)
                    : refused->message};
    // A running series names its next shot from its own count, past the numbers taken since.
    if (const auto &run = core_->currentRun; run && run->running && run->folder &&
                                             core_->inDocuments(*run->folder) == folder) {
        bool numbered = false;
        std::optional<std::uint64_t> next;
        {
            std::lock_guard lock(run->mutex);
            if (run->numberedIn == std::pair{folder, collectionName}) {
                numbered = true;
                const bool taken = run->slot.answered.has_value() || run->slot.closed;
                next = run->numbering.numberOf(run->slot.number + (taken ? 1 : 0));
            }
        }
        if (next)
            next = core_->frameNames->firstFreeFrom(folder, collectionName, *next);
        if (next)
            return {FrameNames::stem(collectionName, *next), {}, {}};
        if (numbered)
            return {{}, {}, noNumberLeftIn(collectionName).message};
    }
    const auto next = core_->frameNames->numberPastAll(folder, collectionName);
    if (!next.number)
        return {{}, next.listingError, noNumberLeftIn(collectionName).message};
    return {FrameNames::stem(collectionName, *next.number), next.listingError, {}};
}

bool DefaultCameraBehavior::isRunning() const
{
    return core_->currentRun && core_->currentRun->running;
}

std::string DefaultCameraBehavior::frameFileName(std::string_view collectionName,
                                                 std::uint64_t number,
                                                 std::string_view suggestedFileName)
{
    return FrameNames::fileName(collectionName, number, suggestedFileName);
}

double DefaultCameraBehavior::answerTimeout(double expectedSeconds)
{
    if (!std::isfinite(expectedSeconds))
        return 60;
    return std::max(60.0, 2 * expectedSeconds);
}

} // namespace orbiscribe
