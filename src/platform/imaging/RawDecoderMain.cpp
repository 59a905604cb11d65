// orbiscribe-raw-decoder: develops one camera raw picture and writes it to its standard output
// (see detail/RawDecoderProcess.h). The program starts it for each raw picture, so that a crash
// in LibRaw's parsers ends this process and not the program.
//
// Usage: orbiscribe-raw-decoder size|develop|preview MINIMUM_WIDTH PATH
//        orbiscribe-raw-decoder data MINIMUM_WIDTH < BYTES
#include "platform/imaging/detail/LibRawDecoding.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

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

    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    const int status =
        orbiscribe::detail::libraw::answerRequest(arguments, readStandardInput, writeAll);
    if (status == 2)
        std::fputs("usage: orbiscribe-raw-decoder size|develop|preview|data MINIMUM_WIDTH [PATH]\n",
                   stderr);
    return status;
}
