// The standard PTP responder of the simulated camera.
#include "support/simcamera/SimulatedCamera.h"

#include "platform/imagecapture/PTPContainer.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <utility>

namespace orbiscribe::test {

namespace op {
// The operations handleStandard answers; the constructor advertises all of them in DeviceInfo, and
// any other code gets OperationNotSupported unless a personality takes it.
constexpr std::uint16_t getDeviceInfo = 0x1001;
constexpr std::uint16_t openSession = 0x1002;
constexpr std::uint16_t closeSession = 0x1003;
constexpr std::uint16_t getStorageIDs = 0x1004;
constexpr std::uint16_t getObjectHandles = 0x1007;
constexpr std::uint16_t getObjectInfo = 0x1008;
constexpr std::uint16_t getObject = 0x1009;
constexpr std::uint16_t deleteObject = 0x100B;
constexpr std::uint16_t initiateCapture = 0x100E;
constexpr std::uint16_t getDevicePropDesc = 0x1014;
constexpr std::uint16_t getDevicePropValue = 0x1015;
constexpr std::uint16_t setDevicePropValue = 0x1016;
} // namespace op

namespace rc {
constexpr std::uint16_t ok = 0x2001;
constexpr std::uint16_t generalError = 0x2002;
constexpr std::uint16_t sessionNotOpen = 0x2003;
constexpr std::uint16_t invalidTransactionID = 0x2004;
constexpr std::uint16_t operationNotSupported = 0x2005;
constexpr std::uint16_t invalidObjectHandle = 0x2009;
constexpr std::uint16_t devicePropNotSupported = 0x200A;
constexpr std::uint16_t accessDenied = 0x200F;
constexpr std::uint16_t invalidDevicePropFormat = 0x201B;
constexpr std::uint16_t invalidDevicePropValue = 0x201C;
constexpr std::uint16_t invalidParameter = 0x201D;
constexpr std::uint16_t sessionAlreadyOpen = 0x201E;
} // namespace rc

namespace ev {
constexpr std::uint16_t objectAdded = 0x4002;
constexpr std::uint16_t devicePropChanged = 0x4006;
constexpr std::uint16_t captureComplete = 0x400D;
} // namespace ev

// The only store: GetStorageIDs returns it, every ObjectInfo names it, and capture puts it in
// forced store events other than CaptureComplete.
constexpr std::uint32_t storageID = 0x00010001;

// Sets only the common fields; form, range and values keep SimulatedProperty's defaults until the
// caller fills them, as defaultProperties does.
static SimulatedProperty makeProperty(std::uint16_t code, std::uint16_t dataType, bool settable,
                                      SimulatedValue factoryDefault, SimulatedValue current)
{
    SimulatedProperty property;
    property.code = code;
    property.dataType = dataType;
    property.settable = settable;
    property.factoryDefault = std::move(factoryDefault);
    property.current = std::move(current);
    return property;
}

// A PTP array: 32-bit count, then each 16-bit element, all little-endian; {0x4002, 0x4006} becomes
// 02 00 00 00 02 40 06 40.
static void appendArray16(std::vector<std::byte> &out, const std::vector<std::uint16_t> &values)
{
    appendLittleEndian32(out, static_cast<std::uint32_t>(values.size()));
    for (std::uint16_t value : values)
        appendLittleEndian16(out, value);
}

// Bytes per value for each numeric type code, in pairs of 1, 2, 4 and 8. Any other code, the text
// type 0xFFFF included, gives 0, which encodeValue turns into no bytes and setPropertyValue
// refuses as a format error.
static std::size_t dataTypeWidth(std::uint16_t dataType)
{
    switch (dataType) {
    case 0x0001:
    case 0x0002:
        return 1;
    case 0x0003:
    case 0x0004:
        return 2;
    case 0x0005:
    case 0x0006:
        return 4;
    case 0x0007:
    case 0x0008:
        return 8;
    default:
        return 0;
    }
}

// The odd code of each pair is the signed one; setPropertyValue uses this only to sign-extend
// values narrower than 8 bytes.
static bool isSigned(std::uint16_t dataType)
{
    return dataType == 0x0001 || dataType == 0x0003 || dataType == 0x0005 || dataType == 0x0007;
}

// A fresh camera lists the standard operations and events, holds the default properties with no
// session open, and stores one sample JPEG per capture until setCaptureFiles changes that.
SimulatedCamera::SimulatedCamera()
{
    identity_.operations = {op::getDeviceInfo,     op::openSession,        op::closeSession,
                            op::getStorageIDs,     op::getObjectHandles,   op::getObjectInfo,
                            op::getObject,         op::deleteObject,       op::initiateCapture,
                            op::getDevicePropDesc, op::getDevicePropValue, op::setDevicePropValue};
    identity_.events = {ev::objectAdded, ev::devicePropChanged, ev::captureComplete};
    properties_ = defaultProperties();
    captureFiles_ = {SimulatedObject{"DSC_0001.JPG", 0x3801, sampleJpeg(), std::nullopt}};
}

std::vector<SimulatedProperty> SimulatedCamera::defaultProperties()
{
    using Form = SimulatedProperty::Form;
    // The factory default is the first listed value and the current one is given separately, so
    // the 0x5007 entry reports 280 as default and 400 as current. The list must not be empty,
    // since front() is read.
    auto enumeration = [](std::uint16_t code, std::uint16_t type, std::int64_t current,
                          std::vector<SimulatedValue> values) {
        SimulatedProperty property = makeProperty(code, type, true, values.front(), current);
        property.form = Form::enumeration;
        property.values = std::move(values);
        return property;
    };
    std::vector<SimulatedProperty> properties;
    // Read-only range property at 75 within 0..100, step 1; a set request gets AccessDenied before
    // any range check.
    SimulatedProperty battery =
        makeProperty(0x5001, 0x0002, false, std::int64_t{100}, std::int64_t{75});
    battery.form = Form::range;
    battery.min = std::int64_t{0};
    battery.max = std::int64_t{100};
    battery.step = std::int64_t{1};
    properties.push_back(battery);
    properties.push_back(enumeration(0x5004, 0x0002, 2, {0, 1, 2, 4, 5}));
    properties.push_back(enumeration(0x5005, 0x0004, 2, {2, 4, 6, 32770}));
    properties.push_back(enumeration(0x5007, 0x0004, 400, {280, 400, 560, 800}));
    SimulatedProperty focal =
        makeProperty(0x5008, 0x0006, false, std::int64_t{5000}, std::int64_t{3500});
    focal.form = Form::range;
    focal.min = std::int64_t{1800};
    focal.max = std::int64_t{5500};
    focal.step = std::int64_t{1};
    properties.push_back(focal);
    // The list includes 0xFFFFFFFF, the value the personality compares as its bulb setting.
    properties.push_back(enumeration(0x500D, 0x0006, 250, {1, 40, 250, 20000, 0xFFFFFFFF}));
    properties.push_back(enumeration(0x500E, 0x0004, 1, {1, 2, 3, 4}));
    properties.push_back(enumeration(0x500F, 0x0004, 800, {100, 200, 400, 800, 1600, 3200}));
    properties.push_back(enumeration(0x5010, 0x0003, 0, {-1333, 0, 500}));
    // The only text property: with type 0xFFFF its values are encoded as PTP strings, and set
    // requests are decoded as text.
    properties.push_back(makeProperty(0x5011, 0xFFFF, true, std::string("20240101T000000"),
                                      std::string("20240101T000000")));
    return properties;
}

// Fills a 32×24 three-channel image whose first channel rises by 8 per column (0 to 248) and
// second by 10 per row (0 to 230), so no value exceeds a byte. OpenCV then encodes it as JPEG and
// the bytes are copied into std::byte.
std::vector<std::byte> SimulatedCamera::sampleJpeg()
{
    cv::Mat image(24, 32, CV_8UC3);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            image.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uchar>(x * 8), static_cast<uchar>(y * 10), 128);
    std::vector<uchar> encoded;
    cv::imencode(".jpg", image, encoded);
    std::vector<std::byte> bytes(encoded.size());
    std::transform(encoded.begin(), encoded.end(), bytes.begin(),
                   [](uchar c) { return static_cast<std::byte>(c); });
    return bytes;
}

