// The mark keyboard focus leaves on a control, the keys that press it, and the look of a checked
// button and of the stock icons, in the default and the night theme: drawn by the application's
// style, so every screen has them.
#include "foundation/Theme.h"
#include "foundation/ui/ColorWell.h"
#include "foundation/ui/FocusMark.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/Switch.h"
#include "foundation/ui/ThemePalette.h"
#include "foundation/ui/TitleButton.h"
#include "fixtures/common/NightTheme.h"
#include "foundation_ui/ScreenTesting.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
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

// Return and the keypad's Enter press the focused button, as Space does, before a Return command
// of its screen (the shooting screen's "Begin Exposures") takes them; a toggle is not flipped by
// Return, which stays the screen's.
TEST(FocusMark, ReturnPressesTheFocusedButtonBeforeTheScreensReturn)
{
    applyApplicationTheme(test::nightTheme());
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    const auto [flat, title, tool] = buttonsOfEachKind();
    auto *segment = new QPushButton(QStringLiteral("Stacking"));
    segment->setCheckable(true);
    auto *toggle = new Switch;
    auto *box = new QCheckBox(QStringLiteral("Mirror lockup"));
    for (QWidget *control : std::vector<QWidget *>{flat, title, tool, segment, toggle, box})
        layout->addWidget(control);
    auto *screenReturn = new QAction(&window);
    screenReturn->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    screenReturn->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    window.addAction(screenReturn);
    test::showActive(window);

    struct Case
    {
        const char *name;
        QAbstractButton *button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool pressed;
    };
    const Case cases[] = {
        {"Return on a flat button", flat, Qt::Key_Return, Qt::NoModifier, true},
        {"Enter on a flat button", flat, Qt::Key_Enter, Qt::KeypadModifier, true},
        {"Return on a title with help", title, Qt::Key_Return, Qt::NoModifier, true},
        {"Return on a tool button", tool, Qt::Key_Return, Qt::NoModifier, true},
        {"Return on a segment", segment, Qt::Key_Return, Qt::NoModifier, true},
        {"Space on a segment", segment, Qt::Key_Space, Qt::NoModifier, true},
        {"Ctrl+Return on a flat button", flat, Qt::Key_Return, Qt::ControlModifier, false},
        {"Return on a switch", toggle, Qt::Key_Return, Qt::NoModifier, false},
        {"Return on a check box", box, Qt::Key_Return, Qt::NoModifier, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy clicks(c.button, &QAbstractButton::clicked);
        QSignalSpy commands(screenReturn, &QAction::triggered);
        const bool wasChecked = c.button->isChecked();
        c.button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(c.button->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
        EXPECT_EQ(clicks.count(), c.pressed ? 1 : 0);
        if (c.key != Qt::Key_Space && c.modifiers == Qt::NoModifier) {
            EXPECT_EQ(commands.count(), c.pressed ? 0 : 1) << "the screen's Return, or the button";
        }
        if (!c.pressed) {
            EXPECT_EQ(c.button->isChecked(), wasChecked) << "Return flips no toggle";
        }
        if (c.button == segment && c.key == Qt::Key_Return) {
            EXPECT_TRUE(segment->isChecked()) << "the segment is chosen";
        }
    }
}

/// The first pixel of `image` (opaque enough to be seen) that is not a mix of the background and
/// the button colour; none when every one is.
std::optional<std::string> offThemePixel(const QImage &image, const QColor &background,
                                         const QColor &accent)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor seen = image.pixelColor(x, y);
            if (seen.alpha() < 128)
                continue;
            // The share of the button colour, from the red: both test themes differ most there.
            const double t =
                double(seen.red() - background.red()) / (accent.red() - background.red());
            const auto between = [t](int from, int to) { return from + (to - from) * t; };
            if (std::abs(seen.green() - between(background.green(), accent.green())) > 3 ||
                std::abs(seen.blue() - between(background.blue(), accent.blue())) > 3)
                return seen.name().toStdString() + " at " + std::to_string(x) + "," +
                       std::to_string(y);
        }
    return std::nullopt;
}

bool shows(const QImage &image, const QColor &colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() >= 128 && near(image.pixelColor(x, y), colour))
                return true;
    return false;
}

// The stock icons (a message box's warning triangle, the one beside Save of a stack the disk
// refused, a file dialog's folder) are drawn in the theme's button and background colours, the
// brightest part in the button colour: Qt's own are yellow, blue and white, which glare at eyes
// adapted to the dark.
TEST(StockIcons, TakeTheThemesColours)
{
    for (const auto &[name, theme] : themes()) {
        SCOPED_TRACE(name);
        applyApplicationTheme(theme);
        const QColor accent = accentOf(theme);
        const QColor background = toQColor(theme.background);
        const QStyle::StandardPixmap icons[] = {
            QStyle::SP_MessageBoxWarning,     QStyle::SP_MessageBoxCritical,
            QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxQuestion,
            QStyle::SP_TitleBarCloseButton,   QStyle::SP_DirIcon,
            QStyle::SP_FileIcon,              QStyle::SP_FileDialogNewFolder};
        std::vector<std::pair<std::string, QImage>> images;
        for (const QStyle::StandardPixmap icon : icons)
            images.emplace_back("stock icon " + std::to_string(int(icon)),
                                QApplication::style()->standardIcon(icon).pixmap(32).toImage());
        QMessageBox question(QMessageBox::Warning, QStringLiteral("Quit?"), QStringLiteral("?"));
        images.emplace_back("a warning's triangle", question.iconPixmap().toImage());
        for (const auto &[icon, image] : images) {
            SCOPED_TRACE(icon);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(offThemePixel(image, background, accent), std::nullopt);
            EXPECT_TRUE(shows(image, accent));
        }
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
