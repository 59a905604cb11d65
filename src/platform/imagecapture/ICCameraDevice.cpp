// The camera device: a serial device loop over the PTP USB transport.
#include "platform/imagecapture/ICCameraDevice.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/imagecapture/CameraFileName.h"
#include "platform/imagecapture/UsbDevice.h"
#include "platform/imagecapture/Utf16Text.h"
#include "platform/storage/DownloadFolder.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace orbiscribe {

// Reports remembered while their twin may still come; far more than one exposure's files.
static constexpr std::size_t unpairedReportLimit = 256;

// Events read in one go; more wait for the next look, so a chatty camera cannot starve commands.
static constexpr int maxEventsPerDrain = 64;

static std::string hexCode(std::uint16_t code)
{
    char text[8];
    // Four lowercase hex digits after "0x", zero-padded, so 0xab prints as "0x00ab"; seven
    // characters fit in the eight bytes.
    std::snprintf(text, sizeof text, "0x%04x", code);
    return text;
}

// A UUID-shaped text from two FNV-1a hashes of the identity, the same on every plug-in.
static std::string stableIdentifier(const UsbDeviceDescription &description)
{
    char identity[64];
    // The key is "vvvv:pppp:" followed by the serial number. It uses the description's location
    // only when the serial is empty, so two serial-less cameras of one model differ only by
    // location.
    std::snprintf(identity, sizeof identity, "%04x:%04x:", description.vendorID,
                  description.productID);
    const std::string key =
        identity +
        (description.serialNumber.empty() ? description.location : description.serialNumber);
    // Each byte is xored in and then multiplied by the 64-bit FNV prime. The same key is hashed
    // twice with different seeds to get 128 bits.
    auto hash = [&key](std::uint64_t seed) {
        std::uint64_t value = seed;
        for (unsigned char c : key) {
            value ^= c;
            value *= 0x100000001b3ull;
        }
        return value;
    };
    const std::uint64_t high = hash(0xcbf29ce484222325ull);
    // The second seed is the first with its 32-bit halves swapped.
    const std::uint64_t low = hash(0x84222325cbf29ce4ull);
    char text[40];
    // All 64 bits of each hash are used: high fills the 8-4-4 groups, and low's top 16 bits and
    // bottom 48 bits fill the last two. The 36 characters and the terminator fit in 40.
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX",
                  static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xFFFF),
                  static_cast<unsigned>(high & 0xFFFF), static_cast<unsigned>(low >> 48),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

std::optional<PTPObjectInfoSummary> readObjectInfoSummary(std::span<const std::byte> dataset)
{
    // StorageID, ObjectFormat, ProtectionStatus, ObjectCompressedSize, thumbnail and image
    // fields, ParentObject, AssociationType, AssociationDesc, SequenceNumber: 52 bytes, then
    // the file name as a PTP string.
    constexpr std::size_t filenameOffset = 52;
    // Besides the 52 fixed bytes, at least the name's count byte must be there.
    if (dataset.size() < filenameOffset + 1)
        return std::nullopt;
    PTPObjectInfoSummary summary;
    // The format follows the 4-byte StorageID, and the compressed size follows the 2-byte format
    // and 2-byte protection status.
    summary.objectFormat = readLittleEndian16(dataset, 4);
    summary.compressedSize = readLittleEndian32(dataset, 8);
    // The count is in UTF-16 units and takes one byte, so it is at most 255. The whole name must
    // fit, or the dataset is refused.
    const std::size_t count = std::to_integer<std::size_t>(dataset[filenameOffset]);
    if (dataset.size() < filenameOffset + 1 + 2 * count)
        return std::nullopt;
    // Units are read after the count byte and stop at the first zero unit. So a count of 4 with
    // units 'A', 'B', 'C', 0 gives "ABC", and a count of 0 gives an empty name.
    const auto readString = [&dataset](std::size_t offset, std::size_t length) {
        std::u16string units;
        for (std::size_t i = 0; i < length; ++i) {
            const char16_t unit = readLittleEndian16(dataset, offset + 1 + 2 * i);
            if (unit == 0)
                break;
            units += unit;
        }
        return utf8FromUtf16(units);
    };
    summary.filename = readString(filenameOffset, count);
    // The capture date follows the name. Many cameras leave it empty, and a dataset cut after
    // the name is still a usable one.
    const std::size_t dateOffset = filenameOffset + 1 + 2 * count;
    // The date is read only when its count byte is present and every unit it announces fits.
    // Otherwise captureDate stays empty but the summary is still returned.
    if (dataset.size() > dateOffset) {
        const std::size_t dateCount = std::to_integer<std::size_t>(dataset[dateOffset]);
        if (dataset.size() >= dateOffset + 1 + 2 * dateCount)
            summary.captureDate = readString(dateOffset, dateCount);
    }
    return summary;
}

ICCameraDevice::ICCameraDevice(std::shared_ptr<UsbDevice> usbDevice,
                               std::shared_ptr<DispatchQueue> queue, ICCameraDeviceOptions options)
    : usbDevice_(std::move(usbDevice))
    , queue_(std::move(queue))
    , options_(options)
{
    // The display name and uuid_ are fixed here for the device's life. The name falls back to "USB
    // camera vvvv:pppp" when the product string is empty.
    const UsbDeviceDescription &description = usbDevice_->description();
    name_ = description.product;
    if (name_.empty()) {
        char text[40];
        std::snprintf(text, sizeof text, "USB camera %04x:%04x", description.vendorID,
                      description.productID);
        name_ = text;
    }
    uuid_ = stableIdentifier(description);
}

ICCameraDevice::~ICCameraDevice() = default;

