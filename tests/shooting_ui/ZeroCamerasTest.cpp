// The no-camera card for each authorization status, its actions, and the screen around it.
#include "shooting/ui/ZeroCamerasView.h"

#include "fixtures/common/FakeCameras.h"
#include "foundation/ThemeManager.h"
#include "foundation/URLOpener.h"
#include "foundation/ui/ActivityIndicator.h"
#include "foundation/ui/CardView.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

using Action = ZeroCamerasViewModel::Action;
using test::FakeCameraFinder;

// A URLOpener that only counts openSettings calls, to show which actions reach it.
struct CountingOpener final : URLOpener
{
    void openSettings() override { ++opened; }
    int opened = 0;
};

TEST(ZeroCamerasViewModel, CardForEachAuthorizationStatus)
{
    // The case columns are the status, whether the card shows a spinner, its texts, and the
    // optional button title, shortcut and tapped action. The last three are all set or all absent.
    struct Case
    {
        ICAuthorizationStatus status;
        bool spinner;
        std::string title;
        std::string detail;
        std::optional<std::string> button;
        std::optional<KeyboardShortcut> shortcut;
        std::optional<Action> tap;
    };
    // Only authorized shows a spinner. denied shares its texts with notDetermined but adds a
    // settings button, and notDetermined has no button at all.
    const Case cases[] = {
        {ICAuthorizationStatus::authorized, true, "Looking for external cameras",
         "Please connect an external camera", "How do I connect a camera?",
         KeyboardShortcut{Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier},
         Action::router(RouterAction::showDocumentation(Documentation::useExternalCamera))},
        {ICAuthorizationStatus::denied, false, "Permission required to control cameras",
         "Please authorize Orbiscribe to control connected cameras", "Go to Settings",
         KeyboardShortcut{Qt::Key_Comma, Qt::ControlModifier}, Action::showSettings()},
        {ICAuthorizationStatus::restricted, false, "Unable to control cameras",
         "Camera control is restricted", "Check again",
         KeyboardShortcut{Qt::Key_R, Qt::ControlModifier}, Action::recheckAuthorizationStatus()},
        {ICAuthorizationStatus::notDetermined, false, "Permission required to control cameras",
         "Please authorize Orbiscribe to control connected cameras", std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        const auto data = viewData(c.status);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->isProgressItem, c.spinner);
        EXPECT_EQ(data->title, c.title);
        EXPECT_EQ(data->detail, c.detail);
        // In every case the accessibility label equals the title.
        EXPECT_EQ(data->accessibilityLabel, c.title);
        // The button exists exactly when the case expects one, which makes dereferencing the
        // case's optionals below valid.
        ASSERT_EQ(data->action.has_value(), c.button.has_value());
        if (!data->action)
            continue;
        EXPECT_EQ(data->action->title, *c.button);
        EXPECT_EQ(data->action->shortcut, *c.shortcut);
        EXPECT_EQ(data->action->actionTapItem, *c.tap);
    }
}

TEST(ZeroCamerasViewModel, CardsDifferingOnlyInTheShortcutModifiersAreUnequal)
{
    // A copy of the restricted card differs only in its shortcut modifiers. Equality must see that
    // difference and must hold again once the modifiers are restored.
    auto data = *viewData(ICAuthorizationStatus::restricted);
    auto other = data;
    other.action->shortcut.modifiers |= Qt::ShiftModifier;
    EXPECT_NE(data, other);
    other.action->shortcut.modifiers = data.action->shortcut.modifiers;
    EXPECT_EQ(data, other);
}

