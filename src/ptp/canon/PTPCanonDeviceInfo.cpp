// PTPCanonDeviceInfo: the Canon listing of a device info.
#include "ptp/canon/PTPCanonDeviceInfo.h"

#include "ptp/canon/PTPCanonEvent.h"
#include "ptp/canon/PTPCanonProperty.h"
#include "ptp/canon/PTPCanonRequest.h"

namespace orbiscribe {

std::string PTPCanonDeviceInfo::debug() const
{
    // One name per line, operations, events, then properties, without headings.
    return summary(/*descriptionWidth=*/0) + "\n" +
           codeLines(operationsSupported, &PTPCanonRequest::operationCodeName) +
           codeLines(eventsSupported, &PTPCanonEvent::eventCodeName) +
           propertyLines(&PTPCanonProperty::propertyCodeName);
}

} // namespace orbiscribe
