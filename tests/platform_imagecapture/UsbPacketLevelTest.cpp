// The PTP transport against the simulated camera behind pipes that are strict about USB packets:
// the host's own framing, unknown-length data phases, and faults in the middle of big downloads.
#include "fixtures/simcamera/SimulatedCamera.h"
#include "fixtures/usbpacket/UsbPacketPipes.h"
#include "platform/imagecapture/PTPUsbTransport.h"

#include <gtest/gtest.h>

#include <functional>

namespace orbiscribe {
namespace {

using test::SimulatedCamera;
using test::UsbPacketPipes;

// One mebibyte, the size used for the large containers and fault offsets below.
constexpr std::size_t MiB = std::size_t{1} << 20;

// Fills byte i with (i * 13 + 5) & 0xFF, so bytes 0, 1 and 20 are 5, 18 and 9. Because 13 is odd,
// the pattern repeats only every 256 bytes, so a dropped, doubled or shifted chunk makes the
// comparison fail.
std::vector<std::byte> patternBytes(std::size_t size)
{
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::byte>((i * 13 + 5) & 0xFF);
    return bytes;
}

std::uint16_t responseCode(const PTPTransactionResult &result)
{
    // The response container's 16-bit code follows the 4-byte length and 2-byte type, so it sits
    // at offset 6.
    return readLittleEndian16(result.response, 6);
}

std::string joined(const std::vector<std::string> &lines)
{
    // Joining the violations into one text lets a failing comparison with "" print every violation
    // at once.
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

struct Rig
{
    // Members are built in declaration order, so the camera exists before the pipes that may use
    // it, and the pipes exist before the transport built from them. When another responder is
    // given, the camera is still created but is never connected to the pipes.
    explicit Rig(std::size_t packetSize, std::shared_ptr<test::PTPResponder> responder = nullptr)
        : camera(std::make_shared<SimulatedCamera>())
        , pipes(packetSize, responder ? std::move(responder) : camera)
        , transport(pipes)
    {}

    std::expected<PTPTransactionResult, PTPTransportError>
    transact(std::uint16_t code, std::vector<std::uint32_t> parameters,
             std::optional<std::span<const std::byte>> dataOut = std::nullopt,
             std::vector<std::byte> *dataIn = nullptr)
    {
        // The data-in sink appends each chunk to dataIn when one is given, otherwise discards it,
        // and returns true for every chunk.
        return transport.transact(code, parameters, dataOut,
                                  [dataIn](std::span<const std::byte> chunk) {
                                      if (dataIn != nullptr)
                                          dataIn->insert(dataIn->end(), chunk.begin(), chunk.end());
                                      return true;
                                  });
    }

    void openSession()
    {
        // Opens session 1. A fatal assertion here returns only from this helper, so callers
        // continue even if the session failed to open.
        auto opened = transact(ptpcode::openSession, {1});
        ASSERT_TRUE(opened);
        ASSERT_EQ(responseCode(*opened), ptpcode::ok);
    }

    std::shared_ptr<SimulatedCamera> camera;
    UsbPacketPipes pipes;
    PTPUsbTransport transport;
};

// A real camera waits, or hangs, when a container of whole packets is not followed by a
// zero-length packet, and cuts a container short at a short packet inside it.
TEST(UsbPacketLevel, HostEndsEveryContainerTheWayUsbExpects)
{
    constexpr std::uint16_t vendorOperation = 0x9001;
    // Command containers are 12 + 4 × parameters bytes, so 12 to 32 here. With 8-byte packets, the
    // 16-, 24- and 32-byte commands end exactly on a packet boundary.
    for (const std::size_t packet : {8u, 16u, 64u, 512u}) {
        for (std::size_t parameterCount = 0; parameterCount <= 5; ++parameterCount) {
            SCOPED_TRACE("packet " + std::to_string(packet) + ", " +
                         std::to_string(parameterCount) + " parameters");
            Rig rig(packet);
            rig.openSession();
            const std::vector<std::uint32_t> parameters(parameterCount, 0x11223344);
            // Twice: a missing zero-length packet shows when the next container starts.
            ASSERT_TRUE(rig.transact(ptpcode::getStorageIDs, parameters));
            ASSERT_TRUE(rig.transact(ptpcode::getStorageIDs, parameters));
            // Any framing rule the pipes saw broken during this case is reported here.
            EXPECT_EQ(joined(rig.pipes.record().violations), "");
        }
        // For packet size 16, these sizes are 16, 31, 32, 49 and three large ones. Sizes 16 and 32
        // fill their last packet and so need a zero-length packet.
        for (const std::size_t containerSize :
             {packet, 2 * packet - 1, 2 * packet, 3 * packet + 1, MiB, MiB + packet, 3 * MiB}) {
            // With 8-byte packets, the first size (8) is smaller than the header, and the case is
            // skipped.
            if (containerSize < ptpContainerHeaderSize)
                continue;
            SCOPED_TRACE("packet " + std::to_string(packet) + ", data container " +
                         std::to_string(containerSize));
            Rig rig(packet);
            rig.openSession();
            const auto payload = patternBytes(containerSize - ptpContainerHeaderSize);
            // Counted after openSession, whose 16-byte command fills 8- and 16-byte packets and
            // would add its own zero-length packet to the count.
            const auto before = rig.pipes.record().zeroLengthPacketsFromHost;
            ASSERT_TRUE(rig.transact(vendorOperation, {}, payload));
            ASSERT_TRUE(rig.transact(ptpcode::getStorageIDs, {}));
            // Compares the bytes the camera received against the payload that was sent.
            EXPECT_TRUE(rig.camera->lastDataReceived(vendorOperation) == payload);
            EXPECT_EQ(joined(rig.pipes.record().violations), "");
            // The command without parameters (12 bytes) never fills its last packet here.
            const std::size_t expected = containerSize % packet == 0 ? 1 : 0;
            EXPECT_EQ(rig.pipes.record().zeroLengthPacketsFromHost - before, expected);
        }
    }
}

// Answers GetObject with a data container whose length field says "unknown" (0xFFFFFFFF), as
// cameras do for objects larger than 4 GB, and everything else with OK.
class UnknownLengthResponder final : public test::PTPResponder
{
public:
    // Takes the payload that every GetObject data phase carries.
    explicit UnknownLengthResponder(std::vector<std::byte> payload)
        : payload_(std::move(payload))
    {}

    std::vector<std::vector<std::byte>> respond(std::span<const std::byte> command,
                                                std::optional<std::span<const std::byte>>) override
    {
        // Rewrites the header of an otherwise ordinary data container with the unknown length,
        // keeping its code and transaction ID. Every other command, OpenSession included, gets
        // only the OK response. Data sent by the host is ignored.
        const auto header = readPTPContainerHeader(command);
        std::vector<std::vector<std::byte>> answer;
        if (header->code == ptpcode::getObject) {
            auto data = encodePTPContainer(PTPContainerType::data, header->code,
                                           header->transactionID, {}, payload_);
            writePTPContainerHeader(
                data, {ptpUnknownContainerLength, 2, header->code, header->transactionID});
            answer.push_back(std::move(data));
        }
        answer.push_back(
            encodePTPContainer(PTPContainerType::response, ptpcode::ok, header->transactionID, {}));
        return answer;
    }
    // This responder never has an event to deliver.
    std::optional<std::vector<std::byte>> takeEvent() override { return std::nullopt; }

private:
    std::vector<std::byte> payload_;
};

TEST(UsbPacketLevel, ReadsUnknownLengthDataPhasesToTheirEnd)
{
    struct Case
    {
        const char *name;
        std::size_t payloadSize;
    };
    // With 512-byte packets and the 12-byte header, the containers are 512, 12, 3 MiB + 112
    // (ending in a 112-byte packet), 3 MiB and 1 MiB bytes long.
    const Case cases[] = {
        {"one short transfer", 500},
        {"header only", 0},
        {"ends in a short packet after several full transfers", 3 * MiB + 100},
        {"fills its last packet: ended by a zero-length packet", 3 * MiB - ptpContainerHeaderSize},
        {"ends exactly where a transfer does", MiB - ptpContainerHeaderSize},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto payload = patternBytes(c.payloadSize);
        Rig rig(512, std::make_shared<UnknownLengthResponder>(payload));
        rig.openSession();
        // A second download on the same rig fails if the first left bytes behind or read past its
        // response.
        for (int round = 0; round < 2; ++round) {
            std::vector<std::byte> data;
            auto result = rig.transact(ptpcode::getObject, {1}, std::nullopt, &data);
            ASSERT_TRUE(result) << ptpTransportErrorName(result.error());
            EXPECT_EQ(responseCode(*result), ptpcode::ok);
            EXPECT_EQ(result->dataInLength, payload.size());
            EXPECT_TRUE(data == payload);
        }
        // Nothing may be left queued on bulk-in once both rounds are done.
        EXPECT_EQ(rig.pipes.queuedBulkInBytes(), 0u);
    }
}

// Some cameras leave out the zero-length packet. A data phase read to its declared length must
// still not swallow the response behind it. A container smaller than the first transfer has no
// declared length to bound that transfer by, so the response runs into it and must be kept.
TEST(UsbPacketLevel, ContainersWithoutZeroLengthPacketStayApart)
{
    // Every size is a multiple of 512, so without zero-length packets, nothing marks where each
    // data container ends.
    const std::size_t sizes[] = {512, 64 * 512, MiB - 512, MiB, 2 * MiB, 3 * MiB + 512};
    for (const std::size_t containerSize : sizes) {
        SCOPED_TRACE(containerSize);
        Rig rig(512);
        rig.pipes.omitZeroLengthPackets();
        rig.openSession();
        const auto payload = patternBytes(containerSize - ptpContainerHeaderSize);
        const std::uint32_t handle = rig.camera->addObject({"BIG.NEF", 0x3000, payload, {}});
        // Twice, so a response kept from the first download cannot answer the second one.
        for (int round = 0; round < 2; ++round) {
            std::vector<std::byte> data;
            auto result = rig.transact(ptpcode::getObject, {handle}, std::nullopt, &data);
            ASSERT_TRUE(result) << ptpTransportErrorName(result.error());
            EXPECT_EQ(responseCode(*result), ptpcode::ok);
            // The transaction ID in the response must be the current one. A response held over
            // from an earlier transaction would carry an older ID.
            EXPECT_EQ(readLittleEndian32(result->response, 8), rig.transport.lastTransactionID());
            EXPECT_TRUE(data == payload);
        }
        // A later, unrelated command must still get its own answer.
        auto after = rig.transact(ptpcode::getStorageIDs, {});
        ASSERT_TRUE(after) << ptpTransportErrorName(after.error());
        EXPECT_EQ(responseCode(*after), ptpcode::ok);
        EXPECT_EQ(rig.pipes.queuedBulkInBytes(), 0u);
    }
}

// A fault deep inside a raw download: the transaction is cancelled by its own ID, both bulk
// endpoints are cleared, and the same object then downloads whole, with the numbering intact.
TEST(UsbPacketLevel, RecoversFromAFaultInTheMiddleOfALargeDownload)
{
    struct Case
    {
        const char *name;
        // Arms one fault on the pipes before the download starts.
        std::function<void(UsbPacketPipes &)> inject;
        PTPTransportError expected;
    };
    const Case cases[] = {
        {"bulk-in stalls after 3 MiB", [](auto &pipes) { pipes.stallBulkInAfter(3 * MiB); },
         PTPTransportError::stall},
        {"response lost after the data phase",
         [](auto &pipes) { pipes.dropResponseTo(ptpcode::getObject); }, PTPTransportError::timeout},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(512);
        rig.openSession();
        // The object is 5 MiB + 123 bytes, so a stall after 3 MiB lands well inside the data
        // phase.
        const auto payload = patternBytes(5 * MiB + 123);
        const std::uint32_t handle = rig.camera->addObject({"RAW.NEF", 0x3000, payload, {}});
        c.inject(rig.pipes);

        std::vector<std::byte> partial;
        auto failed = rig.transact(ptpcode::getObject, {handle}, std::nullopt, &partial);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), c.expected);
        // The ID of the failed GetObject, which the cancel request must name.
        const std::uint32_t failedID = rig.transport.lastTransactionID();

        const auto record = rig.pipes.record();
        ASSERT_EQ(record.cancelPayloads.size(), 1u);
        // The expected cancel payload is the CancelTransaction code followed by the failed
        // transaction's ID, both little-endian.
        std::vector<std::byte> cancel;
        appendLittleEndian16(cancel, ptpcode::cancelTransaction);
        appendLittleEndian32(cancel, failedID);
        EXPECT_EQ(record.cancelPayloads.front(), cancel);
        EXPECT_EQ(record.clearHaltsIn, 1u);
        EXPECT_EQ(record.clearHaltsOut, 1u);
        EXPECT_FALSE(rig.pipes.isHalted());

        std::vector<std::byte> data;
        auto again = rig.transact(ptpcode::getObject, {handle}, std::nullopt, &data);
        ASSERT_TRUE(again) << ptpTransportErrorName(again.error());
        EXPECT_EQ(responseCode(*again), ptpcode::ok);
        EXPECT_TRUE(data == payload);
        // Recovery uses up no transaction ID, so the retry takes the next ID after the failed one.
        EXPECT_EQ(rig.transport.lastTransactionID(), failedID + 1);
        // The camera must have seen no transaction ID out of sequence.
        EXPECT_EQ(rig.camera->transactionIDErrors(), 0u);
        EXPECT_EQ(joined(rig.pipes.record().violations), "");
    }
}

TEST(UsbPacketLevel, RemovalDeepInADownloadEndsEveryLaterCall)
{
    Rig rig(512);
    rig.openSession();
    const std::uint32_t handle =
        rig.camera->addObject({"RAW.NEF", 0x3000, patternBytes(4 * MiB), {}});
    // The device is removed after 2 MiB + 100 bytes, partway through the 4 MiB object.
    rig.pipes.removeAfter(2 * MiB + 100);
    std::vector<std::byte> data;
    auto failed = rig.transact(ptpcode::getObject, {handle}, std::nullopt, &data);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), PTPTransportError::noDevice);
    // Only the part delivered before removal reaches the sink.
    EXPECT_LT(data.size(), 4 * MiB);

    // Once the device is gone, every later command and event read fails with noDevice instead of
    // timing out.
    auto next = rig.transact(ptpcode::getStorageIDs, {});
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error(), PTPTransportError::noDevice);
    auto event = rig.transport.readEvent(std::chrono::milliseconds(1));
    ASSERT_FALSE(event);
    EXPECT_EQ(event.error(), PTPTransportError::noDevice);
}

} // namespace
} // namespace orbiscribe