std::uint16_t ICCameraDevice::usbVendorID() const
{
    return usbDevice_->description().vendorID;
}

void ICCameraDevice::setDelegate(std::weak_ptr<ICCameraDeviceDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void ICCameraDevice::setPtpEventHandler(PTPEventHandler handler)
{
    std::lock_guard lock(mutex_);
    eventHandler_ = std::move(handler);
}

void ICCameraDevice::setRemovalHandler(std::function<void()> handler)
{
    std::lock_guard lock(mutex_);
    removalHandler_ = std::move(handler);
}

std::shared_ptr<ICCameraDeviceDelegate> ICCameraDevice::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

std::optional<ICError> ICCameraDevice::unavailableError() const
{
    // Removal takes precedence over session state. When this returns nothing, transport_ is set:
    // sessionOpen_ is raised only after the transport is made, and it is lowered wherever the
    // transport is reset.
    if (removed_.load())
        return ICError{ICErrorCode::deviceRemoved, "the camera " + name_ + " was disconnected"};
    if (!sessionOpen_)
        return ICError{ICErrorCode::sessionNotOpen, "no session is open with " + name_};
    return std::nullopt;
}

ICError ICCameraDevice::errorFor(PTPTransportError error)
{
    // The detail names the transport error and the camera, for example "timeout on" and then the
    // name.
    const std::string detail = std::string(ptpTransportErrorName(error)) + " on " + name_;
    switch (error) {
    case PTPTransportError::timeout:
        return {ICErrorCode::timeout, detail};
    case PTPTransportError::noDevice:
        // Losing the device here also starts removal, so callers of errorFor need no removal step
        // of their own.
        handleRemoval();
        return {ICErrorCode::deviceRemoved, "the camera " + name_ + " was disconnected"};
    case PTPTransportError::stall:
    case PTPTransportError::ioError:
        return {ICErrorCode::communicationError, detail};
    case PTPTransportError::protocolError:
        return {ICErrorCode::protocolError, detail};
    case PTPTransportError::aborted:
        // runDownload reads aborted as its own sink stopping after a failed write, and replaces
        // this error with one that carries the write error.
        return {ICErrorCode::fileSystemError, detail};
    }
    // Reached only for a value outside the listed enumerators.
    return {ICErrorCode::communicationError, detail};
}

void ICCameraDevice::post(std::function<void(ICCameraDevice &)> work)
{
    // The lambda holds only a weak pointer, so queued work does not keep the device alive; work
    // whose device is gone by its turn is dropped. First-turn work runs before the posted work in
    // every turn.
    queue_->async([weak = weak_from_this(), work = std::move(work)] {
        auto self = weak.lock();
        if (!self)
            return;
        self->runFirstTurnWork();
        work(*self);
    });
}

void ICCameraDevice::runFirstTurnWork()
{
    // Each item is taken under the lock and run without it, so an item may queue more first-turn
    // work, which this same loop then picks up. Items wait only behind the first-turn hold.
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (firstTurnWork_.empty())
                return;
            work = std::move(firstTurnWork_.front());
            firstTurnWork_.pop_front();
        }
        whenNotBusy(std::move(work), ICCommandTurn::first);
    }
}

void ICCameraDevice::requestOpenSession()
{
    // Behind an open already waiting for a busy camera: a second request then finds the
    // session open (or tries again once that wait has run out).
    post([](ICCameraDevice &self) { self.whenNotBusy([&self] { self.runOpenSession(); }); });
}

// A retry after a busy answer comes back here with a BusyWait that carries the time already
// waited.
void ICCameraDevice::runOpenSession(ICBusyWaitProgress busy)
{
    auto report = [this](std::optional<ICError> error) {
        if (auto target = delegate())
            target->didOpenSessionWithError(*this, error);
    };
    if (removed_.load())
        return report(
            ICError{ICErrorCode::deviceRemoved, "the camera " + name_ + " was disconnected"});
    if (sessionOpen_)
        return report(
            ICError{ICErrorCode::sessionAlreadyOpen, "a session is already open with " + name_});

    // Pipes and transport survive a failed or busy open, so a retry or a later request reuses them
    // instead of opening the USB device again.
    if (!pipes_) {
        auto opened = usbDevice_->open();
        if (!opened) {
            // Access denied and busy are reported as such; every other open failure counts as a
            // communication error.
            const ICErrorCode code =
                opened.error().cause == UsbOpenError::accessDenied ? ICErrorCode::accessDenied
                : opened.error().cause == UsbOpenError::busy       ? ICErrorCode::deviceBusy
                                                             : ICErrorCode::communicationError;
            return report(ICError{code, opened.error().message});
        }
        pipes_ = std::move(*opened);
        transport_ = std::make_unique<PTPUsbTransport>(*pipes_, options_.timeouts);
    }

    // A new connect: its steps share a fresh busy wait.
    if (busy.waited.count() == 0)
        connectBusyWaited_ = std::chrono::milliseconds(0);
    // The session ID from the options is the only parameter.
    const std::uint32_t parameters[] = {options_.sessionID};
    auto result = transport_->transact(ptpcode::openSession, parameters, std::nullopt, {});
    if (!result) {
        // A transport failure ends any busy spell with code 0, so the final report does not say
        // the camera is still busy.
        endBusySpell(ptpcode::openSession, busy, 0);
        return report(errorFor(result.error()));
    }
    // The response code sits at byte 6 of the response container, after the 4-byte length and
    // 2-byte type.
    const std::uint16_t code = readLittleEndian16(result->response, 6);
    // A camera just switched on, or still writing its card, answers busy for a while.
    if (waitOutBusy(ptpcode::openSession, code, busy,
                    [this](BusyWait next) { runOpenSession(next); }))
        return;
    endBusySpell(ptpcode::openSession, busy, code);
    // Success is judged by the transport's own session state, not only by the response code.
    if (!transport_->isSessionOpen()) {
        // A busy code reaches this point only once the wait limit is spent. The time is rounded to
        // whole seconds, so 12 400 ms reads "12 s".
        if (code == ptpcode::deviceBusy)
            return report(ICError{
                ICErrorCode::deviceBusy,
                "the camera stayed busy for " +
                    std::to_string(std::chrono::round<std::chrono::seconds>(busy.waited).count()) +
                    " s and opened no session; it may still be starting up or writing to its "
                    "card",
                code});
        return report(ICError{ICErrorCode::commandRejected,
                              name_ + " refused to open a session (response " + hexCode(code) + ")",
                              code});
    }
    // This is raised before the battery read, because that read goes through unavailableError.
    sessionOpen_ = true;
    // The first read of the connect: a camera busy now is waited for as at the opening (what
    // is requested meanwhile waits behind it).
    readBatteryLevel({ICBusyWait::waitOutWhileConnecting});
    // The delegate hears of the open before it hears that the device is ready, and polling starts
    // last.
    report(std::nullopt);
    if (auto target = delegate())
        target->deviceDidBecomeReady(*this);
    // This is ignored when a poll is already pending, so a reopen does not start a second poll
    // chain.
    scheduleEventPoll();
}

