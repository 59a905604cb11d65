// Frame numbers across series, held frames and the files a collection holds already: a series
// begins past all of them, a shot's files share one number, and no number has two owners.
#include "shooting/FrameNames.h"

#include "SeriesRig.h"
#include "FakeCamera.h"
#include "FakeFileWriter.h"
#include "camera/AnyCamera.h"
#include "fixtures/common/FakeSeriesClock.h"
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/common/TestLogger.h"
#include "library/HeldFrames.h"
#include "platform/dispatch/ManualQueue.h"
#include "shooting/DefaultCameraBehavior.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;

/// The series rig, with the files a shot sends after its first.
class SeriesNumbers : public test::SeriesRig
{
protected:
    /// A file the camera sends after a shot's first, as the second file of a raw+JPEG shot.
    void sendAnother(const std::string &name, std::size_t bytes)
    {
        ASSERT_TRUE(camera->extraFiles);
        camera->extraFiles(
            CameraExposure{std::vector<std::byte>(bytes, std::byte{0x2a}), name, nullptr, {}});
    }
    /// Name to size, for the files of the folder.
    std::map<std::string, std::uintmax_t> sizes() const
    {
        std::map<std::string, std::uintmax_t> found;
        for (const auto &entry : fs::directory_iterator(folder()))
            found[entry.path().filename().string()] = entry.file_size();
        return found;
    }
    /// Empties the folder but for `earlier`, each file holding "earlier"; returns their sizes.
    std::map<std::string, std::uintmax_t> folderHolding(const std::vector<std::string> &earlier)
    {
        fs::remove_all(folder());
        fs::create_directories(folder());
        std::map<std::string, std::uintmax_t> holds;
        for (const auto &name : earlier) {
            std::ofstream(folder() / name) << "earlier";
            holds[name] = 7;
        }
        return holds;
    }
    /// Shot `shot` of two files, saved under `number`: the camera sends "DSC.<first>" (1000 +
    /// shot bytes), then "DSC.<second>" (500 + shot bytes); `expected` gains both.
    void shootTwoFiles(std::size_t shot, std::uint64_t number, const std::string &first,
                       const std::string &second, std::map<std::string, std::uintmax_t> &expected)
    {
        ASSERT_TRUE(camera->deliver("DSC." + first, 1000 + shot));
        settle();
        sendAnother("DSC." + second, 500 + shot);
        settle();
        expected[FrameNames::fileName("img", number, "." + first)] = 1000 + shot;
        expected[FrameNames::fileName("img", number, "." + second)] = 500 + shot;
    }
};

// Collections that hold earlier files under other extensions, and a camera set to raw and JPEG
// (raw first, or JPEG first). Each shot's two files go under one number that no earlier file
// holds under any extension, shots in the order taken, and the name the screen shows before
// and during the series is the one the next shot gets. Where the disk refuses the first shot
// for a while, its two files wait under their number and are saved there.
TEST_F(SeriesNumbers, AShotsFilesShareOneNumberNoEarlierFileHolds)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> earlier;
        const char *first;  // the extension of each shot's first file
        const char *second; // and of the file sent after it
        std::uint64_t firstNumber;
        bool diskFullAtFirst = false;
    };
    const Case cases[] = {
        {"an old JPEG", {"img_000001.JPG"}, "NEF", "JPG", 2},
        {"an old JPEG series", {"img_000001.JPG", "img_000002.JPG", "img_000003.JPG"}, "NEF",
         "JPG", 4},
        {"an old raw, JPEG-first shots", {"img_000001.NEF"}, "JPG", "NEF", 2},
        {"an old pair and a lone raw past a gap", {"img_000001.NEF", "img_000001.JPG",
                                                   "img_000004.NEF"},
         "NEF", "JPG", 5},
        {"sidecars and lower-case names", {"img_000002.nef", "img_000003.NEF.xmp"}, "NEF", "JPG",
         4},
        {"an old JPEG, the disk full for the first shot", {"img_000001.JPG"}, "NEF", "JPG", 2,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::uintmax_t> expected = folderHolding(c.earlier);
        behavior->setImagesToTake(ImagesToTake::defined(3));
        EXPECT_EQ(behavior->nextFrameStem(), FrameNames::stem("img", c.firstNumber))
            << "the name shown is the first shot's";
        if (c.diskFullAtFirst) {
            writer.failWith = std::make_error_code(std::errc::no_space_on_device);
            writer.failures = 2;
        }
        begin();
        settle();
        for (std::size_t shot = 1; shot <= 3; ++shot) {
            const auto number = c.firstNumber + shot - 1;
            EXPECT_EQ(behavior->nextFrameStem(), FrameNames::stem("img", number))
                << "shot " << shot << ": the name shown is the next shot's";
            ASSERT_NO_FATAL_FAILURE(shootTwoFiles(shot, number, c.first, c.second, expected));
        }
        advance(60);
        EXPECT_EQ(behavior->unsavedFrames().count(), 0u);
        EXPECT_EQ(sizes(), expected);
        behavior->stop();
        settle();
        writer.failWith.reset();
    }
}

