// The stacking pipeline as the program assembles it, over frames of a sky that drifts between
// exposures: the stack shows every star once and as sharp as one frame does, and a stack that
// ends never lets the desktop sleep while someone else still holds it awake.
#include "DriftingSky.h"
#include "ProgramHome.h"
#include "app/CompositionRoot.h"
#include "app/LaunchOptions.h"
#include "pipelines/ImageProcessorPipeline.h"
#include "pipelines/ManualPipelineStage.h"
#include "pipelines/UntestedImageManager.h"
#include "platform/application/DesktopApplication.h"
#include "platform/di/Container.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;

/// The screen's side of a run: passes the sliders' stage with its values for every frame.
class Photographer final : public ImageProcessorPipelineDelegate
{
public:
    void didStartStage(PipelineStage &stage) override
    {
        if (auto *manual = dynamic_cast<ManualPipelineStage *>(&stage))
            sliders = manual;
    }
    void didFinishStage(PipelineStage &) override {}
    void didReportProgress(const std::optional<Image> &, const std::optional<std::string> &,
                           double) override
    {}
    void didStartStacking() override {}
    void didProcessExposures(const ProcessedExposures &exposures) override
    {
        processed = exposures;
    }
    void didFinish(const PipelineResult &value) override { result = value; }

    ManualPipelineStage *sliders = nullptr;
    std::optional<ProcessedExposures> processed;
    std::optional<PipelineResult> result;
};

class StackingAssembly : public testing::Test
{
protected:
    /// Runs the program's batch pipeline over the files to its end, as the stacking screen does.
    PipelineResult stack(const std::vector<fs::path> &files)
    {
        auto pipeline = container->resolveNamed<ImageProcessorPipeline>(kBatchPipeline);
        auto photographer = std::make_shared<Photographer>();
        lastPhotographer = photographer;
        pipeline->setDelegate(photographer);
        pipeline->process(files);
        bool committed = false;
        QDeadlineTimer guard(120000); // only turns a hang into a failure
        while (!photographer->result && !guard.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            20);
            if (photographer->sliders && !committed) {
                photographer->sliders->commit(/*applyToAllFurtherImages=*/true);
                committed = true;
            }
        }
        if (!photographer->result)
            return std::unexpected(ImageAnalyzerError::unableToProcessData);
        return *photographer->result;
    }

    test::ProgramHome home;
    std::unique_ptr<Container> container = makeContainer(LaunchOptions{.simulatedCamera = true});
    /// The screen's side of the last run.
    std::shared_ptr<Photographer> lastPhotographer;
};

TEST_F(StackingAssembly, DriftingFramesStackIntoOneSharpStarEach)
{
    fs::create_directories(home.documents());
    const auto files = test::writeDriftingFrames(home.documents(), "light");
    ASSERT_EQ(files.size(), std::size_t(test::kDriftingFrames));

    const PipelineResult result = stack(files);
    ASSERT_TRUE(result) << "the run failed: " << int(result.error());
    const cv::Mat stacked = test::greyPicture(*result);
    ASSERT_FALSE(stacked.empty());
    const test::StarCensus inStack = test::countStars(stacked, test::kDriftBorder);

    int fewest = 1 << 30, most = 0;
    double peaks = 0, widths = 0;
    for (const auto &file : files) {
        const cv::Mat frame = test::greyPicture(file);
        ASSERT_EQ(frame.size(), stacked.size()) << "the stack keeps the frames' size";
        const test::StarCensus one = test::countStars(frame, test::kDriftBorder);
        fewest = std::min(fewest, one.count);
        most = std::max(most, one.count);
        peaks += one.brightPeak / files.size();
        widths += one.brightFwhm / files.size();
    }
    ASSERT_GT(fewest, 60) << "the frames show a few hundred stars";
    // Each star once: a stack of unaligned frames shows each bright star five times over.
    EXPECT_GE(inStack.count, fewest * 0.85);
    EXPECT_LE(inStack.count, most * 1.15);
    // As bright and as narrow as in one frame: unaligned copies keep a fifth of the light.
    EXPECT_GE(inStack.brightPeak, peaks * 0.8);
    EXPECT_LE(inStack.brightFwhm, widths * 1.25);
}

