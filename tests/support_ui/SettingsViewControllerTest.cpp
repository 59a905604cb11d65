/*
 * Tests the settings screen, built over a Settings value, a recording router, a theme manager and
 * a scripted payment backend. The SettingsScreen fixture applies a flag setup and the payment
 * state first and builds the controller last. One test checks which rows and shortcuts each flag
 * combination yields. Others check that rows and shortcuts call the router in the same order, that
 * the alignment switch reveals the drawing switches and their commands, and that a theme change
 * recolours headings and separators.
 */
#include "support/ui/SettingsViewController.h"

#include "fixtures/common/RecordingRouter.h"
#include "fixtures/common/ScriptedPaymentBackend.h"
#include "foundation/Settings.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/NamedButton.h"
#include "foundation/ui/NamedSwitch.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/Switch.h"
#include "foundation_ui/ScreenTesting.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

/// The screen over flags and a store the test sets up before building it.
struct SettingsScreen
{
    // The flag setup runs before the controller is built, so the controller sees the final flags
    // and payment state; an empty function leaves the Settings defaults.
    explicit SettingsScreen(std::function<void(Settings &)> flags = {}, bool paymentsAllowed = true)
    {
        if (flags)
            flags(settings);
        backend.paymentsAllowed = paymentsAllowed;
        // The screen is declared last, so it is destroyed first, before the router, settings,
        // theme manager and backend it was given.
        screen = std::make_unique<SettingsViewController>(router, settings, themeManager, backend);
    }

    // Renders each key command's modifiers and key as portable text such as "Ctrl+Shift+L", in the
    // order keyCommands returns them, so cases can compare plain strings.
    std::vector<std::string> shortcuts()
    {
        std::vector<std::string> keys;
        for (const KeyCommand &command : screen->keyCommands())
            keys.push_back(QKeySequence(command.modifiers | command.input)
                               .toString(QKeySequence::PortableText)
                               .toStdString());
        return keys;
    }

    test::RecordingRouter router;
    Settings settings;
    ThemeManager themeManager{nullptr};
    test::ScriptedPaymentBackend backend;
    std::unique_ptr<SettingsViewController> screen;
};

