// PTPRequest: one PTP operation to send, and its command container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orbiscribe {

/// One operation with up to five parameters. Vendor subclasses override only the code names.
class PTPRequest
{
public:
    PTPRequest() = default;
    virtual ~PTPRequest() = default;
    // Records are values: copied into reports, moved out of parsers.
    PTPRequest(const PTPRequest &) = default;
    PTPRequest(PTPRequest &&) = default;
    PTPRequest &operator=(const PTPRequest &) = default;
    PTPRequest &operator=(PTPRequest &&) = default;

    /// The command container: length 12 + 4n, type 1, the code, transaction ID 0 (the transport
    /// fills in its own), then the first n parameters. n is at most 5.
    std::vector<std::byte> commandBuffer() const;

    /// The standard name of an operation code, or "PTPRequestCode0x%04x".
    static std::string operationCodeName(std::uint16_t code);
    /// The name of this request's code.
    virtual std::string operationCodeName() const;
    /// The code name, then the parameters in hex: "PTPRequestCodeGetDevicePropDesc[0x00005001]".
    virtual std::string description() const;

    std::uint16_t operationCode = 0;
    std::uint16_t numberOfParameters = 0;
    std::uint32_t parameter1 = 0;
    std::uint32_t parameter2 = 0;
    std::uint32_t parameter3 = 0;
    std::uint32_t parameter4 = 0;
    std::uint32_t parameter5 = 0;

private:
    std::vector<std::uint32_t> parameters() const;
};

} // namespace orbiscribe
