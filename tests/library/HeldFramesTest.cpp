// Held frames saved at the next start: once each, under their own numbers, however the save
// before was cut short.
#include "library/HeldFrames.h"

#include "library/HeldFramesRecovery.h"

#include "fixtures/common/ChildWords.h"
#include "fixtures/common/SmallFiles.h"
#include "fixtures/common/TemporaryFolder.h"
#include "library/FileWriterError.h"
#include "library/HeldFramesLeftBehind.h"
#include "library/HeldFramesSaved.h"
#include "library/detail/FileOperations.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <utility>
#include <fstream>
#include <map>
#include <set>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;

using test::bytes;
using test::contents;
using test::put;

void append(const fs::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

std::string name(std::uint64_t number)
{
    return "img_" + std::to_string(number) + ".NEF";
}

std::string naming(const std::string &collection, std::uint64_t number, const std::string &)
{
    return collection + "_" + std::to_string(number) + ".NEF";
}

/// A frame's bytes as a camera's raw file would differ from its neighbours': a header, the
/// frame's own noise, and a size that differs a little from frame to frame.
std::string frameBytes(int frame, std::size_t size = 3000)
{
    std::string text = "II*\0raw frame " + std::to_string(frame) + "\n";
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(frame);
    for (std::size_t i = 0; i < size + static_cast<std::size_t>(frame % 7); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        text.push_back(static_cast<char>(state & 0xff));
    }
    return text;
}

/// What the Documents folder holds, by visible name (the hidden half-written saves a sweep
/// removes later are left out).
std::map<std::string, std::string> visibleFiles(const fs::path &folder)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(folder))
        return files;
    for (const auto &entry : fs::directory_iterator(folder))
        if (!entry.path().filename().string().starts_with("."))
            files[entry.path().filename().string()] = contents(entry.path());
    return files;
}

std::size_t filesIn(const fs::path &folder)
{
    return fs::exists(folder) ? static_cast<std::size_t>(std::distance(
                                    fs::directory_iterator(folder), fs::directory_iterator()))
                              : 0;
}

class HeldFramesTest : public ::testing::Test
{
protected:
    HeldFramesTest() { fs::create_directories(night); }

    fs::path keep(int frame, const std::string &text)
    {
        auto file = HeldFrames(heldFolder)
                        .keep({night, "img", static_cast<std::uint64_t>(frame),
                               "DSC_" + std::to_string(frame) + ".NEF"},
                              bytes(text));
        EXPECT_TRUE(file);
        return file.value_or(fs::path());
    }

    test::TemporaryFolder scratch;
    const fs::path documents = scratch.path() / "Documents";
    const fs::path night = documents / "Night";
    const fs::path heldFolder = scratch.path() / "held-frames";
};

