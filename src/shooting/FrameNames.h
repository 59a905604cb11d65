// The names of exposure files: the naming rule, the names handed out and not yet written, and
// the numbers frames not saved yet own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace orbiscribe {

/// Which file of a shot a name is for. A camera set to raw and JPEG sends one shot as two
/// files: the first takes a number no file holds under any extension, the others take that
/// same number beside it, so that whatever pairs them by name pairs the files of one shot.
enum class ShotFile { first, another };

/// Why a name was not handed out: for a moment (another write has it in hand), or for good
/// (a file holds it on the disk, or another frame owns its number).
enum class NameTaken { forNow, forGood };

/// Where a new series starts, and whether the folder could be read to say so.
struct NextNumber
{
    /// None: a file or frame holds the largest number there is, and no number is left past it.
    std::optional<std::uint64_t> number = 1;
    /// Why the folder could not be listed (to the end); the number then counts what was read,
    /// and the numbers the program itself holds.
    std::error_code listingError;
};

/// Hands out frame file names that are neither on disk nor handed out already, until their
/// write has ended, nor of a number a frame not saved yet owns. One instance, made by the
/// composition root, serves every camera's behaviour and the start-up's save of held frames,
/// so that two frames, two cameras saving into one folder at once, or a series and the frames
/// an earlier run held, never get the same name. Each number has one owner at most: a shot
/// whose files wait, or a frame an earlier run held. Thread-safe.
class FrameNames
{
public:
    /// What a listing of a folder read: its names, and why it stopped short of the end (a
    /// failing disk; a folder not made yet is no fault and holds nothing).
    struct Listing
    {
        std::vector<std::string> names;
        std::error_code error;
    };
    /// Lists a folder; the default reads the disk.
    using FolderListing = std::function<Listing(const std::filesystem::path &folder)>;

    explicit FrameNames(FolderListing listing = {});

    /// "img_000012.NEF": the collection name and "_" (when there is a name), the frame number
    /// with at least six digits, a dot and the extension of the camera's suggested name. Only
    /// letters and digits of that extension are kept, at most longestExtension of them: the
    /// name comes from the camera.
    static std::string fileName(std::string_view collectionName, std::uint64_t number,
                                std::string_view suggestedFileName);
    /// That name without its dot and extension: "img_000012".
    static std::string stem(std::string_view collectionName, std::uint64_t number);
    static constexpr std::size_t longestExtension = 8;
    /// The bytes a file name may take in `folder` (or in the nearest folder above it that is
    /// made), as its file system says; 255 where it says nothing.
    static std::size_t longestFileName(const std::filesystem::path &folder);
    /// The bytes a collection name may take in `folder`: every frame's file name, up to the
    /// largest number and the longest extension, then fits.
    static std::size_t longestCollectionName(const std::filesystem::path &folder);

    /// Names found on the disk a search looks at before it goes past all the folder holds at
    /// once (one listing), so that a folder of many files costs one read, not one per file.
    static constexpr std::uint64_t maxNumbersTried = 1000;

    /// The file of `number` for `file` of a shot, now handed out; taken when the name is on
    /// disk (a link, also one that leads nowhere, takes its name) or handed out, or when a
    /// frame other than `owner` owns the number. The first file of a shot also finds its
    /// number taken where a file holds it under any other extension, or a write has it in hand.
    std::expected<std::filesystem::path, NameTaken>
    reserveExactly(const std::filesystem::path &folder, const std::string &collectionName,
                   std::uint64_t number, const std::string &suggestedFileName,
                   std::uint64_t owner = 0, ShotFile file = ShotFile::first);
    /// The first number from `number` on that the first file of a shot may take (as
    /// reserveExactly), its file now handed out. Numbers owned or in hand are passed over
    /// without looking; past maxNumbersTried names found on the disk it goes past the highest
    /// number the folder holds. None only when even that name is answered taken.
    std::optional<std::pair<std::filesystem::path, std::uint64_t>>
    reserveFrom(const std::filesystem::path &folder, const std::string &collectionName,
                std::uint64_t number, const std::string &suggestedFileName,
                std::uint64_t owner = 0);
    /// The write of `path` has ended, written or not: the name is free to be looked at again.
    void release(const std::filesystem::path &path);

