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

#include <algorithm>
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
        // Refused from the header, before OpenCV, which reads 1 to 4 samples.
        {"65,535 samples a pixel", "samples.tif", test::encodeTiffDeclaring(65535, 8),
         ImageError::unsupportedFormat},
        // Left to OpenCV, which refuses it: its own words stay off the standard error.
        {"7 bits a sample", "bits.tif", test::encodeTiffDeclaring(3, 7), ImageError::unreadable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / c.fileName;
        ASSERT_TRUE(test::writeBytes(path, c.bytes));
        const auto run = runFocusTool(path, folder.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.said.find(imageErrorMessage(c.expected)), std::string::npos) << run.said;
        EXPECT_EQ(run.said.find("no lines"), std::string::npos) << run.said;
        EXPECT_EQ(std::ranges::count(run.said, '\n'), 1) << "the tool's own line only: " << run.said;
    }

    // Two links that point at each other: the names are there, so it is no missing file.
    fs::create_symlink("loop-b.jpg", folder / "loop-a.jpg");
    fs::create_symlink("loop-a.jpg", folder / "loop-b.jpg");
    const auto looped = runFocusTool(folder / "loop-a.jpg", folder.path());
    EXPECT_EQ(looped.status, 1);
    EXPECT_NE(looped.said.find(imageErrorMessage(ImageError::linkLoop)), std::string::npos)
        << looped.said;
    EXPECT_EQ(looped.said.find("not found"), std::string::npos) << looped.said;
}

} // namespace
} // namespace orbiscribe