// Every state a save of held frame 5 can be cut short in, as the file system shows it to the
// next start: the frame is then in Documents once, and its file is gone. Frames 4 and 6 are
// saved beside it as usual.
TEST_F(HeldFramesTest, ASaveCutShortAnywhereIsFinishedOnceAtTheNextStart)
{
    struct Case
    {
        const char *cut;
        /// Leaves the state behind, given frame 5's held file and bytes.
        std::function<void(const fs::path &held, const std::string &five)> leave;
        /// Where frame 5 is afterwards, and what else the folder holds.
        std::map<std::string, std::string> (*expected)(const std::string &five);
        /// Whether the save cut short had put frame 5 in Documents: found so, not saved now.
        bool foundSaved = false;
    };
    const auto usual = +[](const std::string &five) {
        return std::map<std::string, std::string>{
            {name(4), frameBytes(4)}, {name(5), five}, {name(6), frameBytes(6)}};
    };
    const auto movedTo9 = +[](const std::string &five) {
        return std::map<std::string, std::string>{{name(4), frameBytes(4)},
                                                  {name(5), "another picture"},
                                                  {name(6), frameBytes(6)},
                                                  {name(9), five}};
    };
    const Case cases[] = {
        {"never started", [](const fs::path &, const std::string &) {}, usual},
        {"after its name was noted, before the write",
         [](const fs::path &held, const std::string &) {
             ASSERT_FALSE(HeldFrames::noteSaving(held, name(5)));
         },
         usual},
        {"in the middle of the write",
         [this](const fs::path &held, const std::string &five) {
             ASSERT_FALSE(HeldFrames::noteSaving(held, name(5)));
             put(night / ("." + name(5) + ".orbiscribe-123-4.partial"), five.substr(0, 100));
         },
         usual},
        {"after the rename, before the folder sync or the file's removal",
         [this](const fs::path &held, const std::string &five) {
             ASSERT_FALSE(HeldFrames::noteSaving(held, name(5)));
             put(night / name(5), five);
         },
         usual, true},
        {"while the name was noted: half a note",
         [this](const fs::path &held, const std::string &five) {
             append(held, "\nsaving 10:img_");
             put(night / name(5), five);
         },
         usual, true},
        {"under a later number, its own being taken, after the rename",
         [this](const fs::path &held, const std::string &five) {
             put(night / name(5), "another picture");
             append(held, "\nsaving 10:img_");
             ASSERT_FALSE(HeldFrames::noteSaving(held, name(9)));
             put(night / name(9), five);
         },
         movedTo9, true},
        {"an earlier attempt's name noted, the latest one reached",
         [this](const fs::path &held, const std::string &five) {
             put(night / name(5), "another picture");
             ASSERT_FALSE(HeldFrames::noteSaving(held, name(7)));
             ASSERT_FALSE(HeldFrames::noteSaving(held, name(9)));
             put(night / name(9), five);
         },
         movedTo9, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cut);
        fs::remove_all(night);
        fs::remove_all(heldFolder);
        fs::create_directories(night);
        keep(4, frameBytes(4));
        const auto five = frameBytes(5);
        const auto held = keep(5, five);
        keep(6, frameBytes(6));
        c.leave(held, five);

        const auto saved = saveHeldFrames(heldFolder, documents, naming);
        EXPECT_EQ(saved.saved, c.foundSaved ? 2u : 3u) << "only what this start wrote";
        EXPECT_EQ(saved.foundSaved, c.foundSaved ? 1u : 0u);
        EXPECT_EQ(saved.remaining, 0u);
        EXPECT_EQ(saved.folders, std::vector<fs::path>{night});
        EXPECT_EQ(visibleFiles(night), c.expected(five));
        EXPECT_EQ(filesIn(heldFolder), 0u);
        // And once more, as after a kill right at the end: nothing changes.
        EXPECT_EQ(saveHeldFrames(heldFolder, documents, naming).saved, 0u);
        EXPECT_EQ(visibleFiles(night), c.expected(five));
    }
}

// A file kept by the earlier version (its bytes run to the end, no notes) whose frame a kill
// left saved under its own number is not saved again; one not saved yet is.
TEST_F(HeldFramesTest, AFileOfTheEarlierVersionIsFoundSavedUnderItsOwnNumber)
{
    const auto earlier = [&](int frame) {
        const std::string folder = night.string();
        put(heldFolder / (std::to_string(frame) + "-0.held"),
            "orbiscribe held frame 1\n" + std::to_string(folder.size()) + ":" + folder +
                "\n3:img\n" + std::to_string(std::to_string(frame).size()) + ":" +
                std::to_string(frame) + "\n9:DSC_1.NEF\n" + frameBytes(frame));
    };
    earlier(1);
    earlier(2);
    put(night / name(1), frameBytes(1));
    EXPECT_EQ(HeldFrames::noteSaving(heldFolder / "2-0.held", name(2)),
              std::errc::operation_not_supported)
        << "a note would become part of its bytes";

    const auto saved = saveHeldFrames(heldFolder, documents, naming);
    EXPECT_EQ(saved.saved, 1u);
    EXPECT_EQ(saved.foundSaved, 1u);
    EXPECT_EQ(visibleFiles(night), (std::map<std::string, std::string>{{name(1), frameBytes(1)},
                                                                       {name(2), frameBytes(2)}}));
    EXPECT_EQ(filesIn(heldFolder), 0u);
}

