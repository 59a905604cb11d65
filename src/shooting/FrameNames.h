// The names of exposure files: the naming rule, the names handed out and not yet written, and
// the numbers frames not saved yet own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace orbiscribe {

/// Hands out frame file names that are neither on disk nor handed out already, until their
/// write has ended, nor of a number a frame not saved yet owns. One instance, made by the
/// composition root, serves every camera's behaviour and the start-up's save of held frames,
/// so that two frames, two cameras saving into one folder at once, or a series and the frames
/// an earlier run held, never get the same name. Thread-safe.
class FrameNames
{
public:
    /// "img_000012.NEF": the collection name and "_" (when there is a name), the frame number
    /// with at least six digits, a dot and the extension of the camera's suggested name. Only
    /// letters and digits of that extension are kept: the name comes from the camera.
    static std::string fileName(std::string_view collectionName, std::uint64_t number,
                                std::string_view suggestedFileName);
    /// That name without its dot and extension: "img_000012".
    static std::string stem(std::string_view collectionName, std::uint64_t number);

    /// How many numbers reserve looks at before it gives up: a file system that answers every
    /// name "taken" must not keep a frame renumbering without end.
    static constexpr std::uint64_t maxNumbersTried = 1000;

    /// The file of the first number from `number` on whose name is neither on disk (a link,
    /// also one that leads nowhere, takes its name) nor handed out, and whose number no frame
    /// but `owner` owns in that folder and collection, now handed out, and that number; none
    /// when `numbersTried` numbers in a row are taken.
    std::optional<std::pair<std::filesystem::path, std::uint64_t>>
    reserve(const std::filesystem::path &folder, const std::string &collectionName,
            std::uint64_t number, const std::string &suggestedFileName,
            std::uint64_t numbersTried = maxNumbersTried, std::uint64_t owner = 0);
    /// The write of `path` has ended, written or not: the name is free to be looked at again.
    void release(const std::filesystem::path &path);

    /// A frame not saved yet owns `number` in `folder` and `collectionName`, whatever its
    /// extension: no other frame is handed it until disown. Answers the owner's token (never 0).
    std::uint64_t own(const std::filesystem::path &folder, const std::string &collectionName,
                      std::uint64_t number);
    /// The frame of `owner` is saved, or gone: its number is free again. 0 does nothing.
    void disown(std::uint64_t owner);
    /// Whether a frame other than `owner` owns `number` in `folder` and `collectionName`.
    bool isOwned(const std::filesystem::path &folder, const std::string &collectionName,
                 std::uint64_t number, std::uint64_t owner = 0);

    /// The stem ("img_000020") of the first number from 1 on that no file of `folder` takes
    /// under any extension, no frame owns, and no write has in hand: the name a series started
    /// now gives its first frame, as far as the folder shows it. Reads the folder.
    std::string firstFreeStem(const std::filesystem::path &folder,
                              const std::string &collectionName);

private:
    using Collection = std::pair<std::filesystem::path, std::string>;
    static Collection collectionOf(const std::filesystem::path &folder,
                                   const std::string &collectionName);
    /// Under the lock.
    bool isOwnedByAnother(const Collection &collection, std::uint64_t number,
                          std::uint64_t owner) const;

    std::mutex mutex_;
    std::set<std::filesystem::path> reserved_;
    /// Owned numbers by collection, and each owner's number.
    std::map<Collection, std::multimap<std::uint64_t, std::uint64_t>> owned_;
    std::map<std::uint64_t, std::pair<Collection, std::uint64_t>> owners_;
    std::uint64_t nextOwner_ = 1;
};

} // namespace orbiscribe
