// Both drift detectors on generated star fields: results, progress, failures and cancelling.
#include "FailingAllocator.h"
#include "analysis/ConstellationDriftDetector.h"
#include "analysis/TransformEstimation.h"
#include "analysis/VisionDriftDetector.h"
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/common/TestLogger.h"
#include "fixtures/starfield/StarField.h"
#include "fixtures/starfield/TiffFixture.h"
#include "foundation/Settings.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

// One progress report as it reached the callback, keeping only whether a picture came with it so
// that reports can be stored and compared after the run.
struct Report
{
    // Compared exactly against 0 and against k/18, k/8 or 49/66, so the detector's fractions must
    // come out as those very quotients.
    double fraction;
    // Set from the optional picture's presence; the debug-picture cases count how many reports
    // carry one.
    bool hasPicture;
    std::string message;
};

// The main queue and the work queue both run only when the test says so.
class DriftDetectorTest : public testing::Test
{
protected:
    // Drains both manual queues until a whole pass runs nothing on either. A single pass is not
    // enough: a block run on the work queue can post to the main queue, and a main block can post
    // more work, so the loop repeats until both return zero. The sum is non-zero whenever either
    // queue ran a block.
    void run()
    {
        while (workTarget.runAll() + mainTarget.runAll() > 0) {
        }
    }

    // Returns a progress callback that appends to reports; it captures this, so it must only be
    // called while the fixture lives, which holds because the queues that run it are fixture
    // members.
    DriftProgress recordProgress()
    {
        return [this](double fraction, const std::optional<Image> &picture,
                      const std::string &message) {
            reports.push_back({fraction, picture.has_value(), message});
        };
    }

    // Appends every completion, so results.size() shows how many times a detection completed,
    // which several cases require to be exactly one.
    DriftCompletion recordCompletion()
    {
        return [this](const DriftResult &result) { results.push_back(result); };
    }

    // Nothing posted to these runs until runAll or runNext is called, which lets a case cancel
    // between chosen steps. They are declared before the operation queues that use them, so they
    // are built first and destroyed last.
    ManualQueue mainTarget;
    ManualQueue workTarget;
    // The detector posts progress and completion through this queue, so they arrive only when
    // run() drains mainTarget.
    OperationQueue mainQueue{"kMainQueue", mainTarget};
    OperationQueue workQueue{"work", workTarget};
    // Collects log lines that cases check with contains(level, text) and hasErrors().
    test::TestLogger logger;
    // Default switches; the debug-picture cases turn drawing on before they build a detector.
    Settings settings;
    std::vector<Report> reports;
    std::vector<DriftResult> results;
};

// A 640 by 480 star field with four hot pixels; the seed picks the sky, and cases that need
// unrelated skies pass different seeds (5 and 6, 8 and 9).
test::StarField field(std::uint64_t seed, int stars = 220)
{
    test::StarFieldOptions options;
    options.width = 640;
    options.height = 480;
    options.seed = seed;
    options.starCount = stars;
    // Stars keep 80 pixels from the edges, so moved frames still share most of their stars.
    options.margin = 80;
    options.hotPixelCount = 4;
    return test::StarField(options);
}

// The largest distance, over the frame's corners, between where the delivered transform and the
// truth put a pixel.
double worstError(const AffineTransform &delivered, const test::StarFieldFrame &frame, Size size)
{
    // The delivered transform turned into a pixel motion that can be applied to a point, compared
    // below against the frame's true mapping.
    const RigidMotion motion = pixelMotion(delivered, {size.height, size.height});
    // If both maps are affine, their difference is affine and its length is convex, so its largest
    // value over the frame lies at one of the four corners checked here.
    double worst = 0;
    for (const Point p : {Point{0, 0}, Point{size.width - 1, 0}, Point{0, size.height - 1},
                          Point{size.width - 1, size.height - 1}}) {
        const Point got = motion.apply(p);
        const Point truth = frame.frameToReference.apply(p);
        worst = std::max(worst, std::hypot(got.x - truth.x, got.y - truth.y));
    }
    return worst;
}

// An empty list and a single image, both queued before anything runs, so their completions arrive
// in call order.
TEST_F(DriftDetectorTest, NoImagesFailAndOneImageIsItsOwnReference)
{
    ConstellationDriftDetector detector(mainQueue, workQueue, logger, settings);
    // No images: the completion must carry insufficientData.
    detector.detect({}, recordProgress(), recordCompletion());
    // One image: it is its own reference, so the result has one entry, the identity.
    detector.detect({field(1).renderFrame(0, {}, 1).image}, recordProgress(), recordCompletion());
    run();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].error(), TransformError::insufficientData);
    ASSERT_TRUE(results[1].has_value());
    ASSERT_EQ(results[1]->size(), 1u);
    EXPECT_TRUE((*results[1])[0]->isIdentity());
    // Neither detection reports progress, not even the initial report.
    EXPECT_TRUE(reports.empty());
}

