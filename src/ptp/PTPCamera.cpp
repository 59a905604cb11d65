// PTPCamera: the session, the connect flow, completions, events, properties, capture, download.
#include "ptp/PTPCamera.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/imagecapture/CameraFileName.h"
#include "platform/io/DescriptorIO.h"
#include "platform/storage/DownloadFolder.h"
#include "ptp/PTPCodec.h"
#include "ptp/PTPDateTime.h"
#include "ptp/PTPDelegateProtocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

namespace orbiscribe {

namespace code {
constexpr std::uint16_t getDeviceInfo = 0x1001;
constexpr std::uint16_t openSession = 0x1002;
constexpr std::uint16_t getStorageIDs = 0x1004;
constexpr std::uint16_t initiateCapture = 0x100E;
constexpr std::uint16_t deleteObject = 0x100B;
constexpr std::uint16_t getObjectInfo = 0x1008;
constexpr std::uint16_t getObject = 0x1009;
constexpr std::uint16_t terminateOpenCapture = 0x1018;
constexpr std::uint16_t initiateOpenCapture = 0x101C;
constexpr std::uint16_t getDevicePropDesc = 0x1014;
constexpr std::uint16_t getDevicePropValue = 0x1015;
constexpr std::uint16_t setDevicePropValue = 0x1016;
constexpr std::uint16_t ok = 0x2001;
constexpr std::uint16_t invalidObjectHandle = 0x2009;
constexpr std::uint16_t deviceBusy = 0x2019;
constexpr std::uint16_t objectAdded = 0x4002;
constexpr std::uint16_t devicePropChanged = 0x4006;
constexpr std::uint16_t storeFull = 0x400A;
constexpr std::uint16_t deviceReset = 0x400B;
constexpr std::uint16_t captureComplete = 0x400D;
constexpr std::uint16_t batteryLevel = 0x5001;
constexpr std::uint16_t imageSize = 0x5003;
constexpr std::uint16_t compressionSetting = 0x5004;
constexpr std::uint16_t whiteBalance = 0x5005;
constexpr std::uint16_t fNumber = 0x5007;
constexpr std::uint16_t focalLength = 0x5008;
constexpr std::uint16_t focusMode = 0x500A;
constexpr std::uint16_t exposureMeteringMode = 0x500B;
constexpr std::uint16_t flashMode = 0x500C;
constexpr std::uint16_t exposureTime = 0x500D;
constexpr std::uint16_t exposureProgramMode = 0x500E;
constexpr std::uint16_t exposureIndex = 0x500F;
constexpr std::uint16_t exposureBiasCompensation = 0x5010;
constexpr std::uint16_t stillCaptureMode = 0x5013;
constexpr std::uint16_t focusMeteringMode = 0x501C;
} // namespace code

// The standard value labels.
static const PTPValueLabelMap compressionSettingLabels{
    {0, "JPEG Basic"}, {1, "JPEG Norm"},        {2, "JPEG Fine"},       {3, "TIFF-RGB"},
    {4, "RAW"},        {5, "RAW + JPEG Basic"}, {6, "RAW + JPEG Norm"}, {7, "RAW + JPEG Fine"}};
static const PTPValueLabelMap whiteBalanceLabels{
    {1, "Manual"},      {2, "Auto"},         {3, "One-push Auto"}, {4, "Daylight"},
    {5, "Fluorescent"}, {6, "Incandescent"}, {7, "Flash"}};
static const PTPValueLabelMap focusModeLabels{{1, "Manual"}, {2, "Automatic"}, {3, "Macro"}};
static const PTPValueLabelMap exposureMeteringModeLabels{
    {1, "Average"}, {2, "Center-Weighted Average"}, {3, "Multi-spot"}, {4, "Center-spot"}};
static const PTPValueLabelMap flashModeLabels{{0, "Undefined"},
                                              {1, "Automatic flash"},
                                              {2, "Flash off"},
                                              {3, "Fill flash"},
                                              {4, "Automatic Red-eye Reduction"},
                                              {5, "Red-eye fill flash"},
                                              {6, "External sync"}};
static const PTPValueLabelMap exposureProgramModeLabels{
    {1, "Manual"}, {2, "Program"}, {3, "Aperture priority"}, {4, "Shutter priority"}};
static const PTPValueLabelMap stillCaptureModeLabels{
    {1, "Single shot"}, {2, "Continuous"}, {3, "Timelapse"}};
static const PTPValueLabelMap focusMeteringModeLabels{{1, "Center-spot"}, {2, "Multi-spot"}};

static std::string format(const char *pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// The label of a value without a map entry: its 32-bit integer in hexadecimal, so that a
// negative value reads 0xfffffffe and not sixteen digits.
static std::string hexLabel(std::int64_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x",
                  static_cast<unsigned>(static_cast<std::uint32_t>(value)));
    return text;
}

// An absent record shows as "(null)" in the log lines.
static std::string describe(const PTPRequest *record)
{
    return record ? record->description() : "(null)";
}

static std::optional<std::string> valueText(const PTPValue &value)
{
    if (value.isAbsent())
        return std::nullopt;
    return value.text();
}

static std::vector<std::string> supportedTexts(const PTPProperty &property)
{
    std::vector<std::string> texts;
    if (property.supportedValues) {
        for (const PTPValue &value : *property.supportedValues)
            texts.push_back(value.text());
    }
    return texts;
}

// The integer a map is keyed by and a label scales: the value's signed 32-bit view, so an
// unsigned 0xFFFFFFFF finds the entry for -1 as the vendor maps write it.
static std::int64_t mapKey(const PTPValue &value)
{
    return value.intValue();
}

PTPCamera::PTPCamera(std::shared_ptr<ICCameraDevice> device,
                     std::weak_ptr<PTPDelegateProtocol> delegate, PTPCameraEnvironment environment)
    : icCamera_(std::move(device))
    , delegate_(std::move(delegate))
    , environment_(std::move(environment))
{}

PTPCamera::~PTPCamera()
{
    if (ptpEventTimer_)
        ptpEventTimer_->invalidate();
    if (captureWatchdog_)
        captureWatchdog_->invalidate();
    if (downloadFolder_) {
        std::error_code ignored;
        std::filesystem::remove_all(*downloadFolder_, ignored);
    }
}

void PTPCamera::sendDebug(const std::string &message)
{
    if (auto target = delegate())
        target->debug(message);
}

void PTPCamera::sendLog(const std::string &message)
{
    if (auto target = delegate())
        target->log(message);
}

std::string PTPCamera::name() const
{
    return icCamera_->name();
}

std::uint16_t PTPCamera::extension() const
{
    return 0;
}

std::shared_ptr<PTPRequest> PTPCamera::requestClass() const
{
    return std::make_shared<PTPRequest>();
}

std::shared_ptr<PTPResponse> PTPCamera::responseClass() const
{
    return std::make_shared<PTPResponse>();
}

std::shared_ptr<PTPEvent> PTPCamera::eventClass() const
{
    return std::make_shared<PTPEvent>();
}

std::shared_ptr<PTPProperty> PTPCamera::propertyClass() const
{
    return std::make_shared<PTPProperty>();
}

std::shared_ptr<PTPDeviceInfo> PTPCamera::deviceInfoClass() const
{
    return std::make_shared<PTPDeviceInfo>();
}

void PTPCamera::didRemoveDevice(ICCameraDevice &)
{
    stopEventTimer();
    giveUpBusyRemovals("it was disconnected");
    bulbEndGoesFirst_ = false;
    // A download under way fails on its own; a capture with nothing announced would not.
    if (captureState_ == CaptureState::awaitingObject)
        abandonCapture("The camera was disconnected during the capture");
    if (auto target = delegate())
        target->cameraRemoved(self());
}

void PTPCamera::requestOpenSession()
{
    queue().async([weak = weak_from_this()] {
        if (auto camera = weak.lock(); camera && !camera->connect_.isConnected())
            camera->beginConnect();
    });
    icCamera_->requestOpenSession();
}

void PTPCamera::requestCloseSession()
{
    queue().async([weak = weak_from_this()] {
        auto camera = weak.lock();
        if (!camera)
            return;
        camera->unlock();
        camera->icCamera_->requestCloseSession();
    });
}

void PTPCamera::requestEnableTethering()
{
    if (icCamera_->offersEnableTethering())
        icCamera_->requestEnableTethering();
}

void PTPCamera::checkForEvent()
{
    sendDebug("Checking for event");
}

static bool listHolds(const std::optional<std::vector<std::uint16_t>> &codes, std::uint16_t code)
{
    return codes && std::ranges::find(*codes, code) != codes->end();
}

bool PTPCamera::operationIsSupported(std::uint16_t code) const
{
    return info_ && listHolds(info_->operationsSupported, code);
}

bool PTPCamera::propertyIsSupported(std::uint16_t code) const
{
    return info_ && listHolds(info_->propertiesSupported, code);
}

void PTPCamera::getPreviewImage()
{}

void PTPCamera::processEvent(const PTPEvent &event)
{
    switch (event.eventCode) {
    case code::objectAdded:
        objectAdded_ = true;
        if (captureState_ == CaptureState::awaitingObject)
            captureState_ = CaptureState::awaitingFile;
        break;
    case code::captureComplete:
        if (objectAdded_) {
            objectAdded_ = false;
        } else if (captureState_ == CaptureState::awaitingObject) {
            // Some cameras send the capture's events the other way round: its ObjectAdded may
            // still come, within the capture's time (its watchdog says otherwise).
            captureCompletedFirst_ = true;
            sendLog("The camera completed capture " + std::to_string(captureGeneration_) +
                    " before announcing its picture");
        } else {
            sendLog("Image data out of sequence");
        }
        break;
    // Events after which the running capture makes no object.
    case code::storeFull:
        if (captureState_ == CaptureState::awaitingObject)
            abandonCapture("The camera's storage is full");
        break;
    case code::deviceReset:
        if (captureState_ == CaptureState::awaitingObject)
            abandonCapture("The camera was reset during the capture");
        break;
    case code::devicePropChanged:
        rereadChangedProperty(static_cast<std::uint16_t>(event.parameter1));
        break;
    default:
        break;
    }
}

// One read per change, merged with a read of the same property still waiting (it will see this
// change too), and sent behind captures and stops: a camera that reports changes without end, or
// answers each read with another change, must neither multiply the reads nor hold up a capture.
void PTPCamera::rereadChangedProperty(std::uint16_t propertyCode)
{
    if (changedPropertyReads_.contains(propertyCode))
        return;
    auto request = requestClass();
    request->operationCode = code::getDevicePropDesc;
    request->numberOfParameters = 1;
    request->parameter1 = propertyCode;
    changedPropertyReads_.emplace(propertyCode, request);
    std::vector<std::byte> command = request->commandBuffer();
    icCamera_->requestSendPTPCommandInBackground(
        command, std::nullopt,
        [weak = weak_from_this(), command, request](std::optional<std::vector<std::byte>> inData,
                                                    std::optional<std::vector<std::byte>> response,
                                                    std::optional<ICError> error) {
            if (auto camera = weak.lock())
                camera->didSendPTPCommand(command, inData, response, error, request);
        });
}

void PTPCamera::mapValueList(const PTPProperty &property, const PTPValueLabelMap &map)
{
    auto target = delegate();
    if (!target)
        return;
    if (property.value.isAbsent())
        return target->cameraPropertyChanged(self(), property.propertyCode, std::nullopt, {}, {},
                                             /*readOnly=*/true);
    std::vector<std::string> values;
    std::vector<std::string> labels;
    if (property.supportedValues) {
        for (const PTPValue &value : *property.supportedValues) {
            values.push_back(value.text());
            const auto found = map.find(mapKey(value));
            labels.push_back(found != map.end() ? found->second : hexLabel(mapKey(value)));
        }
    }
    target->cameraPropertyChanged(self(), property.propertyCode, property.value.text(), values,
                                  labels, property.readOnly);
}

void PTPCamera::mapValueInterval(const PTPProperty &property, const PTPValueLabelMap &map)
{
    auto target = delegate();
    if (!target)
        return;
    // The map is ordered by its integer keys already.
    std::vector<std::string> values;
    std::vector<std::string> labels;
    for (const auto &[key, label] : map) {
        values.push_back(std::to_string(key));
        labels.push_back(label);
    }
    target->cameraPropertyChanged(self(), property.propertyCode, valueText(property.value), values,
                                  labels, property.readOnly);
}

void PTPCamera::reportListProperty(const PTPProperty &property,
                                   const std::vector<std::string> &labels)
{
    if (auto target = delegate())
        target->cameraPropertyChanged(self(), property.propertyCode, valueText(property.value),
                                      supportedTexts(property), labels, property.readOnly);
}

std::string PTPCamera::exposureTimeLabel(std::int32_t value)
{
    switch (value) {
    case 1:
        return "1/8000 s";
    case 3:
        return "1/3200 s";
    case 6:
        return "1/1600 s";
    case 12:
        return "1/800 s";
    case 15:
        return "1/640 s";
    case 80:
        return "1/125 s";
    case -3:
        return "Time";
    case -1:
        return "Bulb";
    default:
        break;
    }
    // Zero and other negative values would divide by zero or give a negative time.
    if (value <= 0)
        return hexLabel(static_cast<std::uint32_t>(value));
    if (value > 9999)
        return format("%g s", value / 10000.0);
    if (value > 99)
        return format("1/%g s", std::round(10000.0 / value));
    return format("1/%g s", std::round(1000.0 / value) * 10);
}

// A number divided by 100 with truncation, keeping its width and signedness.
static PTPValue hundredth(const PTPValue &value)
{
    const auto integer = value.integer();
    if (!integer)
        return value;
    if (integer->isSigned)
        return PTPValue::fromSigned(integer->asInt64() / 100, integer->width);
    return PTPValue::fromUnsigned(integer->asUInt64() / 100, integer->width);
}

void PTPCamera::processPropertyDescription(const std::shared_ptr<PTPProperty> &property)
{
    auto target = delegate();
    if (!property) {
        sendDebug("Ignored (null)");
        return;
    }
    auto labelsOf = [&](auto label) {
        std::vector<std::string> labels;
        if (property->supportedValues) {
            for (const PTPValue &value : *property->supportedValues)
                labels.push_back(label(value));
        }
        return labels;
    };

    switch (property->propertyCode) {
    case code::imageSize:
    case code::exposureIndex:
        return reportListProperty(*property, supportedTexts(*property));
    case code::compressionSetting: {
        const std::int32_t setting = property->value.intValue();
        imagesPerShot_ = setting >= 5 && setting <= 7 ? 2 : 1;
        return mapValueList(*property, compressionSettingLabels);
    }
    case code::whiteBalance:
        return mapValueList(*property, whiteBalanceLabels);
    case code::focusMode:
        return mapValueList(*property, focusModeLabels);
    case code::exposureMeteringMode:
        return mapValueList(*property, exposureMeteringModeLabels);
    case code::flashMode:
        return mapValueList(*property, flashModeLabels);
    case code::exposureProgramMode:
        return mapValueList(*property, exposureProgramModeLabels);
    case code::stillCaptureMode:
        return mapValueList(*property, stillCaptureModeLabels);
    case code::focusMeteringMode:
        return mapValueList(*property, focusMeteringModeLabels);
    case code::fNumber:
        return reportListProperty(*property, labelsOf([](const PTPValue &value) {
            return format("f/%g", mapKey(value) / 100.0);
        }));
    case code::focalLength:
        if (target)
            target->cameraPropertyChanged(self(), property->propertyCode,
                                          hundredth(property->value), hundredth(property->min),
                                          hundredth(property->max), PTPValue(), /*readOnly=*/true);
        return;
    case code::exposureTime:
        return reportListProperty(*property, labelsOf([](const PTPValue &value) {
            return exposureTimeLabel(value.intValue());
        }));
    case code::exposureBiasCompensation:
        return reportListProperty(*property, labelsOf([](const PTPValue &value) {
            return format("%.1f", std::round(mapKey(value) / 100.0) / 10);
        }));
    default:
        break;
    }

    // The general rule.
    PTPProperty shown = *property;
    if (shown.propertyCode == code::batteryLevel)
        shown.supportedValues.reset();
    if (shown.supportedValues)
        return reportListProperty(shown, supportedTexts(shown));
    if (shown.type >= 0x0001 && shown.type <= 0x0008) {
        if (target)
            target->cameraPropertyChanged(self(), shown.propertyCode, shown.value, shown.min,
                                          shown.max, shown.step, shown.readOnly);
        return;
    }
    if (shown.type == 0x0009 || shown.type == 0x000A) {
        if (target)
            target->cameraPropertyChanged(self(), shown.propertyCode, shown.value.text(),
                                          /*readOnly=*/true);
        return;
    }
    if (shown.type == 0xFFFF) {
        if (target)
            target->cameraPropertyChanged(self(), shown.propertyCode, shown.value.text(),
                                          shown.readOnly);
        return;
    }
    sendDebug("Ignored " + shown.description());
}

void PTPCamera::processConnect()
{
    // The generic class can expose once it is connected, never while it connects.
    if (exposesOnConnect_) {
        if (auto target = delegate())
            target->cameraCanExposure(self());
    }
    connect_.connected();
    sendLog("Initialized " + (info_ ? info_->debugDescription() : std::string("(null)")) + "\n");
    if (auto target = delegate())
        target->cameraConnected(self());
}

void PTPCamera::startEventTimer()
{
    stopEventTimer();
    ptpEventTimer_ =
        scheduleOnQueue(0.5, /*repeats=*/true, [](PTPCamera &camera) { camera.checkForEvent(); });
}

std::shared_ptr<AppleTimer> PTPCamera::scheduleOnQueue(double seconds, bool repeats,
                                                       std::function<void(PTPCamera &)> block)
{
    if (!environment_.timerFactory)
        return nullptr;
    // The timer holds the camera weakly and hops onto the device queue each time it fires.
    std::weak_ptr<PTPCamera> weak = weak_from_this();
    auto shared = std::make_shared<std::function<void(PTPCamera &)>>(std::move(block));
    return environment_.timerFactory(seconds, repeats, [weak, shared] {
        auto camera = weak.lock();
        if (!camera)
            return;
        camera->queue().async([weak, shared] {
            if (auto target = weak.lock())
                (*shared)(*target);
        });
    });
}

void PTPCamera::stopEventTimer()
{
    if (!ptpEventTimer_)
        return;
    ptpEventTimer_->invalidate();
    ptpEventTimer_.reset();
}

std::shared_ptr<PTPDeviceInfo>
PTPCamera::readDeviceInfo(const PTPResponse *response,
                          const std::optional<std::vector<std::byte>> &inData)
{
    std::shared_ptr<PTPDeviceInfo> parsed;
    if (response && response->responseCode == code::ok && inData) {
        parsed = deviceInfoClass();
        if (!parsed->readDataset(*inData))
            parsed.reset();
    }
    if (!parsed) {
        sendLog("Received response " + (response ? response->description() : "(null)") +
                " for getting device info");
        failConnect(PTPConnect::unreadable(name(), "device information"));
        return nullptr;
    }
    // Without its lists nothing tells what the camera can do: connected, it could do nothing.
    if (!parsed->holdsLists()) {
        sendLog("The device information of " + name() + " ended after " +
                std::to_string(inData->size()) + " bytes, " + std::to_string(parsed->fieldsRead) +
                " of its fields whole");
        failConnect(PTPConnect::deviceInformationCutShort(name(), parsed->fieldsRead));
        return nullptr;
    }
    // Bodies end it early, before their serial number: their settings are kept all the same.
    if (!parsed->properties)
        parsed->properties.emplace();
    return parsed;
}

void PTPCamera::processRequest(const PTPRequest &request, const PTPResponse *response,
                               const std::optional<std::vector<std::byte>> &inData)
{
    const bool ok = response && response->responseCode == code::ok;
    switch (request.operationCode) {
    case code::getDeviceInfo: {
        std::shared_ptr<PTPDeviceInfo> parsed = readDeviceInfo(response, inData);
        if (!parsed)
            return;
        sendDebug("Recieved device info, default camera type.");
        info_ = std::move(parsed);
        exposesOnConnect_ = operationIsSupported(code::initiateCapture);
        if (info_->propertiesSupported) {
            for (std::uint16_t property : *info_->propertiesSupported)
                sendPTPRequest(code::getDevicePropDesc, property);
        }
        sendPTPRequest(code::getStorageIDs);
        return;
    }
    case code::getStorageIDs:
        // The connect's last step; refused, the connect judged it already: a body without a
        // card connects all the same.
        if (!connect_.isUnderWay())
            return;
        if (!ok)
            sendLog("Connecting " + name() + " without its storage: " +
                    PTPConnect::answerInWords(response ? response->responseCode : 0));
        // Connected from here: what the make sends as it connects is no step of the connect.
        connect_.connected();
        processConnect();
        startEventTimer();
        return;
    case code::getDevicePropDesc: {
        const auto propertyCode = static_cast<std::uint16_t>(request.parameter1);
        // Read again once the camera is ready, so that the value shown is never an old one.
        if (response && response->responseCode == code::deviceBusy && connect_.isConnected()) {
            if (readBusy(propertyCode, [propertyCode](PTPCamera &camera) {
                    camera.rereadChangedProperty(propertyCode);
                }) == PTPPropertyRetries::BusyRead::givenUp)
                reportPropertyNotRead(propertyCode);
            return;
        }
        std::shared_ptr<PTPProperty> property;
        if (inData) {
            property = propertyClass();
            if (!property->readDataset(*inData))
                property.reset();
        }
        sendDebug("Translated to " + (property ? property->description() : std::string()));
        if (property && info_ && info_->properties)
            (*info_->properties)[property->propertyCode] = property;
        if (property)
            propertyValueRead(*property);
        // Owed since the camera stayed busy, a read answered without the value is asked again:
        // what it said before is not its value now.
        else if (response && !readOwed(propertyCode))
            readAnswered(propertyCode);
        processPropertyDescription(property);
        return;
    }
    case code::setDevicePropValue: {
        const auto propertyCode = static_cast<std::uint16_t>(request.parameter1);
        return setAnswered(
            propertyCode, response,
            [propertyCode](PTPCamera &camera, const std::string &value) {
                if (auto data = camera.encodePropertyValue(propertyCode, value))
                    camera.sendPTPRequest(code::setDevicePropValue, propertyCode, std::move(*data));
            },
            [propertyCode](PTPCamera &camera) {
                camera.sendPTPRequest(code::getDevicePropDesc, propertyCode);
            });
    }
    default:
        return;
    }
}

void PTPCamera::didSendPTPCommand(std::span<const std::byte>,
                                  const std::optional<std::vector<std::byte>> &inData,
                                  const std::optional<std::vector<std::byte>> &response,
                                  const std::optional<ICError> &error,
                                  const std::shared_ptr<PTPRequest> &contextInfo)
{
    // A change reported from here on needs a read of its own.
    if (contextInfo && contextInfo->operationCode == code::getDevicePropDesc) {
        const auto waiting =
            changedPropertyReads_.find(static_cast<std::uint16_t>(contextInfo->parameter1));
        if (waiting != changedPropertyReads_.end() && waiting->second == contextInfo)
            changedPropertyReads_.erase(waiting);
    }
    // The answer to a step of a connect given up, or begun again, is not acted on: a retry
    // sends every step again.
    if (connect_.isStale(connect_.answering())) {
        sendDebug("Dropped " + describe(contextInfo.get()) + ": its connect was given up");
        return;
    }
    const bool stepOfConnect = connect_.answering() != 0 && contextInfo;
    if (stepOfConnect)
        connect_.stepAnswered(connectStep(contextInfo->operationCode));
    if (!response) {
        sendDebug("Completed " + describe(contextInfo.get()) + " with error " +
                  (error ? error->localizedDescription : std::string("(null)")));
        if (contextInfo && contextInfo == bulbEndRequest_)
            checkBulbEnd(nullptr);
        if (stepOfConnect)
            connectStepFailed(*contextInfo, nullptr, error);
        return;
    }
    const std::shared_ptr<PTPResponse> parsed = parseResponse(response);
    const std::string responseText = parsed ? parsed->description() : "(null)";
    if (parsed && contextInfo && parsed->responseCode == code::ok &&
        startsCapture(contextInfo->operationCode))
        captureFiles_.startAccepted(parsed->transactionID, captureGeneration_);
    if (contextInfo && contextInfo == bulbEndRequest_)
        checkBulbEnd(parsed.get());
    if (inData)
        sendDebug("Completed " + describe(contextInfo.get()) + " with " + responseText + " and " +
                  std::to_string(inData->size()) + "b");
    else
        sendDebug("Completed " + describe(contextInfo.get()) + " with " + responseText);
    // A step of the connect refused, unreadable, or still answered busy when the connect's wait
    // ran out: the camera is not ready, and the answer is no result (a property left out would
    // stay unknown); a retry reads everything again.
    if (stepOfConnect && connectStepFailed(*contextInfo, parsed.get(), std::nullopt))
        return;
    // A camera that answers is ready to be asked what it would not say while it stayed busy.
    if (parsed && parsed->responseCode != code::deviceBusy && connect_.isConnected())
        propertyRetries_.cameraAnswered();
    if (!contextInfo)
        return;
    processRequest(*contextInfo, parsed.get(), inData);
}

void PTPCamera::setProperty(std::uint16_t propertyCode, const std::string &value)
{
    auto data = encodePropertyValue(propertyCode, value);
    if (!data)
        return;
    setAsked(propertyCode, value);
    sendPTPRequest(code::setDevicePropValue, propertyCode, std::move(*data));
}

void PTPCamera::setAnswered(std::uint16_t propertyCode, const PTPResponse *response,
                            std::function<void(PTPCamera &, const std::string &)> sendAgain,
                            std::function<void(PTPCamera &)> readBack)
{
    // The retries' blocks run only while the camera is there (see afterOnQueue).
    propertyRetries_.setAnswered(
        propertyCode, response ? std::optional(response->responseCode) : std::nullopt,
        [this, sendAgain = std::move(sendAgain)](const std::string &value) {
            sendAgain(*this, value);
        },
        [this, readBack = std::move(readBack)] { readBack(*this); });
}

PTPPropertyRetries::BusyRead PTPCamera::readBusy(std::uint32_t key,
                                                 std::function<void(PTPCamera &)> readAgain)
{
    return propertyRetries_.readBusy(
        key, [this, readAgain = std::move(readAgain)] { readAgain(*this); });
}

void PTPCamera::polledReadBusy(std::uint32_t key, std::function<void(PTPCamera &)> givenUp)
{
    propertyRetries_.polledReadBusy(key, [this, givenUp = std::move(givenUp)] { givenUp(*this); });
}

void PTPCamera::reportNotRead(std::span<const std::uint16_t> propertyCodes, const std::string &what)
{
    sendLog("The camera stayed busy: " + what +
            " could not be read; it is read again as soon as the camera answers");
    if (auto target = delegate()) {
        for (std::uint16_t propertyCode : propertyCodes)
            target->cameraPropertyValueKnown(self(), propertyCode, false);
    }
}

void PTPCamera::reportValuesKnown(std::span<const std::uint16_t> propertyCodes)
{
    if (auto target = delegate()) {
        for (std::uint16_t propertyCode : propertyCodes)
            target->cameraPropertyValueKnown(self(), propertyCode, true);
    }
}

std::vector<std::uint16_t> PTPCamera::storedPropertyCodes() const
{
    std::vector<std::uint16_t> codes;
    if (info_ && info_->properties) {
        for (const auto &[propertyCode, property] : *info_->properties)
            codes.push_back(propertyCode);
    }
    return codes;
}

std::string PTPCamera::propertyLabel(std::uint16_t propertyCode)
{
    if (auto target = delegate()) {
        if (std::string label = target->propertyLabel(self(), propertyCode); !label.empty())
            return label;
    }
    auto property = propertyClass();
    property->propertyCode = propertyCode;
    return property->propertyCodeName();
}

void PTPCamera::afterOnQueue(std::chrono::milliseconds pause, std::function<void()> block)
{
    queue().after(pause, [weak = weak_from_this(), block = std::move(block)] {
        if (auto camera = weak.lock())
            block();
    });
}

std::optional<std::vector<std::byte>> PTPCamera::encodePropertyValue(std::uint16_t propertyCode,
                                                                     const std::string &value)
{
    if (!info_ || !info_->properties)
        return std::nullopt;
    const auto found = info_->properties->find(propertyCode);
    if (found == info_->properties->end() || !found->second)
        return std::nullopt;
    // Decimal, optional sign; text that does not start with a number gives 0.
    const long long number = std::strtoll(value.c_str(), nullptr, 10);
    std::vector<std::byte> data;
    PTPWriteCursor cursor(data);
    switch (found->second->type) {
    case 0x0001:
    case 0x0002:
        ptpWriteUInt8(cursor, static_cast<std::uint64_t>(number));
        break;
    case 0x0003:
    case 0x0004:
        ptpWriteUInt16(cursor, static_cast<std::uint64_t>(number));
        break;
    case 0x0005:
    case 0x0006:
        ptpWriteUInt32(cursor, static_cast<std::uint64_t>(number));
        break;
    case 0x0007:
    case 0x0008:
        ptpWriteUInt64(cursor, static_cast<std::uint64_t>(number));
        break;
    case 0xFFFF:
        // An empty data phase would set the property to nothing: drop the request instead.
        if (ptpWriteString(cursor, value) == ptpWriteStringRefused) {
            sendLog("Not setting " + propertyLabel(propertyCode) + ": the text has more than " +
                    std::to_string(ptpStringMaxUnits) + " characters");
            return std::nullopt;
        }
        break;
    default:
        return std::nullopt;
    }
    return data;
}

void PTPCamera::lock()
{}
void PTPCamera::unlock()
{}
void PTPCamera::startPreview()
{}
void PTPCamera::stopPreview()
{}
void PTPCamera::startBurst()
{}
void PTPCamera::stopBurst()
{}

std::shared_ptr<PTPProperty>
PTPCamera::propertyWithPotentialCodes(std::span<const std::uint16_t> codes) const
{
    if (!info_ || !info_->properties)
        return nullptr;
    for (std::uint16_t candidate : codes) {
        const auto found = info_->properties->find(candidate);
        if (found != info_->properties->end())
            return found->second;
    }
    return nullptr;
}

static constexpr std::array<std::uint16_t, 1> one(std::uint16_t value)
{
    return {value};
}

std::shared_ptr<PTPProperty> PTPCamera::isoSpeedProperty() const
{
    return propertyWithPotentialCodes(one(code::exposureIndex));
}

std::shared_ptr<PTPProperty> PTPCamera::shutterSpeedProperty() const
{
    return propertyWithPotentialCodes(one(code::exposureTime));
}

std::shared_ptr<PTPProperty> PTPCamera::cameraModeProperty() const
{
    return propertyWithPotentialCodes(one(code::exposureProgramMode));
}

std::shared_ptr<PTPProperty> PTPCamera::apertureProperty() const
{
    return propertyWithPotentialCodes(one(code::fNumber));
}

std::shared_ptr<PTPProperty> PTPCamera::whiteBalanceProperty() const
{
    return propertyWithPotentialCodes(one(code::whiteBalance));
}

std::shared_ptr<PTPProperty> PTPCamera::exposureCompensationProperty() const
{
    return propertyWithPotentialCodes(one(code::exposureBiasCompensation));
}

std::shared_ptr<PTPProperty> PTPCamera::imageFormatProperty() const
{
    return nullptr;
}

std::shared_ptr<PTPProperty> PTPCamera::mirrorLockupProperty() const
{
    static constexpr std::uint16_t codes[] = {0xD13A, 0x860F};
    return propertyWithPotentialCodes(codes);
}

std::optional<bool> PTPCamera::isBulb() const
{
    const auto property = propertyWithPotentialCodes(one(code::exposureTime));
    if (!property || !property->value.isInteger())
        return std::nullopt;
    return property->value.intValue() == -1;
}

std::int64_t PTPCamera::batteryLevel() const
{
    return icCamera_->batteryLevel();
}

// How long a capture may take: twice the ExposureTime (a long exposure's dark frame takes as
// long again) plus the margin. None for bulb, which lasts until stopExposure.
static std::optional<double> captureWatchdogSeconds(const PTPProperty *exposureTime)
{
    if (!exposureTime || !exposureTime->value.isInteger())
        return PTPCamera::captureWatchdogMargin;
    const std::int32_t time = exposureTime->value.intValue();
    if (time == -1)
        return std::nullopt;
    return 2 * std::max(time, 0) / 10000.0 + PTPCamera::captureWatchdogMargin;
}

void PTPCamera::beginCapture(std::optional<double> seconds, std::optional<double> exposure)
{
    retryBusyDeletes();
    captureCompletedFirst_ = false;
    captureState_ = CaptureState::awaitingObject;
    ++captureGeneration_;
    captureFiles_.captureBegun(captureGeneration_, exposure, !seconds);
    bulbOpen_ = !seconds;
    shutterOpened_.reset();
    shutterOpenedHandler_ = nullptr;
    bulbEndGoesFirst_ = false;
    bulbEndAsked_.reset();
    // A bulb is watched until the camera accepts its start (a busy camera may hold that as long
    // as a capture's margin); once open it lasts until stopExposure.
    watchCapture(seconds.value_or(captureWatchdogMargin));
    // Begun while the camera is busy, the capture waits for it: its watchdog starts once the
    // camera is ready.
    if (busySpells_ > 0)
        endWatchdog();
}

double PTPCamera::startExposure()
{
    beginCapture();
    if (icCamera_->offersTakePicture()) {
        // A refused capture would otherwise leave the caller waiting for a file forever.
        icCamera_->requestTakePicture([weak = weak_from_this(), capture = captureGeneration_](
                                          std::optional<ICError> error, std::uint32_t transaction) {
            auto camera = weak.lock();
            if (!camera)
                return;
            if (error) {
                camera->abandonCapture(error->localizedDescription);
                return;
            }
            camera->captureFiles_.startAccepted(transaction, capture);
            if (capture == camera->captureGeneration_)
                camera->noteShutterOpened();
        });
    }
    return 0;
}

void PTPCamera::beginCapture()
{
    // Files of shots that were given up are still fetched when they come.
    remainingCount_ =
        imagesPerShot_ +
        std::clamp(remainingCount_, 0,
                   imagesPerShot_ * static_cast<std::int32_t>(captureFiles_.capturesOwingAFile()));
    const auto exposureTime = propertyWithPotentialCodes(one(code::exposureTime));
    std::optional<double> exposure;
    if (exposureTime && exposureTime->value.isInteger() && exposureTime->value.intValue() >= 0)
        exposure = exposureTime->value.intValue() / 10000.0;
    beginCapture(captureWatchdogSeconds(exposureTime.get()), exposure);
}

void PTPCamera::stopExposure()
{
    retryBusyDeletes();
    // A bulb exposure ends here. A camera doing long-exposure noise reduction takes a dark frame
    // as long as the exposure before the file comes, so it has that time and the margin.
    // Only the stop that closes the shutter sets the wait for the file; a later stop (a caller
    // giving the capture up) must not start that wait over.
    const bool wasOpen = std::exchange(bulbOpen_, false);
    shutterOpenedHandler_ = nullptr;
    // The make sent the bulb's end before this; whatever it sends later waits its turn.
    bulbEndGoesFirst_ = false;
    if (captureState_ == CaptureState::none || !wasOpen) {
        captureFiles_.bulbStopped(std::nullopt);
        return;
    }
    // Open from the camera's acceptance of its start; stopped before that, not open at all.
    const auto now = environment_.dateOracle();
    const double open =
        shutterOpened_ ? std::chrono::duration<double>(now - *shutterOpened_).count() : 0.0;
    if (shutterOpened_)
        bulbEndAsked_ = AskedBulbEnd{now, *shutterOpened_};
    captureFiles_.bulbStopped(std::clamp(open, 0.0, longestBulbSeconds));
    watchCapture(std::clamp(open, 0.0, longestBulbSeconds) + captureWatchdogMargin);
}

void PTPCamera::stopExposureFirst()
{
    icCamera_->requestFirstTurn([weak = weak_from_this()] {
        if (auto camera = weak.lock())
            camera->stopExposure();
    });
}

void PTPCamera::noteShutterOpened()
{
    if (captureState_ == CaptureState::none || !bulbOpen_ || shutterOpened_)
        return;
    shutterOpened_ = environment_.dateOracle();
    bulbEndGoesFirst_ = true;
    endWatchdog();
    captureWatchSeconds_.reset();
    sendDebug("The camera opened the shutter of capture " + std::to_string(captureGeneration_));
    if (auto opened = std::exchange(shutterOpenedHandler_, nullptr))
        opened();
}

void PTPCamera::whenShutterOpens(std::function<void()> opened)
{
    shutterOpenedHandler_ = nullptr;
    if (captureState_ == CaptureState::none || !bulbOpen_ || !opened)
        return;
    if (shutterOpened_) {
        opened();
        return;
    }
    shutterOpenedHandler_ = std::move(opened);
}

void PTPCamera::checkBulbEnd(const PTPResponse *response)
{
    bulbEndRequest_.reset();
    if (!bulbEndAsked_)
        return;
    const auto [asked, opened] = *std::exchange(bulbEndAsked_, std::nullopt);
    const auto now = environment_.dateOracle();
    const double late = std::chrono::duration<double>(now - asked).count();
    const bool ended = response && response->responseCode == code::ok;
    if (ended && late <= bulbEndTolerance)
        return;
    const double open = std::chrono::duration<double>(now - opened).count();
    const std::string message =
        ended ? format("The camera ended the bulb exposure %.1f s late: ", late) +
                    format("it was open %.1f s", open)
              : "The camera did not end the bulb exposure (" +
                    (response ? response->description() : std::string("no answer")) + ")";
    // Its picture, should it come, is still kept as this capture's; it is not one of the time
    // asked, so the capture's value says what happened.
    if (captureState_ == CaptureState::none) {
        sendLog(message);
        return;
    }
    reportExposureFailed(message);
}

void PTPCamera::watchCapture(double seconds)
{
    endWatchdog();
    captureWatchSeconds_ = seconds;
    captureWatchEnds_ =
        environment_.dateOracle() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                        std::chrono::duration<double>(seconds));
    // A busy camera is waited for no longer than the capture may take.
    icCamera_->setBusyWaitLimit(std::chrono::milliseconds(std::llround(seconds * 1000)));
    if (!environment_.timerFactory)
        return;
    // Like the event timer: held weakly, fired on the main run loop, run on the device queue.
    const std::uint64_t generation = captureGeneration_;
    captureWatchdog_ = environment_.timerFactory(
        seconds, /*repeats=*/false, [weak = weak_from_this(), generation, seconds] {
            auto camera = weak.lock();
            if (!camera)
                return;
            camera->queue().async([weak, generation, seconds] {
                auto target = weak.lock();
                if (!target || target->captureGeneration_ != generation ||
                    target->captureState_ == CaptureState::none)
                    return;
                // The camera may still deliver: its files are fetched and handed on when they
                // come (never as another capture's result), so nothing is left on the card.
                if (target->bulbOpen_ && !target->shutterOpened_)
                    target->reportExposureFailed(format(
                        "The camera did not open the bulb within %g s", std::round(seconds)));
                else if (target->captureCompletedFirst_ &&
                         target->captureState_ == CaptureState::awaitingObject)
                    target->reportExposureFailed("Image data out of sequence");
                else
                    target->reportExposureFailed(
                        format("The camera delivered no picture within %g s", std::round(seconds)));
            });
        });
}

