// The one zooming, panning image view of the program: viewer, preview and processor screens.
#include "library/ui/ImageView.h"

#include "foundation/LocalizedString.h"
#include "foundation/ui/LayoutHelpers.h"
#include "library/ui/ZoomingScrollView.h"

#include <QAction>

#include <algorithm>
#include <cmath>

namespace orbiscribe {

ImageView::ImageView(QWidget *parent)
    : QWidget(parent)
    , scrollView_(new ZoomingScrollView(this))
    , imageView_(scrollView_->contentView())
{
    setFocusPolicy(Qt::StrongFocus);
    fillSuperview(*scrollView_);

    connect(scrollView_, &ZoomingScrollView::zoomChanged, this, &ImageView::updateActions);
    connect(scrollView_, &ZoomingScrollView::resized, this, [this] {
        // A new size keeps the picture fitted when it was fitted, else only the limits change.
        if (fitPending_ || isAtMinimumZoom())
            fit(/*reset=*/true);
        else
            fit(/*reset=*/false);
    });

    // Every command the view can offer; updateActions enables those present.
    for (const KeyCommand &command : allKeyCommands())
        actions_.push_back(addKeyCommandAction(*this, command));
    // Ctrl+= zooms in too: on most keyboards "+" needs Shift.
    KeyCommand equal = allKeyCommands().front();
    equal.input = Qt::Key_Equal;
    actions_.push_back(addKeyCommandAction(*this, equal));
    updateActions();
}

void ImageView::updateZoomScale(const QImage &image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return;
    fittedImageSize_ = QSizeF(image.size());
    fit(/*reset=*/true);
}

void ImageView::fit(bool reset)
{
    const QSizeF bounds = scrollView_->boundsSize();
    const QSizeF picture = fittedImageSize_;
    if (picture.isEmpty())
        return;
    // Not laid out yet: fit once the view has a size, never dividing by zero.
    if (bounds.width() <= 0 || bounds.height() <= 0) {
        fitPending_ = true;
        return;
    }
    fitPending_ = false;
    const double minimum =
        std::min(bounds.width() / picture.width(), bounds.height() / picture.height());
    const double maximum =
        std::min(picture.width() / bounds.width(), picture.height() / bounds.height());
    // A picture smaller than the view keeps its maximum at the minimum, so the range is never
    // upside down.
    scrollView_->setZoomScaleLimits(minimum, std::max(minimum, maximum));
    if (reset) {
        scrollView_->setZoomScale(minimum);
        scrollView_->setContentOffset(QPointF(0, 0));
    }
}

bool ImageView::isAtMinimumZoom() const
{
    return std::abs(scrollView_->minimumZoomScale() - scrollView_->zoomScale()) < limitTolerance;
}

bool ImageView::isAtMaximumZoom() const
{
    return std::abs(scrollView_->maximumZoomScale() - scrollView_->zoomScale()) < limitTolerance;
}

std::vector<KeyCommand> ImageView::allKeyCommands() const
{
    std::vector<KeyCommand> commands;
    auto *self = const_cast<ImageView *>(this);
    const auto add = [&](Qt::Key input, Qt::KeyboardModifiers modifiers, LocalizedString title,
                         void (ImageView::*run)()) {
        KeyCommand command;
        command.input = input;
        command.modifiers = modifiers;
        command.title = title;
        command.discoverabilityTitle = title;
        command.action = [self, run] { (self->*run)(); };
        commands.push_back(command);
    };
    add(Qt::Key_Plus, Qt::ControlModifier, LocalizedString::imageViewKeyCommandZoomIn,
        &ImageView::zoomIn);
    add(Qt::Key_Minus, Qt::ControlModifier, LocalizedString::imageViewKeyCommandZoomOut,
        &ImageView::zoomOut);
    add(Qt::Key_Left, Qt::NoModifier, LocalizedString::imageViewKeyCommandPanLeft,
        &ImageView::panLeft);
    add(Qt::Key_Right, Qt::NoModifier, LocalizedString::imageViewKeyCommandPanRight,
        &ImageView::panRight);
    add(Qt::Key_Up, Qt::NoModifier, LocalizedString::imageViewKeyCommandPanUp, &ImageView::panUp);
    add(Qt::Key_Down, Qt::NoModifier, LocalizedString::imageViewKeyCommandPanDown,
        &ImageView::panDown);
    return commands;
}

std::vector<KeyCommand> ImageView::keyCommands() const
{
    // Zoom-in until the maximum; zoom-out and the pans above the minimum.
    const bool atMinimum = isAtMinimumZoom();
    const bool atMaximum = isAtMaximumZoom();
    std::vector<KeyCommand> commands;
    for (KeyCommand &command : allKeyCommands()) {
        const bool present = command.input == Qt::Key_Plus ? !atMaximum : !atMinimum;
        if (present)
            commands.push_back(std::move(command));
    }
    return commands;
}

void ImageView::zoomIn()
{
    if (std::abs(scrollView_->maximumZoomScale() - scrollView_->zoomScale()) <= limitTolerance)
        return;
    scrollView_->setZoomScale(scrollView_->zoomScale() * zoomInFactor);
}

void ImageView::zoomOut()
{
    if (isAtMinimumZoom())
        return;
    scrollView_->setZoomScale(scrollView_->zoomScale() * zoomOutFactor);
}

void ImageView::panLeft()
{
    pan(-adjustmentFactor_ * scrollView_->boundsSize().width(), 0);
}

void ImageView::panRight()
{
    pan(adjustmentFactor_ * scrollView_->boundsSize().width(), 0);
}

void ImageView::panUp()
{
    pan(0, -adjustmentFactor_ * scrollView_->boundsSize().height());
}

void ImageView::panDown()
{
    pan(0, adjustmentFactor_ * scrollView_->boundsSize().height());
}

/// The scroll view keeps the offset within the content, which makes the steps at the edges
/// land exactly on them.
void ImageView::pan(double dx, double dy)
{
    if (isAtMinimumZoom())
        return;
    scrollView_->setContentOffset(scrollView_->contentOffset() + QPointF(dx, dy));
}

void ImageView::updateActions()
{
    std::vector<KeyCommand> present = keyCommands();
    // The second zoom-in key follows the first.
    if (std::ranges::any_of(present, [](const KeyCommand &c) { return c.input == Qt::Key_Plus; })) {
        KeyCommand equal;
        equal.input = Qt::Key_Equal;
        equal.modifiers = Qt::ControlModifier;
        present.push_back(equal);
    }
    updateKeyCommandActions(actions_, present);
}

} // namespace orbiscribe
