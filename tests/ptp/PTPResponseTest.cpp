// Tests of response-container parsing and response descriptions.
#include "ptp/PTPResponse.h"

#include "ptp/PTPBytes.h"

#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

using test::appendUInt16;
using test::appendUInt32;

// Builds a response-style container: a UInt32 length field, the container type, the code,
// transaction ID 0x77, then parameters 1, 2, 3… up to totalBytes. The final resize can cut a
// parameter or the header itself, so container(12, 3, 0x2001, 11) is 11 bytes. The length field is
// written as given, so it can disagree with the bytes.
std::vector<std::byte> container(std::uint32_t length, std::uint16_t type, std::uint16_t code,
                                 std::size_t totalBytes)
{
    std::vector<std::byte> data;
    appendUInt32(data, length);
    appendUInt16(data, type);
    appendUInt16(data, code);
    appendUInt32(data, 0x77);
    for (std::uint32_t parameter = 1; data.size() < totalBytes; ++parameter)
        appendUInt32(data, parameter);
    data.resize(totalBytes);
    return data;
}

TEST(PTPResponse, AcceptsOnlyResponseContainersOf12To32Bytes)
{
    struct Case
    {
        const char *name;
        std::vector<std::byte> data;
        bool accepted;
        std::uint16_t parameters;
    };
    // The cases show the parameter count is (the smaller of the length field and the bytes
    // received, minus 12) / 4. A length of 15 gives (15 - 12) / 4 = 0, and a length of 32 over 20
    // bytes gives 2. Both counts must lie in 12..32, and only type 3 passes.
    const Case cases[] = {
        {"12 bytes, OK", container(12, 3, 0x2001, 12), true, 0},
        {"32 bytes, five parameters", container(32, 3, 0x2001, 32), true, 5},
        {"parameters come from the length field", container(16, 3, 0x2001, 32), true, 1},
        {"length field rounded down", container(15, 3, 0x2001, 16), true, 0},
        {"length field beyond the bytes received", container(32, 3, 0x2001, 20), true, 2},
        {"36 bytes", container(12, 3, 0x2001, 36), false, 0},
        {"11 bytes", container(12, 3, 0x2001, 11), false, 0},
        {"no bytes", {}, false, 0},
        {"length field 11", container(11, 3, 0x2001, 12), false, 0},
        {"length field 33", container(33, 3, 0x2001, 32), false, 0},
        {"event type", container(12, 4, 0x2001, 12), false, 0},
        {"data type", container(12, 2, 0x2001, 12), false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto response = PTPResponse::fromData(c.data);
        ASSERT_EQ(response.has_value(), c.accepted);
        if (!response)
            continue;
        EXPECT_EQ(response->responseCode, 0x2001);
        EXPECT_EQ(response->transactionID, 0x77u);
        EXPECT_EQ(response->numberOfParameters, c.parameters);
        const std::uint32_t values[] = {response->parameter1, response->parameter2,
                                        response->parameter3, response->parameter4,
                                        response->parameter5};
        // Parameter i + 1 must hold i + 1 up to the count and 0 beyond it, so parameters past the
        // length field stay unread even when present.
        for (std::uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ(values[i], i < c.parameters ? i + 1 : 0u) << "parameter " << i + 1;
    }
}

TEST(PTPResponse, RefusedContainerLeavesTheRecordUnchanged)
{
    PTPResponse response;
    response.responseCode = 0x2019;
    // Type 4 is refused, and fields set before the call must keep their values.
    EXPECT_FALSE(response.readContainer(container(12, 4, 0x2001, 12)));
    EXPECT_EQ(response.responseCode, 0x2019);
}

TEST(PTPResponse, DescribesItself)
{
    auto ok = PTPResponse::fromData(container(12, 3, 0x2001, 12));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->description(), "PTPResponseCodeOK");
    auto withParameters = PTPResponse::fromData(container(20, 3, 0xA805, 20));
    ASSERT_TRUE(withParameters);
    // OK is shown by name alone; an unnamed code is shown in lower-case hex, with its two
    // parameters as eight-digit hex in brackets.
    EXPECT_EQ(withParameters->description(), "PTPResponseCode0xa805[0x00000001, 0x00000002]");
}

} // namespace
} // namespace orbiscribe
