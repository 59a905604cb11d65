// A presented screen's window: it shows the screen while open and goes on close.
#include "navigation/ui/PresentedScreen.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace orbiscribe {

PresentedScreen::PresentedScreen(const Screen &screen, QWidget &presenter)
    : QDialog(&presenter)
    , screen_(screen.get())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(screen_->windowTitle());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen_);
    // A dialog (the desktop's save dialog) ends itself with Save or Cancel.
    if (auto *dialog = qobject_cast<QDialog *>(screen_))
        closeOn(dialog, &QDialog::finished);
}

void PresentedScreen::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    activateWindow();
}

void PresentedScreen::keyPressEvent(QKeyEvent *event)
{
    // A dialog would press its default button: Return in a field is the field's alone.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace orbiscribe