// Two frames of one sky, the second rendered with a different motion and seed; the reports run 0,
// then 1/18 up to 9/18.
TEST_F(DriftDetectorTest, TwoImagesReportNinthsOfEighteenAndAlignTheOther)
{
    const auto sky = field(2);
    const auto first = sky.renderFrame(0, {}, 1);
    const auto second = sky.renderFrame(0.004, {23.5, -17.25}, 2);
    ConstellationDriftDetector detector(mainQueue, workQueue, logger, settings);
    detector.detect({first.image, second.image}, recordProgress(), recordCompletion());
    run();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].has_value()) << transformErrorName(results[0].error());
    // One initial report at 0 plus nine stage reports at k/18 for k = 1 to 9, so the last fraction
    // is 9/18 = 0.5.
    ASSERT_EQ(reports.size(), 10u);
    EXPECT_EQ(reports[0].fraction, 0);
    EXPECT_EQ(reports[0].message, "Detecting stars in images");
    for (std::size_t k = 1; k < reports.size(); ++k) {
        // Only the initial report may carry the "Detecting stars in images" message checked above;
        // none of the stage reports here carry a picture because drawing is off.
        EXPECT_DOUBLE_EQ(reports[k].fraction, double(k) / 18);
        EXPECT_FALSE(reports[k].hasPicture);
    }
    EXPECT_EQ(reports.back().message, "Computed image alignment");

    const auto &transforms = *results[0];
    ASSERT_EQ(transforms.size(), 2u);
    ASSERT_TRUE(transforms[0] && transforms[1]);
    // Either image may be the reference; the other must land on it within a pixel.
    const bool firstIsReference = transforms[0]->isIdentity();
    // The frame that is not the reference, found from which transform is the identity.
    const auto &moved = firstIsReference ? second : first;
    const AffineTransform &t = firstIsReference ? *transforms[1] : *transforms[0];
    const auto &reference = firstIsReference ? first : second;
    // Only the last member, frameToReference, is read by worstError; it is set to the moved
    // frame's true map into the shared sky followed by the reference frame's map out of it, which
    // is where the moved frame's pixels should land.
    const test::StarFieldFrame relative{
        {}, {}, {}, {}, {}, moved.frameToReference.concatenating(reference.referenceToFrame)};
    // Every corner must land within half a pixel of the truth.
    EXPECT_LT(worstError(t, relative, moved.image.extent()), 0.5);
}

// Runs every block at once, on the caller's thread: a work queue that is faster than the caller.
class ImmediateQueue final : public DispatchQueue
{
public:
    // Runs the block before async returns, so work posted by detect can finish before detect
    // itself returns.
    void async(std::function<void()> block) override { block(); }
    // The delay is ignored; the block runs at once.
    void after(std::chrono::nanoseconds, std::function<void()> block) override { block(); }
};

// The graph may run before detect returns; the initial report must still come first.
TEST_F(DriftDetectorTest, TheInitialReportComesFirstEvenWhenTheWorkIsFaster)
{
    ImmediateQueue immediate;
    // Work now runs inline while the main queue stays manual, so every report and the completion
    // still wait for run().
    OperationQueue fastQueue{"fast work", immediate};
    const auto sky = field(13);
    ConstellationDriftDetector detector(mainQueue, fastQueue, logger, settings);
    detector.detect({sky.renderFrame(0, {}, 1).image, sky.renderFrame(0, {3, 1}, 2).image},
                    recordProgress(), recordCompletion());
    run();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_FALSE(reports.empty());
    // Even though the whole graph may already have run, the first report to reach the callback is
    // still the initial one at fraction 0.
    EXPECT_EQ(reports.front().fraction, 0);
    EXPECT_EQ(reports.front().message, "Detecting stars in images");
}

// Ten frames whose motion grows with their index, over a denser sky of 450 stars.
TEST_F(DriftDetectorTest, TenImagesReportUpToFortyNineOfSixtySixWithTheirOwnNumbers)
{
    const auto sky = field(3, 450);
    std::vector<Image> images;
    for (int i = 0; i < 10; ++i)
        images.push_back(sky.renderFrame(0.002 * i, {3.0 * i, -2.0 * i}, 10 + i).image);
    ConstellationDriftDetector detector(mainQueue, workQueue, logger, settings);
    detector.detect(images, recordProgress(), recordCompletion());
    run();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].has_value());
    // Every one of the ten frames must be aligned.
    EXPECT_EQ(std::ranges::count_if(*results[0], [](const auto &t) { return t.has_value(); }), 10);
    EXPECT_FALSE(logger.hasErrors());
    // The detection's last report stops at 49/66, not 1.
    EXPECT_DOUBLE_EQ(reports.back().fraction, 49.0 / 66);
    // Star-stage messages count images done out of the total, so one of them names 3 of 10.
    EXPECT_NE(std::ranges::find(reports, "Detected stars from 3 of 10 images.", &Report::message),
              reports.end());
}

