// Where the keyboard goes when a window opened over a screen closes: back to the control that
// opened it, or to the control that took its place where its screen was made anew meanwhile, or
// to the first control of another screen that came in its screen's place, and not to the screen,
// whose own Return would then run its command.
#include "foundation/ui/FocusMark.h"
#include "foundation/ui/FocusReturn.h"
#include "foundation_ui/ScreenTesting.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace orbiscribe {
namespace {

/// A screen like the shooting screen: it takes the keyboard for its own keys, Return among them,
/// and holds the button that opens a window over it.
struct Screen
{
    explicit Screen(QWidget &window)
        : widget(new QWidget(&window))
        , opener(new QPushButton(QStringLiteral("Reconfigure camera"), widget))
        , other(new QPushButton(QStringLiteral("Take preview"), widget))
        , returnCommand(new QAction(widget))
    {
        widget->setFocusPolicy(Qt::StrongFocus);
        auto *layout = new QVBoxLayout(widget);
        layout->addWidget(opener);
        layout->addWidget(other);
        returnCommand->setShortcut(Qt::Key_Return);
        returnCommand->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        widget->addAction(returnCommand);
        window.layout()->addWidget(widget);
        widget->show();
    }

    QWidget *widget;
    QPushButton *opener;
    QPushButton *other;
    QAction *returnCommand;
};

class FocusReturn : public testing::Test
{
protected:
    FocusReturn()
    {
        markKeyboardFocus();
        new QVBoxLayout(&window);
        screen = std::make_unique<Screen>(window);
        window.resize(400, 300);
        test::showActive(window);
    }

    ~FocusReturn() override
    {
        for (QWidget *shown : QApplication::topLevelWidgets())
            if (shown != &window && shown != &elsewhere && shown->isVisible())
                shown->close();
    }

    [[nodiscard]] static bool runUntil(const std::function<bool()> &done)
    {
        QDeadlineTimer guard(30000);
        while (!done()) {
            if (guard.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            20);
        }
        return true;
    }

    /// A dialog over the window, as the screens open theirs, or a pop-up list.
    QWidget *openOver(QWidget &opener, bool popup)
    {
        QWidget *opened = nullptr;
        if (popup) {
            opened = new QWidget(screen->widget, Qt::Popup);
            opened->setFocusPolicy(Qt::StrongFocus);
        } else {
            auto *dialog = new QDialog(&window);
            dialog->setWindowModality(Qt::WindowModal);
            opened = dialog;
        }
        opened->setAttribute(Qt::WA_DeleteOnClose);
        opened->resize(200, 150);
        giveFocusBackOnClose(*opened, opener);
        opened->show();
        // A pop-up takes the keyboard without taking the window's place, as the pickers do.
        if (!popup)
            opened->activateWindow();
        opened->setFocus();
        return opened;
    }

    QWidget window;
    QWidget elsewhere;
    std::unique_ptr<Screen> screen;
};

TEST_F(FocusReturn, TheControlThatOpenedAWindowTakesTheKeyboardBackAndReturnPressesIt)
{
    struct Case
    {
        const char *name;
        bool popup;
        /// What happens beneath the window while it is open.
        std::function<void()> meanwhile;
    };
    const Case cases[] = {
        {"a dialog", false, [] {}},
        {"a pop-up list", true, [] {}},
        {"a dialog, the screen taking the keyboard beneath it", false,
         [this] { screen->widget->setFocus(Qt::OtherFocusReason); }},
        {"a pop-up list, the screen taking the keyboard beneath it", true,
         [this] { screen->widget->setFocus(Qt::OtherFocusReason); }},
        {"a dialog, the screen made anew beneath it", false,
         [this] {
             screen->widget->hide();
             screen->widget->deleteLater();
             screen = std::make_unique<Screen>(window);
             screen->widget->setFocus(Qt::OtherFocusReason);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        screen->opener->setFocus(Qt::TabFocusReason);
        QPointer<QWidget> opened = openOver(*screen->opener, c.popup);
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == opened.data(); }));
        c.meanwhile();
        QTest::keyClick(opened, Qt::Key_Escape);
        if (opened)
            opened->close();
        ASSERT_TRUE(runUntil([&] {
            return !opened && QApplication::activeWindow() == &window &&
                   QApplication::focusWidget() == screen->opener;
        })) << "opened " << bool(opened) << " active " << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none") << " focus window " << (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->objectName().toStdString() : "none") << " the keyboard is at "
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->metaObject()->className()
                    : "nothing");
        QSignalSpy pressed(screen->opener, &QPushButton::clicked);
        QSignalSpy screensReturn(screen->returnCommand, &QAction::triggered);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(pressed.count(), 1) << "Return presses the control that opened the window";
        EXPECT_EQ(screensReturn.count(), 0) << "and runs nothing of the screen's";
    }
}