// A frame whose name another picture has goes after the last held frame of its series, not
// into the next frame's number: frames are visited in the order they were taken (whatever
// order the folder lists them in), so that no chain of renumbered frames follows.
TEST_F(HeldFramesTest, AFrameThatLostItsNameGoesAfterItsSeriesWithoutMovingTheOthers)
{
    for (int frame : {8, 3, 6, 4, 5, 7})
        keep(frame, frameBytes(frame));
    put(night / name(4), "another picture");
    put(night / name(9), "and another");

    const auto saved = saveHeldFrames(heldFolder, documents, naming);
    EXPECT_EQ(saved.saved, 6u);
    EXPECT_EQ(visibleFiles(night), (std::map<std::string, std::string>{{name(3), frameBytes(3)},
                                                                       {name(4), "another picture"},
                                                                       {name(5), frameBytes(5)},
                                                                       {name(6), frameBytes(6)},
                                                                       {name(7), frameBytes(7)},
                                                                       {name(8), frameBytes(8)},
                                                                       {name(9), "and another"},
                                                                       {name(10), frameBytes(4)}}));
}

// A frame that lost its name goes past every file of its folder, also files of other
// extensions and other frames' numbers (not only past the held frames), and past the numbers a
// running series keeps though they are not on the disk yet.
TEST_F(HeldFramesTest, AFrameThatLostItsNameGoesPastTheFolderAndWhatASeriesKeeps)
{
    keep(3, frameBytes(3));
    put(night / name(3), "another picture");
    put(night / "img_7.JPG", "an earlier JPEG");
    const std::set<std::uint64_t> keptBySeries = {8, 9};
    std::vector<std::uint64_t> asked;
    const auto saved = saveHeldFrames(
        heldFramesLeftBehind(heldFolder, documents), documents, naming, {}, {}, false,
        [&](const fs::path &folder, const std::string &collection, std::uint64_t number) {
            EXPECT_EQ(folder, night);
            EXPECT_EQ(collection, "img");
            asked.push_back(number);
            return keptBySeries.contains(number);
        });
    EXPECT_EQ(saved.saved, 1u);
    EXPECT_EQ(visibleFiles(night), (std::map<std::string, std::string>{
                                       {name(3), "another picture"},
                                       {"img_7.JPG", "an earlier JPEG"},
                                       {name(10), frameBytes(3)}}));
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{8, 9, 10}));
}

// A later pass of the start-up's save, on a disk that still refuses: it stops at the first frame
// the disk refuses, reading none after it, and says why; a frame that can never be saved in
// this run (one that lies, read first) is passed by, not taken for the disk's refusal. Once
// the disk takes files, the next pass saves the rest in the order they were taken.
TEST_F(HeldFramesTest, ALaterPassStopsAtTheFirstFrameTheDiskRefusesAndSaysWhy)
{
    for (int frame : {3, 4, 5})
        keep(frame, frameBytes(frame));
    // A held file cut short in its header, as a failing disk may leave one.
    put(heldFolder / "0-broken.held", "orbiscribe held frame 2\n12:/home/a/Nigh");
    auto frames = heldFramesLeftBehind(heldFolder, documents);
    ASSERT_EQ(frames.size(), 4u);
    std::atomic<int> writes{0};
    std::optional<detail::ScopedFileCallFaults> full;
    full.emplace([&](detail::FileCall call) -> std::error_code {
        if (call != detail::FileCall::write)
            return {};
        ++writes;
        return std::make_error_code(std::errc::no_space_on_device);
    });
    const auto refused = saveHeldFrames(frames, documents, naming, {}, {},
                                        /*stopAtFirstFailure=*/true);
    EXPECT_EQ(refused.saved, 0u);
    EXPECT_EQ(refused.remaining, 3u);
    EXPECT_EQ(refused.cause, std::errc::no_space_on_device);
    const std::vector<HeldFramesSaved::GivenUp> lies{
        {heldFolder / "0-broken.held", {}, make_error_code(HeldFrameError::damaged)}};
    EXPECT_EQ(refused.givenUp, lies) << "the file that lies is no refusal of the disk";
    EXPECT_EQ(writes, 1) << "one frame tried, none after it";

    full.reset();
    const auto saved = saveHeldFrames(frames, documents, naming, {}, {},
                                      /*stopAtFirstFailure=*/true);
    EXPECT_EQ(saved.saved, 3u);
    EXPECT_EQ(saved.remaining, 0u);
    EXPECT_EQ(saved.givenUp.size(), 1u) << "the file that lies stays";
    EXPECT_TRUE(fs::exists(heldFolder / "0-broken.held"));
    EXPECT_EQ(visibleFiles(night), (std::map<std::string, std::string>{{name(3), frameBytes(3)},
                                                                       {name(4), frameBytes(4)},
                                                                       {name(5), frameBytes(5)}}));
}

