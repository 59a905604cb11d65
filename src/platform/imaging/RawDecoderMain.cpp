// orbiscribe-raw-decoder: develops one camera raw picture and writes it to its standard output
// (see detail/RawDecoderProcess.h). The program starts it for each raw picture, so that a crash
// in LibRaw's parsers ends this process and not the program.
//
// Usage: orbiscribe-raw-decoder size|develop|preview MINIMUM_WIDTH PATH
//        orbiscribe-raw-decoder data MINIMUM_WIDTH < BYTES
#include "platform/imaging/detail/LibRawDecoding.h"
#include "platform/io/DescriptorIO.h"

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

bool writeToOutput(const void *data, std::size_t size)
{
    return !orbiscribe::writeAll(STDOUT_FILENO, {static_cast<const std::byte *>(data), size});
}

/// What the program handed over; nothing where it cannot be read, which the decoder refuses.
std::vector<std::uint8_t> readStandardInput()
{
    return orbiscribe::readToEnd<std::vector<std::uint8_t>>(STDIN_FILENO)
        .value_or(std::vector<std::uint8_t>());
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
        orbiscribe::detail::libraw::answerRequest(arguments, readStandardInput, writeToOutput);
    if (status == 2)
        std::fputs("usage: orbiscribe-raw-decoder size|develop|preview|data MINIMUM_WIDTH [PATH]\n",
                   stderr);
    return status;
}
