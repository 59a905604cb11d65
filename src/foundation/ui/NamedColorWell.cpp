// The colour-well row: the handler runs first, then the row takes the well's value.
#include "foundation/ui/NamedColorWell.h"

#include "foundation/ui/ColorWell.h"
#include "foundation/ui/LocalizedText.h"

#include <QLabel>

namespace orbiscribe {

NamedColorWell::NamedColorWell(QWidget *parent)
    : NamedRow(parent)
    , colorWell_(new ColorWell)
{
    setUpRow(*colorWell_, /*interactive=*/true);
    connect(colorWell_, &ColorWell::valueChanged, this, &NamedColorWell::controlAction);
    setAccessibilityValue(colorWell_->accessibilityValue());
}

NamedColorWell::NamedColorWell(LocalizedString title, LocalizedString accessibilityLabel,
                               const QColor &selectedColor, ActionHandler handler, QWidget *parent)
    : NamedColorWell(parent)
{
    label()->setText(text(title));
    setAccessibilityLabel(text(accessibilityLabel));
    colorWell_->setSelectedColor(selectedColor);
    // The value copied at setup named the well's initial colour, not the one just given.
    setAccessibilityValue(colorWell_->accessibilityValue());
    actionHandler_ = std::move(handler);
}

void NamedColorWell::controlAction()
{
    if (actionHandler_)
        actionHandler_(*colorWell_);
    setAccessibilityValue(colorWell_->accessibilityValue());
}

void NamedColorWell::didTap()
{
    colorWell_->setFocus(Qt::MouseFocusReason);
}

bool NamedColorWell::accessibilityActivate()
{
    colorWell_->setFocus(Qt::OtherFocusReason);
    return true;
}

} // namespace orbiscribe
