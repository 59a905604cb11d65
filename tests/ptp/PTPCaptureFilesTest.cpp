// Whose each file a camera sends is, by the order the files come in: a shot's files go to that
// shot whether the camera names every shot's files alike or not, raw or JPEG first, and also when
// a shot's other file comes after the next capture began; a capture that ended without its file
// still gets it when it comes late.
#include "ptp/PTPCaptureFiles.h"

#include "fixtures/simcamera/SimulatedCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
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

// A camera that dates nothing (one handle, every picture named alike): a capture of 20 s is given
// up, and the picture that comes once the next one's exposure is over is that one's own, so the
// given-up capture is taken for one that sent no file. Its picture then comes after all, late:
// between captures, or while a further capture's exposure is not over yet, it is the given-up
// capture's, said in the log; once that exposure could be over, or for exposures too short to
// tell, a picture is the running capture's.
TEST(PTPCaptureFiles, APictureThatComesAfterALaterCapturesGoesToItsOwn)
{
    struct LateCase
    {
        const char *name;
        /// The further capture's exposure, and how long into it the late picture comes; none:
        /// it comes between captures.
        std::optional<std::pair<double, double>> further;
        std::uint64_t lateGoesTo;
    };
    const LateCase cases[] = {
        {"between captures", std::nullopt, 1},
        {"while a further exposure is not over", std::pair{20.0, 5.0}, 1},
        {"once the further exposure could be over", std::pair{20.0, 20.0}, 3},
        {"a further exposure too short to tell", std::pair{1.0, 0.5}, 3},
    };
    for (const LateCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        auto now = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
        PTPCaptureFiles files([&now] { return now; },
                              [&log](const std::string &line) { log.push_back(line); });
        const auto pass = [&now](double seconds) {
            now += std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(seconds));
        };
        files.captureBegun(1, 20, false);
        pass(25);
        files.captureEnded(); // given up
        files.captureBegun(2, 20, false);
        pass(20);
        const auto second = files.fileCame({"image.arw"});
        EXPECT_EQ(second.capture, 2u);
        EXPECT_TRUE(second.debtsDropped) << "capture 1 is taken for one that sent no file";
        EXPECT_TRUE(files.mayHaveLateFiles());
        if (c.further) {
            files.captureBegun(3, c.further->first, false);
            pass(c.further->second);
        }
        const auto late = files.fileCame({"image.arw"});
        EXPECT_EQ(late.capture, c.lateGoesTo);
        EXPECT_EQ(late.late, c.lateGoesTo == 1);
        EXPECT_EQ(late.endsRunningCapture, c.lateGoesTo == 3);
        if (c.lateGoesTo == 1) {
            EXPECT_EQ(log.back(), "The camera sent image.arw after a later capture's picture: it "
                                  "is capture 1's, late");
            EXPECT_FALSE(files.mayHaveLateFiles()) << "it had its picture";
        }
    }
}

// A body whose events name no transaction (TransactionID 0) and that dates nothing: capture 1 of
// 5 s is given up, and its picture held back until `later` captures have had theirs. It then
// comes 2 s into the next capture's exposure, or between captures. However many captures later,
// it is capture 1's, said in the log; the running capture still gets its own picture. Named
// apart or alike, every file goes to its own capture.
TEST(PTPCaptureFiles, ALatePictureGoesToItsOwnCaptureHoweverManyCapturesLater)
{
    for (const std::uint64_t later : {1, 4, 5, 8}) {
        for (const bool during : {true, false}) {
            for (const bool alike : {false, true}) {
                SCOPED_TRACE(std::to_string(later) + " captures late, " +
                             (during ? "during a capture" : "between captures") +
                             (alike ? ", every picture named alike" : ""));
                std::vector<std::string> log;
                auto now = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
                PTPCaptureFiles files([&now] { return now; },
                                      [&log](const std::string &line) { log.push_back(line); });
                const auto pass = [&now](double seconds) {
                    now += std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::duration<double>(seconds));
                };
                const auto name = [alike](std::uint64_t capture) {
                    return alike ? std::string("capt0000.jpg")
                                 : "DSC_" + std::to_string(1000 + capture) + ".JPG";
                };
                files.captureBegun(1, 5, false);
                pass(60);
                files.captureEnded(); // given up
                std::uint64_t capture = 1;
                for (; capture <= later; ++capture) {
                    files.captureBegun(capture + 1, 5, false);
                    pass(5);
                    const auto own = files.fileCame({name(capture + 1)});
                    EXPECT_EQ(own.capture, capture + 1);
                    EXPECT_TRUE(own.endsRunningCapture);
                    files.captureEnded();
                    pass(5);
                }
                if (during) {
                    files.captureBegun(capture + 1, 5, false);
                    pass(2);
                }
                const auto late = files.fileCame({name(1)});
                EXPECT_EQ(late.capture, 1u);
                EXPECT_TRUE(late.late);
                EXPECT_FALSE(late.endsRunningCapture);
                EXPECT_EQ(log.back(), "The camera sent " + name(1) +
                                          " after a later capture's picture: it is capture 1's, "
                                          "late");
                if (during) {
                    EXPECT_TRUE(files.runningOwesAFile()) << "its own is still to come";
                    pass(3);
                    const auto own = files.fileCame({name(capture + 1)});
                    EXPECT_EQ(own.capture, capture + 1);
                    EXPECT_TRUE(own.endsRunningCapture);
                }
            }
        }
    }
}