void PTPCamera::endWatchdog()
{
    if (captureWatchdog_)
        captureWatchdog_->invalidate();
    captureWatchdog_.reset();
    captureWatchEnds_.reset();
}

// A picture announced during a capture may be another's (a late one, or one taken on the
// camera's own button): its download must not cut short the wait for the capture's own, nor
// put an end to an open bulb.
void PTPCamera::watchDownload()
{
    if (captureState_ == CaptureState::none || bulbOpen_ || busySpells_ > 0)
        return;
    const auto now = environment_.dateOracle();
    const auto margin = std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(captureWatchdogMargin));
    if (captureWatchEnds_ && *captureWatchEnds_ >= now + margin)
        return;
    watchCapture(captureWatchdogMargin);
}

void PTPCamera::endCapture()
{
    captureState_ = CaptureState::none;
    bulbOpen_ = false;
    captureFiles_.captureEnded();
    // The acceptance of a bulb's start is that bulb's: a later command never goes first on it.
    shutterOpened_.reset();
    bulbEndGoesFirst_ = false;
    shutterOpenedHandler_ = nullptr;
    endWatchdog();
}

void PTPCamera::reportExposureDone(const std::vector<std::byte> &data, const std::string &filename,
                                   std::optional<std::uint32_t> objectOnCard,
                                   const std::string &captureDate,
                                   std::uint32_t announcingTransaction,
                                   std::function<void()> kept)
{
    std::uint64_t capture = 0;
    if (filename != "preview.jpeg") {
        const auto owner = captureFiles_.fileCame({filename, captureDate, announcingTransaction});
        settleOwedFiles(owner);
        // A late picture took none of the files the running capture is owed.
        if (owner.late && captureFiles_.runningOwesAFile())
            remainingCount_ = std::max(remainingCount_, imagesPerShot_);
        if (owner.endsRunningCapture)
            endCapture();
        capture = owner.capture;
    }
    if (objectOnCard)
        filesOnCard_[*objectOnCard].push_back(
            {.filename = filename, .size = data.size(), .captureDate = captureDate});
    if (auto target = delegate())
        target->cameraExposureDone(self(), data, filename, objectOnCard, capture,
                                   std::move(kept));
}

