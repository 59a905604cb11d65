// The batch and single-image pipelines: progress segments, failures and their log lines,
// loading, cancelling, and the PNG writer.
#include "PipelineTesting.h"

#include "fixtures/common/FolderSwapper.h"
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/common/TestLogger.h"
#include "library/detail/FileOperations.h"
#include "foundation/Settings.h"
#include "pipelines/BatchImageProcessorPipeline.h"
#include "pipelines/SingularImageProcessorPipeline.h"
#include "pipelines/UntestedImageManager.h"
#include "platform/imaging/ImageIO.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <fstream>

namespace orbiscribe {
namespace {

using test::FakeApplication;
using test::RecordingDelegate;
using test::RecordingImageManager;
using test::ScriptedStage;

/// Writes `readable` small PNG files and `unreadable` files that only look like images.
std::vector<std::filesystem::path> writeFiles(const test::TemporaryFolder &folder, int readable,
                                              int unreadable)
{
    // The readable files come first, so files[i] for i >= readable is an unreadable one; names run
    // frame0.png, frame1.png and so on.
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < readable + unreadable; ++i) {
        const auto path = folder / ("frame" + std::to_string(i) + ".png");
        if (i < readable) {
            // Each image is 6 rows by 8 columns of three float channels, with the first channel
            // raised by 0.1 per index so that no two readable frames are equal.
            const cv::Mat pixels(6, 8, CV_32FC3, cv::Scalar(0.2 + 0.1 * i, 0.3, 0.4));
            EXPECT_TRUE(writePNG(Image::fromMat(pixels), path, 16));
        } else {
            // Text under a .png name, so the file exists but cannot be decoded.
            std::ofstream(path) << "not an image";
        }
        files.push_back(path);
    }
    return files;
}

// Holds the queues, logger, fake application and settings that a batch pipeline needs; they are
// declared before the stacker, so they are fully built when the constructor passes them to it.
struct BatchFixture
{
    BatchFixture()
    {
        // The one stacker is shared by every pipeline that use() builds.
        stacker = std::make_shared<CoreImageStacker>(logger, settings, queues.mainQueue,
                                                     queues.workQueue);
        settings.showStackProgress = true;
    }

    // Replaces any previous pipeline with one over the given stages, the fixture's stacker and the
    // recording image manager, and attaches the recording delegate; a test must call it before
    // touching pipeline.
    void use(std::vector<std::shared_ptr<PipelineStage>> stages)
    {
        pipeline = std::make_unique<BatchImageProcessorPipeline>(
            logger, app, std::move(stages), stacker, queues.mainQueue, queues.workQueue, manager);
        pipeline->setDelegate(delegate);
    }

