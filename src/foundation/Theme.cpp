// The application's colours: ten roles, their defaults and their stored form.
#include "foundation/Theme.h"

#include "platform/storage/Base64.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace orbiscribe {

namespace {

// The default palette, in one place. It is dark and night-friendly: the accents are red, which
// spares the eyes' adaptation to the dark, and the greys are the usual dark-mode system greys.
namespace palette {
constexpr Color noxHighlight{0.96, 0.26, 0.21, 1.0}; // red, legible on the greys: buttons, progress
constexpr Color noxTertiary{0.66, 0.24, 0.10, 1.0};  // dark amber-red: battery level
constexpr Color label{0.93, 0.86, 0.85, 1.0};        // warm off-white text
constexpr Color systemFill{0.47, 0.47, 0.50, 0.36};  // translucent grey fill
constexpr Color secondaryBackground{0.11, 0.11, 0.12, 1.0};
constexpr Color separatorGrey{0.33, 0.33, 0.35, 0.60};
constexpr Color systemBackground{0.0, 0.0, 0.0, 1.0};
} // namespace palette

// The byte that opens every record; decodeColorRecord rejects any other value.
constexpr std::uint8_t colorRecordVersion = 1;
// One version byte plus four 8-byte doubles, 33 bytes in all.
constexpr std::size_t colorRecordSize = 1 + 4 * sizeof(double);

// Writes the value's bits lowest byte first, so 1.0 (bits 0x3FF0000000000000) becomes six zero
// bytes, then F0, then 3F.
void appendDouble(std::vector<std::byte> &bytes, double value)
{
    auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<std::byte>((bits >> (8 * i)) & 0xff));
}

double readDouble(std::span<const std::byte> bytes)
{
    std::uint64_t bits = 0;
    // Walks from the last byte down to the first so that bytes[0] ends up lowest, undoing
    // appendDouble. The caller must pass at least 8 bytes.
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | std::to_integer<std::uint64_t>(bytes[i]);
    return std::bit_cast<double>(bits);
}

bool isComponent(double value)
{
    // Rejects NaN and infinities as well as anything outside 0 to 1.
    return std::isfinite(value) && value >= 0.0 && value <= 1.0;
}

} // namespace

std::optional<Theme::CodingKeys> Theme::codingKey(std::string_view name)
{
    // A linear search. The index found is the enumerator, because codingKeyNames lists the names
    // in the enumerators' order. The match is case-sensitive, so "Label" gives none.
    for (std::size_t i = 0; i < codingKeyNames.size(); ++i)
        if (codingKeyNames[i] == name)
            return static_cast<CodingKeys>(i);
    return std::nullopt;
}

std::string_view Theme::name(CodingKeys key)
{
    // Indexes the table directly, so key must be one of the ten enumerators.
    return codingKeyNames[static_cast<std::size_t>(key)];
}

Theme Theme::defaultTheme()
{
    // The default member initialiser gives the new theme a fresh random id.
    Theme theme;
    theme.label = palette::label;
    theme.button = palette::noxHighlight;
    // Selected, highlighted and the progress track share one translucent fill, and button and
    // progress share the red highlight.
    theme.selected = palette::systemFill;
    theme.cellColor = palette::secondaryBackground;
    theme.separator = palette::separatorGrey;
    theme.background = palette::systemBackground;
    theme.highlighted = palette::systemFill;
    theme.batteryLevel = palette::noxTertiary;
    theme.progressColor = palette::noxHighlight;
    theme.progressTrackColor = palette::systemFill;
    return theme;
}

Color &Theme::color(CodingKeys key)
{
    // Casting away const is allowed here because the reference comes from this non-const object.
    return const_cast<Color &>(std::as_const(*this).color(key));
}

const Color &Theme::color(CodingKeys key) const
{
    // key must be one of the ten enumerators; any other value reaches std::unreachable, which is
    // undefined behaviour.
    switch (key) {
    case CodingKeys::label:
        return label;
    case CodingKeys::button:
        return button;
    case CodingKeys::selected:
        return selected;
    case CodingKeys::cellColor:
        return cellColor;
    case CodingKeys::separator:
        return separator;
    case CodingKeys::background:
        return background;
    case CodingKeys::highlighted:
        return highlighted;
    case CodingKeys::batteryLevel:
        return batteryLevel;
    case CodingKeys::progressColor:
        return progressColor;
    case CodingKeys::progressTrackColor:
        return progressTrackColor;
    }
    std::unreachable();
}

