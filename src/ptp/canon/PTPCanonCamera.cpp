// PTPCanonCamera: the Canon session, event stream, capture, download, live view and focus.
#include "ptp/canon/PTPCanonCamera.h"

#include "platform/dispatch/DispatchQueue.h"
#include "ptp/PTPCodec.h"
#include "ptp/PTPDelegateProtocol.h"
#include "ptp/canon/PTPCanonCodes.h"
#include "ptp/canon/PTPCanonLabels.h"
#include "ptp/canon/PTPCanonRecords.h"
#include "ptp/canon/PTPCanonWire.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace orbiscribe {

namespace {

namespace op {
using namespace canon::op;
constexpr std::uint16_t getDeviceInfo = 0x1001;
constexpr std::uint16_t getStorageIDs = 0x1004;
constexpr std::uint16_t getObjectInfo = 0x1008;
constexpr std::uint16_t initiateCapture = 0x100E;
constexpr std::uint16_t getDevicePropDesc = 0x1014;
} // namespace op

namespace rc {
constexpr std::uint16_t ok = 0x2001;
constexpr std::uint16_t deviceBusy = 0x2019;
using canon::response::notReady;
} // namespace rc

// The settings the event stream carries, among the busy reads.
constexpr std::uint32_t settingsInEvents = PTPPropertyRetries::allSettingsKey(op::getEvent);

namespace prop {
constexpr std::uint16_t batteryLevel = 0x5001;
constexpr std::uint16_t aperture = 0xD101;
constexpr std::uint16_t shutterSpeed = 0xD102;
constexpr std::uint16_t isoSpeed = 0xD103;
constexpr std::uint16_t expCompensation = 0xD104;
constexpr std::uint16_t autoExposureMode = 0xD105;
constexpr std::uint16_t driveMode = 0xD106;
constexpr std::uint16_t meteringMode = 0xD107;
constexpr std::uint16_t focusMode = 0xD108;
constexpr std::uint16_t whiteBalance = 0xD109;
constexpr std::uint16_t whiteBalanceAdjustA = 0xD10B;
constexpr std::uint16_t whiteBalanceAdjustB = 0xD10C;
constexpr std::uint16_t colorSpace = 0xD10F;
constexpr std::uint16_t pictureStyle = 0xD110;
constexpr std::uint16_t batteryPower = 0xD111;
constexpr std::uint16_t cameraTime = 0xD113;
constexpr std::uint16_t owner = 0xD115;
constexpr std::uint16_t modelID = 0xD116;
constexpr std::uint16_t captureDestination = 0xD11C;
constexpr std::uint16_t currentFolder = 0xD11F;
constexpr std::uint16_t imageFormat = 0xD120;
constexpr std::uint16_t mirrorUpSetting = 0xD13A;
constexpr std::uint16_t customFuncEx = 0xD1A0;
constexpr std::uint16_t serialNumber = 0xD1AF;
constexpr std::uint16_t evfOutputDevice = 0xD1B0;
constexpr std::uint16_t evfMode = 0xD1B1;
constexpr std::uint16_t evfWBMode = 0xD1B4;
constexpr std::uint16_t artist = 0xD1D0;
constexpr std::uint16_t copyright = 0xD1D1;
constexpr std::uint16_t mirrorLockup = 0x860F;
} // namespace prop

namespace type {
constexpr std::uint16_t undefined = 0x0000;
constexpr std::uint16_t sInt8 = 0x0001;
constexpr std::uint16_t uInt8 = 0x0002;
constexpr std::uint16_t uInt16 = 0x0004;
constexpr std::uint16_t sInt32 = 0x0005;
constexpr std::uint16_t uInt32 = 0x0006;
constexpr std::uint16_t uInt64 = 0x0008;
constexpr std::uint16_t string = 0xFFFF;
} // namespace type

// The buffer size passed as the GetViewFinderData parameter: 0x100000 bytes, which is 1 MiB.
constexpr std::uint32_t viewFinderBufferSize = 0x100000;
// driveLensStep picks driveLensNear for a positive direction and driveLensFar for zero or a
// negative one; either is sent as the only DriveLens parameter.
constexpr std::uint32_t driveLensNear = 0x0001;
constexpr std::uint32_t driveLensFar = 0x8001;
// Sent as the first parameter of every RemoteReleaseOn and RemoteReleaseOff this file issues,
// including the release in startBurst and the final release in stopExposure.
constexpr std::uint32_t releaseFull = 3;
// The pause afterStepDelay inserts before each live-view poll, each lens step after the first, and
// the final focus-done report.
constexpr std::chrono::milliseconds stepDelay{100};
// Small PropValueChanged records of a code without a data type are shown as their bytes.
constexpr std::uint32_t smallRecordSize = 19;

// An inclusive range of property codes; a single code is written with first equal to last.
struct CodeRange
{
    std::uint16_t first;
    std::uint16_t last;
};

// A linear scan that is true when code lies in any range, both ends included; with sInt32Codes
// holding {0xD10B, 0xD10C}, code 0xD10C matches on the upper bound.
template <std::size_t N> constexpr bool inRanges(const CodeRange (&ranges)[N], std::uint16_t code)
{
    for (const CodeRange &range : ranges) {
        if (code >= range.first && code <= range.last)
            return true;
    }
    return false;
}

// The type tables are checked by dataTypeOf in the order uInt8, uInt16, sInt32, uInt32, string. A
// code listed in two tables takes the type of the earlier one in that order.
constexpr CodeRange uInt8Codes[] = {
    {0xD104, 0xD104}, {0xD107, 0xD107}, {0xD109, 0xD109}, {0xD110, 0xD110}};
constexpr CodeRange uInt16Codes[] = {
    {0xD101, 0xD103}, {0xD105, 0xD106}, {0xD108, 0xD108}, {0xD10F, 0xD10F}, {0xD111, 0xD112},
    {0xD114, 0xD114}, {0xD119, 0xD119}, {0xD11D, 0xD11D}, {0xD13A, 0xD13A}, {0xD1A9, 0xD1A9},
    {0xD1B0, 0xD1B1}, {0xD1B8, 0xD1B8}, {0xD1BF, 0xD1BF}, {0xD1D9, 0xD1D9}};
constexpr CodeRange sInt32Codes[] = {{0xD10B, 0xD10C}};
constexpr CodeRange uInt32Codes[] = {
    {0xD10A, 0xD10A}, {0xD10D, 0xD10E}, {0xD113, 0xD113}, {0xD116, 0xD116}, {0xD11B, 0xD11C},
    {0xD11E, 0xD11F}, {0xD13C, 0xD13C}, {0xD17C, 0xD17C}, {0xD17E, 0xD17E}, {0xD1A3, 0xD1A3},
    {0xD1A8, 0xD1A8}, {0xD1AA, 0xD1AC}, {0xD1AE, 0xD1AE}, {0xD1B2, 0xD1B7}, {0xD1BA, 0xD1BC},
    {0xD1C1, 0xD1C1}, {0xD1C9, 0xD1C9}, {0xD1D4, 0xD1D5}, {0xD1DC, 0xD1DD}};
constexpr CodeRange stringCodes[] = {
    {0xD115, 0xD115}, {0xD1AF, 0xD1AF}, {0xD1D0, 0xD1D1}, {0xD1D8, 0xD1D8}};
// Codes marked read-only each time their value arrives, whatever their type. reportProperty may
// later replace the flag for the settings the exposure mode rules.
constexpr CodeRange readOnlyCodes[] = {
    {0xD105, 0xD106}, {0xD111, 0xD112}, {0xD114, 0xD114}, {0xD116, 0xD116}, {0xD119, 0xD11B},
    {0xD11E, 0xD11F}, {0xD180, 0xD192}, {0xD1A0, 0xD1A2}, {0xD1A5, 0xD1A8}, {0xD1AA, 0xD1AC},
    {0xD1AF, 0xD1AF}, {0xD1B2, 0xD1B2}, {0xD1B8, 0xD1B8}, {0xD1BA, 0xD1BA}, {0xD1D3, 0xD1D5},
    {0xD1D7, 0xD1D8}, {0xD1DD, 0xD1DD}};

// Gives the data type from the first table that holds the code, or undefined for codes in none.
// For example, 0xD120 (imageFormat) is in none, so processPropertyValue handles it in its
// undefined branch.
std::uint16_t dataTypeOf(std::uint16_t code)
{
    if (inRanges(uInt8Codes, code))
        return type::uInt8;
    if (inRanges(uInt16Codes, code))
        return type::uInt16;
    if (inRanges(sInt32Codes, code))
        return type::sInt32;
    if (inRanges(uInt32Codes, code))
        return type::uInt32;
    if (inRanges(stringCodes, code))
        return type::string;
    return type::undefined;
}

// Which exposure settings the exposure mode leaves to the camera; nothing for other codes.
std::optional<bool> readOnlyInMode(std::uint16_t code, std::int32_t mode)
{
    // A value comes back only for the mode-ruled settings; every other code gives nullopt, and
    // reportProperty then routes it elsewhere. With mode 3, aperture and shutter are writable but
    // compensation is read-only. Any mode of 8 or above makes ISO, metering, focus, both white
    // balances, picture style and compensation read-only.
    switch (code) {
    case prop::aperture:
        return mode != 2 && mode != 3 && mode != PTPCanonCamera::bulbMode;
    case prop::shutterSpeed:
        return mode != 1 && mode != 3;
    case prop::isoSpeed:
    case prop::meteringMode:
    case prop::focusMode:
    case prop::whiteBalance:
    case prop::evfWBMode:
    case prop::pictureStyle:
        return mode >= 8;
    case prop::expCompensation:
        return mode >= 8 || mode == 3;
    default:
        return std::nullopt;
    }
}

// Gives the labels for a mode-ruled setting while it is writable. Every code readOnlyInMode
// answers for has an entry here except shutterSpeed, which reportProperty maps itself, so the
// dereference there never meets null.
const PTPValueLabelMap *modeRuledMap(std::uint16_t code)
{
    switch (code) {
    case prop::aperture:
        return &canonLabels::aperture();
    case prop::isoSpeed:
        return &canonLabels::isoSpeed();
    case prop::expCompensation:
        return &canonLabels::exposureCompensation();
    case prop::meteringMode:
        return &canonLabels::meteringMode();
    case prop::focusMode:
        return &canonLabels::focusMode();
    case prop::whiteBalance:
    case prop::evfWBMode:
        return &canonLabels::whiteBalance();
    case prop::pictureStyle:
        return &canonLabels::pictureStyle();
    default:
        return nullptr;
    }
}

// Lower-case hex with a 0x prefix and no padding, so 255 gives "0xff". Sixteen chars hold the
// longest 32-bit result, "0xffffffff", plus its NUL.
std::string hexWord(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// "What failed (0x2019 = PTPResponseCodeDeviceBusy)".
std::string failure(const char *what, const PTPResponse *response)
{
    char code[16];
    // A null response prints as code 0x0000 with "(null)" as its description, so a missing answer
    // still yields a readable message.
    std::snprintf(code, sizeof code, "0x%04x", response ? response->responseCode : 0);
    return std::string(what) + " (" + code + " = " +
           (response ? response->description() : std::string("(null)")) + ")";
}

// Little-endian bytes, at most `width` of them, as an unsigned number of that width; a record
// shorter than its data type gives the bytes it has.
PTPValue readNumber(std::span<const std::byte> bytes, std::uint16_t dataType)
{
    // Empty bytes give an absent value, so the property's value is cleared rather than left at its
    // old reading.
    if (bytes.empty())
        return {};
    PTPReadCursor cursor(bytes);
    const PTPValue full = ptpReadValue(cursor, dataType);
    // The typed read is used whenever it yields a value. The byte-by-byte path below runs only
    // when it gives nothing.
    if (!full.isAbsent())
        return full;
    std::uint64_t value = 0;
    // At most eight bytes are packed little-endian, so a lone byte 0x05 for a uInt16 code yields 5
    // with width 16.
    for (std::size_t i = 0; i < bytes.size() && i < 8; ++i)
        value |= std::to_integer<std::uint64_t>(bytes[i]) << (8 * i);
    // Every type other than uInt8 and uInt16 gets width 32, so a short sInt32 record is returned
    // as an unsigned 32-bit value.
    const std::uint8_t width = dataType == type::uInt8 ? 8 : dataType == type::uInt16 ? 16 : 32;
    return PTPValue::fromUnsigned(value, width);
}

// A NUL-terminated UTF-8 text; empty when the bytes before the NUL are not UTF-8.
std::string readUtf8(std::span<const std::byte> bytes)
{
    // The text up to the NUL is checked one sequence at a time. The lead byte gives the length:
    // below 0x80 is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4. Any other lead, such as a
    // stray continuation byte, rejects the whole string.
    std::string text = ptpCanonReadText(bytes);
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        // A sequence cut off by the end of the text also empties the result; a partly valid string
        // is never returned.
        if (length == 0 || i + length > text.size())
            return {};
        for (std::size_t k = 1; k < length; ++k) {
            // Each trailing byte of a sequence must have the form 10xxxxxx, or the whole text is
            // rejected.
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return {};
        }
        i += length;
    }
    return text;
}

// Gives two lower-case digits per byte with single spaces between them, so bytes {0x01, 0xAB} give
// "01 ab". No bytes give an empty string.
std::string hexBytes(std::span<const std::byte> bytes)
{
    std::string text;
    char pair[4];
    for (std::byte b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", std::to_integer<unsigned>(b));
        if (!text.empty())
            text += ' ';
        text += pair;
    }
    return text;
}

// The seconds of a timed shutter code, read from its label ("30s", "0.5s", "1/250s").
std::optional<double> shutterSeconds(std::int32_t code)
{
    // Looks up the code's label and parses it with strtod, which stops at the trailing 's'.
    // "1/250s" gives 1/250 = 0.004 and "0.5s" gives 0.5. An unlabelled code and the bulb code give
    // nullopt, which startExposure treats as zero seconds.
    const auto &map = canonLabels::shutterSpeed();
    const auto found = map.find(code);
    if (found == map.end() || code == PTPCanonCamera::bulbShutterSpeed)
        return std::nullopt;
    const std::string &label = found->second;
    if (label.starts_with("1/"))
        return 1.0 / std::strtod(label.c_str() + 2, nullptr);
    return std::strtod(label.c_str(), nullptr);
}

// One row of sensor width, height and pixel size, shared by every model name listed in it. The
// constructor copies the first matching row into the camera.
struct SensorGeometry
{
    std::int32_t width;
    std::int32_t height;
    float pixelSize;
    std::initializer_list<const char *> models;
};

// Exact model names, upper-cased; the first row holding the name wins.
const SensorGeometry sensorGeometries[] = {
    {3888,
     2592,
     5.7f,
     {"CANON EOS REBEL XTI", "CANON EOS REBEL XS", "CANON EOS KISS F", "CANON EOS 1000D",
      "CANON EOS 400D", "CANON EOS 40D", "CANON EOS 1D MARK III"}},
    {3456, 2304, 6.4f, {"CANON EOS REBEL XT", "CANON EOS 350D"}},
    {4272,
     2848,
     5.19f,
     {"CANON EOS REBEL XSI", "CANON EOS REBEL T3", "CANON EOS KISS X2", "CANON EOS KISS X50",
      "CANON EOS 1100D", "CANON EOS 450D"}},
    {4752,
     3168,
     4.69f,
     {"CANON EOS REBEL T1I", "CANON EOS KISS X3", "CANON EOS 500D", "CANON EOS 50D"}},
    {5184, 3456, 4.3f, {"CANON EOS REBEL T2I",  "CANON EOS REBEL T3I", "CANON EOS REBEL T4I",
                        "CANON EOS REBEL T5I",  "CANON EOS REBEL T5",  "CANON EOS REBEL T6",
                        "CANON EOS REBEL T100", "CANON EOS REBEL SL1", "CANON EOS KISS X4",
                        "CANON EOS KISS X5",    "CANON EOS KISS X6I",  "CANON EOS KISS X7I",
                        "CANON EOS KISS X70",   "CANON EOS KISS X7",   "CANON EOS KISS X80",
                        "CANON EOS 1200D",      "CANON EOS 1300D",     "CANON EOS 4000D",
                        "CANON EOS 100D",       "CANON EOS 550D",      "CANON EOS 600D",
                        "CANON EOS 650D",       "CANON EOS 700D",      "CANON EOS 60D",
                        "CANON EOS 1D C",       "CANON EOS 7D"}},
    {6000,
     4000,
     3.71f,
     {"CANON EOS REBEL T6I", "CANON EOS REBEL T6S", "CANON EOS REBEL T7", "CANON EOS REBEL T7I",
      "CANON EOS REBEL SL2", "CANON EOS KISS X8I", "CANON EOS 2000D", "CANON EOS 8000D",
      "CANON EOS 200D", "CANON EOS 750D", "CANON EOS 760D", "CANON EOS 800D", "CANON EOS 80D"}},
    {3520, 2344, 6.4f, {"CANON EOS 20D", "CANON EOS 20DA", "CANON EOS 30D"}},
    {5472,
     3648,
     6.54f,
     {"CANON EOS 70D", "CANON EOS 1D X MARK II", "CANON EOS 1D X", "CANON EOS 6D"}},
    {5616, 3744, 6.41f, {"CANON EOS 1DS MARK III", "CANON EOS 5D MARK II"}},
    {4896, 3264, 5.69f, {"CANON EOS 1D MARK IV"}},
    {8688, 5792, 4.14f, {"CANON EOS 5DS"}},
    {4368, 2912, 8.2f, {"CANON EOS 5D"}},
    {5472, 3648, 4.07f, {"CANON EOS 7D MARK II"}},
};

} // namespace

