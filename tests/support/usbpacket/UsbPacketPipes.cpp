// A pipe double that behaves like USB at packet level, for testing the PTP framing.
#include "support/usbpacket/UsbPacketPipes.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace orbiscribe::test {

// Simulates both ends of a USB bulk link at the level of packets. bulkOut splits host writes into
// packets of packetSize_, and receivePacket reassembles them into containers, checking the length
// and zero-length-packet rules and logging breaches in record_. Finished containers go either to a
// PTPResponder, where takeContainer pairs each command with its data phase, or to a callback
// called outside the lock. Device replies wait as segments in inQueue_, and bulkIn hands them out
// under the packet rules, with countdowns that make the pipe stall or vanish in mid-transfer.
// mutex_ guards all of this state; the helpers that do not lock must be called with it held.
static std::uint32_t littleEndian32(std::span<const std::byte> bytes)
{
    // The caller must supply at least four bytes; the lowest-addressed byte is the least
    // significant.
    return std::to_integer<std::uint32_t>(bytes[0]) |
           std::to_integer<std::uint32_t>(bytes[1]) << 8 |
           std::to_integer<std::uint32_t>(bytes[2]) << 16 |
           std::to_integer<std::uint32_t>(bytes[3]) << 24;
}

// With a PTP responder, containers are answered by it and interrupt events are taken from it.
UsbPacketPipes::UsbPacketPipes(std::size_t packetSize, std::shared_ptr<PTPResponder> responder)
    : packetSize_(packetSize)
    , ptpResponder_(std::move(responder))
{}

// With no PTP responder, replies come from the setResponder callback and events come from
// sendEvent.
UsbPacketPipes::UsbPacketPipes(std::size_t packetSize)
    : packetSize_(packetSize)
{}

