// PTPCanonRecords: the Canon family's records, which name codes with the Canon tables.
#pragma once

#include "ptp/PTPVendorRecords.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace orbiscribe {

/// The Canon code names (the tables in PTPCanonRecords.cpp).
struct PTPCanonCodeNames
{
    static std::optional<std::string_view> find(PTPCodeTable table, std::uint16_t code);
};

using PTPCanonRequest = PTPVendorRequest<PTPCanonCodeNames>;
using PTPCanonResponse = PTPVendorResponse<PTPCanonCodeNames>;
using PTPCanonEvent = PTPVendorEvent<PTPCanonCodeNames>;
using PTPCanonProperty = PTPVendorProperty<PTPCanonCodeNames>;
/// Lists its codes one name per line, operations, events, then properties, without headings.
using PTPCanonDeviceInfo = PTPVendorDeviceInfo<PTPCanonCodeNames>;

using PTPCanonRecords = PTPRecordSet<PTPCanonRequest, PTPCanonResponse, PTPCanonEvent,
                                     PTPCanonProperty, PTPCanonDeviceInfo>;

} // namespace orbiscribe
