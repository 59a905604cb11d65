// PTPResponse: parsing of response containers and the names of the standard response codes.
#include "ptp/PTPResponse.h"

#include "ptp/detail/PTPCodeNameTable.h"
#include "ptp/detail/PTPContainer.h"

#include <algorithm>

namespace orbiscribe {

namespace {

// PTP (ISO 15740) responses and MTP's. 0xA805 has no name.
constexpr detail::PTPCodeName responseNames[] = {
    {0x2000, "PTPResponseCodeUndefined"},
    {0x2001, "PTPResponseCodeOK"},
    {0x2002, "PTPResponseCodeGeneralError"},
    {0x2003, "PTPResponseCodeSessionNotOpen"},
    {0x2004, "PTPResponseCodeInvalidTransactionID"},
    {0x2005, "PTPResponseCodeOperationNotSupported"},
    {0x2006, "PTPResponseCodeParameterNotSupported"},
    {0x2007, "PTPResponseCodeIncompleteTransfer"},
    {0x2008, "PTPResponseCodeInvalidStorageID"},
    {0x2009, "PTPResponseCodeInvalidObjectHandle"},
    {0x200A, "PTPResponseCodeDevicePropNotSupported"},
    {0x200B, "PTPResponseCodeInvalidObjectFormatCode"},
    {0x200C, "PTPResponseCodeStoreFull"},
    {0x200D, "PTPResponseCodeObjectWriteProtected"},
    {0x200E, "PTPResponseCodeStoreReadOnly"},
    {0x200F, "PTPResponseCodeAccessDenied"},
    {0x2010, "PTPResponseCodeNoThumbnailPresent"},
    {0x2011, "PTPResponseCodeSelfTestFailed"},
    {0x2012, "PTPResponseCodePartialDeletion"},
    {0x2013, "PTPResponseCodeStoreNotAvailable"},
    {0x2014, "PTPResponseCodeSpecificationByFormatUnsupported"},
    {0x2015, "PTPResponseCodeNoValidObjectInfo"},
    {0x2016, "PTPResponseCodeInvalidCodeFormat"},
    {0x2017, "PTPResponseCodeUnknownVendorCode"},
    {0x2018, "PTPResponseCodeCaptureAlreadyTerminated"},
    {0x2019, "PTPResponseCodeDeviceBusy"},
    {0x201A, "PTPResponseCodeInvalidParentObject"},
    {0x201B, "PTPResponseCodeInvalidDevicePropFormat"},
    {0x201C, "PTPResponseCodeInvalidDevicePropValue"},
    {0x201D, "PTPResponseCodeInvalidParameter"},
    {0x201E, "PTPResponseCodeSessionAlreadyOpen"},
    {0x201F, "PTPResponseCodeTransactionCancelled"},
    {0x2020, "PTPResponseCodeSpecificationOfDestinationUnsupported"},
    {0xA800, "PTPResponseCodeMTPUndefined"},
    {0xA801, "PTPResponseCodeMTPInvalidObjectPropCode"},
    {0xA802, "PTPResponseCodeMTPInvalidObjectProp_Format"},
    {0xA803, "PTPResponseCodeMTPInvalidObjectProp_Value"},
    {0xA804, "PTPResponseCodeMTPInvalidObjectReference"},
    {0xA806, "PTPResponseCodeMTPInvalidDataset"},
    {0xA807, "PTPResponseCodeMTPSpecificationByGroupUnsupported"},
    {0xA808, "PTPResponseCodeMTPSpecificationByDepthUnsupported"},
    {0xA809, "PTPResponseCodeMTPObjectTooLarge"},
    {0xA80A, "PTPResponseCodeMTPObjectPropNotSupported"},
};
// Keeps the response names in code order for detail::codeName; an entry added out of order stops
// the build.
static_assert(detail::isSortedByCode(responseNames));

// Passed to the container parser as the parameter limit. parameters() also uses it to clamp
// numberOfParameters, which callers can set beyond the five slots.
constexpr std::size_t maxResponseParameters = 5;

} // namespace

// Parses into a fresh default record and returns it only when readContainer accepts the bytes. On
// rejection the record is dropped and the caller gets nullopt.
std::optional<PTPResponse> PTPResponse::fromData(std::span<const std::byte> container)
{
    PTPResponse response;
    if (!response.readContainer(container))
        return std::nullopt;
    return response;
}

// Vendor subclasses call this directly, because fromData returns a plain PTPResponse by value and
// would not give them their own type.
bool PTPResponse::readContainer(std::span<const std::byte> container)
{
    // The parser is told to expect the response container type and at most five parameters. It
    // gives no fields when it rejects the bytes.
    auto fields = detail::parsePTPContainer(container, detail::PTPContainerType::response,
                                            maxResponseParameters);
    // Returning before any assignment is what keeps the record as it was on rejection.
    if (!fields)
        return false;
    responseCode = fields->code;
    transactionID = fields->transactionID;
    numberOfParameters = fields->numberOfParameters;
    // All five slots are copied whatever numberOfParameters says. parameters() later reads only
    // the first numberOfParameters of them.
    parameter1 = fields->parameters[0];
    parameter2 = fields->parameters[1];
    parameter3 = fields->parameters[2];
    parameter4 = fields->parameters[3];
    parameter5 = fields->parameters[4];
    return true;
}

std::string PTPResponse::responseCodeName(std::uint16_t code)
{
    return detail::codeName(responseNames, "PTPResponseCode", code);
}

// Qualified so it reaches this class's standard lookup. PTPVendorResponse overrides this virtual
// to try its family table first.
std::string PTPResponse::responseCodeName() const
{
    return PTPResponse::responseCodeName(responseCode);
}

// Uses the virtual name, so a vendor subclass's description shows its family's code name.
std::string PTPResponse::description() const
{
    return detail::describePTPContainer(responseCodeName(), parameters());
}

// Same clamp as for requests: numberOfParameters 3 yields parameter1 to parameter3, and any count
// above five yields all five.
std::vector<std::uint32_t> PTPResponse::parameters() const
{
    const std::uint32_t all[] = {parameter1, parameter2, parameter3, parameter4, parameter5};
    std::size_t count = std::min<std::size_t>(numberOfParameters, maxResponseParameters);
    return {all, all + count};
}

} // namespace orbiscribe
