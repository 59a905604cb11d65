// A labelled switch row: a tap anywhere on it flips the switch.
#pragma once

#include "foundation/ui/NamedRow.h"

#include <functional>

namespace orbiscribe {

/// Declared here so that moc never parses the text table's headers.
enum class LocalizedString;

class Switch;

/// The accessibility value is "On" or "Off" and follows every change made through the row.
/// Owners read and disable `switch_()` directly; changes made there show in the value only
/// after the next change through the row.
class NamedSwitch final : public NamedRow
{
    Q_OBJECT

public:
    using ActionHandler = std::function<void(Switch &)>;

    explicit NamedSwitch(QWidget *parent = nullptr);
    NamedSwitch(LocalizedString title, LocalizedString accessibilityLabel, bool isOn,
                ActionHandler handler, QWidget *parent = nullptr);

    Switch *switch_() const { return switchControl_; }
    /// The handler is read when the switch fires, so the latest one runs.
    void setActionHandler(ActionHandler handler) { actionHandler_ = std::move(handler); }

    /// Sets the switch without animation and updates the value; does not call the handler.
    void setOn(bool on);

    bool accessibilityActivate() override;

protected:
    void didTap() override;

private:
    void setUp();
    void controlAction();
    void updateAccessibilityValue();

    ActionHandler actionHandler_;
    Switch *switchControl_;
};

} // namespace orbiscribe
