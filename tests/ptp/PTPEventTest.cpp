// Tests of event-container parsing, polled events and event descriptions.
#include "ptp/PTPEvent.h"

#include "ptp/PTPBytes.h"

#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

using test::appendUInt16;
using test::appendUInt32;

// Builds an event container whose length field and byte count are set apart. The header is a
// length field, a type, event code 0x4006 and transaction 9. Parameters counting up from 0x5001
// follow until totalBytes is reached, then the vector is cut to exactly totalBytes. For example,
// container(24, 4, 16) declares 24 bytes but holds the 12-byte header and one parameter, and
// container(12, 4, 8) keeps only 8 header bytes because the loop never runs.
std::vector<std::byte> container(std::uint32_t length, std::uint16_t type, std::size_t totalBytes)
{
    std::vector<std::byte> data;
    appendUInt32(data, length);
    appendUInt16(data, type);
    appendUInt16(data, 0x4006);
    appendUInt32(data, 9);
    for (std::uint32_t parameter = 0x5001; data.size() < totalBytes; ++parameter)
        appendUInt32(data, parameter);
    data.resize(totalBytes);
    return data;
}

TEST(PTPEvent, AcceptsOnlyEventContainersOf12To24Bytes)
{
    struct Case
    {
        const char *name;
        std::vector<std::byte> data;
        bool accepted;
        std::uint16_t parameters;
    };
    // Only type 4 with 12 to 24 bytes is accepted, and a length field above 24 is refused even
    // when fewer bytes arrived. The parameter count follows the bytes received, not the length
    // field: 16 bytes give (16 - 12) / 4 = 1 parameter.
    const Case cases[] = {
        {"24 bytes keeps three parameters", container(24, 4, 24), true, 3},
        {"12 bytes", container(12, 4, 12), true, 0},
        {"length field beyond the bytes received", container(24, 4, 16), true, 1},
        {"28 bytes", container(28, 4, 28), false, 0},
        {"length field 28 in 24 bytes", container(28, 4, 24), false, 0},
        {"response type", container(12, 3, 12), false, 0},
        {"too short", container(12, 4, 8), false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto event = PTPEvent::fromData(c.data);
        ASSERT_EQ(event.has_value(), c.accepted);
        if (!event)
            continue;
        EXPECT_EQ(event->eventCode, 0x4006);
        EXPECT_EQ(event->transactionID, 9u);
        EXPECT_EQ(event->numberOfParameters, c.parameters);
        const std::uint32_t values[] = {event->parameter1, event->parameter2, event->parameter3};
        // Received parameters must read 0x5001, 0x5002 and 0x5003 in order, and any parameter not
        // received must read zero.
        for (std::uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(values[i], i < c.parameters ? 0x5001 + i : 0u) << "parameter " << i + 1;
    }
}

TEST(PTPEvent, PolledEventHasOneParameterAndNoTransaction)
{
    // A polled event is made from a code and one parameter alone.
    PTPEvent event(0x4006, 0x5007);
    EXPECT_EQ(event.numberOfParameters, 1);
    EXPECT_EQ(event.transactionID, 0u);
    // The parameter is written as eight hex digits in brackets after the code's name.
    EXPECT_EQ(event.description(), "PTPEventCodeDevicePropChanged[0x00005007]");
}

TEST(PTPEvent, UnnamedCodeRepeatsTheWordCode)
{
    // A code without a name gets "Code" and its hex value after the prefix, so the word appears
    // twice.
    EXPECT_EQ(PTPEvent(0x4010, 1).description(), "PTPEventCodeCode0x4010[0x00000001]");
}

} // namespace
} // namespace orbiscribe
