// What an interrupted run leaves outside the Documents folder (videos begun in a folder of the
// photographer's, frames in a camera's download folder, a frame being kept when the run ended)
// and a held-frames folder the disk cannot read: each found at the next start, nothing of a
// running copy's touched, and nothing the program did not make.
#include "fixtures/common/ChildWords.h"
#include "fixtures/common/FileSizeLimit.h"
#include "fixtures/common/SmallFiles.h"
#include "fixtures/common/TemporaryFolder.h"
#include "library/DownloadFolderLeftovers.h"
#include "library/ExportMove.h"
#include "library/HeldFrames.h"
#include "library/HeldFramesLeftBehind.h"
#include "library/HeldFramesSaved.h"
#include "library/RecordedFolders.h"
#include "library/TemporaryItemFolder.h"
#include "library/detail/FileOperations.h"
#include "platform/storage/DownloadFolder.h"
#include "platform/storage/NoteFields.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;

using test::bytes;
using test::contents;
using test::put;

/// A copy of the program in a process of its own: runs `work` in a forked child, which then
/// writes the line it answers to the parent and waits to be killed. Within `work`, standHere()
/// says a line at once and waits there. A copy that hangs before it says its line is killed and
/// fails the test.
class OtherCopy
{
public:
    explicit OtherCopy(const std::function<std::string()> &work)
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ends[0]);
            childEnd() = ends[1];
            standHere(work());
        }
        ::close(ends[1]);
        // The child's word, read whole: it stands where it is to be killed once it has said it.
        auto said = test::childLine(ends[0]);
        ::close(ends[0]);
        if (said) {
            said_ = std::move(*said);
        } else {
            kill();
            ADD_FAILURE() << "the other copy said nothing of its work: " << said.error();
        }
    }
    ~OtherCopy() { kill(); }

    const std::string &said() const { return said_; }
    /// The parts of what it said, as "a|b|c" gives them.
    std::vector<std::string> saidParts() const
    {
        std::vector<std::string> parts(1);
        for (const char c : said_) {
            if (c == '|')
                parts.emplace_back();
            else
                parts.back().push_back(c);
        }
        return parts;
    }
    /// Kills the copy (SIGKILL: nothing of its own runs) and waits until it has gone.
    void kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

    /// In the child: says `line` and waits where it stands to be killed.
    [[noreturn]] static void standHere(const std::string &line)
    {
        const std::string text = line + "\n";
        (void)!::write(childEnd(), text.data(), text.size());
        for (;;)
            ::pause();
    }

private:
    static int &childEnd()
    {
        static int end = -1;
        return end;
    }

    pid_t pid_ = -1;
    std::string said_;
};

std::string naming(const std::string &collection, std::uint64_t number,
                   const std::string &suggested)
{
    return collection + "_" + std::to_string(number) + fs::path(suggested).extension().string();
}

/// Dates `item`, and all it holds, a year back.
void makeOld(const fs::path &item)
{
    test::dateBack(item, std::chrono::hours(24 * 365));
}

/// Writes `bytes` into `folder` as a camera's download is written there, whole.
std::string download(const fs::path &folder, const std::string &name, const std::string &text)
{
    auto file = DownloadFile::begin(folder, name, text.size());
    if (!file)
        return "begin: " + file.error().message();
    if (const auto error = file->write(bytes(text)))
        return "write: " + error.message();
    if (const auto error = file->finish())
        return "finish: " + error.message();
    return {};
}

/// Makes a download folder in `temporary` and writes `text` into it as `name`, whole; answers
/// the folder, or why it could not.
std::string downloadInNewFolder(const fs::path &temporary, const std::string &name,
                                const std::string &text)
{
    const auto folder = makeDownloadFolder(temporary);
    if (!folder)
        return folder.error().message();
    const auto error = download(*folder, name, text);
    return error.empty() ? folder->string() : error;
}

std::size_t countIn(const fs::path &folder)
{
    std::size_t count = 0;
    std::error_code error;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(folder, error))
        ++count;
    return count;
}

/// Whether `folder` holds a file or folder not hidden.
std::size_t countVisibleIn(const fs::path &folder)
{
    std::size_t count = 0;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(folder, error))
        count += entry.path().filename().string().starts_with(".") ? 0 : 1;
    return count;
}

/// The place of a start: its temporary folder, Documents, and the private folders beside the
/// settings (the records of folders outside Documents, the held frames).
struct StartPlace
{
    StartPlace()
    {
        fs::create_directories(temporary);
        fs::create_directories(documents);
        fs::create_directories(videos);
    }

    /// The frames held, each as "folder in Documents, collection, number, suggested name,
    /// bytes".
    std::vector<std::string> heldFrames() const
    {
        std::vector<std::string> frames;
        std::error_code error;
        for (const auto &entry : fs::directory_iterator(heldFolder, error)) {
            const auto frame = HeldFrames::read(entry.path());
            if (!frame)
                continue;
            const auto &[target, frameBytes] = *frame;
            frames.push_back(target.folder.lexically_relative(documents).string() + " " +
                             target.collectionName + " " + std::to_string(target.number) + " " +
                             target.suggestedFileName + " " +
                             std::string(reinterpret_cast<const char *>(frameBytes.data()),
                                         frameBytes.size()));
        }
        std::ranges::sort(frames);
        return frames;
    }

    /// What a start does outside Documents, everything counted as stale.
    void start()
    {
        swept = RecordedFolderLeftovers(records, std::chrono::seconds(0)).sweep();
        downloads = DownloadFolderLeftovers(temporary, held, documents).clear();
    }

    test::TemporaryFolder home;
    fs::path temporary = home / "tmp";
    fs::path documents = home / "Documents";
    fs::path videos = home / "Videos";
    fs::path records = home / "config" / "outside-folders";
    fs::path heldFolder = home / "config" / "held-frames";
    HeldFrames held{heldFolder};
    RecordedFoldersSwept swept;
    StaleDownloads downloads;
};

struct StartTest : testing::Test, StartPlace
{
};

// ---- A held-frames folder the disk cannot read ----

// The listing of the held-frames folder fails (a failing disk answers EIO to the read of its
// names): no exception ends the start, the fault is answered, and the frames stay for a start
// that can read them.
TEST(HeldFramesLeftBehind, AFolderThatCannotBeReadIsNamedAndTheStartGoesOn)
{
    test::TemporaryFolder home;
    const auto documents = home / "Documents";
    const auto heldFolder = home / "held-frames";
    fs::create_directories(documents);
    HeldFrames held(heldFolder);
    ASSERT_TRUE(held.keep({documents / "Night", "m42", 7, "DSC_0007.NEF"}, bytes("frame 7")));

    {
        detail::ScopedFileCallFaults failingDisk([](detail::FileCall call) {
            return call == detail::FileCall::list ? std::make_error_code(std::errc::io_error)
                                                  : std::error_code{};
        });
        std::error_code unreadable;
        EXPECT_TRUE(heldFramesLeftBehind(heldFolder, documents, unreadable).empty());
        EXPECT_EQ(unreadable, std::errc::io_error);
    }
    std::error_code unreadable;
    const auto frames = heldFramesLeftBehind(heldFolder, documents, unreadable);
    EXPECT_FALSE(unreadable);
    ASSERT_EQ(frames.size(), 1u) << "the frame stayed for a start that reads the folder";
    EXPECT_EQ(frames[0].target.number, 7u);
    EXPECT_FALSE(heldFramesLeftBehind(home / "never-made", documents, unreadable).size());
    EXPECT_FALSE(unreadable) << "a folder never made holds no frame and is no fault";
}