void SimulatedCamera::setIdentity(Identity identity)
{
    std::lock_guard lock(mutex_);
    identity_ = std::move(identity);
}

SimulatedCamera::Identity SimulatedCamera::identity() const
{
    std::lock_guard lock(mutex_);
    return identity_;
}

// Replaces the entry with the same code in place, keeping its position, or appends a new one, so
// codes stay unique as long as properties are added only here. No event is queued.
void SimulatedCamera::setProperty(SimulatedProperty property)
{
    std::lock_guard lock(mutex_);
    const auto found = std::ranges::find(properties_, property.code, &SimulatedProperty::code);
    if (found != properties_.end())
        *found = std::move(property);
    else
        properties_.push_back(std::move(property));
}

void SimulatedCamera::removeProperty(std::uint16_t code)
{
    std::lock_guard lock(mutex_);
    std::erase_if(properties_, [code](const SimulatedProperty &p) { return p.code == code; });
}

std::optional<SimulatedProperty> SimulatedCamera::property(std::uint16_t code) const
{
    std::lock_guard lock(mutex_);
    const auto found = std::ranges::find(properties_, code, &SimulatedProperty::code);
    if (found == properties_.end())
        return std::nullopt;
    return *found;
}

std::vector<SimulatedProperty> SimulatedCamera::properties() const
{
    std::lock_guard lock(mutex_);
    return properties_;
}

