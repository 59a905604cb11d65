// The Sony personality of the simulated camera.
#include "support/simcamera/SonyPersonality.h"

#include "platform/imagecapture/PTPContainer.h"

#include <algorithm>

namespace orbiscribe::test {

namespace {

namespace op {
constexpr std::uint16_t getObjectInfo = 0x1008;
constexpr std::uint16_t getObject = 0x1009;
constexpr std::uint16_t sdioConnect = 0x9201;
constexpr std::uint16_t getExtDeviceInfo = 0x9202;
constexpr std::uint16_t setControlDeviceA = 0x9205;
constexpr std::uint16_t setControlDeviceB = 0x9207;
constexpr std::uint16_t getAllDevicePropData = 0x9209;
} // namespace op

namespace rc {
constexpr std::uint16_t ok = 0x2001;
constexpr std::uint16_t invalidObjectHandle = 0x2009;
constexpr std::uint16_t devicePropNotSupported = 0x200A;
constexpr std::uint16_t accessDenied = 0x200F;
constexpr std::uint16_t invalidDevicePropFormat = 0x201B;
} // namespace rc

namespace ev {
constexpr std::uint16_t objectAdded = 0xC201;
constexpr std::uint16_t propertyChanged = 0xC203;
} // namespace ev

namespace prop {
constexpr std::uint16_t focusMode = 0x500A;
constexpr std::uint16_t focusStatus = 0xD213;
constexpr std::uint16_t shutterSpeed = 0xD20D;
constexpr std::uint16_t autofocus = 0xD2C1;
constexpr std::uint16_t capture = 0xD2C2;
} // namespace prop

// These three constants are compared against different things. manualFocus is checked against the
// focus mode and notFocused against the focus status. pressed is checked against the value
// SetControlDeviceB sends for the autofocus and capture buttons.
constexpr std::int64_t manualFocus = 1;
constexpr std::int64_t notFocused = 1;
constexpr std::int64_t pressed = 2;

// Takes the width from the encoding of a zero, so it stays in step with
// SimulatedCamera::encodeValue. controlA and controlB reject a data phase of any other size.
std::size_t widthOf(std::uint16_t dataType)
{
    return SimulatedCamera::encodeValue(dataType, std::int64_t{0}).size();
}

// Only properties with these codes move one enumeration position per SetControlDeviceB. controlB
// answers any other code with ok and changes nothing.
bool isStepped(std::uint16_t code)
{
    return code == 0x5007 || code == 0x5010 || code == 0xD200 || code == 0xD20D || code == 0xD21E;
}

void append(std::vector<std::byte> &out, const std::vector<std::byte> &bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Builds a settable property. With values it becomes an enumeration whose factory default is the
// first value, whatever current is. Without values the default equals current and the form keeps
// SimulatedProperty's own setting. Example: property(0x500E, 0x0004, 1, {1, 2, 3, 4}) gives
// default 1 and current 1.
SimulatedProperty property(std::uint16_t code, std::uint16_t type, std::int64_t current,
                           std::vector<std::int64_t> values = {})
{
    SimulatedProperty made;
    made.code = code;
    made.dataType = type;
    made.settable = true;
    made.factoryDefault = values.empty() ? current : values.front();
    made.current = current;
    if (!values.empty()) {
        made.form = SimulatedProperty::Form::enumeration;
        for (std::int64_t value : values)
            made.values.emplace_back(value);
    }
    return made;
}

} // namespace

// The order of this list becomes the order of codes_, and so the order of the property list in the
// extended info and in the bulk property data.
std::vector<SimulatedProperty> SonyPersonality::sonyProperties()
{
    // Battery is the one range property in the list: read-only, 0 to 100 in steps of 1, reporting
    // 80.
    SimulatedProperty battery = property(0x5001, 0x0002, 80);
    battery.settable = false;
    battery.form = SimulatedProperty::Form::range;
    battery.min = std::int64_t{0};
    battery.max = std::int64_t{100};
    battery.step = std::int64_t{1};
    // Read-only for the host and starting at notFocused. controlB's autofocus handling moves it,
    // and turnDial can too.
    SimulatedProperty focusStatus = property(prop::focusStatus, 0x0002, notFocused);
    focusStatus.settable = false;
    return {
        battery,
        property(0x5004, 0x0002, 16, {2, 3, 4, 16, 19}),
        property(0x5005, 0x0004, 2, {2, 4, 0x8011, 0x8010, 6}),
        property(0x5007, 0x0004, 400, {280, 400, 560, 800}),
        property(prop::focusMode, 0x0004, 2, {2, 0x8004, 0x8006, 1}),
        property(0x500E, 0x0004, 1, {1, 2, 3, 4}),
        property(0x5010, 0x0003, 0, {-1000, -700, -300, 0, 300, 700, 1000}),
        property(0xD201, 0x0002, 1, {1, 0x1F, 0x11, 0x12, 0x13, 0x14, 0x15}),
        // Bulb, 30", 1.5", 1/125, 1/4000.
        property(prop::shutterSpeed, 0x0006, 0x0001007D,
                 {0, 0x012C000A, 0x000F000A, 0x0001007D, 0x00010FA0}),
        focusStatus,
        property(0xD21E, 0x0006, 800, {0xFFFFFF, 100, 200, 400, 800, 1600, 3200, 6400}),
        property(prop::autofocus, 0x0004, 1),
        property(prop::capture, 0x0004, 1),
        property(0xD2C7, 0x0004, 1),
    };
}

// 64 bytes in all: the four-byte little-endian TIFF header ("II", 42, 0) followed by 60 filler
// bytes, each i * 7 truncated to a byte.
std::vector<std::byte> SonyPersonality::sampleRaw()
{
    std::vector<std::byte> raw{std::byte{'I'}, std::byte{'I'}, std::byte{42}, std::byte{0}};
    for (int i = 0; i < 60; ++i)
        raw.push_back(static_cast<std::byte>(i * 7));
    return raw;
}

std::vector<std::byte> SonyPersonality::liveViewJpeg()
{
    // Drop the application segments between SOI and the first quantization table.
    const std::vector<std::byte> jpeg = SimulatedCamera::sampleJpeg();
    // Offset 2 skips SOI. Each turn needs four bytes: the marker and its two-byte big-endian
    // length, which counts itself but not the marker. Example: FF E0 00 10 at offset 2 moves the
    // offset to 2 + 2 + 16 = 20. The walk stops at the first marker outside FFE0..FFEF, or when
    // fewer than four bytes remain.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == std::byte{0xFF} &&
           (std::to_integer<int>(jpeg[at + 1]) & 0xF0) == 0xE0)
        at += 2 + ((std::to_integer<std::size_t>(jpeg[at + 2]) << 8) |
                   std::to_integer<std::size_t>(jpeg[at + 3]));
    // The frame is SOI followed by everything from the first segment the walk did not skip.
    std::vector<std::byte> frame(jpeg.begin(), jpeg.begin() + 2);
    frame.insert(frame.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return frame;
}

std::shared_ptr<SonyPersonality> SonyPersonality::install(SimulatedCamera &camera)
{
    // Starts from the camera's current identity, so fields not set here keep their values.
    auto identity = camera.identity();
    identity.vendorExtensionID = 17;
    identity.vendorExtensionVersion = 100;
    identity.vendorExtensionDesc = "Sony PTP Extensions";
    identity.manufacturer = "Sony Corporation";
    identity.model = "ILCE-7M3";
    // The DeviceInfo names few operations; the extended device info names the SDIO ones.
    identity.operations = {0x1001, 0x1002,          0x1003,
                           0x1004, 0x1008,          0x1009,
                           0x1014, op::sdioConnect, op::getExtDeviceInfo};
    identity.events = {0x4002, 0x4006};
    identity.captureFormats = {formatARW, formatJPEG};
    identity.imageFormats = {formatARW, formatJPEG};
    camera.setIdentity(identity);
    // Every generic property goes before any Sony one is set, so a Sony definition sharing a code
    // with a generic one survives. In the other order it would be deleted.
    for (const auto &generic : SimulatedCamera::defaultProperties())
        camera.removeProperty(generic.code);
    // codes_ is filled as the properties reach the camera, so it lists exactly the Sony codes, in
    // sonyProperties order.
    auto personality = std::make_shared<SonyPersonality>(camera);
    for (auto &sony : sonyProperties()) {
        personality->codes_.push_back(sony.code);
        camera.setProperty(std::move(sony));
    }
    camera.setPersonality(personality);
    return personality;
}

// By default every shot offers the single sample ARW file under shotHandle.
SonyPersonality::SonyPersonality(SimulatedCamera &camera)
    : camera_(camera)
    , shotFiles_{SimulatedObject{"DSC00001.ARW", formatARW, sampleRaw(), std::nullopt}}
{}

void SonyPersonality::setExtensionVersion(std::uint16_t version)
{
    std::lock_guard lock(mutex_);
    extensionVersion_ = version;
}

void SonyPersonality::setExtendedInfo(std::optional<std::vector<std::byte>> data)
{
    std::lock_guard lock(mutex_);
    extendedInfo_ = std::move(data);
}

void SonyPersonality::setFocusResult(std::optional<std::int64_t> status)
{
    std::lock_guard lock(mutex_);
    focusResult_ = status;
}

void SonyPersonality::setShotFiles(std::vector<SimulatedObject> files)
{
    std::lock_guard lock(mutex_);
    shotFiles_ = std::move(files);
}

void SonyPersonality::setLiveViewWarmUp(int refusals)
{
    std::lock_guard lock(mutex_);
    liveViewWarmUp_ = refusals;
}

void SonyPersonality::setLiveViewFramesCut(bool cut)
{
    std::lock_guard lock(mutex_);
    liveViewCut_ = cut;
}

void SonyPersonality::setIgnoreSteps(bool ignore)
{
    std::lock_guard lock(mutex_);
    ignoreSteps_ = ignore;
}

void SonyPersonality::turnDial(std::uint16_t code, std::int64_t value)
{
    // Only the camera's state changes, under the camera's own lock.
    setCurrent(camera_, code, value);
}

std::vector<SimulatedCommand> SonyPersonality::commands() const
{
    std::lock_guard lock(mutex_);
    return commands_;
}

std::vector<SimulatedCommand> SonyPersonality::commands(std::uint16_t code) const
{
    std::lock_guard lock(mutex_);
    std::vector<SimulatedCommand> matching;
    std::ranges::copy_if(commands_, std::back_inserter(matching),
                         [code](const SimulatedCommand &command) { return command.code == code; });
    return matching;
}

std::size_t SonyPersonality::shotsTaken() const
{
    std::lock_guard lock(mutex_);
    return shots_;
}

bool SonyPersonality::shutterHeld() const
{
    std::lock_guard lock(mutex_);
    return shutterHeld_;
}

std::size_t SonyPersonality::liveViewFramesSent() const
{
    std::lock_guard lock(mutex_);
    return liveViewFrames_;
}

// In PTP's data type numbering, the unsigned integer codes 0x0002, 0x0004, 0x0006 and 0x0008 sit
// one above the signed code of the same width. So 0x0004 maps to 0x0003, and any other code comes
// back unchanged.
std::uint16_t SonyPersonality::signedType(std::uint16_t dataType)
{
    const bool isUnsignedInteger = dataType >= 0x0002 && dataType <= 0x0008 && dataType % 2 == 0;
    return isUnsignedInteger ? static_cast<std::uint16_t>(dataType - 1) : dataType;
}

// Reads the data little-endian over the type's width. Bytes beyond the width are ignored and
// missing bytes count as zero. For the signed codes narrower than 8 bytes the top bit is extended.
// Example: two bytes FF FF of a two-byte signed type give raw 0xFFFF, the high bits are then
// filled, and the result is -1.
std::int64_t SonyPersonality::decodeValue(std::uint16_t dataType,
                                          const std::vector<std::byte> &data)
{
    const std::size_t width = widthOf(dataType);
    std::uint64_t raw = 0;
    for (std::size_t i = 0; i < width && i < data.size(); ++i)
        raw |= std::to_integer<std::uint64_t>(data[i]) << (8 * i);
    const bool isSigned =
        dataType == 0x0001 || dataType == 0x0003 || dataType == 0x0005 || dataType == 0x0007;
    if (isSigned && width < 8 && ((raw >> (8 * width - 1)) & 1))
        raw |= ~std::uint64_t{0} << (8 * width);
    return static_cast<std::int64_t>(raw);
}

// Does nothing for an unknown code or an unchanged value, so PropertyChanged is queued only when a
// value really changes.
void SonyPersonality::setCurrent(SimulatedCamera &camera, std::uint16_t code, std::int64_t value)
{
    auto stored = camera.property(code);
    if (!stored || stored->current == SimulatedValue{value})
        return;
    stored->current = value;
    camera.setProperty(*stored);
    camera.queueEvent(ev::propertyChanged);
}

std::optional<SimulatedReply> SonyPersonality::handle(SimulatedCamera &camera,
                                                      const SimulatedCommand &command)
{
    std::lock_guard lock(mutex_);
    // The command is recorded before dispatch, so commands() also lists the ones this returns
    // std::nullopt for.
    commands_.push_back(command);
    const std::uint32_t first = command.parameters.empty() ? 0 : command.parameters[0];
    switch (command.code) {
    case op::sdioConnect:
        // SDIO connect answers with an 8-byte data phase of zeros.
        return SimulatedReply{rc::ok, {}, std::vector<std::byte>(8)};
    case op::getExtDeviceInfo:
        // Answered with the version as a response parameter too, as some bodies do.
        return SimulatedReply{rc::ok, {extensionVersion_}, extendedInfo(camera)};
    case op::getAllDevicePropData:
        return SimulatedReply{rc::ok, {}, allDevicePropData(camera)};
    case op::setControlDeviceA:
        return controlA(camera, command);
    case op::setControlDeviceB:
        return controlB(camera, command);
    case op::getObjectInfo:
        // Only shotHandle is answered here. GetObjectInfo describes the file at the front of
        // pending_, and with no shot waiting the handle is reported invalid.
        if (first != shotHandle)
            return std::nullopt;
        if (pending_.empty())
            return SimulatedReply{rc::invalidObjectHandle, {}, std::nullopt};
        return SimulatedReply{rc::ok, {}, SimulatedCamera::objectInfoDataset(pending_.front())};
    case op::getObject:
        if (first == liveViewHandle)
            return liveViewFrame();
        if (first != shotHandle)
            return std::nullopt;
        if (pending_.empty())
            return SimulatedReply{rc::invalidObjectHandle, {}, std::nullopt};
        {
            // The reply copies the front file before it is erased. The erase brings the next file
            // to the front, so the next GetObjectInfo and GetObject describe it. After the last
            // file both answer invalidObjectHandle until another shot.
            SimulatedReply reply{rc::ok, {}, pending_.front().bytes};
            pending_.erase(pending_.begin());
            return reply;
        }
    default:
        return std::nullopt;
    }
}

std::vector<std::byte> SonyPersonality::extendedInfo(const SimulatedCamera &camera) const
{
    // A replacement set by setExtendedInfo is returned as it stands, ignoring extensionVersion_
    // and the camera.
    if (extendedInfo_)
        return *extendedInfo_;
    std::vector<std::byte> out;
    // The built answer starts with the version as 16 bits. Three lists follow, each a 32-bit count
    // and then 16-bit codes: operations, events, and the codes_ still present on the camera.
    appendLittleEndian16(out, extensionVersion_);
    auto appendList = [&out](const std::vector<std::uint16_t> &codes) {
        appendLittleEndian32(out, static_cast<std::uint32_t>(codes.size()));
        for (std::uint16_t code : codes)
            appendLittleEndian16(out, code);
    };
    appendList({op::sdioConnect, op::getExtDeviceInfo, 0x9203, 0x9204, op::setControlDeviceA,
                0x9206, op::setControlDeviceB, op::getAllDevicePropData});
    appendList({ev::objectAdded, 0xC202, ev::propertyChanged});
    std::vector<std::uint16_t> codes;
    // Properties removed from the camera after install drop out of this list.
    for (std::uint16_t code : codes_) {
        if (camera.property(code))
            codes.push_back(code);
    }
    appendList(codes);
    return out;
}

std::vector<std::byte> SonyPersonality::allDevicePropData(const SimulatedCamera &camera) const
{
    std::vector<SimulatedProperty> properties;
    for (std::uint16_t code : codes_) {
        if (auto stored = camera.property(code))
            properties.push_back(*stored);
    }
    // Layout: a 32-bit property count and a 32-bit zero. Each property then gives its code and
    // data type, a settable byte and a shown byte, the factory default and current value, and a
    // form byte (0 none, 1 range, 2 enumeration). The form byte is followed by the range or the
    // value lists.
    std::vector<std::byte> out;
    appendLittleEndian32(out, static_cast<std::uint32_t>(properties.size()));
    appendLittleEndian32(out, 0);
    for (const auto &p : properties) {
        appendLittleEndian16(out, p.code);
        appendLittleEndian16(out, p.dataType);
        out.push_back(p.settable ? std::byte{1} : std::byte{0});
        out.push_back(std::byte{1}); // shown on the camera
        append(out, SimulatedCamera::encodeValue(p.dataType, p.factoryDefault));
        append(out, SimulatedCamera::encodeValue(p.dataType, p.current));
        switch (p.form) {
        case SimulatedProperty::Form::none:
            out.push_back(std::byte{0});
            break;
        case SimulatedProperty::Form::range:
            out.push_back(std::byte{1});
            append(out, SimulatedCamera::encodeValue(p.dataType, p.min));
            append(out, SimulatedCamera::encodeValue(p.dataType, p.max));
            append(out, SimulatedCamera::encodeValue(p.dataType, p.step));
            break;
        case SimulatedProperty::Form::enumeration: {
            out.push_back(std::byte{2});
            // Newer bodies send the list twice: all values, then the ones settable now.
            const int lists = extensionVersion_ >= 300 ? 2 : 1;
            // Both lists carry the same values here. The default version of 200 gives one list;
            // 300 and above give two.
            for (int list = 0; list < lists; ++list) {
                appendLittleEndian16(out, static_cast<std::uint16_t>(p.values.size()));
                for (const auto &value : p.values)
                    append(out, SimulatedCamera::encodeValue(p.dataType, value));
            }
            break;
        }
        }
    }
    return out;
}

SimulatedReply SonyPersonality::controlA(SimulatedCamera &camera, const SimulatedCommand &command)
{
    // A command without parameters reads as property code 0.
    const auto code =
        static_cast<std::uint16_t>(command.parameters.empty() ? 0 : command.parameters[0]);
    const auto stored = camera.property(code);
    if (!stored)
        return {rc::devicePropNotSupported, {}, std::nullopt};
    // A missing data phase counts as empty and so fails the width check.
    const auto data = command.data.value_or(std::vector<std::byte>{});
    if (data.size() != widthOf(stored->dataType))
        return {rc::invalidDevicePropFormat, {}, std::nullopt};
    // Decoded with the property's own type, so unsigned values keep their full range, unlike
    // controlB's steps.
    setCurrent(camera, code, decodeValue(stored->dataType, data));
    return {rc::ok, {}, std::nullopt};
}

SimulatedReply SonyPersonality::controlB(SimulatedCamera &camera, const SimulatedCommand &command)
{
    const auto code =
        static_cast<std::uint16_t>(command.parameters.empty() ? 0 : command.parameters[0]);
    const auto stored = camera.property(code);
    if (!stored)
        return {rc::devicePropNotSupported, {}, std::nullopt};
    const auto data = command.data.value_or(std::vector<std::byte>{});
    if (data.size() != widthOf(stored->dataType))
        return {rc::invalidDevicePropFormat, {}, std::nullopt};
    // Steps are -1 and 1 at the property's width, whatever its signedness.
    const std::int64_t value = decodeValue(signedType(stored->dataType), data);

    // Autofocus: pressed with a focus mode other than manual sets the focus status to
    // focusResult_. Pressed in manual focus, or with no focus result, leaves the status as it is.
    // Any other value counts as a release and puts it back to notFocused.
    if (code == prop::autofocus) {
        const auto focus = camera.property(prop::focusMode);
        const bool manual = focus && focus->current == SimulatedValue{manualFocus};
        if (value == pressed && !manual && focusResult_)
            setCurrent(camera, prop::focusStatus, *focusResult_);
        else if (value != pressed)
            setCurrent(camera, prop::focusStatus, notFocused);
        return {rc::ok, {}, std::nullopt};
    }
    // Capture is two-step. pressed sets shutterHeld_; a later non-pressed value takes the shot.
    // The shot replaces pending_ with a fresh copy of shotFiles_, dropping unfetched files, and
    // queues ObjectAdded with shotHandle. A release with nothing held changes nothing.
    if (code == prop::capture) {
        if (value == pressed) {
            shutterHeld_ = true;
        } else if (shutterHeld_) {
            // The shot is taken when the button comes up (for bulb: the shutter closes).
            shutterHeld_ = false;
            ++shots_;
            pending_ = shotFiles_;
            camera.queueEvent(ev::objectAdded, {shotHandle});
        }
        return {rc::ok, {}, std::nullopt};
    }
    // Moves one position through the enumeration: down for any negative value, up otherwise, 0
    // included. Example: with values {280, 400, 560, 800} at 400, -1 gives 280. At 800, +1 gives
    // index 4, out of range, so the value stays. A current value missing from the list, or
    // ignoreSteps_, also leaves it unchanged. Every case answers ok.
    if (isStepped(code) && stored->form == SimulatedProperty::Form::enumeration) {
        if (ignoreSteps_)
            return {rc::ok, {}, std::nullopt};
        const auto at = std::ranges::find(stored->values, stored->current);
        if (at == stored->values.end())
            return {rc::ok, {}, std::nullopt};
        const auto index = at - stored->values.begin() + (value < 0 ? -1 : 1);
        if (index >= 0 && index < static_cast<std::ptrdiff_t>(stored->values.size()))
            setCurrent(camera, code, std::get<std::int64_t>(stored->values[index]));
    }
    // Any other known property is accepted with ok and left unchanged.
    return {rc::ok, {}, std::nullopt};
}

SimulatedReply SonyPersonality::liveViewFrame()
{
    // Each of the first liveViewWarmUp_ requests is refused and counts it down; liveViewFrames_
    // counts only frames actually sent.
    if (liveViewWarmUp_ > 0) {
        --liveViewWarmUp_;
        return {rc::accessDenied, {}, std::nullopt};
    }
    // A header of the camera's own before the frame, and some bytes after it.
    std::vector<std::byte> data(16, std::byte{0x11});
    std::vector<std::byte> frame = liveViewJpeg();
    if (liveViewCut_)
        frame.resize(frame.size() - 2);
    append(data, frame);
    // The data phase is 16 header bytes, the frame, then 8 zero bytes: 24 bytes more than the
    // frame.
    data.insert(data.end(), 8, std::byte{0});
    ++liveViewFrames_;
    return {rc::ok, {}, data};
}

} // namespace orbiscribe::test
