// Tests of command containers and request descriptions.
#include "ptp/PTPRequest.h"

#include "ptp/PTPBytes.h"

#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

using test::bytes;

// Sets the count from the list's size but writes only the first five values, so a longer list
// would give a count above five.
PTPRequest makeRequest(std::uint16_t code, std::vector<std::uint32_t> parameters)
{
    PTPRequest request;
    request.operationCode = code;
    request.numberOfParameters = static_cast<std::uint16_t>(parameters.size());
    std::uint32_t *fields[] = {&request.parameter1, &request.parameter2, &request.parameter3,
                               &request.parameter4, &request.parameter5};
    for (std::size_t i = 0; i < parameters.size() && i < 5; ++i)
        *fields[i] = parameters[i];
    return request;
}

TEST(PTPRequest, StartsEmpty)
{
    PTPRequest request;
    EXPECT_EQ(request.operationCode, 0);
    EXPECT_EQ(request.numberOfParameters, 0);
    EXPECT_EQ(request.parameter5, 0u);
    // A command container is, low byte first, a 32-bit length, a 16-bit container type of 1, the
    // 16-bit operation code and a 32-bit transaction ID: 12 bytes with no parameters.
    EXPECT_EQ(request.commandBuffer(), bytes({12, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(PTPRequest, BuildsCommandContainers)
{
    struct Case
    {
        const char *name;
        PTPRequest request;
        std::vector<std::byte> expected;
    };
    // Each parameter adds four bytes: one parameter gives length 0x10 and five give 0x20, and
    // 0xA1B2C3D4 is written low byte first.
    const Case cases[] = {
        {"GetDevicePropDesc for 0x5001", makeRequest(0x1014, {0x5001}),
         bytes({0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x14, 0x10, 0x00, 0x00, 0x00, 0x00, 0x01, 0x50,
                0x00, 0x00})},
        {"no parameters", makeRequest(0x1001, {}),
         bytes({0x0C, 0, 0, 0, 0x01, 0, 0x01, 0x10, 0, 0, 0, 0})},
        {"five parameters", makeRequest(0x9999, {1, 2, 3, 4, 0xA1B2C3D4}),
         bytes({0x20, 0, 0, 0, 0x01, 0, 0x99, 0x99, 0, 0, 0, 0, 1,    0,    0,    0,
                2,    0, 0, 0, 3,    0, 0,    0,    4, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.request.commandBuffer(), c.expected);
    }
}

TEST(PTPRequest, NeverWritesMoreThanFiveParameters)
{
    auto request = makeRequest(0x1014, {1, 2, 3, 4, 5});
    // A count above five still writes and describes only the five parameter fields: 12 + 5 × 4 =
    // 32 bytes.
    request.numberOfParameters = 9;
    EXPECT_EQ(request.commandBuffer().size(), 32u);
    EXPECT_EQ(request.description(), "PTPRequestCodeGetDevicePropDesc[0x00000001, 0x00000002, "
                                     "0x00000003, 0x00000004, 0x00000005]");
}

TEST(PTPRequest, DescribesItselfByCodeNameAndHexParameters)
{
    // Parameters print as 0x followed by eight uppercase hex digits; with no parameters the
    // brackets are left out.
    EXPECT_EQ(makeRequest(0x1014, {0x5001}).description(),
              "PTPRequestCodeGetDevicePropDesc[0x00005001]");
    EXPECT_EQ(makeRequest(0x1016, {0xD10A, 0xABCDEF}).description(),
              "PTPRequestCodeSetDevicePropValue[0x0000D10A, 0x00ABCDEF]");
    EXPECT_EQ(makeRequest(0x1002, {}).description(), "PTPRequestCodeOpenSession");
}

// A vendor family's request: its own names first, the base table for the rest.
class VendorRequest : public PTPRequest
{
public:
    // This static function hides the base one; codes it does not name fall through to the base
    // table.
    static std::string operationCodeName(std::uint16_t code)
    {
        if (code == 0x90C7)
            return "PTPRequestCodeVendorCheckEvent";
        return PTPRequest::operationCodeName(code);
    }
    // The virtual override is what description() and a base reference reach.
    std::string operationCodeName() const override { return operationCodeName(operationCode); }
};

TEST(PTPRequest, VendorSubclassNamesItsCodesInItsDescription)
{
    VendorRequest request;
    request.operationCode = 0x90C7;
    request.numberOfParameters = 1;
    request.parameter1 = 2;
    EXPECT_EQ(request.description(), "PTPRequestCodeVendorCheckEvent[0x00000002]");
    // Through a base reference the override still runs, while the base's static function gives the
    // hex fallback for the same code.
    EXPECT_EQ(static_cast<const PTPRequest &>(request).operationCodeName(),
              "PTPRequestCodeVendorCheckEvent");
    EXPECT_EQ(PTPRequest::operationCodeName(0x90C7), "PTPRequestCode0x90c7");
    request.operationCode = 0x1001;
    EXPECT_EQ(request.description(), "PTPRequestCodeGetDeviceInfo[0x00000002]");
}

} // namespace
} // namespace orbiscribe
