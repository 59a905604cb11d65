// Sanitising of camera-supplied file names.
#include "platform/imagecapture/CameraFileName.h"

#include <cstdint>
#include <cstdio>

namespace orbiscribe {

// Length of the UTF-8 sequence that starts with `lead`, or 0 when it cannot start one.
static std::size_t sequenceLength(unsigned char lead)
{
    // One byte for ASCII.
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because a two-byte sequence with either lead could only encode an
    // ASCII value again.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    // Leads above 0xF4 would encode values past U+10FFFF, so they and the continuation bytes
    // 0x80..0xBF fall through to 0.
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

static bool isValidTextWithoutControls(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Only lead bytes are tested here: continuation bytes are all 0x80 or above, so ASCII
        // controls and DEL can only appear as leads.
        if (lead < 0x20 || lead == 0x7F)
            return false;
        const std::size_t length = sequenceLength(lead);
        // A sequence cut off by the end of the text is refused, as is a byte that cannot lead one.
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        // C1 controls (U+0080..U+009F) are two bytes: C2 80..C2 9F.
        if (lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return false;
        i += length;
    }
    return true;
}

// The longest prefix of `text` of at most `limit` bytes that ends at a character boundary.
static std::string_view cutAtCharacter(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    // If the byte at `limit` is a continuation byte, cutting there would split a character, so the
    // end steps back to that character's lead. For example, with limit 5 and a two-byte character
    // at bytes 4 and 5, end becomes 4 and the character is dropped whole.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::optional<std::string> sanitizedCameraFileName(std::string_view name)
{
    const std::size_t separator = name.find_last_of("/\\");
    const std::string_view base =
        separator == std::string_view::npos ? name : name.substr(separator + 1);
    // The text is checked only after the directory part is gone, so a name with a bad byte only in
    // its path is kept. "." and ".." would name the download folder or its parent.
    if (base.empty() || base == "." || base == ".." || !isValidTextWithoutControls(base))
        return std::nullopt;
    if (base.size() <= maxCameraFileNameLength)
        return std::string(base);

    std::string_view extension;
    // An extension is kept only when the dot is not the first byte and the dot plus its suffix
    // take at most 16 bytes. For a 200-byte "x…x.jpeg", the ".jpeg" survives and the stem is cut
    // to 123 bytes, 128 in all.
    if (const std::size_t dot = base.find_last_of('.');
        dot != std::string_view::npos && dot > 0 && base.size() - dot <= 16)
        extension = base.substr(dot);
    const std::string_view stem = cutAtCharacter(base.substr(0, base.size() - extension.size()),
                                                 maxCameraFileNameLength - extension.size());
    return std::string(stem) + std::string(extension);
}

std::string fallbackCameraFileName(std::uint32_t objectHandle)
{
    char text[16];
    // %08X pads to eight upper-case digits, so handle 0x1A gives "IMG_0000001A": 12 characters and
    // the terminator fit in the 16 bytes.
    std::snprintf(text, sizeof text, "IMG_%08X", objectHandle);
    return text;
}

} // namespace orbiscribe