void ICCameraDevice::requestNewConnect()
{
    post([](ICCameraDevice &self) {
        // The connect's shared busy budget is reset in the loop's order, behind any held work, so
        // later connect steps get the whole connectBusyWaitLimit again.
        self.whenNotBusy([&self] { self.connectBusyWaited_ = std::chrono::milliseconds(0); });
    });
}

void ICCameraDevice::requestCloseSession()
{
    post([](ICCameraDevice &self) { self.whenNotBusy([&self] { self.runCloseSession(); }); });
}

void ICCameraDevice::runCloseSession()
{
    // With no session or after removal, CloseSession is skipped but the release below still
    // happens and the delegate still hears, carrying that error.
    std::optional<ICError> error = unavailableError();
    if (!error) {
        auto result = transport_->transact(ptpcode::closeSession, {}, std::nullopt, {});
        if (!result)
            error = errorFor(result.error());
    }
    // The device is released either way, so that another program can use it.
    sessionOpen_ = false;
    transport_.reset();
    pipes_.reset();
    if (auto target = delegate())
        target->didCloseSessionWithError(*this, error);
}

void ICCameraDevice::requestTakePicture(std::function<void(std::optional<ICError>)> completion)
{
    // This form drops the transaction ID; a null completion is allowed.
    requestTakePicture(
        [completion = std::move(completion)](std::optional<ICError> error, std::uint32_t) {
            if (completion)
                completion(std::move(error));
        });
}

void ICCameraDevice::requestTakePicture(
    std::function<void(std::optional<ICError>, std::uint32_t transactionID)> completion)
{
    // InitiateCapture is sent with two zero parameters.
    const std::uint32_t parameters[] = {0, 0};
    auto command =
        encodePTPContainer(PTPContainerType::command, ptpcode::initiateCapture, 0, parameters);
    // This goes in order and waits out a busy camera up to busyWaitLimit(). A response code other
    // than OK becomes commandRejected.
    requestSendPTPCommand(
        std::move(command), std::nullopt,
        [this, completion = std::move(completion)](
            auto, std::optional<std::vector<std::byte>> response, std::optional<ICError> error) {
            if (!error && response) {
                const std::uint16_t code = readLittleEndian16(*response, 6);
                if (code != ptpcode::ok)
                    error = ICError{ICErrorCode::commandRejected,
                                    name_ + " refused to take a picture (response " +
                                        hexCode(code) + ")"};
            }
            // Any error reaches both the delegate and the completion.
            if (error) {
                if (auto target = delegate())
                    target->didEncounterError(*this, *error);
            }
            // The transaction ID sits at bytes 8 to 11 of the response container. It is 0 when
            // there is no response or the response is shorter than a header.
            const std::uint32_t transactionID =
                response && response->size() >= ptpContainerHeaderSize
                    ? readLittleEndian32(*response, 8)
                    : 0;
            if (completion)
                completion(error, transactionID);
        },
        ICBusyWait::waitOut);
}

void ICCameraDevice::requestSendPTPCommand(std::vector<std::byte> command,
                                           std::optional<std::vector<std::byte>> outData,
                                           PTPCompletion completion, ICBusyWait busyWait,
                                           ICCommandTurn turn)
{
    // First-turn commands skip the in-order path: they go to the first-turn list, wait only behind
    // the first-turn hold, and a busy retry of theirs holds that hold too.
    if (turn == ICCommandTurn::first) {
        requestFirstTurn([weak = weak_from_this(), command = std::move(command),
                          outData = std::move(outData), completion = std::move(completion),
                          busyWait] {
            if (auto self = weak.lock())
                self->runCommand(command, outData, completion,
                                 {busyWait, {}, {}, ICCommandTurn::first});
        });
        return;
    }
    // The work is copied into the held lambda, since whenNotBusy may keep it past this turn.
    post([command = std::move(command), outData = std::move(outData),
          completion = std::move(completion), busyWait](ICCameraDevice &self) {
        self.whenNotBusy([&self, command, outData, completion, busyWait] {
            self.runCommand(command, outData, completion, {busyWait});
        });
    });
}

