// PTPSonyDeviceInfo: the Sony listing of a device info.
#include "ptp/sony/PTPSonyDeviceInfo.h"

#include "ptp/sony/PTPSonyEvent.h"
#include "ptp/sony/PTPSonyProperty.h"
#include "ptp/sony/PTPSonyRequest.h"

namespace orbiscribe {

std::string PTPSonyDeviceInfo::debug() const
{
    std::string text = description() + "\n";
    if (operationsSupported && !operationsSupported->empty())
        text +=
            "\nOperations:\n" + codeLines(operationsSupported, &PTPSonyRequest::operationCodeName);
    if (eventsSupported && !eventsSupported->empty())
        text += "\nEvents:\n" + codeLines(eventsSupported, &PTPSonyEvent::eventCodeName);
    if (propertiesSupported && !propertiesSupported->empty())
        text += "\nProperties:\n" + propertyLines(&PTPSonyProperty::propertyCodeName);
    return text;
}

} // namespace orbiscribe