// 1,100 frames held on a full disk, then the disk takes files again and a second series runs in
// the same run: it begins past every number the held frames own, and every held frame is saved
// in this run under its own number, as is each of the series'.
TEST_F(SeriesNumbers, ASeriesAfterMoreThanAThousandHeldFramesKeepsTheirNumbers)
{
    constexpr std::size_t heldCount = 1100;
    constexpr std::size_t seriesCount = 60;
    behavior = std::make_unique<DefaultCameraBehavior>(
        logger, writer, mainQueue, clock, documents(), frameNames,
        std::make_shared<HeldFrames>(scratch.path() / "held-frames"));
    behavior->setCollectionDirectoryUrl(folder());
    camera->reusesHandle = true;
    writer.failWith = std::make_error_code(std::errc::no_space_on_device);
    writer.failures = -1;
    behavior->setImagesToTake(ImagesToTake::defined(heldCount));
    begin();
    settle();
    for (std::size_t frame = 1; frame <= heldCount; ++frame) {
        ASSERT_TRUE(camera->deliver("DSC.NEF", 2000 + frame)) << frame;
        settle();
    }
    ASSERT_EQ(behavior->unsavedFrames().count(), heldCount) << "held, the latest on the camera";

    writer.failWith.reset();
    EXPECT_EQ(behavior->nextFrameStem(), FrameNames::stem("img", heldCount + 1));
    behavior->setImagesToTake(ImagesToTake::defined(seriesCount));
    begin();
    settle();
    for (std::size_t frame = 1; frame <= seriesCount; ++frame) {
        ASSERT_TRUE(camera->deliver("DSC.NEF", 10 + frame)) << frame;
        settle();
    }
    advance(60);
    EXPECT_EQ(behavior->unsavedFrames().count(), 0u);
    std::map<std::string, std::uintmax_t> expected;
    for (std::size_t frame = 1; frame <= heldCount; ++frame)
        expected[FrameNames::fileName("img", frame, ".NEF")] = 2000 + frame;
    for (std::size_t frame = 1; frame <= seriesCount; ++frame)
        expected[FrameNames::fileName("img", heldCount + frame, ".NEF")] = 10 + frame;
    EXPECT_EQ(sizes(), expected);
    EXPECT_TRUE(fs::is_empty(scratch.path() / "held-frames"));
    behavior->stop();
    settle();
}

// Frames an earlier run held own 1 to 1,200 of a collection whose folder holds nothing: a new
// series begins past them at once, rather than searching a thousand numbers and giving up.
// A number has one owner: a second claim on an owned number is refused.
TEST(FrameNames, ANumberHasOneOwnerAndASearchPassesAnyNumberOfThem)
{
    test::TemporaryFolder scratch;
    const auto folder = scratch.path() / "Night";
    fs::create_directories(folder);
    FrameNames names;
    for (std::uint64_t number = 1; number <= 1200; ++number)
        ASSERT_NE(names.own(folder, "img", number), 0u);
    EXPECT_EQ(names.own(folder, "img", 7), 0u) << "one owner";
    EXPECT_EQ(names.numberPastAll(folder, "img").number, 1201u);
    const auto reserved = names.reserveFrom(folder, "img", 1, "DSC.NEF");
    ASSERT_TRUE(reserved);
    EXPECT_EQ(reserved->second, 1201u);
    EXPECT_EQ(names.numberPastAll(folder, "img").number, 1202u) << "a name in hand counts";

    // 1,500 files from 2,000 on, the last a JPEG: a search from there goes past all of them
    // with one listing.
    for (std::uint64_t number = 2000; number < 3500; ++number)
        std::ofstream(folder / FrameNames::fileName("img", number, ".NEF"));
    std::ofstream(folder / FrameNames::fileName("img", 3500, ".JPG"));
    const auto past = names.reserveFrom(folder, "img", 2000, "DSC.NEF");
    ASSERT_TRUE(past);
    EXPECT_EQ(past->second, 3501u);
    EXPECT_EQ(names.firstFreeFrom(folder, "img", 3500), 3502u)
        << "the JPEG holds 3500, the name in hand 3501";
}

