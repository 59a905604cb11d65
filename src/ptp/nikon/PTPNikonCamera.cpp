// PTPNikonCamera: the Nikon family's identity and records.
#include "ptp/nikon/PTPNikonCamera.h"

#include "ptp/nikon/PTPNikonDeviceInfo.h"
#include "ptp/nikon/PTPNikonEvent.h"
#include "ptp/nikon/PTPNikonProperty.h"
#include "ptp/nikon/PTPNikonRequest.h"
#include "ptp/nikon/PTPNikonResponse.h"

namespace orbiscribe {

std::uint16_t PTPNikonCamera::extension() const
{
    return ptpVendorExtensionNikon;
}

std::shared_ptr<PTPRequest> PTPNikonCamera::requestClass() const
{
    return std::make_shared<PTPNikonRequest>();
}

std::shared_ptr<PTPResponse> PTPNikonCamera::responseClass() const
{
    return std::make_shared<PTPNikonResponse>();
}

std::shared_ptr<PTPEvent> PTPNikonCamera::eventClass() const
{
    return std::make_shared<PTPNikonEvent>();
}

std::shared_ptr<PTPProperty> PTPNikonCamera::propertyClass() const
{
    return std::make_shared<PTPNikonProperty>();
}

std::shared_ptr<PTPDeviceInfo> PTPNikonCamera::deviceInfoClass() const
{
    return std::make_shared<PTPNikonDeviceInfo>();
}

} // namespace orbiscribe