void ICCameraDevice::requestFirstTurn(std::function<void()> work)
{
    // Taken from the list by whichever turn of the loop comes next, ahead of its own work.
    {
        std::lock_guard lock(mutex_);
        firstTurnWork_.push_back(std::move(work));
    }
    // The empty turn makes sure some turn of the loop comes. An earlier turn, a busy retry's timer
    // or the event poll may take the work first, and this one then finds the list empty.
    post([](ICCameraDevice &) {});
}

void ICCameraDevice::requestSendPTPCommandIf(std::function<bool()> stillWanted,
                                             std::vector<std::byte> command,
                                             std::optional<std::vector<std::byte>> outData,
                                             PTPCompletion completion, ICBusyWait busyWait,
                                             ICCommandTurn turn)
{
    // Asked when the command would go out, after a busy camera's wait too.
    auto send = [stillWanted = std::move(stillWanted), command = std::move(command),
                 outData = std::move(outData), completion = std::move(completion), busyWait,
                 turn](ICCameraDevice &self) {
        // A null stillWanted counts as wanted. A withdrawn command fails with commandRejected and
        // is never sent.
        if (stillWanted && !stillWanted()) {
            if (completion)
                completion(std::nullopt, std::nullopt,
                           ICError{ICErrorCode::commandRejected,
                                   "withdrawn before it was sent to " + self.name_});
            return;
        }
        // stillWanted is passed on, so runCommand asks it again before each resend after a busy
        // answer.
        self.runCommand(command, outData, completion, {busyWait, {}, {}, turn, stillWanted});
    };
    if (turn == ICCommandTurn::first) {
        requestFirstTurn([weak = weak_from_this(), send = std::move(send)] {
            if (auto self = weak.lock())
                send(*self);
        });
        return;
    }
    post([send = std::move(send)](ICCameraDevice &self) {
        self.whenNotBusy([&self, send] { send(self); });
    });
}

void ICCameraDevice::requestSendPTPCommandInBackground(
    std::vector<std::byte> command, std::optional<std::vector<std::byte>> outData,
    PTPCompletion completion)
{
    {
        std::lock_guard lock(mutex_);
        // While one chain is scheduled, new commands only join the list, so at most one background
        // chain is queued at a time.
        backgroundCommands_.push_back({std::move(command), std::move(outData), std::move(completion)});
        if (backgroundScheduled_)
            return;
        backgroundScheduled_ = true;
    }
    post([](ICCameraDevice &self) {
        self.whenNotBusy([&self] { self.runNextBackgroundCommand(); });
    });
}

// Runs one background read, then queues the next behind whatever was requested meanwhile.
void ICCameraDevice::runNextBackgroundCommand()
{
    BackgroundCommand next;
    bool more = false;
    {
        std::lock_guard lock(mutex_);
        if (backgroundCommands_.empty()) {
            backgroundScheduled_ = false;
            return;
        }
        next = std::move(backgroundCommands_.front());
        backgroundCommands_.pop_front();
        more = !backgroundCommands_.empty();
        // The flag stays up only when the chain goes on. A command pushed after this lock is
        // released finds it down, when the chain ends, and posts a new chain.
        backgroundScheduled_ = more;
    }
    // The default BusyWait is used, and only one command runs per turn; the next is posted behind
    // whatever was requested meanwhile.
    runCommand(next.command, next.outData, next.completion);
    if (more)
        post([](ICCameraDevice &self) {
            self.whenNotBusy([&self] { self.runNextBackgroundCommand(); });
        });
}

ICBusyHold &ICCameraDevice::busyHold(ICCommandTurn turn)
{
    // Each turn has its own hold: first-turn work and in-order work each wait behind a busy camera
    // separately.
    switch (turn) {
    case ICCommandTurn::inOrder:
        return inOrderHold_;
    case ICCommandTurn::first:
        return firstTurnHold_;
    }
    // Reached only for a value outside the listed enumerators.
    return inOrderHold_;
}

void ICCameraDevice::whenNotBusy(std::function<void()> work, ICCommandTurn turn)
{
    // First-turn work waits only behind the first-turn hold. In-order work waits behind either
    // hold. Work already held also makes new work wait, even when nothing is holding, so the new
    // work cannot overtake it.
    const bool held =
        turn == ICCommandTurn::first
            ? firstTurnHold_.isHolding() || firstTurnHold_.hasHeldWork()
            : firstTurnHold_.isHolding() || inOrderHold_.isHolding() || inOrderHold_.hasHeldWork();
    if (held)
        busyHold(turn).hold(std::move(work));
    else
        work();
}

