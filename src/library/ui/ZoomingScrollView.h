// A scroll view that zooms and pans one picture, and the view that draws the picture.
#pragma once

#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <vector>

namespace orbiscribe {

/// Holds the shown picture and draws it at the scroll view's zoom and offset. Large pictures
/// are drawn from cached half-size steps, so a 24 MP exposure pans smoothly. Main thread only.
class ImageContentView final : public QWidget
{
public:
    explicit ImageContentView(QWidget *parent = nullptr);

    const QImage &image() const { return image_; }
    /// Shows the picture; the owner then fits it (ImageView::updateZoomScale).
    void setImage(const QImage &image);

    /// Where the picture lies in this view's coordinates; set by the scroll view.
    void setPictureRect(const QRectF &rect);
    const QRectF &pictureRect() const { return pictureRect_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    /// The smallest cached step that still has at least one pixel per drawn pixel.
    const QImage &stepFor(double scale);

    QImage image_;
    std::vector<QImage> halfSteps_; // image_ halved once, twice, …, made when first needed
    QRectF pictureRect_;
};

/// Zoom scale, its limits and the content offset of one picture, like a platform scroll view:
/// the scale stays within its limits, the offset within the content, and content smaller than
/// the view sits in its middle. The mouse wheel and a pinch zoom around the pointer, a
/// touchpad's two-finger scroll and a drag pan. Main thread only.
class ZoomingScrollView final : public QWidget
{
    Q_OBJECT

public:
    explicit ZoomingScrollView(QWidget *parent = nullptr);

    ImageContentView *contentView() const { return contentView_; }

    double zoomScale() const { return zoomScale_; }
    /// Clamps to the limits and keeps the point in the middle of the view where it is.
    void setZoomScale(double scale);
    /// Clamps to the limits and keeps the content under `anchor` (view coordinates) in place.
    void setZoomScale(double scale, QPointF anchor);
    double minimumZoomScale() const { return minimumZoomScale_; }
    double maximumZoomScale() const { return maximumZoomScale_; }
    /// Sets both limits (the maximum never below the minimum) and brings the scale within them.
    void setZoomScaleLimits(double minimum, double maximum);

    /// The top-left corner of the visible part, in content points.
    QPointF contentOffset() const { return contentOffset_; }
    /// Clamps to 0 .. content size − bounds size on each axis.
    void setContentOffset(QPointF offset);
    /// The picture's size at the current zoom.
    QSizeF contentSize() const;
    QSizeF boundsSize() const { return QSizeF(size()); }

signals:
    /// The scale, its limits or the view's size changed.
    void zoomChanged();
    /// The view changed size (before the owner refits its picture).
    void resized();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void layoutContent();
    bool canPan() const;

    ImageContentView *contentView_;
    double zoomScale_ = 1.0;
    double minimumZoomScale_ = 1.0;
    double maximumZoomScale_ = 1.0;
    QPointF contentOffset_;
    QPointF dragStart_;
    QPointF dragStartOffset_;
    bool dragging_ = false;
};

} // namespace orbiscribe
