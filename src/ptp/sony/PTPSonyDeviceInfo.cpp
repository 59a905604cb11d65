// PTPSonyDeviceInfo: the Sony listing of a device info and the extended codes.
#include "ptp/sony/PTPSonyDeviceInfo.h"

#include "ptp/PTPCodec.h"
#include "ptp/sony/PTPSonyEvent.h"
#include "ptp/sony/PTPSonyProperty.h"
#include "ptp/sony/PTPSonyRequest.h"

#include <algorithm>

namespace orbiscribe {

std::string PTPSonyDeviceInfo::debug() const
{
    return summary(/*descriptionWidth=*/0) + "\n" +
           codeLines(operationsSupported, &PTPSonyRequest::operationCodeName) +
           codeLines(eventsSupported, &PTPSonyEvent::eventCodeName) +
           propertyLines(&PTPSonyProperty::propertyCodeName);
}

std::uint16_t PTPSonyDeviceInfo::addExtendedCodes(std::span<const std::byte> data)
{
    for (auto *list : {&operationsSupported, &eventsSupported, &propertiesSupported}) {
        if (!*list)
            list->emplace();
    }
    PTPReadCursor cursor(data);
    if (data.size() < 2)
        return 0;
    const std::uint16_t extensionVersion = ptpReadUInt16(cursor);
    // Answers of 3 bytes or less hold no code; an odd last byte is not a word.
    if (data.size() < 4)
        return extensionVersion;
    while (cursor.remaining() >= 2) {
        const std::uint16_t code = ptpReadUInt16(cursor);
        std::optional<std::vector<std::uint16_t>> *list = nullptr;
        switch (code & 0x7000) {
        case 0x5000:
            list = &propertiesSupported;
            break;
        case 0x4000:
            list = &eventsSupported;
            break;
        case 0x1000:
            list = &operationsSupported;
            break;
        default:
            continue;
        }
        // Some bodies repeat codes; a list holds each once.
        if (std::ranges::find(**list, code) == (*list)->end())
            (*list)->push_back(code);
    }
    return extensionVersion;
}

} // namespace orbiscribe
