// PTPResponse: the answer to one PTP operation, parsed from a response container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orbiscribe {

/// The answer to one operation, parsed from a response container (12 to 32 bytes). Vendor
/// subclasses override only the code names.
class PTPResponse
{
public:
    PTPResponse() = default;
    virtual ~PTPResponse() = default;
    // Records are values: copied into reports, moved out of parsers.
    PTPResponse(const PTPResponse &) = default;
    PTPResponse(PTPResponse &&) = default;
    PTPResponse &operator=(const PTPResponse &) = default;
    PTPResponse &operator=(PTPResponse &&) = default;

    /// The response in a container, or nothing when the bytes are not an acceptable response
    /// container.
    [[nodiscard]] static std::optional<PTPResponse> fromData(std::span<const std::byte> container);
    /// Fills this record (a vendor subclass too) from a container; false, leaving it unchanged,
    /// when the bytes are not an acceptable response container.
    [[nodiscard]] bool readContainer(std::span<const std::byte> container);

    /// The standard name of a response code, or "PTPResponseCode0x%04x".
    static std::string responseCodeName(std::uint16_t code);
    /// The name of this response's code.
    virtual std::string responseCodeName() const;
    /// The code name, then the parameters in hex: "PTPResponseCodeName[0x00005007]".
    virtual std::string description() const;

    std::uint16_t responseCode = 0;
    std::uint16_t numberOfParameters = 0;
    /// Stored; nothing reads it.
    std::uint32_t transactionID = 0;
    std::uint32_t parameter1 = 0;
    std::uint32_t parameter2 = 0;
    std::uint32_t parameter3 = 0;
    std::uint32_t parameter4 = 0;
    std::uint32_t parameter5 = 0;

private:
    std::vector<std::uint32_t> parameters() const;
};

} // namespace orbiscribe