// With no capture owed a file, one the camera sends anyway is no capture's: too soon for the
// running exposure, between captures, while a bulb is open, or before any capture. It never
// takes the running capture's place, and a file that cannot be fetched then fails nothing.
TEST(PTPCaptureFiles, AFileNoCaptureIsOwedIsNoCapturesAndTheRunningOneKeepsItsOwn)
{
    std::vector<std::string> log;
    auto now = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
    PTPCaptureFiles files([&now] { return now; },
                          [&log](const std::string &line) { log.push_back(line); });
    const auto pass = [&now](double seconds) {
        now += std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds));
    };
    const auto noCapture = PTPCaptureFiles::noCapture;

    EXPECT_EQ(files.fileCame({"DSC_0001.JPG"}).capture, noCapture) << "before any capture";
    files.captureBegun(1, 5, false);
    pass(2);
    const auto tooSoon = files.fileCame({"DSC_0002.JPG"});
    EXPECT_EQ(tooSoon.whose, Whose::none);
    EXPECT_EQ(tooSoon.capture, noCapture);
    EXPECT_FALSE(tooSoon.endsRunningCapture);
    EXPECT_EQ(log.back(), "The camera sent DSC_0002.JPG 2.0 s into capture 1's exposure of 5 s, "
                          "too soon to be its own, and no earlier capture is owed a file: it is no "
                          "capture's");
    EXPECT_EQ(files.fileCame({"DSC_0002.NEF"}).capture, noCapture) << "that shot's other file";
    const auto lost = files.fileFailed({"DSC_0003.JPG"});
    EXPECT_EQ(lost.whose, Whose::none) << "the running capture does not fail";
    EXPECT_TRUE(files.runningOwesAFile());
    pass(3);
    const auto own = files.fileCame({"DSC_0004.JPG"});
    EXPECT_EQ(own.capture, 1u);
    EXPECT_TRUE(own.endsRunningCapture);
    files.captureEnded();

    EXPECT_EQ(files.fileCame({"DSC_0005.JPG"}).capture, noCapture) << "between captures";
    EXPECT_EQ(log.back(), "The camera sent DSC_0005.JPG when no capture was owed a file (capture "
                          "1 had its own, or sent none): it is no capture's");

    files.captureBegun(2, std::nullopt, true);
    pass(30);
    EXPECT_EQ(files.fileCame({"DSC_0006.JPG"}).capture, noCapture) << "while a bulb is open";
    files.bulbStopped(30);
    pass(1);
    EXPECT_EQ(files.fileCame({"DSC_0007.JPG"}).capture, 2u) << "the bulb's own";
}

} // namespace
} // namespace orbiscribe

namespace orbiscribe {
namespace {

// A camera's series on a clock the test moves: captures of 5 s, begun 10 s apart unless given up
// (the series waits 60 s for a picture), each file dated (or not) by when its capture began and
// announced with (or without) its capture's TransactionID.
struct Series
{
    std::vector<std::string> log;
    std::chrono::system_clock::time_point now =
        std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
    PTPCaptureFiles files{[this] { return now; },
                          [this](const std::string &line) { log.push_back(line); }};
    std::uint64_t captures = 0;
    std::map<std::uint64_t, std::chrono::system_clock::time_point> began;
    bool dated = false;
    bool named = false;

