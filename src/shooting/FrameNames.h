// The names of exposure files: the naming rule, and the names handed out and not yet written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace orbiscribe {

/// Hands out frame file names that are neither on disk nor handed out already, until their
/// write has ended. One instance, made by the composition root, serves every camera's
/// behaviour, so that two frames, or two cameras saving into one folder at once, never get the
/// same name. Thread-safe.
class FrameNames
{
public:
    /// "img_000012.NEF": the collection name and "_" (when there is a name), the frame number
    /// with at least six digits, a dot and the extension of the camera's suggested name. Only
    /// letters and digits of that extension are kept: the name comes from the camera.
    static std::string fileName(std::string_view collectionName, std::uint64_t number,
                                std::string_view suggestedFileName);

    /// How many numbers reserve looks at before it gives up: a file system that answers every
    /// name "taken" must not keep a frame renumbering without end.
    static constexpr std::uint64_t maxNumbersTried = 1000;

    /// The file of the first number from `number` on whose name is neither on disk (a link,
    /// also one that leads nowhere, takes its name) nor handed out, now handed out, and that
    /// number; none when `numbersTried` names in a row are taken.
    std::optional<std::pair<std::filesystem::path, std::uint64_t>>
    reserve(const std::filesystem::path &folder, const std::string &collectionName,
            std::uint64_t number, const std::string &suggestedFileName,
            std::uint64_t numbersTried = maxNumbersTried);
    /// The write of `path` has ended, written or not: the name is free to be looked at again.
    void release(const std::filesystem::path &path);

private:
    std::mutex mutex_;
    std::set<std::filesystem::path> reserved_;
};

} // namespace orbiscribe
