/*
 * Tests the theme screen. It must show nine colour rows in a fixed order with their titles and
 * current colours. A pick made through a row's colour dialog must be applied to the manager's
 * theme and kept in user defaults. Each shortcut must open only its own row's dialog. The pick
 * helper drives the dialog as a user would: it clicks the well, sets a colour and accepts.
 */
#include "support/ui/ThemeViewController.h"

#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/ColorWell.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/NamedColorWell.h"
#include "foundation/ui/QtColor.h"
#include "foundation_ui/ScreenTesting.h"
#include "platform/storage/InMemoryUserDefaults.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

/// Picks a colour in the row's dialog, as the user would.
void pick(NamedColorWell &row, const QColor &color)
{
    // The click creates the well's dialog. If none appears, ASSERT_TRUE returns from this helper
    // only, and the calling test carries on.
    row.colorWell()->click();
    QColorDialog *dialog = row.colorWell()->colorDialog();
    ASSERT_TRUE(dialog);
    dialog->setCurrentColor(color);
    dialog->accept();
}

TEST(ThemeViewController, ShowsNineRowsWithTheCurrentColours)
{
    ThemeManager themeManager(nullptr);
    ThemeViewController screen(themeManager);
    const Theme theme = themeManager.theme();
    const std::vector<std::pair<LocalizedString, Color>> expected = {
        {LocalizedString::themeBackgroundTitle, theme.background},
        {LocalizedString::themeLabelTitle, theme.label},
        {LocalizedString::themeButtonTitle, theme.button},
        {LocalizedString::themeSelectedTitle, theme.selected},
        {LocalizedString::themeSeparatorTitle, theme.separator},
        {LocalizedString::themeCellTitle, theme.cellColor},
        {LocalizedString::themeBatteryTitle, theme.batteryLevel},
        {LocalizedString::themeProgressTitle, theme.progressColor},
        {LocalizedString::themeProgressTrackTitle, theme.progressTrackColor},
    };
    const auto rows = screen.rows();
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->label()->text(), text(expected[i].first));
        EXPECT_EQ(rows[i]->colorWell()->selectedColor(), toQColor(expected[i].second));
        EXPECT_EQ(rows[i]->label()->palette().color(QPalette::WindowText), toQColor(theme.label));
    }
    // Worked example of the starting state: no row is highlighted before any shortcut is used.
    EXPECT_EQ(screen.highlightedControl(), nullptr);
}

TEST(ThemeViewController, APickIsAppliedEverywhereAndSavedStartingFromTheLastOne)
{
    InMemoryUserDefaults defaults;
    ThemeManager themeManager(&defaults);
    ThemeViewController screen(themeManager);
    // The highlighted colour has no row; checking that it is unchanged shows a pick touches only
    // its own field.
    const Color highlighted = themeManager.theme().highlighted;
    pick(*screen.backgroundControl(), QColor(20, 0, 0));
    pick(*screen.labelControl(), QColor(200, 40, 30));

    EXPECT_EQ(toQColor(themeManager.theme().background), QColor(20, 0, 0));
    EXPECT_EQ(toQColor(themeManager.theme().label), QColor(200, 40, 30));
    EXPECT_EQ(themeManager.theme().highlighted, highlighted);
    EXPECT_EQ(screen.palette().color(QPalette::Window), QColor(20, 0, 0));
    for (NamedColorWell *row : screen.rows())
        EXPECT_EQ(row->label()->palette().color(QPalette::WindowText), QColor(200, 40, 30));

    // The next launch starts with both picks.
    ThemeManager nextLaunch(&defaults);
    EXPECT_EQ(toQColor(nextLaunch.theme().background), QColor(20, 0, 0));
    EXPECT_EQ(toQColor(nextLaunch.theme().label), QColor(200, 40, 30));
}

TEST(ThemeViewController, EachKeyCommandOpensItsRowsColourDialog)
{
    ThemeManager themeManager(nullptr);
    ThemeViewController screen(themeManager);
    test::showActive(screen);
    struct Case
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        NamedColorWell *row;
    };
    // One letter can reach several rows through its modifiers: B opens background with Ctrl,
    // button with Ctrl+Alt, and battery with Ctrl+Alt+Shift.
    const auto ctrl = Qt::ControlModifier;
    const auto ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    const Case cases[] = {
        {Qt::Key_B, ctrl, screen.backgroundControl()},
        {Qt::Key_B, ctrlAlt, screen.buttonControl()},
        {Qt::Key_B, ctrlAlt | Qt::ShiftModifier, screen.batteryControl()},
        {Qt::Key_L, ctrl, screen.labelControl()},
        {Qt::Key_S, ctrl, screen.selectedControl()},
        {Qt::Key_S, ctrlAlt, screen.separatorControl()},
        {Qt::Key_C, ctrl, screen.cellControl()},
        {Qt::Key_P, ctrl, screen.progressControl()},
        {Qt::Key_P, ctrlAlt, screen.progressTrackControl()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row->label()->text().toStdString());
        QTest::keyClick(&screen, c.key, c.modifiers);
        QColorDialog *dialog = c.row->colorWell()->colorDialog();
        ASSERT_TRUE(dialog);
        // Only the row the shortcut names may have an open dialog.
        for (NamedColorWell *other : screen.rows())
            if (other != c.row)
                EXPECT_FALSE(other->colorWell()->colorDialog());
        // The dialog is rejected and deferred deletions are flushed, so the row reports no dialog
        // when later cases check the other rows. The screen is then made active again so the next
        // key click reaches it.
        dialog->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::showActive(screen);
    }
}

} // namespace
} // namespace orbiscribe