// A camera answers DeviceBusy while it writes a picture to its card, its buffer is full or its
// sensor is cleaned: the operation is sent again after a pause that grows from the first to the
// longest, for as long as the limit allows, and nothing requested after it overtakes it.
bool ICCameraDevice::waitOutBusy(std::uint16_t operation, std::uint16_t responseCode,
                                 BusyWait &busy, std::function<void(BusyWait)> again)
{
    // Answer mode hands the busy code to the caller, and a removed camera is not waited for.
    if (busy.mode == ICBusyWait::answer || responseCode != ptpcode::deviceBusy ||
        removed_.load())
        return false;
    // The steps of a connect share its wait: what one waited, the next may not wait again.
    const bool connecting = busy.mode == ICBusyWait::waitOutWhileConnecting;
    // While connecting, the limit is this step's wait plus what remains of the connect's budget,
    // clamped at zero. With a 10 s budget, 7 s used in all and 1 s of that by this step, the limit
    // is 1 + 3 = 4 s. The budget already includes this step's share, because every pause below
    // adds to both.
    const std::chrono::milliseconds limit =
        connecting ? busy.waited + std::max(std::chrono::milliseconds(0),
                                            options_.connectBusyWaitLimit - connectBusyWaited_)
                   : busyWaitLimit();
    // Once the limit is reached, the busy code is returned to the caller as a final answer.
    if (busy.waited >= limit)
        return false;
    // On the first busy answer, the pause starts at firstBusyPause and the delegate hears that a
    // wait began.
    if (busy.waited.count() == 0) {
        busy.nextPause = options_.firstBusyPause;
        if (auto target = delegate())
            target->didWaitForBusyDevice(*this, {operation, busy.waited, false, false});
    }
    // Each pause is clipped to what the limit leaves and is at least 1 ms. With 100 ms first and
    // 800 ms longest, pauses go 100, 200, 400, 800, 800 and so on, until the last one shortens to
    // fit the limit.
    const auto pause = std::max(std::chrono::milliseconds(1),
                                std::min(busy.nextPause, limit - busy.waited));
    BusyWait next = busy;
    next.waited += pause;
    if (connecting)
        connectBusyWaited_ += pause;
    // The pause doubles up to longestBusyPause.
    next.nextPause = std::min(2 * busy.nextPause, options_.longestBusyPause);
    const ICCommandTurn turn = busy.turn;
    // The retry is stored in the turn's hold, which then holds later work of that turn. The
    // returned generation names this wait.
    const std::uint64_t generation =
        busyHold(turn).holdFor([again = std::move(again), next] { again(next); });
    queue_->after(pause, [weak = weak_from_this(), generation, turn] {
        auto self = weak.lock();
        // A timer whose wait was already ended, by removal for example, finds another generation
        // and does nothing.
        if (!self || !self->busyHold(turn).isCurrent(generation))
            return;
        // First-turn work queued during the pause runs before an in-order retry. The generation is
        // checked again because that work may have ended the wait.
        self->runFirstTurnWork();
        if (self->busyHold(turn).isCurrent(generation))
            self->runBusyRetry(turn);
    });
    return true;
}

void ICCameraDevice::endBusySpell(std::uint16_t operation, const BusyWait &busy,
                                  std::uint16_t responseCode)
{
    // Nothing is reported for an operation that never met a busy answer.
    if (busy.waited.count() == 0)
        return;
    // The final report gives the total waited and whether the last answer was still busy.
    if (auto target = delegate())
        target->didWaitForBusyDevice(
            *this, {operation, busy.waited, true, responseCode == ptpcode::deviceBusy});
}

void ICCameraDevice::runBusyRetry(ICCommandTurn turn)
{
    // The retry may meet a busy answer again and hold again. resumeHeldWork then stops at once.
    if (auto retry = busyHold(turn).takeRetry())
        retry();
    resumeHeldWork();
}

// The work held behind a busy camera runs in order until it is empty or the camera is busy
// again: first what goes first, then the rest once nothing of the first turn waits.
void ICCameraDevice::resumeHeldWork()
{
    for (;;) {
        // Held first-turn work runs before any held in-order work. Each run may hold again, which
        // the next pass sees.
        if (firstTurnHold_.isHolding())
            return;
        if (firstTurnHold_.hasHeldWork()) {
            firstTurnHold_.takeHeldWork()();
            continue;
        }
        if (inOrderHold_.isHolding() || !inOrderHold_.hasHeldWork())
            return;
        inOrderHold_.takeHeldWork()();
    }
}

void ICCameraDevice::runCommand(const std::vector<std::byte> &command,
                                const std::optional<std::vector<std::byte>> &outData,
                                const PTPCompletion &completion, BusyWait busy)
{
    auto fail = [&](ICError error) {
        if (completion)
            completion(std::nullopt, std::nullopt, std::move(error));
    };
    // Every command is checked here, including each resend.
    if (auto error = unavailableError())
        return fail(*error);
    const auto header = readPTPContainerHeader(command);
    // A command must be a complete command container. Its declared length must match the buffer,
    // stay within the operation limit and be a whole number of 32-bit words.
    if (!header || header->type != static_cast<std::uint16_t>(PTPContainerType::command) ||
        header->length != command.size() || header->length > ptpMaxOperationContainerSize ||
        header->length % 4 != 0)
        return fail({ICErrorCode::invalidCommand, "not a PTP command container"});

    // Sent again after a busy answer: its point may have passed during the pause.
    if (busy.waited.count() > 0 && busy.stillWanted && !busy.stillWanted()) {
        // The final report for a withdrawn command says the camera was still busy.
        endBusySpell(header->code, busy, ptpcode::deviceBusy);
        return fail({ICErrorCode::commandRejected, "withdrawn before it was sent to " + name_});
    }
    const auto parameters = readPTPContainerParameters(command);
    std::vector<std::byte> inData;
    // The whole data phase is gathered in memory; this sink never stops the transfer.
    const PTPDataSink sink = [&inData](std::span<const std::byte> chunk) {
        inData.insert(inData.end(), chunk.begin(), chunk.end());
        return true;
    };
    std::optional<std::span<const std::byte>> out;
    if (outData)
        out = std::span<const std::byte>(*outData);
    auto result = transport_->transact(header->code, parameters, out, sink);
    // A BatteryLevel read that passes through here, such as one sent by the event handler's owner,
    // updates the stored level too.
    if (result && result->hasDataIn)
        learnBatteryLevel(header->code, parameters, result->response, inData);
    // A failed transaction gives code 0, so it is never taken for a busy answer.
    const std::uint16_t responseCode = result ? readLittleEndian16(result->response, 6) : 0;
    if (result && waitOutBusy(header->code, responseCode, busy,
                              [this, command, outData, completion](BusyWait next) {
                                  runCommand(command, outData, completion, next);
                              })) {
        // Events are still read while a command waits out a busy camera.
        drainEvents();
        return;
    }
    endBusySpell(header->code, busy, responseCode);
    if (!result) {
        fail(errorFor(result.error()));
    } else if (completion) {
        std::optional<std::vector<std::byte>> data;
        if (result->hasDataIn)
            data = std::move(inData);
        // The data is absent when there was no data phase, and an empty vector when the data phase
        // was empty.
        completion(std::move(data), std::move(result->response), std::nullopt);
    }
    drainEvents();
}

