// The fields of the notes the program keeps in files of its own (download ledgers, held
// frames): the text's length, ":", the text, so that any byte may stand in a name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbiscribe {

/// `text` as a field, followed by `end` (a newline after each field, say).
std::string noteField(std::string_view text, std::string_view end = {});
/// The field at the start of `in`, which must be followed by `end`; `in` is left after both.
/// None, with `in` as it was, where no whole field and `end` stand there.
std::optional<std::string> takeNoteField(std::string_view &in, std::string_view end = {});

/// A name a note may give: one item in its folder, never "." or "..", nor a path.
bool isPlainName(std::string_view name);

} // namespace orbiscribe
