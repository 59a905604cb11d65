// The timelapse writer end to end: real H.264 files, reopened and checked.
#include "pipelines/TimelapseImagePipeline.h"

#include "PipelineTesting.h"
#include "fixtures/common/FolderSwapper.h"
#include "fixtures/common/SmallDisk.h"
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/common/TestLogger.h"
#include "fixtures/starfield/JpegFixture.h"
#include "fixtures/starfield/TiffFixture.h"
#include "fixtures/video/VideoProbe.h"
#include "library/TemporaryItemFolder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace orbiscribe {
namespace {

using Pipeline = TimelapseImagePipeline;
using test::FakeApplication;
using test::RecordingDelegate;

class TimelapseImagePipelineTest : public ::testing::Test
{
protected:
    void SetUp() override { ::setenv("ORBISCRIBE_DOCUMENTS", documents.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("ORBISCRIBE_DOCUMENTS"); }

    std::unique_ptr<Pipeline>
    makePipeline(int frameRate = 30, Size size = {1920, 1080},
                 Pipeline::ResizeMode mode = Pipeline::ResizeMode::scaleAspectFit)
    {
        return std::make_unique<Pipeline>(delegate, frameRate, VideoFileType::mpeg4, size, mode,
                                          logger, app, mainQueue, queue);
    }

    /// A PNG of one grey level (0..255) and the given size.
    std::filesystem::path frame(const std::string &name, int width = 64, int height = 36,
                                int level = 128)
    {
        const auto path = sources / name;
        cv::imwrite(path.string(), cv::Mat(height, width, CV_8UC3, cv::Scalar::all(level)));
        return path;
    }

    std::vector<std::filesystem::path> frames(int count)
    {
        std::vector<std::filesystem::path> paths;
        for (int k = 0; k < count; ++k)
            paths.push_back(frame("frame" + std::to_string(k) + ".png", 64, 36, 40 * k));
        return paths;
    }

    /// Every file under the documents folder: the videos and whatever a run left behind, but
    /// for the marks of the program's own folders.
    std::vector<std::filesystem::path> filesInDocuments() const
    {
        std::vector<std::filesystem::path> found;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(documents.path())) {
            if (!entry.is_directory() && entry.path().filename() != TemporaryItemFolder::markName)
                found.push_back(entry.path());
        }
        return found;
    }

    /// The run folders made under the documents folder's temporary folder.
    std::size_t runFoldersInDocuments() const
    {
        const auto temporary = documents.path() / ".temporary";
        if (!std::filesystem::exists(temporary))
            return 0;
        return static_cast<std::size_t>(std::distance(
            std::filesystem::directory_iterator(temporary), std::filesystem::directory_iterator()));
    }

