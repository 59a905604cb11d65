// PTP over USB: container framing, transaction IDs, zero-length packets and recovery.
#include "platform/imagecapture/PTPUsbTransport.h"

#include <algorithm>
#include <array>
#include <thread>

namespace orbiscribe {

// Large transfers keep the per-transfer overhead low on big raw downloads.
static constexpr std::size_t transferSize = 1 << 20;

const char *ptpTransportErrorName(PTPTransportError error)
{
    switch (error) {
    case PTPTransportError::timeout:
        return "timeout";
    case PTPTransportError::stall:
        return "endpoint stalled";
    case PTPTransportError::noDevice:
        return "device removed";
    case PTPTransportError::ioError:
        return "USB I/O error";
    case PTPTransportError::protocolError:
        return "PTP protocol error";
    case PTPTransportError::aborted:
        return "data phase aborted";
    }
    return "unknown transport error";
}

PTPUsbTransport::PTPUsbTransport(UsbPipes &pipes, PTPTransportTimeouts timeouts)
    : pipes_(pipes)
    , timeouts_(timeouts)
{
    const std::size_t packet = std::max<std::size_t>(pipes_.maxPacketSize(), 1);
    buffer_.resize(std::max(packet, transferSize / packet * packet));
}

std::uint32_t PTPUsbTransport::takeTransactionID(std::uint16_t code)
{
    if (code == ptpcode::openSession || !sessionOpen_)
        return 0;
    const std::uint32_t id = nextTransactionID_;
    // 0 and 0xFFFFFFFF are reserved, so the numbering wraps to 1.
    nextTransactionID_ = id >= 0xFFFFFFFE ? 1 : id + 1;
    return id;
}

PTPTransportError PTPUsbTransport::fail(UsbStatus status, std::uint32_t transactionID)
{
    switch (status) {
    case UsbStatus::ok:
        return protocolFailure(transactionID);
    case UsbStatus::timeout:
        recover(transactionID);
        return PTPTransportError::timeout;
    case UsbStatus::stall:
        recover(transactionID);
        return PTPTransportError::stall;
    case UsbStatus::noDevice:
        return PTPTransportError::noDevice;
    case UsbStatus::ioError:
        return PTPTransportError::ioError;
    }
    return PTPTransportError::ioError;
}

// A container that does not fit the transaction leaves the pipes out of step with it; cancelling
// drops whatever the camera still holds, so that one bad container does not fail every
// transaction after it.
PTPTransportError PTPUsbTransport::protocolFailure(std::uint32_t transactionID)
{
    recover(transactionID);
    return PTPTransportError::protocolError;
}

// Cancels the transaction with the still-image class request and clears both bulk endpoints,
// then waits while the camera says it is busy, so that the next transaction starts on clean
// pipes with a camera ready for it. Failures here surface on that next one.
void PTPUsbTransport::recover(std::uint32_t transactionID)
{
    pending_.clear();
    std::vector<std::byte> cancel;
    appendLittleEndian16(cancel, ptpcode::cancelTransaction);
    appendLittleEndian32(cancel, transactionID);
    (void)pipes_.classRequestOut(UsbPipes::ClassRequest::cancel, cancel);
    (void)pipes_.clearHalt(/*in=*/true);
    (void)pipes_.clearHalt(/*in=*/false);
    for (int poll = 0; poll < std::max(timeouts_.cancelBusyPolls, 1); ++poll) {
        if (poll > 0 && timeouts_.cancelBusyPause.count() > 0)
            std::this_thread::sleep_for(timeouts_.cancelBusyPause);
        std::vector<std::byte> status;
        if (pipes_.classRequestIn(UsbPipes::ClassRequest::getDeviceStatus, status) !=
            UsbStatus::ok)
            return;
        // wLength, then the status code.
        if (status.size() < 4 || readLittleEndian16(status, 2) != ptpcode::deviceBusy)
            return;
    }
}

std::expected<void, PTPTransportError>
PTPUsbTransport::sendContainer(std::span<const std::byte> bytes, std::chrono::milliseconds timeout)
{
    if (const UsbStatus status = pipes_.bulkOut(bytes, timeout); status != UsbStatus::ok)
        return std::unexpected(fail(status, lastTransactionID_));
    // A container that fills its last packet exactly is ended by a zero-length packet.
    const std::size_t packet = pipes_.maxPacketSize();
    if (packet != 0 && bytes.size() % packet == 0) {
        if (const UsbStatus status = pipes_.bulkOut({}, timeout); status != UsbStatus::ok)
            return std::unexpected(fail(status, lastTransactionID_));
    }
    return {};
}

std::expected<void, PTPTransportError>
PTPUsbTransport::sendDataPhase(std::uint16_t code, std::uint32_t transactionID,
                               std::span<const std::byte> data)
{
    const auto container =
        encodePTPContainer(PTPContainerType::data, code, transactionID, {}, data);
    return sendContainer(container, timeouts_.dataOut);
}

std::expected<PTPTransactionResult, PTPTransportError>
PTPUsbTransport::transact(std::uint16_t code, std::span<const std::uint32_t> parameters,
                          std::optional<std::span<const std::byte>> dataOut,
                          const PTPDataSink &dataIn)
{
    if (parameters.size() > 5)
        return std::unexpected(PTPTransportError::protocolError);
    const std::uint32_t transactionID = takeTransactionID(code);
    lastTransactionID_ = transactionID;
    // Whatever an earlier transaction left over can never answer this one.
    pending_.clear();

    const auto command =
        encodePTPContainer(PTPContainerType::command, code, transactionID, parameters);
    if (auto sent = sendContainer(command, timeouts_.command); !sent)
        return std::unexpected(sent.error());
    if (dataOut) {
        if (auto sent = sendDataPhase(code, transactionID, *dataOut); !sent)
            return std::unexpected(sent.error());
    }

    PTPTransactionResult result;
    std::vector<std::byte> responseBytes;
    std::uint64_t payloadLength = 0;
    bool refused = false;
    auto first = receiveContainer(dataOut ? Expect::response : Expect::dataOrResponse, code,
                                  transactionID, responseBytes, dataIn, payloadLength, refused);
    if (!first)
        return std::unexpected(first.error());
    if (first->type == static_cast<std::uint16_t>(PTPContainerType::data)) {
        result.hasDataIn = true;
        result.dataInLength = payloadLength;
        auto response = receiveContainer(Expect::response, code, transactionID, responseBytes,
                                         dataIn, payloadLength, refused);
        if (!response)
            return std::unexpected(response.error());
    }
    result.response = std::move(responseBytes);

    const std::uint16_t responseCode = readLittleEndian16(result.response, 6);
    if (code == ptpcode::openSession &&
        (responseCode == ptpcode::ok || responseCode == ptpcode::sessionAlreadyOpen)) {
        sessionOpen_ = true;
        nextTransactionID_ = 1;
    } else if (code == ptpcode::closeSession && responseCode == ptpcode::ok) {
        sessionOpen_ = false;
    }
    // The transaction ran to its end, so the pipes are clean for the next one.
    if (refused)
        return std::unexpected(PTPTransportError::aborted);
    return result;
}

// One bulk-in transfer into the front of buffer_, served first from bytes kept over from the
// transfer before. `shortTransfer` says the transfer ended at a short packet.
UsbStatus PTPUsbTransport::readTransfer(std::size_t request, std::size_t &got, bool &shortTransfer,
                                        std::chrono::milliseconds timeout)
{
    if (pending_.empty()) {
        const UsbStatus status = pipes_.bulkIn(std::span(buffer_).first(request), got, timeout);
        shortTransfer = got < request;
        return status;
    }
    got = std::min(pending_.size(), request);
    std::copy_n(pending_.begin(), got, buffer_.begin());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(got));
    shortTransfer = pending_.empty() && pendingEndedShort_;
    return UsbStatus::ok;
}

