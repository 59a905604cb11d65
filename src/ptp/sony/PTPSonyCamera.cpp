// PTPSonyCamera: the SDIO handshake, events, transfers, property data, control and capture.
#include "ptp/sony/PTPSonyCamera.h"

#include "platform/dispatch/DispatchQueue.h"
#include "ptp/PTPCodec.h"
#include "ptp/PTPDelegateProtocol.h"
#include "ptp/sony/PTPSonyRecords.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <utility>

namespace orbiscribe {

namespace {

namespace op {
// Operation codes this class sends or answers; processRequest switches on them, and any other goes
// to the base class.
constexpr std::uint16_t getDeviceInfo = 0x1001;
constexpr std::uint16_t getStorageIDs = 0x1004;
constexpr std::uint16_t getObjectInfo = 0x1008;
constexpr std::uint16_t getObject = 0x1009;
constexpr std::uint16_t getDevicePropDesc = 0x1014;
constexpr std::uint16_t sdioConnect = 0x9201;
constexpr std::uint16_t getExtDeviceInfo = 0x9202;
constexpr std::uint16_t getDevicePropDescSony = 0x9203;
constexpr std::uint16_t setControlDeviceA = 0x9205;
constexpr std::uint16_t setControlDeviceB = 0x9207;
constexpr std::uint16_t getAllDevicePropData = 0x9209;
} // namespace op

// The read of all the settings, among the busy retries.
constexpr std::uint32_t allSettingsRead =
    PTPPropertyRetries::allSettingsKey(op::getAllDevicePropData);

namespace rc {
constexpr std::uint16_t ok = 0x2001;
constexpr std::uint16_t accessDenied = 0x200F;
constexpr std::uint16_t deviceBusy = 0x2019;
} // namespace rc

namespace ev {
// Event codes handled in processEvent; every other event goes to the base class.
constexpr std::uint16_t objectAdded = 0xC201;
constexpr std::uint16_t propertyChanged = 0xC203;
} // namespace ev

namespace prop {
// Property codes; processPropertyDescription and setProperty choose their handling by these.
constexpr std::uint16_t batteryLevel = 0x5001;
constexpr std::uint16_t compressionSetting = 0x5004;
constexpr std::uint16_t whiteBalance = 0x5005;
constexpr std::uint16_t fNumber = 0x5007;
constexpr std::uint16_t focusMode = 0x500A;
constexpr std::uint16_t exposureMeteringMode = 0x500B;
constexpr std::uint16_t flashMode = 0x500C;
constexpr std::uint16_t exposureProgramMode = 0x500E;
constexpr std::uint16_t exposureBiasCompensation = 0x5010;
constexpr std::uint16_t stillCaptureMode = 0x5013;
constexpr std::uint16_t dpcCompensation = 0xD200;
constexpr std::uint16_t dRangeOptimize = 0xD201;
constexpr std::uint16_t imageSize = 0xD203;
constexpr std::uint16_t shutterSpeed = 0xD20D;
constexpr std::uint16_t ccFilter = 0xD210;
constexpr std::uint16_t aspectRatio = 0xD211;
constexpr std::uint16_t focusStatus = 0xD213;
constexpr std::uint16_t pictureEffect = 0xD21B;
constexpr std::uint16_t abFilter = 0xD21C;
constexpr std::uint16_t iso = 0xD21E;
constexpr std::uint16_t autofocus = 0xD2C1;
constexpr std::uint16_t capture = 0xD2C2;
constexpr std::uint16_t stillImage = 0xD2C7;
} // namespace prop

// Object formats from ObjectInfo that get fixed file names in objectFilename; any other format
// goes through fallbackFilename.
constexpr std::uint16_t formatARW = 0xB101;
constexpr std::uint16_t formatJPEG = 0x3801;
// manualFocus equals the focus-mode value "1" listed as MF below; a shutter value of 0 is bulb,
// and shutterLabel, isBulb and the capture path compare against it.
constexpr std::uint32_t manualFocus = 1;
constexpr std::uint32_t bulbShutter = 0;
// The version this host asks the extended device info for.
constexpr std::uint32_t requestedExtensionVersion = 200;
// Buttons: "2" presses, "1" lets go.
const std::string press = "2";
const std::string release = "1";
// A capture's time beyond twice its exposure (a long exposure's dark frame) before it fails.
constexpr double captureMargin = PTPCamera::captureWatchdogMargin;

// Labels keyed by the camera's value; 19, RAW + JPEG, also makes processPropertyDescription expect
// two files per shot.
const PTPValueLabelMap qualityLabels{
    {2, "Standard"}, {3, "Fine"}, {4, "Extra Fine"}, {16, "RAW"}, {19, "RAW + JPEG"}};

const PTPValueLabelMap whiteBalanceLabels{
    {2, "Auto"},
    {4, "Daylight"},
    {0x8011, "Shade"},
    {0x8010, "Cloudy"},
    {6, "Incandescent"},
    {0x8001, "Flourescent warm white"},
    {0x8002, "Flourescent cool white"},
    {0x8003, "Flourescent day white"},
    {0x8004, "Flourescent daylight"},
    {7, "Flash"},
    {0x8012, "C.Temp/Filter"},
    {0x8030, "Underwater"},
    {0x8020, "Custom 1"},
    {0x8021, "Custom 2"},
    {0x8022, "Custom 3"},
    {0x8023, "Custom 4"},
};

const PTPValueLabelMap flashLabels{{0, "Undefined"},
                                   {1, "Automatic flash"},
                                   {2, "Flash off"},
                                   {3, "Fill flash"},
                                   {4, "Automatic Red-eye Reduction"},
                                   {5, "Red-eye fill flash"},
                                   {6, "External sync"},
                                   {0x8032, "Slow Sync"},
                                   {0x8003, "Reer Sync"}};

const PTPValueLabelMap driveLabels{
    {1, "Single shooting"},
    {2, "Cont. shooting HI"},
    {0x8012, "Cont. shooting LO"},
    {0x8013, "Cont. shooting"},
    {0x8014, "Spd priority cont."},
    {0x8005, "Self-timer 2s"},
    {0x8003, "Self-timer 5s"},
    {0x8004, "Self-time 10s"},
    {0x8008, "Self-timer 10s 3x"},
    {0x8009, "Self-timer 10s 5x"},
    {0x8018, "Bracket WB Lo"},
    {0x8028, "Bracket WB Hi"},
    {0x8337, "Bracket 1/3EV 3x cont."},
    {0x8377, "Bracket 2/3EV 3x cont."},
    {0x8311, "Bracket 1EV 3x cont."},
    {0x8321, "Bracket 2EV 3x cont."},
    {0x8331, "Bracket 3EV 3x cont."},
    {0x8336, "Bracket 1/3EV 3x"},
    {0x8376, "Bracket 2/3EV 3x"},
    {0x8310, "Bracket 1EV 3x"},
    {0x8320, "Bracket 2EV 3x"},
    {0x8330, "Bracket 3EV 3x"},
    {0x8019, "Bracket DRO Lo"},
    {0x8029, "Bracket DRO Hi"},
};

// The optimizer's levels run from 1 to 5; 0x15 is the fifth.
const PTPValueLabelMap dynamicRangeLabels{
    {1, "Off"},
    {0x1F, "DRO Auto"},
    {0x11, "DRO Lv1"},
    {0x12, "DRO Lv2"},
    {0x13, "DRO Lv3"},
    {0x14, "DRO Lv4"},
    {0x15, "DRO Lv5"},
    {0x20, "Auto HDR"},
    {0x21, "Auto HDR 1.0EV"},
    {0x22, "Auto HDR 2.0EV"},
    {0x23, "Auto HDR 3.0EV"},
    {0x24, "Auto HDR 4.0EV"},
    {0x25, "Auto HDR 5.0EV"},
    {0x26, "Auto HDR 6.0EV"},
};

const PTPValueLabelMap imageSizeLabels{{1, "Large"}, {2, "Medium"}, {3, "Small"}};
const PTPValueLabelMap aspectRatioLabels{{1, "3:2"}, {2, "16:9"}};

const PTPValueLabelMap pictureEffectLabels{
    {0x8000, "Off"},
    {0x8001, "Toy camera - normal"},
    {0x8002, "Toy camera - cool"},
    {0x8003, "Toy camera - warm"},
    {0x8004, "Toy camera - green"},
    {0x8005, "Toy camera - magenta"},
    {0x8010, "Pop Color"},
    {0x8020, "Posterisation B/W"},
    {0x8021, "Posterisation Color"},
    {0x8030, "Retro"},
    {0x8040, "Soft high key"},
    {0x8050, "Partial color - red"},
    {0x8051, "Partial color - green"},
    {0x8052, "Partial color - blue"},
    {0x8053, "Partial color - yellow"},
    {0x8060, "High contrast mono"},
    {0x8070, "Soft focus - low"},
    {0x8071, "Soft focus - mid"},
    {0x8072, "Soft focus - high"},
    {0x8080, "HDR painting - low"},
    {0x8081, "HDR painting - mid"},
    {0x8082, "HDR painting - high"},
    {0x8090, "Rich tone mono"},
    {0x80A0, "Miniature - auto"},
    {0x80A1, "Miniature - top"},
    {0x80A2, "Miniature - middle horizontal"},
    {0x80A3, "Miniature - bottom"},
    {0x80A4, "Miniature - right"},
    {0x80A5, "Miniature - middle vertical"},
    {0x80A6, "Miniature - left"},
    {0x80B0, "Watercolor"},
    {0x80C0, "Illustration - low"},
    {0x80C1, "Illustration - mid"},
    {0x80C2, "Illustration - high"},
};

// Fixed value lists, sent whatever the camera offers.
const std::vector<std::string> focusModeValues{"2", "32772", "32774", "1"};
// Values and names pair by index: "2" is AF-S, "32772" AF-C, "32774" DMF and "1" MF, the last
// being manualFocus.
const std::vector<std::string> focusModeNames{"AF-S", "AF-C", "DMF", "MF"};
const std::vector<std::string> meteringValues{"1", "2", "4"};
const std::vector<std::string> meteringNames{"Multi", "Center", "Spot"};
// Paired by index with modeNames as decimal text: 32848 to 32851 (0x8050 to 0x8053) are the movie
// modes isMovieMode tests, and 1 to 4 are M, P, A and S, the range isPASM tests.
const std::vector<std::string> modeValues{"32768", "32769", "2",     "3",     "4",     "1",
                                          "32848", "32849", "32850", "32851", "32852", "32833",
                                          "7",     "32785", "32789", "32788", "32786", "32787",
                                          "32790", "32791", "32792"};
const std::vector<std::string> modeNames{"Intelligent auto",
                                         "Superior auto",
                                         "P",
                                         "A",
                                         "S",
                                         "M",
                                         "P - movie",
                                         "A - movie",
                                         "S - movie",
                                         "M - movie",
                                         "0x8054",
                                         "Sweep panorama",
                                         "Portrait",
                                         "Sport",
                                         "Macro",
                                         "Landscape",
                                         "Sunset",
                                         "Night scene",
                                         "Handheld twilight",
                                         "Night portrait",
                                         "Anti motion blur"};
// One value list serves both filters, paired by index with ccFilterNames or abFilterNames; 128 is
// the "0" middle, 135 and 121 the two ends.
const std::vector<std::string> filterValues{"135", "134", "133", "132", "131", "130", "129", "128",
                                            "127", "126", "125", "124", "123", "122", "121"};
const std::vector<std::string> ccFilterNames{"G7", "G6", "G5", "G4", "G3", "G2", "G1", "0",
                                             "M1", "M2", "M3", "M4", "M5", "M6", "M7"};
const std::vector<std::string> abFilterNames{"A7", "A6", "A5", "A4", "A3", "A2", "A1", "0",
                                             "B1", "B2", "B3", "B4", "B5", "B6", "B7"};

// True for the four modes listed as P, A, S and M - movie.
bool isMovieMode(std::uint16_t mode)
{
    return mode >= 0x8050 && mode <= 0x8053;
}

// Covers the still modes M, P, A and S, values 1 to 4.
bool isPASM(std::uint16_t mode)
{
    return mode >= 1 && mode <= 4;
}

// Formats one double into a 64-byte buffer, which snprintf truncates if longer; for example
// ("f/%.1f", 5.6) gives "f/5.6".
std::string formatNumber(const char *pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// The integer a value stands for, at its own width and signedness (0xFFFFFFFF stays positive).
std::int64_t wideInteger(const PTPValue &value)
{
    if (const auto integer = value.integer())
        return integer->asInt64();
    return value.intValue();
}

// The exposure a Sony shutter value stands for, in seconds; 0 when it cannot be told.
double shutterSeconds(std::uint32_t value)
{
    // The high 16 bits are the numerator, the low 16 the denominator: 0x0001000A gives 1/10 = 0.1
    // s, and the bulb value 0 gives 0.
    const std::uint32_t denominator = value & 0xFFFF;
    return denominator == 0 ? 0 : static_cast<double>(value >> 16) / denominator;
}

// A name for an object of another format than ARW and JPEG: the extension of the camera's own
// file name when it is a plain one, so the frame keeps its kind and no path can be smuggled in.
std::string fallbackFilename(const std::string &cameraName)
{
    // Only the text after the last dot counts: "DSC0001.HIF" gives "image.hif", while a dotless
    // name or an extension with a slash or more than five characters gives "image.bin".
    const auto dot = cameraName.rfind('.');
    if (dot != std::string::npos) {
        std::string extension = cameraName.substr(dot + 1);
        const bool plain =
            !extension.empty() && extension.size() <= 5 &&
            std::ranges::all_of(extension, [](unsigned char c) { return std::isalnum(c) != 0; });
        if (plain) {
            std::ranges::transform(extension, extension.begin(), [](unsigned char c) {
                return static_cast<char>(std::tolower(c));
            });
            return "image." + extension;
        }
    }
    return "image.bin";
}

// ObjectInfo: the format at offset 4, the file name at offset 52.
constexpr std::size_t objectFormatOffset = 4;
constexpr std::size_t objectFilenameOffset = 52;

} // namespace

PTPSonyCamera::PTPSonyCamera(std::shared_ptr<ICCameraDevice> device,
                             std::weak_ptr<PTPDelegateProtocol> delegate,
                             PTPCameraEnvironment environment)
    : PTPVendorCamera(std::move(device), std::move(delegate), std::move(environment))
{
    // Live view starts off; only startPreview turns it on.
    liveView_ = false;
}

std::string PTPSonyCamera::name() const
{
    return "Sony " + PTPCamera::name();
}

std::uint16_t PTPSonyCamera::extension() const
{
    return ptpVendorExtensionSony;
}

// Sony events arrive through the platform's event handler; there is nothing to poll.
void PTPSonyCamera::checkForEvent()
{}
void PTPSonyCamera::requestEnableTethering()
{}
void PTPSonyCamera::lock()
{}
void PTPSonyCamera::unlock()
{}
void PTPSonyCamera::focus(std::int32_t)
{}

void PTPSonyCamera::processConnect()
{
    // Exposure is offered only when the still-image button property is supported, while preview is
    // always offered; the base connect step runs after both.
    if (auto target = delegate()) {
        if (propertyIsSupported(prop::stillImage))
            target->cameraCanExposure(self());
        target->cameraCanPreview(self());
    }
    PTPCamera::processConnect();
}

// ---- Connection -------------------------------------------------------------------------------

// Some bodies answer GetExtDeviceInfo with an error code and still send the codes: the data
// decides.
bool PTPSonyCamera::connectStepMayBeRefused(const PTPRequest &request,
                                            std::uint16_t responseCode) const
{
    // A refused GetExtDeviceInfo never stops the connection; every other operation is judged by
    // the base class.
    return request.operationCode == op::getExtDeviceInfo ||
           PTPCamera::connectStepMayBeRefused(request, responseCode);
}

PTPConnect::Step PTPSonyCamera::connectStep(std::uint16_t operation) const
{
    // The extended info counts as reading the settings list, the all-properties read as reading
    // the settings.
    switch (operation) {
    case op::getExtDeviceInfo:
        return PTPConnect::Step::settingsList;
    case op::getAllDevicePropData:
        return PTPConnect::Step::settings;
    default:
        return PTPCamera::connectStep(operation);
    }
}

void PTPSonyCamera::processRequest(const PTPRequest &request, const PTPResponse *response,
                                   const std::optional<std::vector<std::byte>> &inData)
{
    // ok is false when no response came, so a missing answer counts as failed for object info and
    // the button presses.
    const bool ok = response && response->responseCode == rc::ok;
    switch (request.operationCode) {
    case op::getDeviceInfo:
        return receiveDeviceInfo(response, inData);
    case op::getExtDeviceInfo:
        return receiveExtendedDeviceInfo(inData);
    case op::getAllDevicePropData: {
        // A change the camera announced is read once it is ready, never dropped.
        if (response && response->responseCode == rc::deviceBusy && isConnected()) {
            // The retry re-sends the same read; when readBusy gives up, every stored property code
            // is reported as not read.
            if (readBusy(allSettingsRead, [](PTPCamera &camera) {
                    camera.sendPTPRequest(op::getAllDevicePropData);
                }) == PTPPropertyRetries::BusyRead::givenUp) {
                // Every setting comes in this one read: none shown is known to be the camera's.
                reportNotRead(storedPropertyCodes(), "its settings");
            }
            return;
        }
        // Owed since the camera stayed busy, a read answered without the settings is asked again.
        if (response && (inData || !readOwed(allSettingsRead)))
            readAnswered(allSettingsRead);
        return receiveAllDevicePropData(inData);
    }
    case op::getObjectInfo:
        return receiveObjectInfo(request, ok, inData);
    case op::getObject:
        // Live view and file transfer share GetObject; the reserved live-view handle tells them
        // apart.
        if (request.parameter1 == liveViewHandle)
            return receiveLiveViewFrame(response, inData);
        return receiveObject(request, response, inData);
    case op::setControlDeviceB:
        // The full press of a bulb exposure opens the shutter.
        if (ok && request.parameter1 == prop::capture)
            noteShutterOpened();
        return;
    case op::setControlDeviceA: {
        // Busy: sent again later; the camera's own value is read back whatever came of it.
        const auto code = static_cast<std::uint16_t>(request.parameter1);
        // setAnswered gets two callbacks: one re-encodes and re-sends the same value with
        // SetControlDeviceA, the other re-reads all properties so the camera's own value is shown.
        return setAnswered(
            code, response,
            [code](PTPCamera &camera, const std::string &value) {
                auto &sony = static_cast<PTPSonyCamera &>(camera);
                if (auto data = sony.encodePropertyValue(code, value))
                    sony.sendPTPRequest(op::setControlDeviceA, code, std::move(*data));
            },
            [](PTPCamera &camera) { camera.sendPTPRequest(op::getAllDevicePropData); });
    }
    case op::getDevicePropDescSony:
        return;
    default:
        return PTPCamera::processRequest(request, response, inData);
    }
}

void PTPSonyCamera::receiveDeviceInfo(const PTPResponse *response,
                                      const std::optional<std::vector<std::byte>> &inData)
{
    // A failed or unreadable answer stops the connect sequence here: nothing further is sent.
    std::shared_ptr<PTPDeviceInfo> parsed = readDeviceInfo(response, inData);
    if (!parsed)
        return;
    setInfo(parsed);
    // Every supported property gets its own GetDevicePropDesc request, queued before the Sony
    // handshake.
    if (parsed->propertiesSupported) {
        for (std::uint16_t code : *parsed->propertiesSupported)
            sendPTPRequest(op::getDevicePropDesc, code);
    }
    if (operationIsSupported(op::getExtDeviceInfo)) {
        // The SDIO handshake sends phases 1 and 2 before GetExtDeviceInfo, and phase 3 follows in
        // receiveExtendedDeviceInfo; a body without GetExtDeviceInfo goes straight to the storage
        // IDs.
        sendPTPRequest(op::sdioConnect, 1, 0, 0);
        sendPTPRequest(op::sdioConnect, 2, 0, 0);
        sendPTPRequest(op::getExtDeviceInfo, requestedExtensionVersion);
    } else {
        sendPTPRequest(op::getStorageIDs);
    }
}

void PTPSonyCamera::receiveExtendedDeviceInfo(const std::optional<std::vector<std::byte>> &inData)
{
    // Some bodies answer with an error code and still send the codes: the data decides.
    if (auto sonyInfo = std::dynamic_pointer_cast<PTPSonyDeviceInfo>(info())) {
        // An absent answer is passed as empty bytes so addExtendedCodes still runs and sets
        // extensionVersion_; info that is not Sony's leaves the version unchanged.
        const std::vector<std::byte> empty;
        extensionVersion_ = sonyInfo->addExtendedCodes(inData ? *inData : empty);
    }
    // Phase 3 of the handshake goes out before the first full settings read and the storage IDs,
    // in that order.
    sendPTPRequest(op::sdioConnect, 3, 0, 0);
    sendPTPRequest(op::getAllDevicePropData);
    sendPTPRequest(op::getStorageIDs);
}

void PTPSonyCamera::receiveAllDevicePropData(const std::optional<std::vector<std::byte>> &inData)
{
    if (!inData) {
        sendDebug("No property data");
        return;
    }
    // The parse uses the version from the extended info, so it depends on
    // receiveExtendedDeviceInfo having run; a truncated reply keeps the properties read before the
    // break.
    auto parsed = PTPSonyProperty::readAllDevicePropData(*inData, extensionVersion_);
    if (!parsed.problem.empty())
        sendLog("The camera's property data ended early (" + parsed.problem + "); kept " +
                std::to_string(parsed.properties.size()) + " properties");
    const auto &stored = info();
    // The property map is created on first use so the stores below always have somewhere to go.
    if (stored && !stored->properties)
        stored->properties.emplace();
    // The first pass stores every value and mode_ before any is reported, so the read-only
    // decisions of the second pass see the current mode whatever order the camera sends.
    for (const auto &property : parsed.properties) {
        if (property->propertyCode == prop::exposureProgramMode)
            mode_ = static_cast<std::uint16_t>(property->value.intValue());
        if (stored)
            (*stored->properties)[property->propertyCode] = property;
        propertyValueRead(*property);
    }
    for (const auto &property : parsed.properties) {
        // While a step iteration runs, only the stepped property is reported; the rest are stored
        // but not sent to the delegate.
        if (iteratedProperty_ != 0 && iteratedProperty_ != property->propertyCode)
            continue;
        sendDebug(property->description());
        processPropertyDescription(property);
    }
}

// ---- Events and transfers ---------------------------------------------------------------------

void PTPSonyCamera::processEvent(const PTPEvent &event)
{
    switch (event.eventCode) {
    case ev::objectAdded:
        // A new object starts a shot: the remaining count is reset to the files per shot, such as
        // 2 for RAW + JPEG, before the first file is fetched.
        setRemainingCount(imagesPerShot());
        fetchNextFile(event.parameter1);
        return;
    case ev::propertyChanged:
        sendPTPRequest(op::getAllDevicePropData);
        return;
    default:
        PTPCamera::processEvent(event);
        return;
    }
}

void PTPSonyCamera::receiveObjectInfo(const PTPRequest &request, bool ok,
                                      const std::optional<std::vector<std::byte>> &inData)
{
    // A failed description still counts its file, clamped at zero, and the same handle is tried
    // for the shot's next file.
    if (!ok || !inData) {
        // Without its description the file cannot be fetched; its frame is reported lost.
        setRemainingCount(std::max(0, remainingCount() - 1));
        reportFileFailed("The camera did not describe the new picture");
        if (remainingCount() >= 1)
            fetchNextFile(request.parameter1);
        return;
    }
    // A description too short for its format still leads to the file, under a neutral name.
    PTPReadCursor cursor(*inData);
    // Cleared first so a short description never carries the previous file's format, name or date.
    format_ = 0;
    objectName_.clear();
    captureDate_.clear();
    // The format is kept only if its two bytes were there; otherwise 0 sends the name through
    // fallbackFilename.
    if (cursor.take(objectFormatOffset)) {
        format_ = ptpReadUInt16(cursor);
        if (cursor.overran())
            format_ = 0;
    }
    // A second cursor reads the name from its own offset, whatever happened to the format read.
    PTPReadCursor nameCursor(*inData);
    if (nameCursor.take(objectFilenameOffset)) {
        std::string name = ptpReadString(nameCursor);
        if (!nameCursor.overran())
            objectName_ = std::move(name);
        // The capture date follows the name: where the body dates its pictures, the date tells
        // whose a late one is.
        std::string date = ptpReadString(nameCursor);
        if (!nameCursor.overran())
            captureDate_ = std::move(date);
    }
    sendPTPRequest(op::getObject, request.parameter1);
}

std::string PTPSonyCamera::objectFilename() const
{
    // ARW and JPEG get fixed names whatever the camera called them; every other format takes its
    // name from the camera's.
    switch (format_) {
    case formatARW:
        return "image.arw";
    case formatJPEG:
        return "image.jpeg";
    default:
        return fallbackFilename(objectName_);
    }
}

void PTPSonyCamera::receiveObject(const PTPRequest &request, const PTPResponse *response,
                                  const std::optional<std::vector<std::byte>> &inData)
{
    // The count drops for every answer, success or not, clamped at zero.
    setRemainingCount(std::max(0, remainingCount() - 1));
    // Whether the body offers another file of this shot is told by the shot alone: a late
    // picture handed over below counts the running shot's files as owed again, though the body
    // offers those only once it has them (and announces them then).
    const bool shotGoesOn = remainingCount() >= 1;
    const bool ok = response && response->responseCode == rc::ok;
    if (!ok || !inData || inData->empty()) {
        // Empty bytes are never a picture: the exposure failed.
        reportFileFailed("The camera did not send the picture (" +
                             (response ? response->description() : std::string("no answer")) + ")",
                         objectFilename(), captureDate_);
    } else {
        const std::string filename = objectFilename();
        // Only formats outside ARW and JPEG are logged, with their code as four hex digits.
        if (format_ != formatARW && format_ != formatJPEG) {
            char kind[16];
            std::snprintf(kind, sizeof kind, "0x%04x", static_cast<unsigned>(format_));
            sendLog(std::string("Received a picture of format ") + kind + " as " + filename);
        }
        // The body keeps nothing of the file from now on: its next file waits until the
        // program has kept this one, so that a kill finds each file kept, or in the camera.
        ++filesNotKept_;
        // Once the picture is kept, fileKept runs on this camera, lowering filesNotKept_ and
        // releasing any fetch parked meanwhile.
        reportExposureDone(
            *inData, filename, std::nullopt, captureDate_, 0,
            whenKept([](PTPCamera &camera) { static_cast<PTPSonyCamera &>(camera).fileKept(); }));
    }
    // The camera offers the next file of the shot (raw plus JPEG) on the same handle.
    if (shotGoesOn)
        fetchNextFile(request.parameter1);
}

void PTPSonyCamera::fetchNextFile(std::uint32_t handle)
{
    // While a file is unkept, the handle is parked rather than fetched; a later call replaces a
    // parked handle, so only the latest waits.
    if (filesNotKept_ > 0) {
        fetchWaiting_ = handle;
        return;
    }
    sendPTPRequest(op::getObjectInfo, handle);
}

void PTPSonyCamera::fileKept()
{
    // Clamped at zero; the parked fetch is sent only when nothing is left unkept, and the slot is
    // emptied so it goes out once.
    filesNotKept_ = std::max(0, filesNotKept_ - 1);
    if (filesNotKept_ > 0 || !fetchWaiting_)
        return;
    const std::uint32_t handle = *std::exchange(fetchWaiting_, std::nullopt);
    sendPTPRequest(op::getObjectInfo, handle);
}

// ---- Live view --------------------------------------------------------------------------------

void PTPSonyCamera::getPreviewImage()
{
    // liveViewHandle as the GetObject parameter asks for a preview frame instead of a stored file.
    sendPTPRequest(op::getObject, liveViewHandle);
}

void PTPSonyCamera::startPreview()
{
    // No shot is left in progress; the retry budget restarts and the new generation voids any
    // retry scheduled in an earlier session.
    setRemainingCount(0);
    liveView_ = true;
    retryCount_ = 0;
    ++liveViewGeneration_;
    getPreviewImage();
}

void PTPSonyCamera::stopPreview()
{
    liveView_ = false;
    // Raising the generation stops any delayed retry from asking for another frame.
    ++liveViewGeneration_;
}

void PTPSonyCamera::receiveLiveViewFrame(const PTPResponse *response,
                                         const std::optional<std::vector<std::byte>> &inData)
{
    // Frames arriving after stopPreview or startExposure are dropped, and no further frame is
    // asked for.
    if (!liveView_)
        return;
    // Failure turns live view off and voids pending retries before telling the delegate.
    auto fail = [this] {
        liveView_ = false;
        ++liveViewGeneration_;
        if (auto target = delegate())
            target->cameraExposureFailed(self(), "LiveView failed");
    };
    if (!response)
        return fail(); // the camera no longer answers at all
    if (response->responseCode != rc::ok) {
        // Not ready yet (AccessDenied while it warms up): ask again after a pause, on this
        // queue, so that nothing waits on the thread that delivers the answers.
        if (retryCount_ >= liveViewRetries)
            return fail();
        ++retryCount_;
        // The retry runs only if the camera still exists, live view is still on and no stop or
        // restart came in between.
        const std::uint64_t generation = liveViewGeneration_;
        queue().after(liveViewRetryDelay, [weak = std::weak_ptr<PTPCamera>(self()), generation] {
            auto camera = std::static_pointer_cast<PTPSonyCamera>(weak.lock());
            if (camera && camera->liveView_ && camera->liveViewGeneration_ == generation)
                camera->getPreviewImage();
        });
        return;
    }
    // A good answer resets the retry budget, so each warm-up gets the full number of retries.
    retryCount_ = 0;
    if (inData) {
        static constexpr std::array<std::byte, 4> start{std::byte{0xFF}, std::byte{0xD8},
                                                        std::byte{0xFF}, std::byte{0xDB}};
        static constexpr std::array<std::byte, 2> end{std::byte{0xFF}, std::byte{0xD9}};
        // The preview is cut from the first FF D8 FF DB run through the first FF D9 after it; data
        // without both is skipped, but the next frame is still asked for.
        const auto first = std::ranges::search(*inData, start);
        if (!first.empty()) {
            const auto last =
                std::ranges::search(std::ranges::subrange(first.begin(), inData->end()), end);
            if (!last.empty())
                reportExposureDone(std::vector<std::byte>(first.begin(), last.end()),
                                   "preview.jpeg");
        }
    }
    // Each frame, used or skipped, asks for the next; the loop ends only through liveView_ or a
    // failure.
    getPreviewImage();
}

// ---- Property data ----------------------------------------------------------------------------

void PTPSonyCamera::reportStepped(const PTPProperty &property, std::vector<std::string> labels)
{
    // A stepped property offers "-", its current value and "+", so the delegate sends a step
    // rather than a value; the labels are the display text for those three.
    reportFixed(property, {"-", property.value.text(), "+"}, std::move(labels));
}

void PTPSonyCamera::reportFixed(const PTPProperty &property, std::vector<std::string> values,
                                std::vector<std::string> labels)
{
    if (auto target = delegate()) {
        std::optional<std::string> value;
        // An absent value reaches the delegate as no value instead of empty text.
        if (!property.value.isAbsent())
            value = property.value.text();
        target->cameraPropertyChanged(self(), property.propertyCode, value, values, labels,
                                      property.readOnly);
    }
}

void PTPSonyCamera::processPropertyDescription(const std::shared_ptr<PTPProperty> &property)
{
    if (!property)
        return PTPCamera::processPropertyDescription(property);
    PTPProperty &p = *property;
    switch (p.propertyCode) {
    case prop::compressionSetting:
        // Compression 19 is RAW + JPEG, two files per shot; any other value means one.
        setImagesPerShot(p.value.intValue() == 19 ? 2 : 1);
        return mapValueList(p, qualityLabels);
    case prop::whiteBalance:
        return mapValueList(p, whiteBalanceLabels);
    case prop::fNumber:
        // An F-number of 0 (no lens, or a manual one) leaves the last report standing.
        if (p.value.text() == "0")
            return;
        // The aperture is writable only in M (1), A (3), A - movie (0x8051) and M - movie
        // (0x8053); a value of 560 shows as f/5.6.
        p.readOnly = !(mode_ == 1 || mode_ == 3 || mode_ == 0x8051 || mode_ == 0x8053);
        return reportStepped(p, {"-", formatNumber("f/%.1f", p.value.intValue() / 100.0), "+"});
    case prop::focusMode:
        // Cached so startExposure and focusStep know whether to wait for autofocus; the movie
        // modes make it read-only.
        focusMode_ = static_cast<std::uint32_t>(wideInteger(p.value));
        p.readOnly = isMovieMode(mode_);
        return reportFixed(p, focusModeValues, focusModeNames);
    case prop::exposureMeteringMode:
        // Metering is always reported writable, whatever the camera says.
        p.readOnly = false;
        return reportFixed(p, meteringValues, meteringNames);
    case prop::flashMode:
        return mapValueList(p, flashLabels);
    case prop::exposureProgramMode:
        return reportFixed(p, modeValues, modeNames);
    case prop::exposureBiasCompensation:
        // Writable in P (2), A (3), S (4) and the movie modes; the value is in thousandths, so
        // -1300 shows as "-1.3".
        p.readOnly = !(mode_ == 2 || mode_ == 3 || mode_ == 4 || isMovieMode(mode_));
        return reportStepped(p, {"-", formatNumber("%+.1f", p.value.intValue() / 1000.0), "+"});
    case prop::stillCaptureMode:
        return mapValueList(p, driveLabels);
    case prop::dpcCompensation:
        // Also in thousandths, writable in the still PASM modes and the movie modes.
        p.readOnly = !(isPASM(mode_) || isMovieMode(mode_));
        return reportStepped(p, {"-", formatNumber("%+.1f", p.value.intValue() / 1000.0), "+"});
    case prop::dRangeOptimize:
        return mapValueList(p, dynamicRangeLabels);
    case prop::imageSize:
        return mapValueList(p, imageSizeLabels);
    case prop::shutterSpeed: {
        // Cached for startExposure and pressShutter; writable only in M (1), S (4), S - movie and
        // M - movie.
        shutterSpeed_ = static_cast<std::uint32_t>(wideInteger(p.value));
        p.readOnly = !(mode_ == 1 || mode_ == 4 || mode_ == 0x8052 || mode_ == 0x8053);
        // The step buttons of the shutter are shown the other way round, as the camera's are.
        return reportStepped(p, {"+", shutterLabel(shutterSpeed_), "-"});
    }
    case prop::ccFilter:
        return reportFixed(p, filterValues, ccFilterNames);
    case prop::aspectRatio:
        return mapValueList(p, aspectRatioLabels);
    case prop::focusStatus:
        // Focus status goes to the base class first and then drives the capture sequence in
        // focusStep.
        PTPCamera::processPropertyDescription(property);
        return focusStep(p);
    case prop::pictureEffect:
        return mapValueList(p, pictureEffectLabels);
    case prop::abFilter:
        return reportFixed(p, filterValues, abFilterNames);
    case prop::iso: {
        p.readOnly = !(isPASM(mode_) || isMovieMode(mode_));
        const std::string text = p.value.text();
        // The value 16777215 is labelled Auto; any other ISO shows as its number.
        return reportStepped(p, {"-", text == "16777215" ? "Auto" : text, "+"});
    }
    default:
        return PTPCamera::processPropertyDescription(property);
    }
}

std::string PTPSonyCamera::shutterLabel(std::uint32_t value)
{
    // Bulb is 0; a denominator of 10 gives tenths, so 0x0019000A shows as 2.5", while any other
    // shows only the denominator, so 0x000100FA shows as 1/250.
    if (value == bulbShutter)
        return "Bulb";
    const std::uint32_t numerator = value >> 16;
    const std::uint32_t denominator = value & 0xFFFF;
    if (denominator == 10)
        return formatNumber("%g", numerator / 10.0) + "\"";
    return "1/" + std::to_string(denominator);
}

std::shared_ptr<PTPProperty> PTPSonyCamera::storedProperty(std::uint16_t code) const
{
    // Looks one code up through the base class's multi-code lookup.
    const std::uint16_t codes[] = {code};
    return propertyWithPotentialCodes(codes);
}

std::shared_ptr<PTPProperty> PTPSonyCamera::isoSpeedProperty() const
{
    return storedProperty(prop::iso);
}

std::shared_ptr<PTPProperty> PTPSonyCamera::shutterSpeedProperty() const
{
    return storedProperty(prop::shutterSpeed);
}

std::shared_ptr<PTPProperty> PTPSonyCamera::cameraModeProperty() const
{
    return storedProperty(prop::exposureProgramMode);
}

std::shared_ptr<PTPProperty> PTPSonyCamera::whiteBalanceProperty() const
{
    return storedProperty(prop::whiteBalance);
}

std::optional<bool> PTPSonyCamera::isBulb() const
{
    const auto property = shutterSpeedProperty();
    // Unknown, rather than false, when the shutter speed has not been read or is not an integer.
    if (!property || !property->value.isInteger())
        return std::nullopt;
    return wideInteger(property->value) == bulbShutter;
}

std::int64_t PTPSonyCamera::batteryLevel() const
{
    const auto property = storedProperty(prop::batteryLevel);
    // 0 when the battery level has not been read.
    return property ? property->value.intValue() : 0;
}

// ---- Control ----------------------------------------------------------------------------------

void PTPSonyCamera::setProperty(std::uint16_t code, const std::string &value)
{
    switch (code) {
    case prop::fNumber:
    case prop::exposureBiasCompensation:
    case prop::dpcCompensation:
    case prop::shutterSpeed:
    case prop::iso:
        // These move a step at a time; any other text has no step to send.
        if (value == "-")
            setProperty(code, op::setControlDeviceB, "-1");
        else if (value == "+")
            setProperty(code, op::setControlDeviceB, "1");
        return;
    case prop::autofocus:
    case prop::capture:
    case prop::stillImage:
        // Buttons go through SetControlDeviceB with the value as given; every other property is
        // set outright with SetControlDeviceA.
        return setProperty(code, op::setControlDeviceB, value);
    default:
        return setProperty(code, op::setControlDeviceA, value);
    }
}

void PTPSonyCamera::setProperty(std::uint16_t code, std::uint16_t operation,
                                const std::string &value)
{
    // A value that cannot be encoded is dropped without sending or recording anything.
    auto data = encodePropertyValue(code, value);
    if (!data)
        return;
    // The buttons and steps of SetControlDeviceB are waited out by the device, and a step is
    // watched by its iteration; a value set with SetControlDeviceA is judged by its answer.
    if (operation == op::setControlDeviceA)
        setAsked(code, value);
    sendPTPRequest(operation, code, std::move(*data));
}

void PTPSonyCamera::startAutofocus()
{
    setProperty(prop::autofocus, press);
}

void PTPSonyCamera::stopAutofocus()
{
    setProperty(prop::autofocus, release);
}

// ---- Capture ----------------------------------------------------------------------------------

double PTPSonyCamera::startExposure()
{
    // Live view stops and its retries are voided before capture begins, so preview frames cannot
    // mix with the shot.
    waitForCapture_ = true;
    liveView_ = false;
    ++liveViewGeneration_;
    const bool autofocus = focusMode_ != manualFocus;
    // A timed exposure must deliver within twice its time and the margin (and the focusing);
    // bulb runs until stopExposure.
    std::optional<double> watchdog, exposure;
    // A shutter value of 0x0001000A is 0.1 s, giving a watchdog of 0.2 s plus the margin, plus the
    // focus timeout when autofocus is on; bulb passes neither a watchdog nor a time.
    if (shutterSpeed_ != bulbShutter) {
        exposure = shutterSeconds(shutterSpeed_);
        watchdog = 2 * *exposure + captureMargin +
                   (autofocus ? static_cast<double>(focusTimeout.count()) : 0.0);
    }
    // The capture begins before the button check, so a missing button ends a capture that has
    // already started.
    beginCapture(watchdog, exposure);
    const auto &stored = info();
    const bool hasButtons = stored && stored->properties &&
                            stored->properties->contains(prop::autofocus) &&
                            stored->properties->contains(prop::capture);
    if (!hasButtons) {
        waitForCapture_ = false;
        reportExposureFailed("The camera offers no shutter release");
        return 0;
    }
    // The half-press comes first in every case; with manual focus the full press follows at once.
    setProperty(prop::autofocus, press);
    if (autofocus) {
        // The focus step continues when the camera reports its focus status.
        const std::uint64_t generation = ++focusGeneration_;
        queue().after(focusTimeout, [weak = std::weak_ptr<PTPCamera>(self()), generation] {
            if (auto camera = std::static_pointer_cast<PTPSonyCamera>(weak.lock()))
                camera->focusTimedOut(generation);
        });
        return 0;
    }
    sendLog("Exposure initiated");
    pressShutter();
    return 0;
}

// The full press once the camera is focused (or focuses by hand): a timed exposure is a press
// and release, a bulb exposure holds the press until stopExposure.
void PTPSonyCamera::pressShutter()
{
    // For a timed shot the waiting ends, the capture press and release go out back to back, then
    // the half-press is let go; for bulb the half-press is let go first and the press is held
    // until stopExposure.
    if (shutterSpeed_ != bulbShutter) {
        waitForCapture_ = false;
        setProperty(prop::capture, press);
        setProperty(prop::capture, release);
        setProperty(prop::autofocus, release);
    } else {
        setProperty(prop::autofocus, release);
        setProperty(prop::capture, press);
    }
}

void PTPSonyCamera::focusStep(const PTPProperty &property)
{
    // Focus status is ignored in manual focus.
    if (focusMode_ == manualFocus)
        return;
    const std::int32_t status = property.value.intValue();
    // Statuses 2 and 6 let the shot go on and 3 fails it; any other status changes nothing, and
    // the timeout stays the limit.
    if (status == 2 || status == 6) {
        if (!waitForCapture_)
            return setProperty(prop::autofocus, release); // a half-press nobody waits for
        waitForCapture_ = false;
        // Raising the generation voids the pending timeout.
        ++focusGeneration_;
        return pressShutter();
    }
    if (status == 3) {
        if (waitForCapture_) {
            waitForCapture_ = false;
            ++focusGeneration_;
            reportExposureFailed("Failed to focus");
        }
        setProperty(prop::autofocus, release);
    }
}

void PTPSonyCamera::focusTimedOut(std::uint64_t generation)
{
    // A stale timeout, or one arriving after the shot was pressed or failed, does nothing.
    if (generation != focusGeneration_ || !waitForCapture_)
        return;
    waitForCapture_ = false;
    reportExposureFailed(formatNumber("Failed to focus: the camera reported no focus within %g s",
                                      static_cast<double>(focusTimeout.count())));
    setProperty(prop::autofocus, release);
}

void PTPSonyCamera::stopExposure()
{
    // Decided before the flag is cleared: only an autofocus shot still waiting for focus counts as
    // stopped early.
    const bool stillFocusing = waitForCapture_ && focusMode_ != manualFocus;
    waitForCapture_ = false;
    ++focusGeneration_;
    // The capture button is released in every case, which is what ends a bulb exposure.
    setProperty(prop::capture, release);
    if (stillFocusing) {
        // Stopped before the shutter opened: no picture will come.
        setProperty(prop::autofocus, release);
        reportExposureFailed("The exposure was stopped before the camera focused");
        return;
    }
    PTPCamera::stopExposure();
}

// A bulb exposure ends when the shutter button comes up; its press is the same operation on the
// same property, told apart only by the value sent.
bool PTPSonyCamera::closesBulb(const PTPRequest &request, std::span<const std::byte> data) const
{
    if (request.operationCode == op::setControlDeviceB && request.parameter1 == prop::capture) {
        // Decoded little-endian: bytes 01 00 give 1 and end the bulb, 02 00 give 2; empty data or
        // more than eight bytes never match.
        if (data.empty() || data.size() > 8)
            return false;
        std::uint64_t value = 0;
        for (std::size_t i = data.size(); i-- > 0;)
            value = value << 8 | std::to_integer<std::uint64_t>(data[i]);
        return value == 1; // release; a press ("2") never ends a bulb
    }
    return PTPCamera::closesBulb(request, data);
}

// The shutter and focus buttons are pressed and released with SetControlDeviceB.
bool PTPSonyCamera::waitsOutBusy(std::uint16_t operation) const
{
    return operation == op::setControlDeviceB || PTPCamera::waitsOutBusy(operation);
}

// ---- Stepping ---------------------------------------------------------------------------------

void PTPSonyCamera::iterate(std::uint16_t code, std::int64_t target, std::vector<std::int64_t> map)
{
    // The map is cut at its first -1, so {10, 20, 30, -1, 5} keeps {10, 20, 30}.
    if (const auto end = std::ranges::find(map, -1); end != map.end())
        map.erase(end, map.end());
    iteratedProperty_ = code;
    const auto stored = storedProperty(code);
    // A value in the map becomes its index, and one not found is used as it stands, so a target of
    // 30 becomes index 2.
    auto indexOf = [&map](std::int64_t value) {
        const auto found = std::ranges::find(map, value);
        return found != map.end() ? static_cast<std::int64_t>(found - map.begin()) : value;
    };
    Iteration iteration;
    iteration.code = code;
    // An absent stored value is looked up as 0; a stored 10 gives index 0, so two steps up reach
    // index 2.
    iteration.current = indexOf(stored ? wideInteger(stored->value) : 0);
    iteration.target = indexOf(target);
    iteration.map = std::move(map);
    // The new generation voids checks scheduled by an earlier iteration.
    iteration.generation = ++iterationGeneration_;
    iteration_ = std::move(iteration);
    stepIteration();
}

void PTPSonyCamera::stepIteration()
{
    if (!iteration_)
        return;
    if (iteration_->current == iteration_->target)
        return finishIteration();
    const bool up = iteration_->current < iteration_->target;
    // One step toward the target, after which the polls count from zero for this step.
    setProperty(iteration_->code, op::setControlDeviceB, up ? "1" : "-1");
    iteration_->polls = 0;
    pollIteration();
}

void PTPSonyCamera::pollIteration()
{
    // Each poll re-reads all properties and checks the result after iteratePollDelay.
    ++iteration_->polls;
    sendPTPRequest(op::getAllDevicePropData);
    const std::uint64_t generation = iteration_->generation;
    queue().after(iteratePollDelay, [weak = std::weak_ptr<PTPCamera>(self()), generation] {
        if (auto camera = std::static_pointer_cast<PTPSonyCamera>(weak.lock()))
            camera->checkIteration(generation);
    });
}

void PTPSonyCamera::checkIteration(std::uint64_t generation)
{
    if (!iteration_ || iteration_->generation != generation)
        return;
    // The step counts as taken only when the stored value equals the map entry one index nearer
    // the target.
    const std::int64_t next =
        iteration_->current + (iteration_->current < iteration_->target ? 1 : -1);
    const auto stored = storedProperty(iteration_->code);
    const bool inMap = next >= 0 && next < static_cast<std::int64_t>(iteration_->map.size());
    if (stored && inMap &&
        wideInteger(stored->value) == iteration_->map[static_cast<std::size_t>(next)]) {
        iteration_->current = next;
        return stepIteration();
    }
    // Polls continue until iteratePolls are used up; then the iteration stops with a log.
    if (iteration_->polls < iteratePolls)
        return pollIteration();
    sendLog("Stopped stepping " + propertyLabel(iteration_->code) +
            ": the camera did not take the step");
    finishIteration();
}

void PTPSonyCamera::finishIteration()
{
    // Clearing iteratedProperty_ lets all properties reach the delegate again, and the final read
    // reports them.
    iteration_.reset();
    iteratedProperty_ = 0;
    sendPTPRequest(op::getAllDevicePropData);
}

} // namespace orbiscribe
