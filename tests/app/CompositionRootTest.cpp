// The container as the program builds it: scopes of the real registrations and the router's
// screen factories.
#include "app/CompositionRoot.h"

#include "analysis/DriftDetector.h"
#include "app/LaunchOptions.h"
#include "fixtures/common/RecordingRouter.h"
#include "fixtures/common/TemporaryFolder.h"
#include "foundation/AccessibilityNotifier.h"
#include "foundation/LogRecorder.h"
#include "foundation/Settings.h"
#include "foundation/ThemeManager.h"
#include "foundation/URLOpener.h"
#include "foundation/ui/BlankViewController.h"
#include "foundation/ui/ListSelectionViewController.h"
#include "navigation/Router.h"
#include "navigation/ui/NavigationController.h"
#include "pipelines/BatchImageProcessorPipeline.h"
#include "pipelines/SingularImageProcessorPipeline.h"
#include "pipelines/ui/ImagePipelineSelectionViewController.h"
#include "pipelines/ui/ImagesetProcessorViewController.h"
#include "pipelines/ui/TimelapseProcessorViewController.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/storage/UserDefaults.h"
#include "shooting/FrameNames.h"
#include "shooting/ui/ZeroCamerasView.h"
#include "support/StoreKitObserver.h"
#include "support/TipJarManager.h"
#include "support/TipStore.h"
#include "support/ui/AboutAppViewController.h"
#include "support/ui/DocumentationViewController.h"
#include "support/ui/LogView.h"
#include "support/ui/SettingsViewController.h"
#include "support/ui/ThemeViewController.h"
#include "support/ui/TipJarViewController.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orbiscribe {
namespace {

class CompositionRootFixture : public testing::Test
{
protected:
    // The body runs after the members are built, so `home` already exists and its folders can be
    // exported; `setenv` with overwrite 1 replaces values left by an earlier test. Both variables
    // are set before `makeContainer` is called, and each test gets a fresh container with a
    // simulated camera.
    CompositionRootFixture()
    {
        ::setenv("ORBISCRIBE_CONFIG", (home / "config").c_str(), 1);
        ::setenv("ORBISCRIBE_DOCUMENTS", (home / "Documents").c_str(), 1);
        container = makeContainer(LaunchOptions{.simulatedCamera = true});
    }

    // Resolves the service twice and compares the shared pointers, so equality means the container
    // hands out one instance. `ASSERT_NE` only returns from this helper, so a null first result
    // skips the second resolve without stopping the calling test.
    template <class Service> void expectShared(const char *name)
    {
        SCOPED_TRACE(name);
        auto first = container->resolve<Service>();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first, container->resolve<Service>());
    }

    // The first result is still held when the second resolve runs, so the two objects cannot share
    // an address by reuse of freed memory; different pointers therefore mean a new object per
    // call. An empty key is the default for unnamed registrations.
    template <class Service> void expectNewEachTime(const char *name, std::string_view key = {})
    {
        SCOPED_TRACE(name);
        auto first = container->resolveNamed<Service>(key);
        ASSERT_NE(first, nullptr);
        EXPECT_NE(first, container->resolveNamed<Service>(key));
    }

    // Members are destroyed in reverse order, so the container goes before the temporary folder
    // its services were pointed at.
    test::TemporaryFolder home;
    std::unique_ptr<Container> container;
};

TEST_F(CompositionRootFixture, SharedServicesAreOneInstanceAndScreensAreNewEachTime)
{
    expectShared<ThemeManager>("ThemeManager");
    expectShared<LogRecorder>("LogRecorder");
    expectShared<Settings>("Settings");
    expectShared<CameraFinder>("CameraFinder");
    expectShared<ZeroCamerasViewModel>("ZeroCamerasViewModel");
    expectShared<URLOpener>("URLOpener");
    expectShared<FrameNames>("FrameNames");
    expectShared<UserDefaults>("UserDefaults");
    expectShared<PaymentBackend>("PaymentBackend");
    expectShared<TipStore>("TipStore");
    expectShared<StoreKitObserver>("StoreKitObserver");
    // `Logger` must resolve to the same object as `LogRecorder`. The recorder is cast up to
    // `Logger *` so that both raw pointers have one type for the comparison.
    EXPECT_EQ(container->resolve<Logger>().get(),
              static_cast<Logger *>(container->resolve<LogRecorder>().get()));
    // The main queue is looked up by name, and both lookups must give the same queue.
    EXPECT_EQ(container->resolveNamed<OperationQueue>(kMainQueue),
              container->resolveNamed<OperationQueue>(kMainQueue));

    expectNewEachTime<BlankViewController>("BlankViewController");
    expectNewEachTime<ZeroCamerasView>("ZeroCamerasView");
    expectNewEachTime<AccessibilityNotifier>("AccessibilityNotifier");
    expectNewEachTime<TipJarManager>("TipJarManager");
    // Both detector names resolve to `DriftDetector`, and each name must still give a new detector
    // on every call.
    expectNewEachTime<DriftDetector>("star-field detector", kStarfieldDriftDetector);
    expectNewEachTime<DriftDetector>("registration detector", kVisionDriftDetector);
}

