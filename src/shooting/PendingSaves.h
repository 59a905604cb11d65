// The frames of the series on their way to the disk: their saves, holds, retries and numbers.
#pragma once

#include "camera/CameraError.h"
#include "shooting/CameraBehavior.h"
#include "shooting/SeriesClock.h"
#include "shooting/UnsavedFrames.h"
#include "library/FileWriter.h"
#include "platform/reactive/CurrentValueSubject.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace orbiscribe {

class FrameNames;
class HeldFrames;
class Logger;
class OperationQueue;
namespace detail {
class FileSaves;
}

/// The series a frame belongs to, as far as its save needs it (all calls on the main thread).
class SavingSeries
{
public:
    virtual ~SavingSeries() = default;
    /// The highest number the series handed out for good in the collection it numbers in;
    /// 0 for any other collection.
    virtual std::uint64_t highestNumber(const std::filesystem::path &folder,
                                        const std::string &collectionName) = 0;
    /// Frame `exposure` has `number` in `folder` and `collectionName`: for good (the series
    /// counts on past it) unless it has it for this attempt only; moved for good, later frames
    /// count on after it at once. A collection the series no longer numbers in (a late frame's)
    /// moves nothing.
    virtual void numbered(std::uint64_t exposure, const std::filesystem::path &folder,
                          const std::string &collectionName, std::uint64_t number,
                          bool forThisAttemptOnly, bool movedForGood) = 0;
    /// The first attempt of frame `exposure` has ended: the loop may take the next.
    virtual void settle(std::uint64_t exposure) = 0;
};

/// What the saves tell the series loop (main thread).
class SeriesTies
{
public:
    virtual ~SeriesTies() = default;
    /// Why nothing may be written into `folder` under `collectionName`; none when it may.
    virtual std::optional<SeriesError> refusal(const std::filesystem::path &folder,
                                               const std::string &collectionName) const = 0;
    /// A shot's first file goes under this number, claimed by `owner` (FrameNames; 0: none):
    /// the files the camera sends after it, outside any frame, are the shot's own and follow it.
    virtual void writing(const std::filesystem::path &folder, const std::string &collectionName,
                         std::uint64_t number, std::uint64_t owner) = 0;
    /// A frame's one value, while its series runs.
    virtual void publish(SavingSeries &series, const SeriesFrameResult &result) = 0;
    /// A saved frame's picture, also after a stop, as long as the series has not completed.
    virtual void publishSaved(SavingSeries &series, const SeriesFrameResult &result) = 0;
    /// A frame is kept in memory beyond the budget, as nothing else can keep it: its series
    /// stops, saying so, before a further frame needs room too.
    virtual void stopForNoRoom(SavingSeries &series, std::uint64_t exposure,
                               std::error_code error) = 0;
};

/// One file on its way to the disk, with what is done once it is there.
struct PendingSave
{
    /// The series it belongs to; none for a file that came outside any series.
    std::shared_ptr<SavingSeries> run;
    /// Set for a frame's own picture: the frame's one value is published once its first
    /// attempt has ended (the picture, kept on disk or waiting to be tried again). Other files
    /// (the second file of a shot, a frame that came after it was given up) publish nothing.
    bool publishes = false;
    /// The exposure's number, for the messages.
    std::uint64_t exposure = 0;
    /// None once a frame waiting for its next attempt gave up its bytes (kept in a file of
    /// its own, or on the camera's card).
    std::shared_ptr<std::vector<std::byte>> data;
    std::filesystem::path folder; // within Documents, whole
    std::string collectionName;
    std::uint64_t fileNumber = 0;
    std::string suggestedFileName;
    std::function<void()> removeFromCard;
    std::function<bool()> isOnCard;
    /// The camera's call once the file is kept (CameraExposure::kept): made as its held file
    /// holds it, or else as its first attempt ends.
    std::function<void()> kept;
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
    /// Its claim on its number (FrameNames::own), from when the number is handed out for good
    /// until the frame is saved, shared by the files of one shot; 0: none.
    std::uint64_t owner = 0;
    /// Its first attempt has not ended yet, and the loop waits for it before the next frame.
    bool settlesSlot = false;

    /// The camera still holds the frame: its card keeps it until it is removed.
    bool onCard() const { return removeFromCard && (!isOnCard || isOnCard()); }
};

/// A file of the camera on its way to `folder` under `fileNumber`.
PendingSave pendingSave(std::shared_ptr<SavingSeries> run, bool publishes, std::uint64_t exposure,
                        CameraExposure file, std::filesystem::path folder,
                        std::string collectionName, std::uint64_t fileNumber);

/// A series error as the console log shows it.
std::string describe(const SeriesError &error);

/// The cause in the words the user is told; a way out of Documents names the link.
std::string causeInWords(std::error_code error);

/// The saves of a behaviour's frames: each frame the loop hands over is written under its
/// number; one that fails waits, kept on the camera's card, in a file of its own or in memory,
/// owns its number meanwhile, and is tried again after pauses and with each later frame. It
/// learns whether the camera keeps its frames on its card, and counts the frames not saved yet
/// for the screen. Main thread, except where said.
class PendingSaves : public std::enable_shared_from_this<PendingSaves>
{
public:
    PendingSaves(Logger &logger, FileWriter &writer, OperationQueue &main,
                 std::shared_ptr<SeriesClock> clock, std::shared_ptr<FrameNames> names,
                 std::shared_ptr<HeldFrames> held, std::shared_ptr<detail::FileSaves> saves,
                 std::size_t budget, SeriesTies &ties);
    ~PendingSaves();

