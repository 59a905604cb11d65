// What an interrupted run leaves outside the Documents folder (videos begun in a folder of the
// photographer's, frames in a camera's download folder) and a held-frames folder the disk
// cannot read: each found at the next start, nothing of a running copy's touched.
#include "fixtures/common/TemporaryFolder.h"
#include "library/HeldFrames.h"
#include "library/DownloadFolderLeftovers.h"
#include "library/HeldFramesLeftBehind.h"
#include "library/HeldFramesSaved.h"
#include "library/RecordedFolders.h"
#include "library/TemporaryItemFolder.h"
#include "library/detail/FileOperations.h"
#include "platform/storage/DownloadFolder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;

std::vector<std::byte> bytesOf(const std::string &text)
{
    const auto bytes = std::as_bytes(std::span(text));
    return {bytes.begin(), bytes.end()};
}

std::string contentsOf(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A copy of the program in a process of its own: runs `work` in a forked child, which then
/// writes the line it answers to the parent and waits to be killed.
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
            const std::string said = work() + "\n";
            (void)!::write(ends[1], said.data(), said.size());
            for (;;)
                ::pause();
        }
        ::close(ends[1]);
        // The child's word, read whole: it stands where it is to be killed once it has said it.
        char c;
        while (::read(ends[0], &c, 1) == 1 && c != '\n')
            said_ += c;
        ::close(ends[0]);
    }
    ~OtherCopy() { kill(); }

    const std::string &said() const { return said_; }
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

private:
    pid_t pid_ = -1;
    std::string said_;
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
    ASSERT_TRUE(held.keep({documents / "Night", "m42", 7, "DSC_0007.NEF"}, bytesOf("frame 7")));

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
    if (const auto error = item->write("video.mp4", bytesOf("the first frames of a video")))
        return "write: " + error.message();
    return item->path().string();
}

// A run killed while it made a video in a folder of the photographer's leaves the cut-off
// video hidden there; the next start clears it, and its record, once the copy has gone, and
// never while it runs.
TEST(RecordedFolders, AVideoCutOffByAKillIsClearedAtTheNextStartOnceItsCopyHasGone)
{
    test::TemporaryFolder home;
    const auto records = home / "config" / "outside-folders";
    const auto chosen = home / "Videos";
    fs::create_directories(chosen);
    std::ofstream(chosen / "earlier.mp4") << "a video saved earlier";

    OtherCopy copy([&] { return beginVideo(records, chosen); });
    const fs::path video = fs::path(copy.said()) / "video.mp4";
    ASSERT_TRUE(fs::exists(video)) << copy.said();

    auto swept = sweepRecordedFolders(records);
    EXPECT_EQ(swept.removed, 0u);
    EXPECT_TRUE(fs::exists(video)) << "the copy still works there";

    copy.kill();
    swept = sweepRecordedFolders(records);
    EXPECT_EQ(swept.removed, 1u);
    EXPECT_TRUE(swept.failed.empty());
    EXPECT_FALSE(fs::exists(chosen / ".temporary")) << "nothing hidden is left";
    EXPECT_EQ(contentsOf(chosen / "earlier.mp4"), "a video saved earlier");
    EXPECT_TRUE(fs::is_empty(records)) << "the record goes once its folder is clear";
}

// The record is whole on the disk before anything is begun, one per folder for the copy's life;
// a folder that has gone needs no clearing, and another copy's folder stays whole even where a
// gone copy recorded it too.
TEST(RecordedFolders, RecordsStayLockedByTheirCopyAndGoOnceNothingIsLeft)
{
    test::TemporaryFolder home;
    const auto records = home / "outside-folders";
    const auto shared = home / "Shared";
    const auto vanished = home / "Vanished";
    fs::create_directories(shared);
    fs::create_directories(vanished);

    OtherCopy running([&] { return beginVideo(records, shared); });
    ASSERT_TRUE(fs::exists(fs::path(running.said()) / "video.mp4")) << running.said();
    {
        OutsideFolders gone(records);
        EXPECT_FALSE(gone.record(shared));
        EXPECT_FALSE(gone.record(shared));
        EXPECT_FALSE(gone.record(vanished));
        std::size_t count = 0;
        for ([[maybe_unused]] const auto &entry : fs::directory_iterator(records))
            ++count;
        EXPECT_EQ(count, 3u) << "one record a folder and copy";
    }
    fs::remove_all(vanished);

    const auto swept = sweepRecordedFolders(records);
    EXPECT_EQ(swept.removed, 0u);
    EXPECT_TRUE(swept.failed.empty());
    EXPECT_TRUE(fs::exists(fs::path(running.said()) / "video.mp4"));
    std::size_t left = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(records))
        ++left;
    EXPECT_EQ(left, 2u) << "the running copy's and the gone one's of the same folder stay";
}

// ---- Camera download folders left by a kill ----

struct DownloadsFixture : testing::Test
{
    DownloadsFixture()
    {
        fs::create_directories(temporary);
        fs::create_directories(documents);
    }

