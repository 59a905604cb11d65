// PTPCanonDeviceInfo: device info that lists its codes with the Canon names.
#pragma once

#include "ptp/PTPDeviceInfo.h"

#include <string>

namespace orbiscribe {

/// Adds a listing that names codes with the Canon tables.
class PTPCanonDeviceInfo : public PTPDeviceInfo
{
public:
    /// Like debugDescription, with the Canon names of operations, events and properties.
    virtual std::string debug() const;
};

} // namespace orbiscribe
