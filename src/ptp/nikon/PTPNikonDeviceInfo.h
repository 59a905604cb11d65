// PTPNikonDeviceInfo: device info that lists its codes with the Nikon names.
#pragma once

#include "ptp/PTPDeviceInfo.h"

#include <string>

namespace orbiscribe {

/// Adds a listing that names codes with the Nikon tables.
class PTPNikonDeviceInfo : public PTPDeviceInfo
{
public:
    /// Like debugDescription, with the Nikon names of operations, events and properties.
    virtual std::string debug() const;
};

} // namespace orbiscribe
