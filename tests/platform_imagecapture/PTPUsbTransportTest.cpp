/*
 * Runs `PTPUsbTransport` transactions against a simulated camera behind simulated pipes that trace
 * every container and can inject faults. A transaction sends the command, optionally a data phase
 * out, hands an incoming data phase to a sink chunk by chunk, then reads the response. The tests
 * check that data survives every packet boundary with zero-length packets, that transaction IDs
 * count up, and that timeouts, stalls, removal and refused sinks leave the transport usable or
 * report the right error. They also check interrupt events and, through a scripted pipe, how
 * containers that belong to no transaction are rejected.
 */
#include "platform/imagecapture/PTPUsbTransport.h"

#include "fixtures/simcamera/SimulatedCamera.h"
#include "fixtures/simcamera/SimulatedUsbPipes.h"

#include <gtest/gtest.h>

#include <deque>

namespace orbiscribe {
namespace {

using test::SimulatedCamera;
using test::SimulatedObject;
using test::SimulatedUsbPipes;
using test::TraceEntry;

// Byte i is (7·i + 3) mod 256, giving 3, 10, 17 and so on, so any dropped, duplicated or shifted
// byte changes the comparison.
std::vector<std::byte> patternBytes(std::size_t size)
{
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::byte>((i * 7 + 3) & 0xFF);
    return bytes;
}

// A PTP container header is length (4 bytes), type (2) and code (2), so a response's code starts
// at byte 6.
std::uint16_t responseCode(const PTPTransactionResult &result)
{
    return readLittleEndian16(result.response, 6);
}

struct Rig
{
    // `pipes` takes the camera and `transport` takes the pipes; the member declarations follow
    // that order, so each is built after what it needs.
    explicit Rig(std::size_t packetSize = 512)
        : camera(std::make_shared<SimulatedCamera>())
        , pipes(camera, packetSize)
        , transport(pipes)
    {}

    // Session ID 1; the numbering test shows that commands after this get IDs 1, 2, 3 and so on.
    void openSession()
    {
        const std::uint32_t session[] = {1};
        auto opened = transport.transact(ptpcode::openSession, session, std::nullopt, {});
        ASSERT_TRUE(opened);
        ASSERT_EQ(responseCode(*opened), ptpcode::ok);
    }

    // The sink keeps every chunk and always returns true; a false return aborts the transfer, as
    // the refused-sink test shows.
    std::expected<PTPTransactionResult, PTPTransportError> getObject(std::uint32_t handle,
                                                                     std::vector<std::byte> &data)
    {
        const std::uint32_t parameters[] = {handle};
        return transport.transact(ptpcode::getObject, parameters, std::nullopt,
                                  [&data](std::span<const std::byte> chunk) {
                                      data.insert(data.end(), chunk.begin(), chunk.end());
                                      return true;
                                  });
    }

