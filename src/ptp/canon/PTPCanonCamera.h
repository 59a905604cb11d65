// PTPCanonCamera: a camera of the Canon family.
#pragma once

#include "ptp/PTPCamera.h"

#include <cstdint>

namespace orbiscribe {

/// A Canon camera: makes the Canon records. Bound to its device's queue, like PTPCamera.
class PTPCanonCamera : public PTPCamera
{
public:
    static constexpr std::uint16_t usbVendorID = 0x04A9;

    using PTPCamera::PTPCamera;

    std::uint16_t extension() const override;
    std::shared_ptr<PTPRequest> requestClass() const override;
    std::shared_ptr<PTPResponse> responseClass() const override;
    std::shared_ptr<PTPEvent> eventClass() const override;
    std::shared_ptr<PTPProperty> propertyClass() const override;
    std::shared_ptr<PTPDeviceInfo> deviceInfoClass() const override;
};

} // namespace orbiscribe