// Upper-cases the name the device reports, then compares whole strings against each row's names in
// table order; the first row with a match sets width, height and pixel size. Because the
// comparison is exact, "CANON EOS REBEL XTI" matches only its own row and never the "REBEL XT"
// row. A name in no row leaves the geometry as the base set it.
PTPCanonCamera::PTPCanonCamera(std::shared_ptr<ICCameraDevice> device,
                               std::weak_ptr<PTPDelegateProtocol> delegate,
                               PTPCameraEnvironment environment)
    : PTPVendorCamera(std::move(device), std::move(delegate), std::move(environment))
{
    std::string model = name();
    std::ranges::transform(model, model.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const SensorGeometry &row : sensorGeometries) {
        if (std::ranges::any_of(row.models, [&](const char *m) { return model == m; })) {
            setWidth(row.width);
            setHeight(row.height);
            setPixelSize(row.pixelSize);
            return;
        }
    }
}

// Always the vendor extension, whatever the device info said. processDeviceInfo writes the same
// value into the parsed info.
std::uint16_t PTPCanonCamera::extension() const
{
    return ptpVendorExtensionCanon;
}

// Null for an index past the array or a group not received yet. Otherwise points at the stored
// vector, whose contents change when the event stream brings that group again and which
// requestCloseSession destroys.
const std::vector<std::uint32_t> *PTPCanonCamera::customFuncGroup(std::uint32_t group) const
{
    if (group >= customFuncGroup_.size() || !customFuncGroup_[group])
        return nullptr;
    return &*customFuncGroup_[group];
}

