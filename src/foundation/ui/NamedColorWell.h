// A labelled colour well row: a tap on the row moves the focus to the well.
#pragma once

#include "foundation/ui/NamedRow.h"

#include <QColor>

#include <functional>

namespace orbiscribe {

/// Declared here so that moc never parses the text table's headers.
enum class LocalizedString;

class ColorWell;

/// The accessibility value is the well's own, copied at setup and after each pick.
class NamedColorWell final : public NamedRow
{
    Q_OBJECT

public:
    using ActionHandler = std::function<void(ColorWell &)>;

    explicit NamedColorWell(QWidget *parent = nullptr);
    NamedColorWell(LocalizedString title, LocalizedString accessibilityLabel,
                   const QColor &selectedColor, ActionHandler handler, QWidget *parent = nullptr);

    ColorWell *colorWell() const { return colorWell_; }
    void setActionHandler(ActionHandler handler) { actionHandler_ = std::move(handler); }

    bool accessibilityActivate() override;

protected:
    void didTap() override;

private:
    void controlAction();

    ActionHandler actionHandler_;
    ColorWell *colorWell_;
};

} // namespace orbiscribe
