/*
 * Tests for the pipeline selection screen. The fixture builds the controller with a recording
 * router and a file-picker function that hands out queued answers. It then shows the screen, so
 * each test sees a laid-out, visible window. The tests check the opening choices, the picker texts
 * and their order, and how the chosen pipeline type and timelapse settings reach the router. They
 * also check that a cancelled pick routes nothing, and which file patterns the name filter offers.
 */
#include "ProcessingFakes.h"
#include "foundation/ThemeManager.h"
#include "pipelines/ui/ImagePipelineSelectionViewController.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace orbiscribe;
using namespace orbiscribe::test;
using Pipeline = TimelapseImagePipeline;

namespace {

// Members initialise in declaration order, so the theme manager, router, answer queue and counter
// all exist before `screen` is built, which takes the first two and captures the last two.
struct Selection : testing::Test
{
    Selection()
    {
        // The window is shown here because `isVisible` only holds for widgets whose window is
        // shown; the visibility checks depend on it.
        screen.resize(420, 520);
        screen.show();
        // Handles the pending show and layout events before any test reads geometry or visibility.
        QApplication::processEvents();
    }

    ImagePipelineSelectionView &view() { return *screen.selectionView(); }

    ThemeManager themeManager{nullptr};
    std::shared_ptr<RecordingRouter> router = std::make_shared<RecordingRouter>();
    std::vector<std::vector<std::filesystem::path>> answers;
    int pickers = 0;
    // Each call to the picker bumps `pickers` and takes the oldest queued answer. With nothing
    // queued it returns an empty list, which the tests treat as a cancelled pick.
    ImagePipelineSelectionViewController screen{router, themeManager, [this](QWidget &) {
                                                    ++pickers;
                                                    if (answers.empty())
                                                        return std::vector<std::filesystem::path>{};
                                                    auto next = answers.front();
                                                    answers.erase(answers.begin());
                                                    return next;
                                                }};
};

} // namespace

TEST_F(Selection, OpensWithTimelapseAtThirtyFramesHdAndFill)
{
    EXPECT_EQ(screen.windowTitle().toStdString(), "Select pipeline to use");
    EXPECT_EQ(view().pipelineType(), ImagePipelineSelectionView::PipelineType::timelapse);
    EXPECT_TRUE(view().timelapseButton()->isChecked());
    EXPECT_TRUE(view().timelapseRows()->isVisible());
    EXPECT_EQ(view().frameRatePicker()->currentText().toStdString(), "30 frames per second");
    EXPECT_EQ(view().resolutionPicker()->currentText().toStdString(), "HD: 1920 x 1080");
    EXPECT_EQ(view().resizeModePicker()->currentText().toStdString(), "Fill up frame");
    // The configuration reads all three pickers together: 30 fps, 1920 x 1080 and the "Fill up
    // frame" entry, which maps to `scaleAspectFill`.
    EXPECT_EQ(view().configuration(),
              (Pipeline::Configuration{30, {1920, 1080}, Pipeline::ResizeMode::scaleAspectFill}));
}

TEST_F(Selection, PickersListTheCasesInOrderWithTheirTexts)
{
    const char *rates[] = {"15 frames per second", "30 frames per second", "60 frames per second",
                           "120 frames per second"};
    ASSERT_EQ(view().frameRatePicker()->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view().frameRatePicker()->itemText(i).toStdString(), rates[i]);
    // This entry has a thin space (U+2009) on each side of the multiplication sign, so it is
    // compared as a QString built from UTF-8.
    EXPECT_EQ(view().resolutionPicker()->itemText(0),
              QString::fromUtf8("4k: 3840\u2009×\u20092160"));
    const char *modes[] = {"Fit inside frame", "Fill up frame", "Center in frame"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(view().resizeModePicker()->itemText(i).toStdString(), modes[i]);
}

// Trace: 120 fps, `uhd` and `center` are set, then two paths are queued. The click runs the
// picker, and the router receives `timelapseProcessor` with {120, {3840, 2160}, center}.
TEST_F(Selection, ATimelapseOfOneTwentyFramesIn4KCenteredReachesTheRouter)
{
    view().setFrameRate(Pipeline::FrameRateDefaults::oneTwenty);
    view().setResolution(Pipeline::TimelapseResolution::uhd);
    view().setResizeMode(Pipeline::ResizeMode::center);
    answers.push_back({"/night/a.nef", "/night/b.nef"});
    // A real mouse click, so the button's signal connection is exercised, not only `chooseImages`.
    QTest::mouseClick(view().chooseImagesButton(), Qt::LeftButton);

    ASSERT_EQ(router->calls, std::vector<std::string>{"timelapseProcessor"});
    EXPECT_EQ(router->processedUrls,
              (std::vector<std::filesystem::path>{"/night/a.nef", "/night/b.nef"}));
    ASSERT_TRUE(router->timelapseConfiguration.has_value());
    EXPECT_EQ(*router->timelapseConfiguration,
              (Pipeline::Configuration{120, {3840, 2160}, Pipeline::ResizeMode::center}));
    EXPECT_EQ(view().frameRate(), Pipeline::FrameRateDefaults::oneTwenty)
        << "the choices stay after the press";
}

TEST_F(Selection, StackingHidesTheTimelapseRowsAndOneFileOpensTheImagesetProcessor)
{
    // Choosing stacking switches the type to `stack` and hides the timelapse rows. Since the
    // window is shown, `isVisible` is false for them.
    QTest::mouseClick(view().stackingButton(), Qt::LeftButton);
    EXPECT_EQ(view().pipelineType(), ImagePipelineSelectionView::PipelineType::stack);
    EXPECT_FALSE(view().timelapseRows()->isVisible());

    answers.push_back({"/night/m42.nef"});
    // Calls `chooseImages` directly. A single file with the stacking type goes to
    // `imageProcessor`.
    view().chooseImages();
    EXPECT_EQ(router->calls, std::vector<std::string>{"imageProcessor"});
    EXPECT_EQ(router->processedUrls, std::vector<std::filesystem::path>{"/night/m42.nef"});
}

TEST_F(Selection, ACancelledPickLeavesTheColumnAndTheNextPressOpensANewPicker)
{
    // No answer is queued, so the picker returns an empty list and the router gets no call.
    view().chooseImages();
    EXPECT_EQ(pickers, 1);
    EXPECT_TRUE(router->calls.empty());

    answers.push_back({"/night/a.nef", "/night/b.nef"});
    // A second press runs the picker again (count 2) and, with the default timelapse type, routes
    // the two files.
    view().chooseImages();
    EXPECT_EQ(pickers, 2);
    EXPECT_EQ(router->calls, std::vector<std::string>{"timelapseProcessor"});
}

// Needs no fixture, because the filter is read from the controller class itself. Both "*.nef" and
// "*.NEF" are required.
TEST(SelectionFilter, OffersImagesAndCameraRawFilesInEitherCase)
{
    const QString filter = ImagePipelineSelectionViewController::imageNameFilter();
    for (const char *pattern : {"*.nef", "*.NEF", "*.cr3", "*.arw", "*.jpg", "*.tif", "*.png"})
        EXPECT_TRUE(filter.contains(QLatin1String(pattern))) << pattern;
}
