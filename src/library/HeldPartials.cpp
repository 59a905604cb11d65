// What an interrupted keeping of a frame leaves in the held-frames folder.
#include "library/HeldPartials.h"

#include "library/HeldFrames.h"
#include "library/detail/LeftoverFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace orbiscribe {

namespace {

/// Names a whole partial may take where its own is taken: "<name>-1.held", "<name>-2.held"...
constexpr int namesTried = 100;

// Attempt 0 answers the name itself; any other attempt replaces the last five characters, taken to
// be ".held", with "-N.held", so "a.held" at attempt 3 becomes "a-3.held".
std::string heldNameTried(const std::string &name, int attempt)
{
    if (attempt == 0)
        return name;
    const std::string stem = name.substr(0, name.size() - std::string_view(".held").size());
    return stem + "-" + std::to_string(attempt) + ".held";
}

/// Whether the file `name` in `folder` begins with every byte of the open `partial`, which
/// holds `size` bytes.
bool beginsWithAllOf(const detail::FileDescriptor &folder, const std::string &name,
                     const detail::FileDescriptor &partial, std::uint64_t size)
{
    // O_NOFOLLOW keeps a link from being compared, and O_NONBLOCK keeps a fifo from stalling the
    // open; anything that is not a regular file, or is shorter than the partial, cannot hold it.
    const detail::FileDescriptor file(
        ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status{};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) < size)
        return false;
    // Both files are read with pread at explicit offsets, so neither descriptor's position
    // matters. The comparison runs in 64 KiB chunks, and the last chunk is trimmed to what remains
    // of `size`.
    constexpr std::size_t chunk = 64 * 1024;
    std::vector<char> ours(chunk);
    std::vector<char> theirs(chunk);
    for (std::uint64_t at = 0; at < size;) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size - at));
        const auto offset = static_cast<off_t>(at);
        const ssize_t read = ::pread(partial.get(), ours.data(), wanted, offset);
        // An interrupted read is retried. A zero read before `size` means the partial is shorter
        // than its stat said, so it counts as no match.
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return false;
        const auto count = static_cast<std::size_t>(read);
        std::size_t compared = 0;
        // The other file's read may return fewer bytes, so it is repeated until it has exactly the
        // count the partial gave.
        while (compared < count) {
            const ssize_t got = ::pread(file.get(), theirs.data() + compared, count - compared,
                                        offset + static_cast<off_t>(compared));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            compared += static_cast<std::size_t>(got);
        }
        if (!std::equal(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(count),
                        theirs.begin()))
            return false;
        at += count;
    }
    return true;
}

} // namespace

HeldPartials::HeldPartials(const detail::FileDescriptor &folder, std::filesystem::path path)
    : folder_(folder)
    , path_(std::move(path))
{}

// The cheap name checks come first, and the disk is touched only after them. The file must then be
// a regular file (not a link) owned by the effective user and begin as keep() begins one.
bool HeldPartials::isPartial(const std::string &name) const
{
    // Also as earlier versions named it: its start proves it a held frame's.
    const auto target = detail::partialTarget(name, detail::PartialNames::alsoUntagged);
    if (!target || !HeldFrames::isHeldName(*target))
        return false;
    struct stat status{};
    return ::fstatat(folder_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
           HeldFrames::beginsAsKept(path_ / name);
}

bool HeldPartials::isWholePartial(const std::string &name) const
{
    return isPartial(name) && HeldFrames::isWhole(path_ / name);
}

// Whole partials are renamed into held frames first. Cut-off ones are only collected, and are
// removed once every whole one has its held name.
HeldPartials::Settled HeldPartials::settle() const
{
    Settled settled;
    const auto names = detail::namesIn(folder_);
    if (!names)
        return settled;
    bool renamed = false;
    std::vector<std::string> cutOff;
    for (const auto &name : *names) {
        if (!isPartial(name))
            continue;
        if (!HeldFrames::isWhole(path_ / name)) {
            cutOff.push_back(name);
            continue;
        }
        // Its bytes on the disk before it has a held frame's name: it may be the frame's only
        // copy.
        const detail::FileDescriptor file(
            ::openat(folder_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        // The bytes are synced before the rename, so a crash after it cannot leave a held name
        // over missing data. A file that cannot be opened or synced stays for a later start.
        if (file.get() < 0 || ::fsync(file.get()) != 0)
            continue;
        // isPartial already proved the target exists, so the dereference holds.
        const auto target = *detail::partialTarget(name, detail::PartialNames::alsoUntagged);
        // If "x.held" is taken, "x-1.held" is tried, and so on up to "x-99.held". Any error other
        // than an existing name ends the tries and leaves the partial where it is.
        for (int attempt = 0; attempt < namesTried; ++attempt) {
            const auto error =
                detail::renameNoReplace(path_ / name, path_ / heldNameTried(target, attempt));
            if (error == std::errc::file_exists)
                continue;
            if (!error) {
                ++settled.kept;
                renamed = true;
            }
            break;
        }
    }
    // One folder sync makes every rename of this pass reach the disk.
    if (renamed)
        (void)::fsync(folder_.get());

    // Once every whole partial is held: a frame cut off is lost unless a held file holds
    // every byte its partial has, its header whole (the same frame, kept again).
    std::vector<std::string> held;
    // The names are read only after the renames, so a partial just kept can show that a cut-off
    // one's frame is held whole.
    if (const auto now = detail::namesIn(folder_))
        std::ranges::copy_if(*now, std::back_inserter(held),
                             [](const std::string &name) { return name.ends_with(".held"); });
    for (const auto &name : cutOff) {
        // A file cut off before its target was written yields none, and a lost frame is then
        // reported without a place.
        auto target = HeldFrames::readTarget(path_ / name);
        bool heldWhole = false;
        if (target) {
            const detail::FileDescriptor partial(
                ::openat(folder_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            struct stat status{};
            heldWhole = partial.get() >= 0 && ::fstat(partial.get(), &status) == 0 &&
                        std::ranges::any_of(held, [&](const std::string &other) {
                            return beginsWithAllOf(folder_, other, partial,
                                                   static_cast<std::uint64_t>(status.st_size));
                        });
        }
        // If the unlink fails, the partial is neither counted nor reported lost; it stays for the
        // next start.
        if (::unlinkat(folder_.get(), name.c_str(), 0) != 0)
            continue;
        ++settled.removed;
        if (!heldWhole)
            settled.lost.push_back(target ? std::optional(std::move(*target)) : std::nullopt);
    }
    return settled;
}

} // namespace orbiscribe
