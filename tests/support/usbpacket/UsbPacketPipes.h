// A pipe double that behaves like USB at packet level, for testing the PTP framing.
#pragma once

#include "platform/imagecapture/UsbPipes.h"
#include "support/simcamera/PTPResponder.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orbiscribe::test {

/// The device end of a still-image interface, as a host controller sees it. Bulk-out calls are
/// cut into packets and reassembled into containers, and the device checks the host's framing
/// (a zero-length packet after a container of whole packets, no short packet inside one). What
/// the device sends is
/// cut into packets of the maximum size, each container ended by a short packet or, when it fills
/// its last packet, by a zero-length packet. A bulk-in transfer ends at a short packet or a full
/// buffer, and fails as USB does when a packet does not fit the space left (babble). Nothing
/// waits: where a real transfer would wait for packets that never come, it times out at once.
class UsbPacketPipes final : public UsbPipes
{
public:
    /// Gets each container the host sent, whole, on the calling thread, and answers with
    /// sendContainer. For measuring: no copies, no pairing of commands with data.
    using Responder = std::function<void(std::vector<std::byte> container)>;

    /// A device whose answers come from `responder` (the simulated camera), paired as it expects:
    /// a command with its data phase, if any, and events from it on the interrupt pipe.
    UsbPacketPipes(std::size_t packetSize, std::shared_ptr<PTPResponder> responder);
    /// A device driven through setResponder and sendContainer.
    explicit UsbPacketPipes(std::size_t packetSize);

    void setResponder(Responder responder);

    // The device's side.

    /// Queues a container on bulk-in. `zeroLengthPacket` false leaves out the zero-length packet
    /// a container of whole packets needs, as some cameras do.
    void sendContainer(std::vector<std::byte> container, bool zeroLengthPacket = true);
    /// The same without a copy, for large downloads sent again and again.
    void sendContainer(std::shared_ptr<const std::vector<std::byte>> container,
                       bool zeroLengthPacket = true);
    void sendEvent(std::vector<std::byte> container);
    /// The bulk-in endpoint halts once `bytes` more bytes went to the host; what the device had
    /// queued is dropped, as a device drops a transaction it stalls.
    void stallBulkInAfter(std::size_t bytes);
    /// The device vanishes once `bytes` more bytes went to the host.
    void removeAfter(std::size_t bytes);
    void remove();
    /// The response code the device reports to get device status (0x2001 when ready).
    void setDeviceStatus(std::uint16_t code);
    /// Answers from the PTP responder leave out the zero-length packets, as some cameras do.
    void omitZeroLengthPackets();
    /// The next answer to this operation never comes: the data phase (if any) is sent, the
    /// response is lost.
    void dropResponseTo(std::uint16_t operationCode);

    // What the host did.

    struct Record
    {
        std::size_t bulkInCalls = 0;
        std::size_t bulkOutCalls = 0;
        std::size_t zeroLengthPacketsFromHost = 0;
        std::size_t clearHaltsIn = 0;
        std::size_t clearHaltsOut = 0;
        std::vector<ClassRequest> classRequests;
        std::vector<std::vector<std::byte>> cancelPayloads;
        /// Framing faults the device saw: a missing zero-length packet, a container overrun.
        std::vector<std::string> violations;
    };
    Record record() const;
    std::size_t queuedBulkInBytes() const;
    bool isHalted() const;

    // UsbPipes.
    std::size_t maxPacketSize() const override { return packetSize_; }
    UsbStatus bulkOut(std::span<const std::byte> bytes, Timeout timeout) override;
    UsbStatus bulkIn(std::span<std::byte> buffer, std::size_t &received, Timeout timeout) override;
    UsbStatus interruptIn(std::vector<std::byte> &container, Timeout timeout) override;
    UsbStatus clearHalt(bool in) override;
    UsbStatus classRequestOut(ClassRequest request, std::span<const std::byte> data) override;
    UsbStatus classRequestIn(ClassRequest request, std::vector<std::byte> &data) override;

private:
    struct Segment
    {
        std::shared_ptr<const std::vector<std::byte>> bytes;
        std::size_t offset = 0; // always on a packet boundary
        bool zeroLengthPacket = false;
    };

    void receivePacket(std::span<const std::byte> packet,
                       std::vector<std::vector<std::byte>> &done);
    void takeContainer(std::vector<std::byte> container);
    void answerPendingCommand(std::optional<std::span<const std::byte>> data);
    void queueLocked(std::shared_ptr<const std::vector<std::byte>> container,
                     bool zeroLengthPacket);
    std::size_t deliverableBytes() const;
    void afterDelivery(std::size_t bytes);

    const std::size_t packetSize_;
    mutable std::mutex mutex_;
    Responder responder_;
    std::shared_ptr<PTPResponder> ptpResponder_;
    std::optional<std::vector<std::byte>> pendingCommand_;
    std::optional<std::uint16_t> dropResponseTo_;
    bool omitZeroLengthPackets_ = false;
    std::deque<Segment> inQueue_;
    std::deque<std::vector<std::byte>> events_;
    std::vector<std::byte> outContainer_;
    bool awaitingZeroLengthPacket_ = false;
    bool halted_ = false;
    bool removed_ = false;
    std::optional<std::size_t> stallCountdown_;
    std::optional<std::size_t> removalCountdown_;
    std::uint16_t deviceStatus_ = 0x2001;
    Record record_;
};

} // namespace orbiscribe::test
