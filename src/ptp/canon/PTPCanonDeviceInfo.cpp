// PTPCanonDeviceInfo: the Canon listing of a device info.
#include "ptp/canon/PTPCanonDeviceInfo.h"

#include "ptp/canon/PTPCanonEvent.h"
#include "ptp/canon/PTPCanonProperty.h"
#include "ptp/canon/PTPCanonRequest.h"

namespace orbiscribe {

std::string PTPCanonDeviceInfo::debug() const
{
    std::string text = description() + "\n";
    if (operationsSupported && !operationsSupported->empty())
        text +=
            "\nOperations:\n" + codeLines(operationsSupported, &PTPCanonRequest::operationCodeName);
    if (eventsSupported && !eventsSupported->empty())
        text += "\nEvents:\n" + codeLines(eventsSupported, &PTPCanonEvent::eventCodeName);
    if (propertiesSupported && !propertiesSupported->empty())
        text += "\nProperties:\n" + propertyLines(&PTPCanonProperty::propertyCodeName);
    return text;
}

} // namespace orbiscribe
