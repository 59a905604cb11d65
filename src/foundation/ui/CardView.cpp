// Paints a rounded panel.
#include "foundation/ui/CardView.h"

#include <QPainter>

namespace orbiscribe {

void paintRoundedBackground(QWidget &widget, const QColor &color, double cornerRadius)
{
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    // With no pen nothing is stroked, so the panel is the fill alone and has no outline.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(widget.rect()), cornerRadius, cornerRadius);
}

CardView::CardView(QWidget *parent, double cornerRadius)
    : QWidget(parent)
    , cornerRadius_(cornerRadius)
{}

void CardView::setColor(const QColor &color)
{
    color_ = color;
    // The repaint is what shows the new colour; until a colour is set the panel paints transparent
    // and cannot be seen.
    update();
}

void CardView::paintEvent(QPaintEvent *)
{
    paintRoundedBackground(*this, color_, cornerRadius_);
}

} // namespace orbiscribe
