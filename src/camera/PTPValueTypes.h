// The direct camera's own PTP value types: a command, the answers and events a camera sends, its
// device information and property descriptions, with decoding failures as values. The types are the
// direct camera's own; their bytes are read and written through the PTP codec's cursors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The named cases of each code enumeration and their 16-bit codes.
// 44 named cases
#define ORBISCRIBE_PTP_REQUEST_CODES(X) \
    X(undefined, 0x1000) \
    X(getDeviceInfo, 0x1001) \
    X(openSession, 0x1002) \
    X(closeSession, 0x1003) \
    X(getStorageIDs, 0x1004) \
    X(getStorageInfo, 0x1005) \
    X(getNumObjects, 0x1006) \
    X(getObjectHandles, 0x1007) \
    X(getObjectInfo, 0x1008) \
    X(getObject, 0x1009) \
    X(getThumb, 0x100A) \
    X(deleteObject, 0x100B) \
    X(sendObjectInfo, 0x100C) \
    X(sendObject, 0x100D) \
    X(initiateCapture, 0x100E) \
    X(formatStore, 0x100F) \
    X(resetDevice, 0x1010) \
    X(selfTest, 0x1011) \
    X(setObjectProtection, 0x1012) \
    X(powerDown, 0x1013) \
    X(getDevicePropDesc, 0x1014) \
    X(getDevicePropValue, 0x1015) \
    X(setDevicePropValue, 0x1016) \
    X(resetDevicePropValue, 0x1017) \
    X(terminateOpenCapture, 0x1018) \
    X(moveObject, 0x1019) \
    X(copyObject, 0x101A) \
    X(getPartialObject, 0x101B) \
    X(initiateOpenCapture, 0x101C) \
    X(getNumDownloadableObjects, 0x9001) \
    X(getAllObjectInfo, 0x9002) \
    X(getUserAssignedDeviceName, 0x9003) \
    X(MTPGetObjectPropsSupported, 0x9801) \
    X(MTPGetObjectPropDesc, 0x9802) \
    X(MTPGetObjectPropValue, 0x9803) \
    X(MTPSetObjectPropValue, 0x9804) \
    X(MTPGetObjPropList, 0x9805) \
    X(MTPSetObjPropList, 0x9806) \
    X(MTPGetInterdependendPropdesc, 0x9807) \
    X(MTPSendObjectPropList, 0x9808) \
    X(MTPGetObjectReferences, 0x9810) \
    X(MTPSetObjectReferences, 0x9811) \
    X(MTPUpdateDeviceFirmware, 0x9812) \
    X(MTPSkip, 0x9820)

// 43 named cases
#define ORBISCRIBE_PTP_RESPONSE_CODES(X) \
    X(undefined, 0x2000) \
    X(ok, 0x2001) \
    X(generalError, 0x2002) \
    X(sessionNotOpen, 0x2003) \
    X(invalidTransactionID, 0x2004) \
    X(operationNotSupported, 0x2005) \
    X(parameterNotSupported, 0x2006) \
    X(incompleteTransfer, 0x2007) \
    X(invalidStorageID, 0x2008) \
    X(invalidObjectHandle, 0x2009) \
    X(devicePropNotSupported, 0x200A) \
    X(invalidObjectFormatCode, 0x200B) \
    X(storeFull, 0x200C) \
    X(objectWriteProtected, 0x200D) \
    X(storeReadOnly, 0x200E) \
    X(accessDenied, 0x200F) \
    X(noThumbnailPresent, 0x2010) \
    X(selfTestFailed, 0x2011) \
    X(partialDeletion, 0x2012) \
    X(storeNotAvailable, 0x2013) \
    X(specificationByFormatUnsupported, 0x2014) \
    X(noValidObjectInfo, 0x2015) \
    X(invalidCodeFormat, 0x2016) \
    X(unknownVendorCode, 0x2017) \
    X(captureAlreadyTerminated, 0x2018) \
    X(deviceBusy, 0x2019) \
    X(invalidParentObject, 0x201A) \
    X(invalidDevicePropFormat, 0x201B) \
    X(invalidDevicePropValue, 0x201C) \
    X(invalidParameter, 0x201D) \
    X(sessionAlreadyOpen, 0x201E) \
    X(transactionCancelled, 0x201F) \
    X(specificationOfDestinationUnsupported, 0x2020) \
    X(MTPUndefined, 0xA800) \
    X(MTPInvalidObjectPropCode, 0xA801) \
    X(MTPInvalidObjectProp_Format, 0xA802) \
    X(MTPInvalidObjectProp_Value, 0xA803) \
    X(MTPInvalidObjectReference, 0xA804) \
    X(MTPInvalidDataset, 0xA806) \
    X(MTPSpecificationByGroupUnsupported, 0xA807) \
    X(MTPSpecificationByDepthUnsupported, 0xA808) \
    X(MTPObjectTooLarge, 0xA809) \
    X(MTPObjectPropNotSupported, 0xA80A)

