// The sidebar's entry, shortcut, matching and selection rules, and its rows and shortcuts.
#include "navigation/SidebarViewModel.h"

#include "camera/AnyCamera.h"
#include "fixtures/common/FakeCameras.h"
#include "foundation/ThemeManager.h"
#include "navigation/ui/SidebarView.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/reactive/PassthroughSubject.h"

#include <QAction>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbiscribe {
namespace {

using test::FakeCameraFinder;
using test::StubCamera;

// Collects titles in list order so whole entry lists compare as one vector of strings.
std::vector<std::string> titles(const std::vector<SidebarItem> &items)
{
    std::vector<std::string> result;
    for (const auto &item : items)
        result.push_back(item.title);
    return result;
}

// The identifier is derived from the name, so two calls with one name give cameras whose router
// actions compare equal by identifier.
std::shared_ptr<Camera> camera(const std::string &name)
{
    return std::make_shared<StubCamera>(name, "id-" + name);
}

class SidebarFixture : public testing::Test
{
public:
    // Cameras and router actions reach the view model only through the queue, so the helpers below
    // run it before returning.
    SidebarFixture()
    {
        viewModel.start(queue);
        // The subscription delivers the current action at once, which is why the list is cleared
        // right after, leaving each test only what it causes.
        token = viewModel.action().sink([this](const RouterAction &action) {
            published.push_back(action);
        });
        published.clear(); // the current value
    }

    void cameras(CameraList list)
    {
        finder.cameras.send(list);
        queue.runAll();
    }
    void router(const RouterAction &action)
    {
        routerActions.send(action);
        queue.runAll();
    }
    std::string selectedTitle() const
    {
        // An empty selection becomes "(none)" so it still compares as a string.
        return viewModel.selectedItem() ? viewModel.selectedItem()->title : "(none)";
    }
    void selectTitled(const std::string &title)
    {
        // Searching the flattened list lets camera sub-entries under the "Cameras" section be
        // chosen. FAIL only leaves this helper, and the test goes on.
        for (const auto &item : flattenedItems(viewModel.items()))
            if (item.title == title)
                return viewModel.select(item);
        FAIL() << "no entry " << title;
    }

