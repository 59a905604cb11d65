// A column's navigation stack: a title bar over the screen on top, with a back button.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "navigation/Screen.h"

#include <QWidget>

#include <vector>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace orbiscribe {

class ThemeManager;

/// Shows the title of the screen on top (its window title, followed as it changes) and a back
/// button while more than one screen is stacked. It shares each stacked screen's handle and
/// gives the widgets back (unparented) when they leave the stack or the stack goes.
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
    /// The sidebar's shade (the theme's cell colour) in place of the background colour.
    void setUsesSidebarBackground(bool sidebar);
    /// Room at the leading edge of the title bar for a button the split view adds.
    QWidget *leadingAccessory() const { return leading_; }

    void apply(const Theme &theme) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateTitle();

    QWidget *leading_;
    QToolButton *back_;
    QLabel *title_;
    QStackedWidget *stack_;
    bool prefersLargeTitles_ = false;
    bool sidebarBackground_ = false;
    ThemeManager *themeManager_;
    std::vector<Screen> screens_;
};

/// Deletes the widget once control returns to the event loop (at once without one).
void deleteWidgetLater(QWidget *widget);
/// The widget as a handle that deletes it (later, safely) once nobody holds it. Whoever parents
/// the widget while holding a share unparents it before letting go.
template <class Widget> std::shared_ptr<Widget> adoptWidget(Widget *widget)
{
    return std::shared_ptr<Widget>(widget, [](Widget *released) { deleteWidgetLater(released); });
}
inline Screen adoptScreen(QWidget *widget)
{
    return adoptWidget(widget);
}
/// The screen as the root of a new navigation stack, as a handle.
Screen navigationScreen(Screen root, ThemeManager *themeManager, bool prefersLargeTitles = false);
/// The navigation stack that shows `widget` (directly or further up), if any.
NavigationController *navigationControllerOf(QWidget *widget);

} // namespace orbiscribe
