// The camera's private download folders in the temporary folder, and the files written there.
#include "platform/storage/DownloadFolder.h"

#include "platform/io/DescriptorIO.h"
#include "platform/storage/NoteFields.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <random>
#include <utility>

namespace orbiscribe {

namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

/// The ledger's name in its folder, and its first line: a folder without both is no download
/// folder of the program's.
constexpr const char *ledgerName = downloadLedgerName.data();
constexpr std::string_view ledgerStart = "orbiscribe download folder 1\n";
/// The notes: a file begun under its hidden name, and the name it takes once whole.
constexpr std::string_view begunNote = "begun ";
constexpr std::string_view wholeNote = "whole ";
/// No ledger of the program's grows past this: a note for each of a night's frames.
constexpr std::size_t maxLedgerSize = 64 * 1024 * 1024;

/// The folders this process made, each open and locked until the process ends; one that has
/// been removed lets go of its lock at the next make.
struct Claims
{
    std::mutex mutex;
    std::vector<int> descriptors;

    void keep(int descriptor)
    {
        std::lock_guard lock(mutex);
        std::erase_if(descriptors, [](int held) {
            struct stat status{};
            if (::fstat(held, &status) == 0 && status.st_nlink > 0)
                return false;
            ::close(held);
            return true;
        });
        descriptors.push_back(descriptor);
    }
};

Claims &claims()
{
    // Never destroyed: the locks hold until the process itself ends.
    static auto *held = new Claims;
    return *held;
}

/// A download's place as its note gives it: the folder, the collection's name, the frame's
/// number, and "1", "0" or nothing for whether the camera's card keeps its frames.
std::string placeFields(const DownloadPlace &place)
{
    const std::string card =
        place.cardKeepsFrames ? (*place.cardKeepsFrames ? "1" : "0") : std::string();
    return noteField(place.folder.string()) + noteField(place.collectionName) +
           noteField(std::to_string(place.number)) + noteField(card);
}

std::optional<DownloadPlace> takePlace(std::string_view &in)
{
    const auto folder = takeNoteField(in);
    const auto collectionName = takeNoteField(in);
    const auto number = takeNoteField(in);
    const auto card = takeNoteField(in);
    if (!folder || !collectionName || !number || !card)
        return std::nullopt;
    DownloadPlace place{*folder, *collectionName, 0, std::nullopt};
    const auto [end, error] =
        std::from_chars(number->data(), number->data() + number->size(), place.number);
    if (error != std::errc() || end != number->data() + number->size())
        return std::nullopt;
    if (*card == "1" || *card == "0")
        place.cardKeepsFrames = *card == "1";
    else if (!card->empty())
        return std::nullopt;
    return place;
}

/// The note at the start of `in`, added to `ledger`; false where it is no whole note (one a
/// kill or a full disk cut short). `in` is left after it.
bool takeNote(std::string_view &in, DownloadLedger &ledger)
{
    const bool begun = in.starts_with(begunNote);
    if (!begun && !in.starts_with(wholeNote))
        return false;
    in.remove_prefix(begunNote.size());
    const auto incomplete = takeNoteField(in);
    const auto name = takeNoteField(in);
    if (!incomplete || !name || !isPlainName(*incomplete) || !isPlainName(*name))
        return false;
    if (begun) {
        const auto size = takeNoteField(in);
        if (!size)
            return false;
        std::uint64_t declared = 0;
        const auto [end, error] = std::from_chars(size->data(), size->data() + size->size(),
                                                  declared);
        const bool known = error == std::errc() && end == size->data() + size->size();
        if (!known && !size->empty())
            return false;
        // A ledger of an earlier version notes no place.
        std::optional<DownloadPlace> place;
        if (!in.starts_with('\n')) {
            place = takePlace(in);
            if (!place || !in.starts_with('\n'))
                return false;
        }
        ledger.downloads.push_back({*incomplete, *name,
                                    known ? std::optional(declared) : std::nullopt, std::nullopt,
                                    std::nullopt, std::move(place)});
    } else {
        // A ledger of an earlier version notes no file number.
        std::optional<std::uint64_t> fileNumber;
        if (!in.starts_with('\n')) {
            const auto number = takeNoteField(in);
            std::uint64_t value = 0;
            if (!number || !in.starts_with('\n'))
                return false;
            const auto [end, error] =
                std::from_chars(number->data(), number->data() + number->size(), value);
            if (error != std::errc() || end != number->data() + number->size())
                return false;
            fileNumber = value;
        }
        // The latest name it was about to take.
        for (auto &download : ledger.downloads)
            if (download.incomplete == *incomplete) {
                download.whole = *name;
                download.fileNumber = fileNumber;
            }
    }
    in.remove_prefix(1);
    return true;
}

/// "name", then "stem-1.ext", "stem-2.ext"...; never the ledger's own name.
std::string candidate(const std::string &name, int attempt)
{
    if (attempt == 0 && name != ledgerName)
        return name;
    const auto dot = name.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot != 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    return stem + "-" + std::to_string(std::max(attempt, 1)) + extension;
}

/// A hidden name beside `name` that says the file is incomplete.
std::string incompleteName(const std::string &name)
{
    thread_local std::mt19937_64 random{std::random_device{}()};
    // Cut so that the hidden name stays within a name's length.
    const std::string kept = name.substr(0, 200);
    return "." + kept + "." + std::to_string(random()) + ".incomplete";
}

} // namespace

