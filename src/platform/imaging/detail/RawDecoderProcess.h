// Camera raw files are developed in a process of their own (orbiscribe-raw-decoder): LibRaw's
// parsers can crash on malformed data, and such a crash then costs only that one picture.
// Private to the imaging layer.
#pragma once

#include "platform/imaging/DecodeMemory.h"
#include "platform/imaging/ImageError.h"

#include <opencv2/core/mat.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orbiscribe::detail {

/// What the decoder process writes to its standard output: this header (native byte order),
/// then rows × cols pixels of `type`, unless `type` is 0 (a size only) or `status` is not 0.
struct RawDecoderReplyHeader
{
    static constexpr std::uint32_t expectedMagic = 0x4F524431; // "ORD1"
    static constexpr std::int32_t jpegBytes = 0x4A504547;      // "JPEG"
    std::uint32_t magic = expectedMagic;
    /// 0, or 1 + the ImageError that ended the work.
    std::int32_t status = 0;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    /// An OpenCV matrix type (CV_16UC3, CV_8UC3, CV_8UC1), jpegBytes for an embedded JPEG's
    /// bytes (one row of `cols` bytes), or 0 when only the size is told.
    std::int32_t type = 0;
    /// EXIF orientation (1..8) that turns the pixels upright.
    std::int32_t orientation = 1;
};

/// The decoder's answer: pixels (empty when only the size was asked; one row of bytes when
/// `jpeg`) and their orientation, and the answer's share of the decode memory budget when one
/// was asked for.
struct RawDecoderReply
{
    cv::Size size;
    cv::Mat pixels;
    bool jpeg = false;
    int orientation = 1;
    std::shared_ptr<DecodeMemoryLease> share;
};

/// The bytes an answer and what the caller makes of it hold, from the answer's header: only
/// the decoder knows how large a picture it answers.
using RawDecoderShare = std::function<std::uint64_t(const RawDecoderReplyHeader &)>;

/// How long one picture may take before its process is ended: developing the largest raw
/// files at full size takes seconds, a decoder caught in a loop takes for ever.
inline constexpr std::chrono::seconds rawDecoderTimeLimit{120};

/// The decoder program: beside the running program, in ../libexec/orbiscribe from it, or
/// (running from the build tree) where the build put it.
const std::filesystem::path &rawDecoderProgram();

/// Runs `program` with `arguments`, `input` (if any) as its standard input, and reads its reply.
/// The answer is bounded: pixels of a type in `acceptedTypes` and no more than the pixel
/// budget. A process that crashes, answers garbage or outlasts `timeLimit` is ended and the
/// picture fails with unreadable; an error it reports is passed on. With `share`, the answer
/// takes that share of the decode memory budget once its header is read, waiting for room
/// before its pixels are, and the reply holds it. Any thread; each call has a process of its
/// own.
[[nodiscard]] std::expected<RawDecoderReply, ImageError>
runRawDecoder(const std::filesystem::path &program, const std::vector<std::string> &arguments,
              std::optional<std::span<const std::uint8_t>> input,
              std::span<const int> acceptedTypes,
              std::chrono::milliseconds timeLimit = rawDecoderTimeLimit,
              const RawDecoderShare &share = {});

/// Fuzz builds only (ORBISCRIBE_RAW_DECODER_IN_PROCESS): runRawDecoder asks this, in this
/// process, instead of starting the decoder program; the fuzz target supplies it. Returns the
/// reply the decoder would write and sets the status it would end with.
std::vector<std::uint8_t> answerRawDecoderRequestInProcess(const std::vector<std::string> &arguments,
                                                           std::span<const std::uint8_t> input,
                                                           int &exitStatus);

} // namespace orbiscribe::detail
