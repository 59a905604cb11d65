// The focus tool (orbiscribe-focus, run as a program) on files that cannot be what they
// declare: each is refused with the reason the rest of the program gives, never read as an
// empty sky ("no lines in the region").
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/starfield/JpegFixture.h"
#include "fixtures/starfield/TiffFixture.h"
#include "platform/imaging/ImageError.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char **environ;

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;

struct ToolRun
{
    int status = -1;
    std::string said; // on the standard error
};

ToolRun runFocusTool(const fs::path &file, const fs::path &folder)
{
    std::vector<std::string> arguments = {ORBISCRIBE_FOCUS_TOOL, file.string()};
    std::vector<char *> argv;
    for (auto &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const fs::path said = folder / "said.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, said.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ToolRun run;
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(said);
    run.said.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

TEST(FocusTool, FilesThatLieAreRefusedWithTheirReason)
{
    test::TemporaryFolder folder;
    cv::Mat sky(400, 600, CV_8UC3);
    cv::RNG(66).fill(sky, cv::RNG::NORMAL, 30, 8);
    const cv::Mat tiny(16, 16, CV_8UC3, cv::Scalar::all(20));
    auto cut = test::encodeJpeg(sky, 90);
    cut.resize(cut.size() / 2);
    struct Case
    {
        const char *name;
        const char *fileName;
        std::vector<std::uint8_t> bytes;
        ImageError expected;
    };
    const Case cases[] = {
        {"14000 x 14000 declared in a few hundred bytes", "claims.jpg",
         test::jpegClaiming(test::encodeJpeg(tiny, 90), 14000, 14000), ImageError::damaged},
        {"cut and closed again", "closed.jpg", test::jpegCutAndClosed(test::encodeJpeg(sky, 90), 0.5),
         ImageError::damaged},
        {"cut", "cut.jpg", cut, ImageError::truncated},
        {"empty", "empty.jpg", {}, ImageError::emptyImage},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / c.fileName;
        ASSERT_TRUE(test::writeBytes(path, c.bytes));
        const auto run = runFocusTool(path, folder.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.said.find(imageErrorMessage(c.expected)), std::string::npos) << run.said;
        EXPECT_EQ(run.said.find("no lines"), std::string::npos) << run.said;
    }
}

} // namespace
} // namespace orbiscribe