    /// A folder a copy of the program gone by now left: its lock free, holding `files`.
    fs::path leftBehind(const std::vector<std::pair<std::string, std::string>> &files)
    {
        std::string pattern = (temporary / "orbiscribe-XXXXXX").string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        const fs::path folder = pattern;
        for (const auto &[name, bytes] : files)
            std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder;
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
            const auto &[target, bytes] = *frame;
            frames.push_back(target.folder.lexically_relative(documents).string() + " " +
                             target.collectionName + " " + std::to_string(target.number) + " " +
                             target.suggestedFileName + " " +
                             std::string(reinterpret_cast<const char *>(bytes.data()),
                                         bytes.size()));
        }
        std::ranges::sort(frames);
        return frames;
    }

    test::TemporaryFolder home;
    fs::path temporary = home / "tmp";
    fs::path documents = home / "Documents";
    fs::path heldFolder = home / "config" / "held-frames";
    HeldFrames held{heldFolder};
};

// A copy killed with a frame in its download folder: while it runs the folder is its own; once
// it has gone the frame is held (then saved as any held frame) and the folder goes.
TEST_F(DownloadsFixture, AFrameLeftByAKillIsHeldOnceItsCopyHasGoneAndThenSaved)
{
    OtherCopy copy([&] {
        const auto folder = makeDownloadFolder(temporary);
        if (!folder)
            return folder.error().message();
        std::ofstream(*folder / "DSC_0042.NEF", std::ios::binary) << "raw frame 42";
        return folder->string();
    });
    const fs::path folder = copy.said();
    ASSERT_TRUE(fs::exists(folder / "DSC_0042.NEF")) << copy.said();
    EXPECT_EQ(folder.parent_path(), temporary);

    auto cleared = clearStaleDownloads(temporary, held, documents);
    EXPECT_EQ(cleared.folders, 0u);
    EXPECT_TRUE(fs::exists(folder / "DSC_0042.NEF")) << "the running copy's folder is untouched";
    EXPECT_TRUE(heldFrames().empty());

    copy.kill();
    cleared = clearStaleDownloads(temporary, held, documents);
    EXPECT_EQ(cleared.folders, 1u);
    EXPECT_EQ(cleared.kept, 1u);
    EXPECT_TRUE(cleared.failed.empty());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(heldFrames(), std::vector<std::string>{". DSC_0042 1 DSC_0042.NEF raw frame 42"});

    // The start saves it with the frames held, under the camera's name for it.
    const auto saved = saveHeldFrames(
        heldFolder, documents, [](const std::string &collection, std::uint64_t number,
                                  const std::string &suggested) {
            return collection + "_" + std::to_string(number) +
                   fs::path(suggested).extension().string();
        });
    EXPECT_EQ(saved.saved, 1u);
    EXPECT_EQ(contentsOf(documents / "DSC_0042_1.NEF"), "raw frame 42");
}

// A frame already in Documents or held is not kept twice; one the held folder cannot take keeps
// its folder, frame and all, for a later start; what is no folder of ours is left alone.
TEST_F(DownloadsFixture, NoFrameIsKeptTwiceNorLostAndOnlyOurOwnFoldersGo)
{
    fs::create_directories(documents / "Night");
    std::ofstream(documents / "Night" / "m42_000003.NEF") << "saved frame";
    ASSERT_TRUE(held.keep({documents / "Night", "m42", 4, "DSC_0004.NEF"}, bytesOf("held frame")));

    const auto saved = leftBehind({{"DSC_0003.NEF", "saved frame"}});
    const auto alreadyHeld = leftBehind({{"DSC_0004.NEF", "held frame"}});
    const auto empty = leftBehind({});
    const auto cutShort = leftBehind({{"DSC_0005.NEF", ""}, {"DSC_0006.JPG", "new frame"}});
    // The simulated camera's own picture is no frame.
    std::string pattern = (temporary / "orbiscribe-simulated-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path picture = pattern;
    std::ofstream(picture / "simulated.png") << "the simulated camera's picture";
    // Not ours: a link in the name of a download folder, and a folder of another name.
    fs::create_directories(home / "elsewhere");
    fs::create_symlink(home / "elsewhere", temporary / "orbiscribe-LiNk00");
    fs::create_directories(temporary / "orbiscribe-test-abcdef");

    const auto cleared = clearStaleDownloads(temporary, held, documents);
    EXPECT_EQ(cleared.folders, 5u);
    EXPECT_EQ(cleared.kept, 1u);
    EXPECT_TRUE(cleared.failed.empty());
    for (const auto &folder : {saved, alreadyHeld, empty, cutShort, picture})
        EXPECT_FALSE(fs::exists(folder)) << folder;
    EXPECT_EQ(heldFrames(), (std::vector<std::string>{". DSC_0006 1 DSC_0006.JPG new frame",
                                                      "Night m42 4 DSC_0004.NEF held frame"}));
    EXPECT_TRUE(fs::is_symlink(temporary / "orbiscribe-LiNk00"));
    EXPECT_TRUE(fs::exists(home / "elsewhere"));
    EXPECT_TRUE(fs::exists(temporary / "orbiscribe-test-abcdef"));

    // A file where the held folder should be: nothing can be kept, so nothing goes.
    const auto stays = leftBehind({{"DSC_0007.NEF", "frame seven"}});
    const HeldFrames blocked(home / "blocked");
    std::ofstream(home / "blocked") << "a file in its place";
    const auto refused = clearStaleDownloads(temporary, blocked, documents);
    EXPECT_EQ(refused.folders, 0u);
    ASSERT_EQ(refused.failed.size(), 1u);
    EXPECT_EQ(refused.failed[0].first, stays);
    EXPECT_EQ(contentsOf(stays / "DSC_0007.NEF"), "frame seven");
}

} // namespace
} // namespace orbiscribe
