// The window of a presented screen: the split view's modal screens, the save-location pop-up and
// the processor's save window.
#pragma once

#include "navigation/Screen.h"

#include <QDialog>

class QKeyEvent;

namespace orbiscribe {

/// A window of its own over `presenter` that shows one screen and closes, deleting itself and
/// the screen it parents, when the screen is done. Keys the screen leaves
/// alone reach the window as in any dialog (Escape closes it), except Return and Enter, which
/// never press a button the screen has not focused. Main thread only.
class PresentedScreen final : public QDialog
{
    Q_OBJECT

public:
    PresentedScreen(const Screen &screen, QWidget &presenter);

    QWidget *screen() const { return screen_; }

    /// Closes the window when `sender` emits `signal` (a screen asking to be dismissed).
    template <class Sender, class Signal> void closeOn(const Sender *sender, Signal signal)
    {
        connect(sender, signal, this, &QWidget::close);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    /// The window takes the keyboard as it opens, where no window manager hands it over: what is
    /// typed next goes to the screen's focused field.
    void showEvent(QShowEvent *event) override;

private:
    QWidget *screen_;
};

} // namespace orbiscribe
