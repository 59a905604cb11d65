// orbiscribe-raw-decoder: develops one camera raw picture and writes it to its standard output
// (see detail/RawDecoderProcess.h). The program starts it for each raw picture, so that a crash
// in LibRaw's parsers ends this process and not the program.
//
// Usage: orbiscribe-raw-decoder size|develop|preview MINIMUM_WIDTH PATH
//        orbiscribe-raw-decoder data MINIMUM_WIDTH < BYTES
#include "platform/imaging/detail/LibRawDecoding.h"
#include "platform/imaging/detail/RawDecoderProcess.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

using namespace orbiscribe;
using namespace orbiscribe::detail;

bool writeAll(const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool reply(const RawDecoderReplyHeader &header, const cv::Mat &pixels = {})
{
    if (!writeAll(&header, sizeof header))
        return false;
    for (int row = 0; row < pixels.rows; ++row)
        if (!writeAll(pixels.ptr(row), pixels.cols * pixels.elemSize()))
            return false;
    return true;
}

bool replyError(ImageError error)
{
    RawDecoderReplyHeader header;
    header.status = 1 + static_cast<std::int32_t>(error);
    return reply(header);
}

bool replyPicture(const std::expected<libraw::Picture, ImageError> &picture)
{
    if (!picture)
        return replyError(picture.error());
    RawDecoderReplyHeader header;
    header.rows = picture->pixels.rows;
    header.cols = picture->pixels.cols;
    header.type = picture->jpeg ? RawDecoderReplyHeader::jpegBytes : picture->pixels.type();
    header.orientation = picture->orientation;
    return reply(header, picture->pixels);
}

std::vector<std::uint8_t> readStandardInput()
{
    std::vector<std::uint8_t> bytes;
    std::size_t used = 0;
    for (;;) {
        if (bytes.size() - used < 1 << 20)
            bytes.resize(bytes.size() + std::max<std::size_t>(1 << 20, bytes.size()));
        const ssize_t count = ::read(STDIN_FILENO, bytes.data() + used, bytes.size() - used);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        used += static_cast<std::size_t>(count);
    }
    bytes.resize(used);
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    // Gone with the program that asked; and a crash leaves no core file behind.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);

    if (argc < 3) {
        std::fputs("usage: orbiscribe-raw-decoder size|develop|preview|data MINIMUM_WIDTH [PATH]\n",
                   stderr);
        return 2;
    }
    const std::string_view operation = argv[1];
    const int minimumWidth = std::atoi(argv[2]);
    bool written = false;
    if (operation == "data") {
        const std::vector<std::uint8_t> bytes = readStandardInput();
        written = replyPicture(libraw::previewOfData(bytes, minimumWidth));
    } else if (argc == 4 && operation == "size") {
        const auto size = libraw::outputSize(argv[3]);
        if (!size) {
            written = replyError(size.error());
        } else {
            RawDecoderReplyHeader header;
            header.rows = size->height;
            header.cols = size->width;
            written = reply(header);
        }
    } else if (argc == 4 && operation == "develop") {
        written = replyPicture(libraw::develop(argv[3]));
    } else if (argc == 4 && operation == "preview") {
        written = replyPicture(libraw::preview(argv[3], minimumWidth));
    } else {
        std::fputs("orbiscribe-raw-decoder: unknown operation\n", stderr);
        return 2;
    }
    return written ? 0 : 1;
}