    void pass(double seconds)
    {
        now += std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds));
    }
    std::uint64_t begin()
    {
        files.captureBegun(++captures, 5, false);
        began[captures] = now;
        files.startAccepted(static_cast<std::uint32_t>(100 + captures), captures);
        return captures;
    }
    /// The file of `capture` as the camera announces it: named apart, dated 5 s into it (to
    /// the tenth of a second, as the camera's clock, 3 h ahead of ours, writes it).
    PTPCaptureFiles::File fileOf(std::uint64_t capture, bool nameIt = true) const
    {
        PTPCaptureFiles::File file{"DSC_" + std::to_string(1000 + capture) + ".JPG"};
        if (dated)
            file.captureDate = test::SimulatedCamera::dateText(
                began.at(capture) + std::chrono::hours(3) + std::chrono::milliseconds(5300));
        if (named && nameIt)
            file.announcingTransaction = static_cast<std::uint32_t>(100 + capture);
        return file;
    }
    /// A capture whose file comes once its exposure is over.
    void takeWithFile()
    {
        const std::uint64_t capture = begin();
        pass(5);
        const auto owner = files.fileCame(fileOf(capture));
        EXPECT_EQ(owner.capture, capture);
        if (owner.endsRunningCapture)
            files.captureEnded();
        pass(5);
    }
    /// A capture whose file does not come: the series gives it up after 60 s.
    std::uint64_t takeWithoutFile()
    {
        const std::uint64_t capture = begin();
        pass(60);
        return capture;
    }
    std::uint64_t came(const PTPCaptureFiles::File &file)
    {
        const auto owner = files.fileCame(file);
        if (owner.endsRunningCapture)
            files.captureEnded();
        return owner.capture;
    }
    bool logSays(const std::string &text) const
    {
        return std::ranges::any_of(
            log, [&](const std::string &line) { return line.find(text) != std::string::npos; });
    }
};

} // namespace
} // namespace orbiscribe

