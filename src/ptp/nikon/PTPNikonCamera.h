// PTPNikonCamera: a camera of the Nikon family.
#pragma once

#include "ptp/PTPCamera.h"

#include <cstdint>

namespace orbiscribe {

/// A Nikon camera: makes the Nikon records. Bound to its device's queue, like PTPCamera.
class PTPNikonCamera : public PTPCamera
{
public:
    static constexpr std::uint16_t usbVendorID = 0x04B0;

    using PTPCamera::PTPCamera;

    std::uint16_t extension() const override;
    std::shared_ptr<PTPRequest> requestClass() const override;
    std::shared_ptr<PTPResponse> responseClass() const override;
    std::shared_ptr<PTPEvent> eventClass() const override;
    std::shared_ptr<PTPProperty> propertyClass() const override;
    std::shared_ptr<PTPDeviceInfo> deviceInfoClass() const override;
};

} // namespace orbiscribe
