// The settings-style rows: a caption on the leading side and one control on the trailing side.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "foundation/ui/AccessibleView.h"

class QLabel;

namespace orbiscribe {

/// The shared part of every labelled row: the caption, the layout beside the control, one
/// accessibility element, and, for interactive rows, a tap anywhere on the row. A tap counts
/// when the press ends (is released) inside the row. Main thread only.
class NamedRow : public AccessibleView, public ThemeSubscriber
{
    Q_OBJECT

public:
    QLabel *label() const { return label_; }

    /// Caption colour = the theme's label colour.
    void apply(const Theme &theme) override;

protected:
    explicit NamedRow(QWidget *parent);

    /// Adds the label and `control` side by side, 8 points apart (the gap gives way at 750),
    /// with an optional control width at 749, and makes the row one element; interactive rows
    /// take the button trait and the tap.
    void setUpRow(QWidget &control, bool interactive, std::optional<double> controlWidth = {});
    /// Makes the whole row the tap target.
    void enableTap();
    /// The tap recogniser's target, when the gesture ends.
    virtual void didTap() {}

    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *label_;
    bool tapEnabled_ = false;
    bool tapInProgress_ = false;
};

} // namespace orbiscribe