bool operator==(const Theme &a, const Theme &b)
{
    // Compares the ten colours through color() in key order and stops at the first difference; the
    // id is never looked at.
    for (std::size_t i = 0; i < Theme::codingKeyNames.size(); ++i) {
        const auto key = static_cast<Theme::CodingKeys>(i);
        if (a.color(key) != b.color(key))
            return false;
    }
    return true;
}

std::vector<std::byte> encodeColorRecord(const Color &color)
{
    std::vector<std::byte> bytes;
    bytes.reserve(colorRecordSize);
    bytes.push_back(static_cast<std::byte>(colorRecordVersion));
    appendDouble(bytes, color.red);
    appendDouble(bytes, color.green);
    appendDouble(bytes, color.blue);
    appendDouble(bytes, color.alpha);
    return bytes;
}

std::expected<Color, ThemeDecodingError> decodeColorRecord(std::span<const std::byte> bytes)
{
    // The length is checked before any byte is read, so the four subspans at offsets 1, 9, 17 and
    // 25 lie inside the 33 bytes.
    if (bytes.size() != colorRecordSize ||
        std::to_integer<std::uint8_t>(bytes[0]) != colorRecordVersion)
        return std::unexpected(ThemeDecodingError::unreadableArchive);
    const Color color{readDouble(bytes.subspan(1, 8)), readDouble(bytes.subspan(9, 8)),
                      readDouble(bytes.subspan(17, 8)), readDouble(bytes.subspan(25, 8))};
    // A record of the right shape can still hold components such as 1.5 or NaN; these give
    // invalidColor rather than unreadableArchive.
    if (!isComponent(color.red) || !isComponent(color.green) || !isComponent(color.blue) ||
        !isComponent(color.alpha))
        return std::unexpected(ThemeDecodingError::invalidColor);
    return color;
}

std::vector<std::byte> Theme::encode() const
{
    // Written in key order, though readers take the members in any order.
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    // Each colour becomes its 33-byte record in Base64, stored under its member name. ordered_json
    // keeps the members in insertion order.
    for (std::size_t i = 0; i < codingKeyNames.size(); ++i)
        document[std::string(codingKeyNames[i])] =
            base64Encode(encodeColorRecord(color(static_cast<CodingKeys>(i))));
    // dump with no indent writes compact text, and its bytes are copied unchanged into the result.
    const std::string text = document.dump();
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

std::expected<Theme, ThemeDecodingError> Theme::decode(std::span<const std::byte> data)
{
    const auto *first = reinterpret_cast<const char *>(data.data());
    // With exceptions off, malformed or empty JSON yields a discarded value. That value is not an
    // object, so the result is notJsonObject.
    const auto document =
        nlohmann::json::parse(first, first + data.size(), nullptr, /*allow_exceptions=*/false);
    if (!document.is_object())
        return std::unexpected(ThemeDecodingError::notJsonObject);
    // Starts with a fresh id, and every colour is then overwritten, so a successful decode sets
    // all ten.
    Theme theme;
    // Members are checked in key order, and the first one that fails decides the error. Members
    // with other names are ignored.
    for (std::size_t i = 0; i < codingKeyNames.size(); ++i) {
        const auto member = document.find(std::string(codingKeyNames[i]));
        if (member == document.end() || !member->is_string())
            return std::unexpected(ThemeDecodingError::missingMember);
        const auto bytes = base64Decode(member->get_ref<const std::string &>());
        // A string that is not valid Base64 is reported as missingMember, the same as an absent
        // member.
        if (!bytes)
            return std::unexpected(ThemeDecodingError::missingMember);
        const auto color = decodeColorRecord(*bytes);
        if (!color)
            return std::unexpected(color.error());
        theme.color(static_cast<CodingKeys>(i)) = *color;
    }
    return theme;
}

} // namespace orbiscribe
