// PTPNikonRecords: the Nikon family's records, which name codes with the Nikon tables.
#pragma once

#include "ptp/PTPVendorRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbiscribe {

/// The Nikon code names (the tables in PTPNikonRecords.cpp).
struct PTPNikonCodeNames
{
    static std::optional<std::string_view> find(PTPCodeTable table, std::uint16_t code);
};

using PTPNikonRequest = PTPVendorRequest<PTPNikonCodeNames>;
using PTPNikonResponse = PTPVendorResponse<PTPNikonCodeNames>;
using PTPNikonEvent = PTPVendorEvent<PTPNikonCodeNames>;
using PTPNikonProperty = PTPVendorProperty<PTPNikonCodeNames>;

/// A device info whose listing also names the model, maker and extension.
class PTPNikonDeviceInfo : public PTPVendorDeviceInfo<PTPNikonCodeNames>
{
public:
    /// The summary line, model, manufacturer and extension, then one line per supported
    /// operation, event and property, named with the Nikon tables.
    std::string debug() const override;
};

using PTPNikonRecords = PTPRecordSet<PTPNikonRequest, PTPNikonResponse, PTPNikonEvent,
                                     PTPNikonProperty, PTPNikonDeviceInfo>;

} // namespace orbiscribe
