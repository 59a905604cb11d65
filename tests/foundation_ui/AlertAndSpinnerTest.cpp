// Alert card, spinner overlay and blank screen: configuration, key command, theme.
#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/ActivityIndicator.h"
#include "foundation/ui/AlertView.h"
#include "foundation/ui/BlankViewController.h"
#include "foundation/ui/CardView.h"
#include "foundation/ui/LayoutHelpers.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/SpinnerModal.h"
#include "foundation_ui/QtPrinters.h"
#include "foundation_ui/ScreenTesting.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace orbiscribe {
namespace {

// The alert offers one key command, a bare Return titled with the alert's title. Return on the
// focused action button runs the action once; accessibility activation runs it again and reports
// success.
TEST(AlertView, ReturnInsideTheCardRunsTheActionOnce)
{
    ThemeManager themeManager(nullptr);
    QWidget window;
    window.resize(400, 300);
    int runs = 0;
    // The window is the alert's parent and deletes it.
    auto *alert = new AlertView(
        LocalizedString::tipJarAlertTitle, LocalizedString::tipJarAlertMessageUnableToPurchase,
        LocalizedString::genericDismiss, themeManager, [&runs] { ++runs; }, &window);
    alert->setGeometry(50, 50, 300, 160);
    // The window is shown and made active before the action button takes focus, so the key click
    // goes to a shown, focused button.
    test::showActive(window);
    alert->action()->setFocus();

    const std::vector<KeyCommand> commands = alert->keyCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].input, Qt::Key_Return);
    EXPECT_EQ(commands[0].modifiers, Qt::NoModifier);
    EXPECT_EQ(commands[0].title, LocalizedString::tipJarAlertTitle);
    EXPECT_EQ(commands[0].discoverabilityTitle, LocalizedString::tipJarAlertTitle);

    // `runs` counts activations: 1 after Return, 2 after accessibilityActivate.
    QTest::keyClick(alert->action(), Qt::Key_Return);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(alert->accessibilityActivate());
    EXPECT_EQ(runs, 2);
}

// For accessibility the alert is one element: its name is the title and the message joined by a
// newline, its description is the dismiss hint, and it exposes no children.
TEST(AlertView, SpeaksTitleAndMessageOnTwoLinesAndNamesTheAction)
{
    ThemeManager themeManager(nullptr);
    AlertView alert(LocalizedString::tipJarAlertTitle,
                    LocalizedString::tipJarAlertMessageUnableToPurchase,
                    LocalizedString::genericDismiss, themeManager, {});
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(&alert);
    ASSERT_NE(interface, nullptr);
    // The expected texts come from `localized`, so the test follows whatever text the strings
    // resolve to.
    const QString title = QString::fromStdString(localized(LocalizedString::tipJarAlertTitle));
    const QString message =
        QString::fromStdString(localized(LocalizedString::tipJarAlertMessageUnableToPurchase));
    EXPECT_EQ(interface->text(QAccessible::Name), title + QLatin1Char('\n') + message);
    EXPECT_EQ(interface->text(QAccessible::Description), QStringLiteral("Tap to Dismiss"));
    EXPECT_EQ(interface->childCount(), 0);
}

// Checks the theme both ways: the title label takes the theme's label colour at construction, and
// the action button takes a changed button colour as soon as the theme is assigned.
TEST(AlertView, TakesTheThemeAtOnceAndOnEveryChange)
{
    ThemeManager themeManager(nullptr);
    AlertView alert(LocalizedString::tipJarAlertTitle,
                    LocalizedString::tipJarAlertMessageUnableToPurchase,
                    LocalizedString::genericDismiss, themeManager, {});
    EXPECT_EQ(alert.titleLabel()->palette().color(QPalette::WindowText),
              toQColor(themeManager.theme().label));
    Theme changed = themeManager.theme();
    // Color components run from 0 to 1: a green of 1 is expected to come out as QColor(0, 255, 0).
    changed.button = Color{0, 1, 0, 1};
    themeManager.assignTheme(changed);
    EXPECT_EQ(alert.action()->palette().color(QPalette::ButtonText), QColor(0, 255, 0));
}

