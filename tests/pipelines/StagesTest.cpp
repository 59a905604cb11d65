// The stacker and the stages: reports, drift references and dropping, manual commits,
// histograms, and an aligned stack of generated star frames end to end.
#include "PipelineTesting.h"

#include "analysis/ConstellationDriftDetector.h"
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/common/TestLogger.h"
#include "fixtures/starfield/JpegFixture.h"
#include "fixtures/starfield/StarField.h"
#include "fixtures/starfield/TiffFixture.h"
#include "foundation/Settings.h"
#include "foundation/StageTimes.h"
#include "pipelines/BatchImageProcessorPipeline.h"
#include "pipelines/CIFilterManualPipelineStage.h"
#include "pipelines/CoreImageHistogramProcessor.h"
#include "pipelines/DriftCorrector.h"
#include "pipelines/SensorErrorRemover.h"
#include "platform/imaging/ImageIO.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace orbiscribe {
namespace {

// Gathers everything the stacker's three callbacks report in one run, along with the logger's
// lines.
struct StackRecord
{
    // Filled side by side with messages, one entry per progress call.
    std::vector<double> fractions;
    std::vector<std::string> messages;
    std::vector<StackResult> results;
    std::vector<test::TestLogger::Line> log;
    /// What the stacker said it left out, and when (calls before it: results.size()).
    std::vector<std::pair<std::size_t, ImageError>> leftOut;
    std::vector<std::size_t> leftOutBeforeResults;
};

// Each run gets its own queues, logger and settings, so runs cannot share state. The callbacks
// capture record by reference. drain() runs the queued work and every callback before the log is
// copied and the record is returned.
StackRecord runStacker(const PipelineImages &images, bool showProgress)
{
    test::TestQueues queues;
    test::TestLogger logger;
    Settings settings;
    // The stacker reads this flag; the test below shows that with it off no progress call arrives
    // at all.
    settings.showStackProgress = showProgress;
    CoreImageStacker stacker(logger, settings, queues.mainQueue, queues.workQueue);
    StackRecord record;
    // The progress callback ignores its optional preview image, and the left-out callback receives
    // a 0-based index with the cause.
    stacker.stack(
        images,
        [&](double fraction, const std::optional<Image> &, const std::string &message) {
            record.fractions.push_back(fraction);
            record.messages.push_back(message);
        },
        [&](const StackResult &result) { record.results.push_back(result); },
        [&](std::size_t index, ImageError error) {
            record.leftOut.emplace_back(index, error);
            // Storing results.size() at each left-out call shows whether that call came before the
            // completion (0) or after it (1).
            record.leftOutBeforeResults.push_back(record.results.size());
        });
    queues.drain();
    record.log = logger.lines();
    return record;
}

// A single image comes back as the very same image. An empty list still completes once, but with
// an empty result.
TEST(CoreImageStacker, OneImageComesBackUnchanged)
{
    const auto image = test::flatImage(4, 3, 0.3f);
    const auto record = runStacker({image}, true);
    ASSERT_EQ(record.results.size(), 1u);
    ASSERT_TRUE(record.results.front());
    EXPECT_TRUE(record.results.front()->isSameImage(image));
    // No images: one completion still arrives, and its result tests false.
    EXPECT_FALSE(runStacker({}, true).results.front());
}

// With 25 images, reports come after image 10 and image 20, then once at the end; image 25 gets no
// report of its own besides the final one.
TEST(CoreImageStacker, ReportsAfterEveryTenthImageAndAtTheEnd)
{
    PipelineImages images;
    for (int i = 0; i < 25; ++i)
        images.push_back(test::flatImage(4, 3, float(i) / 24));
    const auto record = runStacker(images, true);
    // Worked values: 10/25 = 0.4, 20/25 = 0.8, then 1.0 for the final report.
    EXPECT_EQ(record.fractions, (std::vector<double>{10.0 / 25, 20.0 / 25, 1.0}));
    EXPECT_EQ(record.messages, (std::vector<std::string>{"Stacking images. 10 of 25",
                                                         "Stacking images. 20 of 25",
                                                         "Stacked 25 images. Now saving."}));
    // The frames hold the values i/24 for i = 0..24. Their mean is (24·25/2)/24/25 = 0.5 at every
    // pixel.
    const cv::Mat mean = *record.results.front()->render();
    EXPECT_NEAR(mean.at<cv::Vec3f>(1, 2)[0], 0.5f, 1e-6);

    // The flag off: no progress at all, the completion as usual.
    const auto quiet = runStacker(images, false);
    // The completion does not depend on the progress flag.
    EXPECT_TRUE(quiet.fractions.empty());
    ASSERT_EQ(quiet.results.size(), 1u);
    EXPECT_TRUE(quiet.results.front());
}

// A frame left out of a stack is logged with its real cause: a file cut short after it was
// listed, or a frame there is no memory for, is not "could not be read".
TEST(CoreImageStacker, AFrameLeftOutSaysWhy)
{
    // The PNG is whole when it is listed, so fromFile succeeds on its header. Halving the file
    // afterwards makes the later full read fail as truncated.
    test::TemporaryFolder folder;
    const auto file = folder / "cut.png";
    cv::Mat noise(30, 40, CV_8UC3);
    cv::randu(noise, 0, 255);
    ASSERT_TRUE(cv::imwrite(file.string(), noise));
    const auto listed = Image::fromFile(file);
    ASSERT_TRUE(listed);
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
    // A 40×30 producer that always fails with outOfMemory, so this frame is left out only when its
    // pixels are asked for.
    const auto noMemory = Image::fromProducer(
        {40, 30}, []() -> std::expected<cv::Mat, ImageError> {
            return std::unexpected(ImageError::outOfMemory);
        });

    // The order is flat 0.2, the cut file, the no-memory frame, flat 0.4, so indices 1 and 2 are
    // the ones left out.
    const auto record = runStacker({test::flatImage(40, 30, 0.2f), PipelineImage::fromEncoded(*listed),
                                    PipelineImage::fromLinear(noMemory),
                                    test::flatImage(40, 30, 0.4f)},
                                   false);
    ASSERT_TRUE(record.results.front());
    std::vector<std::string> warnings;
    // Only warnings ('W') are compared; other log levels are ignored here.
    for (const auto &line : record.log)
        if (line.level == 'W')
            warnings.push_back(line.text);
    // The log numbers frames from 1 ("2 of 4"). A file-backed frame is named by its file name; the
    // producer frame has no file, so it is named by number only.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Left out image 'cut.png' (2 of 4): image file is truncated",
                            "Left out image 3 of 4: not enough memory for the image"}));
    // The callback's indices are 0-based, 1 and 2, against "2 of 4" and "3 of 4" in the log.
    EXPECT_EQ(record.leftOut, (std::vector<std::pair<std::size_t, ImageError>>{
                                  {1, ImageError::truncated}, {2, ImageError::outOfMemory}}));
    EXPECT_EQ(record.leftOutBeforeResults, (std::vector<std::size_t>{0, 0}))
        << "the frames left out are told before the stack";
    // (0.2 + 0.4) / 2 = 0.3. Dividing the same sum by all four frames would give 0.15, so 0.3
    // shows the mean is taken over the frames actually added.
    EXPECT_NEAR(record.results.front()->render()->at<cv::Vec3f>(0, 0)[0], 0.3f, 1e-6)
        << "the mean of the frames that were added";
}

