// PTPNikonCamera: Nikon sessions, event polling, capture, live view, focus steps and labels.
#include "ptp/nikon/PTPNikonCamera.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/imagecapture/PTPContainer.h"
#include "ptp/PTPCodec.h"
#include "ptp/PTPDelegateProtocol.h"
#include "ptp/nikon/PTPNikonCodes.h"
#include "ptp/nikon/PTPNikonData.h"
#include "ptp/nikon/PTPNikonLabels.h"
#include "ptp/nikon/PTPNikonRecords.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string_view>

namespace orbiscribe {

namespace {

// The standard codes used here; the Nikon ones are in PTPNikonCodes.h.
namespace code {
constexpr std::uint16_t getDeviceInfo = 0x1001;
constexpr std::uint16_t getStorageIDs = 0x1004;
constexpr std::uint16_t initiateCapture = 0x100E;
constexpr std::uint16_t getDevicePropDesc = 0x1014;
constexpr std::uint16_t getDevicePropValue = 0x1015;

constexpr std::uint16_t objectAdded = 0x4002;

constexpr std::uint16_t ok = 0x2001;
constexpr std::uint16_t deviceBusy = 0x2019;

constexpr std::uint16_t batteryLevel = 0x5001;
constexpr std::uint16_t compressionSetting = 0x5004;
constexpr std::uint16_t whiteBalance = 0x5005;
constexpr std::uint16_t focusMode = 0x500A;
constexpr std::uint16_t flashMode = 0x500C;
constexpr std::uint16_t exposureProgramMode = 0x500E;
constexpr std::uint16_t exposureBiasCompensation = 0x5010;
constexpr std::uint16_t stillCaptureMode = 0x5013;
constexpr std::uint16_t focusMeteringMode = 0x501C;

using namespace nikon::operation;
using namespace nikon::event;
using namespace nikon::property;
} // namespace code

// Capture with autofocus (0xFFFFFFFE) or without (0xFFFFFFFF), into the card the body is set to.
constexpr std::uint32_t captureWithAF = 0xFFFFFFFE;
constexpr std::uint32_t captureWithoutAF = 0xFFFFFFFF;
// Seconds that startExposure answers when mirror lockup is in use.
constexpr double mirrorLockupDelay = 2.0;
// An event seen on one route is matched against the other for this many CheckEvent answers.
constexpr int recentEventAnswers = 2;
// A cap on the remembered events. When it is reached, the oldest entry is dropped first.
constexpr std::size_t recentEventLimit = 64;

// One row per body: the model as matched against the upper-cased device name, then the width,
// height and pixel size handed to the camera in the constructor.
struct SensorGeometry
{
    std::string_view model;
    std::int32_t width;
    std::int32_t height;
    float pixelSize;
};

// By the platform's device name, upper-cased.
constexpr SensorGeometry sensorGeometries[] = {
    {"D1", 2000, 1312, 11.8F},    {"D1H", 2000, 1312, 11.8F},   {"D1X", 3008, 2000, 7.87F},
    {"D100", 3008, 2000, 7.87F},  {"D40", 3008, 2000, 7.87F},   {"D50", 3008, 2000, 7.87F},
    {"D70", 3008, 2000, 7.87F},   {"D70S", 3008, 2000, 7.87F},  {"D2H", 2464, 1632, 9.45F},
    {"D2HS", 2464, 1632, 9.45F},  {"D2X", 4288, 2848, 5.52F},   {"D2XS", 4288, 2848, 5.52F},
    {"D200", 3872, 2592, 6.12F},  {"D3", 4256, 2832, 8.45F},    {"D3S", 4256, 2832, 8.45F},
    {"D3A", 4256, 2832, 8.45F},   {"D700", 4256, 2832, 8.45F},  {"D3X", 6048, 4032, 5.95F},
    {"D300", 4288, 2848, 5.5F},   {"D300S", 4288, 2848, 5.5F},  {"D5000", 4288, 2848, 5.5F},
    {"D90", 4288, 2848, 5.5F},    {"D3000", 3872, 2592, 6.09F}, {"D40X", 3872, 2592, 6.09F},
    {"D60", 3872, 2592, 6.09F},   {"D80", 3872, 2592, 6.09F},   {"D3100", 4608, 3072, 4.94F},
    {"D3200", 6016, 4000, 3.92F}, {"D3300", 6016, 4000, 3.92F}, {"D3400", 6000, 4000, 3.92F},
    {"D5200", 6000, 4000, 3.92F}, {"D5300", 6000, 4000, 3.92F}, {"D5500", 6000, 4000, 3.92F},
    {"D5600", 6000, 4000, 3.92F}, {"D7100", 6000, 4000, 3.92F}, {"D7200", 6000, 4000, 3.92F},
    {"D4", 4928, 3280, 7.3F},     {"D4S", 4928, 3280, 7.3F},    {"D5", 5568, 3712, 6.4F},
    {"D7500", 5568, 3712, 6.4F},  {"D500", 5568, 3712, 4.23F},  {"D5100", 4928, 3264, 4.78F},
    {"D7000", 4928, 3264, 4.78F}, {"DF", 4928, 3264, 4.78F},    {"D600", 6016, 4016, 5.95F},
    {"D610", 6016, 4016, 5.95F},  {"D750", 6016, 4016, 3.92F},  {"D800", 7360, 4912, 4.88F},
    {"D800E", 7360, 4912, 4.88F}, {"D810", 7360, 4912, 4.88F},  {"D810A", 7360, 4912, 4.88F},
    {"D850", 8256, 5504, 4.34F},  {"Z7", 8256, 5504, 4.34F},    {"Z6", 6048, 4024, 5.9F},
};
// Pins the row count. Adding or removing a row means changing this number too.
static_assert(std::size(sensorGeometries) == 54);

// Small bodies that support the live-view and focus operations without listing them.
constexpr std::string_view unlistedOperationModels[] = {"D3100", "D3200", "D3300", "D3400",
                                                        "D3500"};
// Added to operationsSupported in connect when the device name contains one of the models above.
constexpr std::uint16_t unlistedOperations[] = {0x90CA, 0x90C7, 0x90C0, 0x90C1, 0x90C2,
                                                0x90C8, 0x90CB, 0x90C3, 0x9200, 0x9201,
                                                0x9202, 0x9203, 0x9204, 0x9205, 0x9206};

// Bodies whose CompressionSetting uses the Nikon numbering (raw plus JPEG from 8 on).
constexpr std::string_view nikonCompressionSuffixes[] = {"D5", "D5_FU1", "D500", "D7500", "D850",
                                                         "Z6", "Z 6",    "Z7",   "Z 7"};

// LiveViewProhibitCondition bits, in the order their texts are listed.
struct ProhibitBit
{
    int bit;
    std::string_view text;
};
// Each set bit appends its text to the failure message, high bits first. Set bits that are not
// listed add nothing.
constexpr ProhibitBit prohibitBits[] = {
    {31, ", Exposure Mode is non-P,S,A,M"},
    {24, ", When Retractable lens is set, the zoom ring does not extend"},
    {21, ", Bulb warning, ShutterSpeed is Time"},
    {20, ", Card not formatted"},
    {19, ", Card error"},
    {18, ", Card protected"},
    {17, ", High temperature"},
    {15, ", Capture command is executing"},
    {14, ", No memory card is inserted in the camera"},
    {11, ", Non-CPU lens is attached and ExposureMode is not Manual or Aperture priority"},
    {10, ", The setting by Aperture ring is valid"},
    {9, ", TTL error"},
    {8, ", Battery shortage"},
    {7, ", Mirror up"},
    {6, ", Shutter bulb"},
    {5, ", Aperture ring is not minimum"},
    {2, ", Sequence error"},
    {0, ", Recording media is CF/SD card"},
};

std::string upperCased(std::string text)
{
    // Goes through unsigned char, because std::toupper is undefined for negative char values.
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool isAscii(std::string_view text)
{
    return std::ranges::all_of(text, [](unsigned char c) { return c < 0x80; });
}

std::string hex4(std::uint16_t value)
{
    char text[8];
    // Always four lower-case digits, since a 16-bit value never needs more than four.
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// "(0x2002 = PTPResponseCodeGeneralError...)" for the failure messages.
std::string responseText(const PTPResponse *response)
{
    // A missing response is described with code 0.
    if (!response)
        return "(0x0000 = (null))";
    return "(0x" + hex4(response->responseCode) + " = " + response->description() + ")";
}

std::string decimal(std::int32_t value)
{
    return std::to_string(value);
}

} // namespace

PTPNikonCamera::PTPNikonCamera(std::shared_ptr<ICCameraDevice> device,
                               std::weak_ptr<PTPDelegateProtocol> delegate,
                               PTPCameraEnvironment environment)
    : PTPVendorCamera(std::move(device), std::move(delegate), std::move(environment))
{
    // For example, "Nikon DSC D850" becomes "NIKON DSC D850". It does not match directly, the
    // "NIKON DSC " prefix gives "D850", and that row is found.
    const std::string upper = upperCased(PTPCamera::name());
    const std::string_view model = upper;
    // Names with non-ASCII bytes skip the lookup, leaving the size and pixel values as they were.
    if (!isAscii(model))
        return;
    auto found = std::ranges::find(sensorGeometries, model, &SensorGeometry::model);
    // USB names the body with its maker ("NIKON DSC D850"); the table has the model alone.
    for (std::string_view prefix : {"NIKON DSC ", "NIKON "}) {
        // The longer prefix is tried first. Once a row is found, the shorter prefix is not tried.
        if (found == std::end(sensorGeometries) && model.starts_with(prefix))
            found = std::ranges::find(sensorGeometries, model.substr(prefix.size()),
                                      &SensorGeometry::model);
    }
    // An unknown model leaves width, height and pixel size unset.
    if (found == std::end(sensorGeometries))
        return;
    setWidth(found->width);
    setHeight(found->height);
    setPixelSize(found->pixelSize);
}

PTPNikonCamera::~PTPNikonCamera()
{
    if (ptpPreviewTimer_)
        ptpPreviewTimer_->invalidate();
}

std::string PTPNikonCamera::name() const
{
    const std::string base = PTPCamera::name();
    // Matching is case-insensitive, so "NIKON D850" stays as it is while "D850" becomes "Nikon
    // D850".
    if (upperCased(base).find("NIKON") != std::string::npos)
        return base;
    return "Nikon " + base;
}

std::uint16_t PTPNikonCamera::extension() const
{
    return ptpVendorExtensionNikon;
}

void PTPNikonCamera::didRemoveDevice(ICCameraDevice &device)
{
    // The timer stops first, so no further frames are asked of a device that is gone.
    stopPreviewTimer();
    PTPCamera::didRemoveDevice(device);
}

std::shared_ptr<PTPRequest> PTPNikonCamera::send(std::uint16_t operation,
                                                 std::vector<std::uint32_t> parameters)
{
    auto request = requestClass();
    request->operationCode = operation;
    // At most three parameters are sent. Any beyond the third are dropped.
    request->numberOfParameters =
        static_cast<std::uint16_t>(std::min<std::size_t>(parameters.size(), 3));
    std::uint32_t *slots[] = {&request->parameter1, &request->parameter2, &request->parameter3};
    for (std::size_t i = 0; i < request->numberOfParameters; ++i)
        *slots[i] = parameters[i];
    sendPTPCommand(request, std::nullopt);
    // The request is returned so callers can hold on to it. pollInFlight_ and frameInFlight_
    // compare against it when the command completes.
    return request;
}

std::shared_ptr<PTPProperty> PTPNikonCamera::storedProperty(std::uint16_t propertyCode) const
{
    const std::uint16_t codes[] = {propertyCode};
    return propertyWithPotentialCodes(codes);
}

// Event polling ---------------------------------------------------------------------------

void PTPNikonCamera::checkForEvent()
{
    // A camera slower than the timer would otherwise collect a queue of polls.
    if (pollInFlight_)
        return;
    // The single CheckEvent stays in flight until didSendPTPCommand clears it.
    if (operationIsSupported(code::checkEvent)) {
        pollInFlight_ = send(code::checkEvent, {});
        return;
    }
    if (!info() || !info()->propertiesSupported)
        return;
    // Without CheckEvent, the description of each supported property is asked for again. Only the
    // last request is remembered, so the next poll waits for that one. An empty list leaves
    // nothing in flight.
    for (std::uint16_t property : *info()->propertiesSupported)
        pollInFlight_ = send(code::getDevicePropDesc, {property});
}

void PTPNikonCamera::receiveEvents(const std::optional<std::vector<std::byte>> &inData)
{
    if (inData) {
        // Each record becomes an event and takes the CheckEvent route through admitEvent.
        for (const PTPNikonEventRecord &record : ptpNikonReadEventRecords(*inData)) {
            auto event = eventClass();
            static_cast<PTPEvent &>(*event) = PTPEvent(record.code, record.parameter);
            sendDebug("Translated to " + event->description());
            admitEvent(*event, EventRoute::checkEvent);
        }
    }
    // What one route has not matched within a few answers is not going to come the other way.
    for (RecentEvent &recent : recentEvents_)
        ++recent.age;
    std::erase_if(recentEvents_,
                  [](const RecentEvent &recent) { return recent.age > recentEventAnswers; });
}

void PTPNikonCamera::processForwardedEvent(const PTPEvent &event)
{
    admitEvent(event, EventRoute::interruptPipe);
}

void PTPNikonCamera::admitEvent(const PTPEvent &event, EventRoute route)
{
    // The device fetches pictures announced on the interrupt pipe by itself; many bodies announce
    // them only here. It hears every report of this route, twins included: it pairs the reports
    // of both routes itself, so that a later picture under the same handle is not taken for one.
    if (route == EventRoute::checkEvent && event.eventCode == code::objectAdded)
        icCamera()->requestAddedObject(event.parameter1);
    // Bodies that answer CheckEvent may send the same events on the interrupt pipe too.
    if (operationIsSupported(code::checkEvent)) {
        // A twin is the same code and first parameter seen on the other route. A match removes
        // that one entry, so a third report of the same event is processed again.
        const auto twin = std::ranges::find_if(recentEvents_, [&](const RecentEvent &recent) {
            return recent.route != route && recent.code == event.eventCode &&
                   recent.parameter == event.parameter1;
        });
        if (twin != recentEvents_.end()) {
            recentEvents_.erase(twin);
            return;
        }
        // At the cap, the oldest entry makes room.
        if (recentEvents_.size() >= recentEventLimit)
            recentEvents_.erase(recentEvents_.begin());
        // Events are recorded and paired only on bodies that answer CheckEvent. On other bodies
        // every event goes straight on.
        recentEvents_.push_back({event.eventCode, event.parameter1, route, 0});
    }
    processEvent(event);
}

void PTPNikonCamera::processEvent(const PTPEvent &event)
{
    // Pictures in the camera's memory are only logged and never passed to the base handling.
    if (event.eventCode == code::objectAddedInSDRAM) {
        sendDebug("Object added to SDRAM");
        return;
    }
    PTPCamera::processEvent(event);
}

// Connection ------------------------------------------------------------------------------

void PTPNikonCamera::connect(const PTPResponse *response,
                             const std::optional<std::vector<std::byte>> &inData)
{
    std::shared_ptr<PTPDeviceInfo> parsed = readDeviceInfo(response, inData);
    // Nothing further is sent when the device info cannot be read.
    if (!parsed)
        return;
    // This class is chosen by the USB vendor ID, so a body that names only the generic
    // extension (and not its maker) is still a Nikon.
    if (parsed->vendorExtension != ptpVendorExtensionNikon) {
        // The Microsoft extension gets the combined description. Either way, the version is set to
        // 100.
        parsed->vendorExtensionDesc = parsed->vendorExtension == ptpVendorExtensionMicrosoft
                                          ? "Nikon & Microsoft PTP Extensions"
                                          : "Nikon PTP Extensions";
        parsed->vendorExtension = ptpVendorExtensionNikon;
        parsed->vendorExtensionVersion = 100;
    }
    // Set before name() and operationIsSupported are used below, since both rely on the stored
    // info.
    setInfo(parsed);
    const std::string cameraName = name();
    // A substring match, so "Nikon D3300" matches "D3300".
    const bool unlisted = std::ranges::any_of(unlistedOperationModels, [&](std::string_view model) {
        return cameraName.find(model) != std::string::npos;
    });
    // Added only when the body sent an operations list.
    if (unlisted && parsed->operationsSupported)
        parsed->operationsSupported->insert(parsed->operationsSupported->end(),
                                            std::begin(unlistedOperations),
                                            std::end(unlistedOperations));
    // When the vendor codes can be asked for, the descriptions and storage IDs wait for that
    // answer (receiveVendorPropCodes). Otherwise they are requested right away.
    if (operationIsSupported(code::getVendorPropCodes)) {
        send(code::getVendorPropCodes, {});
        return;
    }
    requestPropertyDescriptions();
    send(code::getStorageIDs, {});
}

void PTPNikonCamera::requestPropertyDescriptions()
{
    // Nothing is requested before the device info has arrived, or when it lists no properties.
    if (!info() || !info()->propertiesSupported)
        return;
    for (std::uint16_t property : *info()->propertiesSupported)
        send(code::getDevicePropDesc, {property});
}

// A u32 count and as many of its u16 codes as the data holds.
static std::vector<std::uint16_t> readCountedCodes(std::span<const std::byte> data)
{
    std::vector<std::uint16_t> codes;
    if (data.size() < 4)
        return codes;
    // The count is capped at the codes the data holds. Ten bytes claiming 5 codes yield 3. Fewer
    // than 4 bytes yield none.
    const std::size_t present = (data.size() - 4) / 2;
    const std::size_t count = std::min<std::size_t>(readLittleEndian32(data, 0), present);
    codes.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        codes.push_back(readLittleEndian16(data, 4 + 2 * i));
    return codes;
}

void PTPNikonCamera::receiveVendorPropCodes(bool ok,
                                            const std::optional<std::vector<std::byte>> &inData)
{
    if (ok && inData) {
        // A list cut short keeps the codes that arrived; codes past the end are not read.
        const std::vector<std::uint16_t> codes = readCountedCodes(*inData);
        if (info() && info()->propertiesSupported)
            info()->propertiesSupported->insert(info()->propertiesSupported->end(), codes.begin(),
                                                codes.end());
        requestPropertyDescriptions();
    }
    // Storage IDs are asked for whatever the answer, so connecting goes on.
    send(code::getStorageIDs, {});
}

void PTPNikonCamera::processConnect()
{
    // The delegate hears each capability only when its operation is supported, before the base
    // class finishes connecting.
    if (auto target = delegate()) {
        if (operationIsSupported(code::initiateCapture))
            target->cameraCanExposure(self());
        if (operationIsSupported(code::mfDrive))
            target->cameraCanFocus(self());
        if (operationIsSupported(code::getLiveViewImg))
            target->cameraCanPreview(self());
    }
    PTPCamera::processConnect();
}

// Without the vendor's own property codes the standard ones are still read.
bool PTPNikonCamera::connectStepMayBeRefused(const PTPRequest &request,
                                             std::uint16_t responseCode) const
{
    return request.operationCode == code::getVendorPropCodes ||
           PTPCamera::connectStepMayBeRefused(request, responseCode);
}

PTPConnect::Step PTPNikonCamera::connectStep(std::uint16_t operation) const
{
    // A GetVendorPropCodes answer counts toward the settings-list step of connecting.
    return operation == code::getVendorPropCodes ? PTPConnect::Step::settingsList
                                                 : PTPCamera::connectStep(operation);
}

// Completions -----------------------------------------------------------------------------

void PTPNikonCamera::didSendPTPCommand(std::span<const std::byte> command,
                                       const std::optional<std::vector<std::byte>> &inData,
                                       const std::optional<std::vector<std::byte>> &response,
                                       const std::optional<ICError> &error,
                                       const std::shared_ptr<PTPRequest> &contextInfo)
{
    // Cleared before the dispatch, and also for a command that failed without any answer.
    if (contextInfo && contextInfo == pollInFlight_)
        pollInFlight_.reset();
    // Clearing it lets the next timer tick request a new frame.
    if (contextInfo && contextInfo == frameInFlight_)
        frameInFlight_.reset();
    // Reset on each completion and set from busyTries_ when this request was a retry. It must be
    // set before the base dispatch below, because retryWhileBusy reads it during processRequest.
    completionTries_ = 0;
    if (const auto tries = busyTries_.find(contextInfo.get()); tries != busyTries_.end()) {
        completionTries_ = tries->second;
        busyTries_.erase(tries);
    }
    PTPCamera::didSendPTPCommand(command, inData, response, error, contextInfo);
}

bool PTPNikonCamera::retryWhileBusy(const PTPRequest &request, bool bounded)
{
    // This attempt's number: a first busy answer has completionTries_ 0, so tries is 1. A bounded
    // retry stops once tries reaches busyRetryLimit.
    const int tries = completionTries_ + 1;
    if (bounded && tries >= busyRetryLimit)
        return false;
    std::vector<std::uint32_t> parameters{request.parameter1, request.parameter2,
                                          request.parameter3};
    // The parameters are rebuilt from the three slots and trimmed to the count actually sent.
    parameters.resize(request.numberOfParameters);
    // Holds only a weak pointer, so a camera destroyed during the interval sends nothing.
    queue().after(busyRetryInterval, [weak = std::weak_ptr<PTPCamera>(self()),
                                      operation = request.operationCode, parameters, tries] {
        auto camera = std::static_pointer_cast<PTPNikonCamera>(weak.lock());
        if (!camera)
            return;
        auto retry = camera->send(operation, parameters);
        // The retry carries its attempt number, keyed by its request, to its own completion.
        camera->busyTries_[retry.get()] = tries;
        // A live-view retry becomes the frame in flight again, so the timer does not send a second
        // request meanwhile.
        if (operation == code::getLiveViewImg)
            camera->frameInFlight_ = retry;
    });
    return true;
}

void PTPNikonCamera::processRequest(const PTPRequest &request, const PTPResponse *response,
                                    const std::optional<std::vector<std::byte>> &inData)
{
    // A missing response counts as neither ok nor busy.
    const bool ok = response && response->responseCode == code::ok;
    const bool busy = response && response->responseCode == code::deviceBusy;
    switch (request.operationCode) {
    case code::getDeviceInfo:
        return connect(response, inData);
    case code::getVendorPropCodes:
        return receiveVendorPropCodes(ok, inData);
    case code::checkEvent:
        return receiveEvents(inData);
    case code::deviceReady:
        // Asked again for as long as the camera answers busy, whatever ends meanwhile (a
        // stopped series, a capture given up): the camera is done only once it is ready.
        if (busy)
            retryWhileBusy(request, /*bounded=*/false);
        return;
    case code::setControlMode:
        // Any answer to SetControlMode re-reads the exposure program mode description.
        send(code::getDevicePropDesc, {code::exposureProgramMode});
        return;
    case code::initiateCaptureRecInMedia:
        return receiveCapture(response);
    case code::getDevicePropValue:
        // Of the property values, only the live-view prohibit condition is acted on. Other answers
        // are dropped.
        if (request.parameter1 == code::liveViewProhibitCondition)
            receiveProhibitCondition(response, inData);
        return;
    case code::getLiveViewImg:
        return receiveLiveViewImage(request, response, inData);
    case code::mfDrive:
        return receiveFocusDrive(response);
    default:
        return PTPCamera::processRequest(request, response, inData);
    }
}

// Control and properties ------------------------------------------------------------------

void PTPNikonCamera::lock()
{
    // Control mode 1 on lock and 0 on unlock, and only on bodies that support the operation.
    if (operationIsSupported(code::setControlMode))
        send(code::setControlMode, {1});
}

void PTPNikonCamera::unlock()
{
    if (operationIsSupported(code::setControlMode))
        send(code::setControlMode, {0});
}

std::shared_ptr<PTPProperty> PTPNikonCamera::isoSpeedProperty() const
{
    return storedProperty(code::isoSensitivity);
}

std::int64_t PTPNikonCamera::batteryLevel() const
{
    const auto battery = storedProperty(code::batteryLevel);
    // 0 when the camera has not reported a battery level.
    return battery ? battery->value.intValue() : 0;
}

void PTPNikonCamera::setZoomPreview(bool zoomPreview)
{
    // The zoom ratio is "5" when zoomed and "0" otherwise.
    if (propertyIsSupported(code::liveViewImageZoomRatio))
        setProperty(code::liveViewImageZoomRatio, zoomPreview ? "5" : "0");
}

// Capture ---------------------------------------------------------------------------------

double PTPNikonCamera::startExposure()
{
    double delay = 0;
    if (propertyIsSupported(code::exposureDelayMode)) {
        // The on and off values come from the ExposureDelayMode description. Until that has
        // arrived, "0" is sent.
        const auto &mode = useMirrorLockup() ? delayModeOn_ : delayModeOff_;
        setProperty(code::exposureDelayMode, mode.value_or("0"));
        // The delay is returned only when the property exists and mirror lockup is in use.
        if (useMirrorLockup())
            delay = mirrorLockupDelay;
    }
    sendLog("Exposure initiated");
    if (!operationIsSupported(code::initiateCaptureRecInMedia)) {
        PTPCamera::startExposure();
        return delay;
    }
    // beginCapture runs before the request. The second parameter 0 goes along with the autofocus
    // choice, and DeviceReady follows to learn when the camera is done.
    beginCapture();
    send(code::initiateCaptureRecInMedia, {avoidAF() ? captureWithoutAF : captureWithAF, 0});
    send(code::deviceReady, {});
    return delay;
}

void PTPNikonCamera::receiveCapture(const PTPResponse *response)
{
    // Anything other than OK, including no response, ends the capture.
    if (response && response->responseCode == code::ok) {
        noteShutterOpened();
        return;
    }
    // A busy body was asked again for as long as the capture may take (the device waits it
    // out); one that is still busy has not taken the picture.
    send(code::terminateCapture, {0, 0});
    stopPreviewTimer();
    abandonCapture("InitiateCaptureRecInMedia failed " + responseText(response));
}

void PTPNikonCamera::stopExposure()
{
    // The end first: it goes before the work waiting on the device only until the stop.
    send(code::terminateCapture, {0, 0});
    PTPCamera::stopExposure();
    // DeviceReady follows so that the camera's return to ready is seen.
    send(code::deviceReady, {});
}

bool PTPNikonCamera::startsCapture(std::uint16_t operation) const
{
    // Each of these extends the base check with the Nikon capture and terminate operations.
    return operation == code::initiateCaptureRecInMedia || PTPCamera::startsCapture(operation);
}

bool PTPNikonCamera::closesBulb(const PTPRequest &request, std::span<const std::byte> data) const
{
    return request.operationCode == code::terminateCapture || PTPCamera::closesBulb(request, data);
}

bool PTPNikonCamera::waitsOutBusy(std::uint16_t operation) const
{
    return operation == code::initiateCaptureRecInMedia || operation == code::terminateCapture ||
           PTPCamera::waitsOutBusy(operation);
}

// Live view -------------------------------------------------------------------------------

void PTPNikonCamera::stopPreviewTimer()
{
    if (ptpPreviewTimer_)
        ptpPreviewTimer_->invalidate();
    // Reset after invalidating, so later checks see no timer.
    ptpPreviewTimer_.reset();
}

void PTPNikonCamera::reportLiveViewFailed(const std::string &message)
{
    // Not through reportExposureFailed: a live-view failure does not end a running capture.
    if (auto target = delegate())
        target->cameraExposureFailed(self(), message);
}

void PTPNikonCamera::startLiveViewFor(bool temporary)
{
    // The autofocus mode is saved so endLiveViewAndRestore can put it back. -1 means there is
    // nothing to restore.
    tempLiveView_ = temporary;
    const auto autofocus = storedProperty(code::autofocusMode);
    focusMode_ = autofocus ? autofocus->value.intValue() : -1;
    setProperty(code::saveMedia, "1");
    // The prohibit condition is read before live view starts. Its answer decides whether
    // StartLiveView is sent.
    send(code::getDevicePropValue, {code::liveViewProhibitCondition});
    send(code::deviceReady, {});
}

void PTPNikonCamera::startPreview()
{
    // The remaining count is cleared before previewing.
    setRemainingCount(0);
    startLiveViewFor(/*temporary=*/false);
}

void PTPNikonCamera::endLiveViewAndRestore()
{
    send(code::endLiveView, {});
    send(code::deviceReady, {});
    setProperty(code::saveMedia, "0");
    // The saved autofocus mode is sent back only when one was read.
    if (focusMode_ != -1)
        setProperty(code::autofocusMode, decimal(focusMode_));
}

void PTPNikonCamera::stopPreview()
{
    // A LiveViewStatus that still arrives must not start the frames again.
    tempLiveView_ = true;
    stopPreviewTimer();
    endLiveViewAndRestore();
}

void PTPNikonCamera::receiveProhibitCondition(const PTPResponse *response,
                                              const std::optional<std::vector<std::byte>> &inData)
{
    // A failed request or fewer than 4 bytes stops the frames and is reported.
    if (!response || response->responseCode != code::ok || !inData || inData->size() < 4) {
        stopPreviewTimer();
        reportLiveViewFailed("LiveViewProhibiCondition failed " + responseText(response));
        return;
    }
    PTPReadCursor cursor(*inData);
    const std::uint32_t condition = ptpReadUInt32(cursor);
    // Condition 0 starts live view. The frames start later, when a LiveViewStatus description
    // reports a non-zero value.
    if (condition == 0) {
        send(code::startLiveView, {});
        return;
    }
    // For example, 0x00104000 has bits 20 and 14 set, and appends "Card not formatted" and "No
    // memory card is inserted in the camera".
    char text[48];
    std::snprintf(text, sizeof text, "LiveViewProhibitCondition 0x%08x", condition);
    std::string message = text;
    for (const ProhibitBit &bit : prohibitBits) {
        if (condition & (std::uint32_t{1} << bit.bit))
            message += bit.text;
    }
    stopPreviewTimer();
    reportLiveViewFailed(message);
}

void PTPNikonCamera::reactToLiveViewStatus(const PTPProperty &property)
{
    // Status 0 means live view has ended, so the frames stop.
    if (property.value.intValue() == 0) {
        stopPreviewTimer();
        return;
    }
    // Live view started only to focus drives the lens instead of starting the frames.
    if (tempLiveView_) {
        // Drive once: the status may be reported again while the lens moves.
        const std::int32_t steps = std::exchange(focusSteps_, 0);
        if (steps != 0)
            driveLens(steps);
        return;
    }
    // Any earlier timer is stopped first, so only one repeating timer asks for frames.
    stopPreviewTimer();
    ptpPreviewTimer_ = scheduleOnQueue(previewInterval, /*repeats=*/true,
                                       [](PTPCamera &camera) { camera.getPreviewImage(); });
}

void PTPNikonCamera::getPreviewImage()
{
    // A frame still on its way: the next tick asks again.
    if (frameInFlight_)
        return;
    frameInFlight_ = send(code::getLiveViewImg, {});
}

void PTPNikonCamera::receiveLiveViewImage(const PTPRequest &request, const PTPResponse *response,
                                          const std::optional<std::vector<std::byte>> &inData)
{
    // Busy answers are retried up to busyRetryLimit times. After that, the frames stop and the
    // failure is reported.
    if (response && response->responseCode == code::deviceBusy) {
        sendDebug("PTPResponseCodeDeviceBusy");
        if (retryWhileBusy(request))
            return;
        stopPreviewTimer();
        reportLiveViewFailed("The camera stayed busy: no live view frame after " +
                             std::to_string(busyRetryLimit) + " tries");
        return;
    }
    if (!response || response->responseCode != code::ok || !inData) {
        reportLiveViewFailed("No data received " + responseText(response));
        stopPreviewTimer();
        return;
    }
    std::string problem;
    // The frame gives the visible rectangle and where the JPEG begins in the data.
    const auto frame = ptpNikonReadLiveViewFrame(*inData, problem);
    if (!frame) {
        stopPreviewTimer();
        reportLiveViewFailed(problem);
        return;
    }
    if (auto target = delegate())
        target->cameraFrame(self(), frame->left, frame->top, frame->width, frame->height);
    setRemainingCount(0);
    // The JPEG runs from its offset to the end of the data.
    const std::vector<std::byte> jpeg(
        inData->begin() + static_cast<std::ptrdiff_t>(frame->jpegOffset), inData->end());
    // Each frame is handed on as a finished exposure named preview.jpeg.
    reportExposureDone(jpeg, "preview.jpeg");
}

// Focus -----------------------------------------------------------------------------------

void PTPNikonCamera::driveLens(std::int32_t steps)
{
    // Direction 1 moves by a positive count and 2 by a negative one. The magnitude is negated in
    // 64 bits, so -2147483648 does not overflow. For example, -50 sends {2, 50}.
    if (steps > 0)
        send(code::mfDrive, {1, static_cast<std::uint32_t>(steps)});
    else if (steps < 0)
        send(code::mfDrive, {2, static_cast<std::uint32_t>(-static_cast<std::int64_t>(steps))});
}

void PTPNikonCamera::focus(std::int32_t steps)
{
    // Zero steps do nothing: no property change and no live view.
    if (steps == 0)
        return;
    const auto afFocus = storedProperty(code::liveViewAFFocus);
    // Live-view autofocus is switched to 0 before the lens is driven.
    if (afFocus && afFocus->value.intValue() != 0)
        setProperty(code::liveViewAFFocus, "0");
    // While previewing, the lens moves now. Otherwise the steps wait in focusSteps_ until
    // temporary live view reports its status.
    if (isPreviewing()) {
        driveLens(steps);
        return;
    }
    focusSteps_ = steps;
    startLiveViewFor(/*temporary=*/true);
}

void PTPNikonCamera::receiveFocusDrive(const PTPResponse *response)
{
    // A failed or missing response is reported to the delegate, and live view is left running.
    if (!response || response->responseCode != code::ok) {
        if (auto target = delegate())
            target->cameraFocusFailed(self(), "MfDrive failed " + responseText(response));
        return;
    }
    // The lens settles before live view ends; the timer fires on the main run loop and the
    // rest runs on the device queue like every other step.
    const bool scheduled =
        scheduleOnQueue(focusSettleDelay, /*repeats=*/false, [](PTPCamera &camera) {
            static_cast<PTPNikonCamera &>(camera).finishFocusDrive();
        }) != nullptr;
    // When no timer could be scheduled, the drive finishes at once.
    if (!scheduled)
        finishFocusDrive();
}

void PTPNikonCamera::finishFocusDrive()
{
    // Only live view started for focusing is ended. A preview the user started keeps running.
    if (tempLiveView_)
        endLiveViewAndRestore();
    if (auto target = delegate())
        target->cameraFocusDone(self());
}

// Property descriptions -------------------------------------------------------------------

void PTPNikonCamera::reportFlashCompensation(const PTPProperty &property)
{
    const auto step = storedProperty(code::evStep);
    // Step value 0 gives an increment of 2, anything else 3. The labels are value times one sixth:
    // from -18 by 2, -18 shows as "-3.0" and -16 as "-2.7".
    const std::int64_t increment = !step || step->value.intValue() == 0 ? 2 : 3;
    std::vector<std::string> values;
    std::vector<std::string> labels;
    // A camera that gives no range gets empty lists, and a huge one is cut short.
    if (property.min.isInteger() && property.max.isInteger()) {
        const std::int64_t minimum = property.min.intValue();
        const std::int64_t maximum = property.max.intValue();
        for (std::int64_t value = minimum;
             value <= maximum && values.size() < flashCompensationMaxValues; value += increment) {
            values.push_back(std::to_string(value));
            char label[32];
            std::snprintf(label, sizeof label, "%.1f", static_cast<double>(value) * 0.16666);
            labels.push_back(label);
        }
    }
    if (auto target = delegate())
        target->cameraPropertyChanged(self(), property.propertyCode, property.value.text(), values,
                                      labels, property.readOnly);
}

void PTPNikonCamera::reportFocusModeChoices(const PTPProperty &property)
{
    auto target = delegate();
    if (!target)
        return;
    const bool liveView = property.propertyCode == code::liveViewAFFocus;
    // Value 3 is reported as a single read-only choice, "M (fixed)".
    if (property.value.intValue() == 3) {
        target->cameraPropertyChanged(self(), property.propertyCode, std::string("3"), {"3"},
                                      {"M (fixed)"}, /*readOnly=*/true);
        return;
    }
    // A maximum of 1 offers only the first two modes.
    const bool twoModes = property.max.isInteger() && property.max.intValue() == 1;
    std::vector<std::string> values;
    std::vector<std::string> labels;
    // Live-view autofocus uses the values 0, 2, 4. The other property uses 0, 1, 2, 4.
    if (liveView) {
        values =
            twoModes ? std::vector<std::string>{"0", "2"} : std::vector<std::string>{"0", "2", "4"};
        labels = twoModes ? std::vector<std::string>{"AF-S", "AF-F"}
                          : std::vector<std::string>{"AF-S", "AF-F", "M"};
    } else {
        values = twoModes ? std::vector<std::string>{"0", "1"}
                          : std::vector<std::string>{"0", "1", "2", "4"};
        labels = twoModes ? std::vector<std::string>{"AF-S", "AF-C"}
                          : std::vector<std::string>{"AF-S", "AF-C", "AF-A", "M"};
    }
    target->cameraPropertyChanged(self(), property.propertyCode, property.value.text(), values,
                                  labels, property.readOnly);
}

static bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void PTPNikonCamera::processPropertyDescription(const std::shared_ptr<PTPProperty> &property)
{
    // A null description goes straight to the base class.
    if (!property)
        return PTPCamera::processPropertyDescription(property);
    const std::uint16_t propertyCode = property->propertyCode;
    switch (propertyCode) {
    case code::compressionSetting: {
        // Only names ending in a listed suffix use the Nikon numbering. "NIKON D850" ends in
        // "D850". Others fall through to the base class.
        const std::string model = upperCased(PTPCamera::name());
        if (std::ranges::none_of(nikonCompressionSuffixes,
                                 [&](std::string_view suffix) { return endsWith(model, suffix); }))
            break;
        // Values from 8 up take raw plus JPEG, so two images arrive per shot.
        setImagesPerShot(property->value.intValue() >= 8 ? 2 : 1);
        return mapValueList(*property, nikon::compressionSettingLabels());
    }
    case code::whiteBalance:
    case code::flashMode:
    case code::exposureProgramMode:
    case code::stillCaptureMode:
    case code::focusMeteringMode:
        // These five codes rely on standardPropertyLabels having an entry for each of them.
        return mapValueList(*property, *nikon::standardPropertyLabels(propertyCode));
    case code::focusMode:
        // Bodies with AutofocusMode show that instead; others show this one in its place.
        if (propertyIsSupported(code::autofocusMode))
            return;
        // Reported under the AutofocusMode code and read-only.
        property->propertyCode = code::autofocusMode;
        property->readOnly = true;
        return mapValueList(*property, *nikon::standardPropertyLabels(code::focusMode));
    case code::exposureDelayMode: {
        // Only a maximum of 1 or 3 is mapped here. The on value is "1", and the off value is "0"
        // or "3" to match. Other maximums go to the base class.
        const std::int32_t maximum = property->max.isInteger() ? property->max.intValue() : -1;
        if (maximum != 1 && maximum != 3)
            break;
        delayModeOn_ = "1";
        delayModeOff_ = maximum == 1 ? "0" : "3";
        return mapValueInterval(*property, nikon::exposureDelayLabels(maximum == 3));
    }
    case code::evStep:
        // The compensation descriptions are asked for again, because their lists are built from
        // this step.
        mapValueInterval(*property, *nikon::vendorPropertyLabels(propertyCode));
        // The compensation lists depend on the step.
        send(code::getDevicePropDesc, {code::exposureBiasCompensation});
        send(code::getDevicePropDesc, {code::flashExposureCompensation});
        send(code::getDevicePropDesc, {code::externalFlashCompensation});
        return;
    case code::externalFlashCompensation:
    case code::flashExposureCompensation:
        return reportFlashCompensation(*property);
    case code::lensID: {
        property->type = 0xFFFF;
        const auto lens = nikon::lensName(property->value.intValue());
        if (auto target = delegate()) {
            // The delegate gets the lens name when it is known, and no value otherwise.
            if (lens)
                target->cameraPropertyChanged(self(), propertyCode, *lens, /*readOnly=*/true);
            else
                target->cameraPropertyChanged(self(), propertyCode, /*readOnly=*/true);
        }
        return;
    }
    case code::autofocusMode:
    case code::liveViewAFFocus:
        return reportFocusModeChoices(*property);
    case code::acPower:
        // A change in AC power re-reads the battery level.
        send(code::getDevicePropDesc, {code::batteryLevel});
        return;
    case code::liveViewStatus:
        return reactToLiveViewStatus(*property);
    default:
        // Vendor codes that have a label table are mapped here. The rest go to the base class.
        if (const auto *labels = nikon::vendorPropertyLabels(propertyCode))
            return mapValueInterval(*property, *labels);
        break;
    }
    PTPCamera::processPropertyDescription(property);
}

} // namespace orbiscribe
