// PTPProperty: one camera property as its DevicePropDesc dataset describes it.
#pragma once

#include "ptp/PTPValue.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orbiscribe {

/// A property's code, data type, access, default and current value, and the values it accepts:
/// a range (min, max, step), a list, or neither. Vendor subclasses override only the code names.
class PTPProperty
{
public:
    PTPProperty() = default;
    /// An empty property: data type 0, every value absent, settable.
    explicit PTPProperty(std::uint16_t code);
    virtual ~PTPProperty() = default;
    // Records are values: copied into reports, moved out of parsers.
    PTPProperty(const PTPProperty &) = default;
    PTPProperty(PTPProperty &&) = default;
    PTPProperty &operator=(const PTPProperty &) = default;
    PTPProperty &operator=(PTPProperty &&) = default;

    /// The property in a DevicePropDesc dataset, or nothing when it is shorter than 5 bytes.
    /// A dataset that ends early gives a partial property.
    [[nodiscard]] static std::optional<PTPProperty> fromData(std::span<const std::byte> dataset);
    /// Fills this record (a vendor subclass too) from a dataset; false, leaving it unchanged,
    /// when the dataset is shorter than 5 bytes.
    [[nodiscard]] bool readDataset(std::span<const std::byte> dataset);

    /// The standard name of a property code, or "PTPPropertyCode0x%04x".
    static std::string propertyCodeName(std::uint16_t code);
    /// The name of a data-type code, or "PTPDataTypeCode0x%04x".
    static std::string typeName(std::uint16_t dataType);
    virtual std::string propertyCodeName() const;
    virtual std::string typeName() const;
    /// "PTPPropertyCodeBatteryLevel PTPDataTypeCodeUInt8 ro, min = 0, max = 100, step = 1,
    /// default = 100, value = 75", for debug lines.
    virtual std::string description() const;

    std::uint16_t propertyCode = 0;
    std::uint16_t type = 0;
    bool readOnly = false;
    PTPValue defaultValue;
    PTPValue value;
    PTPValue min;
    PTPValue max;
    PTPValue step;
    /// Present, possibly empty, when the description has the enumeration form.
    std::optional<std::vector<PTPValue>> supportedValues;
};

} // namespace orbiscribe
