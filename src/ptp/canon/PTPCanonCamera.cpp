// PTPCanonCamera: the Canon family's identity and records.
#include "ptp/canon/PTPCanonCamera.h"

#include "ptp/canon/PTPCanonDeviceInfo.h"
#include "ptp/canon/PTPCanonEvent.h"
#include "ptp/canon/PTPCanonProperty.h"
#include "ptp/canon/PTPCanonRequest.h"
#include "ptp/canon/PTPCanonResponse.h"

namespace orbiscribe {

std::uint16_t PTPCanonCamera::extension() const
{
    return ptpVendorExtensionCanon;
}

std::shared_ptr<PTPRequest> PTPCanonCamera::requestClass() const
{
    return std::make_shared<PTPCanonRequest>();
}

std::shared_ptr<PTPResponse> PTPCanonCamera::responseClass() const
{
    return std::make_shared<PTPCanonResponse>();
}

std::shared_ptr<PTPEvent> PTPCanonCamera::eventClass() const
{
    return std::make_shared<PTPCanonEvent>();
}

std::shared_ptr<PTPProperty> PTPCanonCamera::propertyClass() const
{
    return std::make_shared<PTPCanonProperty>();
}

std::shared_ptr<PTPDeviceInfo> PTPCanonCamera::deviceInfoClass() const
{
    return std::make_shared<PTPCanonDeviceInfo>();
}

} // namespace orbiscribe