TEST_F(FocusReturn, AWindowThatRanItsOwnLoopGivesTheKeyboardBackOnceClosed)
{
    screen->opener->setFocus(Qt::TabFocusReason);
    // The desktop's file dialog: the screen took the keyboard while it was open.
    screen->widget->setFocus(Qt::OtherFocusReason);
    giveFocusBack(*screen->opener);
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == screen->opener; }));
}

TEST_F(FocusReturn, AControlOfAnotherWindowKeepsTheKeyboardItTookMeanwhile)
{
    auto *field = new QPushButton(QStringLiteral("Elsewhere"), &elsewhere);
    elsewhere.resize(200, 100);
    screen->opener->setFocus(Qt::TabFocusReason);
    QPointer<QWidget> opened = openOver(*screen->opener, false);
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == opened.data(); }));
    test::showActive(elsewhere);
    field->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == field; }));
    opened->close();
    ASSERT_TRUE(runUntil([&] { return !opened; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(QApplication::activeWindow(), &elsewhere);
}

// Another screen comes in the place of the opener's beneath the window (the shooting screen in
// the no-camera screen's, as a camera connects) and takes the keyboard for its own keys: once the
// window closes, the first control of that screen has the keyboard, and Return presses it rather
// than running the screen's command.
TEST_F(FocusReturn, WhereAnotherScreenTookTheOpenersPlaceItsFirstControlTakesTheKeyboard)
{
    auto *column = new QWidget(&window);
    new QVBoxLayout(column);
    window.layout()->addWidget(column);
    auto *noCamera = new QWidget(column);
    auto *help = new QPushButton(QStringLiteral("Open Help"), noCamera);
    new QVBoxLayout(noCamera);
    noCamera->layout()->addWidget(help);
    column->layout()->addWidget(noCamera);
    column->show();
    help->setFocus(Qt::TabFocusReason);
    QPointer<QWidget> opened = openOver(*help, false);
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == opened.data(); }));

    noCamera->hide();
    const Screen shooting(*column);
    // As the shooting screen: a click gives it the keys for its commands, Tab goes to its controls.
    shooting.widget->setFocusPolicy(Qt::ClickFocus);
    shooting.widget->setFocus(Qt::OtherFocusReason);
    opened->close();
    ASSERT_TRUE(runUntil([&] {
        return !opened && QApplication::activeWindow() == &window &&
               QApplication::focusWidget() == shooting.opener;
    })) << "the keyboard is at "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "nothing");
    QSignalSpy pressed(shooting.opener, &QPushButton::clicked);
    QSignalSpy screensReturn(shooting.returnCommand, &QAction::triggered);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(screensReturn.count(), 0) << "the screen's Return runs nothing";
}

TEST_F(FocusReturn, NothingIsFocusedWhereTheOpenerAndItsSuccessorAreGone)
{
    screen->opener->setFocus(Qt::TabFocusReason);
    QPointer<QWidget> opened = openOver(*screen->opener, false);
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == opened.data(); }));
    screen->other->setFocus(Qt::OtherFocusReason);
    delete screen->opener;
    screen->opener = nullptr;
    opened->close();
    ASSERT_TRUE(runUntil([&] {
        return !opened && QApplication::activeWindow() == &window &&
               QApplication::focusWidget() == screen->other;
    })) << "the window's last control keeps the keyboard";
}

} // namespace
} // namespace orbiscribe
