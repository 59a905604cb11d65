// Parsing of the fixed container header and the description of container records.
#include "ptp/detail/PTPContainer.h"

#include "ptp/PTPCodec.h"

#include <algorithm>

namespace orbiscribe::detail {

std::optional<PTPContainerFields>
parsePTPContainer(std::span<const std::byte> data, PTPContainerType type, std::size_t maxParameters)
{
    // With maxParameters 5, the container must be 12 to 32 bytes long.
    const std::size_t maxLength = ptpContainerHeaderSize + 4 * maxParameters;
    if (data.size() < ptpContainerHeaderSize || data.size() > maxLength)
        return std::nullopt;
    PTPReadCursor cursor(data);
    std::uint32_t length = ptpReadUInt32(cursor);
    // The length field must fall in the same range, but it does not have to equal the number of
    // bytes received.
    if (length < ptpContainerHeaderSize || length > maxLength)
        return std::nullopt;
    if (ptpReadUInt16(cursor) != static_cast<std::uint16_t>(type))
        return std::nullopt;

    PTPContainerFields fields;
    fields.code = ptpReadUInt16(cursor);
    fields.transactionID = ptpReadUInt32(cursor);
    // A length field that claims more than arrived yields only the parameters present.
    std::size_t claimed = (length - ptpContainerHeaderSize) / 4;
    std::size_t present = (data.size() - ptpContainerHeaderSize) / 4;
    fields.numberOfParameters = static_cast<std::uint16_t>(std::min(claimed, present));
    for (std::size_t i = 0; i < fields.numberOfParameters; ++i)
        fields.parameters[i] = ptpReadUInt32(cursor);
    return fields;
}

// Each parameter is written as eight zero-padded upper-case hex digits, so a value of 10 shows as
// "0x0000000A".
std::string describePTPContainer(const std::string &name, std::span<const std::uint32_t> parameters)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = name;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        text += i == 0 ? "[0x" : ", 0x";
        for (int shift = 28; shift >= 0; shift -= 4)
            text += digits[(parameters[i] >> shift) & 0xF];
    }
    if (!parameters.empty())
        text += ']';
    return text;
}

} // namespace orbiscribe::detail
