// The button row keeps its caption centred on the button and inside the row.
#include "foundation/ui/NamedButton.h"

#include "foundation/Theme.h"
#include "foundation/ui/LayoutHelpers.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/TextStyles.h"

#include <QLabel>
#include <QPushButton>

namespace orbiscribe {

// The button and NamedRow's caption are both parented here; unlike rows built with setUpRow, the
// caption is centred vertically on the button and only kept inside the row's top and bottom.
NamedButton::NamedButton(QWidget *parent)
    : NamedRow(parent)
    , button_(new QPushButton)
{
    QLabel &caption = *label();
    caption.setParent(this);
    button_->setParent(this);
    button_->setFlat(true);
    button_->setFont(preferredFont(TextStyle::body));
    // The button keeps its own width at the trailing end; the caption takes the rest.
    setContentHuggingPriority(*button_, Qt::Horizontal, layoutPriorityDefaultHigh);
    setTranslatesAutoresizingMaskIntoConstraints(caption, false);
    setTranslatesAutoresizingMaskIntoConstraints(*button_, false);
    // The caption is pinned to the leading edge and may sit anywhere between the row's top and
    // bottom, while its centre line follows the button's.
    activate(layoutConstraint(caption, LayoutAttribute::leading, LayoutRelation::equal, this,
                              LayoutAttribute::leading, 1, 0));
    activate(layoutConstraint(caption, LayoutAttribute::top, LayoutRelation::greaterThanOrEqual,
                              this, LayoutAttribute::top, 1, 0));
    activate(layoutConstraint(caption, LayoutAttribute::bottom, LayoutRelation::lessThanOrEqual,
                              this, LayoutAttribute::bottom, 1, 0));
    activate(layoutConstraint(caption, LayoutAttribute::centerY, LayoutRelation::equal, button_,
                              LayoutAttribute::centerY, 1, 0));
    // The button fills the row except on its leading edge, which sits 8 points after the caption
    // at default-high priority, so the gap gives way before the required edges.
    fillSuperview(*button_, Edge::leading);
    pin(*button_, Edge::leading, caption, Edge::trailing, 8, layoutPriorityDefaultHigh);
    button_->setCursor(Qt::PointingHandCursor);
    button_->setAttribute(Qt::WA_Hover);
    // A click on the button and a tap on the row both reach controlAction, so either one runs the
    // handler once.
    connect(button_, &QPushButton::clicked, this, &NamedButton::controlAction);
    setAccessibilityTraits(Trait::button);
    setIsAccessibilityElement(true);
    setCursor(Qt::PointingHandCursor);
    enableTap();
}

NamedButton::NamedButton(LocalizedString title, LocalizedString accessibilityLabel,
                         std::optional<LocalizedString> buttonTitle, const QIcon &image,
                         ActionHandler handler, QWidget *parent)
    : NamedButton(parent)
{
    label()->setText(text(title));
    setAccessibilityLabel(text(accessibilityLabel));
    button_->setText(buttonTitle ? text(*buttonTitle) : QString());
    button_->setIcon(image);
    actionHandler_ = std::move(handler);
}

void NamedButton::controlAction()
{
    if (actionHandler_)
        actionHandler_();
}

void NamedButton::didTap()
{
    controlAction();
}

// With no handler set, false is returned to report that nothing ran.
bool NamedButton::accessibilityActivate()
{
    if (!actionHandler_)
        return false;
    actionHandler_();
    return true;
}

void NamedButton::apply(const Theme &theme)
{
    // The base colours the caption; the button title then takes the theme's button colour.
    NamedRow::apply(theme);
    QPalette palette = button_->palette();
    palette.setColor(QPalette::ButtonText, toQColor(theme.button));
    button_->setPalette(palette);
}

} // namespace orbiscribe