// 17 named cases
#define ORBISCRIBE_PTP_EVENT_CODES(X) \
    X(undefined, 0x4000) \
    X(cancelTransaction, 0x4001) \
    X(objectAdded, 0x4002) \
    X(objectRemoved, 0x4003) \
    X(storeAdded, 0x4004) \
    X(storeRemoved, 0x4005) \
    X(devicePropChanged, 0x4006) \
    X(objectInfoChanged, 0x4007) \
    X(deviceInfoChanged, 0x4008) \
    X(requestObjectTransfer, 0x4009) \
    X(storeFull, 0x400A) \
    X(deviceReset, 0x400B) \
    X(storageInfoChanged, 0x400C) \
    X(captureComplete, 0x400D) \
    X(unreportedStatus, 0x400E) \
    X(appleDeviceUnlocked, 0xC001) \
    X(appleUserAssignedNameChanged, 0xC002)

// 55 named cases
#define ORBISCRIBE_PTP_PROPERTY_CODES(X) \
    X(undefined, 0x5000) \
    X(batteryLevel, 0x5001) \
    X(functionalMode, 0x5002) \
    X(imageSize, 0x5003) \
    X(compressionSetting, 0x5004) \
    X(whiteBalance, 0x5005) \
    X(RGBGain, 0x5006) \
    X(fNumber, 0x5007) \
    X(focalLength, 0x5008) \
    X(focusDistance, 0x5009) \
    X(focusMode, 0x500A) \
    X(exposureMeteringMode, 0x500B) \
    X(flashMode, 0x500C) \
    X(exposureTime, 0x500D) \
    X(exposureProgramMode, 0x500E) \
    X(exposureIndex, 0x500F) \
    X(exposureBiasCompensation, 0x5010) \
    X(dateTime, 0x5011) \
    X(captureDelay, 0x5012) \
    X(stillCaptureMode, 0x5013) \
    X(contrast, 0x5014) \
    X(sharpness, 0x5015) \
    X(digitalZoom, 0x5016) \
    X(effectMode, 0x5017) \
    X(burstNumber, 0x5018) \
    X(burstInterval, 0x5019) \
    X(timelapseNumber, 0x501A) \
    X(timelapseInterval, 0x501B) \
    X(gocusMeteringMode, 0x501C) \
    X(uploadURL, 0x501D) \
    X(artist, 0x501E) \
    X(copyrightInfo, 0x501F) \
    X(supportedStreams, 0x5020) \
    X(enabledStreams, 0x5021) \
    X(videoFormat, 0x5022) \
    X(videoResolution, 0x5023) \
    X(videoQuality, 0x5024) \
    X(videoFrameRate, 0x5025) \
    X(videoContrast, 0x5026) \
    X(videoBrightness, 0x5027) \
    X(audioFormat, 0x5028) \
    X(audioBitrate, 0x5029) \
    X(audioSamplingRate, 0x502A) \
    X(audioBitPerSample, 0x502B) \
    X(audioVolume, 0x502C) \
    X(MTPSynchronizationPartner, 0xD401) \
    X(MTPDeviceFriendlyName, 0xD402) \
    X(MTPVolumeLevel, 0xD403) \
    X(MTPDeviceIcon, 0xD405) \
    X(MTPSessionInitiatorInfo, 0xD406) \
    X(MTPPerceivedDeviceType, 0xD407) \
    X(MTPPlaybackRate, 0xD410) \
    X(MTPPlaybackObject, 0xD411) \
    X(MTPPlaybackContainerIndex, 0xD412) \
    X(MTPPlaybackPosition, 0xD413)

namespace orbiscribe::PTP {

/// The one error of decoding. `received`/`expected` belong to invalidType, `message` to
/// unableToParse; the other cases carry nothing.
struct Error
{
    enum class Kind { invalidType, unableToParse, tooShort, tooLong, tooManyParameters };