// An unknown code is ignored and queues nothing. The value is stored without checking settable,
// form or range, as a change made on the body itself, and DevicePropChanged follows.
void SimulatedCamera::changePropertyOnCamera(std::uint16_t code, SimulatedValue value)
{
    std::lock_guard lock(mutex_);
    const auto found = std::ranges::find(properties_, code, &SimulatedProperty::code);
    if (found == properties_.end())
        return;
    found->current = std::move(value);
    queueEventLocked(ev::devicePropChanged, {code});
}

void SimulatedCamera::setPersonality(std::shared_ptr<SimulatedPersonality> personality)
{
    std::lock_guard lock(mutex_);
    personality_ = std::move(personality);
}

void SimulatedCamera::setCaptureFiles(std::vector<SimulatedObject> files)
{
    std::lock_guard lock(mutex_);
    captureFiles_ = std::move(files);
}

// Handles come from a counter that only grows, so a deleted object's handle is never given out
// again.
std::uint32_t SimulatedCamera::addObject(SimulatedObject object)
{
    std::lock_guard lock(mutex_);
    const std::uint32_t handle = nextHandle_++;
    objects_.emplace(handle, std::move(object));
    return handle;
}

bool SimulatedCamera::hasObject(std::uint32_t handle) const
{
    std::lock_guard lock(mutex_);
    return objects_.contains(handle);
}

std::size_t SimulatedCamera::objectCount() const
{
    std::lock_guard lock(mutex_);
    return objects_.size();
}

std::vector<SimulatedObject> SimulatedCamera::objects() const
{
    std::lock_guard lock(mutex_);
    std::vector<SimulatedObject> all;
    for (const auto &[handle, object] : objects_)
        all.push_back(object);
    return all;
}

void SimulatedCamera::queueEvent(std::uint16_t code, std::vector<std::uint32_t> parameters)
{
    std::lock_guard lock(mutex_);
    queueEventLocked(code, std::move(parameters));
}

// Requires mutex_ to be held. The personality sees every event first and, by returning false,
// keeps it off the interrupt pipe; event containers always carry transaction ID 0.
void SimulatedCamera::queueEventLocked(std::uint16_t code, std::vector<std::uint32_t> parameters)
{
    if (personality_ && !personality_->raiseEvent(code, parameters))
        return;
    events_.push_back(encodePTPContainer(PTPContainerType::event, code, 0, parameters));
}

// One-shot: the next request of that operation that passes the session and transaction checks gets
// this code with no data, and the entry is removed.
void SimulatedCamera::answerNextWith(std::uint16_t operationCode, std::uint16_t responseCode)
{
    std::lock_guard lock(mutex_);
    answerNextWith_[operationCode] = responseCode;
}

// One-shot: the next reply to that operation has its data cut to this many bytes if it is longer.
// The entry is removed even when the reply had no data or was short enough.
void SimulatedCamera::truncateNextData(std::uint16_t operationCode, std::size_t bytes)
{
    std::lock_guard lock(mutex_);
    truncateNext_[operationCode] = bytes;
}

// Applies to every later read of a known property by GetDevicePropDesc or GetDevicePropValue until
// set again; 3 queues three DevicePropChanged per read.
void SimulatedCamera::setChangeEventsOnEveryRead(std::size_t events)
{
    std::lock_guard lock(mutex_);
    changeEventsOnEveryRead_ = events;
}

