// PTPCanonRequest: the Canon operation-code names.
#include "ptp/canon/PTPCanonRequest.h"

#include "ptp/detail/PTPCodeNameTable.h"

#include <span>

namespace orbiscribe {

// Sorted by code; the Canon extension's names are added here with its own tables.
static constexpr std::span<const detail::PTPCodeName> canonNames{};

std::string PTPCanonRequest::operationCodeName(std::uint16_t code)
{
    if (auto name = detail::findCodeName(canonNames, code))
        return std::string(*name);
    return PTPRequest::operationCodeName(code);
}

std::string PTPCanonRequest::operationCodeName() const
{
    return PTPCanonRequest::operationCodeName(operationCode);
}

} // namespace orbiscribe