// Member order matters. The theme manager and the window are built before the spinner, whose
// constructor takes both. The spinner is destroyed first and leaves its parent then, so the window
// does not delete it a second time.
struct SpinnerFixture
{
    SpinnerFixture()
        : spinner(themeManager, &window)
    {
        window.resize(480, 320);
        // The spinner covers the whole window.
        spinner.setGeometry(window.rect());
    }

    ThemeManager themeManager{nullptr};
    QWidget window;
    SpinnerModal spinner;
};

// The detail line and the button show only when configure is given them. A later call without them
// hides both, and a call with a detail shows the detail again with its new text.
TEST(SpinnerModal, ConfigureShowsTheDetailAndTheButtonOnlyWhenGiven)
{
    SpinnerFixture fixture;
    SpinnerModal &spinner = fixture.spinner;
    int actions = 0;
    // Arguments: title, optional detail, the accessible name (compare the Name checked in the
    // accessibility test) and an optional button given by its text, accessible name and action.
    spinner.configure(QStringLiteral("Loading"), QStringLiteral("Reading the folder"),
                      QStringLiteral("Loading folder"),
                      SpinnerModal::ButtonDescription{QStringLiteral("Cancel"),
                                                      QStringLiteral("Cancel loading"),
                                                      [&actions] { ++actions; }});
    EXPECT_TRUE(spinner.spinner()->isAnimating());
    EXPECT_FALSE(spinner.detailLabel()->isHidden());
    EXPECT_FALSE(spinner.button()->isHidden());
    EXPECT_EQ(spinner.button()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(spinner.button()->accessibleName(), QStringLiteral("Cancel loading"));
    spinner.button()->click();
    EXPECT_EQ(actions, 1);

    spinner.configure(QStringLiteral("Loading"), std::nullopt, QStringLiteral("Loading"));
    EXPECT_TRUE(spinner.detailLabel()->isHidden());
    EXPECT_TRUE(spinner.button()->isHidden());

    spinner.configure(QStringLiteral("Loading"), QStringLiteral("again"), QStringLiteral("L"));
    EXPECT_FALSE(spinner.detailLabel()->isHidden());
    EXPECT_EQ(spinner.detailLabel()->text(), QStringLiteral("again"));
}

// Hiding the spinner stops its indicator, and showing it starts the indicator again.
TEST(SpinnerModal, HidingStopsTheIndicatorAndShowingStartsIt)
{
    SpinnerFixture fixture;
    SpinnerModal &spinner = fixture.spinner;
    spinner.configure(QStringLiteral("Loading"), std::nullopt, QStringLiteral("Loading"));
    spinner.setHidden(true);
    EXPECT_FALSE(spinner.spinner()->isAnimating());
    spinner.setHidden(false);
    EXPECT_TRUE(spinner.spinner()->isAnimating());
}

// A spinner on a screen that is not shown (hidden, or taken out of its window) keeps its wish to
// spin but stops its animation, which would otherwise wake the program sixty times a second.
TEST(ActivityIndicator, TurnsOnlyWhileOnScreen)
{
    QWidget window;
    auto *screen = new QWidget(&window);
    auto *indicator = new ActivityIndicator(screen);
    test::showActive(window);

    // isAnimating is the wish to spin; isTurning is whether the animation actually runs, which
    // needs the indicator to be on screen.
    indicator->startAnimating();
    EXPECT_TRUE(indicator->isTurning());
    // Three ways out of sight, each with its way back. After each way out, the wish stays but
    // turning stops; after each way back, turning resumes.
    const struct
    {
        const char *name;
        std::function<void()> away;
        std::function<void()> back;
    } ways[] = {
        {"screen hidden", [&] { screen->hide(); }, [&] { screen->show(); }},
        {"window hidden", [&] { window.hide(); }, [&] { test::showActive(window); }},
        {"screen taken out of the window",
         [&] { screen->setParent(nullptr); },
         [&] {
             // A widget given a new parent is hidden by Qt, so it must be shown again.
             screen->setParent(&window);
             screen->show();
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        way.away();
        EXPECT_FALSE(indicator->isTurning());
        EXPECT_TRUE(indicator->isAnimating());
        way.back();
        EXPECT_TRUE(indicator->isTurning());
    }

    // Started while hidden, it waits until it is shown. Once stopped, showing it again does not
    // restart it.
    screen->hide();
    indicator->stopAnimating();
    indicator->startAnimating();
    EXPECT_FALSE(indicator->isTurning()) << "started while out of sight: it waits";
    screen->show();
    EXPECT_TRUE(indicator->isTurning());
    indicator->stopAnimating();
    EXPECT_FALSE(indicator->isTurning());
    screen->show();
    EXPECT_FALSE(indicator->isTurning()) << "stopped stays stopped";
}

// For accessibility the spinner is a single disabled static text, named by its accessible name,
// with no children. Once it has a button, that button becomes its only child.
TEST(SpinnerModal, IsOneDisabledStaticElementThatKeepsItsButtonReachable)
{
    SpinnerFixture fixture;
    SpinnerModal &spinner = fixture.spinner;
    spinner.configure(QStringLiteral("Reading"), std::nullopt, QStringLiteral("Reading camera"));
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(&spinner);
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->text(QAccessible::Name), QStringLiteral("Reading camera"));
    EXPECT_EQ(interface->role(), QAccessible::StaticText);
    EXPECT_TRUE(interface->state().disabled);
    EXPECT_EQ(interface->childCount(), 0);

    spinner.configure(
        QStringLiteral("Reading"), std::nullopt, QStringLiteral("Reading camera"),
        SpinnerModal::ButtonDescription{QStringLiteral("Cancel"), QStringLiteral("Cancel"), {}});
    ASSERT_EQ(interface->childCount(), 1);
    EXPECT_EQ(interface->child(0)->object(), spinner.button());
}

// The detail is 60 characters made into twelve "word " pieces, long enough to wrap at 200 wide.
// The card must keep 16 from each side: left at least 16, right at most 200-16-1=183, since
// QRect::right is the last pixel. Its centre must be near 200, half the 400 height.
TEST(SpinnerModal, CardIsCentredAndKeepsSixteenPointsFromTheSides)
{
    SpinnerFixture fixture;
    SpinnerModal &spinner = fixture.spinner;
    spinner.configure(
        QStringLiteral("Reading camera information"),
        QString(60, QLatin1Char('x')).replace(QLatin1String("xxxxx"), QLatin1String("word ")),
        QStringLiteral("Reading"));
    fixture.window.resize(200, 400);
    spinner.setGeometry(fixture.window.rect());
    // The layout is run before the card's geometry is read.
    layoutIfNeeded(spinner);
    const QRect card = spinner.stackViewContainer()->geometry();
    EXPECT_GE(card.left(), 16);
    EXPECT_LE(card.right(), 200 - 16 - 1);
    EXPECT_NEAR(card.center().y(), 200, 1);
}

// The blank screen takes the theme's background at construction and takes a changed background as
// soon as the theme is set.
TEST(BlankViewController, TakesANewBackgroundAtOnce)
{
    ThemeManager themeManager(nullptr);
    BlankViewController blank(themeManager);
    EXPECT_EQ(blank.palette().color(QPalette::Window), toQColor(themeManager.theme().background));
    Theme changed = themeManager.theme();
    changed.background = Color{0.2, 0, 0, 1};
    themeManager.setTheme(changed);
    EXPECT_EQ(blank.palette().color(QPalette::Window), toQColor(changed.background));
}

} // namespace
} // namespace orbiscribe
