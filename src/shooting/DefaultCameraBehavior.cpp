// The exposure series loop: its runs, its frames and the saving of each frame.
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
#include "shooting/RollingAverageCalculator.h"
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
/// How long a frame waits before it starts again when the camera was still busy.
constexpr double busyCameraRetrySeconds = 1.0;
/// How long the series waits for the disk before the screen says so.
constexpr double diskWaitBeforeSayingSo = 2.0;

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

/// Where the camera's latest frame went, for the files that belong to it but come later.
struct LastFrame
{
    std::filesystem::path folder;
    std::string collectionName;
    std::uint64_t fileNumber = 0;
};

std::string describe(const SeriesError &error)
{
    std::string text = "SeriesError { code: ";
    switch (error.code) {
    case SeriesError::Code::camera:
        text += "camera";
        break;
    case SeriesError::Code::collectionOutsideDocuments:
        text += "collectionOutsideDocuments";
        break;
    case SeriesError::Code::saveFailed:
        text += "saveFailed";
        break;
    }
    text += ", message: \"" + error.message + "\"";
    if (error.cameraError)
        text += ", cameraError: { " + description(*error.cameraError) + ", message: \"" +
                error.cameraError->message + "\" }";
    return text + " }";
}

SeriesError cameraFailure(const CameraError &error)
{
    return {SeriesError::Code::camera, error,
            error.message.empty() ? description(error) : error.message};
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

/// Whether an item, a link included, stands at `path`; one that cannot be looked at counts.
bool isOnDisk(const std::filesystem::path &path)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    return error ? error != std::errc::no_such_file_or_directory : std::filesystem::exists(status);
}

/// One series: its generation, its camera, its subject and its thread.
struct Run : std::enable_shared_from_this<Run>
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
    /// How far file numbers run ahead of frame numbers after names that were taken.
    std::uint64_t numberOffset = 0;
    /// The highest file number handed out to the series: a frame that must move goes after it.
    std::uint64_t highestNumber = 0;
    /// The Documents folder, opened once for the series' writes (main thread).
    std::shared_ptr<const FileWriter::OpenDocuments> documents;
    RollingAverageCalculator transferTimes{initialTransferEstimate};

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
};

/// One file on its way to the disk, with what is done once it is there.
struct PendingSave
{
    /// The series it belongs to; none for a file that came outside any series.
    std::shared_ptr<Run> run;
    /// Set for a frame's own picture: the frame's one value is published once its first
    /// attempt has ended (the picture, kept on disk or waiting to be tried again). Other files
    /// (the second file of a shot, a frame that came after it was given up) publish nothing.
    bool publishes = false;
    /// The exposure's number, for the messages.
    std::uint64_t exposure = 0;
    /// None once a frame waiting for its next attempt gave up its bytes (kept in a file of
    /// its own, or on the camera's card).
    std::shared_ptr<std::vector<std::byte>> data;
    std::filesystem::path folder;
    std::string collectionName;
    std::uint64_t fileNumber = 0;
    std::string suggestedFileName;
    std::function<void()> removeFromCard;
    std::function<bool()> isOnCard;
    /// The Documents folder the series opened, when it could.
    std::shared_ptr<const FileWriter::OpenDocuments> documents;

    /// The attempts that failed so far, and the latest cause.
    int failedAttempts = 0;
    std::error_code lastError;
    /// The number each attempt starts from: its own, or the one it moved to past a name taken
    /// on the disk. Names the file system answered "taken" move an attempt only for as long as
    /// it lasts, so that numbers never climb from one retry to the next.
    std::uint64_t baseNumber = 0;
    /// Names answered "taken" across all its attempts, and in the attempt under way.
    int namesTaken = 0;
    int namesTakenThisAttempt = 0;
    /// The frame's value has been published.
    bool published = false;
    /// Its number among the frames not saved yet; 0 before its first failure.
    std::uint64_t unsavedId = 0;
    /// When it is tried again.
    SeriesClock::TimePoint retryAt{};
    /// The private file that holds it while the camera does not, and the number it was kept
    /// for (the name the next start looks for it under).
    std::optional<std::filesystem::path> heldFile;
    std::uint64_t heldNumber = 0;
    /// Its claim on its number while it waits (FrameNames::own); 0: none.
    std::uint64_t owner = 0;
    /// Its first attempt has not ended yet, and the loop waits for it before the next frame.
    bool settlesSlot = false;

    /// The camera still holds the frame: its card keeps it until it is removed.
    bool onCard() const { return removeFromCard && (!isOnCard || isOnCard()); }
};

/// A file of the camera on its way to `folder` under `fileNumber`.
PendingSave pendingSave(std::shared_ptr<Run> run, bool publishes, std::uint64_t exposure,
                        CameraExposure file, std::filesystem::path folder,
                        std::string collectionName, std::uint64_t fileNumber)
{
    PendingSave pending;
    pending.documents = run ? run->documents : nullptr;
    pending.run = std::move(run);
    pending.publishes = publishes;
    pending.exposure = exposure;
    pending.data = std::make_shared<std::vector<std::byte>>(std::move(file.data));
    pending.folder = std::move(folder);
    pending.collectionName = std::move(collectionName);
    pending.fileNumber = fileNumber;
    pending.baseNumber = fileNumber;
    pending.suggestedFileName = std::move(file.suggestedFileName);
    pending.removeFromCard = std::move(file.removeFromCard);
    pending.isOnCard = std::move(file.isOnCard);
    return pending;
}