// Raw frames are what most photographers shoot: developed by the raw decoder, with its lifted
// sky and noise, a series of them aligns like developed frames.
TEST_F(DriftDetectorTest, RawFramesOfOneFieldAlign)
{
    test::StarFieldOptions options;
    options.width = 900;
    options.height = 600;
    options.seed = 29;
    options.starCount = 700;
    options.margin = 80;
    const test::StarField sky(options);
    // Holds the DNG files; declared before the frames are written so the files exist for the rest
    // of the case.
    const test::TemporaryFolder folder;
    std::vector<test::StarFieldFrame> frames;
    std::vector<Image> images;
    for (int i = 0; i < 4; ++i) {
        frames.push_back(
            sky.renderFrame(0.004 * (i - 1), {17.5 * i - 20, 24.0 - 13.5 * i}, 40 + i));
        // The field as a camera's linear sensor values, developed by the raw decoder.
        const auto path = folder / ("frame" + std::to_string(i) + ".dng");
        // The rendered pixels are encoded as a DNG and written; a failed write stops the case
        // here.
        ASSERT_TRUE(test::writeBytes(path, test::encodeDng(frames.back().pixels)));
        // The file is read back as an Image; a failed read stops the case.
        const auto image = Image::fromFile(path);
        ASSERT_TRUE(image);
        images.push_back(*image);
    }
    ConstellationDriftDetector detector(mainQueue, workQueue, logger, settings);
    detector.detect(images, recordProgress(), recordCompletion());
    run();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].has_value()) << transformErrorName(results[0].error());
    const auto &transforms = *results[0];
    ASSERT_EQ(transforms.size(), frames.size());
    // Any frame may become the reference; it is found as the first aligned entry that is the
    // identity.
    const auto reference = std::ranges::find_if(
        transforms, [](const auto &t) { return t.has_value() && t->isIdentity(); });
    ASSERT_NE(reference, transforms.end());
    // The iterator difference gives the reference's index into frames.
    const auto &referenceFrame = frames[std::size_t(reference - transforms.begin())];
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(transforms[i].has_value());
        // The truth for frame i relative to the reference, built as in the two-frame case; only
        // frameToReference is set.
        const test::StarFieldFrame relative{
            {}, {}, {},
            {}, {}, frames[i].frameToReference.concatenating(referenceFrame.referenceToFrame)};
        // Each raw frame must land within half a pixel at every corner.
        EXPECT_LT(worstError(*transforms[i], relative, images[i].extent()), 0.5);
    }
}

TEST_F(DriftDetectorTest, AStarlessImageLosesOnlyItsOwnEntry)
{
    const auto sky = field(4);
    std::vector<Image> images;
    for (int i = 0; i < 5; ++i)
        images.push_back(sky.renderFrame(0, {2.0 * i, 1.0 * i}, 20 + i).image);
    // A flat 640 by 480 three-channel float frame with no stars replaces the fourth image.
    images[3] = Image::fromMat(cv::Mat(480, 640, CV_32FC3, cv::Scalar::all(0.05)));
    ConstellationDriftDetector detector(mainQueue, workQueue, logger, settings);
    detector.detect(images, recordProgress(), recordCompletion());
    run();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].has_value());
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ((*results[0])[i].has_value(), i != 3) << i;
    // The starless frame is logged as an error with this prefix.
    EXPECT_TRUE(logger.contains('E', "Unable to detect stars: "));
}

