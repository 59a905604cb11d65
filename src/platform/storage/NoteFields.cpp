// The length-prefixed fields of the program's notes, written and read back.
#include "platform/storage/NoteFields.h"

#include <charconv>

namespace orbiscribe {

// The decimal byte count, a colon, the text, then `end`, so the text may hold colons or newlines:
// "ab" with end "\n" gives "2:ab\n".
std::string noteField(std::string_view text, std::string_view end)
{
    return std::to_string(text.size()) + ":" + std::string(text) + std::string(end);
}

// Each check below returns before `in` changes, so a failed read leaves the caller's view
// untouched; for example, "2:ab\nrest" with end "\n" yields "ab" and leaves "rest".
std::optional<std::string> takeNoteField(std::string_view &in, std::string_view end)
{
    const auto colon = in.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::size_t length = 0;
    const auto [stop, error] = std::from_chars(in.data(), in.data() + colon, length);
    // `stop` must land on the colon, so "2x:ab" is refused. An empty count is a from_chars error.
    // The room test runs before substr, so the substr position is never past the end.
    if (error != std::errc() || stop != in.data() + colon || in.size() - colon - 1 < length ||
        !in.substr(colon + 1 + length).starts_with(end))
        return std::nullopt;
    std::string text(in.substr(colon + 1, length));
    in.remove_prefix(colon + 1 + length + end.size());
    return text;
}

bool isPlainName(std::string_view name)
{
    // Rejecting any '/' rules out paths of every depth, and rejecting NUL keeps the name whole
    // when it is passed on as a C string.
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace orbiscribe