    std::shared_ptr<SimulatedCamera> camera;
    SimulatedUsbPipes pipes;
    PTPUsbTransport transport;
};

// Objects whose data container ends one byte before, on, and one byte after a packet boundary,
// for packet sizes that split the header, match it, and do not divide it.
TEST(PTPUsbTransport, DataPhasesArriveWholeAtEveryPacketBoundary)
{
    for (std::size_t packet : {8u, 12u, 13u, 64u, 512u}) {
        for (std::size_t packets : {1u, 2u, 3u}) {
            for (int offset : {-1, 0, 1}) {
                // Example: a packet of 13 with two packets and offset 0 gives a 26-byte container
                // carrying 14 payload bytes.
                const std::size_t containerSize = packets * packet + offset;
                // Skips sizes whose payload would be empty, and stops the unsigned subtraction
                // below from wrapping; a packet of 12 with one packet and offset 0 is such a size.
                if (containerSize <= ptpContainerHeaderSize)
                    continue;
                SCOPED_TRACE("packet " + std::to_string(packet) + ", container " +
                             std::to_string(containerSize));
                Rig rig(packet);
                rig.openSession();
                const auto payload = patternBytes(containerSize - ptpContainerHeaderSize);
                const std::uint32_t handle = rig.camera->addObject({"A.JPG", 0x3801, payload, {}});
                std::vector<std::byte> data;
                auto result = rig.getObject(handle, data);
                ASSERT_TRUE(result);
                EXPECT_EQ(responseCode(*result), ptpcode::ok);
                EXPECT_TRUE(result->hasDataIn);
                EXPECT_EQ(data, payload);
                // The next transaction starts clean after a zero-length packet.
                std::vector<std::byte> again;
                ASSERT_TRUE(rig.getObject(handle, again));
                EXPECT_EQ(again, payload);
                // The camera counts commands whose transaction ID it did not expect; zero means
                // both downloads stayed in step.
                EXPECT_EQ(rig.camera->transactionIDErrors(), 0u);
            }
        }
    }
}

TEST(PTPUsbTransport, NumbersTransactionsFromOpenSession)
{
    Rig rig;
    // Sent before the session, it carries ID 0, as does `openSession` itself; the three later
    // commands carry 1, 2 and 3.
    auto info = rig.transport.transact(ptpcode::getDeviceInfo, {}, std::nullopt, {});
    ASSERT_TRUE(info);
    rig.openSession();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(rig.transport.transact(ptpcode::getStorageIDs, {}, std::nullopt, {}));

    std::vector<std::uint32_t> commandIDs;
    for (const TraceEntry &entry : rig.pipes.trace()) {
        const auto header = readPTPContainerHeader(entry.container);
        // Type 1 is the PTP command container, so data phases in the trace are ignored.
        if (entry.pipe == TraceEntry::Pipe::bulkOut && header->type == 1)
            commandIDs.push_back(header->transactionID);
    }
    EXPECT_EQ(commandIDs, (std::vector<std::uint32_t>{0, 0, 1, 2, 3}));
    EXPECT_EQ(rig.camera->transactionIDErrors(), 0u);
    EXPECT_EQ(rig.transport.lastTransactionID(), 3u);
}

TEST(PTPUsbTransport, SendsDataPhaseEndedByZeroLengthPacket)
{
    // 12 + 4 bytes of UInt32 value: a 16-byte data container fills two 8-byte packets exactly.
    Rig rig(8);
    rig.openSession();
    // Little-endian UInt32 40, which the camera must store as the property's current value.
    const std::vector<std::byte> value{std::byte{40}, std::byte{0}, std::byte{0}, std::byte{0}};
    const std::uint32_t parameters[] = {0x500D};
    auto result = rig.transport.transact(ptpcode::setDevicePropValue, parameters,
                                         std::span<const std::byte>(value), {});
    ASSERT_TRUE(result);
    EXPECT_EQ(responseCode(*result), ptpcode::ok);
    EXPECT_EQ(rig.camera->lastDataReceived(ptpcode::setDevicePropValue), value);
    EXPECT_EQ(std::get<std::int64_t>(rig.camera->property(0x500D)->current), 40);
}

TEST(PTPUsbTransport, RecoversFromDroppedResponseAndStall)
{
    struct Case
    {
        const char *name;
        std::function<void(SimulatedUsbPipes &)> inject;
        PTPTransportError expected;
    };
    // Each fault must produce its own error and exactly one cancel request; the next transaction
    // on the same transport must then succeed, so the transport is back in step with the camera.
    const Case cases[] = {
        {"dropped response times out",
         [](auto &pipes) { pipes.dropResponseTo(ptpcode::getStorageIDs); },
         PTPTransportError::timeout},
        {"stalled pipe", [](auto &pipes) { pipes.stallNextBulkIn(); }, PTPTransportError::stall},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.openSession();
        c.inject(rig.pipes);
        auto failed = rig.transport.transact(ptpcode::getStorageIDs, {}, std::nullopt, {});
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), c.expected);
        EXPECT_EQ(rig.pipes.cancelRequests(), 1u);

        auto next = rig.transport.transact(ptpcode::getStorageIDs, {}, std::nullopt, {});
        ASSERT_TRUE(next);
        EXPECT_EQ(responseCode(*next), ptpcode::ok);
    }
}

// A camera still busy with the cancelled transaction drops a command sent before it says it is
// ready: the transport asks until it is.
TEST(PTPUsbTransport, AfterACancelWaitsForTheCameraToStopBeingBusy)
{
    auto camera = std::make_shared<SimulatedCamera>();
    SimulatedUsbPipes pipes(camera);
    PTPTransportTimeouts timeouts;
    // A zero pause keeps the transport's repeated asking while the camera is busy from slowing the
    // test.
    timeouts.cancelBusyPause = std::chrono::milliseconds(0);
    PTPUsbTransport transport(pipes, timeouts);
    const std::uint32_t session[] = {1};
    ASSERT_TRUE(transport.transact(ptpcode::openSession, session, std::nullopt, {}));

    pipes.stayBusyAfterCancel(3);
    pipes.dropResponseTo(ptpcode::getStorageIDs);
    auto failed = transport.transact(ptpcode::getStorageIDs, {}, std::nullopt, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), PTPTransportError::timeout);

    auto next = transport.transact(ptpcode::getStorageIDs, {}, std::nullopt, {});
    ASSERT_TRUE(next);
    EXPECT_EQ(responseCode(*next), ptpcode::ok);
    // No command reached the camera while it reported busy, so the transport waited until the
    // camera was ready.
    EXPECT_EQ(pipes.commandsWhileBusy(), 0u);
}