// A frame whose file turns out cut short, or that there is no memory for, is left out with
// that cause, not as a sky without stars.
TEST_F(DriftDetectorTest, AnUnreadableImageLosesItsEntryAndSaysWhy)
{
    // The image error a frame's producer fails with and the cause text that must appear in the
    // log.
    struct Case
    {
        ImageError error;
        const char *cause;
    };
    const auto sky = field(4);
    for (const auto &c : {Case{ImageError::truncated, "image file is truncated"},
                          Case{ImageError::outOfMemory, "not enough memory for the image"}}) {
        SCOPED_TRACE(c.cause);
        // The fixture's results outlive each loop pass, so they are cleared to keep one completion
        // per case.
        results.clear();
        std::vector<Image> images;
        for (int i = 0; i < 5; ++i)
            images.push_back(sky.renderFrame(0, {2.0 * i, 1.0 * i}, 20 + i).image);
        // The producer fails with the case's error, so the failure surfaces only when the detector
        // asks for the fourth frame's pixels.
        images[3] = Image::fromProducer({640, 480}, [error = c.error] {
            return std::expected<cv::Mat, ImageError>(std::unexpected(error));
        });
        ConstellationDriftDetector detector(mainQueue, workQueue, logger, settings);
        // Filled by the extra callback passed to detect with each unreadable frame's index and
        // error.
        std::vector<std::pair<std::size_t, ImageError>> unreadable;
        detector.detect(images, recordProgress(), recordCompletion(),
                        [&](std::size_t index, ImageError error) {
                            // The unreadable callback must run before the completion arrives.
                            EXPECT_TRUE(results.empty()) << "told before the completion";
                            unreadable.emplace_back(index, error);
                        });
        run();
        ASSERT_EQ(results.size(), 1u);
        ASSERT_TRUE(results[0].has_value());
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ((*results[0])[i].has_value(), i != 3) << i;
        // Exactly one report, for index 3, with the producer's own error.
        EXPECT_EQ(unreadable, (std::vector<std::pair<std::size_t, ImageError>>{{3, c.error}}))
            << "the caller learns the frame's own reason";
        // The error names the frame's index and its cause.
        EXPECT_TRUE(logger.contains('E', std::string("Unable to detect stars in image at index 3: ") +
                                             c.cause));
        // A warning says the frame cannot be aligned, again with the cause.
        EXPECT_TRUE(logger.contains('W', std::string("Image at index 3 cannot be aligned: ") +
                                             c.cause));
        // Neither of these warning texts may appear in the log for a frame that could not be read.
        EXPECT_FALSE(logger.contains('W', "stars agree"));
        EXPECT_FALSE(logger.contains('W', "no triangle"));
    }
}

// Frames of two fields chosen together: the largest group of frames that match each other is
// aligned, whichever frame the reference choice lands on first (the first frame here, as every
// frame's stars are alike in size), and a frame is named in the log by its file.
TEST_F(DriftDetectorTest, TheFramesThatMatchEachOtherAreAlignedAroundAnOddFrame)
{
    // The sky each frame comes from, which frames must end up aligned, and whether the reference
    // is chosen again.
    struct Case
    {
        const char *name;
        // Indexes the skies array below.
        std::vector<int> fields; ///< the field of each frame, 0 or 1
        // Empty means the expectation follows from the reference's sky: a frame is aligned exactly
        // when it shares that sky.
        std::vector<bool> aligned;
        // Whether the warning about a new reference replacing m42_1.tif must appear.
        bool choosesAgain;
    };
    // In "one odd frame first", {1, 0, 0, 0, 0, 0}, the first frame starts as reference but its
    // group has one frame against five, so a frame of sky 0 becomes the reference and the warning
    // appears. In "odd frame last" the first frame is already in the group of five, so no warning
    // appears.
    const Case cases[] = {
        {"one odd frame first", {1, 0, 0, 0, 0, 0}, {false, true, true, true, true, true}, true},
        {"the smaller group first", {1, 1, 0, 0, 0, 0}, {false, false, true, true, true, true},
         true},
        {"odd frame last", {0, 0, 0, 0, 0, 1}, {true, true, true, true, true, false}, false},
        // No group is larger: the reference's group stays, whichever it is.
        {"two groups alike: the reference's stays", {0, 1, 0, 1, 0, 1}, {}, false},
    };
    // Two unrelated skies of 260 stars each, from different seeds.
    const test::StarField skies[] = {field(8, 260), field(9, 260)};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        results.clear();
        // A fresh logger per case, so log checks see only this case's lines.
        test::TestLogger log;
        std::vector<test::StarFieldFrame> frames;
        std::vector<Image> images;
        for (std::size_t i = 0; i < c.fields.size(); ++i) {
            const double step = double(i);
            // The motion grows with the frame's index, and each frame gets its own seed.
            frames.push_back(skies[c.fields[i]].renderFrame(0.002 * step, {6 * step, -3 * step},
                                                            40 + i));
            const Image image = frames.back().image;
            // Each frame is wrapped in a producer that carries a file name, m42_1.tif for the
            // first, which the log must use to name frames.
            images.push_back(Image::fromProducer(
                image.extent(), [image] { return image.pixels(); },
                "m42_" + std::to_string(i + 1) + ".tif"));
        }
        ConstellationDriftDetector detector(mainQueue, workQueue, log, settings);
        detector.detect(images, recordProgress(), recordCompletion());
        run();
        ASSERT_EQ(results.size(), 1u);
        ASSERT_TRUE(results[0].has_value()) << transformErrorName(results[0].error());
        const DriftTransforms &transforms = *results[0];
        std::optional<std::size_t> reference;
        for (std::size_t i = 0; i < transforms.size(); ++i)
            if (transforms[i] && transforms[i]->isIdentity())
                reference = reference.value_or(i);
        ASSERT_TRUE(reference);
        for (std::size_t i = 0; i < transforms.size(); ++i)
            EXPECT_EQ(transforms[i].has_value(),
                      c.aligned.empty() ? c.fields[i] == c.fields[*reference] : bool(c.aligned[i]))
                << i;
        // Each aligned frame lands on the reference as the truth says.
        for (std::size_t i = 0; i < transforms.size(); ++i) {
            // Frames left out, and the reference itself, have nothing to check.
            if (!transforms[i] || i == *reference)
                continue;
            const AffineTransform truth = frames[i].frameToReference.concatenating(
                frames[*reference].referenceToFrame);
            // A copy of the frame with only its map replaced by the truth relative to the
            // reference.
            test::StarFieldFrame relative = frames[i];
            relative.frameToReference = truth;
            // A tighter bound than the two-frame case: a quarter pixel at every corner.
            EXPECT_LT(worstError(*transforms[i], relative, {640, 480}), 0.25) << i;
        }
        // The warning appears exactly when the first frame is not kept as the reference.
        EXPECT_EQ(log.contains('W', "is the reference instead of image 'm42_1.tif'"),
                  c.choosesAgain);
        // Debug lines mention frames by their file names.
        EXPECT_TRUE(log.contains('D', "Found ")) << "debug lines name the files";
        // No debug line falls back to naming a frame by its index.
        EXPECT_FALSE(log.contains('D', "at index"));
    }
}

