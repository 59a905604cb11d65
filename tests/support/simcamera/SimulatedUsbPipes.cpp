// Packet-level USB behaviour of the simulated camera.
#include "support/simcamera/SimulatedUsbPipes.h"

#include "platform/imagecapture/PTPContainer.h"

#include <algorithm>

namespace orbiscribe::test {

// Converts bytes on simulated bulk, interrupt and control pipes into PTPResponder calls and back,
// with a maxPacketSize of zero raised to one. bulkOut collects bytes until whole containers
// arrive. A command is held as pending until a data container arrives or the host reads, and then
// the containers from respond are queued for bulkIn. bulkIn hands them out in packets of at most
// maxPacketSize, ending each container with a short or zero-length packet. Every container in both
// directions, and every event, is recorded in the trace. One mutex guards all state, and a
// condition variable lets a test hold an answer, wait until the host blocks on it, and release it.
SimulatedUsbPipes::SimulatedUsbPipes(std::shared_ptr<PTPResponder> responder,
                                     std::size_t maxPacketSize)
    : responder_(std::move(responder))
    , maxPacketSize_(std::max<std::size_t>(maxPacketSize, 1))
{}

UsbStatus SimulatedUsbPipes::bulkOut(std::span<const std::byte> bytes, Timeout)
{
    std::lock_guard lock(mutex_);
    if (unplugged_)
        return UsbStatus::noDevice;
    // A write may carry part of a container or several containers, so bytes accumulate until a
    // whole container is present.
    incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
    takeIncomingContainers();
    return UsbStatus::ok;
}

void SimulatedUsbPipes::takeIncomingContainers()
{
    for (;;) {
        const auto header = readPTPContainerHeader(incoming_);
        // Waits while the header or the declared length is still incomplete; a length shorter than
        // a header stays in the buffer unparsed.
        if (!header || header->length < ptpContainerHeaderSize || incoming_.size() < header->length)
            return;
        std::vector<std::byte> container(incoming_.begin(), incoming_.begin() + header->length);
        incoming_.erase(incoming_.begin(), incoming_.begin() + header->length);
        trace_.push_back({TraceEntry::Pipe::bulkOut, container});
        if (header->type == static_cast<std::uint16_t>(PTPContainerType::command)) {
            // A command with no data phase is answered once the host reads.
            if (pendingCommand_)
                answerPendingCommand(std::nullopt);
            // A second command that arrives before any data is sent first answers the earlier one
            // with no data, so answers keep their order.
            pendingCommand_ = std::move(container);
        } else if (header->type == static_cast<std::uint16_t>(PTPContainerType::data) &&
                   pendingCommand_) {
            // The whole data container, header included, goes to the responder; a data container
            // with no pending command is only traced.
            answerPendingCommand(std::span<const std::byte>(container));
        }
    }
}

void SimulatedUsbPipes::answerPendingCommand(std::optional<std::span<const std::byte>> data)
{
    const std::vector<std::byte> command = std::move(*pendingCommand_);
    pendingCommand_.reset();
    // The operation code follows the 4-byte length and the 2-byte type.
    const std::uint16_t code = readLittleEndian16(command, 6);
    auto answer = responder_->respond(command, data);
    if (dropResponseTo_ == code) {
        dropResponseTo_.reset();
        // The data phase still goes out; only the response is lost.
        if (!answer.empty())
            answer.pop_back();
    }
    // Dropping and holding can both apply to the same operation code; dropping happens first.
    if (holdAnswerTo_ == code) {
        holdAnswerTo_.reset();
        heldAnswer_ = std::move(answer);
        return;
    }
    for (auto &container : answer)
        queueOutgoing(std::move(container));
}

void SimulatedUsbPipes::queueOutgoing(std::vector<std::byte> container)
{
    trace_.push_back({TraceEntry::Pipe::bulkIn, container});
    outgoing_.push_back({std::move(container), 0});
}

UsbStatus SimulatedUsbPipes::bulkIn(std::span<std::byte> buffer, std::size_t &received, Timeout)
{
    std::unique_lock lock(mutex_);
    // Zeroed first so every early return reports no bytes.
    received = 0;
    if (unplugged_)
        return UsbStatus::noDevice;
    if (halted_)
        return UsbStatus::stall;
    if (stallNext_) {
        stallNext_ = false;
        // The endpoint stays halted, and every read stalls, until clearHalt(true) is called.
        halted_ = true;
        return UsbStatus::stall;
    }
    if (outgoing_.empty() && pendingCommand_)
        answerPendingCommand(std::nullopt);
    if (outgoing_.empty() && heldAnswer_) {
        holding_ = true;
        changed_.notify_all();
        // The wait releases the mutex so the test can call releaseHeldAnswer.
        changed_.wait(lock, [this] { return !holding_ || unplugged_; });
        if (unplugged_)
            return UsbStatus::noDevice;
        for (auto &container : *heldAnswer_)
            queueOutgoing(std::move(container));
        heldAnswer_.reset();
    }
    if (outgoing_.empty())
        return UsbStatus::timeout;

    // Counted before any packets are copied, so a call that then fails with babble or an unplug is
    // still counted.
    ++transfers_;
    // One transfer never crosses containers. With 512-byte packets, a 600-byte container gives 512
    // bytes and then an 88-byte short packet. A 1024-byte container gives two full packets and
    // then the zero-length step.
    while (!outgoing_.empty()) {
        Outgoing &container = outgoing_.front();
        const std::size_t rest = container.bytes.size() - container.offset;
        if (rest == 0) {
            // The zero-length packet after a container that filled its last packet.
            outgoing_.pop_front();
            break;
        }
        const std::size_t packet = std::min(rest, maxPacketSize_);
        if (received + packet > buffer.size()) {
            if (received == 0)
                return UsbStatus::ioError; // babble: the host's buffer is smaller than a packet
            break;
        }
        if (unplugAfter_) {
            // With a budget of 1000, the first 512-byte packet leaves 488, and the next 512-byte
            // packet unplugs the device instead of being copied.
            if (*unplugAfter_ < packet) {
                unplugged_ = true;
                changed_.notify_all();
                return UsbStatus::noDevice;
            }
            *unplugAfter_ -= packet;
        }
        std::copy_n(container.bytes.begin() + static_cast<std::ptrdiff_t>(container.offset), packet,
                    buffer.begin() + static_cast<std::ptrdiff_t>(received));
        container.offset += packet;
        received += packet;
        if (packet < maxPacketSize_) {
            outgoing_.pop_front();
            break;
        }
        // A full buffer ends the transfer even in the middle of a container, and the next call
        // continues from the stored offset; a zero-length step left over then returns ok with 0
        // bytes.
        if (received == buffer.size())
            break;
    }
    return UsbStatus::ok;
}

UsbStatus SimulatedUsbPipes::interruptIn(std::vector<std::byte> &container, Timeout)
{
    std::lock_guard lock(mutex_);
    if (unplugged_)
        return UsbStatus::noDevice;
    // Events come straight from the responder and are not affected by the halt.
    auto event = responder_->takeEvent();
    if (!event)
        return UsbStatus::timeout;
    trace_.push_back({TraceEntry::Pipe::interrupt, *event});
    container = std::move(*event);
    return UsbStatus::ok;
}

UsbStatus SimulatedUsbPipes::clearHalt(bool in)
{
    std::lock_guard lock(mutex_);
    if (unplugged_)
        return UsbStatus::noDevice;
    // Only the IN side keeps halt state, so clearing the OUT side does nothing.
    if (in)
        halted_ = false;
    return UsbStatus::ok;
}

UsbStatus SimulatedUsbPipes::classRequestOut(ClassRequest request, std::span<const std::byte> data)
{
    std::lock_guard lock(mutex_);
    if (unplugged_)
        return UsbStatus::noDevice;
    if (request == ClassRequest::cancel) {
        ++cancels_;
        // Whatever the cancelled transaction still had to say is dropped.
        outgoing_.clear();
        pendingCommand_.reset();
        incoming_.clear();
        // The payload holds a 2-byte code followed by the transaction ID; a shorter payload never
        // reaches the responder.
        if (data.size() >= 6)
            responder_->cancelTransaction(readLittleEndian32(data, 2));
    }
    return UsbStatus::ok;
}

UsbStatus SimulatedUsbPipes::classRequestIn(ClassRequest request, std::vector<std::byte> &data)
{
    std::lock_guard lock(mutex_);
    if (unplugged_)
        return UsbStatus::noDevice;
    data.clear();
    if (request == ClassRequest::getDeviceStatus) {
        appendLittleEndian16(data, 4);
        // The status dataset is its 4-byte length followed by a code, which is generalError while
        // the endpoint is halted.
        appendLittleEndian16(data, halted_ ? ptpcode::generalError : ptpcode::ok);
    }
    return UsbStatus::ok;
}

void SimulatedUsbPipes::dropResponseTo(std::uint16_t operationCode)
{
    std::lock_guard lock(mutex_);
    // Only one code can be armed at a time, so a later call replaces the earlier one.
    dropResponseTo_ = operationCode;
}

void SimulatedUsbPipes::holdAnswerTo(std::uint16_t operationCode)
{
    std::lock_guard lock(mutex_);
    holdAnswerTo_ = operationCode;
}

void SimulatedUsbPipes::releaseHeldAnswer()
{
    std::lock_guard lock(mutex_);
    // Call this after waitUntilHolding, because bulkIn sets holding_ when it starts waiting and so
    // overrides an earlier release.
    holding_ = false;
    changed_.notify_all();
}

void SimulatedUsbPipes::waitUntilHolding()
{
    std::unique_lock lock(mutex_);
    // Also returns once the pipes are unplugged.
    changed_.wait(lock, [this] { return holding_ || unplugged_; });
}

void SimulatedUsbPipes::stallNextBulkIn()
{
    std::lock_guard lock(mutex_);
    stallNext_ = true;
}

void SimulatedUsbPipes::unplugAfterBulkInBytes(std::size_t bytes)
{
    std::lock_guard lock(mutex_);
    // The budget counts every bulk-in byte from now on, across transfers.
    unplugAfter_ = bytes;
}

void SimulatedUsbPipes::unplug()
{
    std::lock_guard lock(mutex_);
    unplugged_ = true;
    // Wakes a bulkIn blocked on a held answer so it returns noDevice.
    changed_.notify_all();
}

bool SimulatedUsbPipes::isUnplugged() const
{
    std::lock_guard lock(mutex_);
    return unplugged_;
}

std::vector<TraceEntry> SimulatedUsbPipes::trace() const
{
    std::lock_guard lock(mutex_);
    return trace_;
}

std::size_t SimulatedUsbPipes::bulkInTransfers() const
{
    std::lock_guard lock(mutex_);
    return transfers_;
}

std::size_t SimulatedUsbPipes::cancelRequests() const
{
    std::lock_guard lock(mutex_);
    return cancels_;
}

} // namespace orbiscribe::test
