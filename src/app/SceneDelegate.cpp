// The start-up sequence, step by step.
#include "app/SceneDelegate.h"

#include "app/AppDelegate.h"
#include "app/CompositionRoot.h"
#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/BlankViewController.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/ThemePalette.h"
#include "navigation/DefaultRouter.h"
#include "navigation/SidebarViewModel.h"
#include "navigation/ui/DefaultSplitViewController.h"
#include "navigation/ui/NavigationController.h"
#include "navigation/ui/SidebarView.h"
#include "platform/di/Container.h"
#include "platform/dispatch/DispatchQueue.h"
#include "shooting/ui/ZeroCamerasViewModel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QMainWindow>
#include <QMenuBar>

namespace orbiscribe {

SceneDelegate::SceneDelegate(AppDelegate &appDelegate)
    : appDelegate_(appDelegate)
{}

SceneDelegate::~SceneDelegate()
{
    // The router and the sidebar refer to the split view, which the window owns.
    router_.reset();
    sizeClassDetector_.reset();
    delete window_.data();
    sidebarViewModel_.reset();
    // The screens the window let go of are only deleted later, and at quitting there is no
    // later: delete them now, while the container still holds what they refer to. A shooting
    // screen keeps its camera's session (with the series' thread) and the preview (with its
    // decoding queue); once they are gone, the container's teardown waits for that work instead
    // of leaving it running while the process exits. Each round reaches one level further down
    // (split view, stacks, screens, what the screens hold).
    if (QCoreApplication::instance())
        for (int round = 0; round < 8; ++round)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void SceneDelegate::willConnect()
{
    if (!window_) {
        window_ = new QMainWindow;
        window_->setWindowTitle(text(LocalizedString::appName));
        window_->setWindowIcon(QIcon::fromTheme(QStringLiteral("orbiscribe"),
                                                QIcon(QStringLiteral(":/orbiscribe.svg"))));
        window_->resize(1280, 800);
    }

    Container &container = appDelegate_.container();
    Resolver resolver(container);
    auto themeManager = resolver.require<ThemeManager>();
    themeManager->subscribe(*this);

    splitViewController_ = new DefaultSplitViewController(SplitViewStyle::tripleColumn,
                                                          themeManager.get());
    splitViewController_->setPreferredDisplayMode(SplitViewDisplayMode::twoBesideSecondary);
    splitViewController_->setPreferredSplitBehavior(SplitBehavior::tile);
    splitViewController_->setPrimaryBackgroundStyleSidebar(true);
    // The window owns the split view; the container hands out one shared handle to it, which
    // this delegate lets go of before the window goes, so that screens holding it weakly see
    // it end.
    sizeClassDetector_ = std::shared_ptr<SizeClassDetector>(splitViewController_,
                                                            [](SizeClassDetector *) {});
    std::weak_ptr<SizeClassDetector> detector = sizeClassDetector_;
    container.registerService<SizeClassDetector>(
        [detector](Resolver &) { return detector.lock(); });

    router_ = std::make_shared<DefaultRouter>(*splitViewController_, makeRouterFactories(container));
    std::weak_ptr<DefaultRouter> weakRouter = router_;
    container.registerService<Router>(
        [weakRouter](Resolver &) -> std::shared_ptr<Router> { return weakRouter.lock(); });

    auto cameraFinder = resolver.require<CameraFinder>();
    sidebarViewModel_ =
        std::make_unique<SidebarViewModel>(*cameraFinder, router_->currentActionSubject());
    sidebarView_ = new SidebarView(*sidebarViewModel_, *themeManager, /*expandCamerasList=*/true);
    Screen sidebar = adoptScreen(sidebarView_);

    splitViewController_->setViewController(navigationScreen(sidebar, themeManager.get()),
                                            SplitViewColumn::primary);
    splitViewController_->setViewController(
        navigationScreen(resolver.require<BlankViewController>(), themeManager.get()),
        SplitViewColumn::supplementary);
    splitViewController_->setViewController(
        navigationScreen(resolver.require<BlankViewController>(), themeManager.get()),
        SplitViewColumn::secondary);
    if (auto *navigation = navigationControllerOf(sidebarView_)) {
        navigation->setPrefersLargeTitles(true);
        navigation->setUsesSidebarBackground(true);
    }

    router_->observe(sidebarViewModel_->action());
    if (auto zeroCameras = resolver.resolve<ZeroCamerasViewModel>())
        router_->observe(zeroCameras->navigationRequests());
    sidebarViewModel_->start(*resolver.requireNamed<DispatchQueue>(kMainQueue));

    appDelegate_.buildMenu(*window_->menuBar(), [weakRouter] {
        if (auto router = weakRouter.lock())
            router->showAboutApp();
    });
    window_->setCentralWidget(splitViewController_);
    window_->show();
    window_->activateWindow();

    if (auto again = resolver.resolve<ThemeManager>())
        again->subscribe(*this);
}

void SceneDelegate::apply(const Theme &theme)
{
    // Every widget and dialog the program opens takes its colours from the theme, not only
    // those inside this window: pop-ups and dialogs are windows of their own.
    applyApplicationTheme(theme);
}

} // namespace orbiscribe
