// PTPNikonEvent: the Nikon event-code names.
#include "ptp/nikon/PTPNikonEvent.h"

#include "ptp/detail/PTPCodeNameTable.h"

namespace orbiscribe {

namespace {

// The Nikon vendor events. Sorted by code; every other code takes the base's name.
constexpr detail::PTPCodeName nikonNames[] = {
    {0xC101, "PTPEventCodeNikonObjectAddedInSDRAM"},
    {0xC102, "PTPEventCodeNikonCaptureCompleteRecInSdram"},
    {0xC103, "PTPEventCodeNikonAdvancedTransfer"},
    {0xC104, "PTPEventCodeNikonPreviewImageAdded"},
};
static_assert(detail::isSortedByCode(nikonNames));

} // namespace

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
