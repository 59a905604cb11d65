// The frame naming rule, the reservations of names being written and of numbers owned.
#include "shooting/FrameNames.h"

#include "library/HeldFrames.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

namespace orbiscribe {

namespace {

/// A shot's first file is checked against at most this many extensions its collection's files
/// were seen with (a folder of many kinds of file is no camera's).
constexpr std::size_t maxExtensionsChecked = 64;

/// The extensions of the files cameras send, as they name them: where a folder cannot be
/// listed, a shot's first file finds its number taken by any of these, so that the files the
/// shot brings after it find the number free beside it.
constexpr std::array<std::string_view, 26> cameraExtensions{
    "JPG", "JPEG", "HEIC", "HEIF", "HIF", "TIF", "TIFF", "DNG", "NEF", "NRW", "CR2", "CR3", "CRW",
    "ARW", "SRF", "SR2", "RAF", "ORF", "RW2", "PEF", "SRW", "X3F", "3FR", "IIQ", "ERF", "MRW"};

/// The name a file name may never exceed where the file system does not say.
constexpr std::size_t usualLongestFileName = 255;

/// What follows the number in a file name of the collection: ".NEF", ".NEF.xmp", "" for none.
std::string suffixOf(const std::string &name, const std::string &collectionName)
{
    const auto from = collectionName.empty() ? 0 : collectionName.size() + 1;
    const auto dot = name.find('.', from);
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    for (auto &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

/// Lists the folder by its path, without exceptions: a folder that fails to read (a failing
/// disk) says so, and what was read still counts.
FrameNames::Listing listOnDisk(const std::filesystem::path &folder)
{
    FrameNames::Listing listing;
    for (std::filesystem::directory_iterator entry(folder, listing.error), end;
         !listing.error && entry != end; entry.increment(listing.error))
        listing.names.push_back(entry->path().filename().string());
    return listing;
}

} // namespace

FrameNames::FrameNames(FolderListing listing)
    : listing_(listing ? std::move(listing) : FolderListing(listOnDisk))
{}

std::string FrameNames::stem(std::string_view collectionName, std::uint64_t number)
{
    std::string digits = std::to_string(number);
    if (digits.size() < 6)
        digits.insert(0, 6 - digits.size(), '0');
    return collectionName.empty() ? digits : std::string(collectionName) + "_" + digits;
}

std::string FrameNames::fileName(std::string_view collectionName, std::uint64_t number,
                                 std::string_view suggestedFileName)
{
    const auto lastComponent =
        suggestedFileName.substr(suggestedFileName.find_last_of('/') == std::string_view::npos
                                     ? 0
                                     : suggestedFileName.find_last_of('/') + 1);
    const auto dot = lastComponent.find_last_of('.');
    std::string extension;
    if (dot != std::string_view::npos)
        for (const char c : lastComponent.substr(dot + 1))
            if (((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) &&
                extension.size() < longestExtension)
                extension += c;

    return stem(collectionName, number) + "." + extension;
}

std::size_t FrameNames::longestFileName(const std::filesystem::path &folder)
{
    // A folder not made yet gets the names of the file system it will be made on.
    auto nearest = folder.empty() ? std::filesystem::path(".") : folder;
    for (;;) {
        errno = 0;
        const long longest = ::pathconf(nearest.c_str(), _PC_NAME_MAX);
        if (longest > 0)
            return static_cast<std::size_t>(longest);
        if (errno != ENOENT && errno != ENOTDIR)
            return usualLongestFileName;
        if (!nearest.has_parent_path() || nearest.parent_path() == nearest)
            return usualLongestFileName;
        nearest = nearest.parent_path();
    }
}

std::size_t FrameNames::longestCollectionName(const std::filesystem::path &folder)
{
    // "_", the largest number's twenty digits, "." and the longest extension.
    const auto suffix =
        1 + std::to_string(std::numeric_limits<std::uint64_t>::max()).size() + 1 + longestExtension;
    const auto longest = longestFileName(folder);
    return longest > suffix ? longest - suffix : 0;
}

FrameNames::Collection FrameNames::collectionOf(const std::filesystem::path &folder,
                                                const std::string &collectionName)
{
    // "Night" and "Night/" are one folder.
    auto normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path())
        normal = normal.parent_path();
    return {std::move(normal), collectionName};
}

bool FrameNames::isOwnedByAnother(const Collection &collection, std::uint64_t number,
                                  std::uint64_t owner) const
{
    const auto found = owned_.find(collection);
    if (found == owned_.end())
        return false;
    const auto entry = found->second.find(number);
    return entry != found->second.end() && entry->second != owner;
}

bool FrameNames::isInHand(const Collection &collection, std::uint64_t number) const
{
    return std::ranges::any_of(reserved_, [&](const std::filesystem::path &path) {
        return collectionOf(path.parent_path(), collection.second).first == collection.first &&
               frameNumberIn(path.filename().string(), collection.second) == number;
    });
}

bool FrameNames::isOnDisk(const Collection &collection, std::uint64_t number,
                          const std::string &suggestedFileName, ShotFile file) const
{
    // The name itself, never where a link leads: a dangling link still takes the name, and
    // the no-replace rename would refuse it. A name that cannot be looked at is handed out:
    // the write then meets, and reports, the true cause.
    const auto taken = [](const std::filesystem::path &path) {
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(path, error));
    };
    if (taken(collection.first / fileName(collection.second, number, suggestedFileName)))
        return true;
    if (file != ShotFile::first)
        return false;
    const auto stemOfNumber = stem(collection.second, number);
    const auto known = extensions_.find(collection);
    if (known != extensions_.end() &&
        std::ranges::any_of(known->second, [&](const std::string &suffix) {
            return taken(collection.first / (stemOfNumber + suffix));
        }))
        return true;
    // What the folder holds is not known: the number is free only where no file a camera
    // sends holds it, in either case.
    if (!unlisted_.contains(collection))
        return false;
    return std::ranges::any_of(cameraExtensions, [&](std::string_view extension) {
        const auto upper = stemOfNumber + "." + std::string(extension);
        return taken(collection.first / upper) ||
               taken(collection.first / (stemOfNumber + "." + lowerCase(extension)));
    });
}

std::optional<NameTaken> FrameNames::whyTaken(const Collection &collection, std::uint64_t number,
                                             const std::string &suggestedFileName,
                                             std::uint64_t owner, ShotFile file) const
{
    if (isOwnedByAnother(collection, number, owner) ||
        isOnDisk(collection, number, suggestedFileName, file))
        return NameTaken::forGood;
    if (reserved_.contains(collection.first /
                           fileName(collection.second, number, suggestedFileName)) ||
        (file == ShotFile::first && isInHand(collection, number)))
        return NameTaken::forNow;
    return std::nullopt;
}

void FrameNames::learn(const Collection &collection, const std::string &fileName)
{
    auto &extensions = extensions_[collection];
    if (extensions.size() < maxExtensionsChecked)
        extensions.insert(suffixOf(fileName, collection.second));
}

void FrameNames::take(const Collection &collection, const std::filesystem::path &path)
{
    reserved_.insert(path);
    learn(collection, path.filename().string());
}

NextNumber FrameNames::listPastAll(const Collection &collection)
{
    NextNumber next;
    std::uint64_t highest = 0;
    // A folder that fails to read (a failing disk) is said so, and what was read still counts.
    const auto listing = listing_(collection.first);
    for (const auto &name : listing.names) {
        const auto number = frameNumberIn(name, collection.second);
        if (!number)
            continue;
        highest = std::max(highest, *number);
        learn(collection, name);
    }
    // A folder not made yet holds nothing: the series makes it.
    if (listing.error && listing.error != std::errc::no_such_file_or_directory) {
        next.listingError = listing.error;
        unlisted_.insert(collection);
    } else {
        unlisted_.erase(collection);
    }
    if (const auto found = owned_.find(collection); found != owned_.end() && !found->second.empty())
        highest = std::max(highest, found->second.rbegin()->first);
    for (const auto &path : reserved_)
        if (collectionOf(path.parent_path(), collection.second).first == collection.first)
            if (const auto number = frameNumberIn(path.filename().string(), collection.second))
                highest = std::max(highest, *number);
    // Past the largest number there is none: never back to the first, among earlier files.
    next.number = highest == std::numeric_limits<std::uint64_t>::max()
                      ? std::nullopt
                      : std::optional<std::uint64_t>(highest + 1);
    return next;
}

std::optional<std::uint64_t> FrameNames::findFrom(const Collection &collection,
                                                  std::uint64_t number,
                                                  const std::string &suggestedFileName,
                                                  std::uint64_t owner)
{
    std::uint64_t foundOnDisk = 0;
    bool wentPastAll = false;
    for (;;) {
        // Numbers owned or in hand are known: passed over without a look at the disk, however
        // many there are.
        const bool known = isOwnedByAnother(collection, number, owner) ||
                           isInHand(collection, number);
        if (!known && !isOnDisk(collection, number, suggestedFileName, ShotFile::first))
            return number;
        if (number == std::numeric_limits<std::uint64_t>::max())
            return std::nullopt;
        if (known || ++foundOnDisk < maxNumbersTried) {
            ++number;
            continue;
        }
        // A folder full of files from here on: past all of them at once.
        if (wentPastAll)
            return std::nullopt;
        wentPastAll = true;
        foundOnDisk = 0;
        const auto past = listPastAll(collection).number;
        if (!past)
            return std::nullopt;
        number = std::max(number + 1, *past);
    }
}

std::expected<std::filesystem::path, NameTaken>
FrameNames::reserveExactly(const std::filesystem::path &folder, const std::string &collectionName,
                           std::uint64_t number, const std::string &suggestedFileName,
                           std::uint64_t owner, ShotFile file)
{
    const auto collection = collectionOf(folder, collectionName);
    std::lock_guard lock(mutex_);
    if (const auto taken = whyTaken(collection, number, suggestedFileName, owner, file))
        return std::unexpected(*taken);
    auto path = folder / fileName(collectionName, number, suggestedFileName);
    take(collection, path);
    return path;
}

std::optional<std::pair<std::filesystem::path, std::uint64_t>>
FrameNames::reserveFrom(const std::filesystem::path &folder, const std::string &collectionName,
                        std::uint64_t number, const std::string &suggestedFileName,
                        std::uint64_t owner)
{
    const auto collection = collectionOf(folder, collectionName);
    std::lock_guard lock(mutex_);
    const auto found = findFrom(collection, number, suggestedFileName, owner);
    if (!found)
        return std::nullopt;
    auto path = folder / fileName(collectionName, *found, suggestedFileName);
    take(collection, path);
    return std::pair{std::move(path), *found};
}

void FrameNames::release(const std::filesystem::path &path)
{
    std::lock_guard lock(mutex_);
    reserved_.erase(path);
}

std::uint64_t FrameNames::own(const std::filesystem::path &folder,
                              const std::string &collectionName, std::uint64_t number)
{
    auto collection = collectionOf(folder, collectionName);
    std::lock_guard lock(mutex_);
    auto &numbers = owned_[collection];
    if (numbers.contains(number))
        return 0;
    const auto owner = nextOwner_++;
    numbers.emplace(number, owner);
    owners_.emplace(owner, Claim{std::move(collection), number, 1});
    return owner;
}

std::uint64_t FrameNames::share(std::uint64_t owner)
{
    std::lock_guard lock(mutex_);
    const auto found = owners_.find(owner);
    if (found == owners_.end())
        return 0;
    ++found->second.holders;
    return owner;
}

void FrameNames::disown(std::uint64_t owner)
{
    std::lock_guard lock(mutex_);
    const auto found = owners_.find(owner);
    if (found == owners_.end() || --found->second.holders > 0)
        return;
    const auto &claim = found->second;
    if (const auto numbers = owned_.find(claim.collection); numbers != owned_.end()) {
        numbers->second.erase(claim.number);
        if (numbers->second.empty())
            owned_.erase(numbers);
    }
    owners_.erase(found);
}

bool FrameNames::isOwned(const std::filesystem::path &folder, const std::string &collectionName,
                         std::uint64_t number, std::uint64_t owner)
{
    const auto collection = collectionOf(folder, collectionName);
    std::lock_guard lock(mutex_);
    return isOwnedByAnother(collection, number, owner);
}

bool FrameNames::isKept(const std::filesystem::path &folder, const std::string &collectionName,
                        std::uint64_t number)
{
    const auto collection = collectionOf(folder, collectionName);
    std::lock_guard lock(mutex_);
    return isOwnedByAnother(collection, number, 0) || isInHand(collection, number);
}

NextNumber FrameNames::numberPastAll(const std::filesystem::path &folder,
                                     const std::string &collectionName)
{
    const auto collection = collectionOf(folder, collectionName);
    std::lock_guard lock(mutex_);
    return listPastAll(collection);
}

std::optional<std::uint64_t> FrameNames::firstFreeFrom(const std::filesystem::path &folder,
                                                       const std::string &collectionName,
                                                       std::uint64_t number)
{
    const auto collection = collectionOf(folder, collectionName);
    std::lock_guard lock(mutex_);
    return findFrom(collection, number, {}, 0);
}

} // namespace orbiscribe
