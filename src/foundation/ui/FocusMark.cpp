// One focus frame for the application, moved to each control that takes focus.
#include "foundation/ui/FocusMark.h"

#include "foundation/ui/FocusReturn.h"
#include "foundation/ui/Switch.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QPointer>
#include <QRadioButton>
#include <QWindow>

#include <algorithm>

namespace orbiscribe {

namespace {

/// The frame lives among its control's siblings and goes with them; a new one is made when it
/// has gone.
QPointer<QFocusFrame> &frame()
{
    static QPointer<QFocusFrame> frame;
    return frame;
}

bool takesTabFocus(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) != 0;
}

void follow(QWidget *focused)
{
    if (!wearsFocusMark(focused)) {
        if (frame())
            frame()->setWidget(nullptr);
        return;
    }
    if (!frame())
        frame() = new QFocusFrame(focused->parentWidget());
    // The frame takes its control's parent as its own and stays above the control.
    frame()->setWidget(focused);
    frame()->show();
}

/// The focused button Return presses: a push or tool button or a row, not a toggle (a switch, a
/// check box or a radio button), whose dialog or screen keeps Return for its own action.
QAbstractButton *pressedByReturn(QObject *receiver, const QKeyEvent &key)
{
    auto *button = qobject_cast<QAbstractButton *>(receiver);
    if (!button || !button->hasFocus() || !button->isEnabled() || key.isAutoRepeat())
        return nullptr;
    if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter)
        return nullptr;
    if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return nullptr;
    if (qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button) ||
        qobject_cast<Switch *>(button))
        return nullptr;
    return button;
}

/// Qt's buttons answer Space; Return presses only a dialog's default button. This filter, on
/// the application, gives the focused button Return too: it claims the key before a screen's
/// Return command would take it, then clicks.
class ReturnPressesFocusedButton final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        QAbstractButton *button = pressedByReturn(watched, *static_cast<QKeyEvent *>(event));
        if (!button)
            return false;
        event->accept();
        if (event->type() == QEvent::KeyPress)
            button->click();
        return true;
    }
};

} // namespace

bool wearsFocusMark(const QWidget *widget)
{
    // A ring around a whole column says nothing.
    if (!widget || widget->isWindow() || !takesTabFocus(widget) ||
        qobject_cast<const QFocusFrame *>(widget))
        return false;
    const auto children = widget->findChildren<QWidget *>();
    return std::ranges::none_of(children, [widget](const QWidget *child) {
        return takesTabFocus(child) && child->isVisibleTo(widget);
    });
}

void markKeyboardFocus()
{
    static bool marking = false;
    if (marking)
        return;
    marking = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp,
                     [](QWidget *, QWidget *now) { follow(now); });
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp,
                     &handBackKeyboardWhenHidden);
    qApp->installEventFilter(new ReturnPressesFocusedButton(qApp));
    handBackKeyboardWhenHidden(QGuiApplication::focusWindow());
    follow(QApplication::focusWidget());
}

QWidget *focusMarkedWidget()
{
    return frame() && frame()->isVisible() ? frame()->widget() : nullptr;
}

QWidget *firstControlIn(QWidget &area)
{
    // The focus chain runs through the whole window; the area's widgets follow its own.
    QWidget *candidate = &area;
    for (int steps = 0; steps < 10000; ++steps) {
        candidate = candidate->nextInFocusChain();
        if (!candidate || candidate == &area)
            return nullptr;
        if (area.isAncestorOf(candidate) && candidate->isVisible() && candidate->isEnabled() &&
            (candidate->focusPolicy() & Qt::TabFocus))
            return candidate;
    }
    return nullptr;
}

bool focusFirstControlIn(QWidget &area)
{
    QWidget *control = firstControlIn(area);
    if (control)
        control->setFocus(Qt::OtherFocusReason);
    return control != nullptr;
}

} // namespace orbiscribe