// A JPEG whose data ends before its last block reads well from its header; its pixels are
// refused as damaged, and the stack is made of the others, not of grey made up for it.
TEST(CoreImageStacker, ADamagedJpegIsLeftOutAsDamaged)
{
    test::TemporaryFolder folder;
    const auto file = folder / "closed.jpg";
    cv::Mat noise(30, 40, CV_8UC3);
    cv::randu(noise, 0, 255);
    // The bytes come from a quality-90 encoding passed through the fixture's cut-and-close step.
    // The header still reads, so listing succeeds and only decoding the pixels fails.
    ASSERT_TRUE(test::writeBytes(file, test::jpegCutAndClosed(test::encodeJpeg(noise, 90), 0.6)));
    const auto listed = Image::fromFile(file);
    ASSERT_TRUE(listed) << imageErrorMessage(listed.error());

    const auto record = runStacker({test::flatImage(40, 30, 0.2f),
                                    PipelineImage::fromEncoded(*listed),
                                    test::flatImage(40, 30, 0.4f)},
                                   false);
    // Index 1 is refused with damaged, not truncated: a different cause from the PNG test above.
    EXPECT_EQ(record.leftOut,
              (std::vector<std::pair<std::size_t, ImageError>>{{1, ImageError::damaged}}));
    ASSERT_EQ(record.results.size(), 1u);
    ASSERT_TRUE(record.results.front());
    // The damaged frame adds nothing, so the result is again the mean of 0.2 and 0.4.
    EXPECT_NEAR(record.results.front()->render()->at<cv::Vec3f>(0, 0)[0], 0.3f, 1e-6);
}

