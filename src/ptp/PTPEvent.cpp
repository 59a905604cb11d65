// PTPEvent: parsing of event containers and the names of the standard event codes.
#include "ptp/PTPEvent.h"

#include "ptp/detail/PTPCodeNameTable.h"
#include "ptp/detail/PTPContainer.h"

#include <algorithm>

namespace orbiscribe {

namespace {

// PTP (ISO 15740) events and the image-capture world's own.
constexpr detail::PTPCodeName eventNames[] = {
    {0x4000, "PTPEventCodeUndefined"},
    {0x4001, "PTPEventCodeCancelTransaction"},
    {0x4002, "PTPEventCodeObjectAdded"},
    {0x4003, "PTPEventCodeObjectRemoved"},
    {0x4004, "PTPEventCodeStoreAdded"},
    {0x4005, "PTPEventCodeStoreRemoved"},
    {0x4006, "PTPEventCodeDevicePropChanged"},
    {0x4007, "PTPEventCodeObjectInfoChanged"},
    {0x4008, "PTPEventCodeDeviceInfoChanged"},
    {0x4009, "PTPEventCodeRequestObjectTransfer"},
    {0x400A, "PTPEventCodeStoreFull"},
    {0x400B, "PTPEventCodeDeviceReset"},
    {0x400C, "PTPEventCodeStorageInfoChanged"},
    {0x400D, "PTPEventCodeCaptureComplete"},
    {0x400E, "PTPEventCodeUnreportedStatus"},
    {0xC001, "PTPEventCodeAppleDeviceUnlocked"},
    {0xC002, "PTPEventCodeAppleUserAssignedNameChanged"},
};
// The build fails if an entry is placed out of ascending code order.
static_assert(detail::isSortedByCode(eventNames));

// Matches the three parameter fields; it is passed to the container parser and caps what
// parameters() returns.
constexpr std::size_t maxEventParameters = 3;

} // namespace

// numberOfParameters is 1, while transactionID and parameters 2 and 3 stay 0.
PTPEvent::PTPEvent(std::uint16_t code, std::uint32_t firstParameter)
    : eventCode(code)
    , numberOfParameters(1)
    , parameter1(firstParameter)
{}

std::optional<PTPEvent> PTPEvent::fromData(std::span<const std::byte> container)
{
    PTPEvent event;
    if (!event.readContainer(container))
        return std::nullopt;
    return event;
}

bool PTPEvent::readContainer(std::span<const std::byte> container)
{
    // When the parser refuses the bytes, nothing is assigned, so this object is unchanged.
    auto fields =
        detail::parsePTPContainer(container, detail::PTPContainerType::event, maxEventParameters);
    if (!fields)
        return false;
    eventCode = fields->code;
    transactionID = fields->transactionID;
    numberOfParameters = fields->numberOfParameters;
    // All three slots are copied whatever the count; parameters() trims to numberOfParameters.
    parameter1 = fields->parameters[0];
    parameter2 = fields->parameters[1];
    parameter3 = fields->parameters[2];
    return true;
}

std::string PTPEvent::eventCodeName(std::uint16_t code)
{
    // An unknown code falls back to this prefix plus the code in hex, so 0x4010 gives
    // "PTPEventCodeCode0x4010".
    return detail::codeName(eventNames, "PTPEventCodeCode", code);
}

std::string PTPEvent::eventCodeName() const
{
    return PTPEvent::eventCodeName(eventCode);
}

std::string PTPEvent::description() const
{
    // Calls the virtual eventCodeName(), so a subclass's names appear in the description.
    return detail::describePTPContainer(eventCodeName(), parameters());
}

std::vector<std::uint32_t> PTPEvent::parameters() const
{
    const std::uint32_t all[] = {parameter1, parameter2, parameter3};
    // The count is capped at three: numberOfParameters 1 gives {parameter1}, and 5 gives all
    // three.
    std::size_t count = std::min<std::size_t>(numberOfParameters, maxEventParameters);
    return {all, all + count};
}

} // namespace orbiscribe
