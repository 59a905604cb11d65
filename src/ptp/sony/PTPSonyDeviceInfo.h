// PTPSonyDeviceInfo: device info that lists its codes with the Sony names, and takes the codes of
// the Sony extended device info.
#pragma once

#include "ptp/PTPDeviceInfo.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace orbiscribe {

/// Adds a listing that names codes with the Sony tables, and the extended device info.
class PTPSonyDeviceInfo : public PTPDeviceInfo
{
public:
    /// The summary line, then one line per supported operation, event and property (a stored
    /// property shows its description), named with the Sony tables and without headings.
    virtual std::string debug() const;

    /// Adds the codes of a GetSDIOGetExtDeviceInfo answer to the supported lists and returns
    /// the extension version its first word holds (0 when the data has no whole word). Each word
    /// after the first is sorted by its kind bits: a property, an event or an operation code.
    /// Words of any other kind (the lists' own counts among them) are dropped, and a code a list
    /// already holds is not added again.
    std::uint16_t addExtendedCodes(std::span<const std::byte> data);
};

} // namespace orbiscribe