// One-shot for the next standard InitiateCapture: no objects are stored and only the given event
// is queued, or none at all when called with nullopt.
void SimulatedCamera::endNextCaptureWithoutObject(std::optional<std::uint16_t> event)
{
    std::lock_guard lock(mutex_);
    nextCaptureEndsWithout_ = event;
}

bool SimulatedCamera::isSessionOpen() const
{
    std::lock_guard lock(mutex_);
    return sessionOpen_;
}

std::vector<std::uint16_t> SimulatedCamera::receivedOperations() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

std::size_t SimulatedCamera::transactionIDErrors() const
{
    std::lock_guard lock(mutex_);
    return transactionIDErrors_;
}

std::optional<std::vector<std::byte>>
SimulatedCamera::lastDataReceived(std::uint16_t operationCode) const
{
    std::lock_guard lock(mutex_);
    const auto found = lastData_.find(operationCode);
    if (found == lastData_.end())
        return std::nullopt;
    return found->second;
}

// PTP string: a count byte of UTF-16 units including the terminator, the units little-endian, then
// the terminator; "V1.10" gives count 6 and 13 bytes. An empty text is the single byte 0, with no
// terminator.
std::vector<std::byte> SimulatedCamera::encodeString(const std::string &text)
{
    // The texts here are ASCII; each byte is one UTF-16 unit.
    std::vector<std::byte> out;
    if (text.empty()) {
        out.push_back(std::byte{0});
        return out;
    }
    out.push_back(static_cast<std::byte>(text.size() + 1));
    for (unsigned char c : text)
        appendLittleEndian16(out, c);
    appendLittleEndian16(out, 0);
    return out;
}

// Numbers are written little-endian and truncated to the type's width in two's complement, so -18
// in a one-byte type becomes 0xEE. A value of the wrong kind encodes as zeros, or as an empty
// string for the text type.
std::vector<std::byte> SimulatedCamera::encodeValue(std::uint16_t dataType,
                                                    const SimulatedValue &value)
{
    std::vector<std::byte> out;
    if (dataType == 0xFFFF) {
        const auto *text = std::get_if<std::string>(&value);
        return encodeString(text ? *text : std::string());
    }
    const std::size_t width = dataTypeWidth(dataType);
    const auto *number = std::get_if<std::int64_t>(&value);
    const auto raw = static_cast<std::uint64_t>(number ? *number : 0);
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(static_cast<std::byte>((raw >> (8 * i)) & 0xFF));
    return out;
}

