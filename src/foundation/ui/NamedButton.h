// A labelled button row: the button and a tap anywhere on the row run the handler.
#pragma once

#include "foundation/ui/NamedRow.h"

#include <QIcon>

#include <functional>
#include <optional>

class QPushButton;

namespace orbiscribe {

/// Declared here so that moc never parses the text table's headers.
enum class LocalizedString;

class NamedButton final : public NamedRow
{
    Q_OBJECT

public:
    using ActionHandler = std::function<void()>;

    explicit NamedButton(QWidget *parent = nullptr);
    /// Without a button title or image the button stays empty and the row still taps.
    NamedButton(LocalizedString title, LocalizedString accessibilityLabel,
                std::optional<LocalizedString> buttonTitle, const QIcon &image,
                ActionHandler handler, QWidget *parent = nullptr);

    QPushButton *button() const { return button_; }
    void setActionHandler(ActionHandler handler) { actionHandler_ = std::move(handler); }

    bool accessibilityActivate() override;
    /// Caption colour = label; button title colour = button.
    void apply(const Theme &theme) override;

protected:
    void didTap() override;

private:
    void controlAction();

    ActionHandler actionHandler_;
    QPushButton *button_;
};

} // namespace orbiscribe
