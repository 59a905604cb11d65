// PTPNikonDeviceInfo: the Nikon listing of a device info.
#include "ptp/nikon/PTPNikonDeviceInfo.h"

#include "ptp/nikon/PTPNikonEvent.h"
#include "ptp/nikon/PTPNikonProperty.h"
#include "ptp/nikon/PTPNikonRequest.h"

namespace orbiscribe {

std::string PTPNikonDeviceInfo::debug() const
{
    std::string text = description() + "\n";
    if (operationsSupported && !operationsSupported->empty())
        text +=
            "\nOperations:\n" + codeLines(operationsSupported, &PTPNikonRequest::operationCodeName);
    if (eventsSupported && !eventsSupported->empty())
        text += "\nEvents:\n" + codeLines(eventsSupported, &PTPNikonEvent::eventCodeName);
    if (propertiesSupported && !propertiesSupported->empty())
        text += "\nProperties:\n" + propertyLines(&PTPNikonProperty::propertyCodeName);
    return text;
}

} // namespace orbiscribe
