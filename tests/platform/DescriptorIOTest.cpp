// Whole reads and writes on a descriptor: every byte arrives whatever size the system hands over
// at a time and however often a signal cuts a call short, a limit is kept, and a failure is
// answered, never taken for the end of the file.
#include "platform/io/DescriptorIO.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace orbiscribe {
namespace {

std::vector<std::byte> noise(std::size_t size)
{
    std::mt19937 random(static_cast<unsigned>(size));
    std::vector<std::byte> bytes(size);
    for (auto &byte : bytes)
        byte = static_cast<std::byte>(random());
    return bytes;
}

/// An in-memory file holding `bytes`, read from its start.
int memoryFile(const std::vector<std::byte> &bytes)
{
    const int file = ::memfd_create("descriptor-io-test", MFD_CLOEXEC);
    EXPECT_GE(file, 0);
    EXPECT_FALSE(writeAll(file, bytes));
    EXPECT_EQ(::lseek(file, 0, SEEK_SET), 0);
    return file;
}

TEST(DescriptorIO, ReadsAFileToItsEndOrToTheLimit)
{
    constexpr auto none = std::numeric_limits<std::size_t>::max();
    struct Case
    {
        const char *name;
        std::size_t size;
        std::size_t limit;
        std::size_t expected;
    };
    const Case cases[] = {
        {"an empty file", 0, none, 0},
        {"a mark of a few bytes", 28, none, 28},
        {"a raw frame past several steps of growth", (std::size_t{5} << 20) + 17, none,
         (std::size_t{5} << 20) + 17},
        {"a file of the length its caller found", 3000, 3000, 3000},
        {"one byte over the length looked for", 29, 28 + 1, 29},
        {"a file that grew past its known length", (std::size_t{2} << 20) + 5, 1 << 20, 1 << 20},
        {"a limit of nothing", 10, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = noise(c.size);
        const int file = memoryFile(bytes);
        const auto read = readToEnd<std::vector<std::byte>>(file, c.limit);
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(*read, std::vector<std::byte>(bytes.begin(), bytes.begin() + c.expected));
        ::close(file);
    }
}

TEST(DescriptorIO, ReadsAsTextAndAsBytesAlike)
{
    const std::string text = "/home/astro/Videos\nwith a line and a \0 byte";
    const int file = ::memfd_create("descriptor-io-test", MFD_CLOEXEC);
    ASSERT_FALSE(writeAll(file, text));
    for (const int pass : {0, 1}) {
        ASSERT_EQ(::lseek(file, 0, SEEK_SET), 0);
        if (pass == 0) {
            EXPECT_EQ(readToEnd<std::string>(file).value_or(""), text);
        } else {
            const auto read = readToEnd<std::vector<std::uint8_t>>(file);
            ASSERT_TRUE(read);
            EXPECT_EQ(std::string(read->begin(), read->end()), text);
        }
    }
    ::close(file);
}

TEST(DescriptorIO, AFailingReadIsAnsweredNotTakenForTheEnd)
{
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    // The writing end cannot be read.
    const auto read = readToEnd<std::string>(pipe[1]);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), std::errc::bad_file_descriptor);

    std::vector<std::byte> buffer(16);
    EXPECT_EQ(readInPieces(pipe[1], buffer, [](auto) { return std::error_code{}; }),
              std::errc::bad_file_descriptor);
    EXPECT_EQ(writeAll(pipe[0], std::string_view("x")), std::errc::bad_file_descriptor);
    ::close(pipe[0]);
    ::close(pipe[1]);
}

void interrupted(int)
{}

/// A pipe through which `bytes` go in hundreds of writes, some of a byte and some larger than
/// the pipe holds, while both ends are sent a signal again and again: a blocked read or write
/// ends early, with EINTR or with part of its bytes.
TEST(DescriptorIO, EveryByteCrossesAPipeWhateverCutsItsCallsShort)
{
    // A handler without SA_RESTART, so that a blocked call is cut short; a closed reader answers
    // the writer with EPIPE rather than ending the test program.
    struct sigaction action
    {
    };
    action.sa_handler = interrupted;
    struct sigaction previousAction
    {
    };
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previousAction), 0);
    const auto previousPipe = ::signal(SIGPIPE, SIG_IGN);

    const auto bytes = noise((std::size_t{2} << 20) + 333);
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    std::atomic<int> running{2};
    std::vector<std::byte> received;
    std::error_code readError, writeError;
    std::thread reader([&] {
        const auto read = readToEnd<std::vector<std::byte>>(pipe[0]);
        if (read)
            received = *read;
        else
            readError = read.error();
        ::close(pipe[0]);
        --running;
    });
    std::thread writer([&] {
        constexpr std::size_t pieces[] = {1, 333, 4096, 100'000};
        std::span<const std::byte> left = bytes;
        for (std::size_t at = 0; !left.empty() && !writeError; ++at) {
            const auto now = left.first(std::min(pieces[at % std::size(pieces)], left.size()));
            writeError = writeAll(pipe[1], now);
            left = left.subspan(now.size());
        }
        ::close(pipe[1]);
        --running;
    });
    // The threads are joined only after the last signal, so that each is still there to take it.
    while (running > 0) {
        ::pthread_kill(reader.native_handle(), SIGUSR1);
        ::pthread_kill(writer.native_handle(), SIGUSR1);
        std::this_thread::yield();
    }
    reader.join();
    writer.join();
    ::signal(SIGPIPE, previousPipe);
    ::sigaction(SIGUSR1, &previousAction, nullptr);

    EXPECT_FALSE(readError) << readError.message();
    EXPECT_FALSE(writeError) << writeError.message();
    EXPECT_TRUE(received == bytes) << received.size() << " of " << bytes.size() << " bytes";
}

TEST(DescriptorIO, PiecesCoverTheFileAndTheTakersRefusalEndsTheRead)
{
    const auto bytes = noise(10'000);
    const int file = memoryFile(bytes);
    std::vector<std::byte> buffer(4096);
    std::vector<std::byte> taken;
    EXPECT_FALSE(readInPieces(file, buffer, [&](std::span<const std::byte> piece) {
        taken.insert(taken.end(), piece.begin(), piece.end());
        return std::error_code{};
    }));
    EXPECT_EQ(taken, bytes);

    ASSERT_EQ(::lseek(file, 0, SEEK_SET), 0);
    int pieces = 0;
    const auto refused = readInPieces(file, buffer, [&](std::span<const std::byte>) {
        ++pieces;
        return std::make_error_code(std::errc::no_space_on_device);
    });
    EXPECT_EQ(refused, std::errc::no_space_on_device);
    EXPECT_EQ(pieces, 1) << "nothing is read after the refusal";
    ::close(file);
}

} // namespace
} // namespace orbiscribe