// Two unrelated skies: only the reference could align, and that alone is reported as
// insufficientData.
TEST_F(DriftDetectorTest, OnlyTheReferenceAlignedIsAFailure)
{
    ConstellationDriftDetector detector(mainQueue, workQueue, logger, settings);
    detector.detect({field(5).renderFrame(0, {}, 1).image, field(6).renderFrame(0, {}, 2).image},
                    recordProgress(), recordCompletion());
    run();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error(), TransformError::insufficientData);
}

// A cancel issued before any queued block has run.
TEST_F(DriftDetectorTest, CancelCompletesWithAFailureAndLeavesTheWorkQueueUsable)
{
    const auto sky = field(7);
    const std::vector<Image> images{sky.renderFrame(0, {}, 1).image,
                                    sky.renderFrame(0, {5, 5}, 2).image};
    // Another service's operation on the same work queue.
    bool otherRan = false;
    ConstellationDriftDetector detector(mainQueue, workQueue, logger, settings);
    detector.detect(images, recordProgress(), recordCompletion());
    // Posted after the detection's work, so it proves cancelling does not drop or block later
    // operations on the shared queue.
    workQueue.addOperation([&] { otherRan = true; });
    // Cancelled before any block on either queue has run.
    detector.cancel();
    run();
    EXPECT_TRUE(otherRan);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error(), TransformError::insufficientData);
    // Only the initial report arrives; no stage reports after the cancel.
    ASSERT_EQ(reports.size(), 1u); // only the initial report

    // The same detector runs a full detection after the cancel and succeeds.
    detector.detect(images, recordProgress(), recordCompletion());
    run();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[1].has_value());
}

// Cancelling once some stages have reported: the reports already queued still arrive, no later
// stage reports, and the detection still ends with exactly one completion.
TEST_F(DriftDetectorTest, CancelAfterSomeStagesCompletesOnceWithoutLaterReports)
{
    const auto sky = field(11);
    const std::vector<Image> images{sky.renderFrame(0, {}, 1).image,
                                    sky.renderFrame(0.003, {6, -4}, 2).image,
                                    sky.renderFrame(-0.002, {-3, 5}, 3).image};
    ConstellationDriftDetector detector(mainQueue, workQueue, logger, settings);
    detector.detect(images, recordProgress(), recordCompletion());
    // The three star stages.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(workTarget.runNext());
    // The three star-stage blocks have run and their reports are already queued on the main queue,
    // so they still arrive after the cancel.
    detector.cancel();
    run();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error(), TransformError::insufficientData);
    // Only the initial message and star-stage messages may appear; no later stage reported.
    for (const Report &report : reports) {
        SCOPED_TRACE(report.message);
        EXPECT_TRUE(report.message == "Detecting stars in images" ||
                    report.message.starts_with("Detected stars from "));
    }
    // A cancel once the detection has ended changes nothing.
    detector.cancel();
    run();
    EXPECT_EQ(results.size(), 1u);
}