// Frames an earlier run held that no pass of this run can save: one whose folder lies outside
// Documents, and a file that is no held frame. The first pass names each, with its own cause
// (the damaged file as damaged), apart from the frame the full disk refuses; later passes
// neither read nor count them (were they read again, the files made good meanwhile would be
// saved now), and the frame the disk refused is saved once it has room. Their files stay for
// the next start.
TEST_F(HeldFramesTest, AHeldFrameThatCanNeverBeSavedIsTriedNoMoreInThisRun)
{
    keep(3, frameBytes(3));
    const auto outside = HeldFrames(heldFolder)
                             .keep({scratch.path() / "elsewhere", "img", 4, "DSC_4.NEF"},
                                   bytes(frameBytes(4)));
    ASSERT_TRUE(outside);
    const auto broken = heldFolder / "0-broken.held";
    put(broken, "orbiscribe held frame 2\n12:/home/a/Nigh");
    const auto frames = heldFramesLeftBehind(heldFolder, documents);
    ASSERT_EQ(frames.size(), 3u);

    std::optional<detail::ScopedFileCallFaults> full;
    full.emplace([](detail::FileCall call) -> std::error_code {
        return call == detail::FileCall::write
                   ? std::make_error_code(std::errc::no_space_on_device)
                   : std::error_code{};
    });
    std::mutex mutex;
    std::condition_variable_any changed;
    std::vector<HeldFramesSaved> reports;
    bool poked = false;
    HeldFramesRecovery recovery(
        frames, documents, naming, {},
        [&](const HeldFramesSaved &saved) {
            std::lock_guard lock(mutex);
            reports.push_back(saved);
            changed.notify_all();
        },
        [&](std::chrono::seconds, std::stop_token stop) {
            std::unique_lock lock(mutex);
            const bool woken = changed.wait(lock, stop, [&] { return poked; });
            poked = false;
            return woken;
        });
    const auto waitForReports = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        // Bounded only so that a hung recovery fails the test instead of the suite.
        return changed.wait_for(lock, std::chrono::seconds(60),
                                [&] { return reports.size() >= count; });
    };
    ASSERT_TRUE(waitForReports(1));
    {
        std::lock_guard lock(mutex);
        const auto &first = reports.front();
        EXPECT_EQ(first.saved, 0u);
        EXPECT_EQ(first.remaining, 1u) << "only the frame the disk refused waits for the disk";
        EXPECT_EQ(first.cause, std::errc::no_space_on_device);
        // In the order the frames were taken: the file that says nothing of its frame first.
        EXPECT_EQ(first.givenUp,
                  (std::vector<HeldFramesSaved::GivenUp>{
                      {broken, {}, make_error_code(HeldFrameError::damaged)},
                      {*outside, scratch.path() / "elsewhere" / naming("img", 4, "DSC_4.NEF"),
                       make_error_code(FileWriterError::urlOutsideOfDocuments)}}));
    }

    // The disk has room, and both files are made good: a pass that read them again would save
    // them now.
    full.reset();
    fs::copy_file(keep(5, frameBytes(5)), broken, fs::copy_options::overwrite_existing);
    fs::copy_file(keep(6, frameBytes(6)), *outside, fs::copy_options::overwrite_existing);
    for (const auto &entry : fs::directory_iterator(heldFolder))
        if (entry.path() != broken && entry.path() != *outside &&
            HeldFrames::readTarget(entry.path())->number >= 5)
            fs::remove(entry.path());
    {
        std::lock_guard lock(mutex);
        poked = true;
    }
    changed.notify_all();
    ASSERT_TRUE(waitForReports(2));
    {
        std::lock_guard lock(mutex);
        const auto &last = reports.back();
        EXPECT_EQ(last.saved, 1u);
        EXPECT_EQ(last.remaining, 0u);
        EXPECT_FALSE(last.cause);
        EXPECT_EQ(last.givenUp, reports.front().givenUp) << "each named once, as before";
    }
    EXPECT_EQ(visibleFiles(night), (std::map<std::string, std::string>{{name(3), frameBytes(3)}}))
        << "the given-up files were not read again";
    EXPECT_TRUE(fs::exists(broken));
    EXPECT_TRUE(fs::exists(*outside));
}