TEST(ZeroCamerasViewModel, PerformsOnlyTheActionsThatAreNotNavigation)
{
    struct Case
    {
        const char *name;
        Action action;
        int requests;
        int opened;
    };
    // Recheck asks the finder for authorization and show settings calls openSettings. Router and
    // none actions touch neither the finder nor the opener.
    const Case cases[] = {
        {"recheck asks the finder", Action::recheckAuthorizationStatus(), 1, 0},
        {"settings opens the help on permissions", Action::showSettings(), 0, 1},
        {"navigation is the router's",
         Action::router(RouterAction::showDocumentation(Documentation::useExternalCamera)), 0, 0},
        {"none does nothing", Action::none(), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeCameraFinder finder;
        CountingOpener opener;
        ZeroCamerasViewModel viewModel(finder, opener);
        std::vector<Action> published;
        // The sink receives none before the assigned action, so the model starts out holding none.
        auto token = viewModel.action().sink([&](const Action &a) { published.push_back(a); });
        viewModel.setAction(c.action);
        EXPECT_EQ(finder.authorizationRequests, c.requests);
        EXPECT_EQ(opener.opened, c.opened);
        EXPECT_EQ(published, (std::vector<Action>{Action::none(), c.action}));
    }
}

// The action stream publishes every assignment. navigationRequests drops a router action equal to
// the one assigned just before it.
TEST(ZeroCamerasViewModel, NavigationRequestsDropARepeatOfTheActionJustBefore)
{
    FakeCameraFinder finder;
    CountingOpener opener;
    ZeroCamerasViewModel viewModel(finder, opener);
    std::vector<RouterAction> requests;
    auto token = viewModel.navigationRequests().sink(
        [&](const RouterAction &a) { requests.push_back(a); });
    const auto documentation =
        Action::router(RouterAction::showDocumentation(Documentation::useExternalCamera));
    std::vector<Action> published;
    auto publishedToken = viewModel.action().sink([&](const Action &a) { published.push_back(a); });

    // Worked case: doc, doc publishes none, doc, doc (3 values) but makes one request. The recheck
    // in between breaks the repeat, so the next doc makes a second request.
    viewModel.setAction(documentation);
    viewModel.setAction(documentation);
    EXPECT_EQ(published.size(), 3u) << "an equal assignment is still published";
    EXPECT_EQ(requests.size(), 1u) << "but reaches the router once";
    viewModel.setAction(Action::recheckAuthorizationStatus());
    viewModel.setAction(documentation);
    EXPECT_EQ(requests.size(), 2u) << "after another action it reaches the router again";
}

// finder and opener are declared before the model, so they are built before it and destroyed after
// it.
class ZeroCamerasViewFixture : public testing::Test
{
protected:
    FakeCameraFinder finder;
    CountingOpener opener;
    ZeroCamerasViewModel viewModel{finder, opener};
    ThemeManager themeManager{nullptr};
};

TEST_F(ZeroCamerasViewFixture, ShowsTheFindersStatusAndAsksAgainEachTimeItAppears)
{
    // Before it is shown the view has no data. Showing asks the finder for authorization, and the
    // not-determined card that follows has no button.
    ZeroCamerasView view(themeManager, viewModel);
    EXPECT_EQ(view.windowTitle(), "Looking for Cameras");
    EXPECT_FALSE(view.viewData()) << "nothing before the first status";
    view.resize(600, 500);
    view.show();
    EXPECT_EQ(finder.authorizationRequests, 1);
    ASSERT_TRUE(view.viewData());
    EXPECT_FALSE(view.actionButton()->isVisibleTo(&view)) << "not determined: no button";

    // The authorized card shows a visible, animating spinner and a button with Ctrl+Shift+C.
    finder.status.send(ICAuthorizationStatus::authorized);
    EXPECT_TRUE(view.activityIndicator()->isVisibleTo(&view));
    EXPECT_TRUE(view.activityIndicator()->isAnimating());
    EXPECT_EQ(view.titleLabel()->text(), "Looking for external cameras");
    EXPECT_EQ(view.detailLabel()->text(), "Please connect an external camera");
    EXPECT_EQ(view.card()->accessibleName(), "Looking for external cameras");
    EXPECT_EQ(view.actionButton()->text(), "How do I connect a camera?");
    EXPECT_EQ(view.actionButton()->shortcut(), QKeySequence("Ctrl+Shift+C"));

    // While hidden, the view ignores status changes. Showing it again makes a second request and
    // picks up the denied card, which has no spinner.
    view.hide();
    finder.status.send(ICAuthorizationStatus::denied);
    EXPECT_EQ(view.titleLabel()->text(), "Looking for external cameras")
        << "a hidden screen does not follow the finder";
    view.show();
    EXPECT_EQ(finder.authorizationRequests, 2);
    EXPECT_EQ(view.titleLabel()->text(), "Permission required to control cameras");
    EXPECT_FALSE(view.activityIndicator()->isVisibleTo(&view));
}

TEST_F(ZeroCamerasViewFixture, ButtonAssignsTheCardsAction)
{
    ZeroCamerasView view(themeManager, viewModel);
    view.show();
    std::vector<RouterAction> requests;
    auto token = viewModel.navigationRequests().sink(
        [&](const RouterAction &a) { requests.push_back(a); });

    // Clicking runs the current card's action. denied opens settings, restricted asks the finder
    // again, and authorized sends a single documentation request to the router.
    finder.status.send(ICAuthorizationStatus::denied);
    view.actionButton()->click();
    EXPECT_EQ(opener.opened, 1);

    finder.status.send(ICAuthorizationStatus::restricted);
    EXPECT_EQ(view.titleLabel()->text(), "Unable to control cameras");
    // The count is captured first because showing the view has already made a request.
    const int before = finder.authorizationRequests;
    view.actionButton()->click();
    EXPECT_EQ(finder.authorizationRequests, before + 1);

    finder.status.send(ICAuthorizationStatus::authorized);
    view.actionButton()->click();
    EXPECT_EQ(requests, std::vector<RouterAction>{RouterAction::showDocumentation(
                            Documentation::useExternalCamera)});
}

} // namespace
} // namespace orbiscribe