TEST(PTPUsbTransport, ReportsRemovalInTheMiddleOfADataPhase)
{
    Rig rig(64);
    rig.openSession();
    const std::uint32_t handle = rig.camera->addObject({"B.JPG", 0x3801, patternBytes(5000), {}});
    // With 64-byte packets the device disappears partway through a 5000-byte object; the sink
    // keeps only part of it, and the error must be `noDevice`.
    rig.pipes.unplugAfterBulkInBytes(1024);
    std::vector<std::byte> data;
    auto result = rig.getObject(handle, data);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), PTPTransportError::noDevice);
    EXPECT_LT(data.size(), 5000u);
}

// A download whose local write fails (a full disk) must not leave the rest of its data phase and
// its response in the pipe: the next transactions would read them as their own answers.
TEST(PTPUsbTransport, ARefusedDataPhaseIsFinishedSoTheNextTransactionsWork)
{
    struct Case
    {
        const char *name;
        std::size_t objectSize;
        std::size_t refuseAfter; ///< bytes the sink takes before it refuses
    };
    // The transport reads up to a megabyte per transfer, so only the larger objects are refused
    // in the middle of their data phase.
    const Case cases[] = {
        {"first piece", 100, 0},
        {"middle piece", 3 * 1024 * 1024 + 100, 1024 * 1024},
        {"last piece", 2 * 1024 * 1024 + 7, 2 * 1024 * 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.openSession();
        const auto payload = patternBytes(c.objectSize);
        const std::uint32_t handle = rig.camera->addObject({"C.NEF", 0x3000, payload, {}});
        const std::uint32_t parameters[] = {handle};
        std::size_t taken = 0;
        std::size_t offered = 0;
        auto refused = rig.transport.transact(
            ptpcode::getObject, parameters, std::nullopt, [&](std::span<const std::byte> chunk) {
                offered += chunk.size();
                if (taken + chunk.size() > c.refuseAfter)
                    return false;
                taken += chunk.size();
                return true;
            });
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), PTPTransportError::aborted);
        // Nothing is handed to a sink that has refused.
        EXPECT_LE(offered, c.refuseAfter + 1024 * 1024);

        // The same object again, then another operation: both succeed with correct data and IDs
        // only if the refused data phase and its response were drained.
        std::vector<std::byte> again;
        auto retried = rig.getObject(handle, again);
        ASSERT_TRUE(retried) << ptpTransportErrorName(retried.error());
        EXPECT_EQ(responseCode(*retried), ptpcode::ok);
        EXPECT_TRUE(again == payload);
        auto storage = rig.transport.transact(ptpcode::getStorageIDs, {}, std::nullopt, {});
        ASSERT_TRUE(storage);
        EXPECT_EQ(responseCode(*storage), ptpcode::ok);
        EXPECT_EQ(rig.camera->transactionIDErrors(), 0u);
    }
}

TEST(PTPUsbTransport, ReadsEventsFromTheInterruptPipe)
{
    Rig rig;
    // An empty optional inside a successful result means that no event arrived within the timeout;
    // it is not an error. The final check shows that each event is delivered once.
    EXPECT_FALSE(*rig.transport.readEvent(std::chrono::milliseconds(1)));
    rig.camera->queueEvent(ptpcode::devicePropChanged, {0x5007});
    auto event = rig.transport.readEvent(std::chrono::milliseconds(1));
    ASSERT_TRUE(event && *event);
    EXPECT_EQ(readPTPContainerHeader(**event)->code, ptpcode::devicePropChanged);
    EXPECT_EQ(readPTPContainerParameters(**event), std::vector<std::uint32_t>{0x5007});
    EXPECT_FALSE(*rig.transport.readEvent(std::chrono::milliseconds(1)));
}

// Pipes that answer bulk-in from a script of transfers, for containers a camera gets wrong.
class ScriptedPipes final : public UsbPipes
{
public:
    // Each entry is one bulk-in transfer; an empty entry is a zero-length packet, and once the
    // script is empty every read times out.
    std::deque<std::vector<std::byte>> transfers;