void PTPCanonCamera::didRemoveDevice(ICCameraDevice &device)
{
    // With inPreview_ false, a requestCloseSession queued after removal does not call stopPreview
    // on a device that is gone.
    inPreview_ = false;
    PTPCamera::didRemoveDevice(device);
}

void PTPCanonCamera::requestCloseSession()
{
    // Callable from any thread: the Canon steps run on the device queue ahead of the base's.
    queue().async([weak = weak_from_this()] {
        // Each queued task holds only a weak pointer, so if the camera is destroyed first the lock
        // fails and nothing is sent. The cast is to this class because weak_from_this yields the
        // base's pointer type.
        auto camera = std::static_pointer_cast<PTPCanonCamera>(weak.lock());
        if (!camera)
            return;
        if (camera->inPreview_)
            camera->stopPreview();
        // Parameter 0 turns off the remote and event modes that processDeviceInfoEx turned on with
        // 1, and the live view is stopped before either.
        camera->sendPTPRequest(op::setRemoteMode, 0);
        camera->sendPTPRequest(op::setEventMode, 0);
    });
    PTPCamera::requestCloseSession();
    // Queued after the base's close steps, so the custom function buffers last until the session
    // is closing; a later connect rebuilds them from the event stream.
    queue().async([weak = weak_from_this()] {
        if (auto camera = std::static_pointer_cast<PTPCanonCamera>(weak.lock()))
            camera->customFuncGroup_.fill(std::nullopt);
    });
}

// Left empty: remote and event mode are already turned on during connect, in processDeviceInfoEx.
void PTPCanonCamera::requestEnableTethering()
{}

void PTPCanonCamera::checkForEvent()
{
    // A bare GetEvent. Its answer, handled in processRequest, carries value changes, value lists
    // and added objects.
    sendPTPRequest(op::getEvent);
}

void PTPCanonCamera::afterStepDelay(std::function<void(PTPCanonCamera &)> block)
{
    // Runs block on the device queue once stepDelay has passed. The weak capture means a pending
    // step does nothing if the camera is gone by then.
    queue().after(stepDelay, [weak = weak_from_this(), block = std::move(block)] {
        if (auto camera = std::static_pointer_cast<PTPCanonCamera>(weak.lock()))
            block(*camera);
    });
}

void PTPCanonCamera::getPreviewImage()
{
    // Each frame poll first sends GetEvent, so value changes keep arriving during live view. A
    // switch of evfOutputDevice to 0 reaches applyViewfinderOutput this way. The frame answer goes
    // to processViewFinderData, which calls this again and so keeps the loop going.
    afterStepDelay([](PTPCanonCamera &camera) {
        camera.sendPTPRequest(op::getEvent);
        camera.sendPTPRequest(op::getViewFinderData, viewFinderBufferSize);
    });
}

void PTPCanonCamera::processConnect()
{
    // Only reported: the capability announcements and the rest of the connect still go ahead.
    if (!info()) {
        if (auto target = delegate())
            target->error("Connect was processed before info was created");
    }
    if (auto target = delegate()) {
        // Said once connected, never while connecting.
        if (operationIsSupported(op::remoteRelease) || operationIsSupported(op::initiateCapture))
            target->cameraCanExposure(self());
        if (operationIsSupported(op::driveLens))
            target->cameraCanFocus(self());
        if (operationIsSupported(op::getViewFinderData))
            target->cameraCanPreview(self());
    }
    // mirrorLockup falls in the 0x8000 range, so setProperty hands it to setCustomFunction. That
    // changes the value only if the property is stored and a received custom function group holds
    // the matching id; otherwise nothing is sent.
    setProperty(prop::mirrorLockup, "0");
    PTPCamera::processConnect();
}

// The owner, artist, copyright and serial number are only shown; a body may keep them to itself.
bool PTPCanonCamera::connectStepMayBeRefused(const PTPRequest &request,
                                             std::uint16_t responseCode) const
{
    return request.operationCode == op::requestDevicePropValue ||
           PTPCamera::connectStepMayBeRefused(request, responseCode);
}

PTPConnect::Step PTPCanonCamera::connectStep(std::uint16_t operation) const
{
    // DeviceInfoEx supplies the settings list; GetEvent and the value requests supply the settings
    // themselves. Every other operation gets the base's connect step.
    switch (operation) {
    case op::getDeviceInfoEx:
        return PTPConnect::Step::settingsList;
    // The first GetEvent answer lists every setting with its value.
    case op::getEvent:
    case op::requestDevicePropValue:
        return PTPConnect::Step::settings;
    default:
        return PTPCamera::connectStep(operation);
    }
}

void PTPCanonCamera::processRequest(const PTPRequest &request, const PTPResponse *response,
                                    const std::optional<std::vector<std::byte>> &inData)
{
    sendDebug("Response: " + request.description() +
              "\nResponse: " + (response ? response->description() : std::string("(null)")));
    // Computed once here and used only by the release cases. The other branches check the response
    // themselves.
    const bool ok = response && response->responseCode == rc::ok;
    switch (request.operationCode) {
    case op::getDeviceInfo:
        return processDeviceInfo(response, inData);
    case op::getObjectInfo:
        return processObjectInfo(request, response, inData);
    case op::getObject:
        return processObject(request, response, inData);
    case op::getDeviceInfoEx:
        return processDeviceInfoEx(response, inData);
    case op::remoteRelease:
    case op::remoteReleaseOn:
        // The camera answers OK with parameter 1 = 1 when it could not release (no focus).
        if (!ok || response->parameter1 == 1)
            reportExposureFailed(failure("RemoteRelease failed", response));
        else
            noteShutterOpened();
        return;
    case op::bulbStart:
        if (ok)
            noteShutterOpened();
        return;
    case op::getEvent: {
        // The event stream is how the body tells its settings: busy for as long as a read waits,
        // none shown is known to be the camera's (the event timer goes on asking meanwhile).
        if (response && response->responseCode == rc::deviceBusy && isConnected()) {
            polledReadBusy(settingsInEvents, [](PTPCamera &camera) {
                auto &canon = static_cast<PTPCanonCamera &>(camera);
                canon.reportNotRead(canon.storedPropertyCodes(), "its settings");
            });
            return;
        }
        // Taken before the events are applied. The values this answer carries are therefore stored
        // and reported before the codes it left out are declared known.
        const bool resumed = response && polledReadAnswered(settingsInEvents);
        if (inData)
            processEvents(*inData);
        // This answer holds every change since: what it left out is as the camera last said.
        if (resumed)
            reportValuesKnown(storedPropertyCodes());
        return;
    }
    case op::getViewFinderData:
        // Frames, busy switchovers and failed polls are all sorted in processViewFinderData.
        return processViewFinderData(response, inData);
    case op::driveLens:
        return processDriveLens(response);
    // A zoom answer needs no handling: setZoomPreview sends a GetEvent right after it to collect
    // the changes it causes.
    case op::zoom:
        return;
    case op::setDevicePropValueEx:
        // The code matched here was placed in parameter1 by sendPropertyValue, since the command
        // itself carries no parameter.
        return setValueAnswered(request, response);
    case op::requestDevicePropValue:
        return valueRequestAnswered(request, response);
    default:
        return PTPCamera::processRequest(request, response, inData);
    }
}

// The property a set was for rides in the request (not sent: the code is in the data phase).
void PTPCanonCamera::setValueAnswered(const PTPRequest &request, const PTPResponse *response)
{
    // The first callback resends exactly the bytes kept in valuesSent_ for this code, and sends
    // nothing if none are kept. The second callback asks for the value again through readValue.
    const auto code = static_cast<std::uint16_t>(request.parameter1);
    setAnswered(
        code, response,
        [code](PTPCamera &camera, const std::string &) {
            auto &canon = static_cast<PTPCanonCamera &>(camera);
            if (const auto sent = canon.valuesSent_.find(code); sent != canon.valuesSent_.end())
                canon.sendPropertyValue(code, sent->second);
        },
        [code](PTPCamera &camera) { static_cast<PTPCanonCamera &>(camera).readValue(code); });
}