    FakeCameraFinder finder;
    PassthroughSubject<RouterAction> routerActions;
    ManualQueue queue;
    // Declared after finder and routerActions because members are built in declaration order and
    // the view model is built from both.
    SidebarViewModel viewModel{finder, routerActions};
    std::vector<RouterAction> published;
    // Declared last, so it is destroyed first and the sink stops before published goes away.
    AnyCancellable token;
};

TEST(SidebarEntries, FollowTheNumberOfCameras)
{
    struct Case
    {
        const char *name;
        CameraList cameras;
        std::vector<std::string> topLevel;
        std::vector<std::string> flattened;
    };
    // No cameras give a placeholder entry, one camera stands at the top level itself, and two or
    // more are grouped under a "Cameras" section whose children follow it when flattened. Editing
    // and Settings are always the last two top-level entries.
    const Case cases[] = {
        {"none", {}, {"Looking for Cameras", "Editing", "Settings"},
         {"Looking for Cameras", "Editing", "Settings"}},
        {"one", {camera("Z6")}, {"Z6", "Editing", "Settings"}, {"Z6", "Editing", "Settings"}},
        {"two", {camera("Z6"), camera("R5")}, {"Cameras", "Editing", "Settings"},
         {"Cameras", "Z6", "R5", "Editing", "Settings"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = SidebarViewModel::sidebarItems(c.cameras);
        EXPECT_EQ(titles(items), c.topLevel);
        EXPECT_EQ(titles(flattenedItems(items)), c.flattened);
        EXPECT_EQ(items.back().routerAction, RouterAction::showSettings());
        EXPECT_EQ(items.back().imageName, "shippingbox");
        EXPECT_EQ(items[items.size() - 2].routerAction, RouterAction::showImageBrowser());
        EXPECT_EQ(items[items.size() - 2].selectedImageName, "pencil.circle.fill");
        EXPECT_EQ(items.front().imageName, "camera");
    }
    // The section groups cameras but carries no router action, unlike the placeholder, which leads
    // to camera loading.
    const auto two = SidebarViewModel::sidebarItems({camera("Z6"), camera("R5")});
    EXPECT_FALSE(two.front().routerAction) << "the section itself leads nowhere";
    EXPECT_EQ(SidebarViewModel::sidebarItems({})[0].routerAction,
              RouterAction::showCameraLoading());
}

// Ten digits for the first ten flattened entries; the ones after get none, where before they
// all shared Ctrl+0 with the first entry.
TEST(SidebarEntries, ShortcutsGoToTheFirstTenEntriesOnly)
{
    // Ten cameras flatten to 13 entries: the section, Camera 1 to Camera 10, Editing and Settings.
    // The digits 0 to 9 go to the section and Camera 1 to 9 by position, so Camera 10, Editing and
    // Settings get none.
    CameraList many;
    for (int i = 1; i <= 10; ++i)
        many.push_back(camera("Camera " + std::to_string(i)));
    const auto items = SidebarViewModel::sidebarItems(many);
    const auto flattened = flattenedItems(items);
    ASSERT_EQ(flattened.size(), 13u);
    std::vector<std::optional<int>> digits;
    for (const auto &item : flattened)
        digits.push_back(SidebarViewModel::keyboardShortcutDigit(items, item));
    const std::vector<std::optional<int>> expected = {
        0, 1, 2, 3, 4, 5, 6, 7, 8, 9, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(digits, expected);

    // With no cameras the three top-level entries get digits 0, 1 and 2 by their place.
    const auto few = SidebarViewModel::sidebarItems({});
    EXPECT_EQ(SidebarViewModel::keyboardShortcutDigit(few, few[0]), 0);
    EXPECT_EQ(SidebarViewModel::keyboardShortcutDigit(few, few[2]), 2);
}

TEST(SidebarEntries, MatchingRule)
{
    const auto z6 = camera("Z6");
    const auto items = SidebarViewModel::sidebarItems({z6, camera("R5")});
    struct Case
    {
        const char *name;
        RouterAction action;
        std::optional<std::string> match;
    };
    // A fresh wrapper still finds its camera through the identifier. Documentation has no entry of
    // its own and falls back to the last top-level entry. Camera loading matches nothing once the
    // placeholder is gone.
    const Case cases[] = {
        {"a camera sub-entry, through a fresh wrapper",
         RouterAction::showCamera(std::make_shared<AnyCamera>(z6)), "Z6"},
        {"settings", RouterAction::showSettings(), "Settings"},
        {"documentation falls back to the last top-level entry",
         RouterAction::showDocumentation(Documentation::useExternalCamera), "Settings"},
        {"no entry for camera loading while cameras are there", RouterAction::showCameraLoading(),
         std::nullopt},
        {"an unknown camera",
         RouterAction::showCamera(std::make_shared<AnyCamera>(camera("D850"))), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto match = SidebarViewModel::matchingItem(items, c.action);
        EXPECT_EQ(match ? std::optional(match->title) : std::nullopt, c.match);
    }
    // With no entries there is no last one to fall back to, so nothing matches.
    EXPECT_FALSE(SidebarViewModel::matchingItem({}, RouterAction::showDocumentation(
                                                        Documentation::useExternalCamera)));
}

TEST_F(SidebarFixture, ReconcilesTheSelectionWithEachCameraList)
{
    // Before any camera list arrives, the current action is already camera loading.
    EXPECT_EQ(viewModel.currentAction(), RouterAction::showCameraLoading());
    struct Step
    {
        const char *name;
        std::function<void(SidebarFixture &)> change;
        std::string selected;
        std::vector<std::string> publishedCases;
    };
    const auto z6 = camera("Z6");
    const auto r5 = camera("R5");
    // The steps run in order on one fixture, each starting from the state the last one left.
    // publishedCases lists the case names published during that step alone. An unchanged list
    // keeps the selection without publishing. Losing the selected camera moves to the placeholder
    // and publishes it. A selected Settings entry survives camera changes, and choosing it again
    // publishes again.
    const Step steps[] = {
        {"the first list selects the first entry and publishes it",
         [](SidebarFixture &f) { f.cameras({}); }, "Looking for Cameras",
         {"showCameraLoading"}},
        {"a camera connects while looking", [z6](SidebarFixture &f) { f.cameras({z6}); }, "Z6",
         {"showCamera"}},
        {"a fresh list with the same camera keeps the selection quietly",
         [z6](SidebarFixture &f) { f.cameras({z6}); }, "Z6", {}},
        {"the selected camera disconnects", [](SidebarFixture &f) { f.cameras({}); },
         "Looking for Cameras", {"showCameraLoading"}},
        {"two cameras connect while looking: the first camera, not the section",
         [z6, r5](SidebarFixture &f) { f.cameras({z6, r5}); }, "Z6", {"showCamera"}},
        {"the user chooses Settings", [](SidebarFixture &f) { f.selectTitled("Settings"); },
         "Settings", {"showSettings"}},
        {"a camera leaves while Settings is selected", [z6](SidebarFixture &f) { f.cameras({z6}); },
         "Settings", {}},
        {"choosing the selected entry again leads to its screen again",
         [](SidebarFixture &f) { f.selectTitled("Settings"); }, "Settings", {"showSettings"}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        published.clear();
        step.change(*this);
        EXPECT_EQ(selectedTitle(), step.selected);
        std::vector<std::string> cases;
        for (const auto &action : published)
            cases.emplace_back(RouterAction::caseName(action.kind));
        EXPECT_EQ(cases, step.publishedCases);
    }
}

TEST_F(SidebarFixture, WithNothingSelectedTwoCamerasSelectTheSectionAndPublishNothing)
{
    // This view model is never started, and receiveCameras is called on it directly, so no queue
    // run is needed. With nothing selected, two cameras select the section, which has no action.
    // Step five above differs because the placeholder was selected there.
    SidebarViewModel fresh(finder, routerActions);
    std::vector<RouterAction> freshPublished;
    auto freshToken = fresh.action().sink(
        [&](const RouterAction &action) { freshPublished.push_back(action); });
    fresh.receiveCameras({camera("Z6"), camera("R5")});
    ASSERT_TRUE(fresh.selectedItem());
    EXPECT_EQ(fresh.selectedItem()->title, "Cameras");
    EXPECT_EQ(freshPublished, std::vector<RouterAction>{RouterAction::showCameraLoading()})
        << "only the initial value";
}

// Following the router only moves the selection: publishing the followed entry's action would
// make the router replace a documentation page with Settings beside a blank screen.
TEST_F(SidebarFixture, FollowsTheRouterWithoutPublishing)
{
    const auto z6 = camera("Z6");
    // Clearing after the camera list leaves only what following the router might publish.
    cameras({z6});
    published.clear();

    // Documentation has no entry, so the selection falls back to Settings.
    router(RouterAction::showDocumentation(Documentation::useExternalCamera));
    EXPECT_EQ(selectedTitle(), "Settings");
    router(RouterAction::showCamera(std::make_shared<AnyCamera>(z6)));
    EXPECT_EQ(selectedTitle(), "Z6");
    router(RouterAction::showCameraLoading());
    EXPECT_EQ(selectedTitle(), "Z6") << "an action without an entry leaves the selection";
    EXPECT_TRUE(published.empty());
}

TEST_F(SidebarFixture, ViewShowsTheRowsAndAnswersTheirShortcuts)
{
    ThemeManager themeManager(nullptr);
    // With the list expanded the rows are the two cameras, Editing and Settings, and no row is
    // shown for the section.
    SidebarView view(viewModel, themeManager, /*expandCamerasList=*/true);
    cameras({camera("Z6"), camera("R5")});

    std::vector<std::string> rows;
    std::vector<std::string> shortcuts;
    for (const auto *row : view.rows()) {
        rows.push_back(row->text().toStdString());
        shortcuts.push_back(row->shortcutText().toStdString());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"Z6", "R5", "Editing", "Settings"}));
    // The rows start at Ctrl+1 because digit 0 belongs to the section, which has no row.
    EXPECT_EQ(shortcuts, (std::vector<std::string>{"Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4"}));

    published.clear();
    // shortcutActions is indexed by digit: 4 is Settings, 0 is the section, 9 has no entry, so
    // only Settings publishes.
    view.shortcutActions()[4]->trigger();
    EXPECT_EQ(selectedTitle(), "Settings");
    view.shortcutActions()[0]->trigger(); // the section: no action, nothing happens
    view.shortcutActions()[9]->trigger(); // no entry there
    EXPECT_EQ(published, std::vector<RouterAction>{RouterAction::showSettings()});
    view.rows()[1]->click();
    EXPECT_EQ(selectedTitle(), "R5");

    // Folding removes the camera rows and leaves Editing and Settings.
    view.setExpandCamerasList(false);
    EXPECT_EQ(view.rows().size(), 2u) << "a folded section hides its cameras";
}

// A camera whose connection the test sets, and which learns of a retry.
class ConnectingCamera final : public StubCamera
{
public:
    using StubCamera::StubCamera;
    CameraConnection connection() const override { return state; }
    // The retry sets the camera to connecting with no detail, so the next read of connection()
    // shows it connecting.
    void retryConnection() override
    {
        retried = true;
        state = {CameraConnection::State::connecting, {}};
    }

    CameraConnection state;
    bool retried = false;
};

// A camera being connected, being waited for, or not ready, says so under its name, and only one
// that is not ready offers a retry; the row keeps its camera's selection and shortcut whatever it
// says, and its retry button connects the camera again and shows it connecting.
TEST_F(SidebarFixture, ACameraEntrySaysHowFarItIsConnectedAndOffersARetry)
{
    using State = CameraConnection::State;
    struct Case
    {
        const char *name;
        CameraConnection connection;
        std::string detail;
        bool offersRetry;
    };
    // Detail text appears for connecting only when a message is given, always for waiting and not
    // ready, and never for ready. Only not ready offers a retry.
    const Case cases[] = {
        {"connecting", {State::connecting, {}}, "", false},
        {"connecting, saying what is being done",
         {State::connecting, "reading its settings, 12 of 100"},
         "Connecting: reading its settings, 12 of 100", false},
        {"waiting", {State::waiting, {}}, "Waiting for the camera", false},
        {"ready", {State::ready, {}}, "", false},
        {"not ready", {State::notReady, "the camera stayed busy for 30 s"},
         "Not ready: the camera stayed busy for 30 s", true},
    };
    ThemeManager themeManager(nullptr);
    SidebarView view(viewModel, themeManager, /*expandCamerasList=*/true);
    // A single camera stands at the top level, so its row is the first row and gets Ctrl+0.
    auto z6 = std::make_shared<ConnectingCamera>("Z6", "id-Z6");
    cameras({z6});
    // Selecting once before the loop lets every case check that the selection is kept.
    selectTitled("Z6");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Resending the same list makes the view model read the new connection state.
        z6->state = c.connection;
        published.clear();
        cameras({z6});
        const SidebarItem entry = viewModel.items().front();
        EXPECT_EQ(entry.title, "Z6");
        EXPECT_EQ(entry.detail, c.detail);
        EXPECT_EQ(entry.offersRetry, c.offersRetry);
        EXPECT_EQ(selectedTitle(), "Z6");
        // The selected item must equal the rebuilt entry, detail included, not the entry as it was
        // before.
        EXPECT_EQ(viewModel.selectedItem(), entry) << "the selection follows the entry";
        EXPECT_TRUE(published.empty()) << "a camera that says more is not a new screen";
        const auto *row = view.rows().front();
        EXPECT_EQ(row->detailText().toStdString(), c.detail);
        EXPECT_TRUE(row->isSelectedItem());
        EXPECT_EQ(row->shortcutText().toStdString(), "Ctrl+0");
        EXPECT_EQ(row->retryButton() != nullptr, c.offersRetry);
    }

    // The last case left the camera not ready, so the button exists. Clicking it updates the entry
    // at once without a new camera list or queue run.
    view.rows().front()->retryButton()->click();
    EXPECT_TRUE(z6->retried);
    EXPECT_TRUE(viewModel.items().front().detail.empty()) << "shown connecting at once";
    EXPECT_EQ(view.rows().front()->retryButton(), nullptr);
    EXPECT_EQ(selectedTitle(), "Z6");
}

} // namespace
} // namespace orbiscribe
