// What a run that ended left in the camera's download folders.
#include "library/DownloadFolderLeftovers.h"

#include "library/HeldPartials.h"
#include "library/detail/FileOperations.h"
#include "library/detail/LeftoverFiles.h"
#include "platform/io/DescriptorIO.h"
#include "platform/storage/DownloadFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>

namespace orbiscribe {

namespace {

namespace fs = std::filesystem;

using detail::holdsExactly;

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

/// The bytes of the file `name` in `folder`, never through a link; why not where it is no file
/// or cannot be read.
std::expected<std::vector<std::byte>, std::error_code>
wholeFile(const detail::FileDescriptor &folder, const std::string &name)
{
    const detail::FileDescriptor file(
        ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status{};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0)
        return std::unexpected(lastError());
    if (!S_ISREG(status.st_mode))
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    return readToEnd<std::vector<std::byte>>(file.get(), static_cast<std::size_t>(status.st_size));
}

/// Whether a file in `folder` or below it (but for the program's ".temporary") holds exactly
/// `bytes`; links are never followed.
bool holdsAnywhere(const detail::FileDescriptor &folder, std::span<const std::byte> bytes)
{
    const auto names = detail::namesIn(folder);
    if (!names)
        return false;
    for (const auto &name : *names) {
        struct stat status{};
        if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) == bytes.size() &&
            holdsExactly(folder, name, bytes))
            return true;
        if (S_ISDIR(status.st_mode) && name != ".temporary")
            if (const auto inner = detail::openFolderIn(folder, name, /*create=*/false);
                inner && holdsAnywhere(*inner, bytes))
                return true;
    }
    return false;
}