// A body reports a property only when it changes: asked for, it reports it in the answer to the
// event timer's next GetEvent. One without the request is shown the value it last reported.
void PTPCanonCamera::readValue(std::uint16_t code)
{
    // The request's answer goes to valueRequestAnswered, and the value itself comes in a later
    // GetEvent. Without the operation the read is given up at once and the stored value is
    // reported again. A code that was never stored gets nothing in that case.
    if (operationIsSupported(op::requestDevicePropValue)) {
        sendPTPRequest(op::requestDevicePropValue, code);
    } else if (const PropertyPointer property = storedProperty(code)) {
        propertyReadGivenUp(code);
        reportProperty(*property);
    }
}

// Asked for again once the camera is ready, so that the value shown is never an old one. During
// the connect its answer is the connect's (the owner and the like may be refused).
void PTPCanonCamera::valueRequestAnswered(const PTPRequest &request, const PTPResponse *response)
{
    const auto code = static_cast<std::uint16_t>(request.parameter1);
    // During the connect the answer belongs to the connect steps, so it is left to them.
    if (!isConnected())
        return;
    if (response && response->responseCode == rc::deviceBusy) {
        // Past the wait the value is owed: asked again until the camera answers.
        if (readBusy(code, [code](PTPCamera &camera) {
                static_cast<PTPCanonCamera &>(camera).readValue(code);
            }) == PTPPropertyRetries::BusyRead::givenUp)
            reportPropertyNotRead(code);
        return;
    }
    // The value comes in the answer to the next GetEvent. One owed since the camera stayed busy
    // is asked for until then, whatever the camera answers meanwhile.
    if (readOwed(code))
        return;
    readAnswered(code);
    // An OK answer carries no value; the value arrives with the next GetEvent, so nothing is
    // reported yet.
    if (response && response->responseCode == rc::ok)
        return;
    // Refused: the value it last reported is the camera's best known.
    propertyReadGivenUp(code);
    if (const PropertyPointer property = storedProperty(code))
        reportProperty(*property);
}

void PTPCanonCamera::processDeviceInfo(const PTPResponse *response,
                                       const std::optional<std::vector<std::byte>> &inData)
{
    std::shared_ptr<PTPDeviceInfo> parsed = readDeviceInfo(response, inData);
    // A failed read returns without asking for DeviceInfoEx, so the connect goes no further from
    // here.
    if (!parsed)
        return;
    // The class was chosen by the USB vendor ID, which is the surer sign: some bodies report the
    // generic extension, one of them with an empty description.
    if (parsed->vendorExtension != ptpVendorExtensionCanon) {
        // The extension code, description and version are overwritten together, so later checks
        // all see the vendor extension.
        parsed->vendorExtension = ptpVendorExtensionCanon;
        parsed->vendorExtensionDesc = "Canon & Microsoft PTP Extensions";
        parsed->vendorExtensionVersion = 100;
    }
    setInfo(std::move(parsed));
    sendDebug("Retrieved device info for camera type canon");
    // The next connect step: its answer, in processDeviceInfoEx, supplies the lists of events and
    // settings.
    sendPTPRequest(op::getDeviceInfoEx);
}

void PTPCanonCamera::processDeviceInfoEx(const PTPResponse *response,
                                         const std::optional<std::vector<std::byte>> &inData)
{
    std::string problem = "GetDeviceInfoEx answered without data";
    std::optional<PTPCanonDeviceInfoEx> parsed;
    if (inData)
        parsed = ptpCanonParseDeviceInfoEx(*inData, problem);
    // Either a failed parse or a missing device info fails the connect. The parser's problem text,
    // or the default above when no data came, is reported along with the response code.
    if (!parsed || !info()) {
        // Without the property list nothing can be described or polled: the camera is not ready.
        if (auto target = delegate())
            target->error("Cannot connect the camera: " + failure(problem.c_str(), response));
        return failConnect(PTPConnect::unreadable(name(), "a list of its settings"));
    }
    PTPDeviceInfo &deviceInfo = *info();
    // The standard device info may lack these lists, so an empty list is made first and the vendor
    // lists are appended to it.
    if (!deviceInfo.eventsSupported)
        deviceInfo.eventsSupported.emplace();
    if (!deviceInfo.propertiesSupported)
        deviceInfo.propertiesSupported.emplace();
    std::ranges::copy(parsed->events, std::back_inserter(*deviceInfo.eventsSupported));
    std::ranges::copy(parsed->properties, std::back_inserter(*deviceInfo.propertiesSupported));
    // Canon's own properties are not described this way; they arrive in the event stream.
    const std::vector<std::uint16_t> codes = *deviceInfo.propertiesSupported;
    for (std::uint16_t code : codes) {
        // A code is described unless all of the bits in 0xD100 are set. 0x5001 gives 0x5000 and is
        // described; 0xD1AF gives 0xD100 and is left to the event stream.
        if ((code & 0xD100) != 0xD100)
            sendPTPRequest(op::getDevicePropDesc, code);
    }
    // Order matters: remote mode and event mode come first. The first GetEvent then lists every
    // setting, the four identity values are requested, a second GetEvent brings them, and the
    // storage IDs come last.
    sendPTPRequest(op::setRemoteMode, 1);
    sendPTPRequest(op::setEventMode, 1);
    sendPTPRequest(op::getEvent);
    for (std::uint16_t code : {prop::owner, prop::artist, prop::copyright, prop::serialNumber})
        sendPTPRequest(op::requestDevicePropValue, code);
    sendPTPRequest(op::getEvent);
    sendPTPRequest(op::getStorageIDs);
}

// A picture's ObjectInfo carries the date the body made it, which tells whose a late picture is
// where the order of the files cannot. The object is asked for once it is answered, whatever the
// answer: the date helps, the picture is what counts.
void PTPCanonCamera::requestDownload(std::uint32_t handle, PendingDownload &download)
{
    // Marking it requested keeps processObjectAdded from asking again when the same name is
    // announced again.
    download.requested = true;
    // The download is under way: it ends the capture, or the margin does.
    watchDownload();
    // An entry that already has a date goes straight to GetObject, since it is only being asked
    // for again after a refusal. So does any entry when the camera lacks GetObjectInfo. Otherwise
    // describing marks the entry that processObjectInfo will match.
    if (!download.captureDate.empty() || !operationIsSupported(op::getObjectInfo)) {
        sendPTPRequest(op::getObject, handle);
        return;
    }
    download.describing = true;
    sendPTPRequest(op::getObjectInfo, handle);
}

void PTPCanonCamera::processObjectInfo(const PTPRequest &request, const PTPResponse *response,
                                       const std::optional<std::vector<std::byte>> &inData)
{
    const std::uint32_t handle = request.parameter1;
    // The answers for one handle come in the order they were asked for.
    const auto found = addedFileName_.find(handle);
    if (found == addedFileName_.end())
        return;
    // Takes the first entry under the handle that is still waiting for its description. This
    // matches answers to entries in the order their requests were sent.
    const auto download = std::ranges::find(found->second, true, &PendingDownload::describing);
    // An answer with no waiting entry is dropped, and no GetObject follows from it.
    if (download == found->second.end())
        return;
    download->describing = false;
    // A parse that yields no summary leaves captureDate empty without any log. A failed or
    // data-less answer is logged, and the object is fetched undescribed all the same.
    if (response && response->responseCode == rc::ok && inData) {
        if (const auto summary = readObjectInfoSummary(*inData))
            download->captureDate = summary->captureDate;
    } else {
        sendDebug("Object " + std::to_string(handle) + " '" + download->name +
                  "' is fetched undescribed: " + failure("GetObjectInfo failed", response));
    }
    sendPTPRequest(op::getObject, handle);
}

void PTPCanonCamera::processObject(const PTPRequest &request, const PTPResponse *response,
                                   const std::optional<std::vector<std::byte>> &inData)
{
    const std::uint32_t handle = request.parameter1;
    // The answers for one handle come in the order they were asked for (an object whose
    // ObjectInfo is still out is asked for only once that is answered).
    const auto found = addedFileName_.find(handle);
    // Left default-constructed when the handle is unknown; it is used only when announced is true.
    auto download = std::deque<PendingDownload>::iterator();
    bool announced = false;
    if (found != addedFileName_.end()) {
        // Takes the first entry that has been requested and has no ObjectInfo still out, which is
        // the one its GetObject was sent for.
        download = std::ranges::find_if(found->second, [](const PendingDownload &pending) {
            return pending.requested && !pending.describing;
        });
        announced = download != found->second.end();
    }
    if (!response || response->responseCode != rc::ok || !inData) {
        // The entry stays, so that announcing the object again fetches it.
        if (announced)
            download->requested = false;
        reportFileFailed(failure("Download failed", response),
                         announced ? download->name : std::string(),
                         announced ? download->captureDate : std::string());
        return;
    }
    // Lowered for every delivered object, announced or not, since it runs before the announced
    // check.
    setRemainingCount(remainingCount() - 1);
    if (!announced) {
        // Only announced objects are fetched, so this is the camera answering out of turn.
        if (auto target = delegate())
            target->error("The camera sent object " + hexWord(handle) + " (" +
                          std::to_string(inData->size()) +
                          " bytes) that it never announced; it was not kept");
        return;
    }
    const std::string filename = download->name;
    const std::string captureDate = download->captureDate;
    found->second.erase(download);
    if (found->second.empty())
        addedFileName_.erase(found);
    // downloaded_ remembers handle and name pairs only for the current capture number. A new
    // capture clears it, so repeated announcements are recognised only within one capture.
    if (captureNumber() != downloadedCapture_) {
        downloadedCapture_ = captureNumber();
        downloaded_.clear();
    }
    downloaded_.emplace(handle, filename);
    // With delete-after-download the delegate gets no handle and the object is deleted on the card
    // at once. Otherwise the handle travels with the data.
    if (deleteDownloadedImage()) {
        reportExposureDone(*inData, filename, std::nullopt, captureDate);
        sendPTPRequest(op::deleteObject, handle);
    } else {
        reportExposureDone(*inData, filename, handle, captureDate);
    }
}