    std::size_t maxPacketSize() const override { return 512; }
    UsbStatus bulkOut(std::span<const std::byte>, Timeout) override { return UsbStatus::ok; }
    UsbStatus bulkIn(std::span<std::byte> buffer, std::size_t &received, Timeout) override
    {
        received = 0;
        if (transfers.empty())
            return UsbStatus::timeout;
        auto transfer = std::move(transfers.front());
        transfers.pop_front();
        std::copy(transfer.begin(), transfer.end(), buffer.begin());
        received = transfer.size();
        return UsbStatus::ok;
    }
    // The interrupt pipe never delivers, and every other request succeeds, so only bulk-in content
    // decides each case.
    UsbStatus interruptIn(std::vector<std::byte> &, Timeout) override { return UsbStatus::timeout; }
    UsbStatus clearHalt(bool) override { return UsbStatus::ok; }
    UsbStatus classRequestOut(ClassRequest, std::span<const std::byte>) override
    {
        return UsbStatus::ok;
    }
    UsbStatus classRequestIn(ClassRequest, std::vector<std::byte> &) override
    {
        return UsbStatus::ok;
    }
};

// No parameters; the payload uses the pattern bytes, and the transaction ID is chosen per case.
std::vector<std::byte> container(PTPContainerType type, std::uint16_t code, std::uint32_t id,
                                 std::size_t payload = 0)
{
    return encodePTPContainer(type, code, id, {}, patternBytes(payload));
}

TEST(PTPUsbTransport, RefusesContainersThatDoNotBelongToTheTransaction)
{
    using Type = PTPContainerType;
    auto truncatedData = container(Type::data, ptpcode::getObject, 0, 100);
    // 60 of its 112 bytes arrive; 60 is under the 512-byte packet, so the transfer is short and
    // ends the phase before its declared length.
    truncatedData.resize(60);
    auto unknownLength = container(Type::data, ptpcode::getObject, 0, 100);
    // A length field of all 0xFF bytes: the data phase has no stated size and ends at the first
    // short transfer, here after 100 payload bytes.
    unknownLength[0] = unknownLength[1] = unknownLength[2] = unknownLength[3] = std::byte{0xFF};
    // 12 + 24 = 36 bytes, more than the 32 allowed.
    auto overlongResponse = container(Type::response, ptpcode::ok, 0, 24);

    struct Case
    {
        const char *name;
        std::vector<std::vector<std::byte>> transfers;
        std::optional<PTPTransportError> expected;
        std::uint64_t dataLength = 0;
    };
    // A fresh transport opens no session, so its first transaction uses ID 0; any other ID, a
    // foreign type or operation code, a short data phase or two zero-length packets in a row must
    // be a protocol error, while a single leading zero-length packet is skipped.
    const Case cases[] = {
        {"response of another transaction",
         {container(Type::response, ptpcode::ok, 7)},
         PTPTransportError::protocolError},
        {"event on the bulk pipe",
         {container(Type::event, 0x4002, 0)},
         PTPTransportError::protocolError},
        {"data of another operation",
         {container(Type::data, 0x1008, 0, 4)},
         PTPTransportError::protocolError},
        {"data phase cut short", {truncatedData}, PTPTransportError::protocolError},
        {"response longer than 32 bytes", {overlongResponse}, PTPTransportError::protocolError},
        {"two zero-length packets", {{}, {}}, PTPTransportError::protocolError},
        {"unknown length ends at the short transfer",
         {unknownLength, container(Type::response, ptpcode::ok, 0)},
         std::nullopt,
         100},
        {"leading zero-length packet skipped",
         {{},
          container(Type::data, ptpcode::getObject, 0, 4),
          container(Type::response, ptpcode::ok, 0)},
         std::nullopt,
         4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPipes pipes;
        pipes.transfers.assign(c.transfers.begin(), c.transfers.end());
        PTPUsbTransport transport(pipes);
        // Handle 1 is passed only so the command is well formed; the scripted pipes ignore every
        // command.
        const std::uint32_t parameters[] = {1};
        auto result = transport.transact(ptpcode::getObject, parameters, std::nullopt,
                                         [](std::span<const std::byte>) { return true; });
        if (c.expected) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.expected);
        } else {
            ASSERT_TRUE(result) << ptpTransportErrorName(result.error());
            EXPECT_EQ(result->dataInLength, c.dataLength);
        }
    }
}

} // namespace
} // namespace orbiscribe
