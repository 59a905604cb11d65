// PTPVendor: a PTP vendor-extension ID and its name.
#pragma once

#include <cstdint>
#include <string>

namespace orbiscribe {

inline constexpr std::uint16_t ptpVendorExtensionMicrosoft = 6;
inline constexpr std::uint16_t ptpVendorExtensionNikon = 10;
inline constexpr std::uint16_t ptpVendorExtensionCanon = 11;
inline constexpr std::uint16_t ptpVendorExtensionSony = 17;

/// Holds the vendor-extension ID a camera speaks.
class PTPVendor
{
public:
    PTPVendor() = default;
    explicit PTPVendor(std::uint16_t extensionID);
    virtual ~PTPVendor() = default;
    // Records are values: copied into reports, moved out of parsers.
    PTPVendor(const PTPVendor &) = default;
    PTPVendor(PTPVendor &&) = default;
    PTPVendor &operator=(const PTPVendor &) = default;
    PTPVendor &operator=(PTPVendor &&) = default;

    /// The name of a vendor-extension ID, or "PTPVendorExtension0x%04x".
    static std::string vendorExtensionName(std::uint16_t extensionID);
    /// The name of this object's ID.
    std::string vendorExtensionName() const;

    std::uint16_t vendorExtension = 0;
};

} // namespace orbiscribe
