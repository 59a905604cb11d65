// The frames of the series on their way to the disk: their saves, holds, retries and numbers.
#include "shooting/PendingSaves.h"

#include "foundation/LocalizedString.h"
#include "foundation/Logger.h"
#include "foundation/SaveFailureCause.h"
#include "library/FileWriterError.h"
#include "library/HeldFrames.h"
#include "platform/dispatch/OperationQueue.h"
#include "shooting/DefaultCameraBehavior.h"
#include "shooting/FrameNames.h"
#include "shooting/MonotonicClock.h"
#include "shooting/detail/FileSaves.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <utility>

namespace orbiscribe {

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
    case SeriesError::Code::collectionRefused:
        text += "collectionRefused";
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

std::string causeInWords(std::error_code error)
{
    if (error == make_error_code(FileWriterError::urlOutsideOfDocuments))
        return localized(LocalizedString::cameraControlErrorsSaveOutsideDocuments);
    return saveFailureCause(error);
}

namespace {

using TimePoint = SeriesClock::TimePoint;

/// Taken names a frame moves past, across all its attempts, before it waits as after any other
/// failure: a file system that answers every name "taken" must not keep it renumbering.
constexpr int maxNamesTaken = 8;

/// Whether an item, a link included, stands at `path`; one that cannot be looked at counts.
bool isOnDisk(const std::filesystem::path &path)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    return error ? error != std::errc::no_such_file_or_directory : std::filesystem::exists(status);
}

} // namespace

/// Where a waiting frame is kept, after hold.
enum class PendingSaves::Holding {
    /// On the card, in a file of its own, or in memory within the budget.
    kept,
    /// In memory beyond the budget: kept all the same, but nothing else can be.
    beyondBudget,
    /// Nothing holds it any more: the camera let go of it while the program had no copy.
    lost,
};

PendingSave pendingSave(std::shared_ptr<SavingSeries> run, bool publishes, std::uint64_t exposure,
                        CameraExposure file, std::filesystem::path folder,
                        std::string collectionName, std::uint64_t fileNumber)
{
    PendingSave pending;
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
    pending.kept = std::move(file.kept);
    return pending;
}

/// A camera that keeps nothing of the file hands over its next one now.
static void tellKept(PendingSave &pending)
{
    if (const auto kept = std::exchange(pending.kept, nullptr))
        kept();
}

PendingSaves::PendingSaves(Logger &log, FileWriter &writer, OperationQueue &main,
                           std::shared_ptr<SeriesClock> seriesClock,
                           std::shared_ptr<FrameNames> names, std::shared_ptr<HeldFrames> held,
                           std::shared_ptr<detail::FileSaves> saves, std::size_t budget,
                           SeriesTies &ties)
    : logger(log)
    , fileWriter(writer)
    , mainQueue(main)
    , clock(std::move(seriesClock))
    , frameNames(std::move(names))
    , fileSaves(std::move(saves))
    , series(ties)
    , heldFrames(std::move(held))
    , memoryBudget(budget)
    , unsavedSubject(std::make_shared<CurrentValueSubject<UnsavedFrames>>(UnsavedFrames{}))
{}

PendingSaves::~PendingSaves() { endKeeper(); }

void PendingSaves::end()
{
    endKeeper();
    flushCardProbe();
    for (const auto &[id, pending] : waiting)
        if (!pending.heldFile)
            frameNames->disown(pending.owner);
}

void PendingSaves::forgetTheCard()
{
    flushCardProbe();
    cameraKeepsFrames = false;
}

bool PendingSaves::hasRoomForASave() const
{
    return waitingSaves.load() < DefaultCameraBehavior::maxWaitingSaves &&
           waitingBytes.load() < memoryBudget;
}

void PendingSaves::postToMain(std::function<void(PendingSaves &)> block)
{
    mainQueue.addOperation([weakSelf = weak_from_this(), block = std::move(block)] {
        if (const auto self = weakSelf.lock())
            block(*self);
    });
}