void PTPCanonCamera::deleteObjectOnCard(std::uint32_t handle)
{
    // Deletion goes through the base helper, given the DeleteObject operation used elsewhere in
    // this file.
    deleteFileOnCard(op::deleteObject, handle);
}

void PTPCanonCamera::processViewFinderData(const PTPResponse *response,
                                           const std::optional<std::vector<std::byte>> &inData)
{
    // Read on entry: a frame or error that arrives after stopPreview or the end of focusing finds
    // it false.
    const bool wanted = inPreview_ || startPreview_ || tempLiveView_;
    if (response && response->responseCode == rc::ok) {
        std::string problem;
        std::optional<std::span<const std::byte>> frame;
        if (inData)
            frame = ptpCanonFindViewfinderFrame(*inData, problem);
        // A missing frame stops live view and fails the exposure. The parser's reason is logged
        // only when it gave one.
        if (!frame) {
            if (!problem.empty())
                sendLog("Live view: " + problem);
            stopPreview();
            reportExposureFailed("No preview data received");
            return;
        }
        // Each frame is delivered as a finished exposure named preview.jpeg, with no images left
        // to wait for.
        setRemainingCount(0);
        reportExposureDone(std::vector<std::byte>(frame->begin(), frame->end()), "preview.jpeg");
        // A frame that was on its way when live view was stopped ends the loop.
        if (wanted)
            getPreviewImage();
        return;
    }
    // While live view is still wanted, a not-ready answer polls again after stepDelay instead of
    // failing.
    if (wanted && response && response->responseCode == rc::notReady) {
        getPreviewImage(); // still switching over
        return;
    }
    if (!wanted) {
        // The answer to the request that was on its way when live view was stopped.
        sendDebug(failure("Live view ended", response));
        return;
    }
    // Any other failure while live view is wanted stops it and reports the exposure as failed.
    stopPreview();
    reportExposureFailed(failure("Preview failed", response));
}

void PTPCanonCamera::driveLensStep(std::int32_t direction)
{
    sendPTPRequest(op::driveLens, direction > 0 ? driveLensNear : driveLensFar);
}

void PTPCanonCamera::processDriveLens(const PTPResponse *response)
{
    // A failed step reports the failure and sends no further steps.
    if (!response || response->responseCode != rc::ok) {
        if (auto target = delegate())
            target->cameraFocusFailed(self(), failure("DriveLens failed", response));
        return;
    }
    // focusSteps_ counts the steps not yet sent. After focus(3) it holds 2, and each OK answer
    // sends one more after stepDelay (2, then 1, then 0) before the done branch below runs.
    if (focusSteps_ != 0) {
        const std::int32_t direction = focusSteps_ > 0 ? 1 : -1;
        focusSteps_ -= direction;
        afterStepDelay([direction](PTPCanonCamera &camera) { camera.driveLensStep(direction); });
        return;
    }
    // Temporary live view, turned on by focus when no preview was running, is switched off again
    // once the last step is answered.
    if (tempLiveView_) {
        tempLiveView_ = false;
        setProperty(prop::evfOutputDevice, "0");
    }
    // The done report waits one more stepDelay after the last step's answer.
    afterStepDelay([](PTPCanonCamera &camera) {
        if (auto target = camera.delegate())
            target->cameraFocusDone(camera.self());
    });
}

// --- The event stream ---

PTPCanonCamera::PropertyPointer PTPCanonCamera::storedProperty(std::uint16_t code) const
{
    // Null when there is no device info, no property map, or no entry for the code. The pointer
    // returned is shared with the map, so changing the object changes the stored property.
    if (!info() || !info()->properties)
        return nullptr;
    const auto found = info()->properties->find(code);
    return found == info()->properties->end() ? nullptr : found->second;
}

void PTPCanonCamera::processEvents(std::span<const std::byte> data)
{
    // Without a property map the whole answer is ignored, including any added objects it
    // announces.
    if (!info() || !info()->properties)
        return;
    const PTPCanonEventStream stream = ptpCanonParseEvents(data);
    std::vector<PropertyPointer> changed;
    // Records are applied in the order they came, and reports wait until all are applied. The mode
    // from this answer is therefore in currentMode_ before any ruled setting is reported. A
    // property changed twice in one answer is reported twice.
    for (const PTPCanonEventRecord &record : stream.records) {
        switch (record.kind) {
        case PTPCanonEventRecord::Kind::propValueChanged:
            processPropertyValue(record.propertyCode, record.value, record.size, changed);
            break;
        case PTPCanonEventRecord::Kind::availListChanged: {
            if (!record.listValues) {
                sendDebug(PTPCanonEvent::eventCodeName(static_cast<std::uint16_t>(record.type)) +
                          " " + PTPCanonProperty::propertyCodeName(record.propertyCode) +
                          " skipped: " + record.listSkipped);
                break;
            }
            // A list for a code not stored yet builds a new property object. It is reported but
            // not put in the property map.
            PropertyPointer property = storedProperty(record.propertyCode);
            if (!property) {
                property = propertyClass();
                property->propertyCode = record.propertyCode;
            }
            // Image-format lists hold 64-bit values, matching the packed format whose upper 32
            // bits reportImageFormat reads; every other list is 32-bit.
            const std::uint8_t width = canon::isImageFormatCode(record.propertyCode) ? 64 : 32;
            std::vector<PTPValue> values;
            for (std::uint64_t value : *record.listValues)
                values.push_back(PTPValue::fromUnsigned(value, width));
            property->supportedValues = std::move(values);
            changed.push_back(property);
            sendDebug("PTPEventCodeCanonAvailListChanged " + property->description());
            break;
        }
        case PTPCanonEventRecord::Kind::objectAdded:
            processObjectAdded(record.type, record.objectHandle, record.fileName);
            break;
        case PTPCanonEventRecord::Kind::other:
            sendDebug(PTPCanonEvent::eventCodeName(static_cast<std::uint16_t>(record.type)) +
                      " + " + std::to_string(record.size) + "bytes");
            break;
        }
    }
    // Records read before a malformed one are still applied and reported; the problem is only
    // logged.
    if (!stream.problem.empty())
        sendLog("GetEvent answer of " + std::to_string(data.size()) +
                " bytes read up to a malformed record: " + stream.problem);
    for (const PropertyPointer &property : changed)
        reportProperty(*property);
}

void PTPCanonCamera::processPropertyValue(std::uint16_t code, std::span<const std::byte> value,
                                          std::uint32_t recordSize,
                                          std::vector<PropertyPointer> &changed)
{
    PropertyPointer property = storedProperty(code);
    if (!property) {
        property = propertyClass();
        property->propertyCode = code;
    }
    // The read-only flag and the type are both reset from the tables on every value record,
    // whatever they were before.
    property->readOnly = inRanges(readOnlyCodes, code);
    property->type = dataTypeOf(code);
    switch (property->type) {
    case type::sInt8:
        break;
    case type::string:
        property->value = PTPValue::fromText(readUtf8(value));
        property->defaultValue = property->value;
        break;
    case type::undefined:
        // Records under 19 bytes are shown as hex text with no default value. Image formats decode
        // to a 64-bit value, and customFuncEx is broken into its functions. Any other undefined
        // record stays undefined, so it is logged but neither stored nor reported.
        if (recordSize < smallRecordSize) {
            property->type = type::string;
            property->value = PTPValue::fromText(hexBytes(value));
            property->defaultValue = PTPValue();
        } else if (canon::isImageFormatCode(code)) {
            PTPReadCursor cursor(value);
            // If the format does not decode, the type stays undefined and the property is not
            // stored.
            if (const auto format = ptpCanonReadImageFormat(cursor)) {
                property->type = type::uInt64;
                property->value = PTPValue::fromUnsigned(*format, 64);
                property->defaultValue = property->value;
            }
        } else if (code == prop::customFuncEx) {
            processCustomFunctions(value, changed);
        }
        break;
    default:
        property->value = readNumber(value, property->type);
        property->defaultValue = property->value;
        break;
    }
    // Only typed properties enter the map. customFuncEx itself is never stored; its functions are
    // stored one by one in processCustomFunctions.
    if (property->type != type::undefined) {
        (*info()->properties)[code] = property;
        changed.push_back(property);
        propertyValueRead(*property);
    }
    // The mode kept here is what readOnlyInMode, isBulb and startExposure later use.
    if (code == prop::autoExposureMode)
        currentMode_ = property->value.intValue();
    sendDebug("PTPEventCodeCanonPropValueChanged " + property->description());
}

