// PTPNikonEvent: the Nikon event-code names.
#include "ptp/nikon/PTPNikonEvent.h"

#include "ptp/detail/PTPCodeNameTable.h"

#include <span>

namespace orbiscribe {

// Sorted by code; the Nikon extension's names are added here with its own tables.
static constexpr std::span<const detail::PTPCodeName> nikonNames{};

std::string PTPNikonEvent::eventCodeName(std::uint16_t code)
{
    if (auto name = detail::findCodeName(nikonNames, code))
        return std::string(*name);
    return PTPEvent::eventCodeName(code);
}

std::string PTPNikonEvent::eventCodeName() const
{
    return PTPNikonEvent::eventCodeName(eventCode);
}

} // namespace orbiscribe
