// The switch row: the control action and the row's tap end in the same place.
#include "foundation/ui/NamedSwitch.h"

#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/Switch.h"

#include <QLabel>

namespace orbiscribe {

NamedSwitch::NamedSwitch(QWidget *parent)
    : NamedRow(parent)
    , switchControl_(new Switch)
{
    setUp();
}

NamedSwitch::NamedSwitch(LocalizedString title, LocalizedString accessibilityLabel, bool isOn,
                         ActionHandler handler, QWidget *parent)
    : NamedSwitch(parent)
{
    label()->setText(text(title));
    setAccessibilityLabel(text(accessibilityLabel));
    actionHandler_ = std::move(handler);
    // The switch is set without animation before the value is recomputed, so the row starts out
    // reading its initial state.
    switchControl_->setOn(isOn, /*animated=*/false);
    updateAccessibilityValue();
}

void NamedSwitch::setUp()
{
    setUpRow(*switchControl_, /*interactive=*/true);
    connect(switchControl_, &Switch::valueChanged, this, &NamedSwitch::controlAction);
    updateAccessibilityValue();
}

void NamedSwitch::setOn(bool on)
{
    switchControl_->setOn(on, /*animated=*/false);
    updateAccessibilityValue();
}

void NamedSwitch::controlAction()
{
    // The accessibility value changes before the handler runs, so it already shows the new state
    // while the handler runs.
    updateAccessibilityValue();
    if (actionHandler_)
        actionHandler_(*switchControl_);
}

void NamedSwitch::didTap()
{
    // The flip is animated, and sendValueChanged then reports it as a change of the switch, which
    // ends in the same controlAction as a direct toggle.
    switchControl_->setOn(!switchControl_->isOn(), /*animated=*/true);
    switchControl_->sendValueChanged();
}

bool NamedSwitch::accessibilityActivate()
{
    // Without a handler the switch stays as it is and false is returned; with one the switch
    // flips, the value updates and the handler is called directly.
    if (!actionHandler_)
        return false;
    switchControl_->setOn(!switchControl_->isOn(), /*animated=*/true);
    updateAccessibilityValue();
    actionHandler_(*switchControl_);
    return true;
}

void NamedSwitch::updateAccessibilityValue()
{
    setAccessibilityValue(text(switchControl_->isOn()
                                   ? LocalizedString::namedSwitchAccessibilityValueOn
                                   : LocalizedString::namedSwitchAccessibilityValueOff));
}

} // namespace orbiscribe
