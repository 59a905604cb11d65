// PTPSonyProperty: a property record that names Sony property codes, and the Sony bulk dataset.
#pragma once

#include "ptp/PTPProperty.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace orbiscribe {

/// Names property codes with the Sony table first, then the standard one.
class PTPSonyProperty : public PTPProperty
{
public:
    using PTPProperty::PTPProperty;

    static std::string propertyCodeName(std::uint16_t code);
    std::string propertyCodeName() const override;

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

} // namespace orbiscribe
