// The Nikon personality of the simulated camera.
#include "support/simcamera/NikonPersonality.h"

#include "platform/imagecapture/PTPContainer.h"
#include "ptp/nikon/PTPNikonCodes.h"

#include <algorithm>
#include <cstdio>

namespace orbiscribe::test {

namespace {

namespace op = nikon::operation;
using namespace nikon::property;
using nikon::response::invalidStatus;
using nikon::response::notLiveView;

// Replies and events the personality writes itself; bulb is compared against the exposure-time
// property's current value in capture.
constexpr std::uint16_t ok = 0x2001;
constexpr std::uint16_t deviceBusy = 0x2019;

constexpr std::uint16_t objectAdded = 0x4002;
constexpr std::uint16_t captureComplete = 0x400D;

constexpr std::uint16_t exposureTime = 0x500D;
constexpr std::int64_t bulb = 0xFFFFFFFF;

// Builds a property with no form, so its values are not limited by a range or list; settable and
// the form fields keep SimulatedProperty's defaults. inDeviceInfo false puts its code in the
// GetVendorPropCodes answer rather than in DeviceInfo.
SimulatedProperty plainProperty(std::uint16_t code, std::uint16_t type, std::int64_t current)
{
    SimulatedProperty property;
    property.code = code;
    property.dataType = type;
    property.factoryDefault = current;
    property.current = current;
    property.inDeviceInfo = false;
    return property;
}

// Writes the high byte first, unlike the little-endian helpers used elsewhere: 640 (0x0280)
// becomes 0x02 then 0x80. Only liveViewData uses it, for the frame fields.
void appendBigEndian16(std::vector<std::byte> &out, std::uint16_t value)
{
    out.push_back(static_cast<std::byte>(value >> 8));
    out.push_back(static_cast<std::byte>(value & 0xFF));
}

} // namespace

// Works on a copy of the camera's identity and appends the vendor operations and events to
// whatever it already lists before writing it back. The vendor properties are then added, or
// replaced by code, through setProperty. The personality is created and installed last, and the
// caller keeps the returned pointer to steer and observe it.
std::shared_ptr<NikonPersonality> NikonPersonality::install(SimulatedCamera &camera,
                                                            std::string model)
{
    auto identity = camera.identity();
    // Like most bodies: the generic extension, and the maker in the manufacturer text.
    identity.manufacturer = "Nikon Corporation";
    identity.model = model;
    identity.deviceVersion = "V1.10";
    for (std::uint16_t operation :
         {op::setControlMode, op::checkEvent, op::deviceReady, op::getVendorPropCodes,
          op::startLiveView, op::endLiveView, op::getLiveViewImg, op::mfDrive,
          op::initiateCaptureRecInMedia, op::terminateCapture})
        identity.operations.push_back(operation);
    identity.events.push_back(0xC101);
    identity.events.push_back(0xC102);
    camera.setIdentity(identity);
    for (SimulatedProperty &property : vendorProperties())
        camera.setProperty(std::move(property));
    auto personality = std::make_shared<NikonPersonality>();
    camera.setPersonality(personality);
    return personality;
}

// Every property built here is a range with step 1 and is reported only by GetVendorPropCodes. A
// set request is therefore checked against min and max only, and is refused with AccessDenied when
// settable is false.
SimulatedProperty NikonPersonality::vendorProperty(std::uint16_t code, std::uint16_t dataType,
                                                   std::int64_t current, std::int64_t min,
                                                   std::int64_t max, bool settable)
{
    SimulatedProperty property;
    property.code = code;
    property.dataType = dataType;
    property.settable = settable;
    property.factoryDefault = current;
    property.current = current;
    property.form = SimulatedProperty::Form::range;
    property.min = min;
    property.max = max;
    property.step = std::int64_t{1};
    property.inDeviceInfo = false;
    return property;
}

// The save-media property is switched to an enumeration after being built as a range, so the
// camera's set check uses its list {0, 1, 2} and ignores the min and max left on it. Type 0x0001
// is decoded as signed one-byte, so setting flash compensation with the byte 0xEE reads as -18,
// the bottom of its range.
std::vector<SimulatedProperty> NikonPersonality::vendorProperties()
{
    SimulatedProperty media = vendorProperty(saveMedia, 0x0002, 0, 0, 2);
    media.form = SimulatedProperty::Form::enumeration;
    media.values = {std::int64_t{0}, std::int64_t{1}, std::int64_t{2}};
    return {
        plainProperty(liveViewStatus, 0x0002, 0),
        plainProperty(liveViewProhibitCondition, 0x0006, 0),
        media,
        vendorProperty(autofocusMode, 0x0002, 0, 0, 4),
        vendorProperty(liveViewAFFocus, 0x0002, 2, 0, 4),
        vendorProperty(exposureDelayMode, 0x0002, 3, 0, 3),
        vendorProperty(lensID, 0x0004, 147, 0, 0xFFFF, /*settable=*/false),
        vendorProperty(evStep, 0x0002, 0, 0, 1),
        vendorProperty(flashExposureCompensation, 0x0001, 0, -18, 18),
        vendorProperty(liveViewImageZoomRatio, 0x0002, 0, 0, 5),
        vendorProperty(colorSpace, 0x0002, 0, 0, 1),
    };
}

// Builds the frame as a zero-padded header of headerSize bytes followed by the JPEG, with width,
// height and centre as four big-endian 16-bit fields starting at offset `fields`. With header128
// and 640×424 centred at 320,212, bytes 8–15 are 02 80 01 A8 01 40 00 D4 and the JPEG starts at
// byte 128.
std::vector<std::byte> NikonPersonality::liveViewData(LiveViewLayout layout, std::uint16_t width,
                                                      std::uint16_t height, std::uint16_t centreX,
                                                      std::uint16_t centreY,
                                                      const std::vector<std::byte> &jpeg)
{
    std::size_t headerSize = 128;
    std::size_t fields = 8;
    switch (layout) {
    case LiveViewLayout::header64:
        headerSize = 64;
        break;
    case LiveViewLayout::header128:
        break;
    case LiveViewLayout::header384:
        headerSize = 384;
        break;
    case LiveViewLayout::header384Shifted:
        headerSize = 384;
        fields = 16;
        break;
    }
    std::vector<std::byte> data;
    if (layout == LiveViewLayout::header384Shifted)
        appendLittleEndian32(data, 0x78010000);
    // For the shifted layout the 4 marker bytes are kept and 12 zero bytes follow, so the fields
    // start at 16 instead of 8.
    data.resize(fields, std::byte{0});
    appendBigEndian16(data, width);
    appendBigEndian16(data, height);
    appendBigEndian16(data, centreX);
    appendBigEndian16(data, centreY);
    // Never shrinks: the fields end by byte 24 at most, below every header size.
    data.resize(headerSize, std::byte{0});
    data.insert(data.end(), jpeg.begin(), jpeg.end());
    return data;
}

// Read in raiseEvent: when false, the camera keeps events off the interrupt pipe and the host sees
// them only through CheckEvent.
void NikonPersonality::setInterruptEvents(bool interruptEvents)
{
    std::lock_guard lock(mutex_);
    interruptEvents_ = interruptEvents;
}

// A new count replaces any earlier one for that code; zero or below leaves the operation
// unaffected. Standard operations can be made busy too, since handle checks this before choosing a
// case.
void NikonPersonality::answerBusy(std::uint16_t operation, int times)
{
    std::lock_guard lock(mutex_);
    busy_[operation] = times;
}

void NikonPersonality::setLiveViewLayout(LiveViewLayout layout, std::uint16_t width,
                                         std::uint16_t height, std::uint16_t centreX,
                                         std::uint16_t centreY)
{
    std::lock_guard lock(mutex_);
    layout_ = layout;
    frameWidth_ = width;
    frameHeight_ = height;
    centreX_ = centreX;
    centreY_ = centreY;
}

// Passing nullopt goes back to generated frames; the given bytes are sent as they are, with no
// header added.
void NikonPersonality::setLiveViewData(std::optional<std::vector<std::byte>> data)
{
    std::lock_guard lock(mutex_);
    liveViewData_ = std::move(data);
}

// When left empty, storeCapture makes one numbered JPEG per capture instead.
void NikonPersonality::setCaptureFiles(std::vector<SimulatedObject> files)
{
    std::lock_guard lock(mutex_);
    captureFiles_ = std::move(files);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> NikonPersonality::focusDrives() const
{
    std::lock_guard lock(mutex_);
    return focusDrives_;
}

// handle stores the parameters of every request before its busy check, so requests answered
// DeviceBusy show up here too.
std::vector<std::uint32_t> NikonPersonality::lastParameters(std::uint16_t operation) const
{
    std::lock_guard lock(mutex_);
    const auto found = lastParameters_.find(operation);
    return found == lastParameters_.end() ? std::vector<std::uint32_t>{} : found->second;
}

bool NikonPersonality::isBulbOpen() const
{
    std::lock_guard lock(mutex_);
    return bulbOpen_;
}

bool NikonPersonality::isLiveViewOn() const
{
    std::lock_guard lock(mutex_);
    return liveViewOn_;
}

std::size_t NikonPersonality::pendingEvents() const
{
    std::lock_guard lock(mutex_);
    return events_.size();
}

// Called by the camera with its own lock held, also while handle holds this lock; the recursive
// mutex lets that nested call relock on the same thread. Only the first parameter is kept, 0 when
// there is none, since CheckEvent carries one 32-bit value per event.
bool NikonPersonality::raiseEvent(std::uint16_t code, const std::vector<std::uint32_t> &parameters)
{
    std::lock_guard lock(mutex_);
    events_.emplace_back(code, parameters.empty() ? 0 : parameters.front());
    return interruptEvents_;
}

// Runs after the camera's session and transaction-ID checks and its forced answers; nullopt hands
// the command to the camera's standard handling. After answerBusy(op::mfDrive, 2), the first two
// MfDrive requests get DeviceBusy as the count falls to 0, and the third is handled.
std::optional<SimulatedReply> NikonPersonality::handle(SimulatedCamera &camera,
                                                       const SimulatedCommand &command)
{
    std::lock_guard lock(mutex_);
    lastParameters_[command.code] = command.parameters;
    if (auto busy = busy_.find(command.code); busy != busy_.end() && busy->second > 0) {
        --busy->second;
        return SimulatedReply{deviceBusy, {}, std::nullopt};
    }
    // Missing parameters read as 0, so an MfDrive without parameters is recorded as (0, 0).
    const auto parameter = [&](std::size_t index) {
        return index < command.parameters.size() ? command.parameters[index] : 0;
    };
    switch (command.code) {
    // A 32-bit little-endian count followed by 16-bit codes, taken in the camera's stored order
    // from each property not flagged inDeviceInfo.
    case op::getVendorPropCodes: {
        std::vector<std::uint16_t> codes;
        for (const SimulatedProperty &property : camera.properties()) {
            if (!property.inDeviceInfo)
                codes.push_back(property.code);
        }
        std::vector<std::byte> data;
        appendLittleEndian32(data, static_cast<std::uint32_t>(codes.size()));
        for (std::uint16_t code : codes)
            appendLittleEndian16(data, code);
        return SimulatedReply{ok, {}, data};
    }
    case op::checkEvent:
        return checkEvent();
    case op::deviceReady:
    case op::setControlMode:
        return SimulatedReply{ok, {}, std::nullopt};
    case op::initiateCaptureRecInMedia:
        return capture(camera, command);
    case op::terminateCapture:
        // Without an open bulb, TerminateCapture still answers OK but stores nothing. With one
        // open, CaptureComplete carries the transaction of the capture request that opened it, not
        // of this request.
        if (bulbOpen_) {
            bulbOpen_ = false;
            storeCapture(camera, bulbTransaction_);
        }
        return SimulatedReply{ok, {}, std::nullopt};
    case op::startLiveView: {
        // A missing prohibit property means live view is allowed; any nonzero condition is refused
        // with InvalidStatus and leaves live view off.
        const auto prohibit = camera.property(liveViewProhibitCondition);
        if (prohibit && std::get<std::int64_t>(prohibit->current) != 0)
            return SimulatedReply{invalidStatus, {}, std::nullopt};
        liveViewOn_ = true;
        // Going through changePropertyOnCamera queues DevicePropChanged for the status, which
        // re-enters raiseEvent under this lock.
        camera.changePropertyOnCamera(liveViewStatus, std::int64_t{1});
        return SimulatedReply{ok, {}, std::nullopt};
    }
    case op::endLiveView:
        liveViewOn_ = false;
        camera.changePropertyOnCamera(liveViewStatus, std::int64_t{0});
        return SimulatedReply{ok, {}, std::nullopt};
    case op::getLiveViewImg:
        return liveViewImage(camera);
    case op::mfDrive:
        // Focus steps are refused unless live view is on; accepted ones are only recorded, in
        // arrival order.
        if (!liveViewOn_)
            return SimulatedReply{notLiveView, {}, std::nullopt};
        focusDrives_.emplace_back(parameter(0), parameter(1));
        return SimulatedReply{ok, {}, std::nullopt};
    default:
        return std::nullopt;
    }
}

// Called under the lock taken in handle. The answer is a 16-bit count, then for each event a
// 16-bit code and a 32-bit parameter, all little-endian: one ObjectAdded for handle 5 gives 01 00
// 02 40 05 00 00 00. Clearing the queue means each event is reported once.
SimulatedReply NikonPersonality::checkEvent()
{
    std::vector<std::byte> data;
    appendLittleEndian16(data, static_cast<std::uint16_t>(events_.size()));
    for (const auto &[code, parameter] : events_) {
        appendLittleEndian16(data, code);
        appendLittleEndian32(data, parameter);
    }
    events_.clear();
    return {ok, {}, data};
}

// Called under handle's lock. A second capture while bulb is open gets DeviceBusy. A missing
// exposure property or any value other than bulb takes a normal capture that stores files at once.
SimulatedReply NikonPersonality::capture(SimulatedCamera &camera, const SimulatedCommand &command)
{
    if (bulbOpen_)
        return {deviceBusy, {}, std::nullopt};
    const auto time = camera.property(exposureTime);
    if (time && time->current == SimulatedValue{bulb}) {
        // Open until TerminateCapture.
        bulbOpen_ = true;
        bulbTransaction_ = command.transactionID;
        return {ok, {}, std::nullopt};
    }
    storeCapture(camera, command.transactionID);
    return {ok, {}, std::nullopt};
}

// Copies the configured files so captureFiles_ stays intact for later captures. Each stored file
// gets a new handle and its own ObjectAdded, and CaptureComplete with the transaction ID follows
// all of them.
void NikonPersonality::storeCapture(SimulatedCamera &camera, std::uint32_t transactionID)
{
    std::vector<SimulatedObject> files = captureFiles_;
    if (files.empty()) {
        char name[16];
        // captures_ counts only captures that used the default name: the fourth is DSC_0004.JPG,
        // and after 9999 it wraps, so the 10000th is DSC_0000.JPG. The 16-byte buffer holds the
        // 12-character name and its terminator.
        std::snprintf(name, sizeof name, "DSC_%04u.JPG", ++captures_ % 10000);
        files.push_back(SimulatedObject{name, 0x3801, SimulatedCamera::sampleJpeg(), std::nullopt});
    }
    for (SimulatedObject &file : files) {
        const std::uint32_t handle = camera.addObject(std::move(file));
        camera.queueEvent(objectAdded, {handle});
    }
    camera.queueEvent(captureComplete, {transactionID});
}

// Live view is checked first, so custom bytes are also refused with NotLiveView while it is off.
// Otherwise custom bytes win over a frame built from the current layout and sizes around a fresh
// sample JPEG.
SimulatedReply NikonPersonality::liveViewImage(SimulatedCamera &)
{
    if (!liveViewOn_)
        return {notLiveView, {}, std::nullopt};
    if (liveViewData_)
        return {ok, {}, *liveViewData_};
    return {ok,
            {},
            liveViewData(layout_, frameWidth_, frameHeight_, centreX_, centreY_,
                         SimulatedCamera::sampleJpeg())};
}

} // namespace orbiscribe::test
