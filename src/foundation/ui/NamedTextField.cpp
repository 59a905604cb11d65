// The text-field row: each edit runs the handler, then the row takes the field's text.
#include "foundation/ui/NamedTextField.h"

#include "foundation/ui/TextStyles.h"

#include <QLineEdit>

namespace orbiscribe {

NamedTextField::NamedTextField(QWidget *parent)
    : NamedRow(parent)
    , textField_(new QLineEdit)
{
    textField_->setFont(preferredFont(TextStyle::body));
    setUpRow(*textField_, /*interactive=*/true, /*controlWidth=*/100);
    connect(textField_, &QLineEdit::textEdited, this, &NamedTextField::controlAction);
    setAccessibilityValue(textField_->text());
}

void NamedTextField::controlAction()
{
    if (actionHandler_)
        actionHandler_(*textField_);
    setAccessibilityValue(textField_->text());
}

void NamedTextField::didTap()
{
    textField_->setFocus(Qt::MouseFocusReason);
}

bool NamedTextField::accessibilityActivate()
{
    textField_->setFocus(Qt::OtherFocusReason);
    return true;
}

} // namespace orbiscribe
