// An inline alert card: title, message and one action, placed by a screen over its content.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "foundation/ui/AccessibleView.h"
#include "foundation/ui/KeyCommand.h"

#include <functional>

class QAction;
class QLabel;
class QPushButton;

namespace orbiscribe {

class ThemeManager;

/// One accessibility element whose label holds the title and the message and whose hint
/// names the action. Return, while the focus is inside the card, runs the action. Lives until
/// its owner removes it, usually in the action. Main thread only.
class AlertView final : public AccessibleView, public ThemeSubscriber
{
    Q_OBJECT

public:
    AlertView(LocalizedString title, LocalizedString message, LocalizedString actionTitle,
              ThemeManager &themeManager, std::function<void()> action, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return titleLabel_; }
    QLabel *messageLabel() const { return messageLabel_; }
    QPushButton *action() const { return action_; }
    LocalizedString title() const { return title_; }

    std::vector<KeyCommand> keyCommands();
    /// Sends the button's click, which runs the action.
    void didSelectAction();
    bool accessibilityActivate() override;
    /// Texts = label; button title = button (grey while held down); card = cellColor.
    void apply(const Theme &theme) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setActionTitleColor(const QColor &color);

    QLabel *titleLabel_;
    QLabel *messageLabel_;
    QPushButton *action_;
    LocalizedString title_;
    std::function<void()> run_;
    QColor actionTitleColor_;
    QColor background_;
};

} // namespace orbiscribe
