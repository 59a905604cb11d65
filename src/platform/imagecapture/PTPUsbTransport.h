// PTP over USB: one transaction at a time through the bulk pipes, events from the interrupt pipe.
#pragma once

#include "platform/imagecapture/PTPContainer.h"
#include "platform/imagecapture/UsbPipes.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace orbiscribe {

enum class PTPTransportError {
    timeout,
    stall,
    noDevice,
    ioError,
    protocolError, ///< a container that does not belong to the running transaction
    aborted,       ///< the data sink refused the data phase (for example a full disk); the
                   ///< transaction was still run to its end
};

const char *ptpTransportErrorName(PTPTransportError error);

/// Time allowed for each phase of a transaction; a data phase gets its timeout per transfer.
struct PTPTransportTimeouts
{
    std::chrono::milliseconds command{5000};
    std::chrono::milliseconds dataOut{10000};
    std::chrono::milliseconds dataIn{20000};
    std::chrono::milliseconds response{30000};
    /// After a cancel the camera answers DeviceBusy to Get Device Status until it can take the
    /// next command: it is asked again after this pause, at most cancelBusyPolls times.
    std::chrono::milliseconds cancelBusyPause{10};
    int cancelBusyPolls = 500;
};

/// Receives the data phase from the camera piece by piece; returns false to abort.
using PTPDataSink = std::function<bool(std::span<const std::byte>)>;

struct PTPTransactionResult
{
    std::vector<std::byte> response; ///< the whole response container, as received
    bool hasDataIn = false;          ///< the camera sent a data phase
    std::uint64_t dataInLength = 0;  ///< payload bytes of that data phase
};

/// Frames PTP transactions over one device's pipes and numbers them. Not thread-safe: one device
/// loop owns it; readEvent may be called from that same loop between transactions.
class PTPUsbTransport
{
public:
    explicit PTPUsbTransport(UsbPipes &pipes, PTPTransportTimeouts timeouts = {});

    /// Runs one transaction: command, optional data phase out, optional data phase in (handed to
    /// `dataIn` as it arrives), response. OpenSession gets transaction ID 0 and starts numbering
    /// at 1; outside a session every transaction has ID 0. On a timeout or stall the transaction
    /// is cancelled and the pipes recovered before the error is returned. When `dataIn` refuses
    /// a piece, the rest of the data phase is read and dropped and the response taken before
    /// `aborted` is returned, so the next transaction starts on clean pipes.
    [[nodiscard]] std::expected<PTPTransactionResult, PTPTransportError>
    transact(std::uint16_t code, std::span<const std::uint32_t> parameters,
             std::optional<std::span<const std::byte>> dataOut, const PTPDataSink &dataIn);

    /// One event container from the interrupt pipe, or nothing when none came within `timeout`.
    [[nodiscard]] std::expected<std::optional<std::vector<std::byte>>, PTPTransportError>
    readEvent(std::chrono::milliseconds timeout);

    bool isSessionOpen() const { return sessionOpen_; }
    /// The ID of the last transaction sent (0 before any).
    std::uint32_t lastTransactionID() const { return lastTransactionID_; }

private:
    enum class Expect {
        dataOrResponse,
        response,
    };

    std::uint32_t takeTransactionID(std::uint16_t code);
    [[nodiscard]] std::expected<void, PTPTransportError>
    sendContainer(std::span<const std::byte> bytes, std::chrono::milliseconds timeout);
    [[nodiscard]] std::expected<void, PTPTransportError>
    sendDataPhase(std::uint16_t code, std::uint32_t transactionID, std::span<const std::byte> data);
    [[nodiscard]] std::expected<PTPContainerHeader, PTPTransportError>
    receiveContainer(Expect expect, std::uint16_t code, std::uint32_t transactionID,
                     std::vector<std::byte> &operationBytes, const PTPDataSink &dataIn,
                     std::uint64_t &payloadLength, bool &refused);
    [[nodiscard]] UsbStatus readTransfer(std::size_t request, std::size_t &got, bool &shortTransfer,
                                         std::chrono::milliseconds timeout);
    PTPTransportError fail(UsbStatus status, std::uint32_t transactionID);
    PTPTransportError protocolFailure(std::uint32_t transactionID);
    void recover(std::uint32_t transactionID);

    UsbPipes &pipes_;
    PTPTransportTimeouts timeouts_;
    std::vector<std::byte> buffer_;
    // Bytes of the next container that arrived in the transfer of the one before it, and whether
    // that transfer ended at a short packet.
    std::vector<std::byte> pending_;
    bool pendingEndedShort_ = false;
    bool sessionOpen_ = false;
    std::uint32_t nextTransactionID_ = 1;
    std::uint32_t lastTransactionID_ = 0;
};

} // namespace orbiscribe
