// PTPCanonDeviceInfo: device info that lists its codes with the Canon names.
#pragma once

#include "ptp/PTPDeviceInfo.h"

#include <string>

namespace orbiscribe {

/// Adds a listing that names codes with the Canon tables.
class PTPCanonDeviceInfo : public PTPDeviceInfo
{
public:
    /// The summary line, then one line per supported operation, event and property (a stored
    /// description where there is one), named with the Canon tables.
    virtual std::string debug() const;
};

} // namespace orbiscribe
