// The frames an earlier run held, found at start-up.
#include "library/HeldFramesLeftBehind.h"

#include "library/HeldPartials.h"
#include "library/detail/FileOperations.h"
#include "library/detail/LeftoverFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <tuple>
#include <utility>

namespace orbiscribe {

namespace {

namespace fs = std::filesystem;

using detail::locked;
using detail::openLockFile;

} // namespace

std::vector<HeldFrameFile> heldFramesLeftBehind(const fs::path &heldFolder,
                                                const fs::path &documents)
{
    return findHeldFramesLeftBehind(heldFolder, documents).frames;
}

std::vector<HeldFrameFile> heldFramesLeftBehind(const fs::path &heldFolder,
                                                const fs::path &documents,
                                                std::error_code &unreadable)
{
    auto found = findHeldFramesLeftBehind(heldFolder, documents);
    unreadable = found.unreadable;
    return std::move(found.frames);
}

HeldFramesFound findHeldFramesLeftBehind(const fs::path &heldFolder, const fs::path &documents)
{
    HeldFramesFound found;
    const detail::FileDescriptor folder(
        ::open(heldFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        // No folder: no frame was ever held.
        if (errno != ENOENT)
            found.unreadable = std::error_code(errno, std::generic_category());
        return found;
    }
    // Alone on the folder, as for the sweep: a running copy may still be holding its frames.
    const detail::FileDescriptor alone(locked(openLockFile(documents), LOCK_EX));
    if (alone.get() < 0)
        return found;

    // What a keeping cut short left: a whole frame is held as any other, the rest goes.
    found.lost = HeldPartials(folder, heldFolder).settle().lost;

    // A folder the disk cannot read is named as such; the frames in it stay for a start that
    // can read it.
    const auto names = detail::namesIn(folder);
    if (!names) {
        found.unreadable = names.error();
        return found;
    }
    auto &frames = found.frames;
    for (const auto &name : *names) {
        const auto file = heldFolder / name;
        struct stat status{};
        if (!name.ends_with(".held") ||
            ::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode) || !HeldFrames::opensAsHeld(file))
            continue;
        if (auto target = HeldFrames::readTarget(file))
            frames.push_back({file, std::move(*target)});
        else
            frames.push_back({file, {}});
    }
    // In the order the frames were taken: a frame that must move to another number then
    // never takes one a later frame of its series owns.
    std::ranges::sort(frames, [](const HeldFrameFile &a, const HeldFrameFile &b) {
        return std::tie(a.target.folder, a.target.collectionName, a.target.number, a.file) <
               std::tie(b.target.folder, b.target.collectionName, b.target.number, b.file);
    });
    return found;
}

} // namespace orbiscribe