// Frames are made on several threads at once but added in list order, so the stack has the
// same bits at any thread count; grey frames stack in one channel until a colour one comes.
TEST(CoreImageStacker, SameStackAtAnyThreadCountForGreyAndColourFrames)
{
    // A fixed seed, and each frame list is built once and fed to both runs, so any difference
    // between the runs comes from the thread count alone.
    cv::RNG rng(11);
    const auto frames = [&](bool withColour) {
        PipelineImages images;
        for (int i = 0; i < 13; ++i) {
            // With colour on, frames 3, 7 and 11 of the 13 are three-channel; all the others are
            // single-channel.
            const bool colour = withColour && i % 4 == 3;
            cv::Mat values(29, 37, colour ? CV_32FC3 : CV_32FC1);
            rng.fill(values, cv::RNG::UNIFORM, 0.0, 1.0);
            // Shifts go from (−2, −1.3) at i = 0 to (2.44, 1.22) at i = 12. These are sub-pixel,
            // so every warp interpolates, and each result stays 37×29.
            const auto moved =
                PipelineImage::fromEncoded(Image::fromMat(values))
                    .removingSensorNoise()
                    .transformed(AffineTransform::translation(0.37 * i - 2, 0.21 * i - 1.3),
                                 {37, 29});
            images.push_back(*moved);
        }
        return images;
    };
    // The global OpenCV thread count is saved here and restored after the second run, so other
    // tests are not affected.
    const int threads = cv::getNumThreads();
    for (const bool withColour : {false, true}) {
        SCOPED_TRACE(withColour ? "grey and colour" : "grey");
        const PipelineImages images = frames(withColour);
        cv::setNumThreads(1);
        const auto one = runStacker(images, false);
        // At least 4 threads, even on a machine whose default is lower.
        cv::setNumThreads(std::max(threads, 4));
        const auto many = runStacker(images, false);
        cv::setNumThreads(threads);
        ASSERT_TRUE(one.results.front() && many.results.front());
        const cv::Mat a = *one.results.front()->render();
        const cv::Mat b = *many.results.front()->render();
        // The result is three-channel even when every frame was grey.
        ASSERT_EQ(a.type(), CV_32FC3);
        // A largest difference of 0 means the two stacks are identical bit for bit.
        EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
        std::vector<cv::Mat> channels;
        cv::split(a, channels);
        // For grey input, channel 0 and channel 2 must be identical. Once colour frames join,
        // their independent random channels make the two differ.
        EXPECT_EQ(cv::norm(channels[0], channels[2], cv::NORM_INF) == 0.0, !withColour);
    }
}