// The same cancel pattern for the registration detector, which takes no settings.
TEST_F(DriftDetectorTest, RegistrationCancelledMidwayCompletesOnce)
{
    const auto sky = field(12);
    std::vector<Image> images;
    for (int i = 0; i < 4; ++i)
        images.push_back(sky.renderFrame(0, {2.5 * i, -1.5 * i}, 50 + i).image);
    VisionDriftDetector detector(mainQueue, workQueue, logger);
    detector.detect(images, recordProgress(), recordCompletion());
    // One work block runs before the cancel.
    ASSERT_TRUE(workTarget.runNext());
    detector.cancel();
    run();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error(), TransformError::insufficientData);
    // At most the one report from that block arrives.
    EXPECT_LE(reports.size(), 1u);

    // After a cancel midway, the same detector aligns all four frames.
    detector.detect(images, recordProgress(), recordCompletion());
    run();
    ASSERT_EQ(results.size(), 2u);
    ASSERT_TRUE(results[1].has_value());
    EXPECT_EQ(std::ranges::count_if(*results[1], [](const auto &t) { return t.has_value(); }), 4);
}

TEST_F(DriftDetectorTest, DebugPicturesFollowTheSwitches)
{
    // Both drawing switches are on before the detector is built.
    settings.drawDetectedStars = true;
    settings.drawMatchedStarPairs = true;
    const auto sky = field(8);
    ConstellationDriftDetector detector(mainQueue, workQueue, logger, settings);
    detector.detect({sky.renderFrame(0, {}, 1).image, sky.renderFrame(0, {4, 2}, 2).image},
                    recordProgress(), recordCompletion());
    run();
    ASSERT_EQ(results.size(), 1u);
    // At least four reports carry a debug picture for the two frames.
    EXPECT_GE(std::ranges::count_if(reports, &Report::hasPicture), 4);
}

// Debug pictures of frames too large for the memory left are left out; the detection goes on.
TEST_F(DriftDetectorTest, DebugPicturesThatDoNotFitInMemoryAreLeftOut)
{
    settings.drawDetectedStars = true;
    settings.drawMatchedStarPairs = true;
    const auto sky = field(14);
    const std::vector<Image> images{sky.renderFrame(0, {}, 1).image,
                                    sky.renderFrame(0, {4, 2}, 2).image};
    ConstellationDriftDetector detector(mainQueue, workQueue, logger, settings);
    detector.detect(images, recordProgress(), recordCompletion());
    {
        // The bound is one 640 by 480 frame of three floats: 640 × 480 × 3 × 4 = 3,686,400 bytes.
        // The guard lives only inside the braces, so the whole detection is drained under it.
        const test::FailingLargeAllocations noRoom(640 * 480 * 3 * sizeof(float));
        run();
    }
    ASSERT_EQ(results.size(), 1u);
    // The detection still succeeds without its pictures.
    EXPECT_TRUE(results[0].has_value());
    // No report carries a picture.
    EXPECT_EQ(std::ranges::count_if(reports, &Report::hasPicture), 0);
}

TEST_F(DriftDetectorTest, RegistrationReportsByIndexAndTranslatesEveryImage)
{
    const auto sky = field(9);
    std::vector<test::StarFieldFrame> frames;
    std::vector<Image> images;
    for (int i = 0; i < 4; ++i) {
        frames.push_back(sky.renderFrame(0, {7.25 * i - 10, 3.5 - 2.75 * i}, 30 + i));
        images.push_back(frames.back().image);
    }
    VisionDriftDetector detector(mainQueue, workQueue, logger);
    detector.detect(images, recordProgress(), recordCompletion());
    run();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].has_value());
    const auto &transforms = *results[0];
    ASSERT_EQ(transforms.size(), 4u);
    // The registration detector makes the third of four frames the reference.
    EXPECT_TRUE(transforms[2]->isIdentity());
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(transforms[i]) << i;
        const test::StarFieldFrame relative{
            {}, {}, {},
            {}, {}, frames[i].frameToReference.concatenating(frames[2].referenceToFrame)};
        // Registration must land within a tenth of a pixel at every corner.
        EXPECT_LT(worstError(*transforms[i], relative, images[i].extent()), 0.1) << i;
    }
    std::vector<double> fractions;
    for (const Report &report : reports)
        fractions.push_back(report.fraction);
    // Sorted first, so the check does not depend on the order the per-image reports arrive in.
    std::ranges::sort(fractions);
    // One report per image, at k/8 for k = 1 to 4.
    EXPECT_EQ(fractions, (std::vector<double>{0.125, 0.25, 0.375, 0.5}));
    // The first report's message starts with this text.
    EXPECT_EQ(reports.front().message.find("Computing alignment correction. "), 0u);
}