void ICCameraDevice::requestDownloadFile(std::shared_ptr<ICCameraFile> file,
                                         ICDownloadOptions options, DownloadCompletion completion)
{
    post([file = std::move(file), options = std::move(options),
          completion = std::move(completion)](ICCameraDevice &self) {
        self.whenNotBusy(
            [&self, file, options, completion] { self.runDownload(file, options, completion); });
    });
}

void ICCameraDevice::runDownload(const std::shared_ptr<ICCameraFile> &file,
                                 ICDownloadOptions options, const DownloadCompletion &completion,
                                 BusyWait busy)
{
    // Any name passed in is cleared, so only a finished download reports a saved name.
    options.savedFilename.reset();
    auto fail = [&](ICError error) {
        if (completion)
            completion(file, std::move(error), options);
    };
    if (auto error = unavailableError())
        return fail(*error);
    if (!file)
        return fail({ICErrorCode::downloadFailed, "no file to download"});
    // Unlike an announced item, a refused name fails the download instead of using the fallback
    // name.
    const auto name = sanitizedCameraFileName(file->name());
    if (!name)
        return fail({ICErrorCode::downloadFailed, "refused file name from the camera"});

    // Under a name that says it is incomplete until it is whole: a kill during the transfer
    // leaves no first bytes under the camera's name.
    auto target = DownloadFile::begin(options.downloadsDirectory, *name, file->fileSize(),
                                      options.overwrite, options.place);
    // The error carries the system error code alongside the message.
    if (!target)
        return fail({ICErrorCode::fileSystemError,
                     "cannot create " + *name + " in " + options.downloadsDirectory.string() +
                         ": " + target.error().message(),
                     0, target.error()});
    std::error_code writeError;

    const std::uint32_t parameters[] = {file->objectHandle()};
    auto result = transport_->transact(
        ptpcode::getObject, parameters, std::nullopt,
        [&target, &writeError](std::span<const std::byte> chunk) {
            writeError = target->write(chunk);
            return !writeError;
        });
    if (!result) {
        endBusySpell(ptpcode::getObject, busy, 0);
        ICError error = errorFor(result.error());
        // An aborted transfer here comes from the sink, so the write error replaces the
        // transport's error.
        if (result.error() == PTPTransportError::aborted) {
            error = {ICErrorCode::fileSystemError,
                     "cannot write " + target->name() + ": " + writeError.message(), 0, writeError};
        }
        fail(std::move(error));
        return drainEvents();
    }
    const std::uint16_t code = readLittleEndian16(result->response, 6);
    // A busy answer retries the whole download, which starts its target file again through
    // DownloadFile::begin.
    if (waitOutBusy(ptpcode::getObject, code, busy,
                    [this, file, options, completion](BusyWait next) {
                        runDownload(file, options, completion, next);
                    }))
        return drainEvents();
    endBusySpell(ptpcode::getObject, busy, code);
    if (code != ptpcode::ok || !result->hasDataIn) {
        fail({ICErrorCode::downloadFailed, name_ + " did not send object " +
                                               std::to_string(file->objectHandle()) +
                                               " (response " + hexCode(code) + ")"});
        return drainEvents();
    }
    // The length is compared only when the camera declared a size.
    if (file->fileSize() && *file->fileSize() != result->dataInLength) {
        fail({ICErrorCode::downloadFailed, "object " + std::to_string(file->objectHandle()) +
                                               ": declared " + std::to_string(*file->fileSize()) +
                                               " bytes, received " +
                                               std::to_string(result->dataInLength)});
        return drainEvents();
    }
    // The file is finished only after the size check has passed.
    if (const auto error = target->finish()) {
        fail({ICErrorCode::fileSystemError,
              "cannot write " + target->name() + ": " + error.message(), 0, error});
        return drainEvents();
    }

    if (options.deleteAfterSuccessfulDownload) {
        auto deleted = transport_->transact(ptpcode::deleteObject, parameters, std::nullopt, {});
        const bool ok = deleted && readLittleEndian16(deleted->response, 6) == ptpcode::ok;
        // A failed delete is reported to the delegate, but the download still counts as a success.
        if (!ok) {
            if (auto receiver = delegate())
                receiver->didEncounterError(
                    *this, {ICErrorCode::commandRejected,
                            "could not delete " + target->name() + " on " + name_});
        }
    }
    options.savedFilename = target->name();
    if (completion)
        completion(file, std::nullopt, options);
    drainEvents();
}

void ICCameraDevice::pollEvents()
{
    // Events are read as one in-order turn, ahead of work posted after it.
    post([](ICCameraDevice &self) { self.drainEvents(); });
}

void ICCameraDevice::scheduleEventPoll()
{
    // At most one poll is pending. The chain ends by itself once the session is closed or the
    // camera removed, because the rescheduling call then returns early.
    if (eventPollScheduled_ || !sessionOpen_ || removed_.load())
        return;
    eventPollScheduled_ = true;
    queue_->after(options_.eventPollInterval, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self)
            return;
        // The flag is cleared before the drain so that the call at the end can schedule the next
        // poll.
        self->eventPollScheduled_ = false;
        self->runFirstTurnWork();
        self->drainEvents();
        self->scheduleEventPoll();
    });
}

