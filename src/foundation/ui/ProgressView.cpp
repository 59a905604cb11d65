// Paints the progress bar as two rounded bars.
#include "foundation/ui/ProgressView.h"

#include <QPainter>

#include <algorithm>

namespace orbiscribe {

static constexpr int barHeight = 6;

ProgressView::ProgressView(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressView::setProgress(float progress)
{
    // Clamping here keeps the fill inside the track: 1.4 is stored as 1, and -0.2 as 0, which
    // skips the fill in paintEvent.
    progress_ = std::clamp(progress, 0.0f, 1.0f);
    update();
}

void ProgressView::setProgressTintColor(const QColor &color)
{
    progressTintColor_ = color;
    update();
}

void ProgressView::setTrackTintColor(const QColor &color)
{
    trackTintColor_ = color;
    update();
}

QSize ProgressView::sizeHint() const
{
    return {100, barHeight};
}

void ProgressView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The bar is centred vertically whatever the widget's height. In a 20-pixel-tall widget it
    // spans y 7 to 13.
    const QRectF bar(0, (height() - barHeight) / 2.0, width(), barHeight);
    const double radius = barHeight / 2.0;
    painter.setBrush(trackTintColor_);
    painter.drawRoundedRect(bar, radius, radius);
    if (progress_ <= 0.0f)
        return;
    QRectF filled = bar;
    // The fill is never narrower than barHeight, so its rounded ends form a full circle. At 1% of
    // a 200-pixel bar it is 6 pixels wide, not 2.
    filled.setWidth(std::max(bar.width() * progress_, double(barHeight)));
    painter.setBrush(progressTintColor_);
    painter.drawRoundedRect(filled, radius, radius);
}

} // namespace orbiscribe
