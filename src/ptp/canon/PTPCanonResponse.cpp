// PTPCanonResponse: the Canon response-code names.
#include "ptp/canon/PTPCanonResponse.h"

#include "ptp/detail/PTPCodeNameTable.h"

#include <span>

namespace orbiscribe {

// Sorted by code; the Canon extension's names are added here with its own tables.
static constexpr std::span<const detail::PTPCodeName> canonNames{};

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
