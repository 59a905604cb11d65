// Gives the keyboard back to the control a window was opened from, once the window closes.
#include "foundation/ui/FocusReturn.h"

#include "foundation/ui/FocusMark.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <vector>

namespace orbiscribe {

namespace {

/// What a control is to the photographer: its name, or a button's words where it has none.
QString nameOf(const QWidget &control)
{
    if (!control.accessibleName().isEmpty())
        return control.accessibleName();
    if (const auto *button = qobject_cast<const QAbstractButton *>(&control))
        return button->text();
    return {};
}

bool canTakeKeyboard(const QWidget *control)
{
    return control && control->isVisible() && control->isEnabled();
}

/// Whether the keyboard is on a control: not on a screen that holds it for its own keys (whose
/// Return runs the screen's command), nor on something gone from sight.
bool onAControl(const QWidget *focus)
{
    return canTakeKeyboard(focus) && wearsFocusMark(focus);
}

/// The control a window was opened from, held weakly, with what finds its successor where its
/// screen is made anew while the window is open.
struct Opener
{
    explicit Opener(QWidget &opener)
        : control(&opener)
        , window(opener.window())
        , kind(opener.metaObject()->className())
        , name(nameOf(opener))
    {
        for (QWidget *place = opener.parentWidget(); place && place != window;
             place = place->parentWidget())
            places.emplace_back(place);
    }

    /// The opener, or the control of its kind and name that stands in its place now.
    QWidget *shown() const
    {
        if (canTakeKeyboard(control))
            return control;
        if (!window || name.isEmpty())
            return nullptr;
        for (QWidget *candidate : window->findChildren<QWidget *>())
            if (candidate != control && kind == candidate->metaObject()->className() &&
                nameOf(*candidate) == name && canTakeKeyboard(candidate))
                return candidate;
        return nullptr;
    }

    /// Where the opener has gone with its screen and no control of its kind and name took its
    /// place (another screen came in the screen's place: the shooting screen in the no-camera
    /// screen's), and the keyboard in its window is on no control (the screen that came took it
    /// for its own keys): the first control of what now stands where the screen stood, the
    /// nearest of the opener's former surroundings still shown.
    QWidget *standIn() const
    {
        if (!window || onAControl(window->focusWidget()))
            return nullptr;
        for (const QPointer<QWidget> &place : places)
            if (place && place->isVisible() && place->window() == window)
                return firstControlIn(*place);
        return nullptr;
    }

    QPointer<QWidget> control;
    QPointer<QWidget> window;
    QByteArray kind;
    QString name;
    /// The opener's parent, its parent's parent, and so on, short of its window.
    std::vector<QPointer<QWidget>> places;
};

/// Whether the keyboard is with a window other than `home` and `closing`: the photographer went
/// there, and it stays.
bool elsewhere(const QWidget &home, const QWidget *closing)
{
    const QWidget *focus = QApplication::focusWidget();
    if (!focus || !focus->isVisible())
        return false;
    const QWidget *window = focus->window();
    return window != &home && window != closing;
}

void giveBack(const Opener &opener, const QWidget *closing)
{
    QWidget *control = opener.shown();
    if (!control)
        control = opener.standIn();
    if (!control)
        return;
    QWidget &home = *control->window();
    if (elsewhere(home, closing))
        return;
    // While its window is not active, this makes the control the one the window gives the
    // keyboard to when it is active again.
    control->setFocus(Qt::OtherFocusReason);
    QWindow *homeWindow = home.windowHandle();
    const QWindow *focused = QGuiApplication::focusWindow();
    if (homeWindow && focused != homeWindow &&
        (!focused || !focused->isVisible() || (closing && focused == closing->windowHandle())))
        homeWindow->requestActivate();
}

/// Watches the window it is a child of and gives the keyboard back as it hides.
class FocusReturner final : public QObject
{
public:
    FocusReturner(QWidget &window, QWidget &opener)
        : QObject(&window)
        , opener_(opener)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Hide && !event->spontaneous()) {
            auto *window = static_cast<QWidget *>(watched);
            giveBack(opener_, window);
            // What closes the window may still move the keyboard as it finishes: a pop-up's close
            // gives it to its window's last control, and the platform may then report that no
            // window has the keyboard. Both come before the second turn of the event loop from
            // now; then, where the keyboard went nowhere, it goes back once more.
            if (opener_.window)
                QTimer::singleShot(0, opener_.window.data(), [opener = opener_] {
                    if (opener.window)
                        QTimer::singleShot(0, opener.window.data(), [opener] {
                            const QWidget *focus = QApplication::focusWidget();
                            if (!focus || !focus->isVisible() || !QGuiApplication::focusWindow())
                                giveBack(opener, nullptr);
                        });
                });
        }
        return false;
    }

private:
    Opener opener_;
};

} // namespace

void giveFocusBackOnClose(QWidget &window, QWidget &opener)
{
    new FocusReturner(window, opener);
}

void giveFocusBack(QWidget &opener)
{
    giveBack(Opener(opener), nullptr);
}

void handBackKeyboardWhenHidden(QWindow *focused)
{
    static QMetaObject::Connection hiding;
    QObject::disconnect(hiding);
    if (!focused)
        return;
    // Qt may still count the closed window as focused where no window manager hands the
    // keyboard on.
    hiding = QObject::connect(
        focused, &QWindow::visibleChanged, qApp, [window = QPointer<QWindow>(focused)](bool shown) {
            if (shown || !window)
                return;
            QWindow *parent = window->transientParent();
            QWindow *now = QGuiApplication::focusWindow();
            if (parent && parent->isVisible() && (!now || now == window || now == parent))
                parent->requestActivate();
        });
}

} // namespace orbiscribe