void UsbPacketPipes::setResponder(Responder responder)
{
    const std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void UsbPacketPipes::sendContainer(std::vector<std::byte> container, bool zeroLengthPacket)
{
    sendContainer(std::make_shared<const std::vector<std::byte>>(std::move(container)),
                  zeroLengthPacket);
}

// Taking a shared pointer to a const buffer lets callers queue the same container more than once
// without duplicating its bytes.
void UsbPacketPipes::sendContainer(std::shared_ptr<const std::vector<std::byte>> container,
                                   bool zeroLengthPacket)
{
    const std::lock_guard lock(mutex_);
    queueLocked(std::move(container), zeroLengthPacket);
}

void UsbPacketPipes::queueLocked(std::shared_ptr<const std::vector<std::byte>> container,
                                 bool zeroLengthPacket)
{
    // A zero-length packet only matters when the container ends on a packet boundary. With a
    // packet size of 512, a 1024-byte container keeps the flag, while a 1000-byte one drops it,
    // because its short last packet already ends the transfer.
    const bool wholePackets = container->size() % packetSize_ == 0;
    inQueue_.push_back({std::move(container), 0, zeroLengthPacket && wholePackets});
}

void UsbPacketPipes::omitZeroLengthPackets()
{
    const std::lock_guard lock(mutex_);
    omitZeroLengthPackets_ = true;
}

void UsbPacketPipes::dropResponseTo(std::uint16_t operationCode)
{
    const std::lock_guard lock(mutex_);
    dropResponseTo_ = operationCode;
}

// With a PTP responder, a command waits for its data phase; one without data is answered when
// the next command comes or the host starts reading.
void UsbPacketPipes::takeContainer(std::vector<std::byte> container)
{
    // Bytes 4 and 5 hold the container type, low byte first: 1 for a command and 2 for data.
    // Containers reach this point only after receivePacket has checked that their length is at
    // least 12.
    const std::uint16_t type = std::to_integer<std::uint16_t>(container[4]) |
                               std::to_integer<std::uint16_t>(container[5]) << 8;
    if (type == 1) {
        // A second command arriving means the previous one had no data phase, so it is answered
        // before the new one is stored.
        if (pendingCommand_)
            answerPendingCommand(std::nullopt);
        pendingCommand_ = std::move(container);
    } else if (type == 2 && pendingCommand_) {
        answerPendingCommand(std::span<const std::byte>(container));
    } else {
        record_.violations.push_back("container of type " + std::to_string(type) +
                                     " outside a transaction");
    }
}

void UsbPacketPipes::answerPendingCommand(std::optional<std::span<const std::byte>> data)
{
    // The pending command is taken out and cleared first, so the command slot is empty again by
    // the time the responder's containers are queued.
    const std::vector<std::byte> command = std::move(*pendingCommand_);
    pendingCommand_.reset();
    // Bytes 6 and 7 hold the operation code.
    const std::uint16_t code = std::to_integer<std::uint16_t>(command[6]) |
                               std::to_integer<std::uint16_t>(command[7]) << 8;
    auto answer = ptpResponder_->respond(command, data);
    // A one-shot rule: the last container of this answer is removed, for the first matching
    // operation only.
    if (dropResponseTo_ == code) {
        dropResponseTo_.reset();
        if (!answer.empty())
            answer.pop_back();
    }
    // omitZeroLengthPackets_ affects only these responder answers; sendContainer callers choose
    // zero-length packets per call.
    for (auto &container : answer)
        queueLocked(std::make_shared<const std::vector<std::byte>>(std::move(container)),
                    !omitZeroLengthPackets_);
}

void UsbPacketPipes::sendEvent(std::vector<std::byte> container)
{
    const std::lock_guard lock(mutex_);
    events_.push_back(std::move(container));
}

void UsbPacketPipes::stallBulkInAfter(std::size_t bytes)
{
    const std::lock_guard lock(mutex_);
    stallCountdown_ = bytes;
}

void UsbPacketPipes::removeAfter(std::size_t bytes)
{
    const std::lock_guard lock(mutex_);
    removalCountdown_ = bytes;
}

void UsbPacketPipes::remove()
{
    const std::lock_guard lock(mutex_);
    removed_ = true;
}

void UsbPacketPipes::setDeviceStatus(std::uint16_t code)
{
    const std::lock_guard lock(mutex_);
    deviceStatus_ = code;
}

UsbPacketPipes::Record UsbPacketPipes::record() const
{
    const std::lock_guard lock(mutex_);
    return record_;
}

std::size_t UsbPacketPipes::queuedBulkInBytes() const
{
    const std::lock_guard lock(mutex_);
    std::size_t total = 0;
    // A segment whose bytes are all delivered but whose zero-length packet is still pending counts
    // as 0.
    for (const Segment &segment : inQueue_)
        total += segment.bytes->size() - segment.offset;
    return total;
}

bool UsbPacketPipes::isHalted() const
{
    const std::lock_guard lock(mutex_);
    return halted_;
}

UsbStatus UsbPacketPipes::bulkOut(std::span<const std::byte> bytes, Timeout)
{
    // Collects the containers that this write completes; there may be none, or several.
    std::vector<std::vector<std::byte>> done;
    Responder responder;
    {
        const std::lock_guard lock(mutex_);
        ++record_.bulkOutCalls;
        if (removed_)
            return UsbStatus::noDevice;
        // An empty write stands for a zero-length packet.
        if (bytes.empty())
            receivePacket({}, done);
        // With a packet size of 512, a 1300-byte write arrives as packets of 512, 512 and 276.
        for (std::size_t offset = 0; offset < bytes.size(); offset += packetSize_)
            receivePacket(bytes.subspan(offset, std::min(packetSize_, bytes.size() - offset)),
                          done);
        // The PTP path stays under the lock because it queues its replies through queueLocked
        // directly.
        if (ptpResponder_) {
            for (auto &container : done)
                takeContainer(std::move(container));
            return UsbStatus::ok;
        }
        // The callback is copied under the lock, so a setResponder call during delivery does not
        // affect the callback already in use.
        responder = responder_;
    }
    // Outside the lock: the responder answers through sendContainer.
    for (auto &container : done) {
        if (responder)
            responder(std::move(container));
    }
    return UsbStatus::ok;
}

void UsbPacketPipes::receivePacket(std::span<const std::byte> packet,
                                   std::vector<std::vector<std::byte>> &done)
{
    if (packet.empty()) {
        ++record_.zeroLengthPacketsFromHost;
        // A zero-length packet is expected only after a container that filled whole packets.
        // Anything else is a violation, and any partial container is discarded.
        if (awaitingZeroLengthPacket_)
            awaitingZeroLengthPacket_ = false;
        else if (!outContainer_.empty())
            record_.violations.push_back("zero-length packet inside a container");
        else
            record_.violations.push_back("zero-length packet with no container before it");
        outContainer_.clear();
        return;
    }
    // A data packet arrived where a zero-length packet was due. The breach is reported, and the
    // packet then starts a new container.
    if (awaitingZeroLengthPacket_) {
        record_.violations.push_back("no zero-length packet after a container of whole packets");
        awaitingZeroLengthPacket_ = false;
    }
    outContainer_.insert(outContainer_.end(), packet.begin(), packet.end());
    // The length field needs the first four bytes, so until they arrive the bytes just accumulate.
    if (outContainer_.size() < 4)
        return;
    const std::uint32_t length = littleEndian32(outContainer_);
    // A declared length under 12, or more bytes than the length declares, drops the container.
    if (length < 12 || outContainer_.size() > length) {
        record_.violations.push_back("container of " + std::to_string(length) +
                                     " bytes overrun or malformed");
        outContainer_.clear();
        return;
    }
    if (outContainer_.size() == length) {
        // With a packet size of 512, a length of 1024 requires a zero-length packet next; a length
        // of 1000 does not.
        awaitingZeroLengthPacket_ = length % packetSize_ == 0;
        done.push_back(std::move(outContainer_));
        outContainer_.clear();
        return;
    }
    // The container is incomplete, yet a short packet has ended the host's transfer early.
    if (packet.size() < packetSize_) {
        record_.violations.push_back("short packet ends a container of " + std::to_string(length) +
                                     " bytes after " + std::to_string(outContainer_.size()));
        outContainer_.clear();
    }
}

std::size_t UsbPacketPipes::deliverableBytes() const
{
    // An unset countdown means no limit, and the smaller of the two countdowns wins.
    return std::min(stallCountdown_.value_or(std::numeric_limits<std::size_t>::max()),
                    removalCountdown_.value_or(std::numeric_limits<std::size_t>::max()));
}

void UsbPacketPipes::afterDelivery(std::size_t bytes)
{
    // No underflow is possible, because bulkIn never delivers more than deliverableBytes.
    if (stallCountdown_)
        *stallCountdown_ -= bytes;
    if (removalCountdown_)
        *removalCountdown_ -= bytes;
}

UsbStatus UsbPacketPipes::bulkIn(std::span<std::byte> buffer, std::size_t &received, Timeout)
{
    const std::lock_guard lock(mutex_);
    ++record_.bulkInCalls;
    received = 0;
    for (;;) {
        if (removed_)
            return UsbStatus::noDevice;
        if (halted_)
            return UsbStatus::stall;
        // A command without a data phase is answered once the host starts reading.
        if (inQueue_.empty() && pendingCommand_)
            answerPendingCommand(std::nullopt);
        if (inQueue_.empty())
            return UsbStatus::timeout; // the host would wait for packets that never come
        Segment &segment = inQueue_.front();
        const std::size_t remaining = segment.bytes->size() - segment.offset;
        // The bytes were delivered by an earlier call, and only the zero-length packet was left.
        if (remaining == 0) {
            inQueue_.pop_front(); // the zero-length packet ends the transfer
            return UsbStatus::ok;
        }

        const std::size_t space = buffer.size() - received;
        // The whole remainder is taken if it fits; otherwise only whole packets are taken. With a
        // packet size of 512, 1300 bytes of space and 2000 remaining, 1024 bytes are copied.
        std::size_t count = remaining <= space ? remaining : space / packetSize_ * packetSize_;
        const std::size_t limit = deliverableBytes();
        // The stall or removal point falls inside this chunk.
        const bool faultHere = limit < count;
        if (faultHere)
            count = limit;
        std::memcpy(buffer.data() + received, segment.bytes->data() + segment.offset, count);
        segment.offset += count;
        received += count;
        afterDelivery(count);
        if (faultHere) {
            // Removal is checked first, so if both countdowns reach zero at the same point, the
            // device disappears instead of stalling.
            if (removalCountdown_ == 0) {
                removed_ = true;
                return UsbStatus::noDevice;
            }
            halted_ = true;
            stallCountdown_.reset();
            inQueue_.clear();
            return UsbStatus::stall;
        }

        // After 1024 bytes into a 1300-byte buffer, 276 bytes of space remain, which is too small
        // for the next 512-byte packet.
        if (segment.offset < segment.bytes->size()) {
            if (received == buffer.size())
                return UsbStatus::ok;
            // The next packet is larger than the space left: the host controller reports babble.
            return UsbStatus::ioError;
        }
        if (count % packetSize_ != 0) {
            inQueue_.pop_front(); // a short packet ends the transfer
            return UsbStatus::ok;
        }
        if (segment.zeroLengthPacket) {
            if (received == buffer.size())
                return UsbStatus::ok; // the zero-length packet waits for the next transfer
            inQueue_.pop_front();
            return UsbStatus::ok;
        }
        // Whole packets and no zero-length packet: the loop copies the next segment into the same
        // buffer.
        inQueue_.pop_front();
        if (received == buffer.size())
            return UsbStatus::ok;
        // No zero-length packet: the transfer runs on into whatever the device sends next.
    }
}

UsbStatus UsbPacketPipes::interruptIn(std::vector<std::byte> &container, Timeout)
{
    const std::lock_guard lock(mutex_);
    container.clear();
    if (removed_)
        return UsbStatus::noDevice;
    // Events come from the responder's queue, and events_ is not consulted.
    if (ptpResponder_) {
        auto event = ptpResponder_->takeEvent();
        if (!event)
            return UsbStatus::timeout;
        container = std::move(*event);
        return UsbStatus::ok;
    }
    if (events_.empty())
        return UsbStatus::timeout;
    container = std::move(events_.front());
    events_.pop_front();
    return UsbStatus::ok;
}

UsbStatus UsbPacketPipes::clearHalt(bool in)
{
    const std::lock_guard lock(mutex_);
    if (removed_)
        return UsbStatus::noDevice;
    // Only an IN clear resets halted_; OUT clears are counted and nothing more.
    if (in) {
        ++record_.clearHaltsIn;
        halted_ = false;
    } else {
        ++record_.clearHaltsOut;
    }
    return UsbStatus::ok;
}

UsbStatus UsbPacketPipes::classRequestOut(ClassRequest request, std::span<const std::byte> data)
{
    const std::lock_guard lock(mutex_);
    if (removed_)
        return UsbStatus::noDevice;
    record_.classRequests.push_back(request);
    if (request == ClassRequest::cancel) {
        record_.cancelPayloads.emplace_back(data.begin(), data.end());
        // The 32-bit value at offset 2 of the cancel payload is passed on as the transaction to
        // cancel; shorter payloads are only recorded.
        if (ptpResponder_ && data.size() >= 6)
            ptpResponder_->cancelTransaction(littleEndian32(data.subspan(2)));
    }
    // Cancel and reset both end the transaction: the device forgets what it was sending.
    inQueue_.clear();
    outContainer_.clear();
    pendingCommand_.reset();
    awaitingZeroLengthPacket_ = false;
    return UsbStatus::ok;
}

UsbStatus UsbPacketPipes::classRequestIn(ClassRequest request, std::vector<std::byte> &data)
{
    const std::lock_guard lock(mutex_);
    data.clear();
    if (removed_)
        return UsbStatus::noDevice;
    record_.classRequests.push_back(request);
    // Every other IN request stalls.
    if (request != ClassRequest::getDeviceStatus)
        return UsbStatus::stall;
    // A 4-byte reply: the length 4, then the status code, low byte first.
    data = {std::byte{4}, std::byte{0}, static_cast<std::byte>(deviceStatus_ & 0xff),
            static_cast<std::byte>(deviceStatus_ >> 8)};
    return UsbStatus::ok;
}

} // namespace orbiscribe::test