// Frames held under a collection name too long for the disk's file names (a name from before
// such names were refused): each is saved under its own number with as much of the name as fits,
// never cutting a letter in two, rather than held for good.
TEST_F(HeldFramesTest, AFrameWhoseNameTheDiskCannotHoldIsSavedUnderItsNumberWithANameThatFits)
{
    struct Case
    {
        const char *name;
        std::string collectionName;
    };
    std::string twoByteLetters;
    while (twoByteLetters.size() < 300)
        twoByteLetters += "\u00e9";
    const Case cases[] = {
        {"letters of one byte", std::string(250, 'm')},
        {"letters of two bytes", twoByteLetters},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(night);
        fs::create_directories(night);
        const auto kept = HeldFrames(heldFolder)
                              .keep({night, c.collectionName, 12, "DSC_0012.NEF"},
                                    bytes(frameBytes(12)));
        ASSERT_TRUE(kept);
        const auto saved = saveHeldFrames(heldFramesLeftBehind(heldFolder, documents), documents,
                                          naming);
        EXPECT_EQ(saved.saved, 1u);
        EXPECT_EQ(saved.remaining, 0u);
        EXPECT_TRUE(saved.givenUp.empty());
        EXPECT_FALSE(fs::exists(*kept)) << "no longer held";
        const auto files = visibleFiles(night);
        ASSERT_EQ(files.size(), 1u);
        const auto &[file, text] = *files.begin();
        EXPECT_EQ(text, frameBytes(12));
        EXPECT_LE(file.size(), 255u);
        EXPECT_TRUE(file.ends_with("_12.NEF")) << file;
        const auto keptName = file.substr(0, file.size() - std::string("_12.NEF").size());
        EXPECT_TRUE(c.collectionName.starts_with(keptName)) << "the start of its name";
        EXPECT_GT(keptName.size(), 200u);
        EXPECT_EQ(keptName.size() % (c.collectionName[0] == 'm' ? 1 : 2), 0u)
            << "no letter cut in two";
    }
}

// Reading a kept frame back: the bytes end where they were counted, whatever notes follow,
// and a file that lies about its count is refused, never read past its end.
TEST_F(HeldFramesTest, AKeptFrameReadsBackWithItsNotesAndAFileThatLiesIsRefused)
{
    const auto held = keep(12, std::string("ends in a newline and saving 3:abc\n"));
    ASSERT_FALSE(HeldFrames::noteSaving(held, name(12)));
    append(held, "\nsaving 99:cut");
    ASSERT_FALSE(HeldFrames::noteSaving(held, name(13)));
    const auto frame = HeldFrames::readFrame(held);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->bytes, bytes("ends in a newline and saving 3:abc\n"));
    EXPECT_EQ(frame->namesTried, (std::vector<std::string>{name(12), name(13)}));
    EXPECT_EQ(frame->target.number, 12u);
    EXPECT_EQ(HeldFrames::readTarget(held).value(), frame->target);
    EXPECT_EQ(HeldFrames::noteSaving(held, "../escape.NEF"), std::errc::invalid_argument);

    const std::string folder = night.string();
    const std::string header = "orbiscribe held frame 2\n" + std::to_string(folder.size()) + ":" +
                               folder + "\n3:img\n1:1\n5:a.NEF\n";
    for (const auto &[what, text] : std::vector<std::pair<std::string, std::string>>{
             {"more bytes counted than there are", header + "4:1000\nshort"},
             {"a count that is no number", header + "3:1x0\nabc"},
             {"no count", header},
             {"cut in its header", header.substr(0, 40)},
         }) {
        SCOPED_TRACE(what);
        put(heldFolder / "lying.held", text);
        EXPECT_FALSE(HeldFrames::readFrame(heldFolder / "lying.held"));
    }
}

// --- a real process killed while it saves held frames -----------------------------------------