void PTPCanonCamera::processCustomFunctions(std::span<const std::byte> value,
                                            std::vector<PropertyPointer> &changed)
{
    // Groups numbered outside 0-9 are refused by the parser and only logged; only the groups it
    // accepts are stored.
    const PTPCanonCustomFunctions parsed = ptpCanonParseCustomFunctions(value);
    for (std::uint32_t refused : parsed.refusedGroups)
        sendLog("customFuncEx - group " + std::to_string(refused) + " refused: groups are 0-9");
    for (const PTPCanonCustomFuncGroup &group : parsed.groups) {
        auto &slot = customFuncGroup_[group.number];
        const std::string number = std::to_string(group.number);
        // The buffer is made new when the group is first seen or its size changes. Its header is
        // size+12, 1, the group number and the size, so group 2 of size 20 starts {32, 1, 2, 20}.
        if (!slot || (*slot)[3] != group.size) {
            sendDebug("customFuncEx - group " + number + " buffer " +
                      (slot ? "reallocated" : "allocated"));
            slot = std::vector<std::uint32_t>{group.size + 12, 1, group.number, group.size};
        }
        // Cutting back to the four header words before appending means each report replaces the
        // group's words instead of adding to them. setCustomFunction later edits and sends this
        // same buffer.
        slot->resize(4);
        slot->insert(slot->end(), group.words.begin(), group.words.end());
        std::string words = hexWord((*slot)[0]);
        for (std::size_t i = 1; i < slot->size(); ++i)
            words += ", " + hexWord((*slot)[i]);
        sendDebug("customFuncEx - group " + number + " [" + words + "]");

        for (const PTPCanonCustomFunction &function : group.functions) {
            // Each function becomes a property at its id with bit 0x8000 set. It is typed uInt16
            // but holds its values as space-separated text, so values {1, 0} give "1 0".
            const auto code = static_cast<std::uint16_t>(function.id | 0x8000);
            PropertyPointer property = storedProperty(code);
            if (!property) {
                property = propertyClass();
                property->propertyCode = code;
            }
            property->type = type::uInt16;
            std::string text;
            for (std::uint32_t v : function.values)
                text += (text.empty() ? "" : " ") + std::to_string(v);
            property->value = PTPValue::fromText(text);
            property->defaultValue = property->value;
            auto &supported = info()->propertiesSupported;
            if (!supported)
                supported.emplace();
            // The code is added to the supported list only once, however often the group is
            // reported.
            if (std::ranges::find(*supported, code) == supported->end())
                supported->push_back(code);
            (*info()->properties)[code] = property;
            changed.push_back(property);
            sendDebug("PTPEventCodeCanonPropValueChanged " + property->description());
        }
    }
    if (!parsed.problem.empty())
        sendLog("customFuncEx read up to a malformed group: " + parsed.problem);
}

void PTPCanonCamera::processObjectAdded(std::uint32_t recordType, std::uint32_t handle,
                                        const std::string &name)
{
    // A body may announce one object twice, in one answer or a later one: a twin of an object
    // on its way, or of one fetched in this capture, is not fetched again. Another name under
    // the handle is another object, fetched after those already asked for.
    auto &pending = addedFileName_[handle];
    const auto twin = std::ranges::find(pending, name, &PendingDownload::name);
    // Within one capture, a handle and name already delivered count as fetched, even after
    // processObject removed its pending entry.
    const bool fetched =
        captureNumber() == downloadedCapture_ && downloaded_.contains({handle, name});
    const bool known = twin != pending.end() || fetched;
    if (!known)
        noteObjectUnderHandle(handle);
    if (doImageDownload_) {
        const char *event = recordType == canon::objectAddedEx2 ? "PTPEventCodeCanonObjectAddedEx2"
                                                                : "PTPEventCodeCanonObjectAddedEx";
        sendDebug(std::string(event) + " '" + std::to_string(handle) + "' = '" + name + "'");
        // A twin that is being fetched, or a name already delivered, is only logged. A twin whose
        // download was refused is asked for again.
        if (fetched || (twin != pending.end() && twin->requested)) {
            sendDebug("Object " + std::to_string(handle) + " '" + name +
                      "' was announced again; it is fetched once");
        } else if (twin != pending.end()) {
            // The camera refused its download: this announcement asks for it once more.
            requestDownload(handle, *twin);
        } else {
            // An object whose download the camera refused is no longer under a handle that
            // holds a new one: it is not fetched as the new one's file.
            for (const PendingDownload &earlier : pending) {
                if (!earlier.requested)
                    sendLog("Object " + std::to_string(handle) + " '" + earlier.name +
                            "' was replaced on the camera by '" + name +
                            "' before it could be fetched");
            }
            // Entries never requested are dropped because the new name has replaced them under
            // this handle. Entries already requested stay, and their answers still match them in
            // order.
            const auto replaced = std::erase_if(
                pending, [](const PendingDownload &download) { return !download.requested; });
            // (A new exposure starts the count over, so an earlier capture's may be gone.)
            setRemainingCount(std::max(0, remainingCount() - static_cast<std::int32_t>(replaced)) +
                              1);
            requestDownload(handle, pending.emplace_back(PendingDownload{name}));
        }
    } else if (deleteDownloadedImage() && !known) {
        sendPTPRequest(op::deleteObject, handle);
    }
    if (pending.empty())
        addedFileName_.erase(handle);
}

void PTPCanonCamera::reportAuto(const PTPProperty &property, const std::string &text)
{
    // The text is given as the value and as the only choice, and is always read-only.
    if (auto target = delegate())
        target->cameraPropertyChanged(self(), property.propertyCode, text, {text}, {text},
                                      /*readOnly=*/true);
}

void PTPCanonCamera::reportProperty(PTPProperty &property)
{
    auto target = delegate();
    const std::uint16_t code = property.propertyCode;
    // Reports battery as a read-only value from 0 to 100 in steps of 25. Both batteryLevel and
    // batteryPower end up here.
    const auto batteryReport = [&](const PTPValue &level) {
        if (target)
            target->cameraPropertyChanged(
                self(), prop::batteryLevel, level, PTPValue::fromUnsigned(0, 8),
                PTPValue::fromUnsigned(100, 8), PTPValue::fromUnsigned(25, 8), /*readOnly=*/true);
    };

    // The mode-ruled settings are handled first, and their read-only flag comes from the current
    // mode rather than the table.
    if (const auto readOnly = readOnlyInMode(code, currentMode_)) {
        property.readOnly = *readOnly;
        if (code == prop::shutterSpeed) {
            // Stored even when the shutter is shown read-only, since isBulb and startExposure read
            // it.
            currentShutterSpeed_ = property.value.intValue();
            if (*readOnly)
                return reportAuto(property, currentMode_ == bulbMode ? "Bulb" : "Auto");
            return mapValueList(property, canonLabels::shutterSpeed());
        }
        if (*readOnly)
            return reportAuto(property, "Auto");
        return mapValueList(property, *modeRuledMap(code));
    }
    // Custom functions (0x8000 to 0x8FFF) and mirrorUpSetting use a function's label map when one
    // exists, and the generic report otherwise.
    if ((code & 0xF000) == 0x8000 || code == prop::mirrorUpSetting) {
        if (const PTPValueLabelMap *map = canonLabels::customFunction(code))
            return mapValueInterval(property, *map);
        return reportGeneric(property);
    }
    if (canon::isImageFormatCode(code))
        return reportImageFormat(property);
    switch (code) {
    case prop::batteryLevel:
        return batteryReport(property.value);
    case prop::autoExposureMode:
        // A mode change pushes a fresh read-only flag for seven ruled settings. Metering and
        // evfWBMode get their flags only when their own values are next reported.
        mapValueInterval(property, canonLabels::exposureMode());
        if (target) {
            for (std::uint16_t ruled :
                 {prop::aperture, prop::shutterSpeed, prop::isoSpeed, prop::expCompensation,
                  prop::whiteBalance, prop::focusMode, prop::pictureStyle})
                target->cameraPropertyChanged(self(), ruled, *readOnlyInMode(ruled, currentMode_));
        }
        return;
    case prop::driveMode:
        return mapValueList(property, canonLabels::driveMode());
    case prop::whiteBalanceAdjustA:
    case prop::whiteBalanceAdjustB: {
        std::vector<std::string> values;
        if (property.supportedValues) {
            for (const PTPValue &value : *property.supportedValues)
                values.push_back(std::to_string(value.intValue()));
        }
        if (target)
            target->cameraPropertyChanged(self(), code, property.value.text(), values, values,
                                          property.readOnly);
        return;
    }
    case prop::colorSpace:
        return mapValueList(property, canonLabels::colorSpace());
    case prop::batteryPower: {
        const std::int32_t raw = property.value.intValue();
        // batteryPower 1 gives 50, 2 gives 100, 4 gives 75 and 5 gives 25. Every other value, 3
        // included, gives 0, the same table batteryLevel() uses.
        const int level = raw == 1 ? 50 : raw == 2 ? 100 : raw == 4 ? 75 : raw == 5 ? 25 : 0;
        return batteryReport(PTPValue::fromUnsigned(static_cast<std::uint64_t>(level), 8));
    }
    case prop::cameraTime:
    case prop::modelID:
    case prop::currentFolder:
        if (target)
            target->cameraPropertyChanged(self(), code, property.value.text(), property.readOnly);
        return;
    case prop::captureDestination:
        // Given an empty label map, so no labels are supplied for this code.
        return mapValueList(property, {});
    case prop::evfOutputDevice:
        // Every evfOutputDevice report announces the preview capability again before live view's
        // state is updated from the value.
        if (target)
            target->cameraCanPreview(self());
        mapValueList(property, canonLabels::viewfinderOutput());
        return applyViewfinderOutput(property.value.intValue());
    case prop::evfMode:
        return mapValueList(property, canonLabels::viewfinderMode());
    default:
        return reportGeneric(property);
    }
}

