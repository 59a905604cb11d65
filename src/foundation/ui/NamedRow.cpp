// Lays out a labelled row and turns a completed press on it into a tap.
#include "foundation/ui/NamedRow.h"

#include "foundation/Theme.h"
#include "foundation/ui/LayoutHelpers.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/TextStyles.h"

#include <QLabel>
#include <QMouseEvent>

namespace orbiscribe {

// The label stays unparented until a subclass lays it out beside its control.
NamedRow::NamedRow(QWidget *parent)
    : AccessibleView(parent)
    , label_(new QLabel)
{
    label_->setFont(preferredFont(TextStyle::body));
    label_->setWordWrap(true);
}

void NamedRow::setUpRow(QWidget &control, bool interactive, std::optional<double> controlWidth)
{
    label_->setParent(this);
    control.setParent(this);
    fillSuperview(*label_, Edge::trailing);
    fillSuperview(control, Edge::leading);
    // Example: with controlWidth 100 at 749 and the gap at 750, a tight row first narrows the
    // control below 100 points, and only then closes the gap.
    pin(control, Edge::leading, *label_, Edge::trailing, 8, layoutPriorityDefaultHigh);
    if (controlWidth)
        constrainDimension(control, Dimension::horizontal, *controlWidth, 749);
    if (interactive)
        setAccessibilityTraits(Trait::button);
    setIsAccessibilityElement(true);
    if (interactive)
        enableTap();
}

void NamedRow::enableTap()
{
    tapEnabled_ = true;
    setCursor(Qt::PointingHandCursor);
}

void NamedRow::apply(const Theme &theme)
{
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, toQColor(theme.label));
    label_->setPalette(palette);
}

void NamedRow::mousePressEvent(QMouseEvent *event)
{
    // Presses on rows without tap, and presses with buttons other than the left one, go to the
    // base class untouched.
    if (!tapEnabled_ || event->button() != Qt::LeftButton) {
        AccessibleView::mousePressEvent(event);
        return;
    }
    tapInProgress_ = true;
    event->accept();
}

void NamedRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (!tapInProgress_ || event->button() != Qt::LeftButton) {
        AccessibleView::mouseReleaseEvent(event);
        return;
    }
    tapInProgress_ = false;
    event->accept();
    // Every left release clears the tap, but didTap runs only if the pointer is still inside the
    // row, so dragging out cancels it.
    if (rect().contains(event->position().toPoint()))
        didTap();
}

} // namespace orbiscribe
