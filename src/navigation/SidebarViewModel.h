// The sidebar's entries and selection: the rules, free of any widget.
#pragma once

#include "camera/CameraFinder.h"
#include "navigation/SidebarItem.h"
#include "platform/reactive/AnyCancellable.h"
#include "platform/reactive/CurrentValueSubject.h"

#include <functional>
#include <optional>
#include <vector>

namespace orbiscribe {

class DispatchQueue;

/// Lists the cameras, Editing and Settings; publishes the action of the entry chosen, and
/// follows the router's actions with its selection. Main thread only, once started.
class SidebarViewModel
{
public:
    /// `routerActionPublisher` is the router's action subject. Both it and the finder must
    /// outlive the view model. The action starts as showCameraLoading.
    SidebarViewModel(CameraFinder &cameraFinder, Publisher<RouterAction> &routerActionPublisher);

    /// The entries for a camera list, in the finder's order.
    static std::vector<SidebarItem> sidebarItems(const CameraList &cameras);
    /// The ten digits go to the first ten flattened entries, in order; the others get none, so
    /// no two entries share a shortcut.
    static std::optional<int> keyboardShortcutDigit(const std::vector<SidebarItem> &items,
                                                    const SidebarItem &item);
    /// The first flattened entry with an equal action; documentation falls back to the last
    /// top-level entry (Settings).
    static std::optional<SidebarItem> matchingItem(const std::vector<SidebarItem> &items,
                                                   const RouterAction &action);

    /// Subscribes to the camera list and the router's actions, both delivered on `mainQueue`.
    void start(DispatchQueue &mainQueue);

    /// The chosen action, current value first; the router observes it.
    Publisher<RouterAction> &action() { return action_; }
    RouterAction currentAction() const { return action_.value(); }

    const std::vector<SidebarItem> &items() const { return items_; }
    const std::optional<SidebarItem> &selectedItem() const { return selectedItem_; }
    /// Called after items or the selection changed.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    /// The user chose an entry (click or shortcut): it becomes the selection and its action is
    /// published, even when it was selected already, so a click always leads to its screen.
    void select(const SidebarItem &item);
    /// The user asked to connect the entry's camera again (an entry that offers a retry).
    void retryConnection(const SidebarItem &item);
    /// A new camera list: replaces the entries and reconciles the selection.
    void receiveCameras(const CameraList &cameras);
    /// The router performed an action: the selection moves to the matching entry without
    /// publishing anything, so following the router never overrides what it shows.
    void followRouter(const RouterAction &action);

private:
    void reconcileSelection();
    void setSelection(std::optional<SidebarItem> item, bool publish);
    void changed();

    CameraFinder &cameraFinder_;
    Publisher<RouterAction> &routerActionPublisher_;
    CurrentValueSubject<RouterAction> action_{RouterAction::showCameraLoading()};
    CameraList cameras_;
    std::vector<SidebarItem> items_;
    std::optional<SidebarItem> selectedItem_;
    std::function<void()> onChange_;
    std::vector<AnyCancellable> cancellables_;
};

} // namespace orbiscribe