namespace {

/// Runs its block once: at the first call, or as the last copy of the call goes.
class OnceKept
{
public:
    explicit OnceKept(std::function<void()> block)
        : block_(std::move(block))
    {}
    ~OnceKept() { run(); }
    OnceKept(const OnceKept &) = delete;
    OnceKept &operator=(const OnceKept &) = delete;

    void run()
    {
        if (!done_.exchange(true) && block_)
            block_();
    }

private:
    std::function<void()> block_;
    std::atomic<bool> done_{false};
};

} // namespace

std::function<void()> PTPCamera::whenKept(std::function<void(PTPCamera &)> next)
{
    auto once = std::make_shared<OnceKept>([weak = weak_from_this(), next = std::move(next)] {
        if (const auto camera = weak.lock())
            camera->queue().async([weak, next] {
                if (const auto alive = weak.lock())
                    next(*alive);
            });
    });
    return [once] { once->run(); };
}

void PTPCamera::reportExposureFailed(const std::string &message)
{
    endCapture();
    if (auto target = delegate())
        target->cameraExposureFailed(self(), message, captureGeneration_);
}

// A file that could not be fetched: an earlier capture's is only logged, the running one fails.
void PTPCamera::reportFileFailed(const std::string &message, const std::string &filename,
                                 const std::string &captureDate,
                                 std::uint32_t announcingTransaction,
                                 std::error_code temporaryFolderCause)
{
    const auto owner = captureFiles_.fileFailed({filename, captureDate, announcingTransaction});
    settleOwedFiles(owner);
    switch (owner.whose) {
    case PTPCaptureFiles::Whose::earlier:
        sendLog(message + " (a file of capture " + std::to_string(owner.capture) +
                (owner.named ? ", which had ended)" : ", which had been given up)"));
        return;
    case PTPCaptureFiles::Whose::sameShot:
        if (owner.capture == PTPCaptureFiles::noCapture)
            sendLog(message + " (the other file of a shot no capture was owed)");
        else
            sendLog(message + " (the other file of capture " + std::to_string(owner.capture) +
                    ", which had its picture)");
        return;
    case PTPCaptureFiles::Whose::none:
        // No capture's: the capture under way goes on.
        sendLog(message + " (a file no capture was owed)");
        return;
    case PTPCaptureFiles::Whose::running:
        if (!temporaryFolderCause) {
            reportExposureFailed(message);
            return;
        }
        // Not the camera's failure: the photographer is told where room is wanting.
        endCapture();
        if (auto target = delegate())
            target->cameraTemporaryFolderRefused(self(), message, environment_.temporaryDirectory,
                                                 temporaryFolderCause, captureGeneration_);
        return;
    }
}

