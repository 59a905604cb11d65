// USB pipes that behave like a high-speed bulk device in front of a PTP responder.
#pragma once

#include "platform/imagecapture/UsbPipes.h"
#include "support/simcamera/PTPResponder.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orbiscribe::test {

/// One container on the wire, as recorded (for traces that a replay responder can feed back).
struct TraceEntry
{
    enum class Pipe {
        bulkOut,
        bulkIn,
        interrupt,
    };
    Pipe pipe;
    std::vector<std::byte> container;
};

/// Splits what the responder sends into packets of maxPacketSize (with a zero-length packet
/// after a container that fills its last packet), ends a transfer at a short packet, reassembles
/// what the host sends, and injects transport faults. Thread-safe.
class SimulatedUsbPipes final : public UsbPipes
{
public:
    SimulatedUsbPipes(std::shared_ptr<PTPResponder> responder, std::size_t maxPacketSize = 512);

    std::size_t maxPacketSize() const override { return maxPacketSize_; }
    UsbStatus bulkOut(std::span<const std::byte> bytes, Timeout timeout) override;
    UsbStatus bulkIn(std::span<std::byte> buffer, std::size_t &received, Timeout timeout) override;
    UsbStatus interruptIn(std::vector<std::byte> &container, Timeout timeout) override;
    UsbStatus clearHalt(bool in) override;
    UsbStatus classRequestOut(ClassRequest request, std::span<const std::byte> data) override;
    UsbStatus classRequestIn(ClassRequest request, std::vector<std::byte> &data) override;

    // Faults, each for the next transaction with that operation code.
    /// The camera does the work but its response never arrives (the host times out).
    void dropResponseTo(std::uint16_t operationCode);
    /// The answer to the operation waits until releaseHeldAnswer; bulkIn blocks meanwhile.
    void holdAnswerTo(std::uint16_t operationCode);
    void releaseHeldAnswer();
    /// Blocks until a bulk-in transfer waits on the held answer (to synchronise a test thread).
    void waitUntilHolding();
    /// The next bulk-in transfer stalls; a clear-halt recovers it.
    void stallNextBulkIn();
    /// The device goes away once `bytes` more bytes have gone out on bulk-in.
    void unplugAfterBulkInBytes(std::size_t bytes);
    /// The device goes away now: every call answers noDevice.
    void unplug();
    bool isUnplugged() const;

    std::vector<TraceEntry> trace() const;
    /// Transfers answered by bulkIn so far (a zero-length packet counts as one).
    std::size_t bulkInTransfers() const;
    std::size_t cancelRequests() const;

private:
    struct Outgoing
    {
        std::vector<std::byte> bytes;
        std::size_t offset = 0;
    };

    void takeIncomingContainers();
    void answerPendingCommand(std::optional<std::span<const std::byte>> data);
    void queueOutgoing(std::vector<std::byte> container);

    std::shared_ptr<PTPResponder> responder_;
    const std::size_t maxPacketSize_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::byte> incoming_;
    std::optional<std::vector<std::byte>> pendingCommand_;
    std::deque<Outgoing> outgoing_;
    std::vector<TraceEntry> trace_;
    std::optional<std::uint16_t> dropResponseTo_;
    std::optional<std::uint16_t> holdAnswerTo_;
    std::optional<std::vector<std::vector<std::byte>>> heldAnswer_;
    bool holding_ = false;
    bool stallNext_ = false;
    bool halted_ = false;
    bool unplugged_ = false;
    std::optional<std::size_t> unplugAfter_;
    std::size_t transfers_ = 0;
    std::size_t cancels_ = 0;
};

} // namespace orbiscribe::test
