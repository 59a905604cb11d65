// Every screen the router can show, built through the program's own factories and shown
// offscreen in the real window.
#include "ProgramHome.h"
#include "app/AppDelegate.h"
#include "app/CompositionRoot.h"
#include "app/SceneDelegate.h"
#include "camera/AnyCamera.h"
#include "fixtures/common/ShootingScreenFakes.h"
#include "navigation/DefaultRouter.h"
#include "navigation/ui/NavigationController.h"
#include "pipelines/TimelapseImagePipelineConfiguration.h"
#include "platform/di/Container.h"

#include <QCoreApplication>
#include <QFile>
#include <QMainWindow>
#include <gtest/gtest.h>

#include <functional>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;

// Runs the real app delegate and scene over the simulated camera, with three copies of one bundled
// picture for the screens that open, stack or animate images.
class RouterFactories : public testing::Test
{
protected:
    RouterFactories()
    {
        // The scene connects first, so the window exists before the copies are made and before any
        // factory builds a screen.
        scene.willConnect();
        // Three exposures to open, stack and animate: the simulated camera's own picture.
        fs::create_directories(documents() / "night");
        for (const char *name : {"img_000001.jpg", "img_000002.jpg", "img_000003.jpg"}) {
            const auto path = documents() / "night" / name;
            // Copies out of the Qt resource into this home's Documents/night. Each test gets a
            // fresh home, so there is never an existing target.
            QFile::copy(QStringLiteral(":/betelguese_bahtinov.jpg"),
                        QString::fromStdString(path.string()));
            exposures.push_back(path);
        }
    }

    // Paths follow the home, which is different for each test.
    fs::path documents() const { return home.documents(); }

    // Members are built in declaration order. The home comes first, then the delegate, then the
    // scene, which holds the delegate it is given.
    test::ProgramHome home;
    AppDelegate appDelegate{LaunchOptions{.simulatedCamera = true}};
    SceneDelegate scene{appDelegate};
    std::vector<fs::path> exposures;
};

TEST_F(RouterFactories, EveryFactoryBuildsAScreenThatShowsOffscreen)
{
    // The factories come from the same container the scene runs on, so the screens they build
    // share its services.
    const auto factories = makeRouterFactories(appDelegate.container());
    // One wrapped fake camera serves both the shooting screen and the camera configuration cases.
    auto camera = std::make_shared<AnyCamera>(std::make_shared<test::ScreenCamera>());
    const std::vector<fs::path> one{exposures.front()};
    // std::function lets plain factories and lambdas that bind arguments sit side by side in one
    // table.
    struct Case
    {
        const char *name;
        std::function<Screen()> build;
    };
    // The processor is built with three, one and zero images, so its empty and single-image paths
    // are covered alongside the usual one.
    const Case cases[] = {
        {"blank", factories.blankVCFactory},
        {"looking for cameras", factories.lookingForCamerasFactory},
        {"shooting", [&] { return factories.cameraControlFactory(camera); }},
        {"latest-exposure preview", factories.cameraPreviewFactory},
        {"exposure browser", factories.imageBrowserFactory},
        {"settings", factories.settingsFactory},
        {"image viewer", [&] { return factories.imageScreenFactory(exposures.front()); }},
        {"processor, one image", [&] { return factories.imageProcessorFactory(one); }},
        {"processor, three images", [&] { return factories.imageProcessorFactory(exposures); }},
        {"processor, no image", [&] { return factories.imageProcessorFactory({}); }},
        {"timelapse", [&] { return factories.timelapseProcessorFactory(exposures, {}); }},
        {"theme", factories.themeConfigurerFactory},
        {"about", factories.aboutAppFactory},
        {"documentation",
         [&] { return factories.documentationFactory(Documentation::useExternalCamera); }},
        {"tip jar", factories.tipJarFactory},
        {"logs", factories.logsControllerFactory},
        {"camera configuration", [&] { return factories.cameraConfigurationFactory(camera); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen = c.build();
        ASSERT_NE(screen, nullptr);
        // A screen wrapped in a navigation stack must also have a root, or it would show an empty
        // frame.
        if (auto *navigation = qobject_cast<NavigationController *>(screen.get())) {
            EXPECT_NE(navigation->rootViewController(), nullptr);
        }
        // Shown as a column shows it, then let go.
        screen->resize(700, 800);
        screen->show();
        // Lets the events that show() posts be handled before visibility is checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(screen->isVisible());
        // Hidden before the next case, so only one screen is shown at a time.
        screen->hide();
    }
}

} // namespace
} // namespace orbiscribe
