// A labelled text field row: a tap on the row moves the focus to the field.
#pragma once

#include "foundation/ui/NamedRow.h"

#include <functional>

class QLineEdit;

namespace orbiscribe {

/// The accessibility value is the field's text, copied at setup and after each edit. Owners
/// fill in the texts.
class NamedTextField final : public NamedRow
{
    Q_OBJECT

public:
    using ActionHandler = std::function<void(QLineEdit &)>;

    explicit NamedTextField(QWidget *parent = nullptr);

    QLineEdit *textField() const { return textField_; }
    void setActionHandler(ActionHandler handler) { actionHandler_ = std::move(handler); }

    bool accessibilityActivate() override;

protected:
    void didTap() override;

private:
    void controlAction();

    ActionHandler actionHandler_;
    QLineEdit *textField_;
};

} // namespace orbiscribe
