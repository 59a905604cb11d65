// Whose each file a camera sends is, by the order the files come in: a shot's files go to that
// shot whether the camera names every shot's files alike or not, raw or JPEG first, and also when
// a shot's other file comes after the next capture began; a capture that ended without its file
// still gets it when it comes late.
#include "ptp/PTPCaptureFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

using Whose = PTPCaptureFiles::Whose;

// One thing that happens, in order: a capture begins, its watchdog gives it up, a file comes or
// cannot be fetched (with the capture it must go to).
struct Step
{
    enum class Kind { begin, givenUp, file, failed } kind;
    std::string name;
    std::uint64_t capture = 0;
};

Step begin()
{
    return {Step::Kind::begin};
}
Step givenUp()
{
    return {Step::Kind::givenUp};
}
Step file(std::string name, std::uint64_t capture)
{
    return {Step::Kind::file, std::move(name), capture};
}
Step failed(std::string name, std::uint64_t capture)
{
    return {Step::Kind::failed, std::move(name), capture};
}

struct Case
{
    std::string name;
    std::vector<Step> steps;
    /// Captures a file that could not be fetched fails (the running one's own failure).
    std::vector<std::uint64_t> failedCaptures = {};
};

// Plays the camera: its captures run one after the other, the clock standing still (no date or
// exposure can tell), as PTPCamera drives the rule.
void play(const Case &c)
{
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    const auto now = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
    PTPCaptureFiles files([now] { return now; },
                          [&log](const std::string &line) { log.push_back(line); });
    std::uint64_t captures = 0;
    std::vector<std::uint64_t> failures;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step &step = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1) + " " + step.name);
        switch (step.kind) {
        case Step::Kind::begin:
            files.captureBegun(++captures, 1.0 / 40, false);
            break;
        case Step::Kind::givenUp:
            files.captureEnded();
            break;
        case Step::Kind::file: {
            const auto owner = files.fileCame({step.name});
            EXPECT_EQ(owner.capture, step.capture);
            if (owner.endsRunningCapture)
                files.captureEnded();
            break;
        }
        case Step::Kind::failed: {
            const auto owner = files.fileFailed({step.name});
            EXPECT_EQ(owner.capture, step.capture);
            if (owner.whose == Whose::running) {
                failures.push_back(owner.capture);
                files.captureEnded();
            }
            break;
        }
        }
    }
    EXPECT_EQ(failures, c.failedCaptures);
}

// Four raw+JPEG shots, for every way a body names and orders them.
TEST(PTPCaptureFiles, AShotsFilesGoToThatShotInEveryOrder)
{
    struct Naming
    {
        const char *name;
        std::string (*raw)(int shot);
        std::string (*jpeg)(int shot);
    };
    const Naming namings[] = {
        {"a name of its own for every shot",
         [](int shot) { return "DSC_000" + std::to_string(shot) + ".ARW"; },
         [](int shot) { return "DSC_000" + std::to_string(shot) + ".JPG"; }},
        {"every shot named alike", [](int) { return std::string("image.arw"); },
         [](int) { return std::string("image.jpeg"); }},
        {"every shot named alike, extensions in other cases",
         [](int) { return std::string("capt0000.NEF"); },
         [](int) { return std::string("capt0000.jpg"); }},
    };
    for (const Naming &naming : namings) {
        for (const bool rawFirst : {true, false}) {
            for (const bool otherFileLate : {false, true}) {
                Case c{std::string(naming.name) + (rawFirst ? ", raw first" : ", JPEG first") +
                       (otherFileLate ? ", the other file after the next capture began" : "")};
                const auto first = [&](int shot) {
                    return rawFirst ? naming.raw(shot) : naming.jpeg(shot);
                };
                const auto second = [&](int shot) {
                    return rawFirst ? naming.jpeg(shot) : naming.raw(shot);
                };
                constexpr int shots = 4;
                for (int shot = 1; shot <= shots; ++shot) {
                    c.steps.push_back(begin());
                    if (otherFileLate && shot > 1)
                        c.steps.push_back(file(second(shot - 1), shot - 1));
                    c.steps.push_back(file(first(shot), shot));
                    if (!otherFileLate || shot == shots)
                        c.steps.push_back(file(second(shot), shot));
                }
                play(c);
            }
        }
    }
}

// The cases around those: a JPEG-only body that names every picture alike, a given-up capture's
// late pair, and a shot's other file the camera could not send.
TEST(PTPCaptureFiles, LateAndLostFilesOfRepeatedNamesGoToTheirOwnShot)
{
    const Case cases[] = {
        {"JPEG only, every picture named alike",
         {begin(), file("capt0000.jpg", 1), begin(), file("capt0000.jpg", 2), begin(),
          file("capt0000.jpg", 3)}},
        {"a given-up capture's pair comes during the next, then the next's own",
         {begin(), file("image.arw", 1), file("image.jpeg", 1), begin(), givenUp(), begin(),
          file("image.arw", 2), file("image.jpeg", 2), file("image.arw", 3),
          file("image.jpeg", 3), begin(), file("image.arw", 4), file("image.jpeg", 4)}},
        {"the other file cannot be fetched after the next capture began: the running one goes on",
         {begin(), file("image.arw", 1), begin(), failed("image.jpeg", 1), file("image.arw", 2),
          file("image.jpeg", 2)}},
        {"the other file cannot be fetched before the next capture: nothing fails",
         {begin(), file("DSC_0001.ARW", 1), failed("DSC_0001.JPG", 1), begin(),
          file("DSC_0002.ARW", 2), file("DSC_0002.JPG", 2)}},
        {"the running capture's own file cannot be fetched: it fails",
         {begin(), file("image.arw", 1), file("image.jpeg", 1), begin(), failed("image.arw", 2),
          begin(), file("image.arw", 3), file("image.jpeg", 3)},
         {2}},
    };
    for (const Case &c : cases)
        play(c);
}

} // namespace
} // namespace orbiscribe