TEST(SensorErrorRemover, ReportsOnceWithAPreviewThenCompletes)
{
    test::TestQueues queues;
    test::TestLogger logger;
    // The stage gets no Settings, only the logger and the two queues.
    SensorErrorRemover stage(logger, queues.mainQueue, queues.workQueue);
    std::vector<std::string> events;
    const auto run = [&] {
        stage.process(
            {test::flatImage(4, 4, 0.1f), test::flatImage(4, 4, 0.2f)},
            [&](const std::optional<Image> &preview, const std::optional<std::string> &message,
                double fraction) {
                events.push_back("progress " + message.value_or("") + " " +
                                 std::to_string(fraction) + (preview ? " preview" : ""));
            },
            [&](const StageResult &result) {
                // 0 is written both for an empty result and for a failed one.
                events.push_back("done " + std::to_string(result ? result->size() : 0));
            });
    };
    // The first run is cancelled while its work is still only queued.
    run();
    stage.cancel(); // before the work ran: nothing at all
    queues.drain();
    EXPECT_TRUE(events.empty());
    run();
    queues.drain();
    // After an uncancelled run: one progress call at fraction 0 carrying a preview and the stage's
    // message, then a completion with both images.
    EXPECT_EQ(events, (std::vector<std::string>{"progress Removing Sensor Noise 0.000000 preview",
                                                "done 2"}));
}

AffineTransform shift(double x, double y)
{
    return AffineTransform::translation(x, y);
}

// referenceIndex picks the identity transform when there is one. Otherwise it picks index n/2: 1
// of 3, 2 of 4. applyTransforms drops frames with no transform, and frames shifted wholly out of
// view (500 px on a 40 px width). Every kept frame stays 40×30.
TEST(DriftCorrector, ChoosesTheReferenceAndDropsWhatCannotBeAligned)
{
    struct Case
    {
        const char *name;
        DriftTransforms transforms;
        std::size_t reference;
        std::size_t kept;
    };
    const Case cases[] = {
        {"identity, shift, nothing", {AffineTransform{}, shift(2, 1), std::nullopt}, 0, 2},
        {"no identity of three: the middle", {shift(1, 0), shift(2, 0), shift(3, 0)}, 1, 3},
        {"no identity of four: index 2", {shift(1, 0), shift(2, 0), shift(3, 0), shift(4, 0)}, 2, 4},
        {"a shift that misses the frame", {AffineTransform{}, shift(500, 0), shift(-3, 0)}, 0, 2},
        {"only one transform", {std::nullopt, AffineTransform{}, std::nullopt}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipelineImages images;
        for (std::size_t i = 0; i < c.transforms.size(); ++i)
            images.push_back(test::flatImage(40, 30, 0.5f));
        EXPECT_EQ(DriftCorrector::referenceIndex(c.transforms), c.reference);
        const auto result = DriftCorrector::applyTransforms(images, c.transforms);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->size(), c.kept);
        for (const auto &image : *result)
            EXPECT_EQ(image.extent(), (Size{40, 30}));
    }
    // The identity keeps the very image; a list shorter than the images is an error.
    PipelineImages two{test::flatImage(4, 4, 0.1f), test::flatImage(4, 4, 0.2f)};
    // Under the identity the output is the input image object itself, not a redrawn copy.
    EXPECT_TRUE(DriftCorrector::applyTransforms(two, {AffineTransform{}, shift(1, 1)})
                    ->front()
                    .isSameImage(two[0]));
    // One transform for two images is rejected with imageDoesntMatch rather than applied to a
    // prefix.
    EXPECT_EQ(DriftCorrector::applyTransforms(two, {AffineTransform{}}).error(),
              ImageAnalyzerError::imageDoesntMatch);
}

// In the detectors' frame y points up, so pixelTransform flips the y part for pixel rows. (10, 20)
// under a shift of (2, 3) lands at (12, 17): x + 2 and y − 3.
TEST(DriftCorrector, DetectorTransformsMoveContentTheWayTheyMeasureIt)
{
    // The detectors' frame has y upward: their shift (2, 3) moves content 2 right, 3 up.
    const AffineTransform moved = DriftCorrector::pixelTransform(shift(2, 3), 100, 100);
    EXPECT_DOUBLE_EQ(moved.apply({10, 20}).x, 12);
    EXPECT_DOUBLE_EQ(moved.apply({10, 20}).y, 17);
    // A default transform stays the identity whatever size is passed.
    EXPECT_TRUE(DriftCorrector::pixelTransform({}, 80, 80).isIdentity());
}