    Kind kind = Kind::tooShort;
    std::uint16_t received = 0;
    std::uint32_t expected = 0;
    std::string message;

    static Error invalidType(std::uint16_t received, std::uint32_t expected)
    {
        return {Kind::invalidType, received, expected, {}};
    }
    static Error unableToParse(std::string message) { return {Kind::unableToParse, 0, 0, std::move(message)}; }
    static Error tooShort() { return {Kind::tooShort, 0, 0, {}}; }
    static Error tooLong() { return {Kind::tooLong, 0, 0, {}}; }
    static Error tooManyParameters() { return {Kind::tooManyParameters, 0, 0, {}}; }

    /// The text written into log messages, e.g. "invalidType(received: 3, expected: 4)".
    std::string description() const;

    friend bool operator==(const Error &, const Error &) = default;
};

/// A decoded value or the error that stopped decoding. (Kept to the few operations the decoders
/// need, so that the types also build where the standard library lacks std::expected.)
template <typename T>
class Result
{
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T &operator*() { return std::get<0>(state_); }
    const T &operator*() const { return std::get<0>(state_); }
    T *operator->() { return &std::get<0>(state_); }
    const T *operator->() const { return &std::get<0>(state_); }
    const Error &error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

namespace detail {
struct CodeName
{
    std::uint16_t code;
    std::string_view name;
};
/// The case name of a listed code, or nothing for a code outside the table.
std::optional<std::string_view> caseName(std::span<const CodeName> table, std::uint16_t code);
/// "<prefix><CaseName>" for a listed code, "<prefix>0x%04x" for any other.
std::string codeDescription(std::span<const CodeName> table, std::string_view prefix, std::uint16_t code);
} // namespace detail

/// A code enumeration: the named cases of `Table`, and `other` for every unlisted 16-bit code.
/// The value is its code, so a value built from a listed code is always that named case and
/// never `other`, and equality of values is equality of cases.
template <typename Table>
class Code
{
public:
    using Case = typename Table::Case;

    constexpr Code(Case named) : rawValue_(static_cast<std::uint16_t>(named)) {}
    /// Never fails: an unlisted code becomes `other`.
    constexpr explicit Code(std::uint16_t rawValue) : rawValue_(rawValue) {}

    constexpr std::uint16_t rawValue() const { return rawValue_; }
    bool isOther() const { return !detail::caseName(Table::names(), rawValue_); }
    /// The named case, or nothing for `other`.
    std::optional<Case> named() const
    {
        if (isOther())
            return std::nullopt;
        return static_cast<Case>(rawValue_);
    }
    std::string description() const { return detail::codeDescription(Table::names(), Table::prefix, rawValue_); }

    friend constexpr bool operator==(Code, Code) = default;
    friend constexpr auto operator<=>(Code, Code) = default;

private:
    std::uint16_t rawValue_;
};

#define ORBISCRIBE_PTP_CASE(name, code) name = code,
#define ORBISCRIBE_PTP_DECLARE_TABLE(Name, LIST, prefixText)                                        \
    struct Name                                                                                    \
    {                                                                                              \
        enum class Case : std::uint16_t { LIST(ORBISCRIBE_PTP_CASE) };                             \
        static constexpr std::string_view prefix = prefixText;                                     \
        static std::span<const detail::CodeName> names();                                          \
    };

ORBISCRIBE_PTP_DECLARE_TABLE(RequestCodes, ORBISCRIBE_PTP_REQUEST_CODES, "PTPRequestCode")
ORBISCRIBE_PTP_DECLARE_TABLE(ResponseCodes, ORBISCRIBE_PTP_RESPONSE_CODES, "PTPResponseCode")
ORBISCRIBE_PTP_DECLARE_TABLE(EventCodes, ORBISCRIBE_PTP_EVENT_CODES, "PTPEventCode")
ORBISCRIBE_PTP_DECLARE_TABLE(PropertyCodes, ORBISCRIBE_PTP_PROPERTY_CODES, "PTPPropertyCode")

#undef ORBISCRIBE_PTP_DECLARE_TABLE
#undef ORBISCRIBE_PTP_CASE

using RequestCode = Code<RequestCodes>;
using ResponseCode = Code<ResponseCodes>;
using EventCode = Code<EventCodes>;
using PropertyCode = Code<PropertyCodes>;

/// A command. `data()` is its command container; the transaction ID written is 0 and every
/// parameter given is written.
struct Request
{
    RequestCode code;
    std::vector<std::uint32_t> parameters;

