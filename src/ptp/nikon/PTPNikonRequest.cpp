// PTPNikonRequest: the Nikon operation-code names.
#include "ptp/nikon/PTPNikonRequest.h"

#include "ptp/detail/PTPCodeNameTable.h"

#include <span>

namespace orbiscribe {

// Sorted by code; the Nikon extension's names are added here with its own tables.
static constexpr std::span<const detail::PTPCodeName> nikonNames{};

std::string PTPNikonRequest::operationCodeName(std::uint16_t code)
{
    if (auto name = detail::findCodeName(nikonNames, code))
        return std::string(*name);
    return PTPRequest::operationCodeName(code);
}

std::string PTPNikonRequest::operationCodeName() const
{
    return PTPNikonRequest::operationCodeName(operationCode);
}

} // namespace orbiscribe
