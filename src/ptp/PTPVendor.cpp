// PTPVendor: the names of the vendor-extension IDs.
#include "ptp/PTPVendor.h"

#include "ptp/detail/PTPCodeNameTable.h"

namespace orbiscribe {

namespace {

constexpr detail::PTPCodeName vendorExtensionNames[] = {
    {1, "PTPVendorExtensionEastmanKodak"}, {6, "PTPVendorExtensionMicrosoft"},
    {10, "PTPVendorExtensionNikon"},       {11, "PTPVendorExtensionCanon"},
    {13, "PTPVendorExtensionPentax"},      {14, "PTPVendorExtensionFuji"},
    {17, "PTPVendorExtensionSony"},        {26, "PTPVendorExtensionSamsung"},
};
// Keeps the IDs in code order for detail::codeName; an entry out of order stops the build.
static_assert(detail::isSortedByCode(vendorExtensionNames));

} // namespace

// Stores the ID as given. Any 16-bit value is accepted, named or not.
PTPVendor::PTPVendor(std::uint16_t extensionID)
    : vendorExtension(extensionID)
{}

std::string PTPVendor::vendorExtensionName(std::uint16_t extensionID)
{
    return detail::codeName(vendorExtensionNames, "PTPVendorExtension", extensionID);
}

// Looks up the stored ID in the standard table only, since this method is not virtual and
// subclasses cannot replace it.
std::string PTPVendor::vendorExtensionName() const
{
    return PTPVendor::vendorExtensionName(vendorExtension);
}

} // namespace orbiscribe