// A file stands where the series' folder should be: its listing fails, which the name shown
// says, and the program goes on.
TEST_F(SeriesNumbers, AFolderThatCannotBeListedIsSaidSo)
{
    fs::remove_all(folder());
    std::ofstream(folder()) << "a file, not a folder";
    const auto next = behavior->nextFrameName();
    EXPECT_EQ(next.stem, "img_000001");
    EXPECT_EQ(next.folderUnread, std::errc::not_a_directory);
    behavior->setImagesToTake(ImagesToTake::defined(1));
    begin();
    settle();
    ASSERT_TRUE(camera->deliver("DSC.NEF"));
    settle();
    ASSERT_EQ(values.size(), 1u) << "the series went on";
    EXPECT_TRUE(logger.contains('E', "Unable to read the folder"));
    behavior->stop();
    settle();
}

// A frame ends without its picture (the series gave it up, or the camera failed it), the series
// moves on to another collection, and the picture comes after all: it goes to the collection and
// the number it was taken for, or past every number of that collection where a file has taken
// its place meanwhile; never to a number counted back from the collection begun later.
TEST_F(SeriesNumbers, ALatePictureGoesWhereItsFrameWasTakenFor)
{
    struct Case
    {
        const char *name;
        bool cameraFailsIt; // else the series gives it up
        bool backToTheFirst; // frame 7 is taken in "img" again
        bool placeTaken;     // another program writes img_000001.JPG meanwhile
        std::map<std::string, std::uintmax_t> expected;
    };
    const auto images = [](std::map<std::string, std::uintmax_t> extra) {
        std::map<std::string, std::uintmax_t> files{{"img_000002.JPG", 102},
                                                    {"img_000003.JPG", 103},
                                                    {"img_000004.JPG", 104},
                                                    {"img_000005.JPG", 105},
                                                    {"m31_000001.JPG", 106}};
        files.insert(extra.begin(), extra.end());
        return files;
    };
    const Case cases[] = {
        {"given up", false, false, false, images({{"img_000001.JPG", 101}})},
        {"failed by the camera", true, false, false, images({{"img_000001.JPG", 101}})},
        {"given up, the series back in its first collection", false, true, false,
         images({{"img_000001.JPG", 101}, {"img_000006.JPG", 107}})},
        {"given up, its place taken meanwhile", false, false, true,
         images({{"img_000001.JPG", 7}, {"img_000006.JPG", 101}})},
    };
    camera->shutter = test::shutterSpeed("1\"");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        fs::create_directories(folder());
        behavior->setCollectionName("img");
        behavior->setImagesToTake(ImagesToTake::defined(c.backToTheFirst ? 7 : 6));
        begin();
        settle();
        std::optional<ExposureCompletion> firstFrame;
        if (c.cameraFailsIt) {
            firstFrame = camera->forget();
            ASSERT_TRUE(firstFrame);
            (*firstFrame)(std::unexpected(CameraError::capture("no picture")));
        } else {
            advance(DefaultCameraBehavior::answerTimeout(1 + 5));
            ASSERT_EQ(camera->giveUps, 1);
        }
        settle();
        for (std::size_t frame = 2; frame <= (c.backToTheFirst ? 7u : 6u); ++frame) {
            // Each frame is taken for the name set as it starts: the one under way keeps its.
            if (frame == 5)
                behavior->setCollectionName("m31");
            if (frame == 6 && c.backToTheFirst)
                behavior->setCollectionName("img");
            ASSERT_TRUE(camera->deliver("DSC.JPG", 100 + frame)) << frame;
            settle();
        }
        if (c.placeTaken)
            std::ofstream(folder() / "img_000001.JPG") << "another";
        if (c.cameraFailsIt)
            (*firstFrame)(CameraExposure{std::vector<std::byte>(101, std::byte{0x2a}), "DSC.JPG",
                                         nullptr, nullptr});
        else
            ASSERT_TRUE(camera->lateAnswer("DSC.JPG", 101));
        settle();
        advance(60);
        EXPECT_EQ(sizes(), c.expected);
        EXPECT_EQ(behavior->unsavedFrames().count(), 0u);
        behavior->stop();
        settle();
        camera->giveUps = 0;
    }
}

