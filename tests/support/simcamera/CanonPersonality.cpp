// The Canon EOS body of the simulated camera.
#include "support/simcamera/CanonPersonality.h"

#include "platform/imagecapture/PTPContainer.h"
#include "ptp/canon/PTPCanonCodes.h"
#include "ptp/canon/PTPCanonWire.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace orbiscribe::test {

namespace {

namespace op = canon::op;

// Standard PTP response codes sent back in SimulatedReply.
constexpr std::uint16_t ok = 0x2001;
constexpr std::uint16_t invalidObjectHandle = 0x2009;
constexpr std::uint16_t invalidDevicePropFormat = 0x201B;
constexpr std::uint16_t devicePropNotSupported = 0x200A;

constexpr std::uint16_t shutterSpeed = 0xD102;
constexpr std::uint16_t exposureMode = 0xD105;
constexpr std::uint16_t customFuncEx = 0xD1A0;
constexpr std::uint16_t evfOutputDevice = 0xD1B0;
// bulbSet treats either of these values as bulb: bulbCode as the shutter speed or bulbMode as the
// exposure mode.
constexpr std::uint64_t bulbCode = 0x0C;
constexpr std::uint64_t bulbMode = 4;

// Writes an image count, then the format's bytes one per 32-bit word, most significant first. For
// example, 0x10060004 becomes count 1 and then the words 0x10, 0x06, 0x00, 0x04. A value with its
// upper half set becomes count 2 and eight words. setPropValueEx folds such words back into the
// same value.
void appendImageFormat(std::vector<std::byte> &out, std::uint64_t format)
{
    const bool two = (format >> 32) != 0;
    appendLittleEndian32(out, two ? 2 : 1);
    for (int shift = two ? 56 : 24; shift >= 0; shift -= 8)
        appendLittleEndian32(out, static_cast<std::uint32_t>((format >> shift) & 0xFF));
}

// Splits data into little-endian 32-bit words and drops any trailing 1 to 3 bytes, so 10 bytes
// yield 2 words.
std::vector<std::uint32_t> words(const std::vector<std::byte> &data)
{
    std::vector<std::uint32_t> out;
    for (std::size_t at = 0; at + 4 <= data.size(); at += 4)
        out.push_back(readLittleEndian32(data, at));
    return out;
}

} // namespace