/// Taken names a frame moves past, across all its attempts, before it waits as after any other
/// failure: a file system that answers every name "taken" must not keep it renumbering.
constexpr int maxNamesTaken = 8;

/// Where a waiting frame is kept, after hold.
enum class Holding {
    /// On the card, in a file of its own, or in memory within the budget.
    kept,
    /// In memory beyond the budget: kept all the same, but nothing else can be.
    beyondBudget,
    /// Nothing holds it any more: the camera let go of it while the program had no copy.
    lost,
};

/// The cause in the words the user is told; a way out of Documents names the link.
std::string causeInWords(std::error_code error)
{
    if (error == make_error_code(FileWriterError::urlOutsideOfDocuments))
        return localized(LocalizedString::cameraControlErrorsSaveOutsideDocuments);
    return saveFailureCause(error);
}

/// Where a frame not saved yet waits, for the count the screen shows.
struct UnsavedState
{
    std::function<bool()> onCard;
    bool heldInFile = false;
};

} // namespace

struct DefaultCameraBehavior::Core : std::enable_shared_from_this<DefaultCameraBehavior::Core>
{
    Core(Logger &log, FileWriter &writer, OperationQueue &main,
         std::shared_ptr<SeriesClock> seriesClock, std::filesystem::path documents,
         std::shared_ptr<FrameNames> names, std::shared_ptr<HeldFrames> held,
         std::size_t budget)
        : logger(log)
        , fileWriter(writer)
        , mainQueue(main)
        , clock(std::move(seriesClock))
        , documentsFolder(std::move(documents))
        , frameNames(std::move(names))
        , fileSaves(std::make_shared<detail::FileSaves>(main))
        , heldFrames(std::move(held))
        , memoryBudget(budget)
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
    bool takeFrame(const std::shared_ptr<Run> &run, std::uint64_t frame, TimePoint &frameStart,
                   std::stop_token abandoned);
    TimePoint farFuture() const { return clock->now() + std::chrono::hours(24 * 365 * 100); }
    std::optional<SeriesError> refusal(const std::filesystem::path &folder,
                                       const std::string &collectionName) const;
    std::optional<SeriesError> nameRefusal(const std::string &collectionName) const;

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
    /// Publishes a frame's camera failure as its one value; the same error on
    /// repeatedCameraFailureLimit frames in a row makes that value the series' end.
    void failFrame(Run &run, const SeriesError &failure);
    void finishRun(const std::shared_ptr<Run> &run);
    void observeExtraFiles(const AnyCamera &camera);
    void reapFinishedRuns();
    void stopRun(Run &run);

    // --- the main thread: saving ---
    /// Starts the save; `saveId` continues a save already counted (a retry) under its id.
    void save(PendingSave pending, std::optional<std::uint64_t> saveId = std::nullopt);
    void saveFrame(const std::shared_ptr<Run> &run, std::uint64_t frame, CameraExposure exposure,
                   bool publishes);
    void saved(PendingSave pending, std::uint64_t saveId, const std::filesystem::path &path,
               const FileResult &result);
    /// The attempt failed: the frame's value goes out (its picture) and it waits for its next
    /// attempt; a frame that can be held nowhere stops its series.
    void failAttempt(PendingSave pending, std::error_code error);
    /// A frame is kept in memory beyond the budget, as nothing else can keep it: its series
    /// stops, saying so, before a further frame needs room too.
    void stopForNoRoom(const std::shared_ptr<Run> &run, std::uint64_t exposure,
                       std::error_code error);
    /// The attempt failed: the frame waits for its next one, kept where it can be.
    Holding park(PendingSave &pending, std::error_code error);
    /// Keeps a waiting frame where it survives the camera letting go of it, and its bytes in
    /// memory only while no file holds it: within the budget, or beyond it when nothing else
    /// can. A frame's bytes go only once its own file, or the camera's card, holds it.
    Holding hold(PendingSave &pending);
    /// Writes the frame to a file of its own in the private folder; false when there is none
    /// or it fails (the cause is kept for the screen).
    bool keepInFile(PendingSave &pending);
    /// The frame is gone for good: it no longer waits, and the screen says so.
    void lose(std::uint64_t unsavedId, const PendingSave &pending);
    /// The first attempt of the frame has ended: the loop may take the next.
    void settle(const std::shared_ptr<Run> &run, std::uint64_t exposure);
    /// A new picture has come: whether the camera kept the frames before it on its card, as far
    /// as the saved frame kept back for the purpose (`cardProbe`) and the waiting ones show.
    void learnWhetherTheCardKeepsFrames();
    /// The frame kept back on the card to learn from is let go of.
    void flushCardProbe();
    /// Whether the camera's card can be trusted to keep `pending` until it is saved.
    bool cardKeeps(const PendingSave &pending) const
    {
        return pending.onCard() && (!pending.isOnCard || (cameraKeepsFrames && !cameraLetsFramesGo));
    }
    /// Its number stays its own while it waits: no frame of any series is handed it.
    void ownNumber(PendingSave &pending);
    /// The series waits for the disk: the screen says so (main thread).
    void setWaitingForDisk(bool waits);
    /// Waits until `ready` holds, a stop, or the run is abandoned; past a moment's grace the
    /// screen says the series waits for the disk. False when stopped.
    bool waitForDisk(const std::shared_ptr<Run> &run, std::stop_token abandoned,
                     const std::function<bool()> &ready);
    std::filesystem::path inDocuments(const std::filesystem::path &folder) const
    {
        return folder.is_absolute() ? folder : documentsFolder / folder;
    }
    void retry(std::uint64_t unsavedId);
    /// The frames whose pause is over go again.
    void retryDue();
    /// A later frame has come: the frames past their pauses go again (the oldest first, the
    /// rest once it is saved), and a frame the camera no longer holds is kept by the program.
    void laterFrame();
    void retryAllWaiting();
    void publishUnsaved();
    UnsavedFrames countUnsaved() const;
    /// Runs the keeper thread that wakes for the next retry while frames wait; ends it when
    /// none does.
    void updateKeeper();
    void keeperLoop(std::stop_token stop);
    void endKeeper();
    /// Room for one more frame's save in memory: a slow disk holds the series back rather than
    /// letting frames pile up.
    bool hasRoomForASave() const
    {
        return waitingSaves.load() < maxWaitingSaves && waitingBytes.load() < memoryBudget;
    }
    /// Room for one more waiting frame's bytes on their way to the disk: frames read back from
    /// their files go a few at a time, not all at once.
    bool hasRoomForARetry() const { return waitingBytes.load() < memoryBudget; }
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

