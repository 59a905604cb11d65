// The preview and configuration screens as the container builds them.
#include "app/CompositionRoot.h"

#include "app/LaunchOptions.h"
#include "camera/AnyCamera.h"
#include "navigation/ui/DefaultSplitViewController.h"
#include "navigation/ui/NavigationController.h"
#include "shooting/ImagePreviewer.h"
#include "shooting/ui/CameraConfigurationDetailViewController.h"
#include "shooting/ui/CameraConfigurationViewController.h"
#include "shooting/ui/ImagePreviewViewController.h"
#include "support/common/ConfiguredCamera.h"
#include "support/common/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orbiscribe {
namespace {

class PreviewScreensFixture : public testing::Test
{
protected:
    PreviewScreensFixture()
    {
        ::setenv("ORBISCRIBE_CONFIG", (home / "config").c_str(), 1);
        ::setenv("ORBISCRIBE_DOCUMENTS", (home / "Documents").c_str(), 1);
        container = makeContainer(LaunchOptions{.simulatedCamera = true});
    }

    test::TemporaryFolder home;
    std::unique_ptr<Container> container;
};

// The shooting screen hands its frames to the very screen the router shows.
TEST_F(PreviewScreensFixture, ThePreviewerIsThePreviewScreenForTheWholeProgram)
{
    auto previewer = container->resolve<ImagePreviewer>();
    auto screen = container->resolve<ImagePreviewViewController>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(previewer.get(), static_cast<ImagePreviewer *>(screen.get()));
    EXPECT_EQ(previewer, container->resolve<ImagePreviewer>());

    const auto factories = makeRouterFactories(*container);
    const Screen column = factories.cameraPreviewFactory();
    auto *navigation = qobject_cast<NavigationController *>(column.get());
    ASSERT_NE(navigation, nullptr);
    EXPECT_EQ(navigation->rootViewController(), screen.get());
}

TEST_F(PreviewScreensFixture, TheConfigurationIsTheListBesideTheDetailColumn)
{
    auto camera = std::make_shared<test::ConfiguredCamera>();
    const Screen screen =
        makeRouterFactories(*container).cameraConfigurationFactory(std::make_shared<AnyCamera>(camera));
    auto *splitView = qobject_cast<DefaultSplitViewController *>(screen.get());
    ASSERT_NE(splitView, nullptr);
    EXPECT_FALSE(splitView->isColumnVisible(SplitViewColumn::supplementary)) << "two columns";
    auto *primary =
        qobject_cast<NavigationController *>(splitView->viewController(SplitViewColumn::primary).get());
    ASSERT_NE(primary, nullptr);
    auto *list = dynamic_cast<CameraConfigurationViewController *>(primary->rootViewController());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->listView()->items().size(), camera->map.size());

    list->showDetail(list->listView()->items().front());
    auto *secondary = qobject_cast<NavigationController *>(
        splitView->viewController(SplitViewColumn::secondary).get());
    ASSERT_NE(secondary, nullptr);
    EXPECT_NE(dynamic_cast<CameraConfigurationDetailViewController *>(secondary->rootViewController()),
              nullptr);
}

} // namespace
} // namespace orbiscribe