// A file the running capture's: the captures given up owe none any more, so only the running
// shot's files are still fetched.
void PTPCamera::settleOwedFiles(const PTPCaptureFiles::Owner &owner)
{
    if (owner.debtsDropped)
        remainingCount_ = std::min(remainingCount_, imagesPerShot_ - 1);
}

void PTPCamera::abandonCapture(const std::string &reason)
{
    // Only the files that captures given up may still send are fetched.
    remainingCount_ =
        std::min(remainingCount_,
                 imagesPerShot_ * static_cast<std::int32_t>(captureFiles_.capturesOwingAFile()));
    captureFiles_.captureRefused();
    reportExposureFailed(reason);
}
void PTPCamera::startAutofocus()
{}
void PTPCamera::stopAutofocus()
{}
void PTPCamera::focus(std::int32_t)
{}

void PTPCamera::setZoomPreview(bool zoomPreview)
{
    zoomPreview_ = zoomPreview;
}

void PTPCamera::deleteObjectOnCard(std::uint32_t handle)
{
    deleteFileOnCard(code::deleteObject, handle);
}

bool PTPCamera::startsCapture(std::uint16_t operation) const
{
    return operation == code::initiateCapture || operation == code::initiateOpenCapture;
}

bool PTPCamera::closesBulb(const PTPRequest &request, std::span<const std::byte>) const
{
    return request.operationCode == code::terminateOpenCapture;
}

