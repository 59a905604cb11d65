// The router's steps on the split view, recorded by a fake split view.
#include "navigation/DefaultRouter.h"

#include "camera/AnyCamera.h"
#include "fixtures/common/FakeCameras.h"
#include "navigation/ui/NavigationController.h"
#include "pipelines/TimelapseImagePipelineConfiguration.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

using test::StubCamera;

// Turns a column into the word used in the recorded steps; a value outside the four cases gives an
// empty string.
std::string columnName(SplitViewColumn column)
{
    switch (column) {
    case SplitViewColumn::primary:
        return "primary";
    case SplitViewColumn::supplementary:
        return "supplementary";
    case SplitViewColumn::secondary:
        return "secondary";
    case SplitViewColumn::compact:
        return "compact";
    }
    return {};
}

// The same for display modes.
std::string modeName(SplitViewDisplayMode mode)
{
    switch (mode) {
    case SplitViewDisplayMode::automatic:
        return "automatic";
    case SplitViewDisplayMode::secondaryOnly:
        return "secondaryOnly";
    case SplitViewDisplayMode::oneBesideSecondary:
        return "oneBesideSecondary";
    case SplitViewDisplayMode::twoBesideSecondary:
        return "twoBesideSecondary";
    }
    return {};
}

/// Writes down every call as one line; screens by their object names.
class RecordingSplitView final : public SplitViewController
{
public:
    // Records "column := name" and whether the screen was kept, then stores the screen as the
    // column's own, replacing any earlier one.
    void setViewController(Screen screen, SplitViewColumn column) override
    {
        steps.push_back(columnName(column) + " := " + screen->objectName().toStdString());
        kept.push_back(screen.isKept());
        columns[column] = std::move(screen);
    }
    // Answers from the stored screens; a column never set gives nullptr.
    Screen viewController(SplitViewColumn column) const override
    {
        auto found = columns.find(column);
        return found == columns.end() ? nullptr : found->second;
    }
    void showColumn(SplitViewColumn column) override
    {
        steps.push_back("show " + columnName(column));
    }
    // Records "button on" or "button off".
    void setShowsSecondaryOnlyButton(bool shows) override
    {
        steps.push_back(shows ? "button on" : "button off");
    }
    void setPreferredDisplayMode(SplitViewDisplayMode mode) override
    {
        steps.push_back("display " + modeName(mode));
    }
    // Records the presented screen, with " animated" when animated, and keeps it.
    void present(Screen screen, bool animated) override
    {
        steps.push_back("present " + screen->objectName().toStdString() +
                        (animated ? " animated" : ""));
        presented.push_back(std::move(screen));
    }
    // The router registers itself here; a later test checks that it is cleared once the router is
    // gone.
    void setDelegate(SplitViewControllerDelegate *newDelegate) override { delegate = newDelegate; }

    // Every call in order, compared whole against the expected Steps.
    std::vector<std::string> steps;
    /// Whether each screen set was kept by its maker, in the order set.
    std::vector<bool> kept;
    // The screen each column holds now; cases read it to see what stayed and what was rebuilt.
    std::map<SplitViewColumn, Screen> columns;
    std::vector<Screen> presented;
    SplitViewControllerDelegate *delegate = nullptr;
};

/// Factories that name each screen after its factory and count its builds: "blank#2" is the
/// second blank screen.
class RouterFixture : public testing::Test
{
public:
    // Counts builds per factory name and names the widget name#count, so the second blank screen
    // is blank#2. It then hands the widget to adoptScreen for the Screen the router receives.
    Screen make(const std::string &name)
    {
        const int count = ++built[name];
        auto *widget = new QWidget;
        widget->setObjectName(QString::fromStdString(name + "#" + std::to_string(count)));
        return adoptScreen(widget);
    }

