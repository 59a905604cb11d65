// PTPSonyCamera: the Sony family's identity and records.
#include "ptp/sony/PTPSonyCamera.h"

#include "ptp/sony/PTPSonyDeviceInfo.h"
#include "ptp/sony/PTPSonyEvent.h"
#include "ptp/sony/PTPSonyProperty.h"
#include "ptp/sony/PTPSonyRequest.h"
#include "ptp/sony/PTPSonyResponse.h"

namespace orbiscribe {

std::uint16_t PTPSonyCamera::extension() const
{
    return ptpVendorExtensionSony;
}

std::shared_ptr<PTPRequest> PTPSonyCamera::requestClass() const
{
    return std::make_shared<PTPSonyRequest>();
}

std::shared_ptr<PTPResponse> PTPSonyCamera::responseClass() const
{
    return std::make_shared<PTPSonyResponse>();
}

std::shared_ptr<PTPEvent> PTPSonyCamera::eventClass() const
{
    return std::make_shared<PTPSonyEvent>();
}

std::shared_ptr<PTPProperty> PTPSonyCamera::propertyClass() const
{
    return std::make_shared<PTPSonyProperty>();
}

std::shared_ptr<PTPDeviceInfo> PTPSonyCamera::deviceInfoClass() const
{
    return std::make_shared<PTPSonyDeviceInfo>();
}

} // namespace orbiscribe
