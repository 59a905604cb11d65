// PTPSonyDeviceInfo: device info that lists its codes with the Sony names.
#pragma once

#include "ptp/PTPDeviceInfo.h"

#include <string>

namespace orbiscribe {

/// Adds a listing that names codes with the Sony tables.
class PTPSonyDeviceInfo : public PTPDeviceInfo
{
public:
    /// Like debugDescription, with the Sony names of operations, events and properties.
    virtual std::string debug() const;
};

} // namespace orbiscribe
