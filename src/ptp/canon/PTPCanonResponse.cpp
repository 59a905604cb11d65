// PTPCanonResponse: the Canon response-code names.
#include "ptp/canon/PTPCanonResponse.h"

#include "ptp/detail/PTPCodeNameTable.h"

namespace orbiscribe {

namespace {

// Five codes. 0xA102 is canon::response::notReady, a response after which the request may be
// repeated.
constexpr detail::PTPCodeName canonNames[] = {
    {0xA001, "PTPResponseCodeCanonUnknownCommand"},
    {0xA005, "PTPResponseCodeCanonOperationRefused"},
    {0xA006, "PTPResponseCodeCanonLensCover"},
    {0xA101, "PTPResponseCodeCanonBatteryLow"},
    {0xA102, "PTPResponseCodeCanonNotReady"},
};
static_assert(detail::isSortedByCode(canonNames));

} // namespace

// Canon names come first; for example, 0xA102 gives "PTPResponseCodeCanonNotReady". Any other
// code, such as the standard 0x2001, gets PTPResponse's name.
std::string PTPCanonResponse::responseCodeName(std::uint16_t code)
{
    if (auto name = detail::findCodeName(canonNames, code))
        return std::string(*name);
    return PTPResponse::responseCodeName(code);
}

std::string PTPCanonResponse::responseCodeName() const
{
    return PTPCanonResponse::responseCodeName(responseCode);
}

} // namespace orbiscribe