void PTPCanonCamera::reportImageFormat(const PTPProperty &property)
{
    // RAW + JPEG set on the body gives two files a shot: the second must not be taken for the
    // next exposure's.
    if (const auto value = property.value.integer();
        value && imageFormatProperty().get() == &property)
        setImagesPerShot(value->bits >> 32 ? 2 : 1);
    std::vector<std::string> values;
    std::vector<std::string> labels;
    if (property.supportedValues) {
        for (const PTPValue &value : *property.supportedValues) {
            values.push_back(value.text());
            labels.push_back(canonLabels::imageFormat(value.integer().value_or(PTPInteger{}).bits));
        }
    }
    // A format with no value is shown without one and always read-only, with the list still
    // offered.
    const bool hasValue = !property.value.isAbsent();
    if (auto target = delegate())
        target->cameraPropertyChanged(self(), property.propertyCode,
                                      hasValue ? std::optional<std::string>(property.value.text())
                                               : std::nullopt,
                                      values, labels, hasValue ? property.readOnly : true);
}

void PTPCanonCamera::reportGeneric(const PTPProperty &property)
{
    auto target = delegate();
    if (!target)
        return;
    // Three forms: a list of supported values, plain text for string types, or else a number with
    // the property's min, max and step.
    if (property.supportedValues) {
        std::vector<std::string> values;
        for (const PTPValue &value : *property.supportedValues)
            values.push_back(value.text());
        target->cameraPropertyChanged(self(), property.propertyCode, property.value.text(), values,
                                      values, property.readOnly);
        return;
    }
    if (property.type == type::string) {
        target->cameraPropertyChanged(self(), property.propertyCode, property.value.text(),
                                      property.readOnly);
        return;
    }
    // A number as it is; a text (a custom function's values) by the number it starts with.
    PTPValue number = property.value;
    // A custom function's "1 0" is shown by the number it starts with, through intValue, as a
    // signed 32-bit value.
    if (number.kind() == PTPValue::Kind::text)
        number = PTPValue::fromSigned(number.intValue(), 32);
    target->cameraPropertyChanged(self(), property.propertyCode, number, property.min, property.max,
                                  property.step, property.readOnly);
}

void PTPCanonCamera::applyViewfinderOutput(std::int32_t output)
{
    // A non-zero output while startPreview waits begins polling frames. During focus's temporary
    // live view it only marks the preview as running, with no polling. An output of 0 ends it, and
    // a non-zero output with neither flag set changes nothing.
    if (startPreview_ && output != 0) {
        startPreview_ = false;
        inPreview_ = true;
        getPreviewImage();
    } else if (tempLiveView_ && output != 0) {
        inPreview_ = true;
    } else if (output == 0) {
        inPreview_ = false;
    }
}

// --- Writing properties ---

void PTPCanonCamera::sendPropertyValue(std::uint16_t code, const std::vector<std::byte> &value)
{
    // Kept to be sent again as it was should the camera answer busy.
    valuesSent_[code] = value;
    std::vector<std::byte> data;
    PTPWriteCursor cursor(data);
    // The data is a length word counting the eight header bytes, then the code, then the value. A
    // four-byte value gives a first word of 12.
    ptpWriteUInt32(cursor, value.size() + 8);
    ptpWriteUInt32(cursor, code);
    cursor.put(value);
    auto request = requestClass();
    request->operationCode = op::setDevicePropValueEx;
    request->parameter1 = code; // for its answer; the command carries no parameter
    sendPTPCommand(std::move(request), std::move(data));
}

void PTPCanonCamera::askPropertyValue(std::uint16_t code, const std::string &value,
                                      const std::vector<std::byte> &data)
{
    // The asked value is recorded before the command is sent, so the answer in setValueAnswered
    // has something to match.
    setAsked(code, value);
    sendPropertyValue(code, data);
}

bool PTPCanonCamera::setCustomFunction(std::uint16_t code, const std::string &value)
{
    for (auto &slot : customFuncGroup_) {
        if (!slot)
            continue;
        std::vector<std::uint32_t> &words = *slot;
        // Word 4 counts the functions; each is an id, a value count and the values.
        const std::size_t functions = words.size() > 4 ? words[4] : 0;
        std::size_t at = 5;
        // Stops when fewer than an id and a count remain, or when a count runs past the buffer, so
        // a short buffer is never read past its end.
        for (std::size_t f = 0; f < functions && words.size() - at >= 2; ++f) {
            const std::uint32_t count = words[at + 1];
            if (count > words.size() - at - 2)
                break;
            if (static_cast<std::uint16_t>(words[at] | 0x8000) != code) {
                at += 2 + count;
                continue;
            }
            std::vector<std::uint32_t> numbers;
            std::istringstream parts(value);
            std::string part;
            // Takes at most count numbers separated by spaces and ignores any extra. Parts that
            // are not numbers become 0.
            while (numbers.size() < count && std::getline(parts, part, ' '))
                numbers.push_back(
                    static_cast<std::uint32_t>(std::strtoll(part.c_str(), nullptr, 10)));
            // Too few numbers sends nothing but still returns true, since the code was found. With
            // count 2, the value "1" is logged and refused.
            if (numbers.size() < count) {
                sendLog("Not setting " + propertyLabel(code) + " to '" + value + "': it holds " +
                        std::to_string(count) + " values");
                return true;
            }
            // The stored buffer is changed in place before sending, so a later change to another
            // function in the group starts from these values.
            std::ranges::copy(numbers, words.begin() + static_cast<std::ptrdiff_t>(at + 2));
            std::vector<std::byte> buffer;
            PTPWriteCursor cursor(buffer);
            for (std::uint32_t word : words)
                ptpWriteUInt32(cursor, word);
            // The whole group buffer is sent as customFuncEx, with the text value recorded for the
            // asked code's check.
            askPropertyValue(prop::customFuncEx, value, buffer);
            return true;
        }
    }
    // False only when no stored group holds a function with this id.
    return false;
}

void PTPCanonCamera::setProperty(std::uint16_t code, const std::string &value)
{
    const PropertyPointer property = storedProperty(code);
    // Codes never stored are ignored, so startPreview and focus do nothing on a body that has not
    // reported evfMode or evfOutputDevice.
    if (!property)
        return;
    std::vector<std::byte> data;
    PTPWriteCursor cursor(data);
    if (canon::isImageFormatCode(code)) {
        const std::uint64_t format = std::strtoull(value.c_str(), nullptr, 10);
        // The encoder's return value, the number of images per shot the new format gives, is
        // stored before the value is sent.
        setImagesPerShot(static_cast<std::int32_t>(ptpCanonWriteImageFormat(cursor, format)));
        return askPropertyValue(code, value, data);
    }
    // Custom functions are written through their group buffer; the value is not encoded here.
    if ((code & 0xF000) == 0x8000) {
        setCustomFunction(code, value);
        return;
    }
    // Every numeric type is sent as one 32-bit word, masked to its width, so "300" for a uInt8
    // code sends 300 & 0xFF = 44.
    const long long number = std::strtoll(value.c_str(), nullptr, 10);
    switch (property->type) {
    case 0x0001:
    case 0x0002:
        ptpWriteUInt32(cursor, static_cast<std::uint64_t>(number) & 0xFF);
        break;
    case 0x0003:
    case 0x0004:
        ptpWriteUInt32(cursor, static_cast<std::uint64_t>(number) & 0xFFFF);
        break;
    case 0x0005:
    case 0x0006:
        ptpWriteUInt32(cursor, static_cast<std::uint64_t>(number));
        break;
    // Text is sent with a terminating NUL: the vector is one byte longer than the value and
    // zero-filled.
    case type::string: {
        std::vector<std::byte> text(value.size() + 1);
        std::memcpy(text.data(), value.data(), value.size());
        cursor.put(text);
        break;
    }
    default:
        // Other types, such as undefined or a uInt64 outside the image formats, send nothing.
        return;
    }
    askPropertyValue(code, value, data);
}