bool PTPCamera::waitsOutBusy(std::uint16_t operation) const
{
    switch (operation) {
    case code::initiateCapture:
    case code::initiateOpenCapture:
    case code::terminateOpenCapture:
    case code::getObjectInfo:
    case code::getObject:
    case code::deleteObject:
        return true;
    default:
        return false;
    }
}

// While the camera is busy nothing of the capture can happen: its watchdog waits, and a capture
// whose start was waited for begins when the camera is ready (the device bounds the wait by the
// time the capture may take).
void PTPCamera::didWaitForBusyDevice(ICCameraDevice &, const ICBusySpell &spell)
{
    auto request = requestClass();
    request->operationCode = spell.operation;
    const std::string operation = request->operationCodeName();
    busySpells_ = spell.over ? std::max(busySpells_ - 1, 0) : busySpells_ + 1;
    if (!spell.over) {
        sendLog("The camera is busy: " + operation + " is sent again once it is ready");
        if (captureState_ != CaptureState::none)
            endWatchdog();
    } else {
        const double seconds = std::chrono::duration<double>(spell.waited).count();
        sendLog(format("The camera was busy for %.1f s", seconds) + " (" + operation + ")" +
                (spell.gaveUp ? "; it was still busy when the wait ran out" : ""));
        connect_.noteBusySpell(spell);
        if (captureState_ == CaptureState::awaitingObject)
            captureFiles_.captureBegunAgain();
        // An open bulb has no watchdog until its stop; one whose start waits has.
        if (captureState_ != CaptureState::none && captureWatchSeconds_ &&
            (!bulbOpen_ || !shutterOpened_))
            watchCapture(*captureWatchSeconds_);
    }
    if (auto target = delegate())
        target->cameraBusy(self(), spell);
}

// A camera that keeps only its latest picture stores every new one under the same handle, and
// may store one (a late picture, sent right after a later frame's) once that frame was read and
// before its removal's turn comes, its announcement not read yet: a DeleteObject on the handle
// would remove the newer picture, whose announcement then fails. So a removal first reads what
// the handle holds, and deletes only the file that was read. It costs one small GetObjectInfo
// per saved frame; a body shows that it reuses its handle only when the next object comes, so
// the first such race could not be told beforehand.
void PTPCamera::deleteFileOnCard(std::uint16_t operation, std::uint32_t handle)
{
    removeFileOnCard({operation, handle});
}

