/*
 * Converts UTF-16 units to UTF-8 one unit or surrogate pair at a time. Each unpaired surrogate is
 * written as U+FFFD, so the output never carries an encoded surrogate.
 */
#include "platform/imagecapture/Utf16Text.h"

namespace orbiscribe {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Standard UTF-8 bit layout. The four-byte form is reached only by code points built from a
// surrogate pair, which run from 0x10000 up to 0x10FFFF.
void appendUtf8(std::string &text, char32_t codePoint)
{
    if (codePoint < 0x80) {
        text += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        text += static_cast<char>(0xC0 | (codePoint >> 6));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        text += static_cast<char>(0xE0 | (codePoint >> 12));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (codePoint >> 18));
        text += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

} // namespace

std::string utf8FromUtf16(std::u16string_view units)
{
    std::string text;
    // Every unit yields at least one byte, so the unit count is a lower bound on the output
    // length.
    text.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t unit = units[i];
        // A pair is formed only when a low surrogate follows. For example, D83D DE00 gives 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600, which is written as F0 9F 98 80.
        if (isHighSurrogate(unit) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            const char32_t low = units[++i];
            appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(text, replacementCharacter);
        } else {
            appendUtf8(text, unit);
        }
    }
    return text;
}

} // namespace orbiscribe