/// Where the saving process is stopped: just before this call of its `occurrence`-th frame.
struct StopPoint
{
    const char *where;
    detail::FileCall call;
    int occurrence;
    /// Everything written so far reaches the disk first (the call stands for "after the sync
    /// before it").
    bool syncFirst = false;
};

/// Forks a process that saves the held frames as a start-up does and stops it at `stop` with
/// `signal`; answers whether it reached the point. One that hangs on its way is killed and fails
/// the test.
bool saveAndKill(const fs::path &heldFolder, const fs::path &documents, const StopPoint &stop,
                 int signal)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::close(ready[0]);
        std::atomic<int> seen{0};
        detail::ScopedFileCallFaults faults([&](detail::FileCall call) {
            if (call == stop.call && ++seen == stop.occurrence) {
                if (stop.syncFirst)
                    ::sync();
                const char byte = 'k';
                (void)!::write(ready[1], &byte, 1);
                for (;;)
                    ::pause();
            }
            return std::error_code{};
        });
        saveHeldFrames(heldFolder, documents, naming);
        ::_exit(3);
    }
    ::close(ready[1]);
    const auto reached = test::childBytes(ready[0], 1);
    ::close(ready[0]);
    if (!reached) {
        test::killAndReap(child);
        ADD_FAILURE() << "the saving process did not reach the point " << stop.where << ": "
                      << reached.error();
        return false;
    }
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// The start-up save killed (SIGKILL, or SIGTERM as a session's end sends it) before a frame's
// rename into Documents, after it, and after the folder's sync, then started again: each frame
// is saved once, under its number. Frame 3's own name is taken, so that the kill also lands in
// the save of a frame that must move.
TEST_F(HeldFramesTest, AStartKilledWhileSavingHeldFramesLeavesEachFrameOnceUnderItsNumber)
{
    const StopPoint points[] = {
        {"before the second frame's rename", detail::FileCall::rename, 2},
        {"after the second frame's rename, before the folder's sync", detail::FileCall::folderSync,
         2},
        {"after the second frame's folder sync, before its file goes", detail::FileCall::folderSync,
         2, /*syncFirst=*/true},
        {"before the moved frame's rename", detail::FileCall::rename, 5},
        {"after the moved frame's rename", detail::FileCall::folderSync, 5},
    };
    for (const int signal : {SIGKILL, SIGTERM}) {
        for (const auto &point : points) {
            SCOPED_TRACE(std::string(point.where) +
                         (signal == SIGKILL ? ", SIGKILL" : ", SIGTERM"));
            fs::remove_all(night);
            fs::remove_all(heldFolder);
            fs::create_directories(night);
            put(night / name(3), "another picture");
            for (int frame = 1; frame <= 5; ++frame)
                keep(frame, frameBytes(frame));

            ASSERT_TRUE(saveAndKill(heldFolder, documents, point, signal));
            const auto saved = saveHeldFrames(heldFolder, documents, naming);
            EXPECT_EQ(saved.remaining, 0u);
            EXPECT_EQ(visibleFiles(night),
                      (std::map<std::string, std::string>{{name(1), frameBytes(1)},
                                                          {name(2), frameBytes(2)},
                                                          {name(3), "another picture"},
                                                          {name(4), frameBytes(4)},
                                                          {name(5), frameBytes(5)},
                                                          {name(6), frameBytes(3)}}));
            EXPECT_EQ(filesIn(heldFolder), 0u);
        }
    }
}

// --- two copies started at once, saving the same held frames ---------------------------------