    test::TestQueues queues;
    test::TestLogger logger;
    FakeApplication app;
    Settings settings;
    std::shared_ptr<ImageStacker> stacker;
    std::shared_ptr<RecordingImageManager> manager = std::make_shared<RecordingImageManager>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::unique_ptr<BatchImageProcessorPipeline> pipeline;
};

TEST(BatchImageProcessorPipeline, ProgressRisesInOneSegmentPerStageAndOneForStacking)
{
    test::TemporaryFolder folder;
    BatchFixture fixture;
    std::vector<std::shared_ptr<PipelineStage>> stages;
    // Three stages that each report 0, 0.5 and 1 on the main queue, plus stacking, make four
    // segments of 0.25 each.
    for (int i = 0; i < 3; ++i)
        stages.push_back(std::make_shared<ScriptedStage>(fixture.queues.mainQueue,
                                                         std::vector<double>{0, 0.5, 1}));
    fixture.use(stages);

    fixture.pipeline->process(writeFiles(folder, 2, 0));
    // Draining runs the queued work so that the whole run has finished before the checks.
    fixture.queues.drain();

    // Per stage: three reports inside its quarter, then exactly (i + 1) / 4.
    const std::vector<double> expected{0,    0.125, 0.25, 0.25, 0.25, 0.375, 0.5, 0.5,
                                       0.5,  0.625, 0.75, 0.75, 1.0};
    // A report v from stage i maps to (i + v) / 4: stage 1 at 0.5 gives 0.375, and the closing 1.0
    // comes once stacking is done.
    ASSERT_EQ(fixture.delegate->fractions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(fixture.delegate->fractions[i], expected[i]) << i;
    ASSERT_EQ(fixture.delegate->results.size(), 1u);
    // The recording manager names its first written result /results/1.png.
    EXPECT_EQ(*fixture.delegate->results.front(), "/results/1.png");
    // The application is no longer disabled once the run ends.
    EXPECT_FALSE(fixture.app.disabled);
    EXPECT_EQ(fixture.delegate->calls.front(), "start");
    EXPECT_EQ(fixture.delegate->calls.back(), "done");
}

TEST(BatchImageProcessorPipeline, FailuresEndTheRunWithTheirLogLines)
{
    struct Case
    {
        const char *name;
        int readable;
        std::optional<ImageAnalyzerError> stageFailure; // of the second stage
        std::optional<ImageWriteFailure> writeFailure;
        const char *log;
        ImageAnalyzerError result;
        bool stacks;
    };
    // One readable image is too few to go on, so the run ends before any stage; a failing second
    // stage ends it before the third; a failing write comes only after every stage and the stack.
    const Case cases[] = {
        {"one readable image", 1, std::nullopt, std::nullopt, "No images could be loaded, bailing",
         ImageAnalyzerError::unableToProcessData, false},
        {"a stage fails", 2, ImageAnalyzerError::imageDoesntMatch, std::nullopt,
         "Received imageDoesntMatch after processing image stage 2",
         ImageAnalyzerError::imageDoesntMatch, false},
        {"writing fails", 2, std::nullopt, ImageWriteFailure{},
         "Received image file could not be written trying to write image to a file",
         ImageAnalyzerError::unableToProcessData, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder;
        BatchFixture fixture;
        // Stages with no progress script; only the second may carry a failure.
        auto first = std::make_shared<ScriptedStage>(fixture.queues.mainQueue,
                                                     std::vector<double>{});
        auto second = std::make_shared<ScriptedStage>(fixture.queues.mainQueue,
                                                      std::vector<double>{}, c.stageFailure);
        auto third = std::make_shared<ScriptedStage>(fixture.queues.mainQueue,
                                                     std::vector<double>{});
        fixture.use({first, second, third});
        // A set failure makes the recording manager refuse the stack's file, as a disk would.
        fixture.manager->failure = c.writeFailure;

        fixture.pipeline->process(writeFiles(folder, c.readable, 0));
        fixture.queues.drain();

        // The 'E' level restricts the search to error log lines.
        EXPECT_TRUE(fixture.logger.contains('E', c.log));
        ASSERT_EQ(fixture.delegate->results.size(), 1u);
        // Every case ends with exactly one result, and that result holds an error.
        ASSERT_FALSE(fixture.delegate->results.front());
        EXPECT_EQ(fixture.delegate->results.front().error(), c.result);
        // The third stage runs only in the writing case, where every stage got through.
        EXPECT_EQ(third->runs, 0 + (c.stacks ? 1 : 0));
        EXPECT_EQ(std::ranges::count(fixture.delegate->calls, "stacking"), c.stacks ? 1 : 0);
        EXPECT_FALSE(fixture.app.disabled);
        if (c.readable < 2) {
            EXPECT_EQ(fixture.app.changes, 0); // the idle timer is not touched
        }
    }
}

TEST(BatchImageProcessorPipeline, UnreadableFilesAreLeftOut)
{
    test::TemporaryFolder folder;
    BatchFixture fixture;
    auto stage = std::make_shared<ScriptedStage>(fixture.queues.mainQueue, std::vector<double>{});
    fixture.use({stage});

    // Two readable files and one text file: the unreadable one is dropped before the stage, which
    // receives only two, and the run still succeeds.
    fixture.pipeline->process(writeFiles(folder, 2, 1));
    fixture.queues.drain();

    // At the debug level 'D', the logged count already excludes the unreadable file.
    EXPECT_TRUE(fixture.logger.contains('D', "Found 2 images for processing"));
    EXPECT_EQ(stage->received, 2u);
    ASSERT_EQ(fixture.delegate->results.size(), 1u);
    EXPECT_TRUE(fixture.delegate->results.front());
}

// A stack the disk refuses is not lost: the screen hears what the stack holds, then why and
// where its file could not be written, with the file's bytes to save later, then the failure.
TEST(BatchImageProcessorPipeline, AStackTheDiskRefusesIsHandedOnWithWhyAndWhere)
{
    test::TemporaryFolder folder;
    BatchFixture fixture;
    fixture.use({std::make_shared<ScriptedStage>(fixture.queues.mainQueue, std::vector<double>{})});
    // The encoded bytes are held by a shared pointer so the test can check that this very buffer,
    // not a copy, reaches the delegate.
    const auto bytes = std::make_shared<const std::vector<std::byte>>(64, std::byte{0x42});
    fixture.manager->failure =
        ImageWriteFailure{ImageError::writeFailed,
                          std::make_error_code(std::errc::no_space_on_device),
                          "/night/Documents/.temporary", bytes};

    const auto files = writeFiles(folder, 2, 1);
    fixture.pipeline->process(files);
    fixture.queues.drain();

    ASSERT_EQ(fixture.delegate->unwritten.size(), 1u);
    // The delegate hears of the refused file exactly once, with its cause and folder unchanged.
    const ImageWriteFailure &told = fixture.delegate->unwritten.front();
    EXPECT_EQ(told.encoded, bytes) << "the file's bytes are handed on, not dropped";
    EXPECT_EQ(told.cause, std::errc::no_space_on_device);
    EXPECT_EQ(told.folder, "/night/Documents/.temporary");
    ASSERT_EQ(fixture.delegate->processed.size(), 1u);
    // Alongside the failure the delegate learns that two images went into the stack and that
    // files[2], the text file, was left out as unreadable with unsupportedFormat.
    EXPECT_EQ(fixture.delegate->processed.front().count, 2u);
    EXPECT_EQ(fixture.delegate->processed.front().leftOut,
              (std::vector<LeftOutExposure>{
                  {files[2], LeftOutReason::unreadable, ImageError::unsupportedFormat}}));
    ASSERT_EQ(fixture.delegate->results.size(), 1u);
    EXPECT_FALSE(fixture.delegate->results.front());
    const auto &calls = fixture.delegate->calls;
    ASSERT_GE(calls.size(), 2u);
    // Being second-last leaves room for just one call after it, the end of the run.
    EXPECT_EQ(calls[calls.size() - 2], "unwritten") << "told before the run's end";
    // The error line names the folder followed by the system's message for no_space_on_device.
    EXPECT_TRUE(fixture.logger.contains(
        'E', "to a file in /night/Documents/.temporary: No space left on device"));
    EXPECT_FALSE(fixture.app.disabled);
}

TEST(BatchImageProcessorPipeline, CancelGivesNoCompletionAndALaterRunWorks)
{
    test::TemporaryFolder folder;
    BatchFixture fixture;
    auto stage = std::make_shared<ScriptedStage>(fixture.queues.mainQueue, std::vector<double>{});
    fixture.use({stage});
    const auto files = writeFiles(folder, 2, 0);

    // Cancelled at every point of the run: before loading, during the stage, while stacking,
    // writing and finishing, until the run gets through before the cancel.
    for (int steps = 0;; ++steps) {
        SCOPED_TRACE(steps);
        fixture.delegate->results.clear();
        fixture.pipeline->process(files);
        // Each step runs one item from the main queue and then one from the work queue, so steps
        // counts how far the run has got before the cancel.
        for (int k = 0; k < steps; ++k) {
            fixture.queues.mainTarget.runNext();
            fixture.queues.workTarget.runNext();
        }
        // A result before the cancel means the run has finished; more than four steps must have
        // been needed, so at least the points 0 to 4 were each cancelled.
        if (!fixture.delegate->results.empty()) {
            EXPECT_GT(steps, 4);
            fixture.queues.drain();
            break;
        }
        // A cancel followed by a full drain must give no result and must leave the application
        // enabled.
        fixture.pipeline->cancel();
        fixture.queues.drain();
        EXPECT_TRUE(fixture.delegate->results.empty());
        EXPECT_FALSE(fixture.app.disabled);
    }
    // A file written for a cancelled run is removed; only the last run's stays.
    EXPECT_EQ(fixture.manager->written.size(), fixture.manager->discarded.size() + 1);
    fixture.delegate->results.clear();

    // The same pipeline still completes a new run after all those cancels.
    fixture.pipeline->process(files);
    fixture.queues.drain();
    ASSERT_EQ(fixture.delegate->results.size(), 1u);
    EXPECT_TRUE(fixture.delegate->results.front());
}

TEST(SingularImageProcessorPipeline, TwoFilesFailAtOnce)
{
    test::TestQueues queues;
    test::TestLogger logger;
    FakeApplication app;
    auto stage = std::make_shared<ScriptedStage>(queues.mainQueue, std::vector<double>{});
    auto manager = std::make_shared<RecordingImageManager>();
    auto delegate = std::make_shared<RecordingDelegate>();
    SingularImageProcessorPipeline pipeline(logger, app, stage, queues.mainQueue, queues.workQueue,
                                            manager);
    pipeline.setDelegate(delegate);

    // Two files are more than this pipeline takes, so it fails at once on the calling thread,
    // without reading either path.
    pipeline.process({"/a.png", "/b.png"});
    ASSERT_EQ(delegate->results.size(), 1u); // before process returned
    EXPECT_EQ(delegate->results.front().error(), ImageAnalyzerError::unableToProcessData);
    queues.drain();
    // Draining afterwards must not start the stage for the refused request.
    EXPECT_EQ(stage->runs, 0);

    test::TemporaryFolder folder;
    // One readable file is processed and written exactly once.
    pipeline.process(writeFiles(folder, 1, 0));
    queues.drain();
    ASSERT_EQ(delegate->results.size(), 2u);
    EXPECT_EQ(*delegate->results.back(), "/results/1.png");
    EXPECT_EQ(manager->written.size(), 1u);
}

TEST(UntestedImageManager, WritesSRGBPngsIntoTheTemporaryAreaAndDiscardsThem)
{
    test::TemporaryFolder documents;
    ::setenv("ORBISCRIBE_DOCUMENTS", documents.path().c_str(), 1);
    // The manager is made after ORBISCRIBE_DOCUMENTS points at the temporary folder, which serves
    // as Documents here; the variable is unset at the end so later tests do not see it.
    UntestedImageManager manager;
    const auto image = test::flatImage(5, 4, 0.2158605f); // linear for sRGB 128 / 255
    const auto first = manager.write(image);
    const auto second = manager.write(image);
    ASSERT_TRUE(first && second);
    // Each write gets its own path, in a folder of its own directly under the temporary area.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path().parent_path(), UntestedImageManager::temporaryArea());
    // Reading unchanged shows what was written: 8-bit RGBA with full alpha, the linear value
    // converted to sRGB 128.
    const cv::Mat read = cv::imread(first->string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(read.type(), CV_8UC4);
    EXPECT_EQ(read.at<cv::Vec4b>(0, 0), cv::Vec4b(128, 128, 128, 255));

    // Discarding a result removes its folder as well as the file; a path the manager did not
    // write, and the other result, stay.
    manager.discard(*first);
    manager.discard(documents / "elsewhere.png"); // not the writer's: left alone
    EXPECT_FALSE(std::filesystem::exists(first->parent_path()));
    EXPECT_TRUE(std::filesystem::exists(*second));

    // A temporary area that is a link would put the result outside Documents.
    test::TemporaryFolder outside;
    // The temporary area is replaced by a directory link to another folder.
    std::filesystem::remove_all(UntestedImageManager::temporaryArea());
    std::filesystem::create_directory_symlink(outside.path(), UntestedImageManager::temporaryArea());
    const auto viaLink = manager.write(image);
    // Writing through the link is refused with writeFailed, and the linked folder stays empty.
    ASSERT_FALSE(viaLink);
    EXPECT_EQ(viaLink.error().error, ImageError::writeFailed);
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
    ::unsetenv("ORBISCRIBE_DOCUMENTS");
}

// A full disk refuses the result's file: nothing is left in the temporary area, and the answer
// holds the reason, the folder and the whole PNG, which decodes to the result, so that it can
// be saved once there is room.
TEST(UntestedImageManager, AFullDiskAnswersTheFileWithTheReasonAndLeavesNothing)
{
    test::TemporaryFolder root;
    const auto documents = root.path() / "Documents";
    std::filesystem::create_directories(documents);
    ::setenv("ORBISCRIBE_DOCUMENTS", documents.c_str(), 1);
    UntestedImageManager manager;
    const auto image = test::flatImage(64, 48, 0.2158605f);
    struct Case
    {
        const char *name;
        detail::FileCall failing;
    };
    // Each case fails one file call with no_space_on_device: writing the bytes, creating the file,
    // or flushing it to disk.
    const Case cases[] = {
        {"the bytes find no room", detail::FileCall::write},
        {"the file cannot be made", detail::FileCall::create},
        {"the file cannot reach the disk", detail::FileCall::fsync},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::expected<std::filesystem::path, ImageWriteFailure> written;
        {
            // The fault hook answers every other call with an empty error code, meaning success,
            // and stays in force only until this block ends.
            const detail::ScopedFileCallFaults fullDisk([&](detail::FileCall call) {
                return call == c.failing ? std::make_error_code(std::errc::no_space_on_device)
                                         : std::error_code{};
            });
            written = manager.write(image);
        }
        // Whichever call fails, the write reports the same cause and names the temporary area as
        // its folder.
        ASSERT_FALSE(written);
        const ImageWriteFailure &failure = written.error();
        EXPECT_EQ(failure.cause, std::errc::no_space_on_device);
        EXPECT_EQ(failure.folder, UntestedImageManager::temporaryArea());
        ASSERT_NE(failure.encoded, nullptr);
        // The encoded buffer is copied into bytes for imdecode, which decodes the PNG in memory.
        const std::vector<std::uint8_t> file(
            reinterpret_cast<const std::uint8_t *>(failure.encoded->data()),
            reinterpret_cast<const std::uint8_t *>(failure.encoded->data()) +
                failure.encoded->size());
        const cv::Mat read = cv::imdecode(file, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(read.type(), CV_8UC4);
        EXPECT_EQ(read.size(), cv::Size(64, 48));
        // Pixel (47, 63) is the last one of a 64x48 image, so the right value there shows the
        // whole PNG was kept.
        EXPECT_EQ(read.at<cv::Vec4b>(47, 63), cv::Vec4b(128, 128, 128, 255));
        // No file or folder from the failed write is left behind.
        EXPECT_TRUE(std::filesystem::is_empty(UntestedImageManager::temporaryArea()));
    }
    EXPECT_TRUE(manager.write(image)) << "once there is room, the next write succeeds";
    ::unsetenv("ORBISCRIBE_DOCUMENTS");
}

// The stack result's folder and file are made from descriptors beneath Documents: with
// ".temporary" changing places with a link to outside all the while, nothing lands outside,
// and every result reported written is whole in the real ".temporary". Discarding one then
// removes only that.
TEST(UntestedImageManager, ATemporaryAreaSwappedForALinkMeanwhileIsNeverWrittenThrough)
{
    test::TemporaryFolder root;
    const auto documents = root.path() / "Documents";
    const auto outside = root.path() / "outside";
    std::filesystem::create_directories(documents / ".temporary");
    std::filesystem::create_directories(outside);
    // The link points at outside; the swapper keeps exchanging it with the real .temporary, so
    // either name may be the link at any moment.
    std::filesystem::create_directory_symlink(outside, root.path() / "link");
    ::setenv("ORBISCRIBE_DOCUMENTS", documents.c_str(), 1);
    UntestedImageManager manager;
    const auto image = test::flatImage(64, 48, 0.2158605f);

    test::FolderSwapper swapper({{documents / ".temporary", root.path() / "link"}});
    // works() is false where the filesystem offers no exchanging rename, and then the test is
    // skipped.
    if (!swapper.works())
        GTEST_SKIP() << "no exchanging rename here";
    swapper.start();
    std::vector<std::filesystem::path> written;
    // On a busy machine the swapping thread may hold ".temporary" as the link for all of a
    // short run of tries: try until some images are written.
    for (int round = 0; round < 100'000 && written.size() < 20; ++round)
        if (auto file = manager.write(image))
            written.push_back(*file);
    swapper.stop();

    // A write that went through the link would have left something in outside.
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    ASSERT_FALSE(written.empty());
    for (const auto &file : written) {
        // Every reported result sits in a folder of its own under the real temporary area and
        // decodes fully, down to its last pixel.
        EXPECT_EQ(file.parent_path().parent_path(), UntestedImageManager::temporaryArea());
        const cv::Mat read = cv::imread(file.string(), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(read.type(), CV_8UC4) << file;
        EXPECT_EQ(read.at<cv::Vec4b>(47, 63), cv::Vec4b(128, 128, 128, 255));
    }
    // Discarding one result removes its folder, and the entries left in .temporary are exactly the
    // other results, so failed tries left nothing behind.
    manager.discard(written.front());
    EXPECT_FALSE(std::filesystem::exists(written.front().parent_path()));
    EXPECT_EQ(std::size_t(std::distance(std::filesystem::directory_iterator(documents / ".temporary"),
                                        std::filesystem::directory_iterator())),
              written.size() - 1);
    ::unsetenv("ORBISCRIBE_DOCUMENTS");
}

} // namespace
} // namespace orbiscribe