TEST_F(CompositionRootFixture, ScreensWithArgumentsAreFoundOnlyWithThoseArgumentTypes)
{
    using StringSelection = std::function<void(const std::string &)>;
    // Any contents will do here. What matters is that the argument types match the registration's
    // factory signature.
    SelectionListContents<std::string> contents{"800", {{"800", "800"}}};
    // The lookup is keyed by the argument types as well as the screen type: the contents and a
    // string callback find the factory.
    EXPECT_NE((container->resolve<ListSelectionViewController<std::string>,
                                  SelectionListContents<std::string>, StringSelection>(
                  contents, [](const std::string &) {})),
              nullptr);
    // With no arguments the same screen type is not found, and the result is null rather than an
    // exception.
    EXPECT_EQ(container->resolve<ListSelectionViewController<std::string>>(), nullptr);
}

// Every factory resolves its own screen (none stands in with the blank one) and wraps it in a
// navigation stack like every column screen.
TEST_F(CompositionRootFixture, RouterFactoriesWrapTheirOwnScreensInNavigationStacks)
{
    // The scene start-up registers the router; the settings screen asks for it.
    auto router = std::make_shared<test::RecordingRouter>();
    // The router is registered before `makeRouterFactories` and before any factory is called. The
    // lambda returns the one recording router on every resolve.
    container->registerService<Router>([router](Resolver &) -> std::shared_ptr<Router> {
        return router;
    });
    const auto factories = makeRouterFactories(*container);
    // `blank` expects a `BlankViewController` at the root, and `largeTitles` is the navigation
    // stack's large-title preference.
    struct Case
    {
        const char *name;
        Screen screen;
        bool blank;
        bool largeTitles;
    };
    // Each factory is called once here. Only the blank and tip jar screens expect no large titles.
    const Case cases[] = {
        {"blank", factories.blankVCFactory(), true, false},
        {"looking for cameras", factories.lookingForCamerasFactory(), false, true},
        {"settings", factories.settingsFactory(), false, true},
        {"documentation", factories.documentationFactory(Documentation::useExternalCamera), false,
         true},
        {"theme editor", factories.themeConfigurerFactory(), false, true},
        {"about", factories.aboutAppFactory(), false, true},
        {"tip jar", factories.tipJarFactory(), false, false},
        {"logs", factories.logsControllerFactory(), false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // `qobject_cast` yields null for a screen that is not a `NavigationController`. An
        // `ASSERT` inside a `TEST_F` body returns from the whole test, so one failing case ends
        // the remaining ones.
        auto *navigation = qobject_cast<NavigationController *>(c.screen.get());
        ASSERT_NE(navigation, nullptr);
        EXPECT_EQ(qobject_cast<BlankViewController *>(navigation->rootViewController()) != nullptr,
                  c.blank);
        EXPECT_EQ(navigation->prefersLargeTitles(), c.largeTitles);
    }
    // The unchecked `static_cast` relies on the loop above having shown that every factory returns
    // a `NavigationController`; the factories are called again for new screens.
    const auto root = [](const Screen &screen) {
        return static_cast<NavigationController *>(screen.get())->rootViewController();
    };
    EXPECT_TRUE(dynamic_cast<SettingsViewController *>(root(factories.settingsFactory())));
    EXPECT_TRUE(dynamic_cast<ThemeViewController *>(root(factories.themeConfigurerFactory())));
    EXPECT_TRUE(dynamic_cast<AboutAppViewController *>(root(factories.aboutAppFactory())));
    EXPECT_TRUE(dynamic_cast<TipJarViewController *>(root(factories.tipJarFactory())));
    EXPECT_TRUE(dynamic_cast<LogView *>(root(factories.logsControllerFactory())));
    // The documentation page is built with the page it was asked for, and it reports that page
    // back.
    auto *page = dynamic_cast<DocumentationViewController *>(
        root(factories.documentationFactory(Documentation::useExternalCamera)));
    // The assert stops the test before a null page is dereferenced.
    ASSERT_TRUE(page);
    EXPECT_EQ(page->documentation(), Documentation::useExternalCamera);
    auto looking = factories.lookingForCamerasFactory();
    EXPECT_NE(qobject_cast<ZeroCamerasView *>(
                  static_cast<NavigationController *>(looking.get())->rootViewController()),
              nullptr);
}

// One file is edited alone, several are stacked; either way each screen runs a pipeline of its
// own, so that leaving one screen never cancels another's run.
TEST_F(CompositionRootFixture, EachImagesetScreenGetsAPipelineOfItsOwn)
{
    using Paths = std::vector<std::filesystem::path>;
    // A single path gives a screen with a `SingularImageProcessorPipeline`, reached through
    // `pipeline()`.
    auto single = container->resolve<ImagesetProcessorViewController, Paths>(Paths{"/night/a.tif"});
    ASSERT_NE(single, nullptr);
    EXPECT_NE(dynamic_cast<SingularImageProcessorPipeline *>(&single->pipeline()), nullptr);

    const Paths several{"/night/a.tif", "/night/b.tif"};
    // Two screens resolved with the same several paths each get a `BatchImageProcessorPipeline`.
    // Both screens are alive when their pipelines' addresses are compared, so the addresses can
    // only differ if the instances differ.
    auto first = container->resolve<ImagesetProcessorViewController, Paths>(several);
    auto second = container->resolve<ImagesetProcessorViewController, Paths>(several);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(dynamic_cast<BatchImageProcessorPipeline *>(&first->pipeline()), nullptr);
    EXPECT_NE(&first->pipeline(), &second->pipeline());
}

TEST_F(CompositionRootFixture, RouterFactoriesBuildTheProcessingScreens)
{
    // Every call of this router does nothing. It is registered the same way as the recording
    // router before the factories are made.
    struct NoRouter final : Router
    {
        void showCamera(std::shared_ptr<AnyCamera>, bool) override {}
        void showCameraConfiguration(std::shared_ptr<AnyCamera>) override {}
        void showImagePreview() override {}
        void showImageBrowser(bool) override {}
        void showImage(const std::filesystem::path &) override {}
        void showImageProcessor(const std::vector<std::filesystem::path> &) override {}
        void showTimelapseProcessor(const std::vector<std::filesystem::path> &,
                                    const TimelapseImagePipelineConfiguration &) override
        {}
        void showSettings(bool) override {}
        void showThemeConfigurer() override {}
        void showAboutApp() override {}
        void showLogs() override {}
        void showTipJar() override {}
        void showDocumentation(Documentation) override {}
    };
    auto router = std::make_shared<NoRouter>();
    container->registerService<Router>([router](Resolver &) -> std::shared_ptr<Router> {
        return router;
    });
    const auto factories = makeRouterFactories(*container);
    const auto rootOf = [](const Screen &screen) {
        return static_cast<NavigationController *>(screen.get())->rootViewController();
    };
    // The image browser's root is the pipeline selection screen.
    EXPECT_NE(qobject_cast<ImagePipelineSelectionViewController *>(
                  rootOf(factories.imageBrowserFactory())),
              nullptr);
    EXPECT_NE(qobject_cast<ImagesetProcessorViewController *>(
                  rootOf(factories.imageProcessorFactory({"/night/a.tif", "/night/b.tif"}))),
              nullptr);
    // The configuration is given to the timelapse factory and must reach the screen unchanged,
    // checked by equality.
    const TimelapseImagePipeline::Configuration configuration{
        60, {3840, 2160}, TimelapseImagePipeline::ResizeMode::scaleAspectFit};
    auto *timelapse = qobject_cast<TimelapseProcessorViewController *>(rootOf(
        factories.timelapseProcessorFactory({"/night/a.tif", "/night/b.tif"}, configuration)));
    ASSERT_NE(timelapse, nullptr);
    EXPECT_EQ(timelapse->configuration(), configuration);
}

} // namespace
} // namespace orbiscribe
