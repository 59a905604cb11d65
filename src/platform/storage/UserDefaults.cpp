// The settings store interface and its in-memory implementation.
#include "platform/storage/UserDefaults.h"

#include "platform/storage/InMemoryUserDefaults.h"

namespace orbiscribe {

UserDefaults::~UserDefaults() = default;

// Returns a copy made under the lock, so the caller keeps the bytes after another thread changes
// or removes the key.
std::optional<std::vector<std::byte>> InMemoryUserDefaults::data(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    if (auto found = values_.find(key); found != values_.end())
        return found->second;
    return std::nullopt;
}

void InMemoryUserDefaults::setData(std::string_view key, std::span<const std::byte> bytes)
{
    std::lock_guard lock(mutex_);
    // Replaces any earlier value, copying out of the span so the caller's buffer may go away
    // afterwards.
    values_.insert_or_assign(std::string(key), std::vector<std::byte>(bytes.begin(), bytes.end()));
}

void InMemoryUserDefaults::removeObject(std::string_view key)
{
    std::lock_guard lock(mutex_);
    // Removing a key that is absent does nothing.
    if (auto found = values_.find(key); found != values_.end())
        values_.erase(found);
}

void InMemoryUserDefaults::setString(std::string_view key, std::string_view text)
{
    // Stores the text's bytes without a terminator, so data() returns exactly text.size() bytes.
    const auto *bytes = reinterpret_cast<const std::byte *>(text.data());
    setData(key, std::span(bytes, text.size()));
}

} // namespace orbiscribe