// A collection whose folder holds the largest number a name can take: a series takes frames up
// to that number and none past it, saying why, and never wraps round to 000000 among the earlier
// files. One that holds the largest itself takes no frame at all, and the screen's next name
// says so instead of naming one.
TEST_F(SeriesNumbers, ACollectionAtTheLargestNumberTakesNoFramePastIt)
{
    struct Case
    {
        const char *name;
        std::string earlier;
        int framesTaken;
    };
    const Case cases[] = {
        {"one number left", "bench_18446744073709551614.JPG", 1},
        {"none left", "bench_18446744073709551615.JPG", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        fs::create_directories(folder());
        std::ofstream(folder() / c.earlier) << "earlier";
        behavior->setCollectionName("bench");
        behavior->setImagesToTake(ImagesToTake::defined(3));
        camera->starts = 0;
        EXPECT_EQ(behavior->nextFrameName().refusal.empty(), c.framesTaken > 0);
        begin();
        settle();
        for (int frame = 1; frame <= c.framesTaken; ++frame) {
            ASSERT_TRUE(camera->deliver("DSC.JPG", 10 + frame));
            settle();
        }
        advance(60);
        EXPECT_EQ(camera->starts, c.framesTaken) << "no frame is taken into no number";
        ASSERT_EQ(values.size(), static_cast<std::size_t>(c.framesTaken + 1));
        const auto &refused = values.back();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, SeriesError::Code::collectionRefused);
        EXPECT_TRUE(refused.error().endsSeries);
        EXPECT_NE(refused.error().message.find("No number is left"), std::string::npos)
            << refused.error().message;
        EXPECT_EQ(completions, 1);
        std::map<std::string, std::uintmax_t> expected{{c.earlier, 7}};
        if (c.framesTaken == 1)
            expected["bench_18446744073709551615.JPG"] = 11;
        EXPECT_EQ(sizes(), expected);
        const auto next = behavior->nextFrameName();
        EXPECT_EQ(next.stem, "");
        EXPECT_EQ(next.refusal, refused.error().message);
    }
    FrameNames names;
    EXPECT_EQ(names.numberPastAll(folder(), "bench").number, std::nullopt);
    EXPECT_FALSE(names.reserveFrom(folder(), "bench", std::numeric_limits<std::uint64_t>::max(),
                                   "DSC.JPG"));
}

// The folder fails to list (a failing disk) and holds files of earlier shots: each raw+JPEG shot
// still takes a number no file holds under any extension a camera sends, so that its second file
// finds the number free beside the first, and nothing is replaced.
TEST_F(SeriesNumbers, AShotsFilesShareOneNumberWhileTheFolderCannotBeListed)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> earlier;
        const char *first;
        const char *second;
        std::uint64_t firstNumber;
    };
    const Case cases[] = {
        {"a JPEG and a raw, raw first", {"img_000001.JPG", "img_000002.NEF"}, "NEF", "JPG", 3},
        {"a lower-case JPEG, JPEG first", {"img_000001.jpg"}, "JPG", "NEF", 2},
        {"a raw of another make past a gap", {"img_000002.CR3"}, "NEF", "JPG", 1},
    };
    frameNames = std::make_shared<FrameNames>([](const fs::path &) {
        return FrameNames::Listing{{}, std::make_error_code(std::errc::io_error)};
    });
    behavior = std::make_unique<DefaultCameraBehavior>(logger, writer, mainQueue, clock,
                                                       documents(), frameNames);
    behavior->setCollectionDirectoryUrl(folder());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::uintmax_t> expected = folderHolding(c.earlier);
        EXPECT_EQ(behavior->nextFrameName().folderUnread, std::errc::io_error);
        behavior->setImagesToTake(ImagesToTake::defined(3));
        begin();
        settle();
        std::uint64_t number = c.firstNumber;
        for (std::size_t shot = 1; shot <= 3; ++shot, ++number) {
            // The shot after the first passes the earlier raw at 2 in the last case.
            if (c.firstNumber == 1 && shot == 2)
                ++number;
            ASSERT_NO_FATAL_FAILURE(shootTwoFiles(shot, number, c.first, c.second, expected));
        }
        advance(60);
        EXPECT_EQ(behavior->unsavedFrames().count(), 0u);
        EXPECT_EQ(sizes(), expected);
        behavior->stop();
        settle();
    }
}

} // namespace
} // namespace orbiscribe