    /// Saves handed to the writer and not yet answered, and their bytes.
    std::atomic<std::size_t> waitingSaves{0};
    std::atomic<std::size_t> waitingBytes{0};

    /// Where frames the camera no longer holds are kept until saved; none: in memory only.
    std::shared_ptr<HeldFrames> heldFrames;
    /// The bytes that may wait in memory: frames on their way to the disk, and waiting frames
    /// that no file holds.
    const std::size_t memoryBudget;
    // Main thread only: the frames not saved yet (those waiting for their next attempt in
    // `waiting`), the bytes the waiting ones hold in memory, and the latest cause.
    std::map<std::uint64_t, PendingSave> waiting;
    std::map<std::uint64_t, UnsavedState> unsaved;
    std::uint64_t nextUnsavedId = 1;
    std::size_t heldBytes = 0;
    std::string lastCause;
    /// Why the latest frame could not go to the private folder; empty once one could.
    std::string heldCause;
    /// Frames gone for good in this behaviour's life.
    std::uint64_t lostFrames = 0;
    /// The camera has let go of a frame before it was saved (it keeps only its latest picture,
    /// or lost its card): its card can no longer be trusted to keep a frame.
    bool cameraLetsFramesGo = false;
    /// A frame was still on the camera's card after a later capture: the card keeps frames, and
    /// the next frame need not wait for the one before to be saved.
    bool cameraKeepsFrames = false;
    /// Until the camera has shown which it does: the latest saved frame, left on the card until
    /// the next picture comes, to see whether that picture replaced it.
    struct CardProbe
    {
        std::function<bool()> isOnCard;
        std::function<void()> removeFromCard;
    };
    std::optional<CardProbe> cardProbe;
    /// The loop waits for the disk, and the screen says so.
    bool waitingForDisk = false;
    std::shared_ptr<CurrentValueSubject<UnsavedFrames>> unsavedSubject =
        std::make_shared<CurrentValueSubject<UnsavedFrames>>(UnsavedFrames{});

    /// The keeper's next deadline (the clock's ticks), noDue when none.
    static constexpr TimePoint::rep noDue = std::numeric_limits<TimePoint::rep>::max();
    std::atomic<TimePoint::rep> keeperDue{noDue};
    std::jthread keeper;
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
        // while: such a frame is refused by its save and waits, the series goes on.
        if (auto refused = frame == 1 ? refusal(*folder, current.collectionName)
                                      : nameRefusal(current.collectionName)) {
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
            return hasRoomForASave() && (!run->slot.mustSettle || run->slot.settled);
        };
        if (!waitForDisk(run, abandoned, diskReady))
            break;
        if (abandoned.stop_requested() || !run->running)
            break;
        TimePoint frameStart = clock->now();
        if (!takeFrame(run, frame, frameStart, abandoned))
            break;
        // Wait out the rest of the interval between frame starts; a stop ends the wait.
        const TimePoint nextStart = frameStart + clampedDuration(run->secondsPerFrame);
        if (clock->now() < nextStart)
            clock->waitUntil(nextStart, run->stopWaiting.get_token(), [] { return false; });
    }
    postToMain([run](Core &core) { core.finishRun(run); });
    const auto clockOfRun = clock;
    run->finished = true;
    clockOfRun->wake();
    clockOfRun->threadFinished();
}