// Records every delegate call in order, so the test can check what the stage announced and when.
class ManualRecorder final : public ManualPipelineStageDelegate
{
public:
    void manualStageDidRender(const std::expected<Image, ImageAnalyzerError> &preview) override
    {
        renders.push_back(preview);
    }
    void manualStageDidAdvance(const PipelineImage &, std::size_t waiting) override
    {
        // Only the count still waiting is kept; the advanced image itself is ignored.
        advances.push_back(waiting);
    }
    std::vector<std::expected<Image, ImageAnalyzerError>> renders;
    std::vector<std::size_t> advances;
};

// Three frames with value 0.1. One by one: commits 1 and 2 each advance, with 2 and then 1 frame
// waiting, and commit 3 finishes, giving 0.1·2^1, 2^2, 2^3 = 0.2, 0.4, 0.8. Committing the first
// for all applies exposure 1 to all three, with no advance, so every frame is 0.2.
TEST(CIFilterManualPipelineStage, CommitsOneByOneOrForAllAndFinishesOnce)
{
    struct Case
    {
        const char *name;
        bool allAtFirst;
        std::vector<std::size_t> advances;
        std::vector<float> exposures; // per output image
    };
    const Case cases[] = {
        {"one by one", false, {2, 1}, {1, 2, 3}},
        {"the first for all", true, {}, {1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TestQueues queues;
        CIFilterManualPipelineStage stage(queues.mainQueue, queues.workQueue);
        auto recorder = std::make_shared<ManualRecorder>();
        stage.setDelegate(recorder);
        int completions = 0;
        std::optional<StageResult> result;
        stage.process({test::flatImage(2, 2, 0.1f), test::flatImage(2, 2, 0.1f),
                       test::flatImage(2, 2, 0.1f)},
                      {}, [&](const StageResult &r) {
                          ++completions;
                          result = r;
                      });
        for (float ev = 1; ev <= 3; ++ev) {
            // Each loop pass sets the exposure, in EV, for the frame now on screen, and then
            // commits it.
            stage.setValues({.exposure = ev});
            stage.commit(c.allAtFirst);
        }
        stage.commit(true); // a further commit before the completion ran changes nothing
        queues.drain();
        // Exactly one completion, despite four commits in the one-by-one case.
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(recorder->advances, c.advances);
        ASSERT_TRUE(result && *result);
        ASSERT_EQ((*result)->size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR((*result)->at(i).render()->at<cv::Vec3f>(0, 0)[0],
                        0.1f * std::exp2(c.exposures[i]), 1e-6);
    }
}

// While a run is open, a preview request is answered on the queues with an image the size of the
// input, 8×6. After cancel, a request is answered at once with unableToProcessData.
TEST(CIFilterManualPipelineStage, PreviewsNeedARun)
{
    test::TestQueues queues;
    CIFilterManualPipelineStage stage(queues.mainQueue, queues.workQueue);
    auto recorder = std::make_shared<ManualRecorder>();
    stage.setDelegate(recorder);
    // Empty progress and completion callbacks; only the delegate's renders are checked here.
    stage.process({test::flatImage(8, 6, 0.2f)}, {}, {});
    stage.setValues({.exposure = 1});
    stage.requestPreview();
    queues.drain();
    ASSERT_EQ(recorder->renders.size(), 1u);
    ASSERT_TRUE(recorder->renders[0]);
    EXPECT_EQ(recorder->renders[0]->extent(), (Size{8, 6}));

    stage.cancel();
    stage.requestPreview(); // a slider moved after cancel
    // Checked with no drain in between, so the after-cancel answer is delivered synchronously.
    ASSERT_EQ(recorder->renders.size(), 2u);
    EXPECT_EQ(recorder->renders[1].error(), ImageAnalyzerError::unableToProcessData);
}

// A request made before the previous one has run replaces it, so only the 64×50 histogram arrives.
// Widths of zero or below clamp to one bin. Widths that are not finite yield no picture, but still
// one callback per request.
TEST(CoreImageHistogramProcessor, NewestRequestReportsAndBadWidthsGiveNothing)
{
    test::TestQueues queues;
    CoreImageHistogramProcessor processor(queues.mainQueue, queues.workQueue);
    std::vector<std::optional<Image>> pictures;
    const auto record = [&](const std::optional<Image> &picture) { pictures.push_back(picture); };
    const auto image = test::flatImage(16, 16, 0.5f);
    processor.histogram(image, 256, 100, record);
    processor.histogram(image, 64, 50, record); // replaces the first before it ran
    queues.drain();
    ASSERT_EQ(pictures.size(), 1u);
    ASSERT_TRUE(pictures[0]);
    EXPECT_EQ(pictures[0]->extent(), (Size{64, 50}));

    pictures.clear();
    for (double width : {0.0, -5.0, double(NAN), double(INFINITY)}) {
        processor.histogram(image, width, 100, record);
        queues.drain();
    }
    // Four callbacks for four requests, including the ones whose width was refused.
    ASSERT_EQ(pictures.size(), 4u);
    EXPECT_EQ(pictures[0]->extent().width, 1); // zero and below: one bin
    EXPECT_EQ(pictures[1]->extent().width, 1);
    EXPECT_FALSE(pictures[2]); // not finite: no histogram
    EXPECT_FALSE(pictures[3]);
}

// Centre of the brightness above half the peak, around a point.
Point centroid(const cv::Mat &rgb, Point around)
{
    // Brightness is the sum of the three channels. The window is 9×9, centred on the rounded
    // point, so callers must keep the point at least 4 px from every edge.
    double weight = 0, sx = 0, sy = 0, peak = 0;
    const int cx = int(std::lround(around.x)), cy = int(std::lround(around.y));
    for (int y = cy - 4; y <= cy + 4; ++y)
        for (int x = cx - 4; x <= cx + 4; ++x) {
            const cv::Vec3f v = rgb.at<cv::Vec3f>(y, x);
            peak = std::max(peak, double(v[0] + v[1] + v[2]));
        }
    for (int y = cy - 4; y <= cy + 4; ++y)
        for (int x = cx - 4; x <= cx + 4; ++x) {
            const cv::Vec3f v = rgb.at<cv::Vec3f>(y, x);
            // Only the part above half the peak counts, so background and star wings do not pull
            // the centre.
            const double w = std::max(0.0, double(v[0] + v[1] + v[2]) - peak / 2);
            weight += w;
            sx += w * x;
            sy += w * y;
        }
    return {sx / weight, sy / weight};
}

// The detector searches the frames' own samples, hot pixels and all (the sensor-fixed points
// stay put while the stars move), and the stack still lands on the reference's stars. The steps
// the run times: each frame read once for its stars and once for the stack, the two moved
// frames warped into the sums, one result written.
TEST(StackingEndToEnd, ThreeShiftedFramesStackOntoTheReferenceStars)
{
    // The run is done twice, once with no hot pixels and once with 40 fixed ones, which stay put
    // between frames while the stars move.
    for (const int hotPixels : {0, 40}) {
        SCOPED_TRACE(std::to_string(hotPixels) + " hot pixels");
        test::StarFieldOptions options;
        options.width = 640;
        options.height = 480;
        options.seed = 2;
        options.starCount = 220;
        options.margin = 80;
        options.hotPixelCount = hotPixels;
        const test::StarField field(options);
        // Frame 0 is unshifted; the other two are moved by sub-pixel amounts in both axes.
        const Point shifts[3] = {{0, 0}, {6.4, -3.3}, {-4.7, 5.2}};
        test::TemporaryFolder folder;
        std::vector<std::filesystem::path> files;
        std::vector<test::StarFieldFrame> frames;
        for (int i = 0; i < 3; ++i) {
            frames.push_back(field.renderFrame(0, shifts[i], std::uint64_t(i + 1)));
            files.push_back(folder / ("frame" + std::to_string(i) + ".png"));
            // The frames are written as 16-bit PNGs.
            ASSERT_TRUE(writePNG(frames.back().image, files.back(), 16));
        }

        test::TestQueues queues;
        test::TestLogger logger;
        test::FakeApplication app;
        Settings settings;
        StageTimes times;
        auto detector = std::make_shared<ConstellationDriftDetector>(
            queues.mainQueue, queues.workQueue, logger, settings, true, &times);
        auto manual =
            std::make_shared<CIFilterManualPipelineStage>(queues.mainQueue, queues.workQueue);
        // Stage order: noise removal, then the manual stage, then drift correction driven by the
        // detector.
        std::vector<std::shared_ptr<PipelineStage>> stages{
            std::make_shared<SensorErrorRemover>(logger, queues.mainQueue, queues.workQueue),
            manual, std::make_shared<DriftCorrector>(detector, nullptr)};
        auto manager = std::make_shared<test::RecordingImageManager>();
        auto delegate = std::make_shared<test::RecordingDelegate>();
        BatchImageProcessorPipeline pipeline(
            logger, app, stages,
            std::make_shared<CoreImageStacker>(logger, settings, queues.mainQueue,
                                               queues.workQueue, &times),
            queues.mainQueue, queues.workQueue, manager, &times);
        pipeline.setDelegate(delegate);

        // The first drain runs until the manual stage waits for a commit. Committing for all then
        // lets the second drain finish the stages, the stack and the write.
        pipeline.process(files);
        queues.drain();
        manual->commit(/*applyToAllFurtherImages=*/true);
        queues.drain();

        ASSERT_EQ(delegate->results.size(), 1u);
        for (const auto &line : logger.lines())
            if (line.level == 'E')
                ADD_FAILURE() << line.text;
        // On failure, the error is printed as its integer value.
        ASSERT_TRUE(delegate->results.front()) << int(delegate->results.front().error());
        ASSERT_EQ(manager->written.size(), 1u);
        const cv::Mat stack = *manager->written.front().render();
        // The stack lies in the grid of the frame the detector kept still: frame 1.
        const test::StarFieldFrame &reference = frames[0];
        cv::Mat referenceLinear = reference.pixels.clone();
        // The reference pixels are decoded with the sRGB transfer curve so they compare with the
        // stack's linear values; for example 0.5 becomes about 0.214.
        for (float &v : cv::Mat_<float>(referenceLinear.reshape(1)))
            v = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
        int measured = 0;
        for (const auto &star : reference.stars) {
            // Stars dimmer than a 0.3 peak are skipped, as are those within 12 px of any edge,
            // which keeps the centroid's ±4 window inside the image with room to spare.
            if (star.peak < 0.3 || star.position.x < 12 || star.position.y < 12 ||
                star.position.x > options.width - 13 || star.position.y > options.height - 13)
                continue;
            const Point inStack = centroid(stack, star.position);
            const Point inFrame = centroid(referenceLinear, star.position);
            // Each star's centre in the stack must lie within 0.1 px of its centre in the
            // reference.
            EXPECT_NEAR(inStack.x, inFrame.x, 0.1);
            EXPECT_NEAR(inStack.y, inFrame.y, 0.1);
            ++measured;
        }
        EXPECT_GE(measured, 5);

        // Reads: 3 frames × 2 = 6, once for stars and once for the stack. The 3 star searches are
        // one per frame. Only the 2 moved frames are warped, and there is 1 write.
        EXPECT_EQ(times.totals(PipelineStep::read).count, 6u);
        EXPECT_EQ(times.totals(PipelineStep::stars).count, 3u);
        EXPECT_EQ(times.totals(PipelineStep::warp).count, 2u);
        EXPECT_EQ(times.totals(PipelineStep::write).count, 1u);
        // Every listed step must have been timed at least once, with positive wall time and peak
        // memory.
        for (const PipelineStep step : {PipelineStep::read, PipelineStep::render,
                                        PipelineStep::stars, PipelineStep::match,
                                        PipelineStep::warp, PipelineStep::accumulate,
                                        PipelineStep::write}) {
            const StageTimes::Totals totals = times.totals(step);
            EXPECT_GE(totals.count, 1u) << int(step);
            EXPECT_GT(totals.wallSeconds, 0) << int(step);
            EXPECT_GT(totals.peakMegabytes, 0) << int(step);
        }
    }
}

} // namespace
} // namespace orbiscribe
