// The window of a presented screen: the split view's modal screens, the save-location pop-up and
// the processor's save window.
#pragma once

#include <QDialog>

#include <memory>

class QKeyEvent;

namespace orbiscribe {

/// A window of its own over `presenter` that shows one screen and closes, deleting itself, when
/// the screen is done. It shares the screen's handle while open and gives the widget back
/// (hidden, unparented) when it goes, so the handle alone decides the screen's end: the last
/// share of a screen deletes it, a borrowed one stays with its owner. Keys the screen leaves
/// alone reach the window as in any dialog (Escape closes it), except Return and Enter, which
/// never press a button the screen has not focused. Main thread only.
class PresentedScreen final : public QDialog
{
    Q_OBJECT

public:
    PresentedScreen(std::shared_ptr<QWidget> screen, QWidget &presenter);
    ~PresentedScreen() override;

    QWidget *screen() const { return screen_.get(); }

    /// Closes the window when `sender` emits `signal` (a screen asking to be dismissed).
    template <class Sender, class Signal> void closeOn(const Sender *sender, Signal signal)
    {
        connect(sender, signal, this, &QWidget::close);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::shared_ptr<QWidget> screen_;
};

} // namespace orbiscribe