namespace orbiscribe {
namespace {

// Captures given up in a row, their pictures held back and then sent in order 2 s into the next
// capture's exposure (one of them never), beside captures that made no file at all: each picture
// goes to its own capture, dated or not; where the order alone must decide, the one never sent is
// the last of the run.
TEST(PTPCaptureFiles, EveryGivenUpCaptureOfTheSeriesKeepsItsClaimInTheOrderTheyWereTaken)
{
    for (const int run : {1, 2, 3, 5}) {
        for (const bool dated : {false, true}) {
            for (const bool oneNeverSent : {false, true}) {
                SCOPED_TRACE(std::to_string(run) + " given up in a row" +
                             (dated ? ", dated" : ", undated") +
                             (oneNeverSent ? ", one picture never sent" : ""));
                Series series;
                series.dated = dated;
                series.takeWithFile();
                series.takeWithFile();
                std::vector<std::uint64_t> givenUp;
                for (int i = 0; i < run; ++i)
                    givenUp.push_back(series.takeWithoutFile());
                // Beside them, a capture with its file and two that never make one.
                series.takeWithFile();
                series.takeWithoutFile();
                series.takeWithoutFile();
                const std::uint64_t next = series.begin();
                series.pass(2);
                // Dates tell which one never came, wherever it stands; the order only where it
                // is the last.
                const std::size_t never = !oneNeverSent ? givenUp.size()
                                          : dated       ? givenUp.size() / 2
                                                        : givenUp.size() - 1;
                for (std::size_t i = 0; i < givenUp.size(); ++i) {
                    if (i == never)
                        continue;
                    EXPECT_EQ(series.came(series.fileOf(givenUp[i])), givenUp[i]);
                }
                series.pass(3);
                EXPECT_EQ(series.came(series.fileOf(next)), next) << "the running one's own";
                series.pass(5);
                series.takeWithFile();
                if (dated && oneNeverSent && never + 1 < givenUp.size()) {
                    EXPECT_TRUE(series.logSays("capture " + std::to_string(givenUp[never]) +
                                               " sent no file"));
                }
            }
        }
    }
}

// A capture whose picture the camera held back, passed over once a later capture's picture came,
// then two captures that never make one: the held picture, coming 2 s into a later capture, is
// its own capture's, not that of the captures given up after it.
TEST(PTPCaptureFiles, ALatePictureGoesToItsCaptureBeforeTheCapturesGivenUpAfterIt)
{
    for (const bool dated : {false, true}) {
        SCOPED_TRACE(dated ? "dated" : "undated");
        Series series;
        series.dated = dated;
        series.takeWithFile();
        series.takeWithFile();
        const std::uint64_t held = series.takeWithoutFile();
        series.takeWithFile();
        series.takeWithFile();
        series.takeWithoutFile();
        series.takeWithoutFile();
        const std::uint64_t running = series.begin();
        series.pass(2);
        EXPECT_EQ(series.came(series.fileOf(held)), held);
        EXPECT_TRUE(series.logSays("it is capture 3's, late"));
        series.pass(3);
        EXPECT_EQ(series.came(series.fileOf(running)), running);
    }
}

// A camera that names its captures' files with the TransactionID of their start: a picture
// 1, 5 or 10 captures late that comes in the last second of a running exposure is never the
// running capture's, whether it is named or its capture alone went unnamed; the running capture
// then gets its own.
TEST(PTPCaptureFiles, WhereTheCameraNamesItsCapturesALateFileIsNeverTheRunningOnes)
{
    for (const int late : {1, 5, 10}) {
        for (const bool lateNamed : {true, false}) {
            SCOPED_TRACE(std::to_string(late) + " captures late, " +
                         (lateNamed ? "every file named" : "the late capture's unnamed"));
            Series series;
            series.named = true;
            series.takeWithFile();
            const std::uint64_t held = series.takeWithoutFile();
            for (int i = 1; i < late; ++i)
                series.takeWithFile();
            const std::uint64_t running = series.begin();
            series.pass(4.5);
            EXPECT_EQ(series.came(series.fileOf(held, lateNamed)), held);
            EXPECT_TRUE(series.files.runningOwesAFile());
            series.pass(0.5);
            EXPECT_EQ(series.came(series.fileOf(running)), running);
        }
    }
}

// A camera that names each capture's files with the capture before it (or repeats one name): its
// names name nothing, and the order and times decide, as for a camera that names none.
TEST(PTPCaptureFiles, ACameraWhoseNamesAreStaleStillGetsEachFileToItsCapture)
{
    Series series;
    std::uint64_t previous = 0;
    for (int capture = 1; capture <= 5; ++capture) {
        const std::uint64_t running = series.begin();
        series.pass(5);
        PTPCaptureFiles::File file = series.fileOf(running);
        file.announcingTransaction =
            static_cast<std::uint32_t>(100 + (previous ? previous : running));
        EXPECT_EQ(series.came(file), running);
        previous = running;
        series.pass(5);
    }
}

// A claim lives no longer than its series: once the series has ended, a picture the camera sends
// long after (one taken with its own shutter button) is no capture's, undated; a dated one is no
// capture's at once unless its date places it inside the capture given up, then it is that one's
// whenever it comes. A picture that comes soon after the end is still the given-up capture's. A
// new series begins with no claim of an earlier one.
TEST(PTPCaptureFiles, AClaimEndsWithItsSeries)
{
    enum class When { soonAfter, longAfter, inTheNextSeries };
    struct Ending
    {
        const char *name;
        bool dated;
        When after;
        /// The picture that comes is the given-up capture's own (else one taken on the camera).
        bool itsOwn;
        bool goesToTheClaim;
    };
    const Ending cases[] = {
        {"undated, its own, soon after", false, When::soonAfter, true, true},
        {"undated, on the camera, long after", false, When::longAfter, false, false},
        {"undated, its own, in the next series", false, When::inTheNextSeries, true, false},
        {"dated, on the camera, soon after", true, When::soonAfter, false, false},
        {"dated, its own, long after", true, When::longAfter, true, true},
        {"dated, its own, in the next series", true, When::inTheNextSeries, true, false},
    };
    for (const Ending &c : cases) {
        SCOPED_TRACE(c.name);
        Series series;
        series.dated = c.dated;
        series.files.seriesBegun();
        const std::uint64_t givenUp = series.takeWithoutFile();
        for (int i = 0; i < 5; ++i)
            series.takeWithFile();
        series.files.seriesEnded();
        series.pass(c.after == When::soonAfter ? 3 : 300);
        if (c.after == When::inTheNextSeries) {
            series.files.seriesBegun();
            EXPECT_TRUE(series.logSays("capture 1 of an earlier one ended without a file"));
        }
        PTPCaptureFiles::File file = series.fileOf(givenUp);
        if (!c.itsOwn) {
            series.began[99] = series.now;
            file = series.fileOf(99);
        }
        const std::uint64_t owner = series.came(file);
        EXPECT_EQ(owner, c.goesToTheClaim ? givenUp : PTPCaptureFiles::noCapture);
        if (!c.goesToTheClaim) {
            EXPECT_TRUE(series.logSays("it is no capture's"));
        }
    }
}

// A series that begins while a capture of an earlier one is under way (the earlier series was
// replaced, or gave that capture up while the camera still ran it): that capture still ends with
// its own file, but one it ends without is owed none in the new series.
TEST(PTPCaptureFiles, ACaptureUnderWayAsASeriesBeginsKeepsItsFileButNoClaim)
{
    {
        SCOPED_TRACE("its file comes");
        Series series;
        series.files.seriesBegun();
        const std::uint64_t capture = series.begin();
        series.pass(1);
        series.files.seriesBegun();
        series.pass(4);
        EXPECT_EQ(series.came(series.fileOf(capture)), capture);
    }
    {
        SCOPED_TRACE("it ends without its file");
        Series series;
        series.files.seriesBegun();
        const std::uint64_t earlier = series.takeWithoutFile();
        series.files.seriesBegun();
        const std::uint64_t running = series.begin();
        series.pass(2);
        EXPECT_EQ(series.came(series.fileOf(earlier)), PTPCaptureFiles::noCapture);
        EXPECT_TRUE(series.logSays("Capture 1 of an earlier series ended without its file"));
        series.pass(3);
        EXPECT_EQ(series.came(series.fileOf(running)), running);
    }
}

} // namespace
} // namespace orbiscribe
