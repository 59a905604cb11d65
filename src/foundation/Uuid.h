// A random 128-bit identifier.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace orbiscribe {

/// A version 4 (random) UUID. Thread-safe to make.
struct Uuid
{
    std::array<std::uint8_t, 16> bytes{};

    static Uuid random();
    /// Upper-case hexadecimal in the 8-4-4-4-12 form.
    std::string string() const;

    friend bool operator==(const Uuid &, const Uuid &) = default;
    friend auto operator<=>(const Uuid &, const Uuid &) = default;
};

} // namespace orbiscribe

template <> struct std::hash<orbiscribe::Uuid>
{
    std::size_t operator()(const orbiscribe::Uuid &uuid) const noexcept
    {
        std::size_t combined = 0;
        for (auto byte : uuid.bytes)
            combined = combined * 131 + byte;
        return combined;
    }
};
