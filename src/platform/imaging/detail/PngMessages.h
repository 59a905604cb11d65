// libpng's own messages kept off the standard error (see PngMessages.cpp).
#pragma once

namespace orbiscribe::detail {

/// Does nothing: a decoder that calls it links in the quiet libpng handlers beside it.
void keepPngMessagesQuiet();

} // namespace orbiscribe::detail