    /// A shot not saved yet owns `number` in `folder` and `collectionName`, whatever its
    /// extension: no other frame is handed it until disown. Answers the owner's token, or 0
    /// when another already owns the number (a number has one owner).
    std::uint64_t own(const std::filesystem::path &folder, const std::string &collectionName,
                      std::uint64_t number);
    /// Another file of the shot of `owner` holds the claim too, until it disowns: answers
    /// `owner`, or 0 when that claim has ended (or `owner` is 0).
    std::uint64_t share(std::uint64_t owner);
    /// A file holding the claim of `owner` is saved, or gone; once none holds it, its number is
    /// free again. 0 does nothing.
    void disown(std::uint64_t owner);
    /// Whether a frame owns `number` in `folder` and `collectionName`, or a write has a file of
    /// it in hand: a held frame that must move passes it by.
    bool isKept(const std::filesystem::path &folder, const std::string &collectionName,
                std::uint64_t number);
    /// Whether a frame other than `owner` owns `number` in `folder` and `collectionName`.
    bool isOwned(const std::filesystem::path &folder, const std::string &collectionName,
                 std::uint64_t number, std::uint64_t owner = 0);

    /// The number past every number a file of `folder` holds in the collection under any
    /// extension, a frame owns, or a write has in hand: where a series started now begins.
    /// Reads the folder.
    NextNumber numberPastAll(const std::filesystem::path &folder,
                             const std::string &collectionName);
    /// The first number from `number` on that the first file of a shot could take now, as
    /// reserveFrom would find it, handing out nothing: the next shot of a running series. None
    /// when no number is left.
    std::optional<std::uint64_t> firstFreeFrom(const std::filesystem::path &folder,
                                               const std::string &collectionName,
                                               std::uint64_t number);

private:
    using Collection = std::pair<std::filesystem::path, std::string>;
    static Collection collectionOf(const std::filesystem::path &folder,
                                   const std::string &collectionName);
    // Under the lock.
    bool isOwnedByAnother(const Collection &collection, std::uint64_t number,
                          std::uint64_t owner) const;
    /// A write has a file of `number` in hand in the collection, under any extension.
    bool isInHand(const Collection &collection, std::uint64_t number) const;
    /// A file of the collection holds `number` on the disk under the extension of
    /// `suggestedFileName` or, for a shot's first file, under any the collection was seen with
    /// and, while its folder cannot be listed, under any a camera sends: the files a shot
    /// brings after its first then find their number free too.
    bool isOnDisk(const Collection &collection, std::uint64_t number,
                  const std::string &suggestedFileName, ShotFile file) const;
    std::optional<NameTaken> whyTaken(const Collection &collection, std::uint64_t number,
                                      const std::string &suggestedFileName, std::uint64_t owner,
                                      ShotFile file) const;
    /// Lists the folder: the highest number its files hold, and the extensions they have.
    NextNumber listPastAll(const Collection &collection);
    /// The first number from `number` on free for a shot's first file (reserveFrom).
    std::optional<std::uint64_t> findFrom(const Collection &collection, std::uint64_t number,
                                          const std::string &suggestedFileName,
                                          std::uint64_t owner);
    /// The extension (all after the number) of a file of the collection is remembered.
    void learn(const Collection &collection, const std::string &fileName);
    void take(const Collection &collection, const std::filesystem::path &path);

    FolderListing listing_;
    std::mutex mutex_;
    std::set<std::filesystem::path> reserved_;
    /// The collections whose folder failed to list, as of its latest listing.
    std::set<Collection> unlisted_;
    /// The extensions each collection's files were seen with, on the disk or handed out.
    std::map<Collection, std::set<std::string>> extensions_;
    /// Owned numbers by collection and their owner; each owner's number and how many files
    /// hold its claim.
    struct Claim
    {
        Collection collection;
        std::uint64_t number = 0;
        int holders = 1;
    };
    std::map<Collection, std::map<std::uint64_t, std::uint64_t>> owned_;
    std::map<std::uint64_t, Claim> owners_;
    std::uint64_t nextOwner_ = 1;
};

} // namespace orbiscribe
