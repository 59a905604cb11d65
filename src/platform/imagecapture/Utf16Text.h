// Cameras send their texts as UTF-16 units; everything above the device layer speaks UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace orbiscribe {

/// The units as UTF-8. A surrogate without its partner becomes U+FFFD rather than invalid UTF-8.
std::string utf8FromUtf16(std::u16string_view units);

} // namespace orbiscribe
