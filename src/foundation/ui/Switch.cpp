// Paints the switch from the palette: the highlight when on, a muted track when off.
#include "foundation/ui/Switch.h"

#include <QPainter>
#include <QVariantAnimation>

namespace orbiscribe {

static constexpr QSize switchSize(40, 22);
static constexpr int knobMargin = 3;

Switch::Switch(QWidget *parent)
    : QAbstractButton(parent)
    , knobAnimation_(new QVariantAnimation(this))
{
    // Because the button is checkable, QAbstractButton flips isChecked before emitting clicked, so
    // the clicked handler animates toward the new state.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    knobAnimation_->setDuration(150);
    knobAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step stores the knob position between 0 and 1 and repaints; paintEvent draws
    // from knobPosition_.
    connect(knobAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        knobPosition_ = value.toDouble();
        update();
    });
    // Only a user click reaches this handler and emits valueChanged; setOn never does.
    connect(this, &QAbstractButton::clicked, this, [this] {
        animateKnob(/*animated=*/true);
        emit valueChanged();
    });
}

void Switch::setOn(bool on, bool animated)
{
    setChecked(on);
    animateKnob(animated);
}

void Switch::animateKnob(bool animated)
{
    const double target = isChecked() ? 1.0 : 0.0;
    // The animation is stopped first so that a running one cannot overwrite the jump below or keep
    // heading to the old target.
    knobAnimation_->stop();
    // When not animated or not visible, the knob jumps straight to the end position.
    if (!animated || !isVisible()) {
        knobPosition_ = target;
        update();
        return;
    }
    // The animation starts from the current position, so a flip during an animation reverses from
    // where the knob is.
    knobAnimation_->setStartValue(knobPosition_);
    knobAnimation_->setEndValue(target);
    knobAnimation_->start();
}

QSize Switch::sizeHint() const
{
    return switchSize;
}

bool Switch::hitButton(const QPoint &position) const
{
    // Clicks anywhere in the widget count, including area outside the drawn track when the widget
    // is larger than 40 by 22.
    return rect().contains(position);
}

void Switch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The track is centred and inset half a pixel so that its antialiased edge falls on pixel
    // boundaries. This makes it 39 by 21, with a radius of 10.5.
    const QRectF track = QRectF(QPointF(0, 0), QSizeF(switchSize))
                             .translated((width() - switchSize.width()) / 2.0,
                                         (height() - switchSize.height()) / 2.0)
                             .adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    const QColor onColor = palette().color(QPalette::Highlight);
    const QColor offColor = palette().color(QPalette::Mid);
    QColor trackColor = offColor;
    // The track colour blends each channel linearly: at position 0.5, each is halfway between the
    // Mid and Highlight colours.
    trackColor.setRedF(offColor.redF() + (onColor.redF() - offColor.redF()) * knobPosition_);
    trackColor.setGreenF(offColor.greenF() +
                         (onColor.greenF() - offColor.greenF()) * knobPosition_);
    trackColor.setBlueF(offColor.blueF() + (onColor.blueF() - offColor.blueF()) * knobPosition_);
    if (!isEnabled())
        trackColor.setAlphaF(0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, radius, radius);

    // With a 39 by 21 track, the knob is 15 across and travels 18, from 3 to 21 past the track's
    // left edge.
    const double knobDiameter = track.height() - 2 * knobMargin;
    const double travel = track.width() - 2 * knobMargin - knobDiameter;
    const QRectF knob(track.left() + knobMargin + travel * knobPosition_, track.top() + knobMargin,
                      knobDiameter, knobDiameter);
    QColor knobColor = palette().color(QPalette::BrightText);
    if (!isEnabled())
        knobColor.setAlphaF(0.6);
    painter.setBrush(knobColor);
    painter.drawEllipse(knob);

    // The focus ring lies 1.5 outside the track, with a matching larger radius.
    if (hasFocus()) {
        QPen focusPen(palette().color(QPalette::Highlight), 1.5);
        painter.setPen(focusPen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5, radius + 1.5);
    }
}

} // namespace orbiscribe