/// Whether a frame held in `heldFolder`, or left whole by a keeping cut short, has exactly
/// `bytes`.
bool isHeldAlready(const fs::path &heldFolder, std::span<const std::byte> bytes)
{
    const detail::FileDescriptor folder(
        ::open(heldFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto names = folder.get() < 0 ? std::nullopt : std::optional(detail::namesIn(folder));
    if (!names || !*names)
        return false;
    const HeldPartials partials(folder, heldFolder);
    return std::ranges::any_of(**names, [&](const std::string &name) {
        if (!name.ends_with(".held") && !partials.isWholePartial(name))
            return false;
        const auto frame = HeldFrames::read(heldFolder / name);
        return frame && std::ranges::equal(frame->second, bytes);
    });
}

/// A file of this user's in a download folder, never a link: its length, and its number in
/// the file system.
struct OwnFile
{
    std::uint64_t size = 0;
    std::uint64_t number = 0;
};

std::optional<OwnFile> ownFile(const detail::FileDescriptor &folder, const std::string &name)
{
    struct stat status{};
    if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
        return std::nullopt;
    return OwnFile{static_cast<std::uint64_t>(status.st_size),
                   static_cast<std::uint64_t>(status.st_ino)};
}

/// A whole download found in a folder: its file there, the camera's name for it, and where
/// it was to be saved, where its ledger says.
struct WholeDownload
{
    std::string file;
    std::string cameraName;
    std::optional<DownloadPlace> place;
    /// Its place in the ledger: downloads are kept in the order they were taken.
    std::size_t noted = 0;
};

/// A download cut off before it was whole: its file there, and whether the camera's card
/// keeps it, where its ledger says.
struct CutOffDownload
{
    std::string file;
    std::optional<bool> onCard;
};

/// What the ledger of a download folder says is there now: whole downloads, and downloads
/// cut off before they were whole. A download is whole under its hidden name once it was
/// known whole (a kill between the note and the rename) or once it has every byte the camera
/// said it has. Under the name it took it is whole where the file is the very one its note
/// numbers; a ledger of an earlier version numbers none, and a note of the name may not have
/// reached the ledger (a full disk): then a file under the name it took or was to take, with
/// its hidden file gone, is whole where its length is the one the camera declared. A camera
/// reuses its names, and the file under a name is the latest download's that took it.
struct LedgerFiles
{
    std::vector<WholeDownload> whole;
    std::vector<CutOffDownload> cutOff;

    /// Whether the ledger accounts for `file`.
    bool accountsFor(const std::string &file) const
    {
        return std::ranges::any_of(whole, [&](const WholeDownload &d) { return d.file == file; }) ||
               std::ranges::any_of(cutOff, [&](const CutOffDownload &d) { return d.file == file; });
    }
};

LedgerFiles filesOf(const DownloadLedger &ledger, const detail::FileDescriptor &folder)
{
    LedgerFiles files;
    const auto latestFirst =
        std::views::iota(std::size_t{0}, ledger.downloads.size()) | std::views::reverse;
    // Each hidden file is its own download's: its name was drawn for it alone.
    for (const auto index : latestFirst) {
        const auto &download = ledger.downloads[index];
        const auto incomplete = ownFile(folder, download.incomplete);
        if (!incomplete || files.accountsFor(download.incomplete))
            continue;
        if (download.whole || download.declaredSize == incomplete->size)
            files.whole.push_back({download.incomplete, download.whole.value_or(download.name),
                                   download.place, index});
        else
            files.cutOff.push_back({download.incomplete, download.place
                                                             ? download.place->cardKeepsFrames
                                                             : std::nullopt});
    }
    const auto declaredLength = [](const DownloadLedger::Download &download, const OwnFile &file) {
        return !download.declaredSize || *download.declaredSize == file.size;
    };
    // The files the ledger numbers first: an earlier download's file that still stands under
    // a name a later download noted (its removal after reading failed) stays that earlier one's.
    for (const auto index : latestFirst) {
        const auto &download = ledger.downloads[index];
        if (!download.whole || !download.fileNumber || files.accountsFor(*download.whole))
            continue;
        const auto file = ownFile(folder, *download.whole);
        if (file && file->number == *download.fileNumber && declaredLength(download, *file))
            files.whole.push_back({*download.whole, *download.whole, download.place, index});
    }
    for (const auto index : latestFirst) {
        const auto &download = ledger.downloads[index];
        // A numbered note that named another file: its download's file is not there.
        if (download.fileNumber)
            continue;
        if (download.whole) {
            const auto file = ownFile(folder, *download.whole);
            if (file && !files.accountsFor(*download.whole) && declaredLength(download, *file))
                files.whole.push_back({*download.whole, *download.whole, download.place, index});
        } else if (download.declaredSize && !ownFile(folder, download.incomplete) &&
                   !files.accountsFor(download.name)) {
            const auto file = ownFile(folder, download.name);
            if (file && file->size == *download.declaredSize)
                files.whole.push_back({download.name, download.name, download.place, index});
        }
    }
    std::ranges::sort(files.whole, {}, &WholeDownload::noted);
    std::ranges::reverse(files.cutOff);
    return files;
}

/// Whether `folder` lies in `documents`, as configured or resolved.
bool liesIn(const fs::path &folder, const fs::path &documents)
{
    std::error_code error;
    for (const auto &root : {documents, fs::weakly_canonical(documents, error)}) {
        const auto relative = folder.lexically_normal().lexically_relative(root.lexically_normal());
        if (!root.empty() && !relative.empty() && *relative.begin() != "..")
            return true;
    }
    return false;
}

/// Where a whole download is kept for: the frame its ledger noted, where that lies in
/// `documents`; else the top of Documents, named after the camera's own name for it, as its
/// series is unknown.
HeldFrameTarget targetOf(const WholeDownload &whole, const fs::path &documents)
{
    const auto &place = whole.place;
    if (place && place->number > 0 &&
        place->collectionName.find_first_of(std::string_view("/\0", 2)) == std::string::npos &&
        liesIn(place->folder, documents))
        return {place->folder, place->collectionName, place->number, whole.cameraName};
    return {documents, fs::path(whole.cameraName).stem().string(), 1, whole.cameraName};
}

} // namespace

DownloadFolderLeftovers::DownloadFolderLeftovers(fs::path temporary, const HeldFrames &held,
                                                 fs::path documents)
    : temporary_(std::move(temporary))
    , held_(held)
    , documents_(std::move(documents))
{}

StaleDownloads DownloadFolderLeftovers::clear() const
{
    StaleDownloads cleared;
    const detail::FileDescriptor temporary(
        ::open(temporary_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (temporary.get() < 0) {
        cleared.unreadable = std::error_code(errno, std::generic_category());
        return cleared;
    }
    const auto names = detail::namesIn(temporary);
    if (!names) {
        cleared.unreadable = names.error();
        return cleared;
    }
    const auto root = detail::openFolderBeneath(documents_, {}, /*create=*/false);
    for (const auto &name : *names) {
        const bool picture = isDownloadFolderName(name, simulatedPictureFolderPrefix);
        if (!picture && !isDownloadFolderName(name))
            continue;
        // Held by a running copy, or no folder of this user's: left alone.
        const detail::FileDescriptor download(claimDownloadFolder(temporary.get(), name));
        if (download.get() < 0)
            continue;
        // No ledger of the program's: a folder of someone else's under a name like ours.
        const auto ledger = readDownloadLedger(download.get());
        if (!ledger)
            continue;
        const auto files = filesOf(*ledger, download);

        // Each whole frame kept first; the simulated camera's picture is the program's own,
        // no frame. A folder whose frame cannot be kept stays as it is.
        std::error_code failed;
        std::size_t kept = 0;
        // Kept as any held frame, to be saved under its number, or past every number where
        // that is taken; answers whether it was kept, or found saved (or empty) already.
        const auto keep =
            [&](const std::string &file,
                const HeldFrameTarget &target) -> std::expected<bool, std::error_code> {
            const auto bytes = wholeFile(download, file);
            // A frame that cannot be read cannot be kept either.
            if (!bytes)
                return std::unexpected(bytes.error());
            // An empty file is a download that never began.
            if (bytes->empty() || (root && holdsAnywhere(*root, *bytes)) ||
                isHeldAlready(held_.folder(), *bytes))
                return false;
            if (const auto held = held_.keep(target, *bytes); !held)
                return std::unexpected(held.error());
            ++kept;
            return true;
        };
        for (const auto &whole : picture ? std::vector<WholeDownload>() : files.whole)
            if (const auto done = keep(whole.file, targetOf(whole, documents_)); !done) {
                failed = done.error();
                break;
            }
        // Then whatever no note accounts for: said, and kept where it is a whole file.
        auto others = failed ? std::expected<std::vector<std::string>, std::error_code>()
                             : detail::namesIn(download);
        if (!others)
            failed = others.error();
        else
            std::ranges::sort(*others);
        for (const auto &other : failed ? std::vector<std::string>() : *others) {
            if (other == downloadLedgerName || files.accountsFor(other))
                continue;
            using Fate = StaleDownloads::Unnoted::Fate;
            const auto file = ownFile(download, other);
            auto fate = !file                             ? Fate::notAFile
                        : isIncompleteDownloadName(other) ? Fate::notWhole
                        : file->size == 0                 ? Fate::empty
                        : picture                         ? Fate::noFrame
                                                          : Fate::held;
            if (fate == Fate::held) {
                const auto done = keep(other, targetOf({other, other, std::nullopt}, documents_));
                if (!done) {
                    failed = done.error();
                    break;
                }
                if (!*done)
                    fate = Fate::savedAlready;
            }
            cleared.unnoted.push_back({temporary_ / name / other, fate});
        }
        cleared.kept += kept;
        if (failed) {
            cleared.failed.emplace_back(temporary_ / name, failed);
            continue;
        }
        for (const auto &whole : files.whole)
            (void)::unlinkat(download.get(), whole.file.c_str(), 0);
        for (const auto &cutOff : files.cutOff)
            if (::unlinkat(download.get(), cutOff.file.c_str(), 0) == 0) {
                ++cleared.cutOff;
                if (cutOff.onCard)
                    ++(*cutOff.onCard ? cleared.cutOffOnCard : cleared.cutOffLost);
            }
        if (const auto error = unmarkDownloadFolder(temporary.get(), name, download.get())) {
            cleared.failed.emplace_back(temporary_ / name, error);
            continue;
        }
        struct stat status{};
        if (::fstatat(temporary.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            ++cleared.folders;
    }
    return cleared;
}

} // namespace orbiscribe