    // Each factory builds through make under its own name. Where it gets a camera, a path or
    // several paths, it adds the camera name, the path or their count, so a step shows which
    // arguments arrived. Every lambda captures this, so the fixture must outlive the router.
    DefaultRouter::Factories factories()
    {
        return {
            .blankVCFactory = [this] { return make("blank"); },
            .lookingForCamerasFactory = [this] { return make("lookingForCameras"); },
            .cameraControlFactory =
                [this](std::shared_ptr<AnyCamera> camera) {
                    return make("cameraControl(" + camera->name() + ")");
                },
            .cameraPreviewFactory = [this] { return make("preview"); },
            .imageBrowserFactory = [this] { return make("imageBrowser"); },
            .settingsFactory = [this] { return make("settings"); },
            .imageScreenFactory =
                [this](const std::filesystem::path &url) {
                    return make("image(" + url.string() + ")");
                },
            .imageProcessorFactory =
                [this](const std::vector<std::filesystem::path> &urls) {
                    return make("stack(" + std::to_string(urls.size()) + ")");
                },
            .timelapseProcessorFactory =
                [this](const std::vector<std::filesystem::path> &urls,
                       const TimelapseImagePipelineConfiguration &) {
                    return make("timelapse(" + std::to_string(urls.size()) + ")");
                },
            .themeConfigurerFactory = [this] { return make("theme"); },
            .aboutAppFactory = [this] { return make("about"); },
            .documentationFactory = [this](Documentation) { return make("documentation"); },
            .tipJarFactory = [this] { return make("tipJar"); },
            .logsControllerFactory = [this] { return make("logs"); },
            .cameraConfigurationFactory =
                [this](std::shared_ptr<AnyCamera> camera) {
                    return make("configuration(" + camera->name() + ")");
                },
        };
    }

    // A stub camera wrapped as the router takes it; the identifier is left out unless given.
    std::shared_ptr<AnyCamera> camera(const std::string &name,
                                      std::optional<std::string> identifier = std::nullopt)
    {
        return std::make_shared<AnyCamera>(std::make_shared<StubCamera>(name, identifier));
    }

    // Builds per factory name; cleared where a test counts from zero.
    std::map<std::string, int> built;
    RecordingSplitView splitView;
};

using Steps = std::vector<std::string>;

// The steps that show the browser: the browser in the middle, a blank page beside it, secondary
// shown before supplementary, button off. Several operations begin with these.
const Steps showImageBrowserWithoutReset = {
    "supplementary := imageBrowser#1", "secondary := blank#1", "show secondary",
    "show supplementary", "button off"};
// Settings runs the same way, and the operations under Settings begin with these steps.
const Steps showSettingsWithoutReset = {"supplementary := settings#1", "secondary := blank#1",
                                        "show secondary", "show supplementary", "button off"};

