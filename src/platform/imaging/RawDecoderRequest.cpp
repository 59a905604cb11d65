// The raw decoder's answer to one request (see detail/RawDecoderProcess.h for the reply).
#include "platform/imaging/detail/LibRawDecoding.h"
#include "platform/imaging/detail/RawDecoderProcess.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace orbiscribe::detail::libraw {

namespace {

// Writes the header, then each row on its own, so that a matrix whose rows are padded or cut from
// a larger one still sends exactly cols × elemSize bytes per row. An empty matrix has 0 rows, so
// only the header goes out. The first write that fails ends the reply with false.
bool reply(const RawDecoderWrite &write, const RawDecoderReplyHeader &header,
           const cv::Mat &pixels = {})
{
    if (!write(&header, sizeof header))
        return false;
    for (int row = 0; row < pixels.rows; ++row)
        if (!write(pixels.ptr(row), pixels.cols * pixels.elemSize()))
            return false;
    return true;
}

bool replyError(const RawDecoderWrite &write, ImageError error)
{
    RawDecoderReplyHeader header;
    // Status 0 means success, so an error is sent as one more than its value: an error whose value
    // is 0 goes out as status 1.
    header.status = 1 + static_cast<std::int32_t>(error);
    return reply(write, header);
}

bool replyPicture(const RawDecoderWrite &write,
                  const std::expected<Picture, ImageError> &picture)
{
    if (!picture)
        return replyError(write, picture.error());
    RawDecoderReplyHeader header;
    header.rows = picture->pixels.rows;
    header.cols = picture->pixels.cols;
    // An embedded JPEG's single row is marked with jpegBytes in place of its matrix type, so the
    // reader takes that row as file bytes, not as pixels.
    header.type = picture->jpeg ? RawDecoderReplyHeader::jpegBytes : picture->pixels.type();
    header.orientation = picture->orientation;
    return reply(write, header, picture->pixels);
}

} // namespace

int answerRequest(std::span<const std::string> arguments,
                  const std::function<std::vector<std::uint8_t>()> &input,
                  const RawDecoderWrite &write)
{
    // Fewer than an operation and a width is an unknown request: exit status 2, with nothing
    // written.
    if (arguments.size() < 2)
        return 2;
    const std::string_view operation = arguments[0];
    // Text that is not a number reads as 0 here.
    const int minimumWidth = std::atoi(arguments[1].c_str());
    bool written = false;
    // "data" takes its bytes from `input`, not a path, so it is accepted with any count of
    // arguments from two up; the other operations need exactly three.
    if (operation == "data") {
        written = replyPicture(write, previewOfData(input(), minimumWidth));
    } else if (arguments.size() == 3 && operation == "size") {
        const auto size = outputSize(std::filesystem::path(arguments[2]));
        if (!size) {
            written = replyError(write, size.error());
        } else {
            // The type stays 0, which tells the reader that only the size follows, with no pixels
            // after the header.
            RawDecoderReplyHeader header;
            header.rows = size->height;
            header.cols = size->width;
            written = reply(write, header);
        }
    } else if (arguments.size() == 3 && operation == "develop") {
        written = replyPicture(write, develop(std::filesystem::path(arguments[2])));
    } else if (arguments.size() == 3 && operation == "preview") {
        written = replyPicture(write, preview(std::filesystem::path(arguments[2]), minimumWidth));
    } else {
        return 2;
    }
    // A decode error counts as 0 too, once its header was written; 1 only when writing failed.
    return written ? 0 : 1;
}

} // namespace orbiscribe::detail::libraw