std::expected<std::filesystem::path, std::error_code>
makeDownloadFolder(const std::filesystem::path &temporary, std::string_view prefix)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string pattern = (temporary / (std::string(prefix) + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return std::unexpected(lastError());
        const int folder = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            return std::unexpected(lastError());
        // Shared, as the folder is this copy's; a start that claimed it a moment ago (and is
        // clearing it away) holds it exclusively: a fresh name then.
        if (::flock(folder, LOCK_SH | LOCK_NB) != 0) {
            ::close(folder);
            continue;
        }
        struct stat status{};
        if (::fstat(folder, &status) != 0 || status.st_nlink == 0) {
            ::close(folder);
            continue;
        }
        // Marked as the program's own before anything is written in it.
        const int ledger = ::openat(folder, ledgerName,
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const auto marked = ledger < 0 ? lastError() : writeAll(ledger, ledgerStart);
        if (ledger >= 0)
            ::close(ledger);
        if (marked) {
            (void)::unlinkat(folder, ledgerName, 0);
            (void)::rmdir(pattern.c_str());
            ::close(folder);
            return std::unexpected(marked);
        }
        claims().keep(folder);
        return std::filesystem::path(pattern);
    }
    return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
}

bool isDownloadFolderName(std::string_view name, std::string_view prefix)
{
    return name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
           std::ranges::all_of(name.substr(prefix.size()), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) != 0;
           });
}

