// The mark keyboard focus leaves on a control, and the look of a checked button, in the default
// and the night theme: drawn by the application's style, so every screen has them.
#include "foundation/Theme.h"
#include "foundation/ui/ColorWell.h"
#include "foundation/ui/FocusMark.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/Switch.h"
#include "foundation/ui/ThemePalette.h"
#include "foundation/ui/TitleButton.h"
#include "fixtures/common/NightTheme.h"
#include "foundation_ui/ScreenTesting.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace orbiscribe {
namespace {

struct ThemeCase
{
    const char *name;
    Theme theme;
};

std::vector<ThemeCase> themes()
{
    return {{"default theme", Theme::defaultTheme()}, {"night theme", test::nightTheme()}};
}

QColor accentOf(const Theme &theme)
{
    return composited(toQColor(theme.button), toQColor(theme.background));
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

/// The window's pixel at a point of `control`'s parent-relative geometry.
QColor pixelBeside(const QImage &shot, const QWidget &window, const QWidget &control, QPoint at)
{
    const QPoint inWindow = control.parentWidget()->mapTo(&window, at);
    return shot.pixelColor(inWindow * shot.devicePixelRatio());
}

/// One button of each kind the screens use, with no parent yet: a flat push button, a title
/// button and a tool button.
struct ButtonKinds
{
    QPushButton *flat;
    TitleButton *title;
    QToolButton *tool;
};

ButtonKinds buttonsOfEachKind()
{
    auto *flat = new QPushButton(QStringLiteral("Choose directory"));
    flat->setFlat(true);
    auto *title = new TitleButton;
    title->setText(QStringLiteral("Exposure"));
    auto *tool = new QToolButton;
    tool->setText(QStringLiteral("Warning"));
    return {flat, title, tool};
}

TEST(FocusMark, EveryFocusableControlWearsARingInTheButtonColour)
{
    for (const auto &[name, theme] : themes()) {
        SCOPED_TRACE(name);
        applyApplicationTheme(theme);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(12);
        const auto [flat, title, tool] = buttonsOfEachKind();
        auto *toggle = new Switch;
        auto *well = new ColorWell;
        auto *field = new QLineEdit;
        auto *clickOnly = new QPushButton(QStringLiteral("Sidebar"));
        clickOnly->setFocusPolicy(Qt::NoFocus);
        const std::vector<QWidget *> focusable = {flat, title, tool, toggle, well, field};
        for (QWidget *control : focusable)
            layout->addWidget(control, 0, Qt::AlignLeft);
        layout->addWidget(clickOnly, 0, Qt::AlignLeft);
        window.resize(360, 420);
        test::showActive(window);

        const QColor accent = accentOf(theme);
        for (QWidget *control : focusable) {
            SCOPED_TRACE(control->metaObject()->className());
            if (QWidget *focused = QApplication::focusWidget())
                focused->clearFocus(); // the window gave its first control focus when shown
            QApplication::processEvents();
            const QImage before = window.grab().toImage();
            control->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            ASSERT_TRUE(control->hasFocus());
            EXPECT_EQ(focusMarkedWidget(), control);
            const QImage after = window.grab().toImage();
            const QRect r = control->geometry();
            // The ring lies just outside the control, on all four sides.
            const QPoint sides[] = {{r.left() - 1, r.center().y()},
                                    {r.right() + 1, r.center().y()},
                                    {r.center().x(), r.top() - 1},
                                    {r.center().x(), r.bottom() + 1}};
            for (const QPoint &side : sides) {
                EXPECT_TRUE(near(pixelBeside(after, window, *control, side), accent))
                    << pixelBeside(after, window, *control, side).name().toStdString()
                    << " where the ring should be " << accent.name().toStdString();
                EXPECT_FALSE(near(pixelBeside(before, window, *control, side), accent))
                    << "no ring before the control had focus";
            }
        }

        // A screen that takes focus for its key commands and holds controls wears none.
        auto *screen = new QWidget;
        screen->setFocusPolicy(Qt::StrongFocus);
        new QPushButton(QStringLiteral("Start"), screen);
        layout->addWidget(screen);
        screen->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(screen->hasFocus());
        EXPECT_EQ(focusMarkedWidget(), nullptr);
        field->setFocus(Qt::TabFocusReason);

        // A control reached only by a click wears none, and the last ring goes.
        QTest::mouseClick(clickOnly, Qt::LeftButton);
        field->clearFocus();
        QApplication::processEvents();
        EXPECT_EQ(focusMarkedWidget(), nullptr);
    }
}

// Space presses the focused button, whatever kind of button it is.
TEST(FocusMark, SpaceActivatesTheFocusedButton)
{
    applyApplicationTheme(test::nightTheme());
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    const auto [flat, title, tool] = buttonsOfEachKind();
    const std::vector<QAbstractButton *> buttons = {flat, title, tool};
    for (QAbstractButton *button : buttons)
        layout->addWidget(button);
    test::showActive(window);
    for (QAbstractButton *button : buttons) {
        SCOPED_TRACE(button->metaObject()->className());
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_EQ(clicks.count(), 1);
    }
}

// A dialog that closes with the keyboard gives it back to the window it was opened over, whose
// focused control wears its ring again.
TEST(FocusMark, AClosedDialogGivesTheKeyboardBack)
{
    applyApplicationTheme(test::nightTheme());
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *choose = new QPushButton(QStringLiteral("Choose directory"));
    choose->setFlat(true);
    layout->addWidget(choose);
    layout->addWidget(new QLineEdit);
    test::showActive(window);
    choose->setFocus(Qt::TabFocusReason);

    auto *dialog = new QDialog(&window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    new QLineEdit(dialog);
    test::showActive(*dialog);
    ASSERT_EQ(QGuiApplication::focusWindow(), dialog->windowHandle());
    dialog->reject();
    QApplication::processEvents();
    EXPECT_EQ(QGuiApplication::focusWindow(), window.windowHandle());
    EXPECT_EQ(QApplication::focusWidget(), choose);
    EXPECT_EQ(focusMarkedWidget(), choose);
    QSignalSpy clicks(choose, &QAbstractButton::clicked);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 1);
}

// The chosen one of a row of checkable buttons shows as chosen: in the night theme, whose button
// face is the black background, Qt's own look left it pixel for pixel as the others.
TEST(CheckedButton, LooksChosenInEitherTheme)
{
    for (const auto &[name, theme] : themes()) {
        SCOPED_TRACE(name);
        applyApplicationTheme(theme);
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *tool = new QToolButton;
        tool->setText(QStringLiteral("Warning"));
        tool->setCheckable(true);
        tool->setFocusPolicy(Qt::NoFocus);
        auto *push = new QPushButton(QStringLiteral("Stack"));
        push->setCheckable(true);
        push->setFlat(true);
        push->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(tool);
        layout->addWidget(push);
        test::showActive(window);
        for (QAbstractButton *button : std::vector<QAbstractButton *>{tool, push}) {
            SCOPED_TRACE(button->metaObject()->className());
            const QImage unchecked = button->grab().toImage();
            button->setChecked(true);
            const QImage checked = button->grab().toImage();
            EXPECT_NE(unchecked, checked);
            // Its edge is drawn in the button colour.
            const QColor edge = checked.pixelColor(checked.width() / 2, 0);
            EXPECT_TRUE(near(edge, accentOf(theme)))
                << edge.name().toStdString() << " against " << accentOf(theme).name().toStdString();
        }
    }
}

} // namespace
} // namespace orbiscribe
