// The shooting screen as the composition root builds it: a new screen per visit over one
// session per camera, and the router's factory around it.
#include "ProgramHome.h"
#include "app/AppDelegate.h"
#include "app/CompositionRoot.h"
#include "app/LaunchOptions.h"
#include "app/SceneDelegate.h"
#include "camera/AnyCamera.h"
#include "fixtures/common/ShootingScreenFakes.h"
#include "navigation/DefaultRouter.h"
#include "navigation/ui/DefaultSplitViewController.h"
#include "navigation/ui/NavigationController.h"
#include "shooting/CameraBehavior.h"
#include "shooting/ExposureTimeEstimator.h"
#include "shooting/ShootingSession.h"
#include "shooting/ui/CameraControlViewController.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

class ShootingAssembly : public testing::Test
{
protected:
    ShootingAssembly() { container = makeContainer(LaunchOptions{.simulatedCamera = true}); }

    std::shared_ptr<CameraControlViewController> screenFor(std::shared_ptr<AnyCamera> shown)
    {
        return container->resolve<CameraControlViewController>(std::move(shown));
    }

    test::ProgramHome home;
    std::unique_ptr<Container> container;
    std::shared_ptr<AnyCamera> camera =
        std::make_shared<AnyCamera>(std::make_shared<test::ScreenCamera>());
};

TEST_F(ShootingAssembly, EveryVisitGetsANewScreenOverTheCamerasOneSession)
{
    auto first = screenFor(camera);
    auto second = screenFor(camera);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->camera(), camera);

    auto sessions = container->resolve<ShootingSessions>();
    EXPECT_EQ(sessions, container->resolve<ShootingSessions>());
    EXPECT_EQ(sessions->session(camera), sessions->session(camera));
    auto other = std::make_shared<AnyCamera>(std::make_shared<test::ScreenCamera>());
    EXPECT_NE(sessions->session(camera), sessions->session(other));

    // Behaviours and estimates are per resolution: two sessions never share a series loop.
    EXPECT_NE(container->resolve<CameraBehavior>(), container->resolve<CameraBehavior>());
    EXPECT_NE(container->resolve<ExposureTimeEstimator>(),
              container->resolve<ExposureTimeEstimator>());
    EXPECT_NE(&sessions->session(camera)->behavior(), &sessions->session(other)->behavior());
}

TEST_F(ShootingAssembly, ANewSessionSavesIntoTheDocumentsFolder)
{
    auto screen = screenFor(camera);
    auto session = container->resolve<ShootingSessions>()->session(camera);
    EXPECT_EQ(session->behavior().collectionDirectoryUrl(), home.documents());
}

TEST_F(ShootingAssembly, TheRouterShowsTheShootingScreenInANavigationStack)
{
    const auto factories = makeRouterFactories(*container);
    auto screen = factories.cameraControlFactory(camera);
    auto *navigation = qobject_cast<NavigationController *>(screen.get());
    ASSERT_NE(navigation, nullptr);
    auto *shooting = qobject_cast<CameraControlViewController *>(navigation->rootViewController());
    ASSERT_NE(shooting, nullptr);
    EXPECT_EQ(shooting->camera(), camera);
    EXPECT_EQ(navigation->title(), "D850");
}

// Quitting: the window's screens go with the window, not at a later turn of an event loop that
// never comes, so the camera's session (its series thread, the preview and its decoding queue)
// ends with the container instead of running on while the process exits.
TEST(ShootingShutdown, TheCamerasSessionEndsWithTheProgram)
{
    test::ProgramHome home;
    auto camera = std::make_shared<AnyCamera>(std::make_shared<test::ScreenCamera>());
    auto appDelegate = std::make_unique<AppDelegate>(LaunchOptions{.simulatedCamera = true});
    auto scene = std::make_unique<SceneDelegate>(*appDelegate);
    scene->willConnect();
    scene->router()->showCamera(camera, /*resetDisplayMode=*/true);
    auto *navigation = qobject_cast<NavigationController *>(
        scene->splitViewController()->viewController(SplitViewColumn::supplementary).get());
    ASSERT_NE(navigation, nullptr);
    QPointer<QWidget> screen =
        qobject_cast<CameraControlViewController *>(navigation->topViewController());
    ASSERT_FALSE(screen.isNull());
    std::weak_ptr<ShootingSession> session =
        Resolver(appDelegate->container()).require<ShootingSessions>()->session(camera);

    scene.reset();
    EXPECT_TRUE(screen.isNull()) << "the shooting screen is gone with the window";
    appDelegate.reset();
    EXPECT_TRUE(session.expired()) << "nothing keeps the session once the program has gone";
}

} // namespace
} // namespace orbiscribe