bool DefaultCameraBehavior::Core::takeFrame(const std::shared_ptr<Run> &run, std::uint64_t frame,
                                            TimePoint &frameStart, std::stop_token abandoned)
{
    {
        std::lock_guard lock(run->mutex);
        run->slot = FrameSlot{};
        run->slot.number = frame;
    }
    double exposureSeconds = 0;
    double timeout = 0;
    // How long a frame waits for the camera's own exposure counts from its first try.
    const TimePoint firstTry = frameStart;
    for (;;) {
        postToMain([run, frame](Core &core) {
            // A run that was stopped or replaced never exposes again.
            const bool mayExpose = core.isCurrent(*run) && run->running;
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
            clock->waitUntil(deadline, abandoned, [&] {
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
    postToMain([run, noAnswer](Core &core) {
        // End the camera's wait for the exposure that hangs, timed or bulb, so that the next
        // frame can start; its picture, should it still come, is saved as this frame.
        if (core.isCurrent(*run))
            run->camera.giveUpExposure();
        core.failFrame(*run, cameraFailure(noAnswer));
    });
    return true;
}

std::optional<SeriesError>
DefaultCameraBehavior::Core::nameRefusal(const std::string &collectionName) const
{
    if (collectionName.find('/') != std::string::npos ||
        collectionName.find('\0') != std::string::npos)
        return SeriesError{SeriesError::Code::collectionOutsideDocuments, std::nullopt,
                           "collection name \"" + collectionName +
                               "\" refused: a name must not contain \"/\""};
    return std::nullopt;
}

std::optional<SeriesError>
DefaultCameraBehavior::Core::refusal(const std::filesystem::path &folder,
                                     const std::string &collectionName) const
{
    if (auto refused = nameRefusal(collectionName))
        return refused;
    const auto resolved = folder.is_absolute() ? folder : documentsFolder / folder;
    if (!isWithin(resolved, documentsFolder))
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
    if (result)
        learnWhetherTheCardKeepsFrames();
    // Nothing of it is on a card (removeFromCard unset) or the card keeps it: the next frame
    // need not wait for its save.
    const bool mustSettle = result && result->removeFromCard && result->isOnCard &&
                            (!cameraKeepsFrames || cameraLetsFramesGo);
    bool late = false;
    {
        // Marked in the same hold of the lock as the check: the camera's own timeout and the
        // loop's deadline may end a frame at the same moment, and only one of them is its
        // value; marked after the frame's picture or failure has gone on, the mark could land
        // on the next frame's slot.
        std::lock_guard lock(run->mutex);
        late = run->slot.number != frame || run->slot.closed || run->slot.answered.has_value();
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
        // The frame was given up, but the camera delivered it after all: keep it.
        logger.warning("frame " + std::to_string(frame) +
                       " arrived after it had been given up; it is saved all the same");
        saveFrame(run, frame, std::move(*result), /*publishes=*/false);
        return;
    }

    if (result) {
        run->repeatedCameraFailures = 0;
        // Published once saved: a frame has one value, the picture or why it was not kept.
        saveFrame(run, frame, std::move(*result), /*publishes=*/true);
    } else {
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
        publish(run, std::unexpected(failure));
        return;
    }
    SeriesError stopped = failure;
    stopped.endsSeries = true;
    stopped.message = formatted(LocalizedString::cameraControlErrorsRepeatedCameraFailure,
                                {run.repeatedCameraFailures, failure.message});
    logger.error(stopped.message);
    publish(run, std::unexpected(stopped));
    stopRun(run);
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
                                            CameraExposure exposure, bool publishes)
{
    if (!run->folder)
        return;
    std::uint64_t fileNumber = 0;
    {
        std::lock_guard lock(run->mutex);
        fileNumber = frame + run->numberOffset;
    }
    auto pending = pendingSave(run, publishes, frame, std::move(exposure), inDocuments(*run->folder),
                               settingsCopy().collectionName, fileNumber);
    pending.settlesSlot = publishes;
    save(std::move(pending));
    if (publishes)
        laterFrame();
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
    std::weak_ptr<Core> weakSelf = weak_from_this();
    fileSaves->waitAll([weakSelf, run] {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        if (self->isCurrent(*run) && run->running)
            self->stopRun(*run);
        // The series has ended: no picture comes to learn from.
        self->flushCardProbe();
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
        {
            std::lock_guard lock(self->lastFrameMutex);
            frame = self->lastFrame;
        }
        if (!frame) {
            const auto current = self->settingsCopy();
            if (!current.collectionDirectoryUrl) {
                self->logger.error("the camera delivered \"" + file.suggestedFileName +
                                   "\" but no collection folder is set; it is not saved");
                return;
            }
            frame = LastFrame{*current.collectionDirectoryUrl, current.collectionName, 1};
        }
        auto pending = pendingSave(nullptr, false, frame->fileNumber, file,
                                   self->inDocuments(frame->folder), frame->collectionName,
                                   frame->fileNumber);
        if (self->currentRun)
            pending.documents = self->currentRun->documents;
        self->save(std::move(pending));
    });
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

void DefaultCameraBehavior::Core::save(PendingSave pending, std::optional<std::uint64_t> saveId)
{
    // A retry stays the save it was, so that a stop waits for it to the end.
    if (!saveId)
        saveId = fileSaves->add();
    const auto &run = pending.run;
    const auto failBeforeWriting = [&](std::error_code error) {
        failAttempt(std::move(pending), error);
        fileSaves->finish(*saveId);
    };
    if (auto refused = refusal(pending.folder, pending.collectionName)) {
        logger.error(refused->message);
        failBeforeWriting(make_error_code(FileWriterError::urlOutsideOfDocuments));
        return;
    }
    if (!pending.data && pending.heldFile) {
        auto kept = HeldFrames::read(*pending.heldFile);
        if (!kept) {
            logger.error("Unable to read the held frame " + pending.heldFile->string() + ": " +
                         kept.error().message());
            failBeforeWriting(kept.error());
            return;
        }
        pending.data = std::make_shared<std::vector<std::byte>>(std::move(kept->second));
    }
    if (!pending.data) {
        // Its bytes were let go for the card's copy; nothing can be written until the program
        // is given the picture again.
        failBeforeWriting(pending.lastError);
        return;
    }

    // Its own number (or the one it moved to for good) if that is free. Where a file stands
    // under that name, or another frame owns the number (one an earlier run held, say), it
    // moves for good after the highest number the series handed out, never onto a number
    // another frame owns, so that names keep the order of capture. A name that another write
    // has in hand (a second camera's) moves it to the next numbers for this attempt only.
    // Every move counts towards one bound across all its attempts.
    auto reserved = frameNames->reserve(pending.folder, pending.collectionName,
                                        pending.fileNumber, pending.suggestedFileName, 1,
                                        pending.owner);
    bool movesForGood = false;
    if (!reserved) {
        const bool takenForGood =
            isOnDisk(pending.folder / FrameNames::fileName(pending.collectionName,
                                                         pending.fileNumber,
                                                         pending.suggestedFileName)) ||
            frameNames->isOwned(pending.folder, pending.collectionName, pending.fileNumber,
                                pending.owner);
        if (takenForGood && pending.namesTaken + 1 < maxNamesTaken) {
            ++pending.namesTaken;
            std::uint64_t from = pending.fileNumber + 1;
            if (run) {
                std::lock_guard lock(run->mutex);
                from = std::max(from, run->highestNumber + 1);
            }
            reserved = frameNames->reserve(pending.folder, pending.collectionName, from,
                                           pending.suggestedFileName,
                                           FrameNames::maxNumbersTried, pending.owner);
            movesForGood = true;
        }
        while (!reserved && !takenForGood && pending.namesTaken + 1 < maxNamesTaken) {
            ++pending.namesTaken;
            ++pending.namesTakenThisAttempt;
            ++pending.fileNumber;
            reserved = frameNames->reserve(pending.folder, pending.collectionName,
                                           pending.fileNumber, pending.suggestedFileName, 1,
                                           pending.owner);
        }
    }
    if (!reserved) {
        failBeforeWriting(std::make_error_code(std::errc::file_exists));
        return;
    }
    auto [path, number] = std::move(*reserved);
    if (pending.heldFile) {
        // The name goes into the frame's own file before anything reaches Documents: a kill
        // during the write leaves a file that the next start finds saved under it, not one it
        // saves a second time. Where the note cannot be written (the private folder's disk is
        // full) the frame still goes under the name its file was kept for, under which the
        // next start looks for it by its bytes; under any other it waits.
        if (const auto noted =
                HeldFrames::noteSaving(*pending.heldFile, path.filename().string())) {
            const bool foundWithoutANote =
                path.filename() == FrameNames::fileName(pending.collectionName,
                                                        pending.heldNumber,
                                                        pending.suggestedFileName);
            logger.error("Unable to note the save of the held frame " +
                         pending.heldFile->string() + ": " + noted.message());
            if (!foundWithoutANote) {
                frameNames->release(path);
                failBeforeWriting(noted);
                return;
            }
        }
    }
    if (run) {
        std::lock_guard lock(run->mutex);
        // A number it has for this attempt only moves nothing after it.
        if (pending.namesTakenThisAttempt == 0)
            run->highestNumber = std::max(run->highestNumber, number);
        // A frame moved for good keeps its new number whether or not this write succeeds:
        // later frames count on after it at once, or a frame taken while it waits would be
        // given the same number.
        if (movesForGood && number > pending.exposure)
            run->numberOffset = std::max(run->numberOffset, number - pending.exposure);
    }
    pending.fileNumber = number;
    if (movesForGood) {
        pending.baseNumber = number;
        // A waiting frame's claim moves with it.
        if (pending.owner != 0) {
            frameNames->disown(pending.owner);
            pending.owner = frameNames->own(pending.folder, pending.collectionName, number);
        }
    }
    {
        std::lock_guard lock(lastFrameMutex);
        lastFrame = LastFrame{pending.folder, pending.collectionName, number};
    }
    ++waitingSaves;
    waitingBytes += pending.data->size();
    std::weak_ptr<Core> weakSelf = weak_from_this();
    auto saves = fileSaves;
    auto names = frameNames;
    // The writer reads the bytes the frame keeps for its value: held once while they wait.
    std::shared_ptr<const std::vector<std::byte>> bytes = pending.data;
    auto documents = pending.documents;
    fileWriter.writeShared(
        std::move(bytes), path,
        [weakSelf, saves, names, saveId = *saveId, path,
         pending = std::move(pending)](FileResult result) mutable {
            names->release(path);
            if (const auto self = weakSelf.lock())
                self->saved(std::move(pending), saveId, path, result);
            else
                saves->finish(saveId);
        },
        FileWriter::WriteMode::createNew, std::move(documents));
}

void DefaultCameraBehavior::Core::saved(PendingSave pending, std::uint64_t saveId,
                                        const std::filesystem::path &path,
                                        const FileResult &result)
{
    --waitingSaves;
    waitingBytes -= pending.data->size();
    clock->wake();
    const auto run = pending.run;
    // Someone else put a file under the name after it was checked: it moves past it, never
    // replacing it. A name answered "taken" with nothing under it is taken for a moment only:
    // the frame keeps its number, and its place in the order of capture, and waits.
    if (!result && result.error() == std::errc::file_exists && isOnDisk(path) &&
        ++pending.namesTaken < maxNamesTaken) {
        save(std::move(pending), saveId);
        return;
    }
    if (result) {
        // Kept under its final name: only now may the camera's card, or the program's own
        // file, let it go. While it is not known whether the camera keeps its frames, the
        // series' latest saved frame stays on the card until the next picture shows it.
        if (pending.removeFromCard) {
            if (pending.isOnCard && pending.settlesSlot && !cameraKeepsFrames &&
                !cameraLetsFramesGo) {
                flushCardProbe();
                cardProbe = CardProbe{pending.isOnCard, pending.removeFromCard};
            } else {
                pending.removeFromCard();
            }
        }
        if (pending.heldFile)
            HeldFrames::release(*pending.heldFile);
        frameNames->disown(std::exchange(pending.owner, 0));
        if (pending.settlesSlot)
            settle(run, pending.exposure);
        if (pending.unsavedId != 0) {
            unsaved.erase(pending.unsavedId);
            logger.warning("Saved image file " + path.filename().string() + " after " +
                           std::to_string(pending.failedAttempts) + " failed attempt(s)");
        }
        if (run && pending.publishes && !pending.published)
            publishSaved(*run, SeriesFrameResult(std::move(*pending.data)));
        fileSaves->finish(saveId);
        // The disk takes frames again: those waiting go now, and those an earlier run held.
        retryAllWaiting();
        if (heldFrames)
            heldFrames->diskTakesFiles();
        publishUnsaved();
        return;
    }

    const bool firstFailure = pending.failedAttempts == 0;
    const std::string failure = "Unable to save image file: " + path.filename().string() + ": " +
                                result.error().message();
    if (firstFailure) {
        std::cout << "save failed: "
                  << describe(SeriesError{SeriesError::Code::saveFailed, std::nullopt, failure})
                  << std::endl;
        logger.error(failure);
    } else {
        logger.warning(failure + " (attempt " + std::to_string(pending.failedAttempts + 1) + ")");
    }
    failAttempt(std::move(pending), result.error());
    fileSaves->finish(saveId);
}

void DefaultCameraBehavior::Core::failAttempt(PendingSave pending, std::error_code error)
{
    const auto run = pending.run;
    // The frame's one value is its picture, kept though not on disk yet.
    std::optional<std::vector<std::byte>> picture;
    if (run && pending.publishes && !pending.published && pending.data) {
        picture = *pending.data;
        pending.published = true;
    }
    const std::uint64_t exposure = pending.exposure;
    // A failure never ends the night: the frame waits and is tried again, kept on the card or
    // by the program. Only a frame that can be kept nowhere stops the series.
    const bool settles = pending.settlesSlot;
    const Holding holding = park(pending, error);
    if (settles)
        settle(run, exposure);
    if (picture)
        publish(*run, SeriesFrameResult(std::move(*picture)));
    if (holding == Holding::beyondBudget)
        stopForNoRoom(run, exposure, error);
    publishUnsaved();
}

void DefaultCameraBehavior::Core::stopForNoRoom(const std::shared_ptr<Run> &run,
                                                std::uint64_t exposure, std::error_code error)
{
    if (!run || !isCurrent(*run) || !run->running)
        return;
    SeriesError stopped{SeriesError::Code::saveFailed, std::nullopt,
                        formatted(LocalizedString::cameraControlErrorsCannotHoldFrame,
                                  {exposure, causeInWords(error)})};
    stopped.endsSeries = true;
    logger.error(stopped.message);
    publish(*run, std::unexpected(stopped));
    stopRun(*run);
}

Holding DefaultCameraBehavior::Core::park(PendingSave &pending, std::error_code error)
{
    ++pending.failedAttempts;
    pending.lastError = error;
    // The next attempt starts from its number again, not from where taken names moved it.
    pending.fileNumber = pending.baseNumber;
    pending.namesTakenThisAttempt = 0;
    lastCause = causeInWords(error);
    const auto pauses = DefaultCameraBehavior::retryPauses;
    const auto pause = pauses[std::min<std::size_t>(pending.failedAttempts, pauses.size()) - 1];
    pending.retryAt = clock->now() + clampedDuration(pause);
    if (pending.unsavedId == 0)
        pending.unsavedId = nextUnsavedId++;
    const auto holding = hold(pending);
    const auto id = pending.unsavedId;
    if (holding == Holding::lost) {
        lose(id, pending);
        updateKeeper();
        return holding;
    }
    ownNumber(pending);
    unsaved[id] = UnsavedState{[onCard = pending.removeFromCard != nullptr,
                                check = pending.isOnCard] { return onCard && (!check || check()); },
                               pending.heldFile.has_value()};
    waiting.insert_or_assign(id, std::move(pending));
    updateKeeper();
    return holding;
}

Holding DefaultCameraBehavior::Core::hold(PendingSave &pending)
{
    // The file holds it: memory keeps nothing of it.
    if (pending.heldFile) {
        pending.data.reset();
        return Holding::kept;
    }
    const bool onCard = pending.onCard();
    if (!pending.data)
        return onCard ? Holding::kept : Holding::lost;
    // The camera no longer holds it, or may replace it with its next picture: a file of its
    // own first.
    if (!cardKeeps(pending) && keepInFile(pending)) {
        pending.data.reset();
        return Holding::kept;
    }
    const auto size = pending.data->size();
    if (heldBytes + size <= memoryBudget) {
        heldBytes += size;
        return Holding::kept;
    }
    if (onCard && keepInFile(pending)) {
        // Beyond the budget its bytes go once its own file holds it.
        pending.data.reset();
        return Holding::kept;
    }
    if (onCard && !cameraLetsFramesGo) {
        // A camera that has let go of none of its frames keeps this one on its card too.
        logger.warning("frame " + std::to_string(pending.exposure) +
                       " is left on the camera's card only: no room to keep it in memory");
        pending.data.reset();
        return Holding::kept;
    }
    // Kept all the same: a frame already taken is never let go.
    heldBytes += size;
    return Holding::beyondBudget;
}

bool DefaultCameraBehavior::Core::keepInFile(PendingSave &pending)
{
    if (!heldFrames || !pending.data)
        return false;
    const auto folder =
        pending.folder.is_absolute() ? pending.folder : documentsFolder / pending.folder;
    auto kept = heldFrames->keep(HeldFrameTarget{folder, pending.collectionName,
                                                 pending.baseNumber, pending.suggestedFileName},
                                 *pending.data);
    if (!kept) {
        heldCause = causeInWords(kept.error());
        logger.error("Unable to keep frame " + std::to_string(pending.exposure) + " in " +
                     heldFrames->folder().string() + ": " + kept.error().message());
        return false;
    }
    pending.heldFile = std::move(*kept);
    pending.heldNumber = pending.baseNumber;
    heldCause.clear();
    return true;
}

void DefaultCameraBehavior::Core::settle(const std::shared_ptr<Run> &run, std::uint64_t exposure)
{
    if (!run)
        return;
    {
        std::lock_guard lock(run->mutex);
        if (run->slot.number == exposure)
            run->slot.settled = true;
    }
    clock->wake();
}

void DefaultCameraBehavior::Core::learnWhetherTheCardKeepsFrames()
{
    if (cardProbe) {
        if (cardProbe->isOnCard())
            cameraKeepsFrames = true;
        else
            cameraLetsFramesGo = true;
        flushCardProbe();
    }
    for (const auto &[id, pending] : waiting) {
        if (!pending.removeFromCard || !pending.isOnCard)
            continue;
        if (pending.isOnCard())
            cameraKeepsFrames = true;
        else
            cameraLetsFramesGo = true;
    }
}

void DefaultCameraBehavior::Core::flushCardProbe()
{
    if (const auto probe = std::exchange(cardProbe, std::nullopt))
        probe->removeFromCard();
}

void DefaultCameraBehavior::Core::ownNumber(PendingSave &pending)
{
    if (pending.owner == 0)
        pending.owner =
            frameNames->own(pending.folder, pending.collectionName, pending.baseNumber);
}

void DefaultCameraBehavior::Core::setWaitingForDisk(bool waits)
{
    waitingForDisk = waits;
    publishUnsaved();
}

bool DefaultCameraBehavior::Core::waitForDisk(const std::shared_ptr<Run> &run,
                                              std::stop_token abandoned,
                                              const std::function<bool()> &ready)
{
    const auto readyOrAbandoned = [&] { return ready() || abandoned.stop_requested(); };
    if (readyOrAbandoned())
        return !abandoned.stop_requested();
    // A disk a little slower than one frame is no news; one that holds the series back is.
    if (clock->waitUntil(clock->now() + clampedDuration(diskWaitBeforeSayingSo),
                         run->stopWaiting.get_token(), readyOrAbandoned))
        return !abandoned.stop_requested();
    if (!run->running || abandoned.stop_requested())
        return false;
    logger.warning("the series waits for the disk, which saves frames more slowly than the "
                   "camera takes them");
    postToMain([](Core &core) { core.setWaitingForDisk(true); });
    const bool waited =
        clock->waitUntil(farFuture(), run->stopWaiting.get_token(), readyOrAbandoned);
    postToMain([](Core &core) { core.setWaitingForDisk(false); });
    return waited && !abandoned.stop_requested();
}

void DefaultCameraBehavior::Core::lose(std::uint64_t unsavedId, const PendingSave &pending)
{
    logger.error("frame " + std::to_string(pending.exposure) +
                 " is lost: the camera let go of it before it could be saved or kept");
    ++lostFrames;
    frameNames->disown(pending.owner);
    unsaved.erase(unsavedId);
    // Last: `pending` may be the waiting entry itself.
    waiting.erase(unsavedId);
}

void DefaultCameraBehavior::Core::retry(std::uint64_t unsavedId)
{
    const auto found = waiting.find(unsavedId);
    if (found == waiting.end())
        return;
    PendingSave pending = std::move(found->second);
    waiting.erase(found);
    if (pending.data)
        heldBytes -= std::min(heldBytes, pending.data->size());
    save(std::move(pending));
    updateKeeper();
}

void DefaultCameraBehavior::Core::retryDue()
{
    const auto now = clock->now();
    std::vector<std::uint64_t> due;
    for (const auto &[id, pending] : waiting)
        if (pending.retryAt <= now)
            due.push_back(id);
    for (const auto id : due) {
        if (!hasRoomForARetry()) {
            // The rest go after a short pause, or as soon as one of these is saved.
            waiting.at(id).retryAt = now + clampedDuration(DefaultCameraBehavior::retryPauses[0]);
            continue;
        }
        retry(id);
    }
    updateKeeper();
    publishUnsaved();
}

void DefaultCameraBehavior::Core::laterFrame()
{
    const auto pauses = DefaultCameraBehavior::retryPauses.size();
    std::optional<std::uint64_t> oldest;
    std::vector<std::uint64_t> lost;
    std::optional<std::uint64_t> beyondBudget;
    for (auto &[id, pending] : waiting) {
        // A camera that let go of a frame it held (a newer picture under its handle): the
        // program keeps it now, in its own file where it can.
        if (pending.removeFromCard && !pending.onCard())
            cameraLetsFramesGo = true;
        if (!pending.onCard() && !pending.heldFile) {
            if (pending.data)
                heldBytes -= std::min(heldBytes, pending.data->size());
            const auto holding = hold(pending);
            if (holding == Holding::lost) {
                lost.push_back(id);
                continue;
            }
            if (holding == Holding::beyondBudget && !beyondBudget)
                beyondBudget = id;
            unsaved[id].heldInFile = pending.heldFile.has_value();
        }
        if (!oldest && pending.failedAttempts > static_cast<int>(pauses))
            oldest = id;
    }
    for (const auto id : lost)
        lose(id, waiting.at(id));
    if (beyondBudget) {
        const auto &pending = waiting.at(*beyondBudget);
        stopForNoRoom(pending.run, pending.exposure, pending.lastError);
    }
    if (oldest)
        retry(*oldest);
    publishUnsaved();
}

void DefaultCameraBehavior::Core::retryAllWaiting()
{
    std::vector<std::uint64_t> ids;
    for (const auto &[id, pending] : waiting)
        ids.push_back(id);
    // Oldest first, as many as memory has room for; each one saved sends the next.
    for (const auto id : ids) {
        if (!hasRoomForARetry())
            break;
        retry(id);
    }
}

UnsavedFrames DefaultCameraBehavior::Core::countUnsaved() const
{
    UnsavedFrames frames;
    for (const auto &[id, state] : unsaved) {
        if (state.onCard && state.onCard()) {
            ++frames.onCard;
            continue;
        }
        ++frames.held;
        if (!state.heldInFile)
            ++frames.inMemoryOnly;
    }
    if (frames.count() > 0)
        frames.cause = lastCause;
    if (heldFrames && frames.inFiles() > 0)
        frames.keptIn = heldFrames->folder().string();
    if (frames.inMemoryOnly > 0)
        frames.inMemoryCause = heldCause;
    frames.lost = lostFrames;
    frames.waitingForDisk = waitingForDisk;
    return frames;
}

void DefaultCameraBehavior::Core::publishUnsaved()
{
    const auto frames = countUnsaved();
    if (frames != unsavedSubject->value())
        unsavedSubject->send(frames);
}

void DefaultCameraBehavior::Core::updateKeeper()
{
    if (waiting.empty()) {
        endKeeper();
        return;
    }
    TimePoint next = TimePoint::max();
    for (const auto &[id, pending] : waiting)
        next = std::min(next, pending.retryAt);
    keeperDue = next.time_since_epoch().count();
    if (!keeper.joinable()) {
        clock->threadStarted();
        keeper = std::jthread([this](std::stop_token stop) { keeperLoop(std::move(stop)); });
    }
    clock->wake();
}

void DefaultCameraBehavior::Core::keeperLoop(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        const auto due = keeperDue.load();
        const TimePoint deadline =
            due == noDue ? farFuture() : TimePoint(TimePoint::duration(due));
        const bool changed =
            clock->waitUntil(deadline, stop, [&] { return keeperDue.load() != due; });
        if (stop.stop_requested())
            break;
        auto expected = due;
        if (!changed && due != noDue && keeperDue.compare_exchange_strong(expected, noDue))
            postToMain([](Core &core) { core.retryDue(); });
    }
    const auto clockOfKeeper = clock;
    clockOfKeeper->threadFinished();
}

void DefaultCameraBehavior::Core::endKeeper()
{
    keeperDue = noDue;
    if (!keeper.joinable())
        return;
    keeper.request_stop();
    clock->wake();
    keeper.join();
    keeper = std::jthread();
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
    core_->endKeeper();
    core_->flushCardProbe();
    for (const auto &[id, pending] : core_->waiting)
        if (!pending.heldFile)
            core_->frameNames->disown(pending.owner);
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
    }
    if (!core.currentCamera || !(*core.currentCamera == camera)) {
        // Another camera: whether its card keeps its frames is learnt afresh.
        core.flushCardProbe();
        core.cameraKeepsFrames = false;
    }
    core.currentCamera = camera;
    core.observeExtraFiles(camera);
    auto run = std::make_shared<Run>(++core.generation, camera, core.settingsCopy());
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
    return core_->countUnsaved();
}

std::shared_ptr<Publisher<UnsavedFrames>> DefaultCameraBehavior::unsavedFramesChanges()
{
    return core_->unsavedSubject;
}

std::string DefaultCameraBehavior::nextFrameStem() const
{
    const auto settings = core_->settingsCopy();
    if (!settings.collectionDirectoryUrl)
        return CameraBehavior::nextFrameStem();
    return core_->frameNames->firstFreeStem(core_->inDocuments(*settings.collectionDirectoryUrl),
                                            settings.collectionName);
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