    std::vector<std::byte> data() const;
    /// "PTPRequestCodeOpenSession(0x00000001)".
    std::string description() const;

    friend bool operator==(const Request &, const Request &) = default;
};

/// A response container: 12 to 32 bytes, at most five parameters.
struct Response
{
    ResponseCode code;
    std::uint32_t transactionId = 0;
    std::vector<std::uint32_t> parameters;

    static Result<Response> init(std::span<const std::byte> data);
    std::string description() const;

    friend bool operator==(const Response &, const Response &) = default;
};

/// An event container: 12 to 24 bytes, at most three parameters.
struct Event
{
    EventCode code;
    std::uint32_t transactionId = 0;
    std::vector<std::uint32_t> parameters;

    static Result<Event> init(std::span<const std::byte> data);
    std::string description() const;

    friend bool operator==(const Event &, const Event &) = default;
};

/// A property value of any kind: signed and unsigned integers up to 64 bits, text, or an array of
/// integers. 128-bit values keep their low 64 bits.
using Value = std::variant<std::int64_t, std::uint64_t, std::string, std::vector<std::int64_t>,
                           std::vector<std::uint64_t>>;

/// A property description.
struct Property
{
    enum class DataType {
        undefined,
        signedInt8, unsignedInt8, signedInt16, unsignedInt16, signedInt32, unsignedInt32,
        signedInt64, unsignedInt64, signedInt128, unsignedInt128,
        signedInt8Array, unsignedInt8Array, signedInt16Array, unsignedInt16Array,
        signedInt32Array, unsignedInt32Array, signedInt64Array, unsignedInt64Array,
        signedInt128Array, unsignedInt128Array,
        string,
        unknown, ///< any other data-type code, kept in `unknownTypeCode`
    };

    struct Range
    {
        std::int64_t min = 0;
        std::int64_t max = 0;
        std::int64_t step = 0;
        friend bool operator==(const Range &, const Range &) = default;
    };

    /// Either a range or an array of acceptable values.
    using AcceptableValues = std::variant<Range, std::vector<Value>>;

    PropertyCode code{PropertyCodes::Case::undefined};
    DataType type = DataType::undefined;
    std::uint16_t unknownTypeCode = 0;
    bool readOnly = false;
    std::optional<Value> defaultValue;
    std::optional<Value> currentValue;
    std::optional<AcceptableValues> supportedValues;

    /// Decodes a DevicePropDesc dataset (property code, data type, get/set flag, default and
    /// current value, form flag and form).
    static Result<Property> init(std::span<const std::byte> data);
    /// The text of its code.
    std::string description() const;

    friend bool operator==(const Property &, const Property &) = default;
};

/// Maps a 16-bit data-type code to its case; unlisted codes become `unknown`.
Property::DataType dataTypeFromCode(std::uint16_t code);

/// A decoded DeviceInfo dataset. A dataset that ends early leaves the later fields absent.
struct DeviceInfo
{
    std::uint16_t standardVersion = 0;
    std::uint32_t vendorExtension = 0;
    std::uint16_t vendorExtensionVersion = 0;
    std::string vendorExtensionDescription;
    std::optional<std::uint16_t> functionalMode;
    std::optional<std::vector<RequestCode>> supportedOperations;
    std::optional<std::vector<EventCode>> supportedEvents;
    std::optional<std::vector<PropertyCode>> supportedProperties;
    std::optional<std::string> manufacturer;
    std::optional<std::string> model;
    std::optional<std::string> version;
    std::optional<std::string> serial;
    /// Decoding leaves it empty.
    std::map<PropertyCode, Property> properties;

    static Result<DeviceInfo> init(std::span<const std::byte> data);
    std::string description() const;

    friend bool operator==(const DeviceInfo &, const DeviceInfo &) = default;
};

} // namespace orbiscribe::PTP

template <>
struct std::hash<orbiscribe::PTP::PropertyCode>
{
    std::size_t operator()(orbiscribe::PTP::PropertyCode code) const noexcept
    {
        return std::hash<std::uint16_t>{}(code.rawValue());
    }
};
