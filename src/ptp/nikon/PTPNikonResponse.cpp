// PTPNikonResponse: the Nikon response-code names.
#include "ptp/nikon/PTPNikonResponse.h"

#include "ptp/detail/PTPCodeNameTable.h"

#include <span>

namespace orbiscribe {

// Sorted by code; the Nikon extension's names are added here with its own tables.
static constexpr std::span<const detail::PTPCodeName> nikonNames{};

std::string PTPNikonResponse::responseCodeName(std::uint16_t code)
{
    if (auto name = detail::findCodeName(nikonNames, code))
        return std::string(*name);
    return PTPResponse::responseCodeName(code);
}

std::string PTPNikonResponse::responseCodeName() const
{
    return PTPNikonResponse::responseCodeName(responseCode);
}

} // namespace orbiscribe
