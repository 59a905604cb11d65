// PTPCanonEvent: the Canon event-code names.
#include "ptp/canon/PTPCanonEvent.h"

#include "ptp/detail/PTPCodeNameTable.h"

namespace orbiscribe {

namespace {

// Codes are in ascending order. A code with no entry here, such as 0xC18C, is named by the
// standard event table instead.
constexpr detail::PTPCodeName canonNames[] = {
    {0xC101, "PTPEventCodeCanonRequestGetEvent"},
    {0xC181, "PTPEventCodeCanonObjectAddedEx"},
    {0xC182, "PTPEventCodeCanonObjectRemoved"},
    {0xC183, "PTPEventCodeCanonRequestGetObjectInfoEx"},
    {0xC184, "PTPEventCodeCanonStorageStatusChanged"},
    {0xC185, "PTPEventCodeCanonStorageInfoChanged"},
    {0xC186, "PTPEventCodeCanonRequestObjectTransfer"},
    {0xC187, "PTPEventCodeCanonObjectInfoChangedEx"},
    {0xC188, "PTPEventCodeCanonObjectContentChanged"},
    {0xC189, "PTPEventCodeCanonPropValueChanged"},
    {0xC18A, "PTPEventCodeCanonAvailListChanged"},
    {0xC18B, "PTPEventCodeCanonCameraStatusChanged"},
    {0xC18D, "PTPEventCodeCanonWillSoonShutdown"},
    {0xC18E, "PTPEventCodeCanonShutdownTimerUpdated"},
    {0xC18F, "PTPEventCodeCanonRequestCancelTransfer"},
    {0xC190, "PTPEventCodeCanonRequestObjectTransferDT"},
    {0xC191, "PTPEventCodeCanonRequestCancelTransferDT"},
    {0xC192, "PTPEventCodeCanonStoreAdded"},
    {0xC193, "PTPEventCodeCanonStoreRemoved"},
    {0xC194, "PTPEventCodeCanonBulbExposureTime"},
    {0xC195, "PTPEventCodeCanonRecordingTime"},
    {0xC1A2, "PTPEventCodeCanonRequestObjectTransferTS"},
    {0xC1A3, "PTPEventCodeCanonAfResult"},
    {0xC1A4, "PTPEventCodeCanonCTGInfoCheckComplete"},
    {0xC1A5, "PTPEventCodeCanonOLCInfoChanged"},
    {0xC1A7, "PTPEventCodeCanonObjectAddedEx2"},
    {0xC1F1, "PTPEventCodeCanonRequestObjectTransferFTP"},
};
// The build fails unless isSortedByCode accepts the table, so any new entry must go at its place
// in ascending code order.
static_assert(detail::isSortedByCode(canonNames));

} // namespace

// Looks in the Canon table first. For example, 0xC189 gives "PTPEventCodeCanonPropValueChanged",
// copied from the stored view into a new string.
std::string PTPCanonEvent::eventCodeName(std::uint16_t code)
{
    if (auto name = detail::findCodeName(canonNames, code))
        return std::string(*name);
    // On a miss the base class names the code, so standard event codes still get their usual
    // names.
    return PTPEvent::eventCodeName(code);
}

std::string PTPCanonEvent::eventCodeName() const
{
    // Because this overrides the virtual eventCodeName, a PTPCanonEvent used through a PTPEvent
    // reference still gets the Canon name for its eventCode.
    return PTPCanonEvent::eventCodeName(eventCode);
}

} // namespace orbiscribe
