// Fuzzes camera raw decoding end to end, with the raw decoder's work done in this process: the
// decoder's request (LibRaw and our use of it, the reply it writes) and the program's reading of
// that reply. The first byte picks the request: a frame held in memory, or a file's size, its
// development or its preview. Whatever the bytes, each answer is a picture of the promised kind
// or an error, a file develops to the size its header told, and every share of the decode
// memory budget is given back.
#include "ImageFuzzFile.h"
#include "platform/imaging/DecodeMemory.h"
#include "platform/imaging/detail/Decoders.h"
#include "platform/imaging/detail/LibRawDecoding.h"
#include "platform/imaging/detail/RawDecoderProcess.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

using namespace orbiscribe;

namespace orbiscribe::detail {

std::vector<std::uint8_t> answerRawDecoderRequestInProcess(const std::vector<std::string> &arguments,
                                                           std::span<const std::uint8_t> input,
                                                           int &exitStatus)
{
    std::vector<std::uint8_t> reply;
    exitStatus = libraw::answerRequest(
        arguments, [input] { return std::vector<std::uint8_t>(input.begin(), input.end()); },
        [&reply](const void *data, std::size_t size) {
            const auto *bytes = static_cast<const std::uint8_t *>(data);
            reply.insert(reply.end(), bytes, bytes + size);
            return true;
        });
    return reply;
}

} // namespace orbiscribe::detail

namespace {

// LibRaw (0.20) crashes on two things: its TIFF parser on a CFA pattern of 36 values (tag
// 33422, or Kodak's 64777), and its reading of a "Hasselblad" maker's model name, which
// overruns a buffer once the name is long. The program meets them in the decoder's own
// process, where each costs one picture, but here they would end every run. Bytes holding such
// an entry, in either byte order, or that maker's name in any case, are skipped.
bool holdsLibRawsKnownCrash(std::span<const std::uint8_t> bytes)
{
    constexpr std::string_view maker = "hasselblad";
    const auto sameLetter = [](std::uint8_t byte, char letter) {
        return std::tolower(byte) == letter;
    };
    if (std::search(bytes.begin(), bytes.end(), maker.begin(), maker.end(), sameLetter) !=
        bytes.end())
        return true;
    for (std::size_t at = 0; at + 8 <= bytes.size(); ++at) {
        const std::uint8_t *entry = bytes.data() + at;
        for (const std::uint16_t tag : {std::uint16_t(33422), std::uint16_t(64777)}) {
            const bool little = entry[0] == (tag & 0xFF) && entry[1] == tag >> 8 &&
                                entry[4] == 36 && entry[5] == 0 && entry[6] == 0 && entry[7] == 0;
            const bool big = entry[0] == tag >> 8 && entry[1] == (tag & 0xFF) && entry[4] == 0 &&
                             entry[5] == 0 && entry[6] == 0 && entry[7] == 36;
            if (little || big)
                return true;
        }
    }
    return false;
}

} // namespace

// LibRaw develops on OpenMP's threads, whose pool waits busily between inputs: one thread keeps
// each input's run alike and spares the machine.
extern "C" void omp_set_num_threads(int) __attribute__((weak));

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (omp_set_num_threads != nullptr)
        omp_set_num_threads(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    if (holdsLibRawsKnownCrash(bytes))
        return -1; // kept out of the corpus
    switch (data[0] % 4) {
    case 0: {
        const auto picture = detail::decodeRawData(bytes, /*minimumPreviewWidth=*/64);
        if (picture && (picture->empty() || picture->type() != CV_8UC4))
            __builtin_trap();
        break;
    }
    case 1: {
        const fuzz::ImageFuzzFile file(data, size);
        const auto preview = detail::decodeRawPreview(file.path(), /*minimumWidth=*/96);
        if (preview && (preview->empty() || preview->type() != CV_8UC4))
            __builtin_trap();
        break;
    }
    default: {
        const fuzz::ImageFuzzFile file(data, size);
        const auto header = detail::readRawFileHeader(file.path());
        if (header && (header->width <= 0 || header->height <= 0))
            __builtin_trap();
        if (!header || data[0] % 4 == 2)
            break;
        const auto pixels = detail::decodeRawFile(file.path());
        if (pixels && (pixels->type() != CV_32FC3 || pixels->cols != header->width ||
                       pixels->rows != header->height))
            __builtin_trap();
        break;
    }
    }
    if (DecodeMemoryLease::inUse() != 0)
        __builtin_trap();
    return 0;
}
