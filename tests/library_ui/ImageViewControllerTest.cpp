// The image viewer: texts, spinner, error, the open actions and their key command, reloads.
#include "foundation/LocalizedString.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/LayoutHelpers.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/SpinnerModal.h"
#include "foundation_ui/ScreenTesting.h"
#include "library/ImageLoader.h"
#include "library/ui/ImageView.h"
#include "library/ui/ImageViewController.h"
#include "library/ui/ZoomingScrollView.h"
#include "navigation/ui/NavigationController.h"

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

/// Keeps every request; the test answers them, as the main queue would.
class FakeImageLoader final : public ImageLoader
{
public:
    // Holds a requested path together with the completion the test calls later to answer it.
    struct Request
    {
        std::filesystem::path url;
        Completion completion;
    };

    // The fake never answers on its own. Each test decides when, and in what order, completions
    // run.
    void loadImage(std::filesystem::path url, Completion completion) override
    {
        requests.push_back({std::move(url), std::move(completion)});
    }

    std::vector<Request> requests;
};

// cv::Mat takes height first, while size is stored width first. So pictureResult(4000, 3000) is
// 4000 wide.
ImageResult pictureResult(int width, int height)
{
    DisplayImage image;
    image.pixels = cv::Mat(height, width, CV_8UC4, cv::Scalar(40, 40, 40, 255));
    image.size = {double(width), double(height)};
    return image;
}

class ImageViewControllerTest : public ::testing::Test
{
protected:
    ImageViewControllerTest()
    {
        // The open closure records the local path it was handed and reports success. It stands in
        // for every external open, covering both Ctrl+S and showInFolder.
        screen = new ImageViewController(
            "/home/astro/Documents/Orbiscribe/m31/img_000001.NEF", loader, themeManager,
            [this](const QUrl &url) {
                opened.push_back(url.toLocalFile().toStdString());
                return true;
            },
            &window);
        window.resize(800, 600);
        fillWindow();
    }

    // Showing the window is what starts a load. A hide followed by fillWindow() counts as coming
    // back, and each time it adds one loader request.
    void fillWindow()
    {
        screen->setGeometry(0, 0, 800, 600);
        test::showActive(window);
        layoutIfNeeded(window);
    }

    // Collects only the keys, not their modifiers, so Ctrl+S appears as Qt::Key_S.
    std::vector<Qt::Key> offeredKeys() const
    {
        std::vector<Qt::Key> keys;
        for (const auto &command : screen->keyCommands())
            keys.push_back(command.input);
        return keys;
    }

    ThemeManager themeManager{nullptr};
    std::shared_ptr<FakeImageLoader> loader = std::make_shared<FakeImageLoader>();
    std::vector<std::string> opened;
    QWidget window;
    ImageViewController *screen = nullptr;
};

TEST_F(ImageViewControllerTest, NamesTheFileAndSpinsUntilTheFirstAnswer)
{
    EXPECT_EQ(screen->windowTitle(), "img_000001.NEF");
    EXPECT_EQ(screen->spinner()->titleLabel()->text(), "Loading img_000001.NEF");
    EXPECT_TRUE(screen->spinner()->isVisible());
    ASSERT_EQ(loader->requests.size(), 1u);
    EXPECT_EQ(loader->requests[0].url, screen->imageURL());

    // Nothing to open yet: no Ctrl+S, and share does nothing.
    EXPECT_EQ(offeredKeys(), std::vector<Qt::Key>{Qt::Key_Escape});
    EXPECT_TRUE(screen->rightBarButtonItems().empty());
    screen->share();
    screen->showInFolder();
    EXPECT_TRUE(opened.empty());

    loader->requests[0].completion(pictureResult(4000, 3000));
    EXPECT_FALSE(screen->spinner()->isVisible());
    EXPECT_FALSE(screen->errorLabel()->isVisible());
    // A 4000x3000 picture in an 800x600 view fits at 800/4000 = 600/3000 = 0.2.
    EXPECT_DOUBLE_EQ(screen->imageView()->scrollView()->zoomScale(), 0.2);
    EXPECT_EQ(offeredKeys(), (std::vector<Qt::Key>{Qt::Key_Escape, Qt::Key_S}));
    EXPECT_EQ(screen->rightBarButtonItems().size(), 2u);

    screen->setFocus();
    // Ctrl+S hands over the file itself, and showInFolder hands over its parent folder, in that
    // order.
    QTest::keyClick(screen, Qt::Key_S, Qt::ControlModifier);
    screen->showInFolder();
    EXPECT_EQ(opened, (std::vector<std::string>{"/home/astro/Documents/Orbiscribe/m31/img_000001.NEF",
                                                "/home/astro/Documents/Orbiscribe/m31"}));
}

