// The preview and configuration screens as the container builds them.
#include "ProgramHome.h"
#include "app/AppDelegate.h"
#include "app/CompositionRoot.h"
#include "app/LaunchOptions.h"
#include "app/SceneDelegate.h"
#include "camera/AnyCamera.h"
#include "fixtures/common/ConfiguredCamera.h"
#include "fixtures/common/ShootingScreenFakes.h"
#include "fixtures/common/TemporaryFolder.h"
#include "navigation/DefaultRouter.h"
#include "navigation/ui/DefaultSplitViewController.h"
#include "navigation/ui/NavigationController.h"
#include "shooting/ImagePreviewer.h"
#include "shooting/ui/CameraConfigurationDetailViewController.h"
#include "shooting/ui/CameraConfigurationViewController.h"
#include "shooting/ui/ImagePreviewViewController.h"

#include <QApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace orbiscribe {
namespace {

// Gives each test its own settings and Documents folders, then builds a container with the
// simulated camera in them.
class PreviewScreensFixture : public testing::Test
{
protected:
    // The environment variables are set before makeContainer runs, so the container built below
    // sees the temporary folders rather than the user's own.
    PreviewScreensFixture()
    {
        ::setenv("ORBISCRIBE_CONFIG", (home / "config").c_str(), 1);
        ::setenv("ORBISCRIBE_DOCUMENTS", (home / "Documents").c_str(), 1);
        container = makeContainer(LaunchOptions{.simulatedCamera = true});
    }

    // Declared before container, so the folder is made first and removed only after the container
    // is destroyed.
    test::TemporaryFolder home;
    std::unique_ptr<Container> container;
};

// The shooting screen hands its frames to the very screen the router shows.
TEST_F(PreviewScreensFixture, ThePreviewerIsThePreviewScreenForTheWholeProgram)
{
    // Resolving ImagePreviewer twice and comparing the pointers at the end checks that the
    // container keeps one previewer, not one per request.
    auto previewer = container->resolve<ImagePreviewer>();
    auto screen = container->resolve<ImagePreviewViewController>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(previewScreenOf(*previewer), screen.get());
    EXPECT_EQ(previewer, container->resolve<ImagePreviewer>());

    // The preview factory wraps the screen in a NavigationController; the screen it shows must be
    // the same object the previewer draws into.
    const auto factories = makeRouterFactories(*container);
    const Screen column = factories.cameraPreviewFactory();
    auto *navigation = qobject_cast<NavigationController *>(column.get());
    ASSERT_NE(navigation, nullptr);
    EXPECT_EQ(navigation->rootViewController(), screen.get());
}

// In the running program: the previewer the container hands the shooting screens is the very
// screen the router puts into the detail column, whichever way the preview is reached.
TEST(PreviewScreensInTheWindow, ThePreviewerIsThePreviewScreenTheRouterShows)
{
    test::ProgramHome home;
    AppDelegate appDelegate{LaunchOptions{.simulatedCamera = true}};
    SceneDelegate scene{appDelegate};
    scene.willConnect();
    Resolver resolver(appDelegate.container());
    // Reads the root of the secondary column's navigation controller, or null when that column
    // holds something else.
    const auto shownPreview = [&] {
        auto *navigation = qobject_cast<NavigationController *>(
            scene.splitViewController()->viewController(SplitViewColumn::secondary).get());
        return navigation ? navigation->rootViewController() : nullptr;
    };

    // The preview is shown before the previewer is required, so the test checks the screen the
    // router actually placed.
    scene.router()->showImagePreview();
    QWidget *shown = shownPreview();
    ASSERT_NE(dynamic_cast<ImagePreviewViewController *>(shown), nullptr);
    auto previewer = resolver.require<ImagePreviewer>();
    EXPECT_EQ(previewScreenOf(*previewer), shown);

    // Showing a camera in between must not replace the preview screen: the second showImagePreview
    // has to bring back the same widget.
    scene.router()->showCamera(std::make_shared<AnyCamera>(std::make_shared<test::ScreenCamera>()),
                               /*resetDisplayMode=*/true);
    scene.router()->showImagePreview();
    EXPECT_EQ(shownPreview(), shown) << "one preview screen for the program";
    EXPECT_EQ(resolver.require<ImagePreviewer>(), previewer);
    EXPECT_EQ(resolver.require<ImagePreviewViewController>().get(), previewScreenOf(*previewer));
}

// The window owns the preview; a series still running when it closes sends its frames nowhere.
TEST(PreviewScreensInTheWindow, FramesThatComeAfterTheWindowWentAreDropped)
{
    test::ProgramHome home;
    AppDelegate appDelegate{LaunchOptions{.simulatedCamera = true}};
    // Resolved before the scene exists and kept after it ends, so the previewer outlives the
    // window that holds its screen.
    auto previewer = Resolver(appDelegate.container()).require<ImagePreviewer>();
    QPointer<QWidget> preview;
    {
        // The scene lives only inside this block; leaving the block tears down its window.
        SceneDelegate scene{appDelegate};
        scene.willConnect();
        scene.router()->showImagePreview();
        preview = previewScreenOf(*previewer);
        ASSERT_NE(preview, nullptr);
        EXPECT_NE(preview->window(), preview.data()) << "shown in the window";
    }
    // Runs the deletions queued by deleteLater, so the QPointer clears once the preview widget is
    // really gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(preview.isNull()) << "it went with the window";
    EXPECT_EQ(previewScreenOf(*previewer), nullptr);
    // A frame arriving with no screen; the test passes if this returns without touching the
    // deleted widget.
    previewer->show(std::vector<std::byte>(64, std::byte{0xFF}));
}

TEST_F(PreviewScreensFixture, TheConfigurationIsTheListBesideTheDetailColumn)
{
    // The camera's map supplies the entries, so the list must show one item per map entry.
    auto camera = std::make_shared<test::ConfiguredCamera>();
    const Screen screen =
        makeRouterFactories(*container).cameraConfigurationFactory(std::make_shared<AnyCamera>(camera));
    auto *splitView = qobject_cast<DefaultSplitViewController *>(screen.get());
    ASSERT_NE(splitView, nullptr);
    // A hidden supplementary column means the configuration uses only the primary and secondary
    // columns.
    EXPECT_FALSE(splitView->isColumnVisible(SplitViewColumn::supplementary)) << "two columns";
    auto *primary =
        qobject_cast<NavigationController *>(splitView->viewController(SplitViewColumn::primary).get());
    ASSERT_NE(primary, nullptr);
    auto *list = dynamic_cast<CameraConfigurationViewController *>(primary->rootViewController());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->listView()->items().size(), camera->map.size());

    // Choosing the first item has to place a detail screen, inside a navigation controller, in the
    // secondary column.
    list->showDetail(list->listView()->items().front());
    auto *secondary = qobject_cast<NavigationController *>(
        splitView->viewController(SplitViewColumn::secondary).get());
    ASSERT_NE(secondary, nullptr);
    EXPECT_NE(dynamic_cast<CameraConfigurationDetailViewController *>(secondary->rootViewController()),
              nullptr);
}

} // namespace
} // namespace orbiscribe
