// The no-camera card for each authorization status, and what its button does.
#include "shooting/ui/ZeroCamerasViewModel.h"

#include "foundation/LocalizedString.h"
#include "foundation/URLOpener.h"

namespace orbiscribe {

ZeroCamerasViewModel::ZeroCamerasViewModel(CameraFinder &cameraFinder, URLOpener &urlOpener)
    : cameraFinder_(cameraFinder)
    , urlOpener_(urlOpener)
{
    // The subject sends its current value at once, so this first runs with none: previous_ becomes
    // none and nothing is sent.
    relay_ = action_.sink([this](const Action &action) {
        // Compares against the action just before it, of any kind. Tapping the documentation
        // button twice sends one request; with a recheck in between, the second tap sends again.
        const bool repeated = previous_ && *previous_ == action;
        previous_ = action;
        // Only router actions that carry a RouterAction reach the router; the other kinds are
        // handled by performAction.
        if (!repeated && action.kind == Action::Case::router && action.routerAction)
            navigationRequests_.send(*action.routerAction);
    });
}

void ZeroCamerasViewModel::setAction(const Action &action)
{
    // Sending must come first, because performAction reads the stored value that this updates.
    action_.send(action);
    performAction();
}

void ZeroCamerasViewModel::performAction()
{
    // Unlike the relay, this drops no repeats, so two rechecks in a row ask the finder twice.
    switch (action_.value().kind) {
    case Action::Case::recheckAuthorizationStatus:
        cameraFinder_.requestControlAuthorization();
        return;
    case Action::Case::showSettings:
        urlOpener_.openSettings();
        return;
    // Router actions were already forwarded by the relay in the constructor; none does nothing.
    case Action::Case::router:
    case Action::Case::none:
        return;
    }
}

std::optional<ZeroCameraViewData> viewData(ICAuthorizationStatus status)
{
    using L = LocalizedString;
    switch (status) {
    // Authorized shows the spinner, and its button routes to the documentation on using an
    // external camera.
    case ICAuthorizationStatus::authorized:
        // Command+Control+C elsewhere; Ctrl+Super is the desktop's, so Ctrl+Shift+C here.
        return ZeroCameraViewData{
            true, localized(L::loadingCamerasAuthorizedTitle),
            localized(L::loadingCamerasAuthorizedDetail),
            localized(L::loadingCamerasAuthorizedAccessibilityLabel),
            ZeroCameraViewData::Action{
                localized(L::loadingCamerasAuthorizedActionTitle),
                localized(L::loadingCamerasAuthorizedActionAccessibilityLabel),
                ZeroCamerasViewModel::Action::router(
                    RouterAction::showDocumentation(Documentation::useExternalCamera)),
                KeyboardShortcut{Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier}}};
    // Denied shows no spinner, and its button, also reached with Ctrl+Comma, opens the settings.
    case ICAuthorizationStatus::denied:
        return ZeroCameraViewData{
            false, localized(L::loadingCamerasDeniedTitle), localized(L::loadingCamerasDeniedDetail),
            localized(L::loadingCamerasDeniedAccessibilityLabel),
            ZeroCameraViewData::Action{localized(L::loadingCamerasDeniedActionTitle),
                                       localized(L::loadingCamerasDeniedActionAccessibilityLabel),
                                       ZeroCamerasViewModel::Action::showSettings(),
                                       KeyboardShortcut{Qt::Key_Comma, Qt::ControlModifier}}};
    // Restricted gets a button, also reached with Ctrl+R, that asks the finder for authorization
    // again.
    case ICAuthorizationStatus::restricted:
        return ZeroCameraViewData{
            false, localized(L::loadingCamerasRestrictedTitle),
            localized(L::loadingCamerasRestrictedDetail),
            localized(L::loadingCamerasRestrictedAccessibilityLabel),
            ZeroCameraViewData::Action{
                localized(L::loadingCamerasRestrictedActionTitle),
                localized(L::loadingCamerasRestrictedActionAccessibilityLabel),
                ZeroCamerasViewModel::Action::recheckAuthorizationStatus(),
                KeyboardShortcut{Qt::Key_R, Qt::ControlModifier}}};
    // notDetermined gets a card with neither spinner nor button.
    case ICAuthorizationStatus::notDetermined:
        return ZeroCameraViewData{false, localized(L::loadingCamerasUnauthorizedTitle),
                                  localized(L::loadingCamerasUnauthorizedDetail),
                                  localized(L::loadingCamerasUnauthorizedAccessibilityLabel),
                                  std::nullopt};
    }
    // Any value outside the four cases gives no content, which ZeroCamerasView ignores.
    return std::nullopt;
}

} // namespace orbiscribe
