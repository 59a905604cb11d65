// A scroll view that zooms and pans one picture, and the view that draws the picture.
#include "library/ui/ZoomingScrollView.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace orbiscribe {

namespace {

/// One notch of a mouse wheel zooms as much as one zoom-in command.
constexpr double wheelZoomFactor = 1.15;
// A mouse wheel's angleDelta counts 120 units per notch, so a delta of 240 is two notches and
// zooms by 1.15 squared, about 1.32.
constexpr double wheelNotch = 120.0;
/// From this magnification on, pixels are drawn as sharp squares, so stars can be judged.
constexpr double sharpPixelScale = 2.0;

/// The offset on one axis: content that fits sits in the middle, larger content scrolls.
double pictureOrigin(double content, double bounds, double offset)
{
    // Example: a 400-wide picture in a 1000-wide view starts at 300 whatever the offset, while a
    // 2000-wide picture scrolled by 500 starts at -500, so a larger offset moves the picture left.
    return content <= bounds ? (bounds - content) / 2 : -offset;
}

} // namespace

ImageContentView::ImageContentView(QWidget *parent)
    : QWidget(parent)
{
    // Mouse events go through to the scroll view, which handles wheel, drag and pinch; this view
    // only draws.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ImageContentView::setImage(const QImage &image)
{
    image_ = image;
    // The cached halves belong to the old picture; stepFor rebuilds them when they are next
    // needed.
    halfSteps_.clear();
    update();
}

void ImageContentView::setPictureRect(const QRectF &rect)
{
    pictureRect_ = rect;
    update();
}

const QImage &ImageContentView::stepFor(double scale)
{
    const QImage *step = &image_;
    // Each level halves the step and doubles the scale until the scale reaches 0.5. Example: at
    // scale 0.2 the loop goes to 0.4, then 0.8, so the quarter-size step is drawn, still 1.25 step
    // pixels per drawn pixel.
    for (std::size_t level = 0; scale < 0.5; ++level, scale *= 2) {
        if (level == halfSteps_.size()) {
            // Halving stops below 4 pixels on a side, and the last step is drawn at whatever scale
            // remains.
            if (step->width() < 4 || step->height() < 4)
                break;
            // Each step is built from the one before, so halfSteps_[n] is image_ halved n+1 times.
            halfSteps_.push_back(step->scaled(step->width() / 2, step->height() / 2,
                                              Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
        step = &halfSteps_[level];
    }
    return *step;
}

void ImageContentView::paintEvent(QPaintEvent *)
{
    if (image_.isNull() || pictureRect_.isEmpty())
        return;
    // Only the part of the picture inside this view is drawn.
    const QRectF target = pictureRect_.intersected(QRectF(rect()));
    if (target.isEmpty())
        return;
    // Points per image pixel; one factor serves both axes because contentSize scales width and
    // height alike.
    const double scale = pictureRect_.width() / image_.width();
    // Multiplying by the device pixel ratio picks the step for physical pixels, so a 2x screen
    // gets a finer step.
    const QImage &step = stepFor(scale * devicePixelRatioF());
    // The visible rectangle is mapped back to image pixels (divided by scale) and then to step
    // pixels (times stepScale). Example: scale 0.25 with the quarter step gives stepScale 0.25, so
    // a target 100 points right of the picture's edge maps to image x 400 and step x 100.
    const double stepScale = static_cast<double>(step.width()) / image_.width();
    const QRectF source((target.x() - pictureRect_.x()) / scale * stepScale,
                        (target.y() - pictureRect_.y()) / scale * stepScale,
                        target.width() / scale * stepScale, target.height() / scale * stepScale);
    QPainter painter(this);
    // Below 2x the picture is filtered smoothly; from 2x up each pixel shows as a hard-edged
    // square.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale < sharpPixelScale);
    painter.drawImage(target, step, source);
}

ZoomingScrollView::ZoomingScrollView(QWidget *parent)
    : QWidget(parent)
    , contentView_(new ImageContentView(this))
{
    setAttribute(Qt::WA_AcceptTouchEvents);
}

void ZoomingScrollView::setZoomScale(double scale)
{
    // The anchor is the middle of the view.
    setZoomScale(scale, QPointF(width() / 2.0, height() / 2.0));
}

void ZoomingScrollView::setZoomScale(double scale, QPointF anchor)
{
    // A NaN, infinite, zero or negative scale is ignored, leaving zoom and offset as they were.
    if (!std::isfinite(scale) || scale <= 0)
        return;
    const double clamped = std::clamp(scale, minimumZoomScale_, maximumZoomScale_);
    const QPointF origin = contentView_->pictureRect().topLeft();
    // The content point under the anchor, in unzoomed points.
    const QPointF anchored = (anchor - origin) / zoomScale_;
    zoomScale_ = clamped;
    // The offset is chosen so the same content point lands back under the anchor. Example: anchor
    // (500,300), picture origin (-100,0) at zoom 1 gives anchored (600,300); at zoom 2 the offset
    // becomes (700,300), then clamped. The origin comes from the picture rect, so a centred small
    // picture is anchored correctly too.
    setContentOffset(anchored * clamped - anchor);
    // Emitted even when the clamped scale equals the old one.
    emit zoomChanged();
}

void ZoomingScrollView::setZoomScaleLimits(double minimum, double maximum)
{
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || minimum <= 0)
        return;
    minimumZoomScale_ = minimum;
    // A maximum below the minimum is raised to it, so the clamps here and in setZoomScale always
    // get a valid range.
    maximumZoomScale_ = std::max(minimum, maximum);
    const double clamped = std::clamp(zoomScale_, minimumZoomScale_, maximumZoomScale_);
    // A scale outside the new limits goes through setZoomScale, which lays out and emits;
    // otherwise zoomChanged still reports the new limits.
    if (clamped != zoomScale_)
        setZoomScale(clamped);
    else
        emit zoomChanged();
}

void ZoomingScrollView::setContentOffset(QPointF offset)
{
    const QSizeF content = contentSize();
    const QSizeF bounds = boundsSize();
    // When the content fits, the upper bound is 0, so the offset is 0 and pictureOrigin centres
    // the picture.
    contentOffset_.setX(std::clamp(offset.x(), 0.0, std::max(0.0, content.width() - bounds.width())));
    contentOffset_.setY(
        std::clamp(offset.y(), 0.0, std::max(0.0, content.height() - bounds.height())));
    layoutContent();
}

QSizeF ZoomingScrollView::contentSize() const
{
    return QSizeF(contentView_->image().size()) * zoomScale_;
}

void ZoomingScrollView::layoutContent()
{
    // The content view covers the whole scroll view; the picture rect alone places the picture.
    contentView_->setGeometry(rect());
    const QSizeF content = contentSize();
    const QSizeF bounds = boundsSize();
    contentView_->setPictureRect(
        QRectF(QPointF(pictureOrigin(content.width(), bounds.width(), contentOffset_.x()),
                       pictureOrigin(content.height(), bounds.height(), contentOffset_.y())),
               content));
    // During a drag the closed hand set at the press stays until release.
    if (!dragging_)
        setCursor(canPan() ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

bool ZoomingScrollView::canPan() const
{
    const QSizeF content = contentSize();
    return content.width() > width() || content.height() > height();
}

void ZoomingScrollView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Re-clamps the kept offset against the new size; a larger view can pull the offset back
    // toward 0.
    setContentOffset(contentOffset_);
    emit resized();
}

void ZoomingScrollView::wheelEvent(QWheelEvent *event)
{
    event->accept();
    // A touchpad scrolls by pixels and pans; a mouse wheel (or Ctrl with either) zooms.
    if (!event->pixelDelta().isNull() && !(event->modifiers() & Qt::ControlModifier)) {
        // Panning goes through setContentOffset, so it stops at the picture's edges.
        setContentOffset(contentOffset_ - QPointF(event->pixelDelta()));
        return;
    }
    // Only vertical wheel movement zooms; a purely horizontal delta gives 0 notches and does
    // nothing.
    const double notches = event->angleDelta().y() / wheelNotch;
    if (notches != 0)
        setZoomScale(zoomScale_ * std::pow(wheelZoomFactor, notches), event->position());
}

bool ZoomingScrollView::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture value is a relative change: 0.1 zooms by 1.1 around the pinch point.
            setZoomScale(zoomScale_ * (1.0 + gesture->value()), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}

void ZoomingScrollView::mousePressEvent(QMouseEvent *event)
{
    // A drag starts only with the left button and only when the picture overflows the view.
    if (event->button() != Qt::LeftButton || !canPan())
        return QWidget::mousePressEvent(event);
    dragging_ = true;
    dragStart_ = event->position();
    // The offset at the press is kept so each move is measured from the start rather than added
    // up.
    dragStartOffset_ = contentOffset_;
    setCursor(Qt::ClosedHandCursor);
}

void ZoomingScrollView::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_)
        return QWidget::mouseMoveEvent(event);
    // Moving the pointer right lowers the offset, so the picture follows the pointer.
    setContentOffset(dragStartOffset_ - (event->position() - dragStart_));
}

void ZoomingScrollView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!dragging_)
        return QWidget::mouseReleaseEvent(event);
    dragging_ = false;
    // Layout sets the open-hand or arrow cursor again now that dragging_ is false.
    layoutContent();
}

} // namespace orbiscribe
