// The one zooming, panning image view of the program: viewer, preview and processor screens.
#pragma once

#include "foundation/ui/KeyCommand.h"

#include <QImage>
#include <QWidget>

#include <vector>

class QAction;

namespace orbiscribe {

class ImageContentView;
class ZoomingScrollView;

/// Shows one picture fitted to the view, zooms from that fit up to where one picture pixel
/// covers (bounds ÷ picture) view pixels, and pans. Its key commands follow the zoom state and
/// act while the focus is inside the view. Callers put the picture into imageView() and then
/// call updateZoomScale. Main thread only.
class ImageView : public QWidget
{
    Q_OBJECT

public:
    static constexpr double zoomInFactor = 1.15;
    static constexpr double zoomOutFactor = 0.85;
    /// A scale closer than this to a limit counts as at the limit.
    static constexpr double limitTolerance = 0.001;

    explicit ImageView(QWidget *parent = nullptr);

    ZoomingScrollView *scrollView() const { return scrollView_; }
    ImageContentView *imageView() const { return imageView_; }
    /// The pan step as a fraction of the visible width or height.
    double adjustmentFactor() const { return adjustmentFactor_; }

    /// Fits the newly set picture: the scale that shows all of it becomes the minimum and the
    /// current scale. A null picture, an empty one, changes nothing. While the view has no
    /// size yet, the fit waits for the first size it gets.
    void updateZoomScale(const QImage &image);

    /// Rebuilt on every call from the zoom state.
    std::vector<KeyCommand> keyCommands() const;
    void zoomIn();
    void zoomOut();
    void panLeft();
    void panRight();
    void panUp();
    void panDown();

    bool isAtMinimumZoom() const;
    bool isAtMaximumZoom() const;

private:
    /// The six commands in their order, whatever the state.
    std::vector<KeyCommand> allKeyCommands() const;
    /// Computes the limits for the picture size and the view's bounds; `reset` starts at the fit.
    void fit(bool reset);
    void pan(double dx, double dy);
    void updateActions();

    ZoomingScrollView *scrollView_;
    ImageContentView *imageView_;
    double adjustmentFactor_ = 0.2;
    QSizeF fittedImageSize_;
    bool fitPending_ = false;
    std::vector<QAction *> actions_;
};

} // namespace orbiscribe