// ---- A frame being kept when the run ended ----

// A camera that keeps nothing once it has handed a shot over: the held file is the frame's only
// copy, and the run is killed (a real process) at each step of its keeping, the held-frames
// folder's disk slow enough for the kill to land there. A file that is whole by then (its
// header counts the frame's bytes, and every one is there) is held and saved once at the next
// start, under its number, however often the start runs; one the kill left before its bytes
// were there goes, nothing of it is saved, and the start names its frame lost.
TEST_F(StartTest, AKillDuringAFramesKeepingLeavesItOnceUnderItsNumberWhereItWasWhole)
{
    struct Case
    {
        const char *name;
        detail::FileCall killedAt;
        bool whole;
    };
    const Case cases[] = {
        {"before its bytes are written", detail::FileCall::write, false},
        {"while its bytes go to the disk", detail::FileCall::fsync, true},
        {"before it takes its name", detail::FileCall::rename, true},
        {"before its name reaches the disk", detail::FileCall::folderSync, true},
    };
    const std::string frame = test::rawFrameBytes("raw frame 7\n", 50'000);
    const auto night = documents / "Night";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(heldFolder);
        fs::remove_all(night);
        fs::create_directories(night);
        OtherCopy copy([&] {
            detail::ScopedFileCallFaults slowDisk([&](detail::FileCall call) {
                if (call == c.killedAt)
                    OtherCopy::standHere("kept so far");
                return std::error_code{};
            });
            const auto file = held.keep({night, "img", 7, "DSC_0007.NEF"}, bytes(frame));
            return file ? std::string("kept whole") : file.error().message();
        });
        ASSERT_EQ(copy.said(), "kept so far");
        copy.kill();

        // Its file said nothing yet of where the frame belonged.
        EXPECT_EQ(findHeldFramesLeftBehind(heldFolder, documents).lost,
                  c.whole ? std::vector<std::optional<HeldFrameTarget>>()
                          : std::vector<std::optional<HeldFrameTarget>>{std::nullopt});
        for (int start = 0; start < 2; ++start) {
            const auto saved = saveHeldFrames(heldFolder, documents, naming);
            EXPECT_EQ(saved.saved, c.whole && start == 0 ? 1u : 0u) << "start " << start;
            EXPECT_TRUE(saved.givenUp.empty());
        }
        EXPECT_EQ(countIn(night), c.whole ? 1u : 0u);
        if (c.whole) {
            EXPECT_EQ(contents(night / "img_7.NEF"), frame) << "once, under its number";
        }
        EXPECT_EQ(countIn(heldFolder), 0u) << "nothing is left to save or to remove";
    }
}

// What the held-frames folder holds beside a keeping cut short: a partial whose header or
// bytes are cut short goes (its frame was still in memory), one that is whole is held; a file
// of anyone else's under a name like a partial's, and a held frame's own file, stay.
TEST_F(StartTest, OnlyAPartialOfTheProgramsKeepingIsTakenAndOnlyAWholeOneIsHeld)
{
    const auto night = documents / "Night";
    ASSERT_TRUE(held.keep({night, "img", 3, "DSC_0003.NEF"}, bytes("raw frame 3")));
    ASSERT_TRUE(held.keep({night, "img", 4, "DSC_0004.NEF"}, bytes("raw frame 4")));
    std::vector<fs::path> kept;
    for (const auto &entry : fs::directory_iterator(heldFolder))
        kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 2u);
    std::ranges::sort(kept, [](const fs::path &a, const fs::path &b) {
        return HeldFrames::readTarget(a)->number < HeldFrames::readTarget(b)->number;
    });
    // Frame 3 as a keeping cut short leaves it: whole, and with its last bytes missing.
    const auto partialOf = [&](const fs::path &file, const std::string &tag) {
        return heldFolder / ("." + file.filename().string() + "." + tag + ".partial");
    };
    const std::string whole = contents(kept[0]);
    fs::rename(kept[0], partialOf(kept[0], "1-0"));
    put(partialOf(kept[0], "2-0"), whole.substr(0, whole.size() - 4));
    put(partialOf(kept[0], "3-0"), whole.substr(0, 10));
    put(partialOf(kept[0], "4-0"), "");
    const std::map<fs::path, std::string> others = {
        {kept[1], contents(kept[1])},
        {partialOf(kept[1], "5-0"), "another program's notes"},
        {heldFolder / ".notes.txt.6-0.partial", whole},
        {heldFolder / "readme.txt", "not a frame"},
        // Files of someone else's under a held frame's ending, or its very name: no held frames.
        {heldFolder / "holiday.held", "\x89PNG\r\n\x1a\n a picture"},
        {heldFolder / "7-7.held", "orbiscribe notes\n"},
        {heldFolder / "8-8.held", ""},
    };
    for (const auto &[file, text] : others)
        put(file, text);

    const auto frames = heldFramesLeftBehind(heldFolder, documents);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].target.number, 3u);
    EXPECT_EQ(frames[1].target.number, 4u);
    EXPECT_EQ(HeldFrames::read(frames[0].file)->second, bytes("raw frame 3"));
    for (const auto &tag : {"1-0", "2-0", "3-0", "4-0"})
        EXPECT_FALSE(fs::exists(partialOf(kept[0], tag))) << tag;
    for (const auto &[file, text] : others)
        EXPECT_EQ(contents(file), text) << file;
}

// A keeping cut off before the frame was whole: the frame was in the run's memory only and is
// lost with it. The start removes what the keeping left and names the frame lost, by where it
// was to go as far as its file says; a frame a held file holds whole is no loss (a start cut
// short while it kept a frame of a camera's download folder, which the next start kept again).
TEST_F(StartTest, AFrameWhoseKeepingWasCutOffIsNamedLost)
{
    const auto night = documents / "Night";
    const HeldFrameTarget seven{night, "img", 7, "DSC_0007.NEF"};
    struct Case
    {
        const char *name;
        /// How much of the held file the keeping wrote.
        std::size_t (*written)(std::size_t whole);
        /// Whether the frame is held whole besides.
        bool heldWhole;
        std::vector<std::optional<HeldFrameTarget>> lost;
    };
    const Case cases[] = {
        {"cut off in its bytes", [](std::size_t whole) { return whole - 700; }, false, {seven}},
        {"cut off in the line that says where it belongs", [](std::size_t) -> std::size_t {
             return 40;
         },
         false, {std::nullopt}},
        {"cut off before its first byte", [](std::size_t) -> std::size_t { return 0; }, false,
         {std::nullopt}},
        {"cut off in its bytes, and held whole again", [](std::size_t whole) {
             return whole - 700;
         },
         true, {}},
    };
    const std::string frame = test::rawFrameBytes("raw frame 7\n", 20'000);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(heldFolder);
        const auto kept = held.keep(seven, bytes(frame));
        ASSERT_TRUE(kept);
        const std::string whole = contents(*kept);
        const auto partial = heldFolder / ("." + kept->filename().string() + ".12-3.partial");
        put(partial, whole.substr(0, c.written(whole.size())));
        if (!c.heldWhole)
            fs::remove(*kept);

        const auto found = findHeldFramesLeftBehind(heldFolder, documents);
        EXPECT_EQ(found.lost, c.lost);
        EXPECT_EQ(found.frames.size(), c.heldWhole ? 1u : 0u);
        EXPECT_FALSE(fs::exists(partial));
        EXPECT_TRUE(findHeldFramesLeftBehind(heldFolder, documents).lost.empty())
            << "named once, by the start that removed it";
    }
}