// Cancelled before any work block ran: no reports at all, and a single failing completion.
TEST_F(DriftDetectorTest, RegistrationCancelledBeforeStartingCompletesWithAFailure)
{
    const auto sky = field(10);
    VisionDriftDetector detector(mainQueue, workQueue, logger);
    detector.detect({sky.renderFrame(0, {}, 1).image, sky.renderFrame(0, {2, 2}, 2).image},
                    recordProgress(), recordCompletion());
    detector.cancel();
    run();
    EXPECT_TRUE(reports.empty());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error(), TransformError::insufficientData);
}

// Root-mean-square distance, over a grid across the frame, between where the delivered
// transform and the truth put a pixel.
double rmsError(const AffineTransform &delivered, const AffineTransform &truth, Size size)
{
    const RigidMotion motion = pixelMotion(delivered, {size.height, size.height});
    double sum = 0;
    int count = 0;
    // A 5 by 5 grid, corners and centre included: 25 points whose step is a quarter of the frame,
    // from 0 to width − 1 and height − 1.
    for (int gy = 0; gy <= 4; ++gy)
        for (int gx = 0; gx <= 4; ++gx) {
            const Point p{(size.width - 1) * gx / 4, (size.height - 1) * gy / 4};
            const Point got = motion.apply(p);
            const Point expected = truth.apply(p);
            sum += (got.x - expected.x) * (got.x - expected.x) +
                   (got.y - expected.y) * (got.y - expected.y);
            ++count;
        }
    // The mean of the 25 squared distances, then its square root.
    return std::sqrt(sum / count);
}

struct FieldCase
{
    const char *name;
    test::StarFieldOptions options;
    // Motions of the frames after the first; their centre is overwritten with the frame's centre
    // before rendering.
    std::vector<test::FrameMotion> motions; ///< the first frame is not moved
    // Zero also accepts a failed detection; any transform that is delivered must still meet the
    // tolerance.
    int minimumRegistered;                  ///< of all frames, the reference included
    // Checked with rmsError, so it bounds the average error across the frame, not only the
    // corners.
    double tolerance = 0.05;                ///< RMS error (pixels) of a delivered transform
};

test::StarFieldOptions fieldOptions(std::uint64_t seed, int width, int height,
                                    const std::function<void(test::StarFieldOptions &)> &change)
{
    test::StarFieldOptions options;
    options.width = width;
    options.height = height;
    options.seed = seed;
    options.margin = 80;
    // The case's change runs last, so it can override the base size, seed and margin as well as
    // add its own settings.
    change(options);
    return options;
}