namespace canonRecord {

std::vector<std::byte> make(std::uint32_t type, const std::vector<std::byte> &payload)
{
    std::vector<std::byte> out;
    // The size counts the 8-byte header, so an empty payload gives size 8, which is what
    // terminator() sends.
    appendLittleEndian32(out, static_cast<std::uint32_t>(payload.size() + 8));
    appendLittleEndian32(out, type);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Keeps only the low `width` bytes of the value, little-endian. Width 1 gives 8 + 4 + 1 = 13 bytes
// in all.
std::vector<std::byte> value(std::uint16_t code, std::uint32_t value, std::size_t width)
{
    std::vector<std::byte> payload;
    appendLittleEndian32(payload, code);
    for (std::size_t i = 0; i < width; ++i)
        payload.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
    return make(0xC189, payload);
}

std::vector<std::byte> text(std::uint16_t code, const std::string &text)
{
    std::vector<std::byte> payload;
    appendLittleEndian32(payload, code);
    for (char c : text)
        payload.push_back(static_cast<std::byte>(c));
    // The NUL is required: setPropValueEx rejects text data that does not end in a zero byte.
    payload.push_back(std::byte{0});
    return make(0xC189, payload);
}

std::vector<std::byte> imageFormat(std::uint16_t code, std::uint64_t format)
{
    std::vector<std::byte> payload;
    appendLittleEndian32(payload, code);
    appendImageFormat(payload, format);
    return make(0xC189, payload);
}

// Writes the code, the kind word, the element count, then the elements. Image-format codes get the
// variable-length blocks of appendImageFormat; all other codes get each value cut to 32 bits.
std::vector<std::byte> list(std::uint16_t code, std::uint32_t kind,
                            const std::vector<std::uint64_t> &values)
{
    std::vector<std::byte> payload;
    appendLittleEndian32(payload, code);
    appendLittleEndian32(payload, kind);
    appendLittleEndian32(payload, static_cast<std::uint32_t>(values.size()));
    for (std::uint64_t v : values) {
        if (canon::isImageFormatCode(code))
            appendImageFormat(payload, v);
        else
            appendLittleEndian32(payload, static_cast<std::uint32_t>(v));
    }
    return make(0xC18A, payload);
}

std::vector<std::byte> objectAdded(std::uint32_t handle, const std::string &name, bool ex2)
{
    std::vector<std::byte> payload;
    appendLittleEndian32(payload, handle);
    appendLittleEndian32(payload, 0x00010001); // storage
    appendLittleEndian32(payload, 0x3801);     // format
    appendLittleEndian32(payload, 0);          // flags
    appendLittleEndian32(payload, 1024);       // size
    appendLittleEndian32(payload, 0x90000000); // parent
    appendLittleEndian32(payload, 0);          // group
    appendLittleEndian32(payload, 0);          // time
    // ObjectAddedEx2 carries one extra zero word before the name, and its record type differs.
    if (ex2)
        appendLittleEndian32(payload, 0);
    for (char c : name)
        payload.push_back(static_cast<std::byte>(c));
    payload.push_back(std::byte{0});
    return make(ex2 ? 0xC1A7 : 0xC181, payload);
}

// For example, group 6 of the constructor gives [2, 0x060F, 1, 0, 0x0610, 0]: the function count,
// then for each function its id, its value count and its values.
std::vector<std::uint32_t> groupWords(const CustomFunctionGroup &group)
{
    std::vector<std::uint32_t> out{static_cast<std::uint32_t>(group.functions.size())};
    for (const CustomFunction &function : group.functions) {
        out.push_back(function.id);
        out.push_back(static_cast<std::uint32_t>(function.values.size()));
        out.insert(out.end(), function.values.begin(), function.values.end());
    }
    return out;
}

std::vector<std::byte> customFunctions(const std::vector<CustomFunctionGroup> &groups)
{
    std::vector<std::byte> body;
    appendLittleEndian32(body, static_cast<std::uint32_t>(groups.size()));
    for (const CustomFunctionGroup &group : groups) {
        const auto groupBody = groupWords(group);
        appendLittleEndian32(body, group.number);
        // L is four more than the bytes of the group's words. Group 6 has 6 words, so L = 28.
        appendLittleEndian32(body, static_cast<std::uint32_t>(4 * groupBody.size() + 4));
        for (std::uint32_t word : groupBody)
            appendLittleEndian32(body, word);
    }
    std::vector<std::byte> payload;
    appendLittleEndian32(payload, customFuncEx);
    // This size counts its own 4-byte word as well as the body.
    appendLittleEndian32(payload, static_cast<std::uint32_t>(body.size() + 4));
    payload.insert(payload.end(), body.begin(), body.end());
    return make(0xC189, payload);
}

std::vector<std::byte> terminator()
{
    return make(0, {});
}

} // namespace canonRecord

CanonPersonality::CanonPersonality(Options options)
    : options_(std::move(options))
{
    // These default values, texts and allowed lists are also what the first GetEvent answer and
    // deviceInfoEx report.
    values_ = {{0xD101, 0x28}, {0xD102, bulbCode}, {0xD103, 0x68},      {0xD104, 0xFD}, {0xD105, 3},
               {0xD106, 0x00}, {0xD109, 0x00},     {0xD10F, 0x01},      {0xD111, 2},    {0xD11C, 4},
               {0xD1B0, 1},    {0xD1B1, 0},        {0xD120, 0x10060004}};
    texts_ = {{0xD115, "Orbiscribe Test"}, {0xD1D0, ""}, {0xD1D1, ""}, {0xD1AF, "0123456789"}};
    allowed_ = {{0xD101, {0x20, 0x28, 0x30, 0x31}},
                {0xD102, {bulbCode, 0x10, 0x20, 0x34, 0x58}},
                {0xD103, {0x48, 0x58, 0x68, 0x70}},
                {0xD104, {0x00, 0x03, 0xFD}},
                {0xD106, {0x00, 0x01, 0x11}},
                {0xD109, {0x00, 0x01, 0x02}},
                {0xD1B0, {0, 1, 2}},
                {0xD1B1, {0, 1}},
                {0xD120, {0x10010003, 0x10060004, (std::uint64_t{0x10060004} << 32) | 0x10010003}}};
    customGroups_ = {
        {2, {{0x0201, {0}}}}, {5, {{0x0510, {0, 0}}}}, {6, {{0x060F, {0}}, {0x0610, {}}}}};
    // The first answer lists everything, with what real bodies send besides: records of other
    // types and odd sizes, lists without values, lists of larger elements, a stale value first.
    auto add = [this](const std::vector<std::byte> &record) {
        pending_.insert(pending_.end(), record.begin(), record.end());
    };
    // A stale 0xD103 value goes ahead of the real one. values_ is a map walked in key order, so
    // its later record reports 0x68, and a host that keeps the last record ends with 0x68.
    add(canonRecord::value(0xD103, 0x48));
    for (const auto &[code, value] : values_) {
        if (canon::isImageFormatCode(code))
            add(canonRecord::imageFormat(code, value));
        else if (code == 0xD104 || code == 0xD109)
            add(canonRecord::value(code, static_cast<std::uint32_t>(value), 1));
        else
            add(canonRecord::value(code, static_cast<std::uint32_t>(value)));
    }
    for (const auto &[code, text] : texts_)
        add(canonRecord::text(code, text));
    for (const auto &[code, values] : allowed_)
        add(canonRecord::list(code, 3, values));
    add(canonRecord::customFunctions(customGroups_));
    // Payloads of 13, 14 and 17 bytes make record sizes that are not multiples of 4, so a parser
    // must step by each record's size field.
    add(canonRecord::make(0xC19D, std::vector<std::byte>(13)));
    add(canonRecord::make(0xC1A4, std::vector<std::byte>(14)));
    add(canonRecord::make(0xC1A5, std::vector<std::byte>(17)));
    // Lists that declare zero values, with kinds 0, 1, 7 and 3.
    add(canonRecord::list(0xD10F, 0, {}));
    add(canonRecord::list(0xD10F, 1, {}));
    add(canonRecord::list(0xD10F, 7, {}));
    add(canonRecord::list(0xD11C, 3, {}));
    std::vector<std::byte> timezone;
    appendLittleEndian32(timezone, 0xD17D);
    appendLittleEndian32(timezone, 3);
    appendLittleEndian32(timezone, 2);
    // Two 12-byte elements, each larger than one word.
    timezone.resize(timezone.size() + 2 * 12);
    add(canonRecord::make(0xC18A, timezone));
    std::vector<std::byte> extraWord;
    appendLittleEndian32(extraWord, 0xD126);
    appendLittleEndian32(extraWord, 3);
    // Declares 6 values but carries 7 words, so only the record size shows where the next record
    // starts.
    appendLittleEndian32(extraWord, 6);
    for (std::uint32_t v : {1, 2, 3, 4, 5, 6, 0xFFFF})
        appendLittleEndian32(extraWord, v);
    add(canonRecord::make(0xC18A, extraWord));
}

std::shared_ptr<CanonPersonality> CanonPersonality::install(SimulatedCamera &camera)
{
    // Uses the default Options: a 60D with RemoteReleaseOn/Off and the third DeviceInfoEx list.
    return install(camera, Options{});
}

std::shared_ptr<CanonPersonality> CanonPersonality::install(SimulatedCamera &camera,
                                                            Options options)
{
    auto identity = camera.identity();
    identity.vendorExtensionID = options.vendorExtensionID;
    identity.vendorExtensionDesc = options.vendorExtensionDesc;
    identity.manufacturer = "Canon Inc.";
    identity.model = options.model;
    std::vector<std::uint16_t> canonOperations = {op::getObject,
                                                  op::deleteObject,
                                                  op::getDeviceInfoEx,
                                                  op::remoteRelease,
                                                  op::setDevicePropValueEx,
                                                  op::setRemoteMode,
                                                  op::setEventMode,
                                                  op::getEvent,
                                                  op::setUILock,
                                                  op::resetUILock,
                                                  op::bulbStart,
                                                  op::bulbEnd,
                                                  op::requestDevicePropValue,
                                                  op::getViewFinderData,
                                                  op::doAf,
                                                  op::driveLens,
                                                  op::zoom,
                                                  op::afCancel};
    if (options.remoteReleaseOnOff) {
        canonOperations.push_back(op::remoteReleaseOn);
        canonOperations.push_back(op::remoteReleaseOff);
    }
    // The Canon operation codes are appended after the standard ones from the camera's current
    // identity.
    identity.operations.insert(identity.operations.end(), canonOperations.begin(),
                               canonOperations.end());
    camera.setIdentity(identity);
    // Canon bodies describe only the standard battery level the standard way.
    for (const auto &property : SimulatedCamera::defaultProperties()) {
        if (property.code != 0x5001)
            camera.removeProperty(property.code);
    }
    // The constructor is private, so make_shared cannot reach it. The camera keeps a shared
    // reference and sends commands to handle(), which returns nullopt for anything it leaves to
    // the standard camera.
    std::shared_ptr<CanonPersonality> personality(new CanonPersonality(std::move(options)));
    camera.setPersonality(personality);
    return personality;
}

// Lays out an event list and a property list, each as a count and then codes, with an optional
// third list after them. The whole body is prefixed by a size that counts itself. With the
// constructor's maps there are 5 events and 18 properties (13 values, 4 texts, CustomFuncEx),
// giving a 112-byte body and a size word of 116.
std::vector<std::byte> CanonPersonality::deviceInfoEx() const
{
    std::vector<std::byte> body;
    // The EOS R lists standard events among its own.
    const std::vector<std::uint32_t> events = {0xC181, 0xC189, 0xC18A, 0x4002, 0xC1A7};
    appendLittleEndian32(body, static_cast<std::uint32_t>(events.size()));
    for (std::uint32_t e : events)
        appendLittleEndian32(body, e);
    std::vector<std::uint32_t> properties;
    for (const auto &entry : values_)
        properties.push_back(entry.first);
    for (const auto &entry : texts_)
        properties.push_back(entry.first);
    properties.push_back(customFuncEx);
    appendLittleEndian32(body, static_cast<std::uint32_t>(properties.size()));
    for (std::uint32_t p : properties)
        appendLittleEndian32(body, p);
    if (options_.thirdListInDeviceInfoEx) {
        appendLittleEndian32(body, 2);
        appendLittleEndian32(body, 0xB101);
        appendLittleEndian32(body, 0xB103);
    }
    std::vector<std::byte> out;
    appendLittleEndian32(out, static_cast<std::uint32_t>(body.size() + 4));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Either setting counts as bulb. The default shutter speed is bulbCode, so a fresh body reports
// bulb until 0xD102 changes.
bool CanonPersonality::bulbSet() const
{
    const auto mode = values_.find(exposureMode);
    const auto shutter = values_.find(shutterSpeed);
    return (mode != values_.end() && mode->second == bulbMode) ||
           (shutter != values_.end() && shutter->second == bulbCode);
}

// Callers must already hold mutex_. Texts are checked first, then values. A code found in neither
// and not CustomFuncEx queues nothing. Plain values are re-sent 4 bytes wide, even the two codes
// the constructor sent 1 byte wide.
void CanonPersonality::queueValueLocked(std::uint16_t code)
{
    std::vector<std::byte> record;
    if (const auto t = texts_.find(code); t != texts_.end())
        record = canonRecord::text(code, t->second);
    else if (const auto v = values_.find(code); v != values_.end())
        record = canon::isImageFormatCode(code)
                     ? canonRecord::imageFormat(code, v->second)
                     : canonRecord::value(code, static_cast<std::uint32_t>(v->second));
    else if (code == customFuncEx)
        record = canonRecord::customFunctions(customGroups_);
    pending_.insert(pending_.end(), record.begin(), record.end());
}

// Callers hold mutex_. Handles count up from 0x90000001 and names from IMG_0001.JPG. Odd-numbered
// pictures are announced with ObjectAddedEx and even-numbered ones with ObjectAddedEx2.
SimulatedReply CanonPersonality::takePicture()
{
    ++pictures_;
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", pictures_);
    const std::uint32_t handle = nextHandle_++;
    objects_.emplace(handle,
                     SimulatedObject{name, 0x3801, SimulatedCamera::sampleJpeg(), std::nullopt});
    const auto record = canonRecord::objectAdded(handle, name, pictures_ % 2 == 0);
    pending_.insert(pending_.end(), record.begin(), record.end());
    return {ok, {0}, std::nullopt};
}

SimulatedReply CanonPersonality::setPropValueEx(const SimulatedCommand &command)
{
    const std::vector<std::byte> data = command.data.value_or(std::vector<std::byte>{});
    // Recorded before any check, so lastSetValueWords shows rejected data as well.
    lastSetWords_ = words(data);
    // The first word must equal the whole data size. The second word holds the property code, and
    // the value follows from byte 8.
    if (data.size() < 8 || readLittleEndian32(data, 0) != data.size())
        return {invalidDevicePropFormat, {}, std::nullopt};
    const auto code = static_cast<std::uint16_t>(readLittleEndian32(data, 4));
    const std::vector<std::byte> value(data.begin() + 8, data.end());
    if (code == customFuncEx) {
        // One group buffer: size, 1, group number, L, then the group's words.
        const auto buffer = words(value);
        // Expects the words total size, group count 1, group number, L, function count, then the
        // entries. The function count itself is not checked.
        if (buffer.size() < 5 || buffer[1] != 1)
            return {invalidDevicePropFormat, {}, std::nullopt};
        auto group =
            std::ranges::find(customGroups_, buffer[2], &canonRecord::CustomFunctionGroup::number);
        if (group == customGroups_.end())
            return {devicePropNotSupported, {}, std::nullopt};
        // Entries are matched to the stored functions by position, from the first entry word at
        // index 5. Each entry's value count must equal the stored count.
        std::size_t at = 5;
        for (auto &function : group->functions) {
            if (at + 2 > buffer.size())
                return {invalidDevicePropFormat, {}, std::nullopt};
            const std::uint32_t count = buffer[at + 1];
            if (count != function.values.size() || at + 2 + count > buffer.size())
                return {invalidDevicePropFormat, {}, std::nullopt};
            function.values.assign(buffer.begin() + static_cast<std::ptrdiff_t>(at + 2),
                                   buffer.begin() + static_cast<std::ptrdiff_t>(at + 2 + count));
            at += 2 + count;
        }
        queueValueLocked(customFuncEx);
        return {ok, {}, std::nullopt};
    }
    if (texts_.contains(code)) {
        if (value.empty() || value.back() != std::byte{0})
            return {invalidDevicePropFormat, {}, std::nullopt};
        // The string is read up to the first NUL, so any bytes after an earlier zero are dropped.
        texts_[code] = std::string(reinterpret_cast<const char *>(value.data()));
    } else if (values_.contains(code)) {
        const auto valueWords = words(value);
        if (canon::isImageFormatCode(code)) {
            // The data must hold exactly 1 + 4 × count words. For example, count 1 needs 5 words,
            // which fold into one 32-bit format.
            if (valueWords.empty() || valueWords.size() != 1 + 4 * std::size_t{valueWords[0]})
                return {invalidDevicePropFormat, {}, std::nullopt};
            std::uint64_t format = 0;
            for (std::size_t i = 1; i < valueWords.size(); ++i)
                format = (format << 8) | (valueWords[i] & 0xFF);
            values_[code] = format;
        } else {
            // Exactly one word is accepted, so a 1- or 2-byte value leaves no whole word and is
            // rejected.
            if (valueWords.size() != 1)
                return {invalidDevicePropFormat, {}, std::nullopt};
            values_[code] = valueWords[0];
        }
    } else {
        return {devicePropNotSupported, {}, std::nullopt};
    }
    // Each accepted change is echoed in the next GetEvent answer.
    queueValueLocked(code);
    return {ok, {}, std::nullopt};
}

std::optional<SimulatedReply> CanonPersonality::handle(SimulatedCamera &,
                                                       const SimulatedCommand &command)
{
    // The lock is held for the whole command. A missing first parameter reads as 0.
    std::lock_guard lock(mutex_);
    const std::uint32_t first = command.parameters.empty() ? 0 : command.parameters[0];
    switch (command.code) {
    case op::getDeviceInfoEx:
        return SimulatedReply{ok, {}, deviceInfoEx()};
    case op::setRemoteMode:
    case op::setEventMode:
    case op::setUILock:
    case op::resetUILock:
    case op::doAf:
    case op::afCancel:
    case op::zoom:
        return SimulatedReply{ok, {}, std::nullopt};
    case op::getEvent: {
        ++getEvents_;
        // An override is returned verbatim, once. pending_ is left untouched, so the queued
        // records arrive in the following answer.
        if (nextGetEvent_) {
            auto data = std::move(*nextGetEvent_);
            nextGetEvent_.reset();
            return SimulatedReply{ok, {}, std::move(data)};
        }
        // clear() puts the moved-from vector back into a known empty state. With nothing queued,
        // the answer is just the 8-byte terminator.
        auto data = std::move(pending_);
        pending_.clear();
        const auto end = canonRecord::terminator();
        data.insert(data.end(), end.begin(), end.end());
        return SimulatedReply{ok, {}, std::move(data)};
    }
    case op::requestDevicePropValue:
        // Queues the current value of the requested code. An unknown code queues nothing, but the
        // reply is still OK.
        queueValueLocked(static_cast<std::uint16_t>(first));
        return SimulatedReply{ok, {}, std::nullopt};
    case op::setDevicePropValueEx:
        return setPropValueEx(command);
    case op::remoteRelease:
        return takePicture();
    case op::remoteReleaseOn:
        releaseHeld_ = true;
        // Opens the bulb only if bulbSet() is true when the release is pressed.
        bulbOpen_ = bulbSet();
        return SimulatedReply{ok, {0}, std::nullopt};
    case op::remoteReleaseOff:
        // Releasing something not held answers OK without taking a picture. bulbEnd below behaves
        // the same way.
        if (!std::exchange(releaseHeld_, false))
            return SimulatedReply{ok, {}, std::nullopt};
        bulbOpen_ = false;
        return takePicture();
    case op::bulbStart:
        bulbOpen_ = true;
        return SimulatedReply{ok, {}, std::nullopt};
    case op::bulbEnd:
        if (!std::exchange(bulbOpen_, false))
            return SimulatedReply{ok, {}, std::nullopt};
        return takePicture();
    case op::getObject:
    case op::deleteObject: {
        const auto found = objects_.find(first);
        if (found == objects_.end())
            return SimulatedReply{invalidObjectHandle, {}, std::nullopt};
        // GetObject leaves the picture on the card. Only DeleteObject removes it, which lowers
        // objectCount.
        if (command.code == op::getObject)
            return SimulatedReply{ok, {}, found->second.bytes};
        objects_.erase(found);
        return SimulatedReply{ok, {}, std::nullopt};
    }
    case op::getViewFinderData:
        // The NotReady countdown is spent first, even when live view is routed to the host.
        if (viewFinderNotReady_ > 0) {
            --viewFinderNotReady_;
            return SimulatedReply{canon::response::notReady, {}, std::nullopt};
        }
        // Frames come only once 0xD1B0 is 2. The default is 1, so the host must set it first.
        if (values_[evfOutputDevice] != 2)
            return SimulatedReply{canon::response::notReady, {}, std::nullopt};
        return SimulatedReply{ok, {}, viewFinderData(SimulatedCamera::sampleJpeg())};
    case op::driveLens: {
        // Bits 0-1 choose a step of 1, 3 or 9; bit 15 drives towards infinity.
        const int sizes[] = {0, 1, 3, 9};
        // For example, 0x8002 gives a step of 3 towards infinity and moves the position by -3. A
        // size code of 0 moves nothing but still counts as a step.
        const int size = sizes[first & 0x3];
        lensPosition_ += (first & 0x8000) ? -size : size;
        ++lensSteps_;
        return SimulatedReply{ok, {}, std::nullopt};
    }
    default:
        return std::nullopt;
    }
}

std::vector<std::byte> CanonPersonality::viewFinderData(const std::vector<std::byte> &jpeg)
{
    std::vector<std::byte> out;
    // A status record the host skips, then the frame.
    appendLittleEndian32(out, 20);
    appendLittleEndian32(out, 4);
    out.resize(out.size() + 12);
    appendLittleEndian32(out, static_cast<std::uint32_t>(jpeg.size() + 8));
    appendLittleEndian32(out, 1);
    out.insert(out.end(), jpeg.begin(), jpeg.end());
    return out;
}

// A code not already present is added, so it also shows up in later deviceInfoEx answers.
void CanonPersonality::setValue(std::uint16_t code, std::uint64_t value)
{
    std::lock_guard lock(mutex_);
    values_[code] = value;
    queueValueLocked(code);
}

std::optional<std::uint64_t> CanonPersonality::value(std::uint16_t code) const
{
    std::lock_guard lock(mutex_);
    const auto found = values_.find(code);
    if (found == values_.end())
        return std::nullopt;
    return found->second;
}

// Replaces the list and reports it with kind 3. setPropValueEx does not compare values against
// allowed_.
void CanonPersonality::setAllowed(std::uint16_t code, std::vector<std::uint64_t> values)
{
    std::lock_guard lock(mutex_);
    allowed_[code] = values;
    const auto record = canonRecord::list(code, 3, values);
    pending_.insert(pending_.end(), record.begin(), record.end());
}

void CanonPersonality::queueRecord(std::vector<std::byte> record)
{
    std::lock_guard lock(mutex_);
    pending_.insert(pending_.end(), record.begin(), record.end());
}

// answerNextGetEventWith covers only the next GetEvent. handle() resets it after one use.
void CanonPersonality::answerNextGetEventWith(std::vector<std::byte> data)
{
    std::lock_guard lock(mutex_);
    nextGetEvent_ = std::move(data);
}

// Counted down by one for each GetViewFinderData until it reaches zero.
void CanonPersonality::answerViewFinderNotReady(int count)
{
    std::lock_guard lock(mutex_);
    viewFinderNotReady_ = count;
}

bool CanonPersonality::isReleaseHeld() const
{
    std::lock_guard lock(mutex_);
    return releaseHeld_;
}

bool CanonPersonality::isBulbOpen() const
{
    std::lock_guard lock(mutex_);
    return bulbOpen_;
}

int CanonPersonality::picturesTaken() const
{
    std::lock_guard lock(mutex_);
    return pictures_;
}

std::size_t CanonPersonality::objectCount() const
{
    std::lock_guard lock(mutex_);
    return objects_.size();
}

std::int32_t CanonPersonality::lensPosition() const
{
    std::lock_guard lock(mutex_);
    return lensPosition_;
}

int CanonPersonality::lensSteps() const
{
    std::lock_guard lock(mutex_);
    return lensSteps_;
}

// Returns the first matching function across the groups. The result is empty when no function has
// that id, and also when the function holds no values, as 0x0610 does.
std::vector<std::uint32_t> CanonPersonality::customFunctionValues(std::uint16_t id) const
{
    std::lock_guard lock(mutex_);
    for (const auto &group : customGroups_) {
        for (const auto &function : group.functions) {
            if (function.id == id)
                return function.values;
        }
    }
    return {};
}

// Includes data that setPropValueEx rejected.
std::vector<std::uint32_t> CanonPersonality::lastSetValueWords() const
{
    std::lock_guard lock(mutex_);
    return lastSetWords_;
}

// Counts every GetEvent, including answers served from answerNextGetEventWith.
int CanonPersonality::getEventCount() const
{
    std::lock_guard lock(mutex_);
    return getEvents_;
}

} // namespace orbiscribe::test