// ---- Videos begun in a folder outside Documents ----

/// What a run of a timelapse begins in `folder`: recorded first, then the video, cut off.
std::string beginVideo(const fs::path &records, const fs::path &folder)
{
    static OutsideFolders *outside = nullptr; // the copy's own, for the copy's whole life
    outside = new OutsideFolders(records);
    if (const auto error = outside->record(folder))
        return "record: " + error.message();
    auto item = TemporaryItemFolder::make(folder);
    if (!item)
        return "folder: " + item.error().message();
    if (const auto error = item->write("video.mp4", bytes("the first frames of a video")))
        return "write: " + error.message();
    return item->path().string();
}

// A run killed while it made a video in a folder of the photographer's leaves the cut-off
// video hidden there; the next start clears it, the ".temporary" it made for it, and its
// record, once the copy has gone and the video has not changed for a while, and never while
// it runs.
TEST_F(StartTest, AVideoCutOffByAKillIsClearedAtTheNextStartOnceItsCopyHasGone)
{
    put(videos / "earlier.mp4", "a video saved earlier");

    OtherCopy copy([&] { return beginVideo(records, videos); });
    const fs::path video = fs::path(copy.said()) / "video.mp4";
    ASSERT_TRUE(fs::exists(video)) << copy.said();

    auto cleared = RecordedFolderLeftovers(records, std::chrono::seconds(0)).sweep();
    EXPECT_EQ(cleared.removed, 0u);
    EXPECT_TRUE(fs::exists(video)) << "the copy still works there";

    copy.kill();
    cleared = RecordedFolderLeftovers(records).sweep();
    EXPECT_EQ(cleared.removed, 0u);
    EXPECT_TRUE(fs::exists(video)) << "changed a moment ago: a copy may be writing it";
    EXPECT_EQ(countIn(records), 1u) << "its record stays for a later start";

    cleared = RecordedFolderLeftovers(records, std::chrono::seconds(0)).sweep();
    EXPECT_EQ(cleared.removed, 1u);
    EXPECT_TRUE(cleared.failed.empty());
    EXPECT_FALSE(fs::exists(videos / ".temporary")) << "nothing hidden is left";
    EXPECT_EQ(contents(videos / "earlier.mp4"), "a video saved earlier");
    EXPECT_EQ(countIn(records), 0u) << "the record goes once its folder is clear";
}

// The record is whole on the disk before anything is begun, one per folder for the copy's life;
// a folder that has gone needs no clearing, and another copy's folder stays whole even where a
// gone copy recorded it too. Copies forked one after the other make records of their own.
TEST_F(StartTest, RecordsStayLockedByTheirCopyAndGoOnceNothingIsLeft)
{
    const auto shared = home / "Shared";
    const auto vanished = home / "Vanished";
    fs::create_directories(shared);
    fs::create_directories(vanished);

    OtherCopy running([&] { return beginVideo(records, shared); });
    ASSERT_TRUE(fs::exists(fs::path(running.said()) / "video.mp4")) << running.said();
    OtherCopy killed([&] {
        OutsideFolders &gone = *new OutsideFolders(records);
        const bool recorded = !gone.record(shared) && !gone.record(shared) &&
                              !gone.record(vanished);
        return std::string(recorded ? "recorded" : "not recorded");
    });
    ASSERT_EQ(killed.said(), "recorded");
    killed.kill();
    EXPECT_EQ(countIn(records), 3u) << "one record a folder and copy";
    fs::remove_all(vanished);

    const auto cleared = RecordedFolderLeftovers(records, std::chrono::seconds(0)).sweep();
    EXPECT_EQ(cleared.removed, 0u);
    EXPECT_TRUE(cleared.failed.empty());
    EXPECT_TRUE(fs::exists(fs::path(running.said()) / "video.mp4"));
    EXPECT_EQ(countIn(records), 2u) << "the running copy's and the gone one's of the same folder";
}

// A record is made, then locked: one found unlocked and unfinished may be another copy's in
// that moment, and stays; one that has stood so for long was cut short by a kill, and goes.
TEST_F(StartTest, ARecordBeingMadeStaysAndOneAKillCutShortGoes)
{
    fs::create_directories(records);
    const auto write = [&](const std::string &name, const std::string &text) {
        std::ofstream(records / name) << text;
        return records / name;
    };
    write(".0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.partial", "");
    write("1A2B3C4D-5E6F-4708-9A1B-2C3D4E5F6A7B", "");
    test::dateBack(write(".2B3C4D5E-6F70-4819-AB2C-3D4E5F6A7B8C.partial", "/home/astro/Vid"),
                   std::chrono::hours(1));
    test::dateBack(write("3C4D5E6F-7081-492A-BC3D-4E5F6A7B8C9D", ""), std::chrono::hours(1));

    const auto cleared = RecordedFolderLeftovers(records, std::chrono::seconds(0)).sweep();
    EXPECT_TRUE(cleared.failed.empty());
    EXPECT_TRUE(fs::exists(records / ".0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.partial"));
    EXPECT_TRUE(fs::exists(records / "1A2B3C4D-5E6F-4708-9A1B-2C3D4E5F6A7B"));
    EXPECT_FALSE(fs::exists(records / ".2B3C4D5E-6F70-4819-AB2C-3D4E5F6A7B8C.partial"));
    EXPECT_FALSE(fs::exists(records / "3C4D5E6F-7081-492A-BC3D-4E5F6A7B8C9D"));
}

// A normal end: the records go, and with them a ".temporary" the program made once nothing is
// in it. One it found stays with all it holds; a record stays where an item of the program's
// own is still left, for the next start to clear.
TEST_F(StartTest, ANormalEndDropsItsRecordsAndTheTemporaryFolderItMadeOnceEmpty)
{
    const auto found = home / "Found";
    put(found / ".temporary/notes.txt", "another program's");
    const auto unfinished = home / "Unfinished";
    fs::create_directories(unfinished);
    {
        OutsideFolders outside(records);
        for (const auto &folder : {videos, found, unfinished})
            ASSERT_FALSE(outside.record(folder));
        // Saved or discarded, as a video's screen does at its end; one left behind.
        for (const auto &folder : {videos, found}) {
            auto item = TemporaryItemFolder::make(folder);
            ASSERT_TRUE(item);
            ASSERT_FALSE(item->remove());
        }
        ASSERT_TRUE(TemporaryItemFolder::make(unfinished));
        EXPECT_EQ(countIn(records), 3u);
    }
    EXPECT_FALSE(fs::exists(videos / ".temporary"));
    EXPECT_EQ(contents(found / ".temporary/notes.txt"), "another program's");
    EXPECT_EQ(countIn(found / ".temporary"), 1u);
    EXPECT_EQ(countIn(records), 1u) << "only the folder with an item left";

    const auto cleared = RecordedFolderLeftovers(records, std::chrono::seconds(0)).sweep();
    EXPECT_EQ(cleared.removed, 1u);
    EXPECT_FALSE(fs::exists(unfinished / ".temporary"));
    EXPECT_EQ(countIn(records), 0u);
}

// ---- A finished video moved to another disk ----

/// Where a kill lands in the move of a finished video to a folder on another disk: at the first
/// write of the copy, or once the whole copy stands under its hidden name, its source not yet
/// removed.
struct MoveKill
{
    const char *name;
    detail::FileCall at;
    /// Whether the copy recorded the folder before the move, as the program does.
    bool recorded = true;
};

