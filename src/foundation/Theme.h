// The application's colours: ten roles, their defaults and their stored form.
#pragma once

#include "foundation/Uuid.h"
#include "platform/graphics/Color.h"

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orbiscribe {

enum class ThemeDecodingError {
    notJsonObject,
    /// A member is missing or is not a Base64 string.
    missingMember,
    /// A member's bytes are not a colour record we can read (wrong length or version).
    unreadableArchive,
    /// The record reads, but its components are not a colour (not finite, outside 0 to 1).
    invalidColor,
};

/// A value: copies are independent. Equal when the ten colours are equal; the id takes no part.
struct Theme
{
    /// The persisted member names, in the order they are written.
    enum class CodingKeys {
        label,
        button,
        selected,
        cellColor,
        separator,
        background,
        highlighted,
        batteryLevel,
        progressColor,
        progressTrackColor,
    };
    static constexpr std::array<std::string_view, 10> codingKeyNames = {
        "label",      "button",      "selected",     "cellColor",     "separator",
        "background", "highlighted", "batteryLevel", "progressColor", "progressTrackColor"};
    /// The key of a member name, matched exactly.
    static std::optional<CodingKeys> codingKey(std::string_view name);
    static std::string_view name(CodingKeys key);

    Uuid id = Uuid::random();
    Color label;
    Color button;
    Color selected;
    Color cellColor;
    Color separator;
    Color background;
    Color highlighted;
    Color batteryLevel;
    Color progressColor;
    Color progressTrackColor;

    /// A new default theme with a fresh id.
    static Theme defaultTheme();

    Color &color(CodingKeys key);
    const Color &color(CodingKeys key) const;

    /// UTF-8 JSON, one member per colour in key order, each a Base64 colour record.
    std::vector<std::byte> encode() const;
    /// Reads what encode wrote; the theme gets a fresh id. Every length is checked.
    static std::expected<Theme, ThemeDecodingError> decode(std::span<const std::byte> data);

    friend bool operator==(const Theme &a, const Theme &b);
};

/// The record behind one colour archive: a version byte (1), then red, green, blue and alpha as
/// little-endian IEEE 754 doubles.
std::vector<std::byte> encodeColorRecord(const Color &color);
std::expected<Color, ThemeDecodingError> decodeColorRecord(std::span<const std::byte> bytes);

} // namespace orbiscribe
