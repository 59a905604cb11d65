// Labelled rows: the whole row is the target, and assistive technology sees one element.
#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ui/AccessibilityContainerView.h"
#include "foundation/ui/ColorWell.h"
#include "foundation/ui/LayoutHelpers.h"
#include "foundation/ui/NamedButton.h"
#include "foundation/ui/NamedColorWell.h"
#include "foundation/ui/NamedLabel.h"
#include "foundation/ui/NamedProgressView.h"
#include "foundation/ui/NamedSwitch.h"
#include "foundation/ui/NamedTextField.h"
#include "foundation/ui/ProgressView.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/Switch.h"
#include "foundation_ui/QtPrinters.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

// Reads the Value text of the row's accessible interface. When Qt returns no interface it gives a
// marker string instead, so a failure shows which of the two happened.
QString accessibleValue(QWidget &row)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(&row);
    return interface ? interface->text(QAccessible::Value) : QStringLiteral("<no interface>");
}

// True only when the row has an interface with an action interface that lists the press action. It
// checks that the action is offered and does not perform it.
bool pressAccessibly(QWidget &row)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(&row);
    return interface && interface->actionInterface() &&
           interface->actionInterface()->actionNames().contains(
               QAccessibleActionInterface::pressAction());
}

// Builds a labelled switch row whose handler, when one is asked for, records the switch state it
// sees at each call. Without one it passes an empty ActionHandler.
struct SwitchRow
{
    // The handler captures this, so the fixture must not move once built. Because calls is
    // declared before row, the vector exists before the row's constructor runs.
    SwitchRow(bool withHandler, bool isOn = false)
        : row(LocalizedString::settingsDebugImageAlignmentTitle,
              LocalizedString::settingsDebugImageAlignmentAccessibilityLabel, isOn,
              withHandler ? NamedSwitch::ActionHandler(
                                [this](Switch &control) { calls.push_back(control.isOn()); })
                          : NamedSwitch::ActionHandler())
    {
        // A fixed size and a forced layout give the caption and switch a geometry to click on.
        row.resize(320, 40);
        layoutIfNeeded(row);
    }

    std::vector<bool> calls;
    NamedSwitch row;
};