// Skies a photographer meets every night: few stars, or faint ones, among bright hot pixels
// that sit still on the sensor; large stars on a small sensor; frames that barely moved. Every
// frame either lands on the truth or is left out: a frame aligned on the hot pixels once came
// back "registered" 25 to 65 px off, which smears the stack.
TEST_F(DriftDetectorTest, HardFieldsGiveTheRightTransformOrNone)
{
    // Three frames with clear turns and shifts of tens of pixels; still below has shifts under
    // half a pixel and almost no turn.
    const std::vector<test::FrameMotion> moved{
        {0.002, {}, {31.5, -25.25}}, {-0.004, {}, {-47.75, 12.5}}, {0.005, {}, {63.2, 40.1}}};
    const std::vector<test::FrameMotion> still{
        {0, {}, {0.3, -0.2}}, {0, {}, {-0.15, 0.35}}, {0.0001, {}, {0.05, 0.1}}};
    // The bench generator's small sensor: large stars over its sky, noise and few hot pixels,
    // brightness spread as in a magnitude-limited field.
    const auto benchSmallSensor = [](test::StarFieldOptions &o) {
        o.fwhm = 7;
        o.skyLevel = 0.023;
        o.skyGradient = 0.007;
        o.photonScale = 100000;
        o.readNoise = 0.000076;
        o.brightnessExponent = 0.875;
        o.hotPixelCount = 3;
    };
    const FieldCase cases[] = {
        {"sparse field among hot pixels",
         fieldOptions(41, 640, 480,
                      [](auto &o) {
                          o.starCount = 30;
                          o.hotPixelCount = 40;
                      }),
         moved, 4},
        {"faint field whose hot pixels outshine every star",
         fieldOptions(42, 640, 480,
                      [](auto &o) {
                          o.starCount = 200;
                          o.brightestPeak = 0.15;
                          o.faintestPeak = 0.015;
                          o.skyLevel = 0.12;
                          o.hotPixelCount = 60;
                      }),
         moved, 4},
        {"hot pixels and three stars",
         fieldOptions(43, 640, 480,
                      [](auto &o) {
                          o.starCount = 5;
                          o.hotPixelCount = 50;
                      }),
         moved, 0},
        {"a dozen large stars on a small sensor over a pedestal",
         fieldOptions(44, 752, 581,
                      [](auto &o) {
                          o.starCount = 20;
                          o.fwhm = 7;
                          o.minimumSeparation = 30;
                          o.skyLevel = 0.3;
                          o.brightestPeak = 0.5;
                          o.faintestPeak = 0.08;
                      }),
         moved, 4},
        // The bench generator's set of that sensor (make_starfield.py --width 752 --height 581
        // --stars 12 --fwhm 7): a dozen stars, most of them below the noise; two or three per
        // frame stand out. Too few to align on, never a wrong transform.
        {"a dozen faint large stars on a small sensor",
         fieldOptions(46, 752, 581,
                      [&](auto &o) {
                          // Applied first, so the overrides after it take precedence over the
                          // shared small-sensor settings.
                          benchSmallSensor(o);
                          o.starCount = 15;
                          o.brightestPeak = 1.0;
                          o.faintestPeak = 0.00011;
                      }),
         moved, 0},
        // A sensor of that size where a few of the dozen stars stand out: too few for triangles,
        // but their agreement is no chance. Stars this faint fix the motion to a few tenths of
        // a pixel, a small part of their width.
        {"a dozen large stars, a few of them bright, on a small sensor",
         fieldOptions(55, 752, 581,
                      [&](auto &o) {
                          benchSmallSensor(o);
                          o.starCount = 13;
                          o.brightestPeak = 0.015;
                          o.faintestPeak = 0.0004;
                      }),
         moved, 4, 0.3},
        {"nearly still frames among hot pixels",
         fieldOptions(45, 640, 480, [](auto &o) { o.starCount = 150; o.hotPixelCount = 40; }),
         still, 4},
    };
    for (const FieldCase &c : cases) {
        SCOPED_TRACE(c.name);
        results.clear();
        const test::StarField sky(c.options);
        // The first frame is rendered with default motion and is the one that is not moved.
        std::vector<test::StarFieldFrame> frames{sky.render({}, 1)};
        for (std::size_t i = 0; i < c.motions.size(); ++i) {
            test::FrameMotion motion = c.motions[i];
            // The turn is about the frame's centre: for 752 by 581 that is (376, 290.5).
            motion.centre = {c.options.width / 2.0, c.options.height / 2.0};
            frames.push_back(sky.render(motion, 2 + i));
        }
        std::vector<Image> images;
        for (const auto &frame : frames)
            images.push_back(frame.image);
        ConstellationDriftDetector detector(mainQueue, workQueue, logger, settings);
        // An empty progress callback: these cases check only the completion.
        detector.detect(images, {}, recordCompletion());
        run();
        ASSERT_EQ(results.size(), 1u);
        // Failure is accepted only where the case expects nothing registered.
        if (!results[0]) {
            // Nothing to align on: an honest failure.
            EXPECT_EQ(c.minimumRegistered, 0);
            continue;
        }
        const auto &transforms = *results[0];
        ASSERT_EQ(transforms.size(), frames.size());
        const auto reference = std::ranges::find_if(
            transforms, [](const auto &t) { return t && t->isIdentity(); });
        ASSERT_NE(reference, transforms.end());
        const auto &referenceFrame = frames[std::size_t(reference - transforms.begin())];
        // Counts aligned frames, the reference included, against minimumRegistered.
        int registered = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            if (!transforms[i])
                continue;
            ++registered;
            const AffineTransform truth =
                frames[i].frameToReference.concatenating(referenceFrame.referenceToFrame);
            // Every delivered transform must be right; leaving a frame out is the only accepted
            // alternative.
            EXPECT_LT(rmsError(*transforms[i], truth, images[i].extent()), c.tolerance);
        }
        EXPECT_GE(registered, c.minimumRegistered);
    }
}

TEST(FittedToTarget, CutsToTheBottomLeftAndRepeatsEdges)
{
    // Six rows and five columns, each holding 10 × row + column, so a value shows where it came
    // from.
    cv::Mat big(6, 5, CV_32FC1);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 5; ++c)
            big.at<float>(r, c) = float(10 * r + c);
    // Cutting to width 3 and height 2 keeps the bottom two rows and left three columns: (0, 0)
    // holds 40 from row 4 column 0, and (1, 2) holds 52 from row 5 column 2.
    const cv::Mat cut = fittedToTarget(big, {3, 2});
    EXPECT_EQ(cut.at<float>(0, 0), 40);
    EXPECT_EQ(cut.at<float>(1, 2), 52);
    // Growing to width 4 and height 3 keeps the content at the bottom left and fills the new top
    // row and right column by repeating their neighbours.
    const cv::Mat padded = fittedToTarget(cut, {4, 3});
    EXPECT_EQ(padded.at<float>(0, 0), 40); // top row repeated
    EXPECT_EQ(padded.at<float>(2, 3), 52); // right column repeated
}

} // namespace
} // namespace orbiscribe
