// The window as the program builds it: split view, router, sidebar, no-camera screen.
#include "ShellScenes.h"

#include "GalleryWindow.h"
#include "camera/AnyCamera.h"
#include "fixtures/common/FakeCameras.h"
#include "foundation/LocalizedString.h"
#include "foundation/ThemeManager.h"
#include "foundation/URLOpener.h"
#include "foundation/ui/BlankViewController.h"
#include "foundation/ui/LocalizedText.h"
#include "navigation/DefaultRouter.h"
#include "navigation/SidebarViewModel.h"
#include "navigation/ui/DefaultSplitViewController.h"
#include "navigation/ui/NavigationController.h"
#include "navigation/ui/SidebarView.h"
#include "platform/dispatch/ManualQueue.h"
#include "shooting/ui/ZeroCamerasView.h"

#include <QVBoxLayout>

namespace orbiscribe {

namespace {

// A URLOpener whose openSettings does nothing. Shell and noCameraScenes each hand one to the
// ZeroCamerasViewModel they build, so the view model has an opener to call.
struct NoOpener final : URLOpener
{
    void openSettings() override {}
};

/// The program's window around a finder the scene controls.
class Shell
{
public:
    // Builds the window as the program does: a three-column split view, a DefaultRouter over it,
    // and a sidebar fed by `finder` in the primary column. The initializer list depends on
    // declaration order. `finder` (declared in the public part, above the private members) and
    // `opener_` are built before `zeroCameras_`, which takes both by reference.
    Shell(ThemeManager &themeManager, GalleryWindow &window)
        : themeManager_(themeManager)
        , zeroCameras_(finder, opener_)
    {
        auto *splitView = new DefaultSplitViewController(SplitViewStyle::tripleColumn, &themeManager);
        splitView->setPreferredDisplayMode(SplitViewDisplayMode::twoBesideSecondary);
        splitView->setPrimaryBackgroundStyleSidebar(true);
        splitView_ = splitView;
        // factories() returns lambdas that capture this, so the router can call back into blank()
        // and zeroCameras_ for as long as the Shell lives.
        router_ = std::make_unique<DefaultRouter>(*splitView, factories());
        // The sidebar model reads cameras from `finder` and the router's current action subject,
        // so it can only be built after the router.
        sidebarModel_ = std::make_unique<SidebarViewModel>(finder, router_->currentActionSubject());
        auto *sidebar = new SidebarView(*sidebarModel_, themeManager, /*expandCamerasList=*/true);
        splitView->setViewController(navigationScreen(adoptScreen(sidebar), &themeManager, true),
                                     SplitViewColumn::primary);
        // navigationControllerOf can return null. In that case the sidebar keeps its own
        // background and this step is skipped.
        if (auto *navigation = navigationControllerOf(sidebar))
            navigation->setUsesSidebarBackground(true);
        // Both sources drive the same router: a pick in the sidebar and a navigation request from
        // the no-camera screen.
        router_->observe(sidebarModel_->action());
        router_->observe(zeroCameras_.navigationRequests());
        // What the model starts is posted to queue_ and only runs when settle() drains it. Until a
        // scene calls settle(), the sidebar shows nothing of what was sent on `finder`.
        sidebarModel_->start(queue_);
        // Zero margins let the split view fill the window from edge to edge.
        window.contentLayout()->setContentsMargins(0, 0, 0, 0);
        window.contentLayout()->addWidget(splitView);
    }

    // The reset in the body runs before any member is destroyed. So the router goes first, ahead
    // of sidebarModel_ and zeroCameras_, whose streams it observes.
    ~Shell()
    {
        // The window (and with it the split view) goes first; the router must not outlive it.
        router_.reset();
    }

    // Runs every task queued so far. Scenes call it after each send on `finder`, so the sidebar
    // and router have caught up before the window is rendered.
    void settle() { queue_.runAll(); }

    // Public so each scene can push an authorization status and a camera list through its `status`
    // and `cameras` streams.
    test::FakeCameraFinder finder;

private:
    // The screen every route gets when the gallery has nothing particular to show for it.
    Screen blank()
    {
        return navigationScreen(adoptScreen(new BlankViewController(themeManager_)), &themeManager_);
    }

    // Only the looking-for-cameras route builds a real screen, a ZeroCamerasView over
    // zeroCameras_. Camera control and camera configuration get a blank screen titled with the
    // camera's name, and every other route gets a plain blank one.
    DefaultRouter::Factories factories()
    {
        auto blankScreen = [this] { return blank(); };
        auto shooting = [this](std::shared_ptr<AnyCamera> camera) {
            auto *screen = new BlankViewController(themeManager_);
            screen->setWindowTitle(QString::fromStdString(camera->name()));
            return navigationScreen(adoptScreen(screen), &themeManager_);
        };
        return {
            .blankVCFactory = blankScreen,
            .lookingForCamerasFactory =
                [this] {
                    return navigationScreen(
                        adoptScreen(new ZeroCamerasView(themeManager_, zeroCameras_)),
                        &themeManager_, true);
                },
            .cameraControlFactory = shooting,
            .cameraPreviewFactory = blankScreen,
            .imageBrowserFactory = blankScreen,
            .settingsFactory = blankScreen,
            .imageScreenFactory = [this](const std::filesystem::path &) { return blank(); },
            .imageProcessorFactory =
                [this](const std::vector<std::filesystem::path> &) { return blank(); },
            .timelapseProcessorFactory =
                [this](const std::vector<std::filesystem::path> &,
                       const TimelapseImagePipelineConfiguration &) { return blank(); },
            .themeConfigurerFactory = blankScreen,
            .aboutAppFactory = blankScreen,
            .documentationFactory = [this](Documentation) { return blank(); },
            .tipJarFactory = blankScreen,
            .logsControllerFactory = blankScreen,
            .cameraConfigurationFactory = shooting,
        };
    }