TEST(NamedSwitch, ATapAnywhereFlipsTheSwitchAndRunsTheHandlerOnce)
{
    SwitchRow fixture(/*withHandler=*/true);
    NamedSwitch &row = fixture.row;
    // A new row starts off, and its accessible value says so.
    EXPECT_EQ(accessibleValue(row), QStringLiteral("Off"));

    // On the caption, on the bare row and on the switch itself.
    const QPoint caption = row.label()->geometry().center();
    // A point four pixels right of the caption, on the bare row between caption and switch.
    const QPoint gap(row.label()->geometry().right() + 4, 20);
    // A tap on the caption flips the switch on and runs the handler once with the new state.
    QTest::mouseClick(&row, Qt::LeftButton, {}, caption);
    EXPECT_TRUE(row.switch_()->isOn());
    EXPECT_EQ(accessibleValue(row), QStringLiteral("On"));
    EXPECT_EQ(fixture.calls, std::vector<bool>{true});

    // The tap on the gap turns the switch off and the tap on the switch turns it on again, so the
    // handler sees true, false, true in that order.
    QTest::mouseClick(&row, Qt::LeftButton, {}, gap);
    QTest::mouseClick(row.switch_(), Qt::LeftButton, {}, row.switch_()->rect().center());
    EXPECT_EQ(fixture.calls, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(accessibleValue(row), QStringLiteral("On"));
}

TEST(NamedSwitch, ATapStillInProgressDoesNothing)
{
    SwitchRow fixture(/*withHandler=*/true);
    // A press without a release leaves both the switch and the handler untouched. The flip happens
    // on release.
    QTest::mousePress(&fixture.row, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(fixture.row.switch_()->isOn());
    EXPECT_TRUE(fixture.calls.empty());
    QTest::mouseRelease(&fixture.row, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(fixture.row.switch_()->isOn());
}

TEST(NamedSwitch, AccessibleActivationNeedsAHandler)
{
    SwitchRow without(/*withHandler=*/false);
    // Without a handler the row refuses accessible activation and leaves the switch off, yet a tap
    // still flips it.
    EXPECT_FALSE(without.row.accessibilityActivate());
    EXPECT_FALSE(without.row.switch_()->isOn());
    QTest::mouseClick(&without.row, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(without.row.switch_()->isOn()) << "a tap flips it even without a handler";

    SwitchRow with(/*withHandler=*/true);
    // With a handler the press action is offered. Performing it flips the switch, runs the handler
    // once and updates the value.
    EXPECT_TRUE(pressAccessibly(with.row));
    QAccessible::queryAccessibleInterface(&with.row)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(with.row.switch_()->isOn());
    EXPECT_EQ(with.calls, std::vector<bool>{true});
    EXPECT_EQ(accessibleValue(with.row), QStringLiteral("On"));
}

TEST(NamedSwitch, SetOnUpdatesTheValueWithoutTheHandler)
{
    SwitchRow fixture(/*withHandler=*/true);
    // Setting the state in code changes the switch and the accessible value but does not call the
    // handler.
    fixture.row.setOn(true);
    EXPECT_TRUE(fixture.row.switch_()->isOn());
    EXPECT_EQ(accessibleValue(fixture.row), QStringLiteral("On"));
    EXPECT_TRUE(fixture.calls.empty());
}

TEST(NamedRows, AreOneAccessibleElementWithTheirLabelAndRole)
{
    // Built already on, so its value should read "On".
    SwitchRow switchRow(/*withHandler=*/true, /*isOn=*/true);
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(&switchRow.row);
    ASSERT_NE(interface, nullptr);
    // The row hides its caption and switch from assistive technology and presents itself as a
    // single button, named by its accessibility label.
    EXPECT_EQ(interface->childCount(), 0) << "caption and switch are hidden inside the row";
    EXPECT_EQ(interface->role(), QAccessible::Button);
    EXPECT_EQ(interface->text(QAccessible::Name), QStringLiteral("Enable image alignment"));
    EXPECT_EQ(interface->text(QAccessible::Value), QStringLiteral("On"));

    // A label row exposes its content text as its value, but it is not a button and offers no
    // actions.
    NamedLabel labelRow;
    labelRow.contentLabel()->setText(QStringLiteral("21:04"));
    QAccessibleInterface *labelInterface = QAccessible::queryAccessibleInterface(&labelRow);
    EXPECT_EQ(labelInterface->childCount(), 0);
    EXPECT_NE(labelInterface->role(), QAccessible::Button);
    EXPECT_EQ(labelInterface->text(QAccessible::Value), QStringLiteral("21:04"));
    EXPECT_TRUE(labelInterface->actionInterface()->actionNames().isEmpty());
}

TEST(NamedButton, RowAndButtonRunTheHandlerAndActivationNeedsOne)
{
    int calls = 0;
    // Built with no button title and an empty icon, so the button shows neither text nor an icon.
    NamedButton row(LocalizedString::settingsDebugShowLogsTitle,
                    LocalizedString::settingsDebugShowLogsAccessibilityLabel, std::nullopt, QIcon(),
                    [&calls] { ++calls; });
    row.resize(300, 40);
    layoutIfNeeded(row);
    EXPECT_TRUE(row.button()->text().isEmpty());
    EXPECT_TRUE(row.button()->icon().isNull());

    // A tap on the caption, a click on the button and an accessible activation each run the
    // handler, three calls in all. A button row reports an empty accessible value.
    QTest::mouseClick(&row, Qt::LeftButton, {}, row.label()->geometry().center());
    row.button()->click();
    EXPECT_TRUE(row.accessibilityActivate());
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(accessibleValue(row), QString());

    // A default-built row has no handler, so it refuses activation.
    NamedButton bare;
    EXPECT_FALSE(bare.accessibilityActivate());
}

TEST(NamedButton, CaptionStaysInsideTheRowCentredOnTheButton)
{
    // This time the button carries a title, and the row is 300 by 60.
    NamedButton row(LocalizedString::settingsDebugShowLogsTitle,
                    LocalizedString::settingsDebugShowLogsAccessibilityLabel,
                    LocalizedString::settingsDebugShowLogsTitle, QIcon(), {});
    row.resize(300, 60);
    layoutIfNeeded(row);
    const QRect caption = row.label()->geometry();
    const QRect button = row.button()->geometry();
    // The caption starts at the left edge and stays within the row's 60-pixel height. The button
    // ends at x 299 and begins 8 pixels after the caption, and the two share a vertical centre.
    // For example, a caption ending at x 120 puts the button's left edge at 129.
    EXPECT_EQ(caption.left(), 0);
    EXPECT_GE(caption.top(), 0);
    EXPECT_LE(caption.bottom(), 59);
    EXPECT_EQ(caption.center().y(), button.center().y());
    EXPECT_EQ(button.right(), 299);
    EXPECT_EQ(button.left(), caption.right() + 1 + 8);
}

TEST(NamedColorWell, APickRunsTheHandlerThenTakesTheWellsValue)
{
    std::vector<QString> seen;
    // The handler reads the row's value through this pointer. It is set right after construction,
    // before any pick can happen.
    NamedColorWell *rowPointer = nullptr;
    // The handler records the well's colour first and then the row's accessible value at the
    // moment it runs.
    NamedColorWell row(LocalizedString::themeLabelTitle, LocalizedString::themeLabelTitle,
                       QColor(255, 0, 0), [&](ColorWell &well) {
                           // The row still shows the old value while the handler runs.
                           seen.push_back(well.selectedColor().name());
                           seen.push_back(accessibleValue(*rowPointer));
                       });
    rowPointer = &row;
    // A row built with a colour must not speak the well's initial white.
    EXPECT_EQ(accessibleValue(row), QStringLiteral("#ff0000"));

    // Clicking the well opens its dialog. Accepting a new colour runs the handler while the row
    // still reports #ff0000, and only afterwards does the row report #0080ff.
    row.colorWell()->click();
    QColorDialog *dialog = row.colorWell()->colorDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setCurrentColor(QColor(0, 128, 255));
    dialog->accept();

    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("#0080ff"), QStringLiteral("#ff0000")}));
    EXPECT_EQ(accessibleValue(row), QStringLiteral("#0080ff"));
    // A row with a handler accepts accessible activation.
    EXPECT_TRUE(row.accessibilityActivate());
}

TEST(NamedTextField, EditsRunTheHandlerAndBecomeTheValue)
{
    int calls = 0;
    NamedTextField row;
    // The handler is set after construction. Typing two characters calls it twice, once per edit,
    // and the typed text becomes the value.
    row.setActionHandler([&calls](QLineEdit &) { ++calls; });
    QTest::keyClicks(row.textField(), QStringLiteral("30"));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(accessibleValue(row), QStringLiteral("30"));
    row.resize(300, 30);
    layoutIfNeeded(row);
    // In a row 300 wide, the text field gets a width of 100.
    EXPECT_EQ(row.textField()->width(), 100);
}

TEST(NamedProgressView, ReportsPercentagesOfTheCurrentLocale)
{
    // A default-built QLocale copies the current default, which is restored at the end so later
    // tests see the original locale.
    const QLocale saved;
    NamedProgressView row;
    EXPECT_EQ(accessibleValue(row), QStringLiteral("0%"));
    row.progressView()->setProgress(0.42f);
    EXPECT_EQ(accessibleValue(row), QStringLiteral("42%"));
    // The expected text is built from the locale's own zero and percent sign, so the check holds
    // whatever digits that locale uses.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    EXPECT_EQ(NamedProgressView::accessibilityValueFormatter(0.0),
              QLocale().toString(0) + QLocale().percent());
    QLocale::setDefault(saved);
}