// Takes the first list by value and appends the second, so the shared constants above stay
// unchanged.
Steps joined(Steps first, const Steps &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST_F(RouterFixture, EachOperationRunsItsStepsInOrder)
{
    struct Case
    {
        const char *name;
        std::function<void(DefaultRouter &, RouterFixture &)> operation;
        Steps steps;
    };
    const std::vector<std::filesystem::path> two = {"a.nef", "b.nef"};
    // A reset adds "display twoBesideSecondary" at the end. showCamera sets secondary before
    // supplementary but shows them the other way round. Settings with reset is the one case where
    // the display mode comes before the button.
    const Case cases[] = {
        {"showCamera with reset",
         [](DefaultRouter &router, RouterFixture &f) { router.showCamera(f.camera("Z6"), true); },
         {"secondary := preview#1", "supplementary := cameraControl(Z6)#1", "show supplementary",
          "show secondary", "button off", "display twoBesideSecondary"}},
        {"showCamera without reset",
         [](DefaultRouter &router, RouterFixture &f) { router.showCamera(f.camera("Z6"), false); },
         {"secondary := preview#1", "supplementary := cameraControl(Z6)#1", "show supplementary",
          "show secondary", "button off"}},
        {"showCameraConfiguration shows the camera, then presents its configuration",
         [](DefaultRouter &router, RouterFixture &f) {
             // The configuration is presented, animated, only after the camera's own steps.
             router.showCameraConfiguration(f.camera("Z6"));
         },
         {"secondary := preview#1", "supplementary := cameraControl(Z6)#1", "show supplementary",
          "show secondary", "button off", "present configuration(Z6)#1 animated"}},
        {"showImagePreview leaves the middle column alone",
         [](DefaultRouter &router, RouterFixture &) { router.showImagePreview(); },
         {"secondary := preview#1", "show supplementary", "show secondary", "button off",
          "display twoBesideSecondary"}},
        {"showImageBrowser with reset",
         [](DefaultRouter &router, RouterFixture &) { router.showImageBrowser(true); },
         joined(showImageBrowserWithoutReset, {"display twoBesideSecondary"})},
        {"showImageBrowser without reset",
         [](DefaultRouter &router, RouterFixture &) { router.showImageBrowser(false); },
         showImageBrowserWithoutReset},
        {"showImage builds the editing column before the image",
         [](DefaultRouter &router, RouterFixture &) { router.showImage("m31.nef"); },
         joined(showImageBrowserWithoutReset,
                {"secondary := image(m31.nef)#1", "show secondary", "show supplementary",
                 "button on", "display oneBesideSecondary", "show secondary"})},
        {"showImageProcessor",
         [two](DefaultRouter &router, RouterFixture &) { router.showImageProcessor(two); },
         joined(showImageBrowserWithoutReset,
                {"secondary := stack(2)#1", "show secondary", "show supplementary", "button on",
                 "display oneBesideSecondary", "show secondary"})},
        {"showTimelapseProcessor",
         [two](DefaultRouter &router, RouterFixture &) { router.showTimelapseProcessor(two, {}); },
         joined(showImageBrowserWithoutReset,
                {"secondary := timelapse(2)#1", "show secondary", "show supplementary", "button on",
                 "display oneBesideSecondary", "show secondary"})},
        {"showSettings with reset: the display mode before the button",
         [](DefaultRouter &router, RouterFixture &) { router.showSettings(true); },
         {"supplementary := settings#1", "secondary := blank#1", "show secondary",
          "show supplementary", "display twoBesideSecondary", "button off"}},
        {"showSettings without reset",
         [](DefaultRouter &router, RouterFixture &) { router.showSettings(false); },
         showSettingsWithoutReset},
        {"showThemeConfigurer",
         [](DefaultRouter &router, RouterFixture &) { router.showThemeConfigurer(); },
         joined(showSettingsWithoutReset,
                {"secondary := theme#1", "show secondary", "display oneBesideSecondary"})},
        {"showAboutApp", [](DefaultRouter &router, RouterFixture &) { router.showAboutApp(); },
         joined(showSettingsWithoutReset,
                {"secondary := about#1", "show secondary", "display oneBesideSecondary"})},
        {"showLogs", [](DefaultRouter &router, RouterFixture &) { router.showLogs(); },
         joined(showSettingsWithoutReset,
                {"secondary := logs#1", "show secondary", "display oneBesideSecondary"})},
        {"showTipJar", [](DefaultRouter &router, RouterFixture &) { router.showTipJar(); },
         joined(showSettingsWithoutReset,
                {"secondary := tipJar#1", "show secondary", "display oneBesideSecondary"})},
        {"showDocumentation",
         [](DefaultRouter &router, RouterFixture &) {
             // Documentation lives under Settings: the settings steps without reset, then the page
             // beside them.
             router.showDocumentation(Documentation::useExternalCamera);
         },
         joined(showSettingsWithoutReset,
                {"secondary := documentation#1", "show secondary", "display oneBesideSecondary"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        built.clear();
        splitView.steps.clear();
        // The split view is shared by all cases and its columns keep the last case's screens, but
        // steps and counts start empty. So each expected list holds only the operation's own
        // steps, and numbering starts at #1.
        DefaultRouter router(splitView, factories());
        c.operation(router, *this);
        EXPECT_EQ(splitView.steps, c.steps);
    }
}

TEST_F(RouterFixture, PerformsEachObservedActionAsItsSteps)
{
    struct Case
    {
        const char *name;
        std::function<RouterAction(RouterFixture &)> action;
        Steps steps;
    };
    // An action sent on an observed source runs the same steps as the direct call with reset.
    // showCameraLoading pairs a blank page with the looking-for-cameras screen.
    const Case cases[] = {
        {"showCamera resets the display mode",
         [](RouterFixture &f) { return RouterAction::showCamera(f.camera("Z6")); },
         {"secondary := preview#1", "supplementary := cameraControl(Z6)#1", "show supplementary",
          "show secondary", "button off", "display twoBesideSecondary"}},
        {"showCameraLoading",
         [](RouterFixture &) { return RouterAction::showCameraLoading(); },
         {"secondary := blank#1", "supplementary := lookingForCameras#1", "show supplementary",
          "show secondary", "button off", "display twoBesideSecondary"}},
        {"showImageBrowser", [](RouterFixture &) { return RouterAction::showImageBrowser(); },
         joined(showImageBrowserWithoutReset, {"display twoBesideSecondary"})},
        {"showSettings", [](RouterFixture &) { return RouterAction::showSettings(); },
         {"supplementary := settings#1", "secondary := blank#1", "show secondary",
          "show supplementary", "display twoBesideSecondary", "button off"}},
        {"showDocumentation",
         [](RouterFixture &) {
             return RouterAction::showDocumentation(Documentation::useExternalCamera);
         },
         joined(showSettingsWithoutReset, {"secondary := documentation#1", "show secondary",
                                           "display oneBesideSecondary"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        built.clear();
        splitView.steps.clear();
        DefaultRouter router(splitView, factories());
        // A new source per case, observed before its one action is sent.
        PassthroughSubject<RouterAction> source;
        router.observe(source);
        source.send(c.action(*this));
        EXPECT_EQ(splitView.steps, c.steps);
    }
}

// Two sources hang on the one action subject: each action must still be performed once, and
// the documentation the router announces must not be built a second time.
TEST_F(RouterFixture, PerformsEachActionOnceWhateverTheNumberOfSources)
{
    DefaultRouter router(splitView, factories());
    PassthroughSubject<RouterAction> sidebar;
    PassthroughSubject<RouterAction> noCameraScreen;
    router.observe(sidebar);
    router.observe(noCameraScreen);
    std::vector<RouterAction> announced;
    // Every action the router performs is announced on this subject; the sink's result is held in
    // token for the whole test.
    auto token = router.currentActionSubject().sink(
        [&](const RouterAction &action) { announced.push_back(action); });

    sidebar.send(RouterAction::showSettings());
    noCameraScreen.send(RouterAction::showDocumentation(Documentation::useExternalCamera));
    // Settings is built once and reused by documentation's settings steps. Blank is built twice,
    // once for settings and once for documentation.
    EXPECT_EQ(built["settings"], 1);
    EXPECT_EQ(built["blank"], 2);
    EXPECT_EQ(built["documentation"], 1);

    // A direct call is announced too, so documentation appears a second time in the list below,
    // and its screen is built once for that call.
    router.showDocumentation(Documentation::useExternalCamera);
    EXPECT_EQ(built["documentation"], 2) << "opened once by the call, not again by the handler";
    EXPECT_EQ(splitView.columns[SplitViewColumn::secondary]->objectName(), "documentation#2");
    const std::vector<RouterAction> expected = {
        RouterAction::showSettings(),
        RouterAction::showDocumentation(Documentation::useExternalCamera),
        RouterAction::showDocumentation(Documentation::useExternalCamera)};
    EXPECT_EQ(announced, expected) << "the sidebar still hears every action";
}

TEST_F(RouterFixture, KeepsLazilyBuiltScreensAndBuildsTheOthersAnew)
{
    DefaultRouter router(splitView, factories());
    auto z6 = camera("Z6", "serial-1");
    router.showCamera(z6, true);
    const Screen preview = splitView.columns[SplitViewColumn::secondary];
    // A new AnyCamera wrapping the same underlying camera as z6.
    router.showCamera(std::make_shared<AnyCamera>(z6->camera), true);
    // The preview is the same screen as before, not a rebuilt one.
    EXPECT_EQ(splitView.columns[SplitViewColumn::secondary], preview);
    EXPECT_EQ(splitView.columns[SplitViewColumn::supplementary]->objectName(),
              "cameraControl(Z6)#2")
        << "the camera on screen gets a new shooting screen";
    EXPECT_TRUE(preview.isKept()) << "the column hides the preview when it is replaced";
    EXPECT_FALSE(splitView.columns[SplitViewColumn::supplementary].isKept())
        << "and deletes the shooting screen";

    for (int round = 0; round < 2; ++round) {
        router.showSettings(true);
        router.showThemeConfigurer();
        router.showAboutApp();
        router.showLogs();
        router.showTipJar();
        router.showImageBrowser(true);
        router.showDocumentation(Documentation::useExternalCamera);
        router.showCameraConfiguration(z6);
        // A new source each round, observed anew before it sends.
        PassthroughSubject<RouterAction> source;
        router.observe(source);
        source.send(RouterAction::showCameraLoading());
    }
    // Over two rounds, preview, settings, theme, about, logs, browser and looking-for-cameras are
    // built once and reused. Tip jar, documentation and configuration are built on each call: 2.
    // Camera control: two showCamera calls plus two showCameraConfiguration calls, which show the
    // camera first, = 4. Blank: per round one each for settings, theme, about, logs, tip jar,
    // browser, documentation and camera loading = 8, twice = 16.
    const std::map<std::string, int> expected = {
        {"preview", 1},      {"settings", 1},        {"theme", 1},
        {"about", 1},        {"logs", 1},            {"imageBrowser", 1},
        {"lookingForCameras", 1}, {"tipJar", 2},     {"documentation", 2},
        {"configuration(Z6)", 2}, {"cameraControl(Z6)", 4}, {"blank", 16}};
    EXPECT_EQ(built, expected);
}

// Leaving Editing must not throw away a stack or a timelapse that is not saved: the last one is
// kept, and Editing shows it again in place of the blank page. The next stack or timelapse takes
// its place, and the one before is given up to the column, which deletes it as the blank page
// replaces it.
TEST_F(RouterFixture, TheLastStackOrTimelapseStaysUnderEditingUntilTheNext)
{
    DefaultRouter router(splitView, factories());
    router.showImageProcessor({"a.nef", "b.nef"});
    EXPECT_TRUE(splitView.columns[SplitViewColumn::secondary].isKept());
    router.showCamera(camera("Z6"), true);
    router.showSettings(true);

    splitView.steps.clear();
    // The browser with reset puts the kept stack where the blank page would go, and shows
    // secondary once more at the end.
    router.showImageBrowser(true);
    EXPECT_EQ(splitView.steps,
              (Steps{"supplementary := imageBrowser#1", "secondary := stack(2)#1",
                     "show secondary", "show supplementary", "button off",
                     "display twoBesideSecondary", "show secondary"}))
        << "in a narrow window the kept stack comes first, the chooser one step back";
    // An image opened beside Editing takes the secondary column; going back to the browser shows
    // the stack again.
    router.showImage("m31.nef");
    router.showImageBrowser(true);
    EXPECT_EQ(splitView.columns[SplitViewColumn::secondary]->objectName(), "stack(2)#1")
        << "an exposure opened beside Editing hides the stack; Editing brings it back";

    router.showSettings(true);
    splitView.steps.clear();
    splitView.kept.clear();
    // A new stack first sets the old one again as not kept, so the column deletes it when the
    // blank page replaces it two steps later. The new stack ends kept and shown.
    router.showImageProcessor({"a.nef", "b.nef", "c.nef"});
    ASSERT_GE(splitView.steps.size(), 3u);
    EXPECT_EQ(splitView.steps[0], "secondary := stack(2)#1");
    EXPECT_FALSE(splitView.kept[0]) << "the stack before is given up";
    EXPECT_EQ(splitView.steps[2], "secondary := blank#4");
    EXPECT_EQ(splitView.steps.back(), "show secondary");
    EXPECT_EQ(splitView.columns[SplitViewColumn::secondary]->objectName(), "stack(3)#1");
    EXPECT_TRUE(splitView.columns[SplitViewColumn::secondary].isKept());

    // A timelapse takes the stack's place and is kept as the stack was.
    splitView.steps.clear();
    splitView.kept.clear();
    // The timelapse likewise first gives up the kept stack.
    router.showTimelapseProcessor({"a.nef", "b.nef"}, {});
    ASSERT_GE(splitView.steps.size(), 1u);
    EXPECT_EQ(splitView.steps[0], "secondary := stack(3)#1");
    EXPECT_FALSE(splitView.kept[0]) << "the stack before is given up";
    EXPECT_TRUE(splitView.columns[SplitViewColumn::secondary].isKept());
    // After a visit to the camera, the browser brings the kept timelapse back.
    router.showCamera(camera("Z6"), true);
    router.showImageBrowser(true);
    EXPECT_EQ(splitView.columns[SplitViewColumn::secondary]->objectName(), "timelapse(2)#1");

    splitView.steps.clear();
    splitView.kept.clear();
    // And the next stack gives up the timelapse in the same way.
    router.showImageProcessor({"a.nef", "b.nef"});
    EXPECT_EQ(splitView.steps[0], "secondary := timelapse(2)#1");
    EXPECT_FALSE(splitView.kept[0]) << "the timelapse before is given up";
}

TEST_F(RouterFixture, AnswersTheCollapseQuestionByWhatIsShown)
{
    struct Case
    {
        const char *name;
        std::function<void(DefaultRouter &, RouterFixture &)> operation;
        SplitViewColumn proposed;
        SplitViewColumn kept;
    };
    // Camera, browser and the start answer supplementary to a proposed secondary. Settings,
    // documentation and the image preview keep the proposal. An image, a stack or a timelapse
    // answer secondary.
    const Case cases[] = {
        {"at start (camera)", [](DefaultRouter &, RouterFixture &) {}, SplitViewColumn::secondary,
         SplitViewColumn::supplementary},
        {"camera", [](DefaultRouter &r, RouterFixture &f) { r.showCamera(f.camera("Z6"), true); },
         SplitViewColumn::secondary, SplitViewColumn::supplementary},
        {"browser", [](DefaultRouter &r, RouterFixture &) { r.showImageBrowser(true); },
         SplitViewColumn::secondary, SplitViewColumn::supplementary},
        {"settings keeps the proposal",
         [](DefaultRouter &r, RouterFixture &) { r.showSettings(true); }, SplitViewColumn::primary,
         SplitViewColumn::primary},
        {"documentation is settings",
         [](DefaultRouter &r, RouterFixture &) {
             r.showDocumentation(Documentation::useExternalCamera);
         },
         SplitViewColumn::secondary, SplitViewColumn::secondary},
        {"image preview keeps the proposal",
         [](DefaultRouter &r, RouterFixture &) { r.showImagePreview(); },
         SplitViewColumn::supplementary, SplitViewColumn::supplementary},
        {"image", [](DefaultRouter &r, RouterFixture &) { r.showImage("a.nef"); },
         SplitViewColumn::supplementary, SplitViewColumn::secondary},
        {"stack", [](DefaultRouter &r, RouterFixture &) { r.showImageProcessor({"a.nef"}); },
         SplitViewColumn::primary, SplitViewColumn::secondary},
        {"timelapse",
         [](DefaultRouter &r, RouterFixture &) { r.showTimelapseProcessor({"a.nef"}, {}); },
         SplitViewColumn::primary, SplitViewColumn::secondary},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own router on the shared split view. The router sets itself as
        // delegate when built and is destroyed at the end of the iteration.
        DefaultRouter router(splitView, factories());
        ASSERT_EQ(splitView.delegate, &router);
        c.operation(router, *this);
        EXPECT_EQ(splitView.delegate->topColumnForCollapsingToProposedTopColumn(splitView,
                                                                                  c.proposed),
                  c.kept);
    }
    // Once the last router is destroyed the delegate pointer is null, so each router clears its
    // registration as it goes.
    EXPECT_EQ(splitView.delegate, nullptr) << "a router that is gone answers nothing";
}

} // namespace
} // namespace orbiscribe