// DevicePropDesc layout: code, data type, a get/set byte, factory default, current value, then
// form flag 0, 1 or 2, followed by nothing, by min/max/step, or by a 16-bit count and the listed
// values.
std::vector<std::byte> SimulatedCamera::encodePropertyDescription(const SimulatedProperty &property)
{
    std::vector<std::byte> out;
    appendLittleEndian16(out, property.code);
    appendLittleEndian16(out, property.dataType);
    out.push_back(property.settable ? std::byte{1} : std::byte{0});
    auto append = [&](const SimulatedValue &value) {
        const auto bytes = encodeValue(property.dataType, value);
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    append(property.factoryDefault);
    append(property.current);
    switch (property.form) {
    case SimulatedProperty::Form::none:
        out.push_back(std::byte{0});
        break;
    case SimulatedProperty::Form::range:
        out.push_back(std::byte{1});
        append(property.min);
        append(property.max);
        append(property.step);
        break;
    case SimulatedProperty::Form::enumeration:
        out.push_back(std::byte{2});
        appendLittleEndian16(out, static_cast<std::uint16_t>(property.values.size()));
        for (const auto &value : property.values)
            append(value);
        break;
    }
    return out;
}

// Reads identity_ and properties_ without locking; it runs from handleStandard under the lock
// taken in respond. Its property list holds only properties flagged inDeviceInfo; the rest are
// left to a vendor operation such as the personality's GetVendorPropCodes.
std::vector<std::byte> SimulatedCamera::deviceInfoDataset() const
{
    std::vector<std::byte> out;
    appendLittleEndian16(out, identity_.standardVersion);
    appendLittleEndian32(out, identity_.vendorExtensionID);
    appendLittleEndian16(out, identity_.vendorExtensionVersion);
    auto appendString = [&out](const std::string &text) {
        const auto bytes = encodeString(text);
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    appendString(identity_.vendorExtensionDesc);
    appendLittleEndian16(out, 0); // functional mode
    appendArray16(out, identity_.operations);
    appendArray16(out, identity_.events);
    std::vector<std::uint16_t> codes;
    for (const auto &property : properties_) {
        if (property.inDeviceInfo)
            codes.push_back(property.code);
    }
    appendArray16(out, codes);
    appendArray16(out, identity_.captureFormats);
    appendArray16(out, identity_.imageFormats);
    appendString(identity_.manufacturer);
    appendString(identity_.model);
    appendString(identity_.deviceVersion);
    appendString(identity_.serialNumber);
    return out;
}

std::vector<std::byte> SimulatedCamera::objectInfoDataset(const SimulatedObject &object)
{
    std::vector<std::byte> out;
    appendLittleEndian32(out, storageID);
    appendLittleEndian16(out, object.format);
    appendLittleEndian16(out, 0); // protection
    // declaredSize, when set, replaces the real length, so a reported size can differ from the
    // bytes GetObject returns.
    appendLittleEndian32(
        out, object.declaredSize.value_or(static_cast<std::uint32_t>(object.bytes.size())));
    appendLittleEndian16(out, 0); // thumb format
    for (int i = 0; i < 6; ++i)
        appendLittleEndian32(out, 0); // thumb size and sizes, image sizes, bit depth
    appendLittleEndian32(out, 0);     // parent
    appendLittleEndian16(out, 0);     // association type
    appendLittleEndian32(out, 0);     // association desc
    appendLittleEndian32(out, 0);     // sequence number
    const auto name = encodeString(object.filename);
    out.insert(out.end(), name.begin(), name.end());
    for (int i = 0; i < 3; ++i)
        out.push_back(std::byte{0}); // capture date, modification date, keywords
    return out;
}

// The whole transaction runs under one lock, so neither handle nor the personality sees state
// change between command and reply. A data container shorter than the PTP header counts as none;
// otherwise its payload after the header becomes the command's data and is kept for
// lastDataReceived. Every command code is logged, even those later refused.
std::vector<std::vector<std::byte>>
SimulatedCamera::respond(std::span<const std::byte> command,
                         std::optional<std::span<const std::byte>> data)
{
    std::lock_guard lock(mutex_);
    SimulatedCommand received;
    const auto header = readPTPContainerHeader(command);
    received.code = header->code;
    received.transactionID = header->transactionID;
    received.parameters = readPTPContainerParameters(command);
    if (data && data->size() >= ptpContainerHeaderSize)
        received.data = std::vector<std::byte>(data->begin() + ptpContainerHeaderSize, data->end());
    received_.push_back(received.code);
    if (received.data)
        lastData_[received.code] = *received.data;

    SimulatedReply reply = handle(received);
    // Applied after handling, so the reply is built in full and then cut.
    if (const auto cut = truncateNext_.find(received.code); cut != truncateNext_.end()) {
        if (reply.data && reply.data->size() > cut->second)
            reply.data->resize(cut->second);
        truncateNext_.erase(cut);
    }

    // When there is data, its container goes before the response, and both carry the command's
    // transaction ID.
    std::vector<std::vector<std::byte>> containers;
    if (reply.data)
        containers.push_back(encodePTPContainer(PTPContainerType::data, received.code,
                                                received.transactionID, {}, *reply.data));
    containers.push_back(encodePTPContainer(PTPContainerType::response, reply.responseCode,
                                            received.transactionID, reply.parameters));
    return containers;
}

// Events leave in the order they were queued.
std::optional<std::vector<std::byte>> SimulatedCamera::takeEvent()
{
    std::lock_guard lock(mutex_);
    if (events_.empty())
        return std::nullopt;
    auto event = std::move(events_.front());
    events_.pop_front();
    return event;
}

// Outside a session, or for ID 0, the expected ID is left unchanged.
void SimulatedCamera::cancelTransaction(std::uint32_t transactionID)
{
    std::lock_guard lock(mutex_);
    // The cancelled transaction counts as used, whether or not it reached the camera.
    if (sessionOpen_ && transactionID != 0)
        expectedTransactionID_ = transactionID + 1;
}

// Checks run in a fixed order: session state, transaction ID, forced answer, personality, then
// standard handling. With a session expecting 5, ID 5 moves the expectation to 6, while ID 7
// counts an error and leaves it at 5. A forced answer therefore still uses up its transaction ID,
// and it overrides the personality, busy answers included.
SimulatedReply SimulatedCamera::handle(const SimulatedCommand &command)
{
    const bool outsideSession =
        command.code == op::getDeviceInfo || command.code == op::openSession;
    if (!outsideSession && !sessionOpen_)
        return {rc::sessionNotOpen, {}, std::nullopt};
    // OpenSession is excluded so that, during an open session, an OpenSession with ID 0 reaches
    // handleStandard and gets SessionAlreadyOpen.
    if (sessionOpen_ && command.code != op::openSession) {
        if (command.transactionID != expectedTransactionID_) {
            ++transactionIDErrors_;
            return {rc::invalidTransactionID, {}, std::nullopt};
        }
        expectedTransactionID_ = command.transactionID + 1;
    } else if (command.transactionID != 0) {
        // Outside a session, and for OpenSession itself, the transaction ID is 0.
        ++transactionIDErrors_;
        return {rc::invalidTransactionID, {}, std::nullopt};
    }
    if (const auto forced = answerNextWith_.find(command.code); forced != answerNextWith_.end()) {
        const std::uint16_t code = forced->second;
        answerNextWith_.erase(forced);
        return {code, {}, std::nullopt};
    }
    if (personality_) {
        if (auto reply = personality_->handle(*this, command))
            return *reply;
    }
    return handleStandard(command);
}

SimulatedReply SimulatedCamera::handleStandard(const SimulatedCommand &command)
{
    // A command without parameters reads its first parameter as 0.
    const std::uint32_t first = command.parameters.empty() ? 0 : command.parameters[0];
    switch (command.code) {
    case op::getDeviceInfo:
        return {rc::ok, {}, deviceInfoDataset()};
    case op::openSession:
        if (sessionOpen_)
            return {rc::sessionAlreadyOpen, {}, std::nullopt};
        // Session ID 0 is refused; a successful open restarts transaction IDs at 1.
        if (first == 0)
            return {rc::invalidParameter, {}, std::nullopt};
        sessionOpen_ = true;
        expectedTransactionID_ = 1;
        return {rc::ok, {}, std::nullopt};
    // Closing leaves expectedTransactionID_ as it is; the next OpenSession resets it.
    case op::closeSession:
        sessionOpen_ = false;
        return {rc::ok, {}, std::nullopt};
    case op::getStorageIDs: {
        std::vector<std::byte> ids;
        appendLittleEndian32(ids, 1);
        appendLittleEndian32(ids, storageID);
        return {rc::ok, {}, ids};
    }
    // A 32-bit count, then each handle in the container's iteration order; the request's storage
    // and format parameters are not looked at.
    case op::getObjectHandles: {
        std::vector<std::byte> handles;
        appendLittleEndian32(handles, static_cast<std::uint32_t>(objects_.size()));
        for (const auto &entry : objects_)
            appendLittleEndian32(handles, entry.first);
        return {rc::ok, {}, handles};
    }
    // The three share the handle lookup, so a missing handle gives InvalidObjectHandle for each.
    case op::getObjectInfo:
    case op::getObject:
    case op::deleteObject: {
        const auto found = objects_.find(first);
        if (found == objects_.end())
            return {rc::invalidObjectHandle, {}, std::nullopt};
        if (command.code == op::getObjectInfo)
            return {rc::ok, {}, objectInfoDataset(found->second)};
        if (command.code == op::getObject)
            return {rc::ok, {}, found->second.bytes};
        objects_.erase(found);
        return {rc::ok, {}, std::nullopt};
    }
    case op::initiateCapture:
        return capture(command);
    case op::getDevicePropDesc:
    case op::getDevicePropValue: {
        const auto found = std::ranges::find(properties_, static_cast<std::uint16_t>(first),
                                             &SimulatedProperty::code);
        if (found == properties_.end())
            return {rc::devicePropNotSupported, {}, std::nullopt};
        // The change events are queued before the reply, so they are already waiting when the host
        // reads the answer.
        for (std::size_t i = 0; i < changeEventsOnEveryRead_; ++i)
            queueEventLocked(ev::devicePropChanged, {found->code});
        if (command.code == op::getDevicePropDesc)
            return {rc::ok, {}, encodePropertyDescription(*found)};
        return {rc::ok, {}, encodeValue(found->dataType, found->current)};
    }
    case op::setDevicePropValue:
        return setPropertyValue(command);
    default:
        return {rc::operationNotSupported, {}, std::nullopt};
    }
}

// Checks run in order: unknown code, read-only, data format, then form. An accepted value replaces
// current and queues DevicePropChanged; a refused one leaves the property unchanged and queues
// nothing.
SimulatedReply SimulatedCamera::setPropertyValue(const SimulatedCommand &command)
{
    const std::uint32_t code = command.parameters.empty() ? 0 : command.parameters[0];
    const auto found =
        std::ranges::find(properties_, static_cast<std::uint16_t>(code), &SimulatedProperty::code);
    if (found == properties_.end())
        return {rc::devicePropNotSupported, {}, std::nullopt};
    if (!found->settable)
        return {rc::accessDenied, {}, std::nullopt};
    const std::vector<std::byte> data = command.data.value_or(std::vector<std::byte>{});

    SimulatedValue value;
    if (found->dataType == 0xFFFF) {
        // data[0] counts UTF-16 units including the terminator, so "AB" arrives as 3 followed by
        // six bytes, 7 in all. The loop stops one unit short to skip the terminator and keeps the
        // low 7 bits of each unit. A lone count byte of 0 passes and gives an empty string.
        if (data.empty() || data.size() != 1 + 2 * std::to_integer<std::size_t>(data[0]))
            return {rc::invalidDevicePropFormat, {}, std::nullopt};
        std::string text;
        for (std::size_t i = 0; i + 1 < std::to_integer<std::size_t>(data[0]); ++i)
            text += static_cast<char>(readLittleEndian16(data, 1 + 2 * i) & 0x7F);
        value = text;
    } else {
        // Numeric data must be exactly the type's width. Bytes are assembled little-endian and,
        // for signed types, sign-extended from the top bit: type 0x0003 with bytes CB FA gives
        // 0xFACB, whose top bit is set, so the value is -1333.
        const std::size_t width = dataTypeWidth(found->dataType);
        if (width == 0 || data.size() != width)
            return {rc::invalidDevicePropFormat, {}, std::nullopt};
        std::uint64_t raw = 0;
        for (std::size_t i = 0; i < width; ++i)
            raw |= std::to_integer<std::uint64_t>(data[i]) << (8 * i);
        std::int64_t number = static_cast<std::int64_t>(raw);
        if (isSigned(found->dataType) && width < 8 && (raw >> (8 * width - 1)) & 1)
            number = static_cast<std::int64_t>(raw | (~std::uint64_t{0} << (8 * width)));
        value = number;
    }
    // Enumeration values are compared as whole SimulatedValues, so the decoded number must equal a
    // listed one exactly.
    if (found->form == SimulatedProperty::Form::enumeration &&
        std::ranges::find(found->values, value) == found->values.end())
        return {rc::invalidDevicePropValue, {}, std::nullopt};
    // Only min and max are checked; step is not enforced.
    if (found->form == SimulatedProperty::Form::range) {
        const auto *number = std::get_if<std::int64_t>(&value);
        if (!number || *number < std::get<std::int64_t>(found->min) ||
            *number > std::get<std::int64_t>(found->max))
            return {rc::invalidDevicePropValue, {}, std::nullopt};
    }
    found->current = value;
    queueEventLocked(ev::devicePropChanged, {code});
    return {rc::ok, {}, std::nullopt};
}

// Reached only for the standard InitiateCapture, after the personality has passed it on. Each
// capture copies every configured file into the store under a new handle with its own ObjectAdded,
// then queues CaptureComplete naming the capture's transaction.
SimulatedReply SimulatedCamera::capture(const SimulatedCommand &command)
{
    if (nextCaptureEndsWithout_) {
        const auto event = *std::exchange(nextCaptureEndsWithout_, std::nullopt);
        // CaptureComplete names the capture's transaction; the store events name the store.
        if (event)
            queueEventLocked(*event,
                             {*event == ev::captureComplete ? command.transactionID : storageID});
        return {rc::ok, {}, std::nullopt};
    }
    for (const auto &file : captureFiles_) {
        const std::uint32_t handle = nextHandle_++;
        objects_.emplace(handle, file);
        queueEventLocked(ev::objectAdded, {handle});
    }
    queueEventLocked(ev::captureComplete, {command.transactionID});
    return {rc::ok, {}, std::nullopt};
}

} // namespace orbiscribe::test