TEST(NamedRows, ApplyingAThemeChangesOnlyTheColours)
{
    // Each colour differs from the default, so an applied value can be told from an untouched one.
    Theme theme = Theme::defaultTheme();
    theme.label = Color{0.1, 0.2, 0.3, 1};
    theme.button = Color{0.9, 0.1, 0.1, 1};
    theme.progressColor = Color{0, 1, 0, 1};
    theme.progressTrackColor = Color{0, 0, 1, 1};

    NamedButton buttonRow(LocalizedString::settingsDebugShowLogsTitle,
                          LocalizedString::settingsDebugShowLogsAccessibilityLabel,
                          LocalizedString::settingsDebugShowLogsTitle, QIcon(), {});
    // The caption is kept to show that applying a theme leaves the text alone.
    const QString caption = buttonRow.label()->text();
    buttonRow.apply(theme);
    EXPECT_EQ(buttonRow.label()->palette().color(QPalette::WindowText), toQColor(theme.label));
    EXPECT_EQ(buttonRow.button()->palette().color(QPalette::ButtonText), toQColor(theme.button));
    EXPECT_EQ(buttonRow.label()->text(), caption);

    NamedProgressView progressRow;
    progressRow.progressView()->setProgress(0.5f);
    progressRow.apply(theme);
    EXPECT_EQ(progressRow.progressView()->progressTintColor(), toQColor(theme.progressColor));
    EXPECT_EQ(progressRow.progressView()->trackTintColor(), toQColor(theme.progressTrackColor));
    // The progress value survives the theme change.
    EXPECT_EQ(progressRow.progressView()->progress(), 0.5f);

    SwitchRow switchRow(/*withHandler=*/true, /*isOn=*/true);
    // Applying a theme keeps the switch on and does not run its handler.
    switchRow.row.apply(theme);
    EXPECT_TRUE(switchRow.row.switch_()->isOn());
    EXPECT_TRUE(switchRow.calls.empty());
}

TEST(AccessibilityContainerView, AnswersWhatItsClosureAnswers)
{
    // A default container refuses activation. Once a closure is assigned, activation returns
    // whatever that closure returns.
    AccessibilityContainerView container;
    EXPECT_FALSE(container.accessibilityActivate());
    container.onAccessibilityActivate = [] { return true; };
    EXPECT_TRUE(container.accessibilityActivate());
    container.onAccessibilityActivate = [] { return false; };
    EXPECT_FALSE(container.accessibilityActivate());
}

} // namespace
} // namespace orbiscribe
