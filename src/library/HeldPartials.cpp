// What an interrupted keeping of a frame leaves in the held-frames folder.
#include "library/HeldPartials.h"

#include "library/HeldFrames.h"
#include "library/detail/LeftoverFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace orbiscribe {

namespace {

/// Names a whole partial may take where its own is taken: "<name>-1.held", "<name>-2.held"...
constexpr int namesTried = 100;

std::string heldNameTried(const std::string &name, int attempt)
{
    if (attempt == 0)
        return name;
    const std::string stem = name.substr(0, name.size() - std::string_view(".held").size());
    return stem + "-" + std::to_string(attempt) + ".held";
}

} // namespace

HeldPartials::HeldPartials(const detail::FileDescriptor &folder, std::filesystem::path path)
    : folder_(folder)
    , path_(std::move(path))
{}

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

HeldPartials::Settled HeldPartials::settle() const
{
    Settled settled;
    const auto names = detail::namesIn(folder_);
    if (!names)
        return settled;
    bool renamed = false;
    for (const auto &name : *names) {
        if (!isPartial(name))
            continue;
        if (!HeldFrames::isWhole(path_ / name)) {
            if (::unlinkat(folder_.get(), name.c_str(), 0) == 0)
                ++settled.removed;
            continue;
        }
        // Its bytes on the disk before it has a held frame's name: it may be the frame's only
        // copy.
        const detail::FileDescriptor file(
            ::openat(folder_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (file.get() < 0 || ::fsync(file.get()) != 0)
            continue;
        const auto target = *detail::partialTarget(name, detail::PartialNames::alsoUntagged);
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
    if (renamed)
        (void)::fsync(folder_.get());
    return settled;
}

} // namespace orbiscribe
