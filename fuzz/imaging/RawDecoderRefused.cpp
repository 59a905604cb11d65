// The image targets' raw decoder: camera raw data has a target of its own (raw_decoder_fuzzer,
// with LibRaw in it), so here every raw request is answered at once as LibRaw answers bytes
// that are no raw file. A TIFF then goes on to the TIFF decoder, as in the program.
#include "platform/imaging/detail/RawDecoderProcess.h"

#include <cstring>

namespace orbiscribe::detail {

std::vector<std::uint8_t> answerRawDecoderRequestInProcess(const std::vector<std::string> &,
                                                           std::span<const std::uint8_t>,
                                                           int &exitStatus)
{
    RawDecoderReplyHeader header;
    header.status = 1 + static_cast<std::int32_t>(ImageError::unsupportedFormat);
    std::vector<std::uint8_t> reply(sizeof header);
    std::memcpy(reply.data(), &header, sizeof header);
    exitStatus = 0;
    return reply;
}

} // namespace orbiscribe::detail
