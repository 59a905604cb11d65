// Builds the window: split view, router, sidebar, and the wiring between them.
#pragma once

#include "foundation/ThemeSubscriber.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>



namespace orbiscribe {

class AppDelegate;
class DefaultRouter;
class DefaultSplitViewController;
class SidebarView;
class SizeClassDetector;
class SidebarViewModel;

/// One per window; main thread. The window, router and sidebar live as long as it does.
class SceneDelegate final : public ThemeSubscriber
{
public:
    explicit SceneDelegate(AppDelegate &appDelegate);
    ~SceneDelegate() override;

    /// The start-up sequence: window, theme, split view, router, sidebar, subscriptions, then
    /// the window is shown. Reuses a window made before.
    void willConnect();

    QMainWindow *window() const { return window_; }
    DefaultSplitViewController *splitViewController() const { return splitViewController_; }
    DefaultRouter *router() const { return router_.get(); }
    SidebarView *sidebarView() const { return sidebarView_; }
    SidebarViewModel *sidebarViewModel() const { return sidebarViewModel_.get(); }

    /// The application's palette, and with it every widget and dialog, follows the theme.
    void apply(const Theme &theme) override;

private:
    AppDelegate &appDelegate_;
    QPointer<QMainWindow> window_;
    /// Asks before the window closes while a series runs; the window owns it.
    QPointer<QObject> quitGuard_;
    bool heldFramesNoticeShown_ = false;
    DefaultSplitViewController *splitViewController_ = nullptr;
    std::shared_ptr<DefaultRouter> router_;
    std::shared_ptr<SizeClassDetector> sizeClassDetector_;
    std::unique_ptr<SidebarViewModel> sidebarViewModel_;
    SidebarView *sidebarView_ = nullptr;
};

} // namespace orbiscribe