void PTPCamera::removeFileOnCard(CardRemoval removal)
{
    // A handle nothing was handed over with is deleted as asked; a camera that cannot say what a
    // handle holds has its delete decided by the announcements alone, at the delete's turn.
    removal.asAsked = !filesOnCard_.contains(removal.handle);
    if (removal.asAsked || !operationIsSupported(code::getObjectInfo))
        return sendDeleteOnCard(removal, ICCommandTurn::inOrder);
    auto request = requestClass();
    request->operationCode = code::getObjectInfo;
    request->numberOfParameters = 1;
    request->parameter1 = removal.handle;
    std::weak_ptr<PTPCamera> weak = weak_from_this();
    auto sent = std::make_shared<bool>(false);
    // Decided where the check is sent, in line: a capture requested earlier may store a newer
    // picture under the handle and announce it before the check's turn comes. A busy answer is
    // not waited out: the capture that comes next must not wait behind the removal's retries.
    icCamera_->requestSendPTPCommandIf(
        [weak, handle = removal.handle, sent] {
            auto camera = weak.lock();
            *sent = camera && camera->fileOwedRemoval(handle);
            return *sent;
        },
        request->commandBuffer(), std::nullopt,
        [weak, request, removal, sent](std::optional<std::vector<std::byte>> inData,
                                       std::optional<std::vector<std::byte>> response,
                                       std::optional<ICError> error) {
            auto camera = weak.lock();
            if (!camera || !*sent)
                return;
            camera->sendDebug("Asked " + request->description() + " before its removal");
            camera->fileOnCardChecked(removal, inData, response, error);
        },
        ICBusyWait::answer);
}

// What ObjectInfo says of the object under a handle names the file that was read: its name as
// the download took it, its size (where the camera declares one) and its capture date (where
// one was read).
static bool namesFileRead(const PTPObjectInfoSummary &held, std::uint32_t handle,
                          const std::string &filename, std::uint64_t size,
                          const std::string &captureDate)
{
    constexpr std::uint32_t sizeNotDeclared = 0xFFFFFFFF;
    return sanitizedCameraFileName(held.filename).value_or(fallbackCameraFileName(handle)) ==
               filename &&
           (held.compressedSize == sizeNotDeclared || held.compressedSize == size) &&
           (captureDate.empty() || held.captureDate == captureDate);
}

// Nothing was sent between the check and its answer, so the oldest file under the handle is the
// one the check was for.
void PTPCamera::fileOnCardChecked(CardRemoval removal,
                                  const std::optional<std::vector<std::byte>> &inData,
                                  const std::optional<std::vector<std::byte>> &response,
                                  const std::optional<ICError> &error)
{
    const auto found = filesOnCard_.find(removal.handle);
    if (found == filesOnCard_.end())
        return;
    const FileOnCard &file = found->second.front();
    const std::shared_ptr<PTPResponse> answer = parseResponse(response);
    if (!answer)
        return leaveFileOnCard(removal, /*skipped=*/false,
                               "what the camera holds under it could not be asked (" +
                                   (error ? error->localizedDescription : "no answer") + ")");
    switch (answer->responseCode) {
    case code::ok:
        break;
    case code::deviceBusy:
        return removalAnsweredBusy(removal);
    case code::invalidObjectHandle:
        return leaveFileOnCard(removal, /*skipped=*/true,
                               "the camera holds no object under it now");
    default:
        return leaveFileOnCard(removal, /*skipped=*/false,
                               "the camera did not say what it holds under it (" +
                                   answer->description() + ")");
    }
    const auto held = inData ? readObjectInfoSummary(*inData) : std::nullopt;
    if (!held)
        return leaveFileOnCard(removal, /*skipped=*/false,
                               "the camera said what it holds under it in an ObjectInfo that "
                               "could not be read");
    if (!namesFileRead(*held, removal.handle, file.filename, file.size, file.captureDate))
        return leaveFileOnCard(removal, /*skipped=*/true,
                               "it holds another picture now (" +
                                   sanitizedCameraFileName(held->filename)
                                       .value_or(fallbackCameraFileName(removal.handle)) +
                                   "), which is left to come as any picture does");
    // The delete goes next, before the work in line (a bulb's end asked meanwhile waits for this
    // one short transaction). Between the check's answer and the delete the events are read once
    // (an announcement under the handle withdraws the delete; one waiting for a busy camera
    // defers it); what remains unseen is a picture the camera stores in that moment and announces
    // only after the delete is sent: PTP has no delete that names what it deletes.
    sendDeleteOnCard(removal, ICCommandTurn::first);
}

void PTPCamera::sendDeleteOnCard(CardRemoval removal, ICCommandTurn turn)
{
    auto request = requestClass();
    request->operationCode = removal.operation;
    request->numberOfParameters = 1;
    request->parameter1 = removal.handle;
    std::vector<std::byte> command = request->commandBuffer();
    std::weak_ptr<PTPCamera> weak = weak_from_this();
    struct Taken
    {
        bool sent = false;
        bool deferred = false;
        std::optional<FileOnCard> file;
    };
    auto taken = std::make_shared<Taken>();
    // Decided where the command is sent: an announcement read before the delete's turn means the
    // handle holds a newer picture. Going first, the delete would pass an announcement that
    // waits for a busy camera (a newer picture's, perhaps): it is tried again later, as when the
    // camera answers it busy. A busy answer is not waited out (see removeFileOnCard); the
    // removal is tried again after the next capture's start and at a stop.
    icCamera_->requestSendPTPCommandIf(
        [weak, removal, turn, taken] {
            auto camera = weak.lock();
            if (!camera)
                return false;
            if (turn == ICCommandTurn::first && camera->icCamera_->isWaitingOutBusyCamera()) {
                taken->deferred = true;
                return false;
            }
            if (!removal.asAsked)
                taken->file = camera->takeFileOnCard(removal.handle);
            taken->sent = removal.asAsked || taken->file;
            return taken->sent;
        },
        command, std::nullopt,
        [weak, command, request, removal, taken](std::optional<std::vector<std::byte>> inData,
                                                 std::optional<std::vector<std::byte>> response,
                                                 std::optional<ICError> error) {
            auto camera = weak.lock();
            if (!camera)
                return;
            if (taken->deferred)
                camera->removalAnsweredBusy(removal);
            if (taken->sent)
                camera->deleteOnCardAnswered(removal, std::move(taken->file), response, error);
            camera->didSendPTPCommand(command, inData, response, error, request);
        },
        ICBusyWait::answer, turn);
}

void PTPCamera::deleteOnCardAnswered(CardRemoval removal, std::optional<FileOnCard> file,
                                     const std::optional<std::vector<std::byte>> &response,
                                     const std::optional<ICError> &error)
{
    const std::shared_ptr<PTPResponse> answer = parseResponse(response);
    if (answer && answer->responseCode == code::ok) {
        if (file)
            file->gone->store(true);
        return;
    }
    // The file stays owed its removal, tried again.
    if (answer && answer->responseCode == code::deviceBusy) {
        if (file)
            filesOnCard_[removal.handle].push_front(std::move(*file));
        return removalAnsweredBusy(removal);
    }
    if (file)
        file->gone->store(true);
    const std::string why = answer  ? answer->description()
                            : error ? error->localizedDescription
                                    : std::string("no answer");
    sendLog("Could not remove " + cardFileText(removal.handle, file ? file->filename : "") +
            " from the camera (" + why + "); it is left there");
}

void PTPCamera::removalAnsweredBusy(CardRemoval removal)
{
    busyDeletes_.push_back(removal);
    const auto found = filesOnCard_.find(removal.handle);
    sendLog("The camera was still busy: " +
            cardFileText(removal.handle, removal.asAsked || found == filesOnCard_.end()
                                             ? std::string()
                                             : found->second.front().filename) +
            " is deleted later");
}

void PTPCamera::giveUpBusyRemovals(const std::string &when)
{
    for (const CardRemoval &removal : std::exchange(busyDeletes_, {}))
        leaveFileOnCard(removal, /*skipped=*/false, "it was still busy when " + when);
}

void PTPCamera::leaveFileOnCard(const CardRemoval &removal, bool skipped, const std::string &why)
{
    std::string filename;
    if (const auto found = filesOnCard_.find(removal.handle);
        !removal.asAsked && found != filesOnCard_.end()) {
        const FileOnCard file = std::move(found->second.front());
        found->second.pop_front();
        if (found->second.empty())
            filesOnCard_.erase(found);
        file.gone->store(true);
        filename = file.filename;
    }
    const std::string text = cardFileText(removal.handle, filename);
    sendLog(skipped
                ? "Skipped the removal of " + text + " from the camera: " + why
                : "Could not remove " + text + " from the camera: " + why + "; it is left there");
}

std::string PTPCamera::cardFileText(std::uint32_t handle, const std::string &filename)
{
    const std::string object = "object " + std::to_string(handle);
    return filename.empty() ? object : filename + " (" + object + ")";
}

std::shared_ptr<PTPResponse>
PTPCamera::parseResponse(const std::optional<std::vector<std::byte>> &response) const
{
    if (!response)
        return nullptr;
    std::shared_ptr<PTPResponse> parsed = responseClass();
    if (!parsed->readContainer(*response))
        return nullptr;
    return parsed;
}

void PTPCamera::retryBusyDeletes()
{
    if (busyDeletes_.empty())
        return;
    // After this turn of the queue, so that the capture's start or the stop asked for in it
    // goes to the camera first.
    queue().async([weak = weak_from_this()] {
        auto camera = weak.lock();
        if (!camera)
            return;
        for (const CardRemoval &removal : std::exchange(camera->busyDeletes_, {}))
            camera->removeFileOnCard(removal);
    });
}