/// What a copy of the program does when a timelapse is saved to `to` on another disk (every
/// rename across answers EXDEV): records the folder, makes the video in Documents, and moves it,
/// to be killed where `kill` says.
std::string moveVideoKilledAt(const StartPlace &place, const fs::path &to, const MoveKill &kill)
{
    auto &outside = *new OutsideFolders(place.records); // the copy's own, for its whole life
    if (kill.recorded)
        if (const auto error = outside.record(to.parent_path()))
            return "record: " + error.message();
    auto item = TemporaryItemFolder::make(place.documents);
    if (!item)
        return "folder: " + item.error().message();
    if (const auto error = item->write("tl-x.mp4", bytes("a whole timelapse")))
        return "write: " + error.message();
    auto crossed = std::make_shared<bool>(false);
    new detail::ScopedFileCallFaults([crossed, at = kill.at](detail::FileCall call) {
        if (call == detail::FileCall::rename && !*crossed) {
            *crossed = true;
            return std::make_error_code(std::errc::cross_device_link);
        }
        if (call == at)
            OtherCopy::standHere("killed");
        return std::error_code{};
    });
    const auto error = moveReplacing(item->path() / "tl-x.mp4", to);
    return "moved, not killed: " + error.message();
}

// A timelapse killed while it moves to another disk leaves a hidden copy in the chosen folder,
// cut off or whole. The next start clears it there, once its copy has gone, as it clears the
// program's other leftovers: it is proven the program's own by its tagged name and by the
// folder's record, and the photographer's files beside it stay byte for byte, those under a
// name like it, earlier versions' hidden copies, a folder and a link too. A folder that was
// not recorded is not the program's to clear.
TEST_F(StartTest, AVideoCutOffInItsMoveToAnotherDiskIsClearedThereAtTheNextStart)
{
    const MoveKill kills[] = {
        {"at the copy's first write", detail::FileCall::write},
        {"once the whole copy is hidden there", detail::FileCall::folderSync},
        {"in a folder never recorded", detail::FileCall::folderSync, /*recorded=*/false},
    };
    for (const auto &kill : kills) {
        SCOPED_TRACE(kill.name);
        const auto chosen = home / "Elsewhere";
        const std::map<fs::path, std::string> theirs = {
            {chosen / "earlier.mp4", "a video saved earlier"},
            {chosen / ".tl-x.mp4.2971215073", "an earlier version's hidden copy"},
            {chosen / ".holiday.mp4.1-2.partial", "a look-alike of the user's"},
            {chosen / ".tl-x.mp4.orbiscribe-1-2.partial/clip.mp4", "in a folder"},
        };
        for (const auto &[file, text] : theirs)
            put(file, text);
        const auto link = chosen / ".victim.mp4.orbiscribe-3-4.partial";
        put(home / "victim.mp4", "keep me");
        fs::create_symlink(home / "victim.mp4", link);
        makeOld(chosen);
        const auto before = countIn(chosen);

        OtherCopy copy([&] { return moveVideoKilledAt(*this, chosen / "tl-x.mp4", kill); });
        ASSERT_EQ(copy.said(), "killed");
        copy.kill();
        EXPECT_EQ(countIn(chosen), before + 1) << "the copy left one hidden file";
        EXPECT_FALSE(fs::exists(chosen / "tl-x.mp4"));

        start();
        EXPECT_TRUE(swept.failed.empty());
        EXPECT_EQ(swept.removed, kill.recorded ? 1u : 0u);
        EXPECT_EQ(countIn(chosen), kill.recorded ? before : before + 1);
        for (const auto &[file, text] : theirs)
            EXPECT_EQ(contents(file), text) << file;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(contents(home / "victim.mp4"), "keep me");
        EXPECT_EQ(countIn(records), 0u) << "no record is left for a later start";
        fs::remove_all(chosen);
    }
}

// ---- What a start finds beside its own leftovers ----

