// Twelve spokes fading round the circle, turned by a looping animation.
#include "foundation/ui/ActivityIndicator.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace orbiscribe {

// Number of spokes, which is also the number of steps per turn.
static constexpr int spokes = 12;

ActivityIndicator::ActivityIndicator(QWidget *parent, int diameter)
    : QWidget(parent)
    , rotation_(new QVariantAnimation(this))
    , diameter_(diameter)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The value runs from 0 to 12 over one second and loops forever (-1).
    rotation_->setStartValue(0.0);
    rotation_->setEndValue(double(spokes));
    rotation_->setDuration(1000);
    rotation_->setLoopCount(-1);
    connect(rotation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Flooring makes the rotation go in whole steps: 4.7 gives step 4, and 4 × 360 / 12 = 120
        // degrees, so the spinner jumps one spoke at a time.
        angle_ = std::floor(value.toDouble()) * 360.0 / spokes;
        update();
    });
    // Starts hidden, to match the stopped state.
    setVisible(false);
}

void ActivityIndicator::startAnimating()
{
    animating_ = true;
    // isVisible is true only when every ancestor is shown; otherwise showEvent starts the
    // animation later.
    setVisible(true);
    // Turns only while it can be seen: a spinner on a screen that is not shown would wake the
    // program sixty times a second for nothing.
    if (isVisible())
        rotation_->start();
}

void ActivityIndicator::stopAnimating()
{
    animating_ = false;
    rotation_->stop();
    setVisible(false);
}

void ActivityIndicator::setColor(const QColor &color)
{
    color_ = color;
    update();
}

bool ActivityIndicator::isTurning() const
{
    return rotation_->state() == QAbstractAnimation::Running;
}

void ActivityIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Resumes a spinner that was started while its screen was hidden.
    if (animating_ && rotation_->state() != QAbstractAnimation::Running)
        rotation_->start();
}

void ActivityIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // animating_ is left set, so a later show resumes the turning.
    rotation_->stop();
}

QSize ActivityIndicator::sizeHint() const
{
    return {diameter_, diameter_};
}

void ActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(angle_);
    const double radius = std::min(width(), height()) / 2.0;
    QPen pen;
    // With the default diameter of 37 the radius is 18.5, so each spoke is about 3.3 wide and runs
    // from 9.25 to 16.65 from the centre.
    pen.setWidthF(radius * 0.18);
    pen.setCapStyle(Qt::RoundCap);
    for (int spoke = 0; spoke < spokes; ++spoke) {
        QColor shade = color_;
        // Alpha rises linearly from 0.15 on spoke 0 to 1.0 on spoke 11, which gives the fading
        // tail.
        shade.setAlphaF(0.15f + 0.85f * float(spoke) / (spokes - 1));
        pen.setColor(shade);
        painter.setPen(pen);
        painter.drawLine(QPointF(0, -radius * 0.5), QPointF(0, -radius * 0.9));
        painter.rotate(360.0 / spokes);
    }
}

} // namespace orbiscribe
