// PTPSonyResponse: the Sony response-code names.
#include "ptp/sony/PTPSonyResponse.h"

#include "ptp/detail/PTPCodeNameTable.h"

#include <span>

namespace orbiscribe {

// Sorted by code; the Sony extension's names are added here with its own tables.
static constexpr std::span<const detail::PTPCodeName> sonyNames{};

std::string PTPSonyResponse::responseCodeName(std::uint16_t code)
{
    if (auto name = detail::findCodeName(sonyNames, code))
        return std::string(*name);
    return PTPResponse::responseCodeName(code);
}

std::string PTPSonyResponse::responseCodeName() const
{
    return PTPSonyResponse::responseCodeName(responseCode);
}

} // namespace orbiscribe
