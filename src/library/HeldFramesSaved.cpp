// The save of the frames an earlier run held into the Documents folder.
#include "library/HeldFramesSaved.h"

#include "library/FileWriterError.h"
#include "library/detail/FileOperations.h"
#include "library/detail/LeftoverFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>

namespace orbiscribe {

namespace {

namespace fs = std::filesystem;

using detail::holdsExactly;

/// Numbers a frame that lost its name tries before it stays for the next start.
constexpr std::uint64_t numbersTried = 1000;

/// `folder`'s place below `documents` as it is written (as configured or resolved); none when
/// it lies elsewhere.
std::optional<fs::path> placeIn(const fs::path &folder, const fs::path &documents)
{
    std::error_code error;
    const auto resolved = fs::weakly_canonical(documents, error);
    for (const auto &root : {documents.lexically_normal(), resolved}) {
        if (root.empty())
            continue;
        const auto relative = folder.lexically_normal().lexically_relative(root);
        if (relative.empty() || *relative.begin() == "..")
            continue;
        return relative == "." ? fs::path() : relative;
    }
    return std::nullopt;
}

bool isTaken(const detail::FileDescriptor &folder, const std::string &name)
{
    struct stat status{};
    return ::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ||
           errno != ENOENT;
}

/// A held frame on its way into Documents.
struct FrameSave
{
    const HeldFrameFile &held;
    HeldFrame frame;
    detail::FileDescriptor folder;
    std::string ownName;
    /// Its held file, locked while this save runs: another copy saving it waits.
    detail::FileDescriptor lock;
};

/// Written now; found saved already (by another copy); its name taken; refused by the disk.
enum class SaveStep { saved, foundSaved, nameTaken, failed };

/// The frame is in Documents under `name`: its folder's entry reaches the disk (a save cut
/// short may have renamed without syncing), then its file goes.
void finish(const FrameSave &save)
{
    (void)::fsync(save.folder.get());
    HeldFrames::release(save.held.file);
}

/// Why a frame could not be prepared: the disk (worth trying again), or the frame itself; or
/// its file is gone, saved by another copy meanwhile.
struct Unprepared
{
    std::error_code cause;
    bool theDisk = false;
    bool gone = false;
};

/// The bytes a name may take in the open folder, as its file system says.
std::size_t longestName(const detail::FileDescriptor &folder)
{
    const long longest = ::fpathconf(folder.get(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : 255;
}

/// As much of `collectionName` as leaves `excess` bytes out, never half a letter.
std::string shortened(const std::string &collectionName, std::size_t excess)
{
    if (excess >= collectionName.size())
        return {};
    std::size_t size = collectionName.size() - excess;
    while (size > 0 && (static_cast<unsigned char>(collectionName[size]) & 0xC0) == 0x80)
        --size;
    return collectionName.substr(0, size);
}

/// Reads the frame and opens its folder beneath Documents; why not where it cannot be saved now.
std::expected<FrameSave, Unprepared> prepare(const HeldFrameFile &held,
                                             const detail::FileDescriptor &documents,
                                             const fs::path &documentsPath,
                                             const HeldFrameNaming &naming, std::stop_token stop)
{
    // Another copy saving the same frame (two started at once) finishes it first: it is then
    // gone, or found below under the name that copy noted. The wait ends when this save is
    // stopped: that copy's save may hang on a disk that stops answering.
    auto lock = detail::openLocked(held.file, stop);
    if (!lock)
        return std::unexpected(
            Unprepared{lock.error(), false, lock.error() == std::errc::no_such_file_or_directory});
    auto frame = HeldFrames::readFrame(held.file);
    if (!frame)
        return std::unexpected(Unprepared{frame.error(), false});
    const auto relative = placeIn(frame->target.folder, documentsPath);
    if (!relative)
        return std::unexpected(
            Unprepared{make_error_code(FileWriterError::urlOutsideOfDocuments), false});
    auto folder = detail::openFolderBeneath(documents, *relative, /*create=*/true);
    if (!folder)
        return std::unexpected(Unprepared{folder.error(), true});
    auto &target = frame->target;
    auto ownName = naming(target.collectionName, target.number, target.suggestedFileName);
    // A name the disk cannot hold (its collection name is too long for one) would keep the
    // frame held for good: it goes under its number with as much of the name as fits.
    if (const auto longest = longestName(*folder); ownName.size() > longest) {
        target.collectionName = shortened(target.collectionName, ownName.size() - longest);
        ownName = naming(target.collectionName, target.number, target.suggestedFileName);
        if (ownName.size() > longest)
            return std::unexpected(
                Unprepared{std::make_error_code(std::errc::filename_too_long), false});
    }
    return FrameSave{held, std::move(*frame), std::move(*folder), std::move(ownName),
                     std::move(*lock)};
}

/// Whether a save cut short already put the frame in Documents, under a name it noted or its
/// own.
bool alreadySaved(const FrameSave &save)
{
    auto names = save.frame.namesTried;
    names.push_back(save.ownName);
    return std::ranges::any_of(names, [&](const std::string &name) {
        return holdsExactly(save.folder, name, save.frame.bytes);
    });
}

/// Writes the frame under `name`, never replacing: noted in its file first, so that a save cut
/// short after this is found again.
SaveStep saveUnder(const FrameSave &save, const std::string &name, std::error_code &cause)
{
    // Without a note (a file of the earlier layout, a full disk under the held folder) the
    // frame would be found again under its own name only.
    if (const auto noted = HeldFrames::noteSaving(save.held.file, name);
        noted && name != save.ownName) {
        cause = noted;
        return SaveStep::failed;
    }
    const auto error = detail::writeAtomically(save.folder, name, save.frame.bytes,
                                               detail::Replace::no);
    if (!error) {
        finish(save);
        return SaveStep::saved;
    }
    // Written a moment ago by another copy saving the same frame.
    if (error == std::errc::file_exists && holdsExactly(save.folder, name, save.frame.bytes)) {
        finish(save);
        return SaveStep::foundSaved;
    }
    if (error != std::errc::file_exists)
        cause = error;
    return error == std::errc::file_exists ? SaveStep::nameTaken : SaveStep::failed;
}

constexpr auto largestNumber = std::numeric_limits<std::uint64_t>::max();

/// The number past every number a file of the collection holds in `folder`, under any
/// extension, as far as the folder can be read; none where a file holds the largest.
std::optional<std::uint64_t> pastEveryFile(const detail::FileDescriptor &folder,
                                           const std::string &collectionName)
{
    std::uint64_t highest = 0;
    if (const auto names = detail::namesIn(folder))
        for (const auto &name : *names)
            if (const auto number = frameNumberIn(name, collectionName))
                highest = std::max(highest, *number);
    if (highest == largestNumber)
        return std::nullopt;
    return highest + 1;
}

/// Where a series' frames that lost their names go on: after the highest number among its
/// frames here and among the files of its folder.
struct SeriesKey
{
    fs::path folder;
    std::string collectionName;
    friend auto operator<=>(const SeriesKey &, const SeriesKey &) = default;
};

/// The next number a series' frame that lost its name may take; never one past the largest.
struct NextNumber
{
    std::uint64_t number = 1;
    /// Every number up to the largest is taken.
    bool noneLeft = false;

    void after(std::uint64_t taken)
    {
        if (taken == largestNumber)
            noneLeft = true;
        else
            number = std::max(number, taken + 1);
    }
    void atLeast(std::optional<std::uint64_t> past)
    {
        if (!past)
            noneLeft = true;
        else
            number = std::max(number, *past);
    }
};

} // namespace

HeldFramesSaved saveHeldFrames(const std::vector<HeldFrameFile> &frames, const fs::path &documents,
                               const HeldFrameNaming &naming, std::stop_token stop,
                               const std::function<void(std::size_t done)> &progress,
                               bool stopAtFirstFailure, const HeldFrameNumberKept &keptBySeries)
{
    HeldFramesSaved result;
    const auto root = detail::openFolderBeneath(documents, {}, /*create=*/false);
    std::map<SeriesKey, NextNumber> nextNumber;
    for (const auto &held : frames)
        nextNumber[{held.target.folder, held.target.collectionName}].after(held.target.number);
    std::size_t done = 0;
    // Only a frame this save wrote counts as saved, its folder named.
    const auto counted = [&](SaveStep step, const FrameSave &save) {
        if (step == SaveStep::foundSaved) {
            ++result.foundSaved;
            return;
        }
        ++result.saved;
        if (std::ranges::find(result.folders, save.frame.target.folder) == result.folders.end())
            result.folders.push_back(save.frame.target.folder);
    };
    const auto tell = [&] {
        if (progress)
            progress(++done);
    };
    // A frame that can never be saved in this run (its folder outside Documents, its file
    // unreadable, no free name) is tried no more: its file stays for the next start. Each is
    // named with its own cause, by the name it was to have where its file says.
    const auto giveUp = [&](const HeldFrameFile &held, std::error_code why) {
        fs::path frame;
        if (!held.target.folder.empty())
            frame = held.target.folder / naming(held.target.collectionName, held.target.number,
                                                held.target.suggestedFileName);
        result.givenUp.push_back({held.file, std::move(frame), why});
    };
    const auto unprepared = [&](const HeldFrameFile &held, const Unprepared &why) {
        if (why.gone) {
            ++result.foundSaved;
            return false;
        }
        if (!why.theDisk) {
            giveUp(held, why.cause);
            return false;
        }
        ++result.remaining;
        result.cause = why.cause;
        return stopAtFirstFailure;
    };
    // The disk refused a frame: with stopAtFirstFailure the rest stay as they are, every
    // frame not saved counted as remaining.
    const auto givenUp = [&] {
        result.remaining = frames.size() - result.saved - result.foundSaved - result.givenUp.size();
        return result;
    };

    // Each frame under its own name first, so that one that lost its name takes no number a
    // frame after it still owns.
    std::vector<const HeldFrameFile *> moving;
    for (std::size_t index = 0; index < frames.size(); ++index) {
        const auto &held = frames[index];
        if (stop.stop_requested())
            return result;
        auto save = root ? prepare(held, *root, documents, naming, stop)
                         : std::expected<FrameSave, Unprepared>(
                               std::unexpect, Unprepared{root.error(), true});
        if (!save) {
            // Stopped while another copy held it: it stays as it is, for the next start.
            if (stop.stop_requested())
                return result;
            if (unprepared(held, save.error()))
                return givenUp();
        } else if (alreadySaved(*save)) {
            finish(*save);
            counted(SaveStep::foundSaved, *save);
        } else if (isTaken(save->folder, save->ownName)) {
            moving.push_back(&held);
            continue;
        } else {
            switch (const auto step = saveUnder(*save, save->ownName, result.cause)) {
            case SaveStep::saved:
            case SaveStep::foundSaved:
                counted(step, *save);
                break;
            case SaveStep::nameTaken:
                moving.push_back(&held);
                continue;
            case SaveStep::failed:
                if (stopAtFirstFailure)
                    return givenUp();
                ++result.remaining;
                break;
            }
        }
        tell();
    }

    for (std::size_t index = 0; index < moving.size(); ++index) {
        const auto *held = moving[index];
        if (stop.stop_requested())
            return result;
        auto save = prepare(*held, *root, documents, naming, stop);
        if (!save) {
            if (stop.stop_requested())
                return result;
            if (unprepared(*held, save.error()))
                return givenUp();
            tell();
            continue;
        }
        // Looked for as the first pass does, with the names noted since: another copy that
        // listed the same frames may have saved it meanwhile.
        if (alreadySaved(*save)) {
            finish(*save);
            counted(SaveStep::foundSaved, *save);
            tell();
            continue;
        }
        // Past the frames of its series here and every file of its folder: a number no file
        // holds under any extension, taken in the order the frames were.
        const auto &collectionName = save->frame.target.collectionName;
        auto &next = nextNumber[{held->target.folder, collectionName}];
        next.atLeast(pastEveryFile(save->folder, collectionName));
        bool saved = false;
        bool refused = false;
        // The name a running series moved it to, after the highest it had handed out, if
        // that is still free.
        const auto kept = [&](std::uint64_t candidate) {
            return keptBySeries && keptBySeries(held->target.folder, collectionName, candidate);
        };
        const auto noted = save->frame.namesTried.empty()
                               ? std::nullopt
                               : frameNumberIn(save->frame.namesTried.back(), collectionName);
        if (!save->frame.namesTried.empty() &&
            !isTaken(save->folder, save->frame.namesTried.back()) && !(noted && kept(*noted))) {
            const auto step = saveUnder(*save, save->frame.namesTried.back(), result.cause);
            if (step == SaveStep::saved || step == SaveStep::foundSaved) {
                counted(step, *save);
                tell();
                continue;
            }
            refused = step == SaveStep::failed;
        }
        for (std::uint64_t tried = 0; !refused && !next.noneLeft && tried < numbersTried;
             ++tried) {
            const auto number = next.number;
            const auto name = naming(save->frame.target.collectionName, number,
                                     save->frame.target.suggestedFileName);
            if (kept(number)) {
                next.after(number);
                continue;
            }
            // Taken meanwhile: past whatever the folder holds now.
            if (isTaken(save->folder, name)) {
                next.after(number);
                next.atLeast(pastEveryFile(save->folder, collectionName));
                continue;
            }
            const auto step = saveUnder(*save, name, result.cause);
            if (step == SaveStep::nameTaken) {
                next.after(number);
                next.atLeast(pastEveryFile(save->folder, collectionName));
                continue;
            }
            if (step == SaveStep::saved || step == SaveStep::foundSaved) {
                saved = true;
                counted(step, *save);
                next.after(number);
            }
            refused = step == SaveStep::failed;
            break;
        }
        if (!saved) {
            if (refused && stopAtFirstFailure)
                return givenUp();
            if (refused)
                ++result.remaining;
            else
                giveUp(*held, std::make_error_code(std::errc::file_exists));
        }
        tell();
    }
    if (result.remaining == 0)
        result.cause.clear();
    return result;
}

HeldFramesSaved saveHeldFrames(const fs::path &heldFolder, const fs::path &documents,
                               const HeldFrameNaming &naming)
{
    return saveHeldFrames(heldFramesLeftBehind(heldFolder, documents), documents, naming);
}

} // namespace orbiscribe