    test::TemporaryFolder documents;
    test::TemporaryFolder sources;
    test::TestLogger logger;
    std::shared_ptr<FakeApplication> app = std::make_shared<FakeApplication>();
    ManualQueue mainQueue;
    std::shared_ptr<ManualQueue> queue = std::make_shared<ManualQueue>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(TimelapseImagePipelineTest, WritesH264AtTheFrameTimes)
{
    struct Case
    {
        const char *name;
        int frames;
        Size size;
        int frameRate;
        int level; // the lowest H.264 level whose picture and macroblock-rate limits fit
    };
    const Case cases[] = {
        {"two frames, HD at 30", 2, {1920, 1080}, 30, 40},
        {"three frames, HD at 30", 3, {1920, 1080}, 30, 40},
        {"HD at 120", 3, {1920, 1080}, 120, 51},
        {"4K at 60", 2, {3840, 2160}, 60, 52},
        {"4K at 120, beyond level 5.2", 3, {3840, 2160}, 120, 60},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        delegate = std::make_shared<RecordingDelegate>();
        auto pipeline = makePipeline(c.frameRate, c.size);
        pipeline->process(frames(c.frames));
        EXPECT_EQ(std::ranges::count(delegate->calls, "stacking"), 1);
        EXPECT_TRUE(delegate->results.empty()) << "the frames are written on the queue";
        EXPECT_TRUE(app->disabled) << "the machine stays awake while the video is written";
        queue->runAll();
        mainQueue.runAll();
        EXPECT_FALSE(app->disabled);

        ASSERT_EQ(delegate->results.size(), 1u);
        ASSERT_TRUE(delegate->results[0].has_value());
        const auto video = *delegate->results[0];
        EXPECT_EQ(video.extension(), ".mp4");
        EXPECT_EQ(video.parent_path().parent_path(), documents.path() / ".temporary");
        std::vector<double> expectedProgress;
        for (int k = 1; k <= c.frames; ++k)
            expectedProgress.push_back(double(k) / c.frames);
        EXPECT_EQ(delegate->fractions, expectedProgress);
        EXPECT_EQ(std::ranges::count(delegate->calls, "start"), 0);
        EXPECT_EQ(std::ranges::count(delegate->calls, "finish"), 0);

        auto info = test::probeVideoFile(video);
        ASSERT_TRUE(info.has_value()) << info.error();
        EXPECT_EQ(info->codecName, "h264");
        EXPECT_EQ(info->profileName, "High");
        EXPECT_EQ(info->width, int(c.size.width));
        EXPECT_EQ(info->height, int(c.size.height));
        EXPECT_EQ(info->frameCount, c.frames);
        EXPECT_DOUBLE_EQ(info->averageFrameRate, c.frameRate) << "the rate chosen is written";
        ASSERT_EQ(info->presentationTimes.size(), std::size_t(c.frames));
        for (int k = 0; k < c.frames; ++k)
            EXPECT_NEAR(info->presentationTimes[k], double(k) / c.frameRate, 1e-6) << k;
        EXPECT_NEAR(info->durationSeconds, double(c.frames) / c.frameRate, 1e-6);
        EXPECT_EQ(info->level, c.level);
    }
}

TEST_F(TimelapseImagePipelineTest, FewerThanTwoFilesFailBeforeProcessReturns)
{
    for (int count : {0, 1}) {
        SCOPED_TRACE(count);
        delegate = std::make_shared<RecordingDelegate>();
        auto pipeline = makePipeline();
        pipeline->process(frames(count));
        ASSERT_EQ(delegate->results.size(), 1u);
        EXPECT_EQ(delegate->results[0],
                  PipelineResult(std::unexpected(ImageAnalyzerError::unableToProcessData)));
        // The account the screen says why from: nothing went in, nothing was left out.
        ASSERT_EQ(delegate->processed.size(), 1u);
        EXPECT_EQ(delegate->processed[0].count, 0u);
        EXPECT_TRUE(delegate->processed[0].leftOut.empty());
        EXPECT_EQ(queue->pending(), 0u);
        EXPECT_TRUE(filesInDocuments().empty());
        EXPECT_EQ(runFoldersInDocuments(), 0u);
        EXPECT_EQ(app->changes, 0) << "nothing was written, nothing kept awake";
    }
}

TEST_F(TimelapseImagePipelineTest, NoFolderForTheVideoFailsBeforeProcessReturns)
{
    // The documents folder cannot be made: a file stands where it should be.
    const auto blocked = sources / "blocked";
    std::ofstream(blocked) << "not a folder";
    ::setenv("ORBISCRIBE_DOCUMENTS", blocked.c_str(), 1);
    auto pipeline = makePipeline();
    pipeline->process(frames(2));
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_FALSE(delegate->results[0].has_value());
    EXPECT_EQ(queue->pending(), 0u);
    EXPECT_TRUE(logger.contains('E', "no folder for the video"));
}

// A disk that refuses the video, from the start or part way (a real small disk: the library
// writes the file, not our code): the delegate hears the folder and the reason before the
// failure, and the cut-off video and its folder are gone by then. Once there is room, or in
// another folder, the same pipeline makes the video.
TEST_F(TimelapseImagePipelineTest, AFullDiskNamesTheFolderAndTheReasonAndLeavesNoCutOffVideo)
{
    // Noise does not compress: each frame of 480 x 270 takes a hundred kilobytes or more.
    std::vector<std::filesystem::path> noisy;
    for (int k = 0; k < 8; ++k) {
        cv::Mat pixels(270, 480, CV_8UC3);
        cv::randu(pixels, cv::Scalar::all(0), cv::Scalar::all(255));
        noisy.push_back(sources / ("noise" + std::to_string(k) + ".png"));
        cv::imwrite(noisy.back().string(), pixels);
    }
    struct Case
    {
        const char *name;
        bool filled; // full before the run; else it fills part way
    };
    for (const Case c : {Case{"full from the start", true}, Case{"fills part way", false}}) {
        SCOPED_TRACE(c.name);
        test::SmallDisk disk(384);
        if (!disk.mounted())
            GTEST_SKIP() << disk.why();
        const auto documentsOnDisk = disk.path() / "Documents";
        std::filesystem::create_directories(documentsOnDisk);
        ::setenv("ORBISCRIBE_DOCUMENTS", documentsOnDisk.c_str(), 1);
        if (c.filled)
            disk.fill();
        delegate = std::make_shared<RecordingDelegate>();
        auto pipeline = makePipeline(30, {480, 270});
        pipeline->process(noisy);
        queue->runAll();
        mainQueue.runAll();

        ASSERT_EQ(delegate->results.size(), 1u);
        EXPECT_FALSE(delegate->results[0].has_value());
        ASSERT_EQ(delegate->unwritten.size(), 1u);
        EXPECT_EQ(delegate->unwritten[0].cause, std::errc::no_space_on_device);
        EXPECT_EQ(delegate->unwritten[0].folder, documentsOnDisk);
        EXPECT_EQ(delegate->unwritten[0].encoded, nullptr) << "a video is not kept in memory";
        EXPECT_LT(std::ranges::find(delegate->calls, "unwritten"),
                  std::ranges::find(delegate->calls, "done"))
            << "the reason comes before the failure";
        if (!c.filled) {
            EXPECT_FALSE(delegate->fractions.empty()) << "frames went in before the disk filled";
        }
        for (const auto &entry : std::filesystem::recursive_directory_iterator(documentsOnDisk))
            EXPECT_TRUE(entry.is_directory()) << entry.path() << " was left behind";
        EXPECT_FALSE(app->disabled);

        // Room again: the same choices make the whole video.
        disk.makeRoom();
        delegate = std::make_shared<RecordingDelegate>();
        auto again = makePipeline(30, {320, 180});
        again->process({noisy[0], noisy[1]});
        queue->runAll();
        mainQueue.runAll();
        ASSERT_EQ(delegate->results.size(), 1u);
        ASSERT_TRUE(delegate->results[0].has_value());
        EXPECT_TRUE(delegate->unwritten.empty());
    }

    // Another folder: the video is made in its temporary folder, the Documents folder untouched.
    test::TemporaryFolder other;
    delegate = std::make_shared<RecordingDelegate>();
    auto elsewhere = makePipeline(30, {320, 180});
    elsewhere->setFolder(other.path());
    elsewhere->process({noisy[0], noisy[1]});
    queue->runAll();
    mainQueue.runAll();
    ASSERT_EQ(delegate->results.size(), 1u);
    ASSERT_TRUE(delegate->results[0].has_value());
    EXPECT_EQ(delegate->results[0]->parent_path().parent_path(), other.path() / ".temporary");
}

// A picture that cannot be read is left out of the video (not shown black) and the log says
// which; with fewer than two readable pictures there is no video.
TEST_F(TimelapseImagePipelineTest, AFrameThatCannotBeReadIsLeftOutAndTheLogSaysWhich)
{
    struct Case
    {
        const char *name;
        std::function<std::filesystem::path(const std::filesystem::path &)> second;
        ImageError found; // what the screen says of it
    };
    const Case cases[] = {
        {"foreign bytes",
         [](const std::filesystem::path &folder) {
             const auto path = folder / "notes.png";
             std::ofstream(path) << "these are not the pixels you are looking for";
             return path;
         },
         ImageError::unsupportedFormat},
        {"a PNG cut short",
         [](const std::filesystem::path &folder) {
             const auto path = folder / "cut.png";
             std::vector<std::uint8_t> bytes;
             cv::Mat noise(36, 64, CV_8UC3);
             cv::randu(noise, 0, 255);
             cv::imencode(".png", noise, bytes);
             bytes.resize(bytes.size() / 2);
             std::ofstream(path, std::ios::binary)
                 .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
             return path;
         },
         ImageError::truncated},
        {"missing file", [](const std::filesystem::path &folder) { return folder / "gone.png"; },
         ImageError::fileNotFound},
        {"a JPEG declaring 14000 x 14000 in a few hundred bytes",
         [](const std::filesystem::path &folder) {
             const auto path = folder / "claims.jpg";
             const cv::Mat tiny(16, 16, CV_8UC3, cv::Scalar::all(20));
             test::writeBytes(path, test::jpegClaiming(test::encodeJpeg(tiny, 90), 14000, 14000));
             return path;
         },
         ImageError::damaged},
        {"a JPEG cut short and closed again",
         [](const std::filesystem::path &folder) {
             const auto path = folder / "closed.jpg";
             cv::Mat noise(36, 64, CV_8UC3);
             cv::randu(noise, 0, 255);
             test::writeBytes(path, test::jpegCutAndClosed(test::encodeJpeg(noise, 90), 0.6));
             return path;
         },
         ImageError::damaged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        delegate = std::make_shared<RecordingDelegate>();
        auto pipeline = makePipeline();
        const auto second = c.second(sources.path());
        pipeline->process({frame("first.png"), second, frame("third.png", 64, 36, 255)});
        queue->runAll();
        mainQueue.runAll();

        EXPECT_EQ(delegate->fractions, (std::vector<double>{1.0 / 3, 2.0 / 3, 1.0}));
        ASSERT_EQ(delegate->results.size(), 1u);
        ASSERT_TRUE(delegate->results[0].has_value());
        EXPECT_TRUE(logger.contains('W', "frame 2 of 3 (" + second.filename().string() +
                                             ") left out"));
        ASSERT_EQ(delegate->processed.size(), 1u) << "the screen learns which frame, and why";
        EXPECT_EQ(delegate->processed[0].count, 2u);
        EXPECT_EQ(delegate->processed[0].leftOut,
                  (std::vector<LeftOutExposure>{{second, LeftOutReason::unreadable, c.found}}));
        const auto info = test::probeVideoFile(*delegate->results[0]);
        ASSERT_TRUE(info.has_value()) << info.error();
        EXPECT_EQ(info->frameCount, 2) << "the first and the third picture, one after the other";
        ASSERT_EQ(info->presentationTimes.size(), 2u);
        EXPECT_NEAR(info->presentationTimes[1], 1.0 / 30, 1e-6);
        EXPECT_FALSE(app->disabled);
    }

    const std::size_t foldersBefore = runFoldersInDocuments();
    delegate = std::make_shared<RecordingDelegate>();
    auto pipeline = makePipeline();
    pipeline->process({frame("only.png"), sources.path() / "gone.png"});
    queue->runAll();
    mainQueue.runAll();
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_EQ(delegate->results[0],
              PipelineResult(std::unexpected(ImageAnalyzerError::unableToProcessData)));
    EXPECT_TRUE(logger.contains('E', "at least two frames that can be read"));
    ASSERT_EQ(delegate->processed.size(), 1u) << "a run that made nothing names its frames";
    EXPECT_EQ(delegate->processed[0].count, 1u);
    EXPECT_EQ(delegate->processed[0].leftOut,
              (std::vector<LeftOutExposure>{
                  {sources.path() / "gone.png", LeftOutReason::unreadable, ImageError::fileNotFound}}));
    EXPECT_EQ(runFoldersInDocuments(), foldersBefore) << "nothing is left behind";
}

// The video's folder is made, and the video written (the muxer reopens it by its path to put
// the index in front), from descriptors beneath Documents: with ".temporary" changing places
// with a link to outside all the while, nothing lands outside and each video reported is
// whole in the real ".temporary".
TEST_F(TimelapseImagePipelineTest, ATemporaryFolderSwappedForALinkMeanwhileIsNeverWrittenThrough)
{
    test::TemporaryFolder root;
    const auto outside = root.path() / "outside";
    const auto moved = root.path() / "Documents";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(moved / ".temporary");
    std::filesystem::create_directory_symlink(outside, root.path() / "link");
    ::setenv("ORBISCRIBE_DOCUMENTS", moved.c_str(), 1);
    const auto pictures = frames(2);

    test::FolderSwapper swapper({{moved / ".temporary", root.path() / "link"}});
    if (!swapper.works())
        GTEST_SKIP() << "no exchanging rename here";
    swapper.start();
    // On a busy machine the swapping thread may hold ".temporary" as the link for all of a
    // short run of tries, however many (it may get no processor for a tenth of a second): try
    // until some videos are made, for a while rather than a count of tries.
    const auto made = [&] {
        return std::ranges::count_if(delegate->results, [](const auto &result) {
            return result.has_value();
        });
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int round = 0;
         round < 12 || (made() < 3 && std::chrono::steady_clock::now() < giveUp); ++round) {
        auto pipeline = makePipeline(30, {320, 180});
        pipeline->process(pictures);
        queue->runAll();
        mainQueue.runAll();
    }
    swapper.stop();
    mainQueue.runAll();

    EXPECT_TRUE(std::filesystem::is_empty(outside));
    std::size_t videos = 0;
    for (const auto &result : delegate->results) {
        if (!result)
            continue;
        ++videos;
        EXPECT_EQ(result->parent_path().parent_path(), moved / ".temporary");
        const auto info = test::probeVideoFile(*result);
        ASSERT_TRUE(info.has_value()) << info.error();
        EXPECT_EQ(info->frameCount, 2);
    }
    EXPECT_GT(videos, 0u);
    // A run that failed left no folder behind.
    EXPECT_EQ(std::size_t(std::distance(std::filesystem::directory_iterator(moved / ".temporary"),
                                        std::filesystem::directory_iterator())),
              videos);
}

TEST_F(TimelapseImagePipelineTest, CancelStopsBetweenFramesAndLeavesNoFile)
{
    struct Case
    {
        const char *name;
        std::function<void(std::unique_ptr<Pipeline> &)> beforeWriting;
        std::function<void(std::unique_ptr<Pipeline> &, double)> onProgress;
        std::size_t progressReports;
    };
    const Case cases[] = {
        {"cancel before the first frame", [](auto &pipeline) { pipeline->cancel(); }, nullptr, 0},
        {"cancel after the first frame", nullptr,
         [](auto &pipeline, double) { pipeline->cancel(); }, 1},
        {"pipeline destroyed, no one to take the video", [](auto &pipeline) { pipeline.reset(); },
         nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        delegate = std::make_shared<RecordingDelegate>();
        auto pipeline = makePipeline();
        if (c.onProgress)
            delegate->onProgress = [&](double fraction) { c.onProgress(pipeline, fraction); };
        pipeline->process(frames(3));
        EXPECT_EQ(runFoldersInDocuments(), 1u) << "the file exists while it is written";
        if (c.beforeWriting)
            c.beforeWriting(pipeline);
        queue->runAll();

        EXPECT_EQ(delegate->fractions.size(), c.progressReports);
        EXPECT_TRUE(delegate->results.empty());
        EXPECT_TRUE(filesInDocuments().empty());
        EXPECT_EQ(runFoldersInDocuments(), 0u);
        mainQueue.runAll();
        EXPECT_FALSE(app->disabled);
    }
}

// The release is queued on the main loop when the run ends, and may be delivered only after the
// pipeline and the owner of the switch have gone (a program's container torn down while its main
// queue still holds the release): the machine must still be let go, through a switch that lives.
TEST_F(TimelapseImagePipelineTest, ARunsReleaseDeliveredAfterThePipelineAndTheSwitchsOwnerWentLetsGo)
{
    struct Switch final : Application
    {
        explicit Switch(std::vector<bool> &changes)
            : changes(changes)
        {}
        bool isIdleTimerDisabled() const override { return !changes.empty() && changes.back(); }
        void setIdleTimerDisabled(bool disabled) override { changes.push_back(disabled); }
        std::vector<bool> &changes;
    };
    std::vector<bool> changes;
    auto owned = std::make_shared<Switch>(changes);
    const std::weak_ptr<Switch> watched = owned;
    auto pipeline = std::make_unique<Pipeline>(delegate, 30, VideoFileType::mpeg4,
                                               Size{1920, 1080}, Pipeline::ResizeMode::scaleAspectFit,
                                               logger, std::move(owned), mainQueue, queue);
    pipeline->process(frames(2));
    queue->runAll(); // the run ends and queues its release
    pipeline.reset();
    ASSERT_EQ(changes, std::vector<bool>{true});
    ASSERT_FALSE(watched.expired()) << "the queued release holds the switch it lets go of";

    mainQueue.runAll();
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_TRUE(watched.expired()) << "nothing holds the switch once it was let go";
}

TEST_F(TimelapseImagePipelineTest, DoesNotKeepItsDelegateAlive)
{
    auto pipeline = makePipeline();
    std::weak_ptr<RecordingDelegate> watched = delegate;
    pipeline->process(frames(2));
    delegate.reset(); // the screen closes while the video is written
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(pipeline->delegate(), nullptr);
    queue->runAll();
    EXPECT_EQ(filesInDocuments().size(), 1u) << "the run itself does not depend on the delegate";
}

// Every frame starts from a black canvas: a narrow frame after a full white one shows black
// bars, not the white of the frame before.
TEST_F(TimelapseImagePipelineTest, BarsAreBlackOnEveryFrame)
{
    auto pipeline = makePipeline(30, {1920, 1080}, Pipeline::ResizeMode::scaleAspectFit);
    pipeline->process({frame("wide.png", 64, 36, 255), frame("tall.png", 36, 64, 255)});
    queue->runAll();
    ASSERT_EQ(delegate->results.size(), 1u);
    ASSERT_TRUE(delegate->results[0].has_value());

    auto pictures = test::decodeVideoLuma(*delegate->results[0]);
    ASSERT_TRUE(pictures.has_value()) << pictures.error();
    ASSERT_EQ(pictures->size(), 2u);
    // Limited range: black is 16, white 235.
    EXPECT_NEAR((*pictures)[0].at<std::uint8_t>(540, 100), 235, 4);
    EXPECT_NEAR((*pictures)[1].at<std::uint8_t>(540, 100), 16, 4) << "left bar";
    EXPECT_NEAR((*pictures)[1].at<std::uint8_t>(540, 1820), 16, 4) << "right bar";
    EXPECT_NEAR((*pictures)[1].at<std::uint8_t>(540, 960), 235, 4) << "the image itself";
}

// Colour files decode in B,G,R order and go to the converter that way: red must stay red and
// blue blue, whether the frame is scaled onto the canvas or is the video's own size, for 8-bit
// and 16-bit PNG, a PNG with alpha and a JPEG.
TEST_F(TimelapseImagePipelineTest, RedStaysRedAndBlueStaysBlue)
{
    struct Case
    {
        const char *name;
        const char *file;
        int depth;
        int channels;
        Size video;
    };
    const Case cases[] = {
        {"8-bit PNG scaled", "frame.png", CV_8U, 3, {1920, 1080}},
        {"8-bit PNG of the video's size", "frame.png", CV_8U, 3, {640, 360}},
        {"16-bit PNG scaled", "frame.png", CV_16U, 3, {1920, 1080}},
        {"16-bit PNG of the video's size", "frame.png", CV_16U, 3, {640, 360}},
        {"PNG with alpha", "frame.png", CV_8U, 4, {640, 360}},
        {"JPEG of the video's size", "frame.jpg", CV_8U, 3, {640, 360}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        delegate = std::make_shared<RecordingDelegate>();
        const double full = c.depth == CV_16U ? 65535 : 255;
        // Red on the left half, blue on the right, written in OpenCV's B,G,R(,A) order.
        cv::Mat picture(360, 640, CV_MAKETYPE(c.depth, c.channels), cv::Scalar::all(full));
        picture.colRange(0, 320).setTo(cv::Scalar(0, 0, full, full));
        picture.colRange(320, 640).setTo(cv::Scalar(full, 0, 0, full));
        std::vector<std::filesystem::path> paths;
        for (int k = 0; k < 2; ++k) {
            paths.push_back(sources / (std::to_string(k) + c.file));
            ASSERT_TRUE(cv::imwrite(paths.back().string(), picture));
        }
        auto pipeline = makePipeline(30, c.video);
        pipeline->process(paths);
        queue->runAll();
        ASSERT_EQ(delegate->results.size(), 1u);
        ASSERT_TRUE(delegate->results[0].has_value());

        auto pictures = test::decodeVideoLuma(*delegate->results[0]);
        ASSERT_TRUE(pictures.has_value()) << pictures.error();
        ASSERT_EQ(pictures->size(), 2u);
        const int row = int(c.video.height) / 2;
        for (const auto &luma : *pictures) {
            // BT.709 limited range: pure red is Y' 63, pure blue 32.
            EXPECT_NEAR(luma.at<std::uint8_t>(row, int(c.video.width) / 4), 63, 4) << "red";
            EXPECT_NEAR(luma.at<std::uint8_t>(row, int(c.video.width) * 3 / 4), 32, 4) << "blue";
        }
    }
}

TEST(TimelapsePlacement, PlacesTheImageAsTheModeSays)
{
    using Mode = Pipeline::ResizeMode;
    struct Case
    {
        const char *name;
        Mode mode;
        Size frame;
        Size image;
        Rect expected;
    };
    const Case cases[] = {
        {"fit leaves bars at the sides",
         Mode::scaleAspectFit,
         {1920, 1080},
         {6000, 4000},
         {{150, 0}, {1620, 1080}}},
        {"fill crops top and bottom",
         Mode::scaleAspectFill,
         {1920, 1080},
         {6000, 4000},
         {{0, -100}, {1920, 1280}}},
        {"center keeps the size",
         Mode::center,
         {1920, 1080},
         {6000, 4000},
         {{-2040, -1460}, {6000, 4000}}},
        {"fit enlarges a small frame",
         Mode::scaleAspectFit,
         {1920, 1080},
         {64, 36},
         {{0, 0}, {1920, 1080}}},
        {"center leaves a small frame small",
         Mode::center,
         {1920, 1080},
         {64, 36},
         {{928, 522}, {64, 36}}},
        {"fill of a portrait frame crops its height",
         Mode::scaleAspectFill,
         {3840, 2160},
         {2000, 3000},
         {{0, -1800}, {3840, 5760}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Rect placed = Pipeline::drawingRect(c.mode, c.frame, c.image);
        EXPECT_DOUBLE_EQ(placed.origin.x, c.expected.origin.x);
        EXPECT_DOUBLE_EQ(placed.origin.y, c.expected.origin.y);
        EXPECT_DOUBLE_EQ(placed.size.width, c.expected.size.width);
        EXPECT_DOUBLE_EQ(placed.size.height, c.expected.size.height);
    }
}

TEST(TimelapseChoices, RawValuesNameTheCases)
{
    for (auto mode : Pipeline::allResizeModes)
        EXPECT_EQ(Pipeline::resizeModeFromRawValue(Pipeline::rawValue(mode)), mode);
    for (auto rate : Pipeline::allFrameRates)
        EXPECT_EQ(Pipeline::frameRateFromRawValue(Pipeline::rawValue(rate)), rate);
    for (auto resolution : Pipeline::allResolutions)
        EXPECT_EQ(Pipeline::resolutionFromRawValue(Pipeline::rawValue(resolution)), resolution);
    EXPECT_EQ(Pipeline::rawValue(Pipeline::FrameRateDefaults::oneTwenty), "120 fps");
    EXPECT_EQ(Pipeline::rawValue(Pipeline::TimelapseResolution::uhd), "4K");
    EXPECT_EQ(Pipeline::frameRateFromRawValue("120"), std::nullopt);
    EXPECT_EQ(Pipeline::resolutionFromRawValue("hd"), std::nullopt);
}

} // namespace
} // namespace orbiscribe