TEST_F(ImageViewControllerTest, FileThatDoesNotLoadShowsTheErrorAndOnlyDismiss)
{
    // After a failed load the spinner hides and the error label shows. Ctrl+S stays inert because
    // nothing was loaded.
    loader->requests.at(0).completion(std::unexpected(ImageServiceError::unableToLoadImage));
    EXPECT_FALSE(screen->spinner()->isVisible());
    EXPECT_TRUE(screen->errorLabel()->isVisible());
    EXPECT_EQ(screen->errorLabel()->text(), "Unable to load image");
    EXPECT_TRUE(screen->rightBarButtonItems().empty());
    EXPECT_EQ(offeredKeys(), std::vector<Qt::Key>{Qt::Key_Escape});
    screen->setFocus();
    QTest::keyClick(screen, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(opened.empty());
}

// Coming back reloads; each answer clears what the other kind of answer left.
TEST_F(ImageViewControllerTest, ReloadNeverLeavesAStaleErrorOrPicture)
{
    // A reload after an error must clear that error once a picture arrives. The spinner does not
    // return for later loads.
    loader->requests.at(0).completion(std::unexpected(ImageServiceError::unableToLoadImage));
    window.hide();
    fillWindow();
    ASSERT_EQ(loader->requests.size(), 2u);
    loader->requests[1].completion(pictureResult(4000, 3000));
    EXPECT_FALSE(screen->errorLabel()->isVisible());
    EXPECT_FALSE(screen->imageView()->imageView()->image().isNull());
    EXPECT_FALSE(screen->spinner()->isVisible()) << "the spinner does not come back";

    // A zoom changed by hand is reset to the 0.2 fit when the next load answers.
    screen->imageView()->scrollView()->setZoomScale(1.0);
    window.hide();
    fillWindow();
    ASSERT_EQ(loader->requests.size(), 3u);
    loader->requests[2].completion(pictureResult(4000, 3000));
    EXPECT_DOUBLE_EQ(screen->imageView()->scrollView()->zoomScale(), 0.2) << "zoom reset to fit";

    window.hide();
    fillWindow();
    // The fourth appearance fails, so the error shows again. The earlier picture is cleared and
    // the bar items go away.
    loader->requests.at(3).completion(std::unexpected(ImageServiceError::unableToLoadImage));
    EXPECT_TRUE(screen->errorLabel()->isVisible());
    EXPECT_TRUE(screen->imageView()->imageView()->image().isNull());
    EXPECT_TRUE(screen->rightBarButtonItems().empty());
}

// An answer to an earlier appearance that arrives after a later one is dropped.
TEST_F(ImageViewControllerTest, LateAnswerOfAnEarlierLoadIsDropped)
{
    // Two requests are in flight. The later one is answered first, then the earlier one's error
    // arrives; it is ignored, and the picture stays with no error showing.
    window.hide();
    fillWindow();
    ASSERT_EQ(loader->requests.size(), 2u);
    loader->requests[1].completion(pictureResult(400, 300));
    loader->requests[0].completion(std::unexpected(ImageServiceError::unableToLoadImage));
    EXPECT_FALSE(screen->errorLabel()->isVisible());
    EXPECT_FALSE(screen->imageView()->imageView()->image().isNull());
}

// As the first screen of its navigation stack, Escape leaves the viewer where it is.
TEST_F(ImageViewControllerTest, EscapeLeavesAScreenThatWasNotPresented)
{
    screen->setFocus();
    QTest::keyClick(screen, Qt::Key_Escape);
    EXPECT_TRUE(screen->isVisible());
}

// Opened over another screen of its navigation stack, Escape takes the viewer off the stack;
// as the stack's first screen it stays.
TEST_F(ImageViewControllerTest, EscapePopsTheViewerOffItsNavigationStack)
{
    // Builds a viewer with no parent widget, wrapped by adoptWidget so it can go onto a navigation
    // stack.
    const auto viewer = [&] {
        return adoptWidget(new ImageViewController("/night/img_000002.NEF", loader, themeManager,
                                                   [](const QUrl &) { return true; }));
    };
    auto browser = adoptScreen(new QWidget);
    auto pushed = viewer();
    NavigationController stack(browser, &themeManager);
    // Pushed over another screen, Escape pops the viewer and leaves the browser on top at depth 1.
    stack.pushViewController(pushed);
    stack.resize(800, 600);
    test::showActive(stack);
    pushed->setFocus();
    QTest::keyClick(pushed.get(), Qt::Key_Escape);
    EXPECT_EQ(stack.depth(), 1);
    EXPECT_EQ(stack.topViewController(), browser.get());

    auto first = viewer();
    // As the only screen on its stack, Escape leaves the viewer on top and visible.
    NavigationController alone(first, &themeManager);
    alone.resize(800, 600);
    test::showActive(alone);
    first->setFocus();
    QTest::keyClick(first.get(), Qt::Key_Escape);
    EXPECT_EQ(alone.depth(), 1);
    EXPECT_EQ(alone.topViewController(), first.get());
    EXPECT_TRUE(first->isVisible());
}

} // namespace
} // namespace orbiscribe
