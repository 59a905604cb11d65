// PTPSonyRecords: the Sony family's records, which name codes with the Sony tables, with the
// Sony bulk property dataset and the codes of the extended device info.
#pragma once

#include "ptp/PTPVendorRecords.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbiscribe {

/// The Sony code names (the tables in PTPSonyRecords.cpp). Sony answers with the standard
/// response codes only.
struct PTPSonyCodeNames
{
    static std::optional<std::string_view> find(PTPCodeTable table, std::uint16_t code);
};

using PTPSonyRequest = PTPVendorRequest<PTPSonyCodeNames>;
using PTPSonyResponse = PTPVendorResponse<PTPSonyCodeNames>;
using PTPSonyEvent = PTPVendorEvent<PTPSonyCodeNames>;

/// A property named with the Sony table, and the reader of the Sony bulk dataset.
class PTPSonyProperty : public PTPVendorProperty<PTPSonyCodeNames>
{
public:
    using PTPVendorProperty::PTPVendorProperty;

    /// Extension versions from which every enumerated property carries a second value list
    /// (the values settable now) after the first.
    static constexpr std::uint16_t twoValueListsVersion = 300;

    /// The records of a GetAllDevicePropData answer, in their order.
    struct AllDevicePropData
    {
        std::vector<std::shared_ptr<PTPSonyProperty>> properties;
        /// Empty when every record the count announced was read; otherwise why reading stopped.
        /// The records before that point are kept, the one that broke off is not.
        std::string problem;
    };

    /// Parses a GetAllDevicePropData answer of a camera speaking `extensionVersion`. Never reads
    /// past the data: a count larger than the records, a record cut short or one of a data type
    /// whose width is unknown ends the reading there.
    static AllDevicePropData readAllDevicePropData(std::span<const std::byte> data,
                                                   std::uint16_t extensionVersion);
};

/// A device info with the Sony listing, which also takes the extended device info.
class PTPSonyDeviceInfo : public PTPVendorDeviceInfo<PTPSonyCodeNames>
{
public:
    /// Adds the codes of a GetSDIOGetExtDeviceInfo answer to the supported lists and returns
    /// the extension version its first word holds (0 when the data has no whole word). Each word
    /// after the first is sorted by its kind bits: a property, an event or an operation code.
    /// Words of any other kind (the lists' own counts among them) are dropped, and a code a list
    /// already holds is not added again.
    std::uint16_t addExtendedCodes(std::span<const std::byte> data);
};

using PTPSonyRecords =
    PTPRecordSet<PTPSonyRequest, PTPSonyResponse, PTPSonyEvent, PTPSonyProperty, PTPSonyDeviceInfo>;

} // namespace orbiscribe
