// Paints the swatch in a ring and runs the colour dialog window-modal.
#include "foundation/ui/ColorWell.h"
#include "foundation/ui/FocusReturn.h"

#include <QColorDialog>
#include <QPainter>

namespace orbiscribe {

ColorWell::ColorWell(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Set at construction too, so the default white already reads "#ffffff" before any colour is
    // set.
    setAccessibleName(accessibilityValue());
    connect(this, &QAbstractButton::clicked, this, &ColorWell::openDialog);
}

void ColorWell::setSelectedColor(const QColor &color)
{
    selectedColor_ = color;
    setAccessibleName(accessibilityValue());
    update();
}

QString ColorWell::accessibilityValue() const
{
    // HexRgb drops alpha, so colours that differ only in transparency read the same.
    return selectedColor_.name(QColor::HexRgb);
}

QSize ColorWell::sizeHint() const
{
    return {28, 28};
}

void ColorWell::openDialog()
{
    // dialog_ is a QPointer that goes null once WA_DeleteOnClose deletes the dialog, so a click
    // while one is open does nothing.
    if (dialog_)
        return;
    dialog_ = new QColorDialog(selectedColor_, this);
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    dialog_->setOption(QColorDialog::ShowAlphaChannel);
    connect(dialog_, &QColorDialog::colorSelected, this, [this](const QColor &color) {
        setSelectedColor(color);
        // valueChanged comes only from a pick in the dialog; setSelectedColor alone never emits
        // it.
        emit valueChanged();
    });
    giveFocusBackOnClose(*dialog_, *this);
    // open() shows the dialog window-modal and returns at once; the answer arrives later through
    // colorSelected.
    dialog_->open();
}

void ColorWell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One point is kept free on each side for antialiasing and the focus ring drawn half a point
    // outside; a 28 by 28 well gives side 26 at (1, 1).
    const double side = std::min(width(), height()) - 2.0;
    const QRectF outer((width() - side) / 2, (height() - side) / 2, side, side);
    // A ring of the hue wheel around the swatch, as colour wells have.
    QConicalGradient wheel(outer.center(), 90);
    // Seven stops at 0, 1/6 … 1; the last uses hue 6 % 6 = 0, so the ring closes on red with no
    // seam.
    for (int step = 0; step <= 6; ++step)
        wheel.setColorAt(step / 6.0, QColor::fromHsvF(step % 6 / 6.0, 0.85, 0.95));
    painter.setPen(Qt::NoPen);
    painter.setBrush(wheel);
    painter.drawEllipse(outer);
    painter.setBrush(palette().color(QPalette::Window));
    // The window-coloured disc 3 in and the swatch 5 in leave a 3-point hue band and a 2-point
    // gap; at side 26 the swatch is 16 across.
    painter.drawEllipse(outer.adjusted(3, 3, -3, -3));
    painter.setBrush(selectedColor_);
    painter.drawEllipse(outer.adjusted(5, 5, -5, -5));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(outer.adjusted(-0.5, -0.5, 0.5, 0.5));
    }
}

} // namespace orbiscribe