void ICCameraDevice::drainEvents()
{
    // At most 64 events are read per call. A transport error other than a lost device is reported
    // and still counts toward that limit.
    for (int i = 0; i < maxEventsPerDrain; ++i) {
        if (!sessionOpen_ || removed_.load() || !transport_)
            return;
        // The read waits up to eventReadTimeout and gives no event when none arrived, which ends
        // the drain.
        auto event = transport_->readEvent(options_.eventReadTimeout);
        if (!event) {
            if (event.error() == PTPTransportError::noDevice) {
                // Losing the device ends the drain at once. Removal finishes on a later turn.
                handleRemoval();
                return;
            }
            if (auto target = delegate())
                target->didEncounterError(*this, errorFor(event.error()));
            continue;
        }
        if (!*event)
            return;
        deliverEvent(**event);
    }
}

void ICCameraDevice::deliverEvent(std::span<const std::byte> event)
{
    PTPEventHandler handler;
    {
        std::lock_guard lock(mutex_);
        // The handler is copied under the lock and called without it, so the handler may replace
        // itself.
        handler = eventHandler_;
    }
    // One path only, so that every event reaches the camera exactly once.
    if (handler) {
        handler(event);
    } else if (auto target = delegate()) {
        target->didReceivePTPEvent(*this, event);
    }
    const auto header = readPTPContainerHeader(event);
    // At most three parameters are read, and an event without any is not acted on here.
    const auto parameters = readPTPContainerParameters(event, 3);
    if (!header || parameters.empty())
        return;
    // An ObjectAdded event is announced in order, behind held work, with the event's transaction
    // ID.
    if (header->code == ptpcode::objectAdded)
        whenNotBusy([this, handle = parameters[0], transaction = header->transactionID] {
            announceObject(handle, ObjectRoute::interruptPipe, transaction);
        });
    else if (header->code == ptpcode::devicePropChanged &&
             parameters[0] == ptpcode::batteryLevel && !handler)
        // With a handler, its owner reads the property on a change, and the level is learnt
        // from that answer as it passes (one read per change).
        whenNotBusy([this] { readBatteryLevel(); });
}

// The battery level in an answer that passes through: BatteryLevel's value or description.
void ICCameraDevice::learnBatteryLevel(std::uint16_t operation,
                                       std::span<const std::uint32_t> parameters,
                                       std::span<const std::byte> response,
                                       std::span<const std::byte> data)
{
    // Only a BatteryLevel read answered OK is used.
    if (parameters.empty() || parameters[0] != ptpcode::batteryLevel ||
        readLittleEndian16(response, 6) != ptpcode::ok)
        return;
    std::span<const std::byte> value;
    if (operation == ptpcode::getDevicePropValue) {
        value = data;
    } else if (operation == ptpcode::getDevicePropDesc) {
        // Code, data type, get/set, then the factory default and the current value, each in
        // the width of the data type.
        if (data.size() < 5 || readLittleEndian16(data, 0) != ptpcode::batteryLevel)
            return;
        // The PTP integer types 1 to 8 come in pairs of one width, from 8 to 64 bits. So width = 1
        // << ((type - 1) / 2): types 3 and 4 give 2 bytes. The current value then sits at 5 +
        // width, so type 4 needs at least 9 bytes.
        const std::uint16_t type = readLittleEndian16(data, 2);
        if (type < 0x0001 || type > 0x0008)
            return;
        const std::size_t width = std::size_t{1} << ((type - 1) / 2);
        if (data.size() < 5 + 2 * width)
            return;
        value = data.subspan(5 + width, width);
    } else {
        return;
    }
    if (value.size() != 1 && value.size() != 2 && value.size() != 4 && value.size() != 8)
        return;
    std::uint64_t level = 0;
    // Bytes are assembled little-endian, so 0x32, 0x00 gives 50. Signed types are read as
    // unsigned.
    for (std::size_t i = value.size(); i-- > 0;)
        level = level << 8 | std::to_integer<std::uint64_t>(value[i]);
    // Any value above 100 leaves the stored level as it was.
    if (level <= 100)
        batteryLevel_.store(static_cast<int>(level));
}

void ICCameraDevice::readBatteryLevel(BusyWait busy)
{
    // A spell already under way still gets its final report when the camera is gone.
    if (unavailableError()) {
        endBusySpell(ptpcode::getDevicePropValue, busy, 0);
        return;
    }
    const std::uint32_t parameters[] = {ptpcode::batteryLevel};
    std::vector<std::byte> value;
    auto result = transport_->transact(ptpcode::getDevicePropValue, parameters, std::nullopt,
                                       [&value](std::span<const std::byte> chunk) {
                                           value.insert(value.end(), chunk.begin(), chunk.end());
                                           // A ninth byte stops the transfer, since no PTP integer
                                           // is wider than 8 bytes.
                                           return value.size() <= 8;
                                       });
    if (!result) {
        endBusySpell(ptpcode::getDevicePropValue, busy, 0);
        // Only a lost device starts removal; any other failure just ends the read quietly.
        if (result.error() == PTPTransportError::noDevice)
            handleRemoval();
        return;
    }
    const std::uint16_t code = readLittleEndian16(result->response, 6);
    if (waitOutBusy(ptpcode::getDevicePropValue, code, busy,
                    [this](BusyWait next) { readBatteryLevel(next); }))
        return;
    endBusySpell(ptpcode::getDevicePropValue, busy, code);
    // A camera without the property refuses; one that sends something else than a percentage
    // in an integer of a PTP width leaves the level as it was.
    if (result->hasDataIn)
        learnBatteryLevel(ptpcode::getDevicePropValue, parameters, result->response, value);
}

