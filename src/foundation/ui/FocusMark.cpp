// One focus frame for the application, moved to each control that takes focus.
#include "foundation/ui/FocusMark.h"

#include <QApplication>
#include <QFocusFrame>
#include <QPointer>

namespace orbiscribe {

namespace {

/// The frame lives among its control's siblings and goes with them; a new one is made when it
/// has gone.
QPointer<QFocusFrame> &frame()
{
    static QPointer<QFocusFrame> frame;
    return frame;
}

bool wearsMark(const QWidget *widget)
{
    return widget && !widget->isWindow() && (widget->focusPolicy() & Qt::TabFocus) &&
           !qobject_cast<const QFocusFrame *>(widget);
}

void follow(QWidget *focused)
{
    if (!wearsMark(focused)) {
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

} // namespace

void markKeyboardFocus()
{
    static bool marking = false;
    if (marking)
        return;
    marking = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp,
                     [](QWidget *, QWidget *now) { follow(now); });
    follow(QApplication::focusWidget());
}

QWidget *focusMarkedWidget()
{
    return frame() && frame()->isVisible() ? frame()->widget() : nullptr;
}

} // namespace orbiscribe
