// PTPSonyEvent: the Sony event-code names.
#include "ptp/sony/PTPSonyEvent.h"

#include "ptp/detail/PTPCodeNameTable.h"

namespace orbiscribe {

// The Sony SDIO extension's names, sorted by code.
static constexpr detail::PTPCodeName sonyNames[] = {
    {0xC201, "PTPEventCodeSonyObjectAdded"},
    {0xC202, "PTPEventCodeSonyObjectRemoved"},
    {0xC203, "PTPEventCodeSonyPropertyChanged"},
};
static_assert(detail::isSortedByCode(sonyNames));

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
