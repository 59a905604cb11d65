// A settings store that lives only in memory, for tests.
#pragma once

#include "platform/storage/UserDefaults.h"

#include <map>
#include <mutex>
#include <string>

namespace orbiscribe {

class InMemoryUserDefaults final : public UserDefaults
{
public:
    std::optional<std::vector<std::byte>> data(std::string_view key) const override;
    void setData(std::string_view key, std::span<const std::byte> bytes) override;
    void removeObject(std::string_view key) override;

    /// Stores the UTF-8 bytes of a text, to set up tests.
    void setString(std::string_view key, std::string_view text);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::byte>, std::less<>> values_;
};

} // namespace orbiscribe
