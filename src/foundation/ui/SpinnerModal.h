// A translucent overlay with a large activity indicator, a title, a detail and a button.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "foundation/ui/AccessibleView.h"

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace orbiscribe {

class ActivityIndicator;
class CardView;
class ThemeManager;

/// Owners place it over their content, configure it and show or hide it; the indicator spins
/// exactly while the overlay is shown. Main thread only.
class SpinnerModal final : public AccessibleView, public ThemeSubscriber
{
    Q_OBJECT

public:
    struct ButtonDescription
    {
        QString title;
        QString accessibilityLabel;
        std::function<void()> action;
    };

    explicit SpinnerModal(ThemeManager &themeManager, QWidget *parent = nullptr);

    /// Shows the texts and starts the indicator. Without a button description the button is
    /// hidden (its earlier action stays, unreachable).
    void configure(const QString &title, const std::optional<QString> &detail,
                   const QString &accessibilityLabel,
                   std::optional<ButtonDescription> button = std::nullopt);

    void setVisible(bool visible) override;

    ActivityIndicator *spinner() const { return spinner_; }
    QLabel *titleLabel() const { return titleLabel_; }
    QLabel *detailLabel() const { return detailLabel_; }
    QPushButton *button() const { return button_; }
    CardView *stackViewContainer() const { return stackViewContainer_; }

    /// The button stays reachable inside the overlay's element while it is shown.
    std::vector<QWidget *> accessibilityElements() const override;
    /// Texts = label; card = cellColor; button title = button. The backdrop is not themed.
    void apply(const Theme &theme) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeManager &themeManager_;
    ActivityIndicator *spinner_;
    QLabel *titleLabel_;
    QLabel *detailLabel_;
    QPushButton *button_;
    CardView *stackViewContainer_;
    std::function<void()> action_;
};

} // namespace orbiscribe