bool PTPCamera::fileOwedRemoval(std::uint32_t handle)
{
    const auto found = filesOnCard_.find(handle);
    if (found == filesOnCard_.end())
        return false;
    if (!found->second.front().gone->load())
        return true;
    takeFileOnCard(handle);
    return false;
}

std::optional<PTPCamera::FileOnCard> PTPCamera::takeFileOnCard(std::uint32_t handle)
{
    const auto found = filesOnCard_.find(handle);
    if (found == filesOnCard_.end())
        return std::nullopt;
    FileOnCard file = std::move(found->second.front());
    found->second.pop_front();
    if (found->second.empty())
        filesOnCard_.erase(found);
    if (!file.gone->load())
        return file;
    sendLog("Skipped the removal of " + cardFileText(handle, file.filename) +
            " from the camera: a newer picture took its handle, which is left there");
    return std::nullopt;
}

// A new object under the handle of a file still waiting for its delete: the camera reuses the
// handle, so that file is no longer there to delete.
void PTPCamera::noteObjectUnderHandle(std::uint32_t handle)
{
    const auto found = filesOnCard_.find(handle);
    if (found == filesOnCard_.end())
        return;
    for (const FileOnCard &file : found->second)
        file.gone->store(true);
}

std::function<bool()> PTPCamera::fileOnCard(std::uint32_t handle) const
{
    const auto found = filesOnCard_.find(handle);
    if (found == filesOnCard_.end() || found->second.empty())
        return [] { return false; };
    return [gone = std::shared_ptr<const std::atomic<bool>>(found->second.back().gone)] {
        return !gone->load();
    };
}

void PTPCamera::sendPTPRequest(std::uint16_t operation)
{
    auto request = requestClass();
    request->operationCode = operation;
    sendPTPCommand(std::move(request), std::nullopt);
}

void PTPCamera::sendPTPRequest(std::uint16_t operation, std::uint32_t param1)
{
    auto request = requestClass();
    request->operationCode = operation;
    request->numberOfParameters = 1;
    request->parameter1 = param1;
    sendPTPCommand(std::move(request), std::nullopt);
}

void PTPCamera::sendPTPRequest(std::uint16_t operation, std::uint32_t param1, std::uint32_t param2)
{
    auto request = requestClass();
    request->operationCode = operation;
    request->numberOfParameters = 2;
    request->parameter1 = param1;
    request->parameter2 = param2;
    sendPTPCommand(std::move(request), std::nullopt);
}

void PTPCamera::sendPTPRequest(std::uint16_t operation, std::uint32_t param1, std::uint32_t param2,
                               std::uint32_t param3)
{
    auto request = requestClass();
    request->operationCode = operation;
    request->numberOfParameters = 3;
    request->parameter1 = param1;
    request->parameter2 = param2;
    request->parameter3 = param3;
    sendPTPCommand(std::move(request), std::nullopt);
}

void PTPCamera::sendPTPRequest(std::uint16_t operation, std::vector<std::byte> data)
{
    auto request = requestClass();
    request->operationCode = operation;
    sendPTPCommand(std::move(request), std::move(data));
}

void PTPCamera::sendPTPRequest(std::uint16_t operation, std::uint32_t param1,
                               std::vector<std::byte> data)
{
    auto request = requestClass();
    request->operationCode = operation;
    request->numberOfParameters = 1;
    request->parameter1 = param1;
    sendPTPCommand(std::move(request), std::move(data));
}

void PTPCamera::sendPTPCommand(std::shared_ptr<PTPRequest> request,
                               std::optional<std::vector<std::byte>> data,
                               std::optional<ICBusyWait> wait)
{
    std::vector<std::byte> command = request->commandBuffer();
    const std::uint64_t connect = connect_.readingOfNewCommand();
    const PTPConnect::Step step = connectStep(request->operationCode);
    if (connect != 0)
        connect_.stepQueued(step);
    const ICBusyWait busyWait =
        wait.value_or(waitsOutBusy(request->operationCode) ? ICBusyWait::waitOut
                      : connect                            ? ICBusyWait::waitOutWhileConnecting
                                                           : ICBusyWait::answer);
    // The open bulb's end goes before whatever waits for its turn, once its start was accepted
    // (never ahead of the start itself), and only once: another bulb's, or a later stop's, waits.
    ICCommandTurn turn = ICCommandTurn::inOrder;
    if (bulbEndGoesFirst_ && closesBulb(*request, data ? std::span<const std::byte>(*data)
                                                       : std::span<const std::byte>{})) {
        turn = ICCommandTurn::first;
        bulbEndGoesFirst_ = false;
        bulbEndRequest_ = request;
    }
    ICCameraDevice::PTPCompletion completion = [weak = weak_from_this(), command, request, connect](
                                                   std::optional<std::vector<std::byte>> inData,
                                                   std::optional<std::vector<std::byte>> response,
                                                   std::optional<ICError> error) {
        auto camera = weak.lock();
        if (!camera)
            return;
        const std::uint64_t outer = camera->connect_.answering();
        camera->connect_.setAnswering(connect);
        camera->didSendPTPCommand(command, inData, response, error, request);
        camera->connect_.setAnswering(outer);
    };
    if (connect == 0 || turn == ICCommandTurn::first)
        return icCamera_->requestSendPTPCommand(command, std::move(data), std::move(completion),
                                                busyWait, turn);
    // A step of a connect given up (the camera was not ready, or a retry began it again) is not
    // sent: the retry sends every step again. Nor is one past the connect's time: the time is
    // looked at here, as each step's turn comes, since a limit queued on the device would wait
    // behind a slow camera's queued reads.
    icCamera_->requestSendPTPCommandIf(
        [weak = weak_from_this(), connect, step] {
            auto camera = weak.lock();
            return camera && camera->connectStepMayGo(connect, step);
        },
        command, std::move(data), std::move(completion), busyWait);
}

bool PTPCamera::connectStepMayGo(std::uint64_t reading, PTPConnect::Step step)
{
    if (!connect_.isCurrentReading(reading))
        return false;
    if (connect_.isOverTime(environment_.monotonicClock())) {
        if (!icCamera_->isRemoved())
            reportNotReady(connect_.overTime(name()));
        return false;
    }
    noteConnectStep(step);
    return true;
}

void PTPCamera::noteConnectStep(PTPConnect::Step step)
{
    // A prompt camera's many reads would each change the row; once a second is enough.
    constexpr auto reportEvery = std::chrono::seconds(1);
    const auto now = environment_.monotonicClock();
    connect_.stepSent(step, now);
    const std::string doing = connect_.progress();
    if (doing == connectingSaid_ || (!connectingSaid_.empty() && step == connectingSaidStep_ &&
                                     now - connectingSaidAt_ < reportEvery))
        return;
    connectingSaid_ = doing;
    connectingSaidStep_ = step;
    connectingSaidAt_ = now;
    if (auto target = delegate())
        target->cameraConnecting(self(), doing);
}

void PTPCamera::handlePTPEvent(std::span<const std::byte> eventContainer)
{
    std::shared_ptr<PTPEvent> event = eventClass();
    if (!event->readContainer(eventContainer)) {
        sendDebug("Received (null)");
        return;
    }
    sendDebug("Received " + event->description());
    processForwardedEvent(*event);
}

void PTPCamera::processForwardedEvent(const PTPEvent &event)
{
    processEvent(event);
}

void PTPCamera::didOpenSessionWithError(ICCameraDevice &, const std::optional<ICError> &error)
{
    // An error is said only where there was one.
    sendLog(error ? "Did open session with error: " + error->localizedDescription
                  : std::string("Did open session"));
    // A second request (a retry) that finds the session open changes nothing.
    if (error && error->code == ICErrorCode::sessionAlreadyOpen)
        return;
    if (error)
        return reportNotReady(openSessionProblem(*error));
    connect_.sessionOpened();
}

// The camera's answer, or the lack of one, in words and with the camera's one name, as for every
// later step; a device that could not be opened at all says so in words of its own.
ICError PTPCamera::openSessionProblem(const ICError &error)
{
    constexpr auto step = PTPConnect::Step::openingSession;
    if (error.responseCode != 0)
        return connect_.judge(name(), step, error.responseCode, error, /*optional=*/false)
            .value_or(error);
    switch (error.code) {
    case ICErrorCode::timeout:
    case ICErrorCode::communicationError:
    case ICErrorCode::protocolError:
        return connect_.judge(name(), step, std::nullopt, error, /*optional=*/false)
            .value_or(error);
    default:
        return error;
    }
}

void PTPCamera::deviceDidBecomeReady(ICCameraDevice &)
{
    sendDebug("Device ready");
    std::weak_ptr<PTPCamera> weak = weak_from_this();
    icCamera_->setPtpEventHandler([weak](std::span<const std::byte> event) {
        if (auto camera = weak.lock())
            camera->handlePTPEvent(event);
    });
    requestDeviceInfo();
}

// A camera just switched on, or still writing its card, may answer busy right after its session
// opened: the device asks again until the connect's wait runs out.
void PTPCamera::requestDeviceInfo()
{
    auto request = requestClass();
    request->operationCode = code::getDeviceInfo;
    const std::uint64_t outer = connect_.answering();
    connect_.setAnswering(connect_.startReading());
    sendPTPCommand(std::move(request), std::nullopt, ICBusyWait::waitOutWhileConnecting);
    connect_.setAnswering(outer);
}