// A copy killed while it made a video in Videos and while a camera's frame waited in its
// download folder leaves the program's own; beside them stand other programs' things, one kind
// a row. The start clears the program's own and holds its frame, and leaves every file of
// others as it was, byte for byte: nothing is judged by its name alone, and no link is
// followed. A whole file of others in its own download folder, which no note names, is held
// (and said) all the same, in case it is a frame: it stays where it is too.
TEST_F(StartTest, AStartLeavesEveryFileItDidNotMakeAsItWasAndClearsItsOwn)
{
    /// What the killed copy left: its video's folder, its download folder, and a download
    /// folder of its own made elsewhere (for a link to lead to).
    struct Left
    {
        fs::path video;
        fs::path download;
        fs::path elsewhere;
    };
    struct Case
    {
        const char *name;
        /// Sets out others' things before the copy runs, and after it was killed; answers
        /// the files of others to find again.
        std::function<std::vector<fs::path>(StartPlace &)> before;
        std::function<std::vector<fs::path>(StartPlace &, const Left &)> after;
        /// Whether the start may reach the video: not through a link.
        bool videoCleared = true;
        /// Whether the download folder goes: only with nothing of others in it.
        bool downloadFolderGoes = true;
        /// The files of others in the download folder that no note names, held all the same
        /// (and said) as they are whole under names of their own.
        std::vector<std::string> alsoHeld = {};
    };
    const auto none = [](StartPlace &) { return std::vector<fs::path>(); };
    const auto noneAfter = [](StartPlace &, const Left &) { return std::vector<fs::path>(); };
    const Case cases[] = {
        {"another program's files, old and new, in a .temporary the program found",
         [](StartPlace &t) {
             put(t.videos / ".temporary/notes.txt", "a year-old note");
             makeOld(t.videos / ".temporary/notes.txt");
             put(t.videos / ".temporary/cache/index.db", "another tool's cache");
             const auto named = t.videos / ".temporary/0D4C2A3E-7F1B-4C2D-9E8F-0A1B2C3D4E5F";
             put(named / "data.bin", "a folder named like the program's");
             makeOld(named);
             return std::vector<fs::path>{t.videos / ".temporary/notes.txt",
                                          t.videos / ".temporary/cache/index.db",
                                          named / "data.bin"};
         },
         noneAfter},
        {"another program's file put in the .temporary the program made", none,
         [](StartPlace &t, const Left &) {
             put(t.videos / ".temporary/later.txt", "put there after the program made it");
             return std::vector<fs::path>{t.videos / ".temporary/later.txt"};
         }},
        {"a record naming another folder", none,
         [](StartPlace &t, const Left &) {
             const auto other = t.home / "Other";
             put(other / ".temporary/old.txt", "an old file of another program's");
             put(other / ".temporary/sub/picture.jpg", "a picture");
             const auto named = other / ".temporary/1E2D3C4B-5A69-4788-9766-554433221100";
             put(named / "video.mp4", "a folder named like the program's");
             makeOld(other / ".temporary");
             // As an old or an edited record names it: a copy that has ended recorded it.
             std::ofstream(t.records / "0A1B2C3D-0000-4000-8000-000000000000") << other.string();
             return std::vector<fs::path>{other / ".temporary/old.txt",
                                          other / ".temporary/sub/picture.jpg",
                                          named / "video.mp4"};
         }},
        {"a recorded folder that became a link", none,
         [](StartPlace &t, const Left &left) {
             const auto moved = t.home / "Moved";
             fs::rename(t.videos, moved);
             fs::create_directory_symlink(moved, t.videos);
             put(moved / ".temporary/other.txt", "another program's");
             makeOld(moved);
             return std::vector<fs::path>{
                 moved / ".temporary/other.txt",
                 moved / ".temporary" / left.video.filename() / "video.mp4"};
         },
         /*videoCleared=*/false},
        {"a folder named like a download folder that the program did not make", none,
         [](StartPlace &t, const Left &) {
             const auto folder = t.temporary / "orbiscribe-AbC123";
             put(folder / "note.txt", "a text note, no frame");
             put(folder / "sub/picture.jpg", "a picture in a subfolder");
             put(folder / "DSC_0007.NEF", "no frame of ours");
             fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
             makeOld(folder);
             return std::vector<fs::path>{folder / "note.txt", folder / "sub/picture.jpg",
                                          folder / "DSC_0007.NEF"};
         }},
        {"a link named like a download folder, to one of the program's", none,
         [](StartPlace &t, const Left &left) {
             fs::create_directory_symlink(left.elsewhere, t.temporary / "orbiscribe-LiNk00");
             return std::vector<fs::path>{left.elsewhere / "DSC_0050.NEF"};
         }},
        {"files of others in the program's own download folder", none,
         [](StartPlace &, const Left &left) {
             put(left.download / "notes.txt", "the photographer's note");
             put(left.download / "DSC_0099.NEF", "not from the camera");
             makeOld(left.download);
             return std::vector<fs::path>{left.download / "notes.txt",
                                          left.download / "DSC_0099.NEF"};
         },
         true, /*downloadFolderGoes=*/false,
         {". DSC_0099 1 DSC_0099.NEF not from the camera",
          ". notes 1 notes.txt the photographer's note"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StartPlace t;
        std::vector<fs::path> foreign = c.before(t);
        OtherCopy copy([&] {
            const auto video = beginVideo(t.records, t.videos);
            const auto folder = makeDownloadFolder(t.temporary);
            fs::create_directories(t.home / "elsewhere");
            const auto elsewhere = makeDownloadFolder(t.home / "elsewhere");
            if (!folder || !elsewhere)
                return std::string("no download folder");
            for (const auto &error : {download(*folder, "DSC_0042.NEF", "raw frame 42"),
                                      download(*elsewhere, "DSC_0050.NEF", "raw frame 50")})
                if (!error.empty())
                    return error;
            return video + "|" + folder->string() + "|" + elsewhere->string();
        });
        const auto parts = copy.saidParts();
        ASSERT_EQ(parts.size(), 3u) << copy.said();
        copy.kill();
        const Left left{parts[0], parts[1], parts[2]};
        const auto later = c.after(t, left);
        foreign.insert(foreign.end(), later.begin(), later.end());
        std::map<fs::path, std::string> before;
        for (const auto &file : foreign)
            before[file] = contents(file);

        t.start();

        for (const auto &[file, text] : before) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << file;
            EXPECT_EQ(contents(file), text) << file;
        }
        EXPECT_EQ(fs::exists(left.video), !c.videoCleared);
        EXPECT_TRUE(t.swept.failed.empty());
        auto frames = c.alsoHeld;
        frames.push_back(". DSC_0042 1 DSC_0042.NEF raw frame 42");
        std::ranges::sort(frames);
        EXPECT_EQ(t.heldFrames(), frames);
        EXPECT_EQ(t.downloads.unnoted.size(), c.alsoHeld.size());
        EXPECT_FALSE(fs::exists(left.download / "DSC_0042.NEF"));
        EXPECT_EQ(fs::exists(left.download), !c.downloadFolderGoes);
        EXPECT_TRUE(t.downloads.failed.empty());
        EXPECT_EQ(t.downloads.cutOff, 0u);
    }
}

// ---- Camera download folders left by a kill ----

// A copy killed with a frame in its download folder: while it runs the folder is its own; once
// it has gone the frame is held (then saved as any held frame) and the folder goes.
TEST_F(StartTest, AFrameLeftByAKillIsHeldOnceItsCopyHasGoneAndThenSaved)
{
    OtherCopy copy([&] { return downloadInNewFolder(temporary, "DSC_0042.NEF", "raw frame 42"); });
    const fs::path folder = copy.said();
    ASSERT_TRUE(fs::exists(folder / "DSC_0042.NEF")) << copy.said();
    EXPECT_EQ(folder.parent_path(), temporary);

    start();
    EXPECT_EQ(downloads.folders, 0u);
    EXPECT_TRUE(fs::exists(folder / "DSC_0042.NEF")) << "the running copy's folder is untouched";
    EXPECT_TRUE(heldFrames().empty());

    copy.kill();
    start();
    EXPECT_EQ(downloads.folders, 1u);
    EXPECT_EQ(downloads.kept, 1u);
    EXPECT_TRUE(downloads.failed.empty());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(heldFrames(), std::vector<std::string>{". DSC_0042 1 DSC_0042.NEF raw frame 42"});

    // The start saves it with the frames held, under the camera's name for it.
    const auto saved = saveHeldFrames(heldFolder, documents, naming);
    EXPECT_EQ(saved.saved, 1u);
    EXPECT_EQ(contents(documents / "DSC_0042_1.NEF"), "raw frame 42");
}

// A camera's file is written under a name that says it is incomplete until it is whole. A copy
// killed during a download (a real process) leaves no first bytes under the camera's name: a
// download cut off is no frame, and goes; one whose every byte arrived is a frame, and is held.
TEST_F(StartTest, ADownloadCutOffByAKillIsNeverSavedAsAFrame)
{
    const std::string frame = "raw frame 42, all of its bytes";
    struct Case
    {
        const char *name;
        std::size_t written;
        bool sizeDeclared;
        bool finished;
        bool isFrame;
    };
    const Case cases[] = {
        {"its first bytes", 9, true, false, false},
        {"its first bytes, its length never declared", 9, false, false, false},
        {"nothing yet", 0, true, false, false},
        {"every byte, before the transfer's answer", frame.size(), true, false, true},
        {"every byte, its length never declared", frame.size(), false, false, false},
        {"whole, under its name", frame.size(), true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(heldFolder);
        OtherCopy copy([&] {
            const auto folder = makeDownloadFolder(temporary);
            if (!folder)
                return folder.error().message();
            static std::optional<DownloadFile> inFlight;
            auto file = DownloadFile::begin(
                *folder, "DSC_0042.NEF",
                c.sizeDeclared ? std::optional<std::uint64_t>(frame.size()) : std::nullopt);
            if (!file)
                return file.error().message();
            inFlight.emplace(std::move(*file));
            const auto part = bytes(frame.substr(0, c.written));
            if (const auto error = inFlight->write(part))
                return error.message();
            if (c.finished)
                if (const auto error = inFlight->finish())
                    return error.message();
            return folder->string();
        });
        const fs::path folder = copy.said();
        ASSERT_TRUE(fs::is_directory(folder)) << copy.said();
        EXPECT_EQ(fs::exists(folder / "DSC_0042.NEF"), c.finished)
            << "under the camera's name only once whole";
        copy.kill();

        start();
        EXPECT_EQ(heldFrames(),
                  c.isFrame ? std::vector<std::string>{". DSC_0042 1 DSC_0042.NEF " + frame}
                            : std::vector<std::string>());
        EXPECT_EQ(downloads.kept, c.isFrame ? 1u : 0u);
        EXPECT_EQ(downloads.cutOff, c.isFrame ? 0u : 1u);
        EXPECT_FALSE(fs::exists(folder)) << "nothing is left of it";
        const auto saved = saveHeldFrames(heldFolder, documents, naming);
        EXPECT_EQ(saved.saved, c.isFrame ? 1u : 0u);
        EXPECT_EQ(countVisibleIn(documents), c.isFrame ? 1u : 0u);
        fs::remove_all(documents);
        fs::create_directories(documents);
    }
}

/// Writes `text` into `folder` as a camera's download for the frame at `place` is written there.
/// With `wholeNoteLost` the ledger's disk refuses the note that it is whole (a limit on the
/// size of the files this process writes, at the ledger's length, as a full disk would), while
/// the file still takes its name. Answers why it could not, or nothing.
std::string downloadFor(const fs::path &folder, const std::string &name, const std::string &text,
                        const DownloadPlace &place, bool wholeNoteLost = false)
{
    auto file = DownloadFile::begin(folder, name, text.size(), /*overwrite=*/true, place);
    if (!file)
        return "begin: " + file.error().message();
    if (const auto error = file->write(bytes(text)))
        return "write: " + error.message();
    if (wholeNoteLost) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct stat ledger
        {
        };
        struct rlimit limit
        {
        };
        if (::stat((folder / downloadLedgerName).c_str(), &ledger) != 0 ||
            ::getrlimit(RLIMIT_FSIZE, &limit) != 0)
            return "no ledger";
        limit.rlim_cur = static_cast<rlim_t>(ledger.st_size);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return "setrlimit";
    }
    if (const auto error = file->finish())
        return "finish: " + error.message();
    return {};
}

/// The ledger of the download folder `folder`, as a start reads it.
std::optional<DownloadLedger> ledgerOf(const fs::path &folder)
{
    const detail::FileDescriptor open(
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    auto ledger = readDownloadLedger(open.get());
    return ledger ? std::optional(std::move(*ledger)) : std::nullopt;
}

// Whole downloads a kill left behind (a real process killed) are saved as the frames they were:
// in the collection and under the number the series gave them as each download began, or past
// every number where that place was taken meanwhile. A download takes its name only once
// whole, so one whose note of that never reached the ledger is whole all the same. A place
// outside Documents, or none (a ledger of an earlier version), sends it to the top of
// Documents under the camera's name.
TEST_F(StartTest, AWholeDownloadIsSavedAsTheFrameItWasEvenWhereItsLedgerLostTheNote)
{
    const auto bench = documents / "Bench";
    put(bench / "bench_5.JPG", "someone else's picture");
    OtherCopy copy([&] {
        const auto folder = makeDownloadFolder(temporary);
        if (!folder)
            return folder.error().message();
        for (const auto &[name, text, place] :
             std::vector<std::tuple<std::string, std::string, DownloadPlace>>{
                 {"DSC_0003.JPG", "frame three", {bench, "bench", 3, true}},
                 {"DSC_0005.JPG", "frame five", {bench, "bench", 5, std::nullopt}},
                 {"DSC_0007.JPG", "frame seven", {home / "elsewhere", "bench", 7, true}}})
            if (const auto error = downloadFor(*folder, name, text, place); !error.empty())
                return error;
        if (const auto error = download(*folder, "DSC_0008.JPG", "frame eight"); !error.empty())
            return error;
        // The last: past it, this copy writes nothing longer than its ledger.
        if (const auto error = downloadFor(*folder, "DSC_0006.JPG", "frame six",
                                           {bench, "bench", 6, true}, /*wholeNoteLost=*/true);
            !error.empty())
            return error;
        return folder->string();
    });
    const fs::path folder = copy.said();
    ASSERT_TRUE(fs::is_directory(folder)) << copy.said();
    copy.kill();
    EXPECT_EQ(contents(folder / "DSC_0006.JPG"), "frame six") << "it took its name";
    const auto ledger = ledgerOf(folder);
    ASSERT_TRUE(ledger);
    ASSERT_EQ(ledger->downloads.size(), 5u);
    EXPECT_EQ(ledger->downloads[0].place, (DownloadPlace{bench, "bench", 3, true}));
    EXPECT_EQ(ledger->downloads[3].place, std::nullopt);
    EXPECT_EQ(ledger->downloads[4].whole, std::nullopt) << "the note never reached the ledger";

    start();
    EXPECT_EQ(downloads.folders, 1u);
    EXPECT_EQ(downloads.kept, 5u);
    EXPECT_EQ(downloads.cutOff, 0u);
    EXPECT_FALSE(fs::exists(folder)) << "nothing is left in the temporary folder";
    EXPECT_EQ(heldFrames(), (std::vector<std::string>{". DSC_0007 1 DSC_0007.JPG frame seven",
                                                      ". DSC_0008 1 DSC_0008.JPG frame eight",
                                                      "Bench bench 3 DSC_0003.JPG frame three",
                                                      "Bench bench 5 DSC_0005.JPG frame five",
                                                      "Bench bench 6 DSC_0006.JPG frame six"}));

    const auto saved = saveHeldFrames(heldFolder, documents, naming);
    EXPECT_EQ(saved.saved, 5u);
    EXPECT_EQ(contents(bench / "bench_3.JPG"), "frame three");
    EXPECT_EQ(contents(bench / "bench_5.JPG"), "someone else's picture");
    EXPECT_EQ(contents(bench / "bench_6.JPG"), "frame six");
    EXPECT_EQ(contents(bench / "bench_7.JPG"), "frame five") << "past every number";
    EXPECT_EQ(contents(documents / "DSC_0007_1.JPG"), "frame seven");
    EXPECT_EQ(contents(documents / "DSC_0008_1.JPG"), "frame eight");
    EXPECT_FALSE(fs::exists(home / "elsewhere"));
}

// A download cut off by a kill is no frame: the start counts where each still is, as its ledger
// says of the camera that sent it: on its card, lost with a camera that keeps none, or not known.
TEST_F(StartTest, ACutOffDownloadIsCountedByWhereTheCameraStillHasIt)
{
    OtherCopy copy([&] {
        const auto folder = makeDownloadFolder(temporary);
        if (!folder)
            return folder.error().message();
        static std::vector<DownloadFile> inFlight;
        for (const auto &[name, card] : std::vector<std::pair<std::string, std::optional<bool>>>{
                 {"DSC_0001.NEF", true},
                 {"DSC_0002.NEF", false},
                 {"DSC_0003.NEF", std::nullopt},
                 {"DSC_0004.NEF", true}}) {
            auto file = DownloadFile::begin(*folder, name, 100, /*overwrite=*/true,
                                            DownloadPlace{documents, "m42", 1, card});
            if (!file)
                return file.error().message();
            if (const auto error = file->write(bytes("the first bytes")))
                return error.message();
            inFlight.push_back(std::move(*file));
        }
        return folder->string();
    });
    const fs::path folder = copy.said();
    ASSERT_TRUE(fs::is_directory(folder)) << copy.said();
    copy.kill();

    start();
    EXPECT_EQ(downloads.kept, 0u);
    EXPECT_EQ(downloads.cutOff, 4u);
    EXPECT_EQ(downloads.cutOffOnCard, 2u);
    EXPECT_EQ(downloads.cutOffLost, 1u);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(heldFrames().empty());
}

using Fate = StaleDownloads::Unnoted::Fate;

/// What a start said of the files no note names, each by its name in its folder.
std::vector<std::pair<std::string, Fate>> unnotedSaid(const StaleDownloads &downloads)
{
    std::vector<std::pair<std::string, Fate>> said;
    for (const auto &[file, fate] : downloads.unnoted)
        said.emplace_back(file.filename().string(), fate);
    return said;
}

// A download whose beginning the ledger cannot take (a real refused write: the disk refuses the
// note, or takes only its first bytes) is never begun: nothing of it stands in the folder or
// in the ledger, and the downloads before and after it are saved as the frames they were.
// Whatever no note names (a download an earlier version wrote though the disk refused its
// note, a hidden download's file, an empty file, a folder, a link) is said, each with what
// became of it, and stays where it is: a file whole under a name of its own is held all the
// same, for the top of Documents. It is said once: the folder is no longer marked as ours.
TEST_F(StartTest, ADownloadTheLedgerCannotNoteIsNeverBegunAndEveryFileNoNoteNamesIsSaid)
{
    const auto bench = documents / "Bench";
    put(home / "victim.jpg", "keep me");
    OtherCopy copy([&] {
        const auto folder = makeDownloadFolder(temporary);
        if (!folder)
            return folder.error().message();
        if (const auto error =
                downloadFor(*folder, "DSC_0003.JPG", "frame three", {bench, "bench", 3, true});
            !error.empty())
            return error;
        std::string refusals;
        for (const auto room : {std::uintmax_t{0}, std::uintmax_t{24}}) {
            const test::FileSizeLimit full(fs::file_size(*folder / downloadLedgerName) + room);
            const auto refused = DownloadFile::begin(*folder, "DSC_0004.JPG", 10, true,
                                                     DownloadPlace{bench, "bench", 4, true});
            refusals += (refused ? std::string("begun") : refused.error().message()) + "|";
        }
        if (const auto error =
                downloadFor(*folder, "DSC_0005.JPG", "frame five", {bench, "bench", 5, true});
            !error.empty())
            return error;
        put(*folder / "DSC_0006.JPG", "frame six");
        put(*folder / ".DSC_0007.JPG.4711.incomplete", "frame se");
        put(*folder / "DSC_0008.JPG", "");
        put(*folder / "sub" / "DSC_0009.JPG", "in a folder");
        fs::create_symlink(home / "victim.jpg", *folder / "DSC_0010.JPG");
        return refusals + folder->string();
    });
    const auto parts = copy.saidParts();
    ASSERT_EQ(parts.size(), 3u) << copy.said();
    copy.kill();
    const auto tooLarge = std::make_error_code(std::errc::file_too_large).message();
    EXPECT_EQ(parts[0], tooLarge) << "no room for the note";
    EXPECT_EQ(parts[1], tooLarge) << "room for its first bytes";
    const fs::path folder = parts[2];
    const auto ledger = ledgerOf(folder);
    ASSERT_TRUE(ledger);
    ASSERT_EQ(ledger->downloads.size(), 2u) << "no note of the refused download, whole or cut";
    EXPECT_EQ(ledger->downloads[0].name, "DSC_0003.JPG");
    EXPECT_EQ(ledger->downloads[1].name, "DSC_0005.JPG");
    for (const auto &entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find("DSC_0004"), std::string::npos) << entry.path();

    start();
    EXPECT_EQ(downloads.kept, 3u);
    EXPECT_EQ(downloads.cutOff, 0u);
    EXPECT_TRUE(downloads.failed.empty());
    EXPECT_EQ(heldFrames(), (std::vector<std::string>{". DSC_0006 1 DSC_0006.JPG frame six",
                                                      "Bench bench 3 DSC_0003.JPG frame three",
                                                      "Bench bench 5 DSC_0005.JPG frame five"}));
    EXPECT_EQ(unnotedSaid(downloads), (std::vector<std::pair<std::string, Fate>>{
                                          {".DSC_0007.JPG.4711.incomplete", Fate::notWhole},
                                          {"DSC_0006.JPG", Fate::held},
                                          {"DSC_0008.JPG", Fate::empty},
                                          {"DSC_0010.JPG", Fate::notAFile},
                                          {"sub", Fate::notAFile}}));
    EXPECT_FALSE(fs::exists(folder / "DSC_0003.JPG"));
    EXPECT_FALSE(fs::exists(folder / "DSC_0005.JPG"));
    EXPECT_FALSE(fs::exists(folder / downloadLedgerName));
    EXPECT_EQ(contents(folder / "DSC_0006.JPG"), "frame six") << "it stays where it is";
    EXPECT_EQ(contents(folder / ".DSC_0007.JPG.4711.incomplete"), "frame se");
    EXPECT_EQ(contents(folder / "sub" / "DSC_0009.JPG"), "in a folder");
    EXPECT_TRUE(fs::is_symlink(folder / "DSC_0010.JPG"));
    EXPECT_EQ(contents(home / "victim.jpg"), "keep me");

    start();
    EXPECT_EQ(downloads.kept, 0u);
    EXPECT_TRUE(downloads.unnoted.empty()) << "said once";
    EXPECT_EQ(contents(folder / "DSC_0006.JPG"), "frame six");

    const auto saved = saveHeldFrames(heldFolder, documents, naming);
    EXPECT_EQ(saved.saved, 3u);
    EXPECT_EQ(contents(bench / "bench_3.JPG"), "frame three");
    EXPECT_EQ(contents(bench / "bench_5.JPG"), "frame five");
    EXPECT_FALSE(fs::exists(bench / "bench_4.JPG"));
    EXPECT_EQ(contents(documents / "DSC_0006_1.JPG"), "frame six");
}

// A camera reuses its file names: a download that still stands because its removal after
// reading failed, and a later download of the same name, each go to their own frame or are
// said, never one to the other's. The later one is cut off, fails (its file goes), or is whole
// over the earlier or beside it; its ledger may have lost the note that it is whole (a real
// refused write); the two have the same length, or the camera declared none for the later
// one. A file counts as a download the ledger notes only as the very file that download left,
// at the length it declared; one whose frame cannot be known is held for the top of Documents
// and said.
TEST_F(StartTest, AnEarlierDownloadLeftByAFailedRemovalIsNeverSavedAsALaterFrame)
{
    const auto bench = documents / "Bench";
    const std::string three = "frame three";
    const std::string four = "frame four!";
    const std::string earlier = "Bench bench 3 DSC_0001.JPG " + three;
    const std::string later = "Bench bench 4 DSC_0001.JPG " + four;
    enum class End { inFlight, failed, whole, wholeNoteLost };
    struct Case
    {
        const char *name;
        End end;
        std::size_t written;
        bool declared;
        bool overwrite;
        std::vector<std::string> held;
        std::size_t cutOff = 0;
        std::vector<std::pair<std::string, Fate>> unnoted = {};
    };
    const Case cases[] = {
        {"the later one cut off in its transfer", End::inFlight, 5, true, true, {earlier}, 1},
        {"the later one failed and its file went", End::failed, 5, true, true, {earlier}},
        {"the later one failed, its length never declared", End::failed, 5, false, true,
         {earlier}},
        {"the later one whole over the earlier one", End::whole, four.size(), true, true, {later}},
        {"the later one whole over it, its note of that refused", End::wholeNoteLost,
         four.size(), true, true, {later}},
        {"the later one whole over it, its note refused and its length never declared",
         End::wholeNoteLost, four.size(), false, true,
         {". DSC_0001 1 DSC_0001.JPG " + four},
         0,
         {{"DSC_0001.JPG", Fate::held}}},
        {"the later one whole beside it", End::whole, four.size(), true, false,
         {earlier, "Bench bench 4 DSC_0001-1.JPG " + four}},
        {"the later one whole beside it, its note of that refused", End::wholeNoteLost,
         four.size(), true, false,
         {". DSC_0001-1 1 DSC_0001-1.JPG " + four, earlier},
         0,
         {{"DSC_0001-1.JPG", Fate::held}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(heldFolder);
        OtherCopy copy([&] {
            const auto folder = makeDownloadFolder(temporary);
            if (!folder)
                return folder.error().message();
            // Read, and its removal failed: it stays.
            if (const auto error =
                    downloadFor(*folder, "DSC_0001.JPG", three, {bench, "bench", 3, true});
                !error.empty())
                return error;
            static std::optional<DownloadFile> inFlight;
            auto file = DownloadFile::begin(
                *folder, "DSC_0001.JPG",
                c.declared ? std::optional<std::uint64_t>(four.size()) : std::nullopt,
                c.overwrite, DownloadPlace{bench, "bench", 4, true});
            if (!file)
                return "begin: " + file.error().message();
            inFlight.emplace(std::move(*file));
            if (const auto error = inFlight->write(bytes(four.substr(0, c.written))))
                return "write: " + error.message();
            if (c.end == End::failed)
                inFlight.reset();
            if (c.end == End::whole)
                if (const auto error = inFlight->finish())
                    return "finish: " + error.message();
            if (c.end == End::wholeNoteLost) {
                const test::FileSizeLimit full(fs::file_size(*folder / downloadLedgerName));
                if (const auto error = inFlight->finish())
                    return "finish: " + error.message();
            }
            return folder->string();
        });
        const fs::path folder = copy.said();
        ASSERT_TRUE(fs::is_directory(folder)) << copy.said();
        copy.kill();

        start();
        EXPECT_EQ(heldFrames(), c.held);
        EXPECT_EQ(downloads.kept, c.held.size());
        EXPECT_EQ(downloads.cutOff, c.cutOff);
        EXPECT_TRUE(downloads.failed.empty());
        EXPECT_EQ(unnotedSaid(downloads), c.unnoted);
        EXPECT_EQ(fs::exists(folder), !c.unnoted.empty()) << "only what no note names stays";
        fs::remove_all(temporary);
        fs::create_directories(temporary);
    }
}

// A ledger an earlier version left numbers no file: there a file under a camera name is the
// latest download's that took or was to take it, at the length that download declared. Here
// the later download's note that it was whole never reached the ledger, and it took the name
// over the earlier one's file: it is saved as its own frame, and the earlier one, which was
// read before, claims nothing.
TEST_F(StartTest, ALedgerOfAnEarlierVersionStillSavesEachDownloadAsItsFrame)
{
    const auto bench = documents / "Bench";
    const auto folder = temporary / "orbiscribe-OldOne";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    const auto begun = [&](const std::string &incomplete, std::uint64_t number) {
        return "begun " + noteField(incomplete) + noteField("DSC_0001.JPG") + noteField("11") +
               noteField(bench.string()) + noteField("bench") +
               noteField(std::to_string(number)) + noteField("1") + "\n";
    };
    put(folder / downloadLedgerName,
        "orbiscribe download folder 1\n" + begun(".DSC_0001.JPG.1.incomplete", 3) + "whole " +
            noteField(".DSC_0001.JPG.1.incomplete") + noteField("DSC_0001.JPG") + "\n" +
            begun(".DSC_0001.JPG.2.incomplete", 4));
    put(folder / "DSC_0001.JPG", "frame four!");

    start();
    EXPECT_EQ(heldFrames(), std::vector<std::string>{"Bench bench 4 DSC_0001.JPG frame four!"});
    EXPECT_TRUE(downloads.unnoted.empty());
    EXPECT_EQ(downloads.folders, 1u);
    EXPECT_FALSE(fs::exists(folder));
}

// A whole download the start cannot read (a file the photographer may not read, a failing
// disk) is a frame that cannot be kept: it stays, folder and all, for a later start, and the
// folder is named with why. Root reads everything, so a root run checks it in a child that has
// given up root.
TEST(DownloadFolderLeftovers, AWholeDownloadThatCannotBeReadStaysWithItsFolder)
{
    test::TemporaryFolder home;
    fs::permissions(home.path(), fs::perms::all, fs::perm_options::add);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        const auto temporary = home / "tmp";
        const auto documents = home / "Documents";
        std::error_code error;
        fs::create_directories(temporary, error);
        fs::create_directories(documents, error);
        fs::path folder;
        {
            OtherCopy copy(
                [&] { return downloadInNewFolder(temporary, "DSC_0042.NEF", "raw frame 42"); });
            folder = copy.said();
        }
        fs::permissions(folder / "DSC_0042.NEF", fs::perms::none, error);
        if (error)
            ::_exit(3);
        const HeldFrames held(home / "held-frames");
        const auto cleared = DownloadFolderLeftovers(temporary, held, documents).clear();
        const bool stays = cleared.folders == 0 && cleared.kept == 0 &&
                           cleared.failed.size() == 1 && cleared.failed[0].first == folder &&
                           cleared.failed[0].second &&
                           fs::is_regular_file(folder / "DSC_0042.NEF", error);
        ::_exit(stays ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "2: could not give up root; 3: could not take the read away; 1: not kept as it was";
}

// A frame already in Documents or held is not kept twice; one the held folder cannot take keeps
// its folder, frame and all, for a later start; the simulated camera's picture is no frame.
TEST_F(StartTest, NoFrameIsKeptTwiceNorLostAndThePictureOfTheSimulatedCameraIsNoFrame)
{
    put(documents / "Night" / "m42_000003.NEF", "saved frame");
    ASSERT_TRUE(held.keep({documents / "Night", "m42", 4, "DSC_0004.NEF"}, bytes("held frame")));

    OtherCopy copy([&] {
        std::string said;
        for (const auto &files : std::vector<std::vector<std::pair<std::string, std::string>>>{
                 {{"DSC_0003.NEF", "saved frame"}},
                 {{"DSC_0004.NEF", "held frame"}},
                 {},
                 {{"DSC_0005.NEF", ""}, {"DSC_0006.JPG", "new frame"}}}) {
            const auto folder = makeDownloadFolder(temporary);
            if (!folder)
                return folder.error().message();
            for (const auto &[name, text] : files)
                if (const auto error = download(*folder, name, text); !error.empty())
                    return error;
            said += folder->string() + "|";
        }
        const auto picture = makeDownloadFolder(temporary, simulatedPictureFolderPrefix);
        if (!picture)
            return picture.error().message();
        if (const auto error = download(*picture, "simulated.png", "the simulated picture");
            !error.empty())
            return error;
        return said + picture->string();
    });
    const auto folders = copy.saidParts();
    ASSERT_EQ(folders.size(), 5u) << copy.said();
    copy.kill();

    start();
    EXPECT_EQ(downloads.folders, 5u);
    EXPECT_EQ(downloads.kept, 1u);
    EXPECT_TRUE(downloads.failed.empty());
    for (const auto &folder : folders)
        EXPECT_FALSE(fs::exists(folder)) << folder;
    EXPECT_EQ(heldFrames(), (std::vector<std::string>{". DSC_0006 1 DSC_0006.JPG new frame",
                                                      "Night m42 4 DSC_0004.NEF held frame"}));

    // A file where the held folder should be: nothing can be kept, so nothing goes.
    OtherCopy another(
        [&] { return downloadInNewFolder(temporary, "DSC_0007.NEF", "frame seven"); });
    const fs::path stays = another.said();
    another.kill();
    const HeldFrames blocked(home / "blocked");
    put(home / "blocked", "a file in its place");
    const auto refused = DownloadFolderLeftovers(temporary, blocked, documents).clear();
    EXPECT_EQ(refused.folders, 0u);
    ASSERT_EQ(refused.failed.size(), 1u);
    EXPECT_EQ(refused.failed[0].first, stays);
    EXPECT_EQ(contents(stays / "DSC_0007.NEF"), "frame seven");
}

} // namespace
} // namespace orbiscribe
