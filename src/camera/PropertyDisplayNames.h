// Display names of PTP device-property codes, as the camera screens show them.
#pragma once

#include <cstdint>
#include <string>

namespace orbiscribe {

/// The standard name of a property code, else the code as "0x" and four lower-case hex digits.
std::string genericPropertyName(std::uint16_t code);
/// "(Nikon) ..." for a Nikon code, else genericPropertyName.
std::string nikonPropertyName(std::uint16_t code);
/// "(Canon) ..." for a Canon code, else genericPropertyName.
std::string canonPropertyName(std::uint16_t code);
/// "(Sony) ..." for a Sony code, else genericPropertyName.
std::string sonyPropertyName(std::uint16_t code);

} // namespace orbiscribe