std::expected<PTPContainerHeader, PTPTransportError>
PTPUsbTransport::receiveContainer(Expect expect, std::uint16_t code, std::uint32_t transactionID,
                                  std::vector<std::byte> &operationBytes, const PTPDataSink &dataIn,
                                  std::uint64_t &payloadLength, bool &refused)
{
    const std::size_t packet = std::max<std::size_t>(pipes_.maxPacketSize(), 1);
    const auto timeout = expect == Expect::response ? timeouts_.response : timeouts_.dataIn;
    std::array<std::byte, ptpContainerHeaderSize> headerBytes{};
    std::optional<PTPContainerHeader> header;
    std::uint64_t received = 0;
    bool skippedZeroLengthPacket = false;
    operationBytes.clear();
    payloadLength = 0;

    for (;;) {
        // Ask for no more than the declared rest (rounded up to whole packets), so a transfer
        // never runs into the next container even when a camera leaves out the zero-length packet.
        std::size_t request = buffer_.size();
        if (header && header->length != ptpUnknownContainerLength) {
            const std::uint64_t rest = header->length - received;
            request = static_cast<std::size_t>(
                std::min<std::uint64_t>(request, (rest + packet - 1) / packet * packet));
        }
        std::size_t got = 0;
        bool shortTransfer = false;
        const UsbStatus status = readTransfer(request, got, shortTransfer, timeout);
        if (status != UsbStatus::ok)
            return std::unexpected(fail(status, transactionID));

        if (got == 0) {
            // The zero-length packet that ended the previous data phase, read on its own.
            if (received == 0 && !skippedZeroLengthPacket) {
                skippedZeroLengthPacket = true;
                continue;
            }
            if (header && header->length == ptpUnknownContainerLength)
                return *header;
            return std::unexpected(protocolFailure(transactionID));
        }

        std::span<const std::byte> chunk(buffer_.data(), got);
        if (received < ptpContainerHeaderSize) {
            const std::size_t take = std::min<std::size_t>(ptpContainerHeaderSize - received, got);
            std::copy_n(chunk.begin(), take, headerBytes.begin() + received);
            received += take;
            chunk = chunk.subspan(take);
            if (received < ptpContainerHeaderSize) {
                if (shortTransfer)
                    return std::unexpected(protocolFailure(transactionID));
                continue;
            }
            header = readPTPContainerHeader(headerBytes);
            const bool isData = header->type == static_cast<std::uint16_t>(PTPContainerType::data);
            const bool isResponse =
                header->type == static_cast<std::uint16_t>(PTPContainerType::response);
            const bool typeExpected = isResponse || (isData && expect == Expect::dataOrResponse);
            if (!typeExpected || header->length < ptpContainerHeaderSize ||
                header->transactionID != transactionID || (isData && header->code != code) ||
                (isResponse && header->length > ptpMaxOperationContainerSize) ||
                (isResponse && header->length % 4 != 0))
                return std::unexpected(protocolFailure(transactionID));
            if (isResponse)
                operationBytes.assign(headerBytes.begin(), headerBytes.end());
        }

        const bool isData = header->type == static_cast<std::uint16_t>(PTPContainerType::data);
        if (header->length != ptpUnknownContainerLength &&
            received + chunk.size() > header->length) {
            // Only a container that fills its last packet can run on into the next one, when the
            // camera leaves out the zero-length packet; the rest of the transfer is that container.
            if (header->length % packet != 0)
                return std::unexpected(protocolFailure(transactionID));
            const std::size_t inside = static_cast<std::size_t>(header->length - received);
            pending_.assign(chunk.begin() + static_cast<std::ptrdiff_t>(inside), chunk.end());
            pendingEndedShort_ = shortTransfer;
            chunk = chunk.first(inside);
        }
        if (!chunk.empty()) {
            if (isData) {
                // Once the sink refuses, the rest of the data phase is read and dropped: leaving it
                // in the pipe would make every later transaction read a stale container.
                if (!refused && dataIn && !dataIn(chunk))
                    refused = true;
                payloadLength += chunk.size();
            } else {
                operationBytes.insert(operationBytes.end(), chunk.begin(), chunk.end());
            }
            received += chunk.size();
        }

        if (header->length == ptpUnknownContainerLength) {
            if (shortTransfer)
                return *header;
            continue;
        }
        if (received == header->length)
            return *header;
        // A short transfer ends the container; anything less than declared is a truncation.
        if (shortTransfer)
            return std::unexpected(protocolFailure(transactionID));
    }
}

std::expected<std::optional<std::vector<std::byte>>, PTPTransportError>
PTPUsbTransport::readEvent(std::chrono::milliseconds timeout)
{
    std::vector<std::byte> container;
    const UsbStatus status = pipes_.interruptIn(container, timeout);
    if (status == UsbStatus::timeout)
        return std::optional<std::vector<std::byte>>();
    if (status != UsbStatus::ok)
        return std::unexpected(status == UsbStatus::noDevice ? PTPTransportError::noDevice
                                                             : PTPTransportError::ioError);
    const auto header = readPTPContainerHeader(container);
    if (!header || header->type != static_cast<std::uint16_t>(PTPContainerType::event) ||
        header->length < ptpContainerHeaderSize || header->length > container.size())
        return std::unexpected(PTPTransportError::protocolError);
    container.resize(header->length);
    return std::optional(std::move(container));
}

} // namespace orbiscribe