// Each step of the connect (the makes' own too) is sent by the answer to the one before it, up
// to the answer that connects the camera; the whole connect is over, one way or the other,
// within its time limit.
void PTPCamera::beginConnect()
{
    const std::uint64_t begun = connect_.begin(environment_.monotonicClock());
    connectingSaid_.clear();
    noteConnectStep(connect_.step());
    watchConnect(begun, PTPConnect::timeLimit);
}

// Past its limit no step of a timed connect is sent (connectStepMayGo); this ends one that has
// none left to send. A connect that is not timed is ended only once no step was sent for as long.
void PTPCamera::watchConnect(std::uint64_t begun, std::chrono::steady_clock::duration after)
{
    queue().after(after, [weak = weak_from_this(), begun] {
        auto camera = weak.lock();
        if (!camera || !camera->connect_.isRunning(begun) || camera->icCamera_->isRemoved())
            return;
        PTPConnect &connect = camera->connect_;
        if (connect.isTimed())
            return camera->reportNotReady(connect.overTime(camera->name()));
        const auto quiet = connect.quietFor(camera->environment_.monotonicClock());
        if (quiet < PTPConnect::timeLimit)
            return camera->watchConnect(begun, PTPConnect::timeLimit - quiet);
        camera->reportNotReady(connect.stalled(camera->name()));
    });
}

bool PTPCamera::connectStepFailed(const PTPRequest &request, const PTPResponse *response,
                                  const std::optional<ICError> &error)
{
    std::optional<ICError> problem;
    if (!response && !error) {
        problem = PTPConnect::unreadable(name(), "an answer");
    } else {
        std::optional<std::uint16_t> answer;
        if (response)
            answer = response->responseCode;
        const bool mayBeRefused = answer && connectStepMayBeRefused(request, *answer);
        problem =
            connect_.judge(name(), connectStep(request.operationCode), answer, error, mayBeRefused);
    }
    if (!problem)
        return false;
    // The camera went away: its row goes, there is nothing to retry.
    if (icCamera_->isRemoved())
        return true;
    // The step's code name goes to the log; the photographer is told what it means.
    sendLog("Connecting " + name() + " stopped at " + request.description() + " answered " +
            (response ? response->description() : std::string("nothing")));
    reportNotReady(*problem);
    return true;
}

void PTPCamera::failConnect(const ICError &problem)
{
    if (!connect_.isUnderWay())
        return;
    reportNotReady(problem);
}

bool PTPCamera::connectStepMayBeRefused(const PTPRequest &request,
                                        std::uint16_t responseCode) const
{
    constexpr std::uint16_t storeNotAvailable = 0x2013;
    // An operation the camera does not list was sent on a guess: it may turn it down.
    if (request.operationCode != code::getDeviceInfo && info_ && info_->operationsSupported &&
        !operationIsSupported(request.operationCode))
        return true;
    switch (request.operationCode) {
    // A property the camera lists but will not describe is left out, as it would be unknown.
    case code::getDevicePropDesc:
    case code::getDevicePropValue:
        return true;
    // A body without a card lists no storage; it still takes and hands over its pictures.
    case code::getStorageIDs:
        return responseCode == storeNotAvailable;
    default:
        return false;
    }
}

PTPConnect::Step PTPCamera::connectStep(std::uint16_t operation) const
{
    switch (operation) {
    case code::getDeviceInfo:
        return PTPConnect::Step::deviceInformation;
    case code::openSession:
        return PTPConnect::Step::openingSession;
    case code::getStorageIDs:
        return PTPConnect::Step::storage;
    case code::getDevicePropDesc:
    case code::getDevicePropValue:
        return PTPConnect::Step::settings;
    default:
        return PTPConnect::Step::remoteControl;
    }
}

void PTPCamera::retryConnection()
{
    if (!connect_.isNotReady())
        return;
    sendLog("Connecting " + name() + " again");
    const PTPConnect::Restart restart = connect_.restart();
    beginConnect();
    switch (restart) {
    case PTPConnect::Restart::readDeviceInfo:
        icCamera_->requestNewConnect();
        requestDeviceInfo();
        return;
    case PTPConnect::Restart::reopenSession:
        // What the camera still owed of the unanswered step must not be taken for a later
        // answer: the session is closed and opened anew.
        icCamera_->requestCloseSession();
        icCamera_->requestOpenSession();
        return;
    case PTPConnect::Restart::openSession:
        icCamera_->requestOpenSession();
        return;
    }
}

void PTPCamera::reportNotReady(const ICError &problem)
{
    connect_.notReady();
    sendLog("The camera " + name() + " is not ready: " + problem.localizedDescription);
    if (auto target = delegate())
        target->cameraNotReady(self(), problem);
}

void PTPCamera::didCloseSessionWithError(ICCameraDevice &, const std::optional<ICError> &)
{
    connect_.sessionClosed();
    // Polling a closed session only fails, so the timer stops here too.
    stopEventTimer();
    giveUpBusyRemovals("the session closed");
    if (auto target = delegate())
        target->cameraDisconnected(self());
}

void PTPCamera::didEncounterError(ICCameraDevice &device, const ICError &error)
{
    sendLog("Error '" + error.localizedDescription + "' on '" + device.name() + "'");
}

void PTPCamera::didReceivePTPEvent(ICCameraDevice &, std::span<const std::byte> event)
{
    handlePTPEvent(event);
}

void PTPCamera::didChangeCapability(ICCameraDevice &)
{
    sendDebug("Device did change capability");
}

std::optional<std::filesystem::path> PTPCamera::downloadFolder()
{
    if (downloadFolder_)
        return downloadFolder_;
    // A folder of our own (mode 0700), so that no other user can plant links in it; locked
    // while this copy runs, so that a start after a kill saves a frame left in it.
    auto made = makeDownloadFolder(environment_.temporaryDirectory);
    if (!made) {
        errno = made.error().value();
        return std::nullopt;
    }
    downloadFolder_ = std::move(*made);
    return downloadFolder_;
}

void PTPCamera::didAddItem(ICCameraDevice &, std::shared_ptr<ICCameraItem> item)
{
    if (item)
        noteObjectUnderHandle(item->objectHandle());
    // Every file the camera announces is fetched, whether a capture is owed it or not: a late
    // picture of a capture taken for lost, however many captures later, or one nobody asked
    // for, is handed on (as no capture's where none is owed it), never left on the card
    // unsaid.
    if (!item || typeid(*item) != typeid(ICCameraFile))
        return;
    objectAdded_ = true;
    if (captureState_ == CaptureState::awaitingObject)
        captureState_ = CaptureState::awaitingFile;
    auto file = std::static_pointer_cast<ICCameraFile>(item);
    const auto folder = downloadFolder();
    if (!folder) {
        const std::error_code cause(errno, std::generic_category());
        if (remainingCount_ > 0)
            --remainingCount_;
        reportFileFailed("Could not download " + file->name() + ": no temporary folder (" +
                             cause.message() + ")",
                         file->name(), file->captureDate(), file->announcingTransaction(), cause);
        return;
    }
    ICDownloadOptions options;
    options.deleteAfterSuccessfulDownload = deleteDownloadedImage_;
    options.overwrite = true;
    options.downloadsDirectory = *folder;
    options.place = downloadPlace_;
    icCamera_->requestDownloadFile(
        file, options,
        [weak = weak_from_this()](std::shared_ptr<ICCameraFile> downloaded,
                                  std::optional<ICError> error, ICDownloadOptions result) {
            if (auto camera = weak.lock())
                camera->didDownloadFile(downloaded, error, result);
        });
}

// Reads a whole file without following a link.
static std::optional<std::vector<std::byte>> readWholeFile(const std::filesystem::path &path,
                                                           std::string &problem)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return std::nullopt;
    }
    auto bytes = readToEnd<std::vector<std::byte>>(fd);
    ::close(fd);
    if (!bytes) {
        problem = bytes.error().message();
        return std::nullopt;
    }
    return std::move(*bytes);
}

void PTPCamera::didDownloadFile(const std::shared_ptr<ICCameraFile> &file,
                                const std::optional<ICError> &error,
                                const ICDownloadOptions &options)
{
    const std::string name = file ? file->name() : std::string("(null)");
    // A failed download is a failed exposure: the caller must not wait for it forever.
    if (error || !options.savedFilename || options.downloadsDirectory.empty()) {
        if (remainingCount_ > 0)
            --remainingCount_;
        reportFileFailed(
            "Could not download " + name + ": " +
                (error ? error->localizedDescription : std::string("no file was saved")),
            file ? name : std::string(), file ? file->captureDate() : std::string(),
            file ? file->announcingTransaction() : 0,
            error && error->code == ICErrorCode::fileSystemError ? error->cause
                                                                 : std::error_code());
        return;
    }
    if (auto target = delegate())
        target->cameraFrame(self(), 0, 0, -1, -1);
    const std::filesystem::path path = options.downloadsDirectory / *options.savedFilename;
    std::string problem;
    const auto data = readWholeFile(path, problem);
    if (remainingCount_ > 0)
        --remainingCount_;
    if (data)
        reportExposureDone(*data, *options.savedFilename,
                           options.deleteAfterSuccessfulDownload || !file
                               ? std::nullopt
                               : std::optional<std::uint32_t>(file->objectHandle()),
                           file ? file->captureDate() : std::string(),
                           file ? file->announcingTransaction() : 0);
    else
        reportFileFailed("Could not read the downloaded " + *options.savedFilename + ": " + problem,
                         *options.savedFilename, file ? file->captureDate() : std::string(),
                         file ? file->announcingTransaction() : 0);
    // The copy handed over is in memory now; one left behind would stand in the download folder
    // as if it were a download still to save.
    std::error_code removal;
    std::filesystem::remove(path, removal);
    if (removal)
        sendLog("Could not remove the downloaded " + path.string() + " after reading it: " +
                removal.message());
}

} // namespace orbiscribe
