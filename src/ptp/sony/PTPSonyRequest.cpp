// PTPSonyRequest: the Sony operation-code names.
#include "ptp/sony/PTPSonyRequest.h"

#include "ptp/detail/PTPCodeNameTable.h"

#include <span>

namespace orbiscribe {

// Sorted by code; the Sony extension's names are added here with its own tables.
static constexpr std::span<const detail::PTPCodeName> sonyNames{};

std::string PTPSonyRequest::operationCodeName(std::uint16_t code)
{
    if (auto name = detail::findCodeName(sonyNames, code))
        return std::string(*name);
    return PTPRequest::operationCodeName(code);
}

std::string PTPSonyRequest::operationCodeName() const
{
    return PTPSonyRequest::operationCodeName(operationCode);
}

} // namespace orbiscribe
