// The frame naming rule, the reservations of names being written and of numbers owned.
#include "shooting/FrameNames.h"

namespace orbiscribe {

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
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                extension += c;

    return stem(collectionName, number) + "." + extension;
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
    const auto [begin, end] = found->second.equal_range(number);
    for (auto entry = begin; entry != end; ++entry)
        if (entry->second != owner)
            return true;
    return false;
}

std::optional<std::pair<std::filesystem::path, std::uint64_t>>
FrameNames::reserve(const std::filesystem::path &folder, const std::string &collectionName,
                    std::uint64_t number, const std::string &suggestedFileName,
                    std::uint64_t numbersTried, std::uint64_t owner)
{
    const auto collection = collectionOf(folder, collectionName);
    std::lock_guard lock(mutex_);
    for (std::uint64_t tried = 0; tried < numbersTried; ++tried, ++number) {
        if (isOwnedByAnother(collection, number, owner))
            continue;
        auto path = folder / fileName(collectionName, number, suggestedFileName);
        // The name itself, never where a link leads: a dangling link still takes the name, and
        // the no-replace rename would refuse it. A name that cannot be looked at is handed out:
        // the write then meets, and reports, the true cause.
        std::error_code error;
        if (reserved_.contains(path) ||
            std::filesystem::exists(std::filesystem::symlink_status(path, error)))
            continue;
        reserved_.insert(path);
        return std::pair{std::move(path), number};
    }
    return std::nullopt;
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
    const auto owner = nextOwner_++;
    owned_[collection].emplace(number, owner);
    owners_.emplace(owner, std::pair{std::move(collection), number});
    return owner;
}

void FrameNames::disown(std::uint64_t owner)
{
    std::lock_guard lock(mutex_);
    const auto found = owners_.find(owner);
    if (found == owners_.end())
        return;
    const auto &[collection, number] = found->second;
    if (const auto numbers = owned_.find(collection); numbers != owned_.end()) {
        const auto [begin, end] = numbers->second.equal_range(number);
        for (auto entry = begin; entry != end; ++entry)
            if (entry->second == owner) {
                numbers->second.erase(entry);
                break;
            }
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

std::string FrameNames::firstFreeStem(const std::filesystem::path &folder,
                                      const std::string &collectionName)
{
    // The stems in the folder: a name is taken under whatever extension the camera gives.
    const std::string prefix = collectionName.empty() ? std::string() : collectionName + "_";
    std::set<std::string> stems;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(prefix))
            stems.insert(name.substr(0, name.find('.', prefix.size())));
    }
    const auto stemOf = [&](std::uint64_t number) { return stem(collectionName, number); };
    const auto collection = collectionOf(folder, collectionName);
    std::lock_guard lock(mutex_);
    std::set<std::string> inHand;
    for (const auto &path : reserved_)
        if (path.parent_path().lexically_normal() == collection.first) {
            const auto name = path.filename().string();
            inHand.insert(name.substr(0, name.find('.', prefix.size())));
        }
    std::uint64_t number = 1;
    // Bounded by what the folder and the owners hold: one of the first numbers past them is free.
    while (stems.contains(stemOf(number)) || inHand.contains(stemOf(number)) ||
           isOwnedByAnother(collection, number, 0))
        ++number;
    return stemOf(number);
}

} // namespace orbiscribe
