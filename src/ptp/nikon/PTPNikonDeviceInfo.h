// PTPNikonDeviceInfo: device info that lists its codes with the Nikon names.
#pragma once

#include "ptp/PTPDeviceInfo.h"

#include <string>

namespace orbiscribe {

/// Adds a listing that names codes with the Nikon tables.
class PTPNikonDeviceInfo : public PTPDeviceInfo
{
public:
    /// The summary line, model, manufacturer and extension, then one line per supported
    /// operation, event and property, named with the Nikon tables.
    virtual std::string debug() const;
};

} // namespace orbiscribe