// Each case lists whether the tip jar row, the debug section with its logs row, and the three
// alignment switches exist, plus the exact shortcut order. The tip jar row needs both showTipJar
// and allowed payments. In the "defaults" case the debug rows are expected with no flag set.
TEST(SettingsViewController, OffersTheRowsAndCommandsOfTheFlags)
{
    struct Case
    {
        const char *name;
        std::function<void(Settings &)> flags;
        bool paymentsAllowed;
        bool tipJar, debug, switches;
        std::vector<std::string> shortcuts;
    };
    const Case cases[] = {
        {"defaults",
         {},
         true,
         false,
         true,
         false,
         {"Ctrl+T", "Ctrl+I", "Ctrl+Alt+C", "Ctrl+Shift+L"}},
        {"feature flags",
         [](Settings &s) { s.showFeatureFlags = true; },
         true,
         false,
         true,
         true,
         {"Ctrl+T", "Ctrl+I", "Ctrl+Alt+C", "Ctrl+Shift+L", "Ctrl+Shift+A"}},
        {"tip jar with payments",
         [](Settings &s) { s.showTipJar = true; },
         true,
         true,
         true,
         false,
         {"Ctrl+T", "Ctrl+I", "Ctrl+Alt+C", "Ctrl+Alt+J", "Ctrl+Shift+L"}},
        {"tip jar without payments",
         [](Settings &s) { s.showTipJar = true; },
         false,
         false,
         true,
         false,
         {"Ctrl+T", "Ctrl+I", "Ctrl+Alt+C", "Ctrl+Shift+L"}},
        {"no debug settings",
         [](Settings &s) {
             // Feature flags are on here but no switches and no Ctrl+Shift+A are expected, so the
             // debug flag gates the feature-flag rows as well.
             s.showDebugSettings = false;
             s.showFeatureFlags = true;
         },
         true,
         false,
         false,
         false,
         {"Ctrl+T", "Ctrl+I", "Ctrl+Alt+C"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SettingsScreen settings(c.flags, c.paymentsAllowed);
        SettingsViewController &screen = *settings.screen;
        EXPECT_TRUE(screen.showThemeButton());
        EXPECT_TRUE(screen.showAboutButton());
        EXPECT_TRUE(screen.showExternalCameraDocumentationButton());
        EXPECT_TRUE(screen.supportSectionLabel());
        EXPECT_EQ(screen.showTipJarButton() != nullptr, c.tipJar);
        EXPECT_EQ(screen.debugSectionLabel() != nullptr, c.debug);
        EXPECT_EQ(screen.showLogsButton() != nullptr, c.debug);
        EXPECT_EQ(screen.enableStarAlignmentSwitch() != nullptr, c.switches);
        EXPECT_EQ(screen.drawIndividualStarsSwitch() != nullptr, c.switches);
        EXPECT_EQ(screen.drawMatchedStarsSwitch() != nullptr, c.switches);
        // Worked count: three spacers without the tip jar row, four with it.
        EXPECT_EQ(screen.spacers().size(), c.tipJar ? 4u : 3u);
        EXPECT_EQ(settings.shortcuts(), c.shortcuts);
    }
}

// Every row is activated once in order, then the same five actions are driven by shortcuts, and
// both passes must produce the same router call sequence.
TEST(SettingsViewController, RowsAndCommandsAskTheRouter)
{
    SettingsScreen settings([](Settings &s) { s.showTipJar = true; });
    SettingsViewController &screen = *settings.screen;
    // The screen is shown and made active so that the key clicks below reach it.
    test::showActive(screen);
    // The theme row is clicked through its inner button with the mouse; the others use
    // accessibility activation.
    QTest::mouseClick(screen.showThemeButton()->button(), Qt::LeftButton);
    screen.showAboutButton()->accessibilityActivate();
    screen.showExternalCameraDocumentationButton()->accessibilityActivate();
    screen.showTipJarButton()->accessibilityActivate();
    screen.showLogsButton()->accessibilityActivate();
    const std::vector<std::string> expected = {"themeConfigurer", "aboutApp", "documentation",
                                               "tipJar", "logs"};
    EXPECT_EQ(settings.router.calls, expected);

    // Cleared so the second comparison sees only the calls made by shortcuts.
    settings.router.calls.clear();
    for (auto key : {Qt::Key_T, Qt::Key_I})
        QTest::keyClick(&screen, key, Qt::ControlModifier);
    QTest::keyClick(&screen, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(&screen, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(&screen, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(settings.router.calls, expected);
}

// Feature flags are on, so the drawing switches exist, but they stay hidden while alignment is
// off.
TEST(SettingsViewController, TurningAlignmentOnShowsTheDrawingSwitchesAndTheirCommands)
{
    SettingsScreen settings([](Settings &s) { s.showFeatureFlags = true; });
    SettingsViewController &screen = *settings.screen;
    test::showActive(screen);
    EXPECT_TRUE(screen.drawIndividualStarsSwitch()->isHidden());
    EXPECT_TRUE(screen.drawMatchedStarsSwitch()->isHidden());
    // Ctrl+I is the about page; with alignment off, Ctrl+Shift+I is not offered.
    QTest::keyClick(&screen, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(settings.router.calls.empty());
    EXPECT_FALSE(settings.settings.drawDetectedStars);

    QTest::keyClick(&screen, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(settings.settings.enableImageAlignment);
    EXPECT_TRUE(screen.enableStarAlignmentSwitch()->switch_()->isOn());
    EXPECT_FALSE(screen.drawIndividualStarsSwitch()->isHidden());
    EXPECT_FALSE(screen.drawMatchedStarsSwitch()->isHidden());
    const auto commands = screen.keyCommands();
    // Seven commands: the four defaults, the alignment toggle and the two drawing toggles. Titles
    // at indexes 4 to 6 reflect the current state of each flag.
    ASSERT_EQ(commands.size(), 7u);
    EXPECT_EQ(commands[4].title, LocalizedString::settingsDebugImageAlignmentKeyCommandEnabled);
    EXPECT_EQ(commands[5].title, LocalizedString::settingsDebugDrawStarsKeyCommandDisabled);
    EXPECT_EQ(commands[6].title, LocalizedString::settingsDebugDrawMatchedStarsKeyCommandDisabled);

    QTest::keyClick(&screen, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&screen, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(settings.settings.drawDetectedStars);
    EXPECT_TRUE(settings.settings.drawMatchedStarPairs);
    // The toggles change only Settings and never go through the router.
    EXPECT_TRUE(settings.router.calls.empty());
    // After the toggle, the title at index 5 switches from the Disabled to the Enabled text.
    EXPECT_EQ(screen.keyCommands()[5].title,
              LocalizedString::settingsDebugDrawStarsKeyCommandEnabled);

    // A click on the switch itself does the same as the command.
    QTest::mouseClick(screen.enableStarAlignmentSwitch()->switch_(), Qt::LeftButton);
    // Clicking the switch turns alignment back off and hides the drawing switches again.
    EXPECT_FALSE(settings.settings.enableImageAlignment);
    EXPECT_TRUE(screen.drawIndividualStarsSwitch()->isHidden());
}

// The theme is changed after the screen was built, so this checks the screen reacting to a change,
// not its initial colours.
TEST(SettingsViewController, AThemeChangeRecoloursHeadingsAndSeparators)
{
    SettingsScreen settings;
    Theme theme = settings.themeManager.theme();
    theme.label = Color{0.9, 0.2, 0.1, 1};
    theme.separator = Color{0.3, 0.1, 0.1, 1};
    theme.background = Color{0.05, 0, 0, 1};
    settings.themeManager.setTheme(theme);
    SettingsViewController &screen = *settings.screen;
    EXPECT_EQ(screen.palette().color(QPalette::Window), toQColor(theme.background));
    // The debug heading exists because debug settings are shown by default, as the first test's
    // "defaults" case expects.
    for (QLabel *heading : {screen.supportSectionLabel(), screen.debugSectionLabel()})
        EXPECT_EQ(heading->palette().color(QPalette::WindowText), toQColor(theme.label));
    for (QWidget *spacer : screen.spacers())
        EXPECT_EQ(spacer->palette().color(QPalette::Window), toQColor(theme.separator));
    EXPECT_EQ(screen.showLogsButton()->label()->palette().color(QPalette::WindowText),
              toQColor(theme.label));
}

} // namespace
} // namespace orbiscribe