/// A copy of the program in a forked process that saves `frames` as a start-up that listed
/// them does. It tells the test what it reached, a byte each: 'p' when it stands at `pause`
/// (until goOn), 'w' when it is about to wait for a frame another copy is saving; at its end
/// 'e', then how many frames it saved. A copy that hangs is killed and fails the test.
class SavingCopy
{
public:
    SavingCopy(const std::vector<HeldFrameFile> &frames, const fs::path &documents,
               std::optional<StopPoint> pause = std::nullopt)
    {
        int said[2];
        int go[2];
        if (::pipe(said) != 0 || ::pipe(go) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(said[0]);
            ::close(go[1]);
            const auto tell = [&](char byte) { (void)!::write(said[1], &byte, 1); };
            std::atomic<int> seen{0};
            std::atomic<bool> toldWait{false};
            detail::ScopedFileCallFaults steps([&](detail::FileCall call) {
                if (call == detail::FileCall::lockWait && !toldWait.exchange(true))
                    tell('w');
                if (pause && call == pause->call && ++seen == pause->occurrence) {
                    tell('p');
                    char byte = 0;
                    (void)!::read(go[0], &byte, 1);
                }
                return std::error_code{};
            });
            const auto saved = saveHeldFrames(frames, documents, naming);
            tell('e');
            tell(static_cast<char>(saved.saved));
            ::_exit(0);
        }
        ::close(said[1]);
        ::close(go[0]);
        said_ = said[0];
        go_ = go[1];
    }
    ~SavingCopy()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(said_);
        ::close(go_);
    }

    /// What it says next; 0 where it ended or hung without a word, which fails the test.
    char next()
    {
        auto word = test::childBytes(said_, 1);
        if (word && *word == "e") {
            const auto count = test::childBytes(said_, 1);
            ended_ = count.has_value();
            count_ = count ? count->front() : 0;
            if (!count)
                word = std::unexpected(count.error());
        }
        if (!word) {
            if (pid_ > 0)
                test::killAndReap(std::exchange(pid_, -1));
            ADD_FAILURE() << "a saving copy: " << word.error();
            return 0;
        }
        return word->front();
    }
    void goOn() { (void)!::write(go_, "g", 1); }
    /// Waits for its end, letting it go on from where it stands: how many frames it saved;
    /// none where it did not end well.
    std::optional<int> saved()
    {
        for (char byte = ended_ ? 0 : next(); byte != 0 && !ended_; byte = next())
            if (byte == 'p')
                goOn();
        if (pid_ <= 0)
            return std::nullopt;
        int status = 0;
        ::waitpid(std::exchange(pid_, -1), &status, 0);
        if (!ended_ || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::nullopt;
        return count_;
    }

private:
    pid_t pid_ = -1;
    int said_ = -1;
    int go_ = -1;
    bool ended_ = false;
    char count_ = 0;
};

// Two copies of the program started at once, both of which listed the same held frames: frame 1
// goes under its own name, frame 2 must move (another picture has its name). The first copy
// stands at each step of its saves while the second comes to the same frame (and, where it
// can, writes it and stands before its file goes): the second waits for the first to finish
// that frame, and each frame is saved once, under one number, counted by the copy that saved
// it.
TEST_F(HeldFramesTest, TwoStartsRacingOverTheSameHeldFramesSaveEachFrameOnce)
{
    struct Race
    {
        const char *where;
        StopPoint first;
        std::optional<StopPoint> second{};
    };
    const Race races[] = {
        {"the first has written frame 1 under its own name, before its file goes",
         {"", detail::FileCall::folderSync, 1}},
        // Frame 2 is read, its openBeneath comes next: once in the first pass, once in the second.
        {"the first has read frame 2 again in its second pass, before it takes a number",
         {"", detail::FileCall::openBeneath, 3},
         StopPoint{"", detail::FileCall::folderSync, 1}},
        {"the first has noted frame 2's new number, before it writes it",
         {"", detail::FileCall::create, 2}},
        {"the first has written frame 2 under its new number, before its file goes",
         {"", detail::FileCall::folderSync, 2}},
    };
    for (const auto &race : races) {
        SCOPED_TRACE(race.where);
        fs::remove_all(night);
        fs::remove_all(heldFolder);
        fs::create_directories(night);
        put(night / name(2), "another picture");
        keep(1, frameBytes(1));
        keep(2, frameBytes(2));
        const auto frames = heldFramesLeftBehind(heldFolder, documents);
        ASSERT_EQ(frames.size(), 2u);

        SavingCopy first(frames, documents, race.first);
        ASSERT_EQ(first.next(), 'p');
        SavingCopy second(frames, documents, race.second);
        const char word = second.next();
        EXPECT_EQ(word, 'w') << "the second waits for the frame the first is saving";
        first.goOn();
        const auto savedByFirst = first.saved();
        // Had it not waited, it stood where it was to stand while the first ended.
        if (word == 'p')
            second.goOn();
        const auto savedBySecond = second.saved();
        ASSERT_TRUE(savedByFirst && savedBySecond);
        EXPECT_EQ(*savedByFirst + *savedBySecond, 2) << "each frame counted once, as saved";
        // Each file by what it holds, a frame by its number.
        std::map<std::string, std::string> held;
        for (auto [file, text] : visibleFiles(night))
            held[file] = text == frameBytes(1) ? "frame 1"
                         : text == frameBytes(2) ? "frame 2"
                                                 : text;
        EXPECT_EQ(held, (std::map<std::string, std::string>{{name(1), "frame 1"},
                                                            {name(2), "another picture"},
                                                            {name(3), "frame 2"}}));
        EXPECT_EQ(filesIn(heldFolder), 0u);
    }
}