    ThemeManager &themeManager_;
    NoOpener opener_;
    ZeroCamerasViewModel zeroCameras_;
    ManualQueue queue_;
    DefaultSplitViewController *splitView_ = nullptr;
    // Held by unique_ptr so the destructor can drop it ahead of the other members.
    std::unique_ptr<DefaultRouter> router_;
    std::unique_ptr<SidebarViewModel> sidebarModel_;
};

// Builds a StubCamera with the given name and serial and returns it as a Camera for the finder's
// camera list.
std::shared_ptr<Camera> camera(const std::string &name, const std::string &serial)
{
    return std::make_shared<test::StubCamera>(name, serial);
}

/// A camera at a given point of its connect.
class ConnectingCamera final : public test::StubCamera
{
public:
    // A StubCamera whose connection() always returns the state it was built with. This lets the
    // sidebar be shown with a camera held at any step of its connect.
    ConnectingCamera(const std::string &name, const std::string &serial,
                     CameraConnection connection)
        : StubCamera(name, serial)
        , connection_(std::move(connection))
    {
    }
    CameraConnection connection() const override { return connection_; }

private:
    CameraConnection connection_;
};

} // namespace

// Four renders of the whole window. Each sits in its own block, so the previous window and Shell
// are destroyed before the next are built. Every render runs even after one fails, and `ok` ends
// false if any PNG could not be written.
bool mainWindowScenes(const RenderScene &render, ThemeManager &themeManager, const Theme &theme)
{
    bool ok = true;
    {
        GalleryWindow window(text(LocalizedString::appName), theme);
        Shell shell(themeManager, window);
        // Status authorized and no camera list ever sent: this render shows the window before any
        // camera has arrived.
        shell.finder.status.send(ICAuthorizationStatus::authorized);
        shell.settle();
        ok &= render(QStringLiteral("09-main-window"), window, QSize(1180, 720));
    }
    {
        GalleryWindow window(text(LocalizedString::appName), theme);
        Shell shell(themeManager, window);
        shell.finder.status.send(ICAuthorizationStatus::authorized);
        shell.settle();
        // Two cameras are sent after the status has settled; the second settle() lets the sidebar
        // list them.
        shell.finder.cameras.send({camera("Nikon Z 6", "3001234"), camera("Canon EOS R", "0427")});
        shell.settle();
        ok &= render(QStringLiteral("10-main-window-two-cameras"), window, QSize(1180, 720));
    }
    {
        GalleryWindow window(text(LocalizedString::appName), theme);
        Shell shell(themeManager, window);
        shell.finder.status.send(ICAuthorizationStatus::authorized);
        shell.settle();
        // The same state as the first render, but at 520 by 640, so the split view is seen at a
        // narrow width.
        ok &= render(QStringLiteral("11-main-window-narrow"), window, QSize(520, 640));
    }
    {
        // Three bodies: one reading its settings, one that could not be connected (a Retry
        // beside it), one ready.
        using State = CameraConnection::State;
        GalleryWindow window(text(LocalizedString::appName), theme);
        Shell shell(themeManager, window);
        shell.finder.status.send(ICAuthorizationStatus::authorized);
        shell.settle();
        // Each ConnectingCamera carries a fixed CameraConnection: connecting with a progress text,
        // notReady with its reason, and ready with an empty text.
        shell.finder.cameras.send(
            {std::make_shared<ConnectingCamera>(
                 "Nikon D850", "3001234",
                 CameraConnection{State::connecting, "reading its settings, 12 of 111"}),
             std::make_shared<ConnectingCamera>(
                 "Canon EOS 6D", "0427",
                 CameraConnection{State::notReady,
                                  "Canon EOS 6D answers too slowly to connect within 60 s (still "
                                  "reading its settings, 10 of 106); a Retry waits for it for as "
                                  "long as it goes on answering"}),
             std::make_shared<ConnectingCamera>("Sony ILCE-7M3", "77",
                                                CameraConnection{State::ready, {}})});
        shell.settle();
        ok &= render(QStringLiteral("16-main-window-connecting"), window, QSize(1180, 720));
    }
    return ok;
}

// One render per authorization status of the no-camera screen on its own, without the shell around
// it. Each is 520 by 420 and named after its entry in `states`.
bool noCameraScenes(const RenderScene &render, ThemeManager &themeManager, const Theme &theme)
{
    struct State
    {
        const char *name;
        ICAuthorizationStatus status;
    };
    const State states[] = {
        {"12-no-camera-authorized", ICAuthorizationStatus::authorized},
        {"13-no-camera-denied", ICAuthorizationStatus::denied},
        {"14-no-camera-restricted", ICAuthorizationStatus::restricted},
        {"15-no-camera-not-determined", ICAuthorizationStatus::notDetermined},
    };
    bool ok = true;
    for (const auto &state : states) {
        // Declared before `window`, so the window and the ZeroCamerasView inside it are destroyed
        // before the view model and finder they refer to.
        test::FakeCameraFinder finder;
        NoOpener opener;
        ZeroCamerasViewModel viewModel(finder, opener);
        // The status is sent before the view is built, so the view starts from it.
        finder.status.send(state.status);
        GalleryWindow window(QStringLiteral("Looking for Cameras"), theme);
        window.contentLayout()->setContentsMargins(0, 0, 0, 0);
        auto navigation = navigationScreen(
            adoptScreen(new ZeroCamerasView(themeManager, viewModel)), &themeManager, true);
        window.contentLayout()->addWidget(navigation.get());
        ok &= render(QString::fromLatin1(state.name), window, QSize(520, 420));
    }
    return ok;
}

} // namespace orbiscribe
