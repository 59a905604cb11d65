// Standard Base64 with padding.
#include "platform/storage/Base64.h"

#include <array>
#include <cstdint>

namespace orbiscribe {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte to its 6-bit value, and to -1 for every byte outside the alphabet, '=' included.
constexpr std::array<std::int8_t, 256> makeDecodeTable()
{
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto decodeTable = makeDecodeTable();

} // namespace

std::string base64Encode(std::span<const std::byte> bytes)
{
    std::string text;
    // Every started group of three bytes becomes four characters; for example, 5 bytes give 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Between 1 and 3 real bytes in this group; the missing ones are shifted in as zero.
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 3; ++j)
            group = (group << 8) | (j < count ? std::to_integer<std::uint32_t>(bytes[i + j]) : 0);
        // Writes count + 1 characters, then '=' to fill four; one byte gives two characters and
        // "==".
        for (std::size_t j = 0; j < 4; ++j)
            text += j <= count ? alphabet[(group >> (18 - 6 * j)) & 0x3f] : '=';
    }
    return text;
}

std::optional<std::vector<std::byte>> base64Decode(std::string_view text)
{
    // Empty text passes this check and decodes to no bytes.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::byte> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::size_t padding = 0;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // '=' is accepted only in the last group's third or fourth place; a zero shift keeps
            // the real bits aligned.
            if (c == '=' && last && j >= 2) {
                ++padding;
                group <<= 6;
                continue;
            }
            const auto value = decodeTable[static_cast<unsigned char>(c)];
            // A real character after padding is rejected, so "AA=A" fails; a '=' anywhere else
            // reaches here as -1.
            if (value < 0 || padding > 0)
                return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // Each '=' drops one output byte: one padding character leaves two bytes, two leave one.
        for (std::size_t j = 0; j < 3 - padding; ++j)
            bytes.push_back(static_cast<std::byte>((group >> (16 - 8 * j)) & 0xff));
    }
    return bytes;
}

} // namespace orbiscribe
