// PTPSonyCamera: a camera of the Sony family.
#pragma once

#include "ptp/PTPCamera.h"

#include <cstdint>

namespace orbiscribe {

/// A Sony camera: makes the Sony records. Bound to its device's queue, like PTPCamera.
class PTPSonyCamera : public PTPCamera
{
public:
    static constexpr std::uint16_t usbVendorID = 0x054C;

    using PTPCamera::PTPCamera;

    std::uint16_t extension() const override;
    std::shared_ptr<PTPRequest> requestClass() const override;
    std::shared_ptr<PTPResponse> responseClass() const override;
    std::shared_ptr<PTPEvent> eventClass() const override;
    std::shared_ptr<PTPProperty> propertyClass() const override;
    std::shared_ptr<PTPDeviceInfo> deviceInfoClass() const override;
};

} // namespace orbiscribe