void PendingSaves::save(PendingSave pending, std::optional<std::uint64_t> saveId)
{
    // A retry stays the save it was, so that a stop waits for it to the end.
    if (!saveId)
        saveId = fileSaves->add();
    const auto &run = pending.run;
    const auto failBeforeWriting = [&](std::error_code error) {
        // A shot's first file claims its number all the same, and the shot's other files
        // follow it there.
        if (pending.run && pending.failedAttempts == 0) {
            if (pending.owner == 0)
                pending.owner =
                    frameNames->own(pending.folder, pending.collectionName, pending.baseNumber);
            series.writing(pending.folder, pending.collectionName, pending.baseNumber,
                           pending.owner);
        }
        failAttempt(std::move(pending), error);
        fileSaves->finish(*saveId);
    };
    if (auto refused = series.refusal(pending.folder, pending.collectionName)) {
        logger.error(refused->message);
        failBeforeWriting(refused->code == SeriesError::Code::collectionRefused
                              ? std::make_error_code(std::errc::filename_too_long)
                              : make_error_code(FileWriterError::urlOutsideOfDocuments));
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
    // A file that exists nowhere but in memory (no card copy), a frame's or the later file of
    // its shot, goes into a synced file of its own before its first save starts: a kill during
    // that save then loses nothing. Where the file cannot be written, the save goes on all the
    // same.
    if (!pending.removeFromCard && !pending.heldFile && pending.failedAttempts == 0)
        keepInFile(pending);
    if (pending.heldFile)
        tellKept(pending);

    // Its own number (or the one it moved to for good) if that is free. Where a file stands
    // under that name, or another frame owns the number (one an earlier run held, say), it
    // moves for good after the highest number the series handed out, never onto a number
    // another frame owns, so that names keep the order of capture. A name that another write
    // has in hand (a second camera's) moves it to the next numbers for this attempt only.
    // Every move counts towards one bound across all its attempts. A shot's first file, until
    // it holds its number, finds a number taken where any file holds it under any extension;
    // the shot's other files, and the first once its claim keeps its number, take the number
    // beside the files of the shot.
    const auto rule = run && pending.owner == 0 ? ShotFile::first : ShotFile::another;
    std::optional<std::pair<std::filesystem::path, std::uint64_t>> reserved;
    auto exactly = frameNames->reserveExactly(pending.folder, pending.collectionName,
                                              pending.fileNumber, pending.suggestedFileName,
                                              pending.owner, rule);
    if (exactly)
        reserved = std::pair{std::move(*exactly), pending.fileNumber};
    bool movesForGood = false;
    if (!reserved) {
        const bool takenForGood = exactly.error() == NameTaken::forGood;
        // Past the largest number there is none to move to: the frame waits, never wrapping
        // round to the first numbers, among earlier files.
        constexpr auto largest = std::numeric_limits<std::uint64_t>::max();
        if (takenForGood && pending.namesTaken + 1 < maxNamesTaken &&
            pending.fileNumber < largest) {
            ++pending.namesTaken;
            std::uint64_t from = pending.fileNumber + 1;
            if (run)
                if (const auto highest = run->highestNumber(pending.folder, pending.collectionName);
                    highest < largest)
                    from = std::max(from, highest + 1);
            reserved = frameNames->reserveFrom(pending.folder, pending.collectionName, from,
                                               pending.suggestedFileName, pending.owner);
            movesForGood = true;
        }
        while (!reserved && !takenForGood && pending.namesTaken + 1 < maxNamesTaken &&
               pending.fileNumber < largest) {
            ++pending.namesTaken;
            ++pending.namesTakenThisAttempt;
            ++pending.fileNumber;
            if (auto next = frameNames->reserveExactly(pending.folder, pending.collectionName,
                                                       pending.fileNumber,
                                                       pending.suggestedFileName, pending.owner,
                                                       rule))
                reserved = std::pair{std::move(*next), pending.fileNumber};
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
    // A number it has for this attempt only moves nothing after it. A frame moved for good
    // keeps its new number whether or not this write succeeds: later frames count on after it
    // at once, or a frame taken while it waits would be given the same number.
    if (run)
        run->numbered(pending.exposure, pending.folder, pending.collectionName, number,
                      pending.namesTakenThisAttempt != 0, movesForGood);
    pending.fileNumber = number;
    if (movesForGood) {
        pending.baseNumber = number;
        // Its claim moves with it.
        frameNames->disown(std::exchange(pending.owner, 0));
    }
    // A number handed out for good is the shot's own from now until its files are saved: no
    // other frame is handed it, whether this write succeeds or the frame waits.
    if (pending.owner == 0 && number == pending.baseNumber)
        pending.owner = frameNames->own(pending.folder, pending.collectionName, number);
    if (run && pending.failedAttempts == 0)
        series.writing(pending.folder, pending.collectionName, number, pending.owner);
    ++waitingSaves;
    waitingBytes += pending.data->size();
    std::weak_ptr<PendingSaves> weakSelf = weak_from_this();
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
            if (const auto self = weakSelf.lock()) {
                self->saved(std::move(pending), saveId, path, result);
            } else {
                // The behaviour has gone, but the frame is in Documents: its held file goes,
                // or the next start would take it for a frame still to be saved.
                if (result && pending.heldFile)
                    HeldFrames::release(*pending.heldFile);
                names->disown(pending.owner);
                saves->finish(saveId);
            }
        },
        FileWriter::WriteMode::createNew, std::move(documents));
}

void PendingSaves::saved(PendingSave pending, std::uint64_t saveId,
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
        tellKept(pending);
        frameNames->disown(std::exchange(pending.owner, 0));
        if (pending.settlesSlot)
            if (run) {
                run->settle(pending.exposure);
                clock->wake();
            }
        if (pending.unsavedId != 0) {
            unsaved.erase(pending.unsavedId);
            logger.warning("Saved image file " + path.filename().string() + " after " +
                           std::to_string(pending.failedAttempts) + " failed attempt(s)");
        }
        if (run && pending.publishes && !pending.published)
            series.publishSaved(*run, SeriesFrameResult(std::move(*pending.data)));
        fileSaves->finish(saveId);
        // The disk takes frames again: those waiting go now, and those an earlier run held.
        // Until one fails again, why they wait is no longer the cause of their last failure.
        lastCause = localized(LocalizedString::cameraControlUnsavedFramesSavingResumed);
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

void PendingSaves::failAttempt(PendingSave pending, std::error_code error)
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
    if (settles && run) {
        run->settle(exposure);
        clock->wake();
    }
    if (picture)
        series.publish(*run, SeriesFrameResult(std::move(*picture)));
    if (holding == Holding::beyondBudget)
        if (run)
            series.stopForNoRoom(*run, exposure, error);
    publishUnsaved();
}
PendingSaves::Holding PendingSaves::park(PendingSave &pending, std::error_code error)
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
    // Its first attempt has ended, and it is kept wherever it can be.
    tellKept(pending);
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

PendingSaves::Holding PendingSaves::hold(PendingSave &pending)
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

bool PendingSaves::keepInFile(PendingSave &pending)
{
    if (!heldFrames || !pending.data)
        return false;
    auto kept = heldFrames->keep(HeldFrameTarget{pending.folder, pending.collectionName,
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

void PendingSaves::learnWhetherTheCardKeepsFrames()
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

void PendingSaves::flushCardProbe()
{
    if (const auto probe = std::exchange(cardProbe, std::nullopt))
        probe->removeFromCard();
}

void PendingSaves::ownNumber(PendingSave &pending)
{
    if (pending.owner == 0)
        pending.owner =
            frameNames->own(pending.folder, pending.collectionName, pending.baseNumber);
}

void PendingSaves::setWaitingForDisk(bool waits)
{
    waitingForDisk = waits;
    publishUnsaved();
}

void PendingSaves::lose(std::uint64_t unsavedId, const PendingSave &pending)
{
    logger.error("frame " + std::to_string(pending.exposure) +
                 " is lost: the camera let go of it before it could be saved or kept");
    ++lostFrames;
    frameNames->disown(pending.owner);
    unsaved.erase(unsavedId);
    // Last: `pending` may be the waiting entry itself.
    waiting.erase(unsavedId);
}

void PendingSaves::retry(std::uint64_t unsavedId)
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

std::vector<std::uint64_t>
PendingSaves::inRetryOrder(const std::function<bool(const PendingSave &)> &chosen) const
{
    std::vector<std::uint64_t> first, rest;
    for (const auto &[id, pending] : waiting) {
        if (!chosen(pending))
            continue;
        (onlyInMemory(pending) ? first : rest).push_back(id);
    }
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

void PendingSaves::retryDue()
{
    const auto now = clock->now();
    const bool anyDue = std::ranges::any_of(
        waiting, [&](const auto &entry) { return entry.second.retryAt <= now; });
    // The disk is tried now: a frame a kill would lose goes first, its pause over or not.
    const auto due = inRetryOrder([&](const PendingSave &pending) {
        return pending.retryAt <= now || (anyDue && onlyInMemory(pending));
    });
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

void PendingSaves::laterFrame()
{
    const auto pauses = DefaultCameraBehavior::retryPauses.size();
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
    }
    for (const auto id : lost)
        lose(id, waiting.at(id));
    if (beyondBudget) {
        const auto &pending = waiting.at(*beyondBudget);
        if (pending.run)
            series.stopForNoRoom(*pending.run, pending.exposure, pending.lastError);
    }
    const auto pastPauses = inRetryOrder([&](const PendingSave &pending) {
        return pending.failedAttempts > static_cast<int>(pauses);
    });
    if (!pastPauses.empty())
        retry(pastPauses.front());
    publishUnsaved();
}

void PendingSaves::retryAllWaiting()
{
    // Those only in memory first, then the oldest, as many as memory has room for; each one
    // saved sends the next.
    for (const auto id : inRetryOrder([](const PendingSave &) { return true; })) {
        if (!hasRoomForARetry())
            break;
        retry(id);
    }
}

UnsavedFrames PendingSaves::countUnsaved() const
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

void PendingSaves::publishUnsaved()
{
    const auto frames = countUnsaved();
    if (frames != unsavedSubject->value())
        unsavedSubject->send(frames);
}

void PendingSaves::updateKeeper()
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

void PendingSaves::keeperLoop(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        const auto due = keeperDue.load();
        const TimePoint deadline =
            due == noDue ? clock->now() + std::chrono::hours(24 * 365 * 100) : TimePoint(TimePoint::duration(due));
        const bool changed =
            clock->waitUntil(deadline, stop, [&] { return keeperDue.load() != due; });
        if (stop.stop_requested())
            break;
        auto expected = due;
        if (!changed && due != noDue && keeperDue.compare_exchange_strong(expected, noDue))
            postToMain([](PendingSaves &saves) { saves.retryDue(); });
    }
    const auto clockOfKeeper = clock;
    clockOfKeeper->threadFinished();
}

void PendingSaves::endKeeper()
{
    keeperDue = noDue;
    if (!keeper.joinable())
        return;
    keeper.request_stop();
    clock->wake();
    keeper.join();
    keeper = std::jthread();
}

} // namespace orbiscribe
