// The settings store: byte blobs under string keys.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orbiscribe {

/// Thread-safe in every implementation.
class UserDefaults
{
public:
    virtual ~UserDefaults();

    virtual std::optional<std::vector<std::byte>> data(std::string_view key) const = 0;
    virtual void setData(std::string_view key, std::span<const std::byte> bytes) = 0;
    virtual void removeObject(std::string_view key) = 0;
};

} // namespace orbiscribe
