// What the no-camera screen shows for each camera-control authorization, and its one action.
#pragma once

#include "camera/CameraFinder.h"
#include "navigation/RouterAction.h"
#include "platform/reactive/AnyCancellable.h"
#include "platform/reactive/CurrentValueSubject.h"
#include "platform/reactive/PassthroughSubject.h"

#include <QKeySequence>
#include <Qt>

#include <optional>
#include <string>

namespace orbiscribe {

class URLOpener;

/// A button's key: equal when the key and the modifier set are equal.
struct KeyboardShortcut
{
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;

    QKeySequence sequence() const { return QKeySequence(key | modifiers); }
    friend bool operator==(const KeyboardShortcut &, const KeyboardShortcut &) = default;
};

/// One shared instance for the process: the router subscribes to its navigation requests once.
/// Main thread only.
class ZeroCamerasViewModel
{
public:
    struct Action
    {
        enum class Case { router, showSettings, recheckAuthorizationStatus, none };

        Case kind = Case::none;
        /// Present for router only.
        std::optional<RouterAction> routerAction;

        static Action router(RouterAction action) { return {Case::router, std::move(action)}; }
        static Action showSettings() { return {Case::showSettings, std::nullopt}; }
        static Action recheckAuthorizationStatus()
        {
            return {Case::recheckAuthorizationStatus, std::nullopt};
        }
        static Action none() { return {Case::none, std::nullopt}; }

        friend bool operator==(const Action &, const Action &) = default;
    };

    /// Both must outlive the view model.
    ZeroCamerasViewModel(CameraFinder &cameraFinder, URLOpener &urlOpener);

    CameraFinder &cameraFinder() { return cameraFinder_; }

    /// The current action at once, then every assignment, equal ones included.
    Publisher<Action> &action() { return action_; }
    Action currentAction() const { return action_.value(); }
    /// Publishes and stores the action, then runs performAction once.
    void setAction(const Action &action);
    /// Asks the finder again, or opens the help on permissions; navigation requests are left
    /// to the router, which receives them through navigationRequests.
    void performAction();

    /// The navigation requests among the actions, each once: an action equal to the one just
    /// before it is dropped. This is what the router observes.
    Publisher<RouterAction> &navigationRequests() { return navigationRequests_; }

private:
    CameraFinder &cameraFinder_;
    URLOpener &urlOpener_;
    CurrentValueSubject<Action> action_{Action::none()};
    PassthroughSubject<RouterAction> navigationRequests_;
    std::optional<Action> previous_;
    AnyCancellable relay_;
};

/// The content of the no-camera card.
struct ZeroCameraViewData
{
    struct Action
    {
        std::string title;
        std::string accessibilityLabel;
        ZeroCamerasViewModel::Action actionTapItem;
        KeyboardShortcut shortcut;

        friend bool operator==(const Action &, const Action &) = default;
    };

    bool isProgressItem = false;
    std::string title;
    std::string detail;
    std::string accessibilityLabel;
    /// None: the card has no button.
    std::optional<Action> action;

    friend bool operator==(const ZeroCameraViewData &, const ZeroCameraViewData &) = default;
};

/// The card for an authorization status.
std::optional<ZeroCameraViewData> viewData(ICAuthorizationStatus status);

} // namespace orbiscribe
