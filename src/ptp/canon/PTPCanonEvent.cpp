// PTPCanonEvent: the Canon event-code names.
#include "ptp/canon/PTPCanonEvent.h"

#include "ptp/detail/PTPCodeNameTable.h"

#include <span>

namespace orbiscribe {

// Sorted by code; the Canon extension's names are added here with its own tables.
static constexpr std::span<const detail::PTPCodeName> canonNames{};

std::string PTPCanonEvent::eventCodeName(std::uint16_t code)
{
    if (auto name = detail::findCodeName(canonNames, code))
        return std::string(*name);
    return PTPEvent::eventCodeName(code);
}

std::string PTPCanonEvent::eventCodeName() const
{
    return PTPCanonEvent::eventCodeName(eventCode);
}

} // namespace orbiscribe