// --- a copy ended while another copy's save of a frame hangs ----------------------------------

// Another copy's save of frame 2 hangs with the frame's lock held, as on a disk that stops
// answering; this copy's start-up save has saved frame 1 and waits for frame 2 when the program
// ends. The recovery's end, as the program's end makes it, ends that wait: frame 2 stays held
// byte for byte and is not in Documents; the next start saves it once, and frame 1 not again.
// Each copy is a process of its own, so that an end that waits without bound fails the test
// instead of hanging it.
TEST_F(HeldFramesTest, TheEndOfACopyWaitingForAFrameAnotherCopyHoldsLeavesTheFrameHeld)
{
    keep(1, frameBytes(1));
    const auto hanging = keep(2, frameBytes(2));
    const auto heldBefore = contents(hanging);
    const auto frames = heldFramesLeftBehind(heldFolder, documents);
    ASSERT_EQ(frames.size(), 2u);

    // The other copy: frame 2's lock, taken as its save takes it, and held until it is killed.
    int holding[2];
    ASSERT_EQ(::pipe(holding), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::close(holding[0]);
        const auto lock = detail::openLocked(hanging);
        (void)!::write(holding[1], lock ? "h" : "n", 1);
        for (;;)
            ::pause();
    }
    ::close(holding[1]);
    const auto holds = test::childBytes(holding[0], 1);
    ::close(holding[0]);
    if (!holds || *holds != "h") {
        test::killAndReap(other);
        FAIL() << "the other copy did not take frame 2's lock: "
               << (holds ? std::string("the lock was refused") : holds.error());
    }

    // This copy: its recovery starts, and ends once it is about to wait for frame 2.
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    const pid_t copy = ::fork();
    if (copy == 0) {
        ::close(said[0]);
        std::mutex mutex;
        std::condition_variable waiting;
        bool waits = false;
        detail::ScopedFileCallFaults steps([&](detail::FileCall call) {
            if (call == detail::FileCall::lockWait) {
                std::lock_guard lock(mutex);
                waits = true;
                waiting.notify_all();
            }
            return std::error_code{};
        });
        {
            HeldFramesRecovery recovery(frames, documents, naming, {}, {});
            std::unique_lock lock(mutex);
            waiting.wait(lock, [&] { return waits; });
        }
        (void)!::write(said[1], "e", 1);
        ::_exit(0);
    }
    ::close(said[1]);
    const auto ended = copy > 0 ? test::childBytes(said[0], 1)
                                : std::expected<std::string, std::string>(
                                      std::unexpect, "no process for this copy");
    ::close(said[0]);
    int status = 0;
    if (copy > 0 && ended)
        ::waitpid(copy, &status, 0);
    else if (copy > 0)
        test::killAndReap(copy);
    test::killAndReap(other);
    ASSERT_TRUE(ended) << "this copy's end did not end its wait for frame 2: " << ended.error();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(contents(hanging), heldBefore) << "frame 2 stays held as it was";
    EXPECT_EQ(visibleFiles(night),
              (std::map<std::string, std::string>{{name(1), frameBytes(1)}}));

    const auto saved = saveHeldFrames(heldFolder, documents, naming);
    EXPECT_EQ(saved.saved, 1u);
    EXPECT_EQ(saved.foundSaved, 0u);
    EXPECT_EQ(visibleFiles(night),
              (std::map<std::string, std::string>{{name(1), frameBytes(1)},
                                                  {name(2), frameBytes(2)}}));
    EXPECT_EQ(filesIn(heldFolder), 0u);
}

} // namespace
} // namespace orbiscribe
