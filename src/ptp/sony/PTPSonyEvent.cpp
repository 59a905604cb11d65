// PTPSonyEvent: the Sony event-code names.
#include "ptp/sony/PTPSonyEvent.h"

#include "ptp/detail/PTPCodeNameTable.h"

#include <span>

namespace orbiscribe {

// Sorted by code; the Sony extension's names are added here with its own tables.
static constexpr std::span<const detail::PTPCodeName> sonyNames{};

std::string PTPSonyEvent::eventCodeName(std::uint16_t code)
{
    if (auto name = detail::findCodeName(sonyNames, code))
        return std::string(*name);
    return PTPEvent::eventCodeName(code);
}

std::string PTPSonyEvent::eventCodeName() const
{
    return PTPSonyEvent::eventCodeName(eventCode);
}

} // namespace orbiscribe