int claimDownloadFolder(int temporary, std::string_view name)
{
    const std::string entry(name);
    const int folder =
        ::openat(temporary, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return -1;
    struct stat status{};
    if (::fstat(folder, &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid()) {
        ::close(folder);
        errno = EPERM;
        return -1;
    }
    if (::flock(folder, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(folder);
        errno = error;
        return -1;
    }
    return folder;
}

std::expected<DownloadLedger, std::error_code> readDownloadLedger(int folder)
{
    const int ledger =
        ::openat(folder, ledgerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (ledger < 0)
        return std::unexpected(lastError());
    struct Closer
    {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{ledger};
    struct stat status{};
    if (::fstat(ledger, &status) != 0)
        return std::unexpected(lastError());
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
        return std::unexpected(std::make_error_code(std::errc::operation_not_permitted));
    if (static_cast<std::uint64_t>(status.st_size) > maxLedgerSize)
        return std::unexpected(std::make_error_code(std::errc::file_too_large));
    const auto text = readToEnd<std::string>(ledger, static_cast<std::size_t>(status.st_size));
    if (!text)
        return std::unexpected(text.error());
    std::string_view rest(*text);
    if (!rest.starts_with(ledgerStart))
        return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    rest.remove_prefix(ledgerStart.size());
    DownloadLedger read;
    while (!rest.empty()) {
        if (takeNote(rest, read))
            continue;
        // Cut short: the next note starts after the next line's end, if any.
        const auto end = rest.find('\n');
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return read;
}

bool isIncompleteDownloadName(std::string_view name)
{
    constexpr std::string_view end = ".incomplete";
    if (!name.starts_with('.') || !name.ends_with(end))
        return false;
    name.remove_suffix(end.size());
    const auto dot = name.find_last_of('.');
    return dot != std::string_view::npos && dot > 0 && dot + 1 < name.size() &&
           std::ranges::all_of(name.substr(dot + 1), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) != 0;
           });
}

std::error_code unmarkDownloadFolder(int temporary, std::string_view name, int folder)
{
    if (::unlinkat(folder, ledgerName, 0) != 0 && errno != ENOENT)
        return lastError();
    // Only an empty folder goes: what anyone else put in it stays, folder and all.
    (void)::unlinkat(temporary, std::string(name).c_str(), AT_REMOVEDIR);
    return {};
}

DownloadFile::DownloadFile(int folder, int ledger, int file, std::string incomplete,
                           std::string name, bool overwrite)
    : folder_(folder)
    , ledger_(ledger)
    , file_(file)
    , incomplete_(std::move(incomplete))
    , name_(std::move(name))
    , overwrite_(overwrite)
{}

DownloadFile::DownloadFile(DownloadFile &&other) noexcept
    : folder_(std::exchange(other.folder_, -1))
    , ledger_(std::exchange(other.ledger_, -1))
    , file_(std::exchange(other.file_, -1))
    , incomplete_(std::move(other.incomplete_))
    , name_(std::move(other.name_))
    , overwrite_(other.overwrite_)
    , finished_(std::exchange(other.finished_, true))
{}

DownloadFile::~DownloadFile()
{
    if (file_ >= 0)
        ::close(file_);
    // Never a file that is not whole under any name but the one that says so.
    if (!finished_ && folder_ >= 0)
        (void)::unlinkat(folder_, incomplete_.c_str(), 0);
    if (ledger_ >= 0)
        ::close(ledger_);
    if (folder_ >= 0)
        ::close(folder_);
}

std::expected<DownloadFile, std::error_code>
DownloadFile::begin(const std::filesystem::path &folder, const std::string &name,
                    std::optional<std::uint64_t> declaredSize, bool overwrite,
                    const std::optional<DownloadPlace> &place)
{
    if (!isPlainName(name))
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory < 0)
        return std::unexpected(lastError());
    // The ledger where the folder has one of ours; a folder without (none, a link, no file)
    // is written all the same. One that is there but cannot be opened refuses the download,
    // as it would refuse its note.
    int ledger = ::openat(directory, ledgerName, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (ledger < 0 && errno != ENOENT && errno != ELOOP && errno != EISDIR) {
        const auto error = lastError();
        ::close(directory);
        return std::unexpected(error);
    }
    struct stat status{};
    if (ledger >= 0 && (::fstat(ledger, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(ledger);
        ledger = -1;
    }
    DownloadFile download(directory, ledger, -1, {}, name, overwrite);
    for (int attempt = 0; attempt < 10; ++attempt) {
        download.incomplete_ = incompleteName(name);
        // Noted before the file is made: a download a later start would not know is never
        // begun, and is refused as a full temporary folder refuses it.
        if (const auto error = download.note(
                std::string(begunNote) + noteField(download.incomplete_) + noteField(name) +
                noteField(declaredSize ? std::to_string(*declaredSize) : std::string()) +
                (place ? placeFields(*place) : std::string()) + "\n")) {
            download.finished_ = true;
            return std::unexpected(error);
        }
        download.file_ =
            ::openat(directory, download.incomplete_.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (download.file_ >= 0)
            return download;
        if (errno != EEXIST) {
            const auto error = lastError();
            // Nothing of its own to remove: the name it tried is someone else's or none.
            download.finished_ = true;
            return std::unexpected(error);
        }
    }
    download.finished_ = true;
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::error_code DownloadFile::note(std::string_view line) const
{
    if (ledger_ < 0)
        return {};
    struct stat before{};
    if (::fstat(ledger_, &before) != 0)
        return lastError();
    // One download at a time writes a folder's ledger, so its notes never mix.
    const auto error = writeAll(ledger_, line);
    // A note cut short (a disk that filled during it) is taken back: what is left of it would
    // run into the next note, or read as a shorter one.
    if (error)
        (void)::ftruncate(ledger_, before.st_size);
    return error;
}

std::error_code DownloadFile::write(std::span<const std::byte> bytes)
{
    return writeAll(file_, bytes);
}

int DownloadFile::takeName(const std::string &name) const
{
    if (overwrite_)
        return ::renameat(folder_, incomplete_.c_str(), folder_, name.c_str());
    if (::renameat2(folder_, incomplete_.c_str(), folder_, name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return -1;
    // A file system that cannot rename without replacing: a link fails on a name that is taken.
    if (::linkat(folder_, incomplete_.c_str(), folder_, name.c_str(), 0) != 0)
        return -1;
    (void)::unlinkat(folder_, incomplete_.c_str(), 0);
    return 0;
}

std::error_code DownloadFile::finish()
{
    if (file_ < 0)
        return std::make_error_code(std::errc::bad_file_descriptor);
    const int file = std::exchange(file_, -1);
    // Its number tells the file from an earlier download's that still stands under its name.
    struct stat status{};
    const bool numbered = ::fstat(file, &status) == 0;
    if (::close(file) != 0)
        return lastError();
    const std::string fileNumber =
        numbered ? noteField(std::to_string(static_cast<std::uint64_t>(status.st_ino)))
                 : std::string();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = candidate(name_, attempt);
        // Noted first: a kill after this finds the file whole under one name or the other. A
        // note the ledger cannot take holds nothing back: the file under the name its beginning
        // noted, at its declared length, is whole all the same.
        (void)note(std::string(wholeNote) + noteField(incomplete_) + noteField(name) + fileNumber +
                   "\n");
        if (takeName(name) == 0) {
            name_ = name;
            finished_ = true;
            return {};
        }
        if (errno != EEXIST)
            return lastError();
    }
    return std::make_error_code(std::errc::file_exists);
}

} // namespace orbiscribe
