// PTPDeviceInfo: what a camera's DeviceInfo dataset says it is and supports.
#pragma once

#include "ptp/PTPProperty.h"
#include "ptp/PTPVendor.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orbiscribe {

/// The property descriptions a session has received, by code. Shared, so a report that lists
/// the properties of one answer keeps them alive while a later answer replaces them here.
using PTPPropertyMap = std::map<std::uint16_t, std::shared_ptr<PTPProperty>>;

/// The parsed DeviceInfo dataset, with the vendor identity corrected by the manufacturer text,
/// and the property descriptions the session stores. Vendor subclasses add only a listing.
class PTPDeviceInfo : public PTPVendor
{
public:
    PTPDeviceInfo() = default;

    /// The device info in a dataset, or nothing when it is shorter than 12 bytes. A dataset that
    /// ends early gives the fields read so far, without a property map.
    [[nodiscard]] static std::optional<PTPDeviceInfo> fromData(std::span<const std::byte> dataset);
    /// Fills this record (a vendor subclass too) from a dataset; false, leaving it unchanged,
    /// when the dataset is shorter than 12 bytes.
    [[nodiscard]] bool readDataset(std::span<const std::byte> dataset);

    /// "model version, PTP V1.00 + extension description V1.00".
    virtual std::string description() const;
    /// The description, then the supported operations, events and properties under headings,
    /// named with the standard tables; a property with a stored description shows that.
    virtual std::string debugDescription() const;

    std::uint16_t standardVersion = 0;
    std::uint16_t vendorExtensionVersion = 0;
    std::string vendorExtensionDesc;
    std::uint16_t functionalMode = 0;
    std::optional<std::vector<std::uint16_t>> operationsSupported;
    std::optional<std::vector<std::uint16_t>> eventsSupported;
    std::optional<std::vector<std::uint16_t>> propertiesSupported;
    std::optional<std::string> manufacturer;
    std::optional<std::string> model;
    std::optional<std::string> version;
    std::optional<std::string> serial;
    /// Present only when the dataset was read to its serial number.
    std::optional<PTPPropertyMap> properties;
    /// How many of the dataset's fourteen fields, in their order, it held whole: a dataset cut
    /// short ends inside (or right before) the field after them.
    int fieldsRead = 0;

    /// The dataset held its lists of operations, events and properties whole: what a camera's
    /// connect needs of it. One cut inside them tells nothing the camera can do.
    bool holdsLists() const { return fieldsRead >= listFieldsEnd; }
    /// The number of fields up to the end of the property list.
    static constexpr int listFieldsEnd = 8;

protected:
    using CodeNamer = std::string (*)(std::uint16_t);

    /// The first line of the listings; descriptionWidth pads the extension description.
    std::string summary(int descriptionWidth) const;
    /// "name\n" for each code of a list, in list order; nothing for an absent list.
    static std::string codeLines(const std::optional<std::vector<std::uint16_t>> &codes,
                                 CodeNamer name);
    /// The same for the supported properties, showing a stored description where there is one.
    std::string propertyLines(CodeNamer name) const;

private:
    void correctVendorIdentity();
};

} // namespace orbiscribe