void PTPCanonCamera::lock()
{
    sendPTPRequest(op::setUILock);
}

void PTPCanonCamera::unlock()
{
    sendPTPRequest(op::resetUILock);
}

// --- Live view, capture and focus ---

void PTPCanonCamera::startPreview()
{
    setRemainingCount(0);
    // Polling does not start here. It begins when the camera reports a non-zero evfOutputDevice
    // and applyViewfinderOutput sees this flag.
    startPreview_ = true;
    setProperty(prop::evfMode, "1");
    setProperty(prop::evfOutputDevice, "2");
}

void PTPCanonCamera::stopPreview()
{
    // The flags are cleared before the output is switched off. A frame still on its way then finds
    // live view unwanted and ends the loop.
    inPreview_ = false;
    tempLiveView_ = false;
    setProperty(prop::evfOutputDevice, "0");
}

void PTPCanonCamera::startBurst()
{
    setRemainingCount(0);
    // Downloads are on before the release, so objects added during the burst are fetched.
    doImageDownload_ = true;
    setProperty(prop::driveMode, "1");
    sendPTPRequest(op::remoteReleaseOn, releaseFull, avoidAF() ? 1 : 0);
}

void PTPCanonCamera::stopBurst()
{
    // Turned off first, so objects announced after this are not fetched.
    doImageDownload_ = false;
    sendPTPRequest(op::remoteReleaseOff, releaseFull);
}

std::shared_ptr<PTPProperty> PTPCanonCamera::isoSpeedProperty() const
{
    return storedProperty(prop::isoSpeed);
}

std::shared_ptr<PTPProperty> PTPCanonCamera::shutterSpeedProperty() const
{
    return storedProperty(prop::shutterSpeed);
}

std::shared_ptr<PTPProperty> PTPCanonCamera::cameraModeProperty() const
{
    return storedProperty(prop::autoExposureMode);
}

std::shared_ptr<PTPProperty> PTPCanonCamera::apertureProperty() const
{
    return storedProperty(prop::aperture);
}

std::shared_ptr<PTPProperty> PTPCanonCamera::whiteBalanceProperty() const
{
    // Candidate codes in this order; the choice among them is left to propertyWithPotentialCodes.
    static constexpr std::uint16_t codes[] = {prop::evfWBMode, prop::whiteBalance};
    return propertyWithPotentialCodes(codes);
}

std::shared_ptr<PTPProperty> PTPCanonCamera::exposureCompensationProperty() const
{
    return storedProperty(prop::expCompensation);
}

std::shared_ptr<PTPProperty> PTPCanonCamera::imageFormatProperty() const
{
    // imageFormat and the three codes after it; reportImageFormat compares against whichever one
    // this picks.
    static constexpr std::uint16_t codes[] = {0xD120, 0xD121, 0xD122, 0xD123};
    return propertyWithPotentialCodes(codes);
}

std::shared_ptr<PTPProperty> PTPCanonCamera::mirrorLockupProperty() const
{
    static constexpr std::uint16_t codes[] = {prop::mirrorUpSetting, prop::mirrorLockup};
    return propertyWithPotentialCodes(codes);
}

std::optional<bool> PTPCanonCamera::isBulb() const
{
    // Manual with the shutter at Bulb exposes until told to stop, just as the Bulb mode does.
    if (currentMode_ == bulbMode ||
        (currentMode_ == manualMode && currentShutterSpeed_ == bulbShutterSpeed))
        return true;
    // A mode of 0 gives no answer; any other state that is not bulb gives false.
    if (currentMode_ == 0)
        return std::nullopt;
    return false;
}

std::int64_t PTPCanonCamera::batteryLevel() const
{
    // The standard battery level, when stored, wins over the stepped batteryPower value.
    if (const auto level = storedProperty(prop::batteryLevel))
        return level->value.intValue();
    // Most bodies report only their own battery property, in steps.
    if (const auto power = storedProperty(prop::batteryPower)) {
        switch (power->value.intValue()) {
        case 1:
            return 50;
        case 2:
            return 100;
        case 4:
            return 75;
        case 5:
            return 25;
        default:
            return 0;
        }
    }
    return 0;
}

double PTPCanonCamera::startExposure()
{
    setRemainingCount(0);
    doImageDownload_ = true;
    // A bulb shutter code alone counts as bulb here, in any mode, unlike isBulb.
    const bool bulb = currentShutterSpeed_ == bulbShutterSpeed || currentMode_ == bulbMode;
    double delay = 0.0;
    if (operationIsSupported(op::remoteReleaseOn)) {
        const bool mirrorLockup = useMirrorLockup();
        // Mirror lockup is set through mirrorUpSetting when the body lists it, and otherwise
        // through mirrorLockup. The drive mode is set to 17 or 0 to match.
        setProperty(propertyIsSupported(prop::mirrorUpSetting) ? prop::mirrorUpSetting
                                                               : prop::mirrorLockup,
                    mirrorLockup ? "1" : "0");
        setProperty(prop::driveMode, mirrorLockup ? "17" : "0");
        sendLog("Exposure initiated");
        sendPTPRequest(op::remoteReleaseOn, releaseFull, avoidAF() ? 1 : 0);
        // A timed shot releases and lets go at once. A bulb shot keeps the release held until
        // stopExposure sends RemoteReleaseOff.
        if (!bulb)
            sendPTPRequest(op::remoteReleaseOff, releaseFull);
        delay = mirrorLockup ? mirrorLockupDelay : 0.0;
    } else {
        sendLog("Exposure initiated");
        // A body without RemoteReleaseOn gets a single BulbStart or RemoteRelease, with no mirror
        // lockup step.
        sendPTPRequest(bulb ? op::bulbStart : op::remoteRelease);
    }
    // A timed exposure has twice its time (a dark frame) and a margin to bring its file; a bulb
    // exposure runs until stopExposure.
    std::optional<double> watch;
    // Worked case: at 1/250 s without lockup, the watchdog is 0 + 2 × 0.004 s plus
    // captureWatchdogMargin. A bulb shot gets no watchdog.
    if (!bulb)
        watch =
            delay + 2 * shutterSeconds(currentShutterSpeed_).value_or(0) + captureWatchdogMargin;
    beginCapture(watch, bulb ? std::nullopt : shutterSeconds(currentShutterSpeed_));
    // The returned delay is mirrorLockupDelay when lockup is used, and 0 otherwise.
    return delay;
}

void PTPCanonCamera::stopExposure()
{
    // The release is let go by the same family of operations that started it, when the body
    // supports it; otherwise BulbEnd is sent. The base's handling follows.
    if (operationIsSupported(op::remoteReleaseOff))
        sendPTPRequest(op::remoteReleaseOff, releaseFull);
    else
        sendPTPRequest(op::bulbEnd);
    PTPCamera::stopExposure();
}

bool PTPCanonCamera::closesBulb(const PTPRequest &request, std::span<const std::byte> data) const
{
    // Both RemoteReleaseOff and BulbEnd count as ending a bulb exposure, alongside whatever the
    // base counts.
    return request.operationCode == op::remoteReleaseOff || request.operationCode == op::bulbEnd ||
           PTPCamera::closesBulb(request, data);
}

bool PTPCanonCamera::waitsOutBusy(std::uint16_t operation) const
{
    // The release, bulb and delete operations are marked to wait out busy answers; every other
    // operation gets the base's answer.
    switch (operation) {
    case op::remoteRelease:
    case op::bulbStart:
    case op::bulbEnd:
    case op::remoteReleaseOn:
    case op::remoteReleaseOff:
    case op::deleteObject:
        return true;
    default:
        return PTPCamera::waitsOutBusy(operation);
    }
}

void PTPCanonCamera::startAutofocus()
{
    sendPTPRequest(op::doAf);
}

void PTPCanonCamera::stopAutofocus()
{
    sendPTPRequest(op::afCancel);
}

void PTPCanonCamera::focus(std::int32_t steps)
{
    // Zero only clears the steps still to go. A step already sent is still answered, and that
    // answer then takes the done path in processDriveLens.
    if (steps == 0) {
        focusSteps_ = 0;
        return;
    }
    // Without a running preview, live view is switched on just for the focus moves, and
    // processDriveLens switches it off again at the end.
    if (!inPreview_) {
        tempLiveView_ = true;
        setProperty(prop::evfMode, "1");
        setProperty(prop::evfOutputDevice, "2");
    }
    // The first step is sent now, so the counter keeps the rest: 3 leaves 2, and -3 leaves -2.
    focusSteps_ = steps > 0 ? steps - 1 : steps + 1;
    driveLensStep(steps);
}

void PTPCanonCamera::setZoomPreview(bool zoomPreview)
{
    PTPCamera::setZoomPreview(zoomPreview);
    // Sends parameter 5 when zoomed and 1 when not. The GetEvent after it collects the changes the
    // zoom causes.
    sendPTPRequest(op::zoom, zoomPreview ? 5 : 1);
    sendPTPRequest(op::getEvent);
}

} // namespace orbiscribe