void ICCameraDevice::requestAddedObject(std::uint32_t handle)
{
    post([handle](ICCameraDevice &self) {
        // A requested object is announced in order, like an event's, but with the request route
        // and no event transaction.
        self.whenNotBusy([&self, handle] { self.announceObject(handle, ObjectRoute::request); });
    });
}

// A report answers the oldest unpaired one of the same handle from the other way; it is then
// dropped with it. Whether the object was fetched or deleted meanwhile does not matter.
bool ICCameraDevice::isTwinOfReportedObject(std::uint32_t handle, ObjectRoute route)
{
    // The list is appended at the back, so find_if from the front finds the oldest match. Only a
    // report from the other route pairs with this one.
    const auto twin = std::ranges::find_if(unpairedReports_, [&](const ObjectReport &report) {
        return report.handle == handle && report.route != route;
    });
    if (twin == unpairedReports_.end())
        return false;
    unpairedReports_.erase(twin);
    return true;
}

void ICCameraDevice::announceObject(std::uint32_t handle, ObjectRoute route,
                                    std::uint32_t eventTransaction, BusyWait busy)
{
    if (unavailableError())
        return;
    // A twin is dropped before any ObjectInfo read, so it costs no transaction.
    if (isTwinOfReportedObject(handle, route))
        return;
    const std::uint32_t parameters[] = {handle};
    std::vector<std::byte> dataset;
    auto result =
        transport_->transact(ptpcode::getObjectInfo, parameters, std::nullopt,
                             [&dataset](std::span<const std::byte> chunk) {
                                 dataset.insert(dataset.end(), chunk.begin(), chunk.end());
                                 // More than 1 MiB of dataset stops the transfer.
                                 return dataset.size() <= (1u << 20);
                             });
    if (result && waitOutBusy(ptpcode::getObjectInfo, readLittleEndian16(result->response, 6),
                              busy, [this, handle, route, eventTransaction](BusyWait next) {
                                  announceObject(handle, route, eventTransaction, next);
                              }))
        return;
    // The busy spell ends with the last response code, or 0 when the transaction failed.
    endBusySpell(ptpcode::getObjectInfo, busy, result ? readLittleEndian16(result->response, 6) : 0);
    auto target = delegate();
    if (!result) {
        if (target)
            target->didEncounterError(*this, errorFor(result.error()));
        return;
    }
    const std::uint16_t code = readLittleEndian16(result->response, 6);
    // A poll may report an object whose twin was remembered no longer: fetched and deleted, it
    // has nothing left to fetch.
    if (code == ptpcode::invalidObjectHandle && route == ObjectRoute::request)
        return;
    // ObjectInfo is parsed only here, after the busy wait and the handle checks.
    const auto summary = readObjectInfoSummary(dataset);
    if (code != ptpcode::ok || !summary) {
        if (target)
            target->didEncounterError(
                *this, {ICErrorCode::protocolError, "no usable ObjectInfo for object " +
                                                        std::to_string(handle) + " on " + name_});
        return;
    }
    // Remembered only once reported, so that a failed look is tried again by the twin.
    if (unpairedReports_.size() >= unpairedReportLimit)
        unpairedReports_.pop_front();
    // When full, the list drops its oldest report, so a twin arriving that late is announced
    // again.
    unpairedReports_.push_back({handle, route});
    std::string name =
        sanitizedCameraFileName(summary->filename).value_or(fallbackCameraFileName(handle));
    std::shared_ptr<ICCameraItem> item;
    if (summary->objectFormat == ptpcode::formatAssociation) {
        item = std::make_shared<ICCameraFolder>(std::move(name), handle, summary->objectFormat);
    } else {
        std::optional<std::uint64_t> size;
        // A size of 0xFFFFFFFF is taken as no declared size, so a download then skips its length
        // check.
        if (summary->compressedSize != 0xFFFFFFFF)
            size = summary->compressedSize;
        item = std::make_shared<ICCameraFile>(std::move(name), handle, summary->objectFormat, size,
                                              summary->captureDate);
    }
    // The request route passes its default transaction value here.
    item->setAnnouncingTransaction(eventTransaction);
    if (target)
        target->didAddItem(*this, std::move(item));
}

void ICCameraDevice::handleRemoval()
{
    // Only the first call acts. The call may come from errorFor in the middle of an operation, so
    // the cleanup is deferred to the queue.
    if (removed_.exchange(true))
        return;
    // Requests already queued run first and fail with deviceRemoved; the delegate hears last.
    queue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->finishRemoval();
    });
}

void ICCameraDevice::finishRemoval()
{
    // The transport and pipes are dropped first, so anything that runs below fails through
    // unavailableError instead of touching them.
    if (removalFinished_)
        return;
    removalFinished_ = true;
    sessionOpen_ = false;
    transport_.reset();
    pipes_.reset();
    // What waits for a busy camera fails now, before the delegate hears.
    if (auto retry = firstTurnHold_.takeRetry())
        retry();
    // The in-order retry and all held work run now and fail with deviceRemoved, as does queued
    // first-turn work.
    runBusyRetry(ICCommandTurn::inOrder);
    runFirstTurnWork();
    if (auto target = delegate())
        target->didRemoveDevice(*this);
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        // The removal handler runs after the delegate. It is copied under the lock and called
        // without it.
        hook = removalHandler_;
    }
    if (hook)
        hook();
}

} // namespace orbiscribe