    /// Starts the save; `saveId` continues a save already counted (a retry) under its id.
    void save(PendingSave pending, std::optional<std::uint64_t> saveId = std::nullopt);
    /// A later frame has come: a frame past its pauses goes again (one only in memory first,
    /// else the oldest; the rest once it is saved), and a frame the camera no longer holds is
    /// kept by the program.
    void laterFrame();
    /// A new picture has come: whether the camera kept the frames before it on its card, as far
    /// as the saved frame kept back for the purpose (`cardProbe`) and the waiting ones show.
    void learnWhetherTheCardKeepsFrames();
    /// The frame kept back on the card to learn from is let go of.
    void flushCardProbe();
    /// Another camera: whether its card keeps its frames is learnt afresh.
    void forgetTheCard();
    /// The next frame must wait for the first attempt of a frame like this one: one that
    /// exists nowhere but in the program's memory (no card copy), or one the camera may replace
    /// with its next picture. It settles once saved, or held in a synced file of its own.
    bool mustSettle(bool onCard, bool cardTells) const
    {
        if (!onCard)
            return true;
        return cardTells && (!cameraKeepsFrames || cameraLetsFramesGo);
    }
    /// Whether the camera's card keeps its frames, as far as learnt: false once it let go of
    /// one, true once it kept one past a later capture; none before it showed either.
    std::optional<bool> cardKeepsFrames() const
    {
        if (cameraLetsFramesGo)
            return false;
        return cameraKeepsFrames ? std::optional(true) : std::nullopt;
    }
    /// The disk holds the series well below its pace: the screen says so.
    void setWaitingForDisk(bool waits);
    /// Room for one more frame's save in memory: a slow disk holds the series back rather than
    /// letting frames pile up. Any thread.
    bool hasRoomForASave() const;
    UnsavedFrames countUnsaved() const;
    std::shared_ptr<CurrentValueSubject<UnsavedFrames>> unsavedChanges() const
    {
        return unsavedSubject;
    }
    /// The behaviour ends: the keeper stops, the card probe goes, and frames without a held
    /// file give up their numbers (those in files keep them for the next start).
    void end();

private:
    enum class Holding;
    void saved(PendingSave pending, std::uint64_t saveId, const std::filesystem::path &path,
               const FileResult &result);
    /// The attempt failed: the frame's value goes out (its picture) and it waits for its next
    /// attempt; a frame that can be held nowhere stops its series.
    void failAttempt(PendingSave pending, std::error_code error);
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
    /// Whether the camera's card can be trusted to keep `pending` until it is saved.
    bool cardKeeps(const PendingSave &pending) const
    {
        return pending.onCard() && (!pending.isOnCard || (cameraKeepsFrames && !cameraLetsFramesGo));
    }
    /// Nothing but the program's memory holds `pending`: a kill loses it, so its attempts go
    /// before those of frames safe in a file or on the card.
    bool onlyInMemory(const PendingSave &pending) const
    {
        return pending.data && !pending.heldFile && !cardKeeps(pending);
    }
    /// The waiting frames `chosen` picks, in the order their attempts go: those only in memory
    /// first, then the rest, each oldest first.
    std::vector<std::uint64_t>
    inRetryOrder(const std::function<bool(const PendingSave &)> &chosen) const;
    /// Its number stays its own while it waits: no frame of any series is handed it.
    void ownNumber(PendingSave &pending);
    void retry(std::uint64_t unsavedId);
    /// The frames whose pause is over go again, and with them those only in memory.
    void retryDue();
    void retryAllWaiting();
    void publishUnsaved();
    /// Runs the keeper thread that wakes for the next retry while frames wait; ends it when
    /// none does.
    void updateKeeper();
    void keeperLoop(std::stop_token stop);
    void endKeeper();
    /// Room for one more waiting frame's bytes on their way to the disk: frames read back from
    /// their files go a few at a time, not all at once.
    bool hasRoomForARetry() const { return waitingBytes.load() < memoryBudget; }
    void postToMain(std::function<void(PendingSaves &)> block);

    Logger &logger;
    FileWriter &fileWriter;
    OperationQueue &mainQueue;
    std::shared_ptr<SeriesClock> clock;
    /// Shared with every other behaviour, and kept by the writes still under way.
    std::shared_ptr<FrameNames> frameNames;
    std::shared_ptr<detail::FileSaves> fileSaves;
    SeriesTies &series;

    /// Saves handed to the writer and not yet answered, and their bytes.
    std::atomic<std::size_t> waitingSaves{0};
    std::atomic<std::size_t> waitingBytes{0};

    /// Where frames the camera no longer holds are kept until saved; none: in memory only.
    std::shared_ptr<HeldFrames> heldFrames;
    /// The bytes that may wait in memory: frames on their way to the disk, and waiting frames
    /// that no file holds.
    const std::size_t memoryBudget;
    /// Where a frame not saved yet waits, for the count the screen shows.
    struct UnsavedState
    {
        std::function<bool()> onCard;
        bool heldInFile = false;
    };
    // The frames not saved yet (those waiting for their next attempt in `waiting`), the bytes
    // the waiting ones hold in memory, and the latest cause.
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
    std::shared_ptr<CurrentValueSubject<UnsavedFrames>> unsavedSubject;

    /// The keeper's next deadline (the clock's ticks), noDue when none.
    static constexpr SeriesClock::TimePoint::rep noDue =
        std::numeric_limits<SeriesClock::TimePoint::rep>::max();
    std::atomic<SeriesClock::TimePoint::rep> keeperDue{noDue};
    std::jthread keeper;
};

} // namespace orbiscribe
