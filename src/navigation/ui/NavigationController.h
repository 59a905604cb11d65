// A column's navigation stack: a title bar over the screen on top, with a back button.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "navigation/Screen.h"

#include <QList>
#include <QPointer>
#include <QWidget>


class QAction;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace orbiscribe {

class ThemeManager;

/// Shows the title of the screen on top (its window title, followed as it changes) and a back
/// button while more than one screen is stacked. It parents each screen pushed onto it: a popped
/// screen is deleted (a kept one only leaves the stack), the rest go with the stack.
class NavigationController final : public QWidget, public ThemeSubscriber
{
    Q_OBJECT

public:
    NavigationController(Screen rootViewController, ThemeManager *themeManager,
                         QWidget *parent = nullptr);
    ~NavigationController() override;

    void pushViewController(Screen screen);
    /// Removes the top screen; the root stays.
    void popViewController();
    QWidget *topViewController() const;
    QWidget *rootViewController() const;
    int depth() const;

    bool prefersLargeTitles() const { return prefersLargeTitles_; }
    void setPrefersLargeTitles(bool large);
    QString title() const;
    /// Hides the title bar (title, back button and right bar button) or shows it again.
    void setNavigationBarHidden(bool hidden);
    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    /// The sidebar's shade (the theme's cell colour) in place of the background colour.
    void setUsesSidebarBackground(bool sidebar);
    /// Room at the leading edge of the title bar for a button the split view adds.
    QWidget *leadingAccessory() const { return leading_; }
    /// The button at the trailing edge of the title bar: the top screen's right bar button.
    QToolButton *rightBarButton() const { return rightBarButton_; }

    void apply(const Theme &theme) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateTitle();
    void updateRightBarButton();
    void letGo(QWidget *screen);

    QWidget *leading_;
    QToolButton *back_;
    QLabel *title_;
    QToolButton *rightBarButton_;
    QMetaObject::Connection rightBarButtonChange_;
    QStackedWidget *stack_;
    bool prefersLargeTitles_ = false;
    bool sidebarBackground_ = false;
    bool navigationBarHidden_ = false;
    ThemeManager *themeManager_;
    /// The stacked screens their makers keep: popped, they are only hidden.
    QList<QPointer<QWidget>> kept_;
};

/// A screen's right bar button: an action of the screen, made before the screen is stacked, that
/// its navigation stack shows as a button at the trailing edge of the title bar while the screen
/// is on top and the action is visible. The screen owns the action.
void setRightBarButtonItem(QWidget &screen, QAction &action);
QAction *rightBarButtonItem(const QWidget &screen);

/// Deletes the widget once control returns to the event loop (at once without one).
void deleteWidgetLater(QWidget *widget);
/// Deletes the widget (later, safely) if it is still there and nothing parents it.
void deleteUnlessParented(const QPointer<QWidget> &widget);
/// A new widget as a handle (a `Screen`, or a service of the container) that owns it until a Qt
/// parent does: the last handle deletes a widget nobody has parented, and leaves a parented one
/// to its parent. Past its parent's end the handle no longer reaches the widget.
template <class Widget> std::shared_ptr<Widget> adoptWidget(Widget *widget)
{
    return std::shared_ptr<Widget>(
        widget, [guard = QPointer<QWidget>(widget)](Widget *) { deleteUnlessParented(guard); });
}
inline Screen adoptScreen(QWidget *widget)
{
    return adoptWidget(widget);
}
/// The screen as the root of a new navigation stack, as a handle (the stack parents the root).
Screen navigationScreen(Screen root, ThemeManager *themeManager, bool prefersLargeTitles = false);
/// The navigation stack that shows `widget` (directly or further up), if any.
NavigationController *navigationControllerOf(QWidget *widget);

} // namespace orbiscribe
