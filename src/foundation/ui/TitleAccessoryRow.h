// The untyped part of a title-accessory row: the title, the help text and the layout.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "foundation/ui/AccessibleView.h"

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace orbiscribe {

enum class LocalizedString;
class TitleButton;

/// A title on the leading side, a control on the trailing side and a help text that the
/// title shows and hides. Owners set the title, help and accessibility texts and wire the
/// control; they pass their theme on through apply. Main thread only.
class TitleAccessoryRow : public AccessibleView, public ThemeSubscriber
{
    Q_OBJECT

public:
    QWidget *stackView() const { return stackView_; }
    QWidget *verticalStackView() const { return verticalStackView_; }
    TitleButton *labelButton() const { return labelButton_; }
    QLabel *helpLabel() const { return helpLabel_; }

    std::optional<LocalizedString> helpText() const { return helpText_; }
    /// Sets the help label's text and the title's info symbol, which Tab reaches (a title without
    /// help is no Tab stop); never shows or hides the help.
    void setHelpText(std::optional<LocalizedString> helpText);

    std::function<bool()> onAccessibilityActivate;
    bool accessibilityActivate() override;

    /// Title = label; help = label; info symbol = button.
    void apply(const Theme &theme) override;

protected:
    explicit TitleAccessoryRow(QWidget *parent);

    /// Arranges the stacks with the accessory; runs once, before any configuration.
    virtual void layoutViews(QWidget &accessory);

private:
    QWidget *stackView_;
    QHBoxLayout *stackLayout_;
    QWidget *verticalStackView_;
    QVBoxLayout *verticalStackLayout_;
    TitleButton *labelButton_;
    QLabel *helpLabel_;
    std::optional<LocalizedString> helpText_;
};

} // namespace orbiscribe