// A frame of another field chosen with a drifting series, first of them: the frames that match
// each other make the stack, as sharp as without it, and the odd one is named as left out. When
// the reference lands on the odd frame, no other frame matches it; it is chosen again.
TEST_F(StackingAssembly, AFrameOfAnotherSkyIsLeftOutAndNamed)
{
    fs::create_directories(home.documents());
    auto files = test::writeDriftingFrames(home.documents(), "light");
    ASSERT_EQ(files.size(), std::size_t(test::kDriftingFrames));
    const fs::path odd = home.documents() / "another_field.png";
    ASSERT_TRUE(test::writeOtherSky(odd));
    const int oddStars = test::countStars(test::greyPicture(odd), test::kDriftBorder).count;
    EXPECT_GT(oddStars, 600) << "a rich field, not an empty frame";
    files.insert(files.begin(), odd);

    const PipelineResult result = stack(files);
    ASSERT_TRUE(result) << "the run failed: " << int(result.error());
    ASSERT_TRUE(lastPhotographer->processed) << "the screen learns what the stack holds";
    EXPECT_EQ(lastPhotographer->processed->count, std::size_t(test::kDriftingFrames));
    EXPECT_EQ(lastPhotographer->processed->leftOut,
              (std::vector<LeftOutExposure>{{odd, LeftOutReason::notAligned}}));

    const test::StarCensus inStack =
        test::countStars(test::greyPicture(*result), test::kDriftBorder);
    const test::StarCensus one =
        test::countStars(test::greyPicture(files[3]), test::kDriftBorder);
    // The drifting sky's stars once each, none of the other field's, and as bright as in a frame.
    EXPECT_GE(inStack.count, one.count * 0.85);
    EXPECT_LE(inStack.count, one.count * 1.15);
    EXPECT_GE(inStack.brightPeak, one.brightPeak * 0.8);
    EXPECT_LE(inStack.brightFwhm, one.brightFwhm * 1.25);
}

TEST_F(StackingAssembly, FramesWhoseStarsDoNotMatchFailAsUnaligned)
{
    fs::create_directories(home.documents());
    const auto files = test::writeDriftingFrames(home.documents(), "other", /*sameSky=*/false);
    ASSERT_EQ(files.size(), std::size_t(test::kDriftingFrames));

    const PipelineResult result = stack(files);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ImageAnalyzerError::imageDoesntMatch);
    std::error_code error;
    for (const auto &entry :
         fs::recursive_directory_iterator(UntestedImageManager::temporaryArea(), error))
        EXPECT_FALSE(entry.is_regular_file()) << "nothing was left behind: " << entry.path();
}

// A bulb exposure is running while a stack is made: the stack ends (and lets go of its own hold)
// in the middle of the exposure, and the desktop must stay awake until the camera lets go.
TEST_F(StackingAssembly, ACamerasHoldOutlivesAStackThatEndsDuringTheExposure)
{
    fs::create_directories(home.documents());
    const auto files = test::writeDriftingFrames(home.documents(), "light");
    auto desktop = container->resolve<DesktopApplication>();
    // The camera's switch, resolved as the program's camera factory gets one.
    auto camera = container->resolve<Application>();
    camera->setIdleTimerDisabled(true);
    ASSERT_TRUE(desktop->isIdleTimerDisabled());

    ASSERT_TRUE(stack(files));
    EXPECT_TRUE(desktop->isIdleTimerDisabled()) << "the exposure still holds the desktop awake";
    EXPECT_FALSE(container->resolve<Application>()->isIdleTimerDisabled())
        << "each holder has a switch of its own";

    camera->setIdleTimerDisabled(false);
    EXPECT_FALSE(desktop->isIdleTimerDisabled()) << "no one holds it: the desktop may sleep";
}

} // namespace
} // namespace orbiscribe
