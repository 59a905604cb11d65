// The tip jar: a request for a tip, the tips for sale, thanks, and the total given so far.
#pragma once

#include "foundation/ThemeSubscriber.h"
#include "foundation/ui/AlertView.h"
#include "foundation/ui/KeyCommand.h"
#include "platform/dispatch/AppleTimer.h"
#include "platform/reactive/AnyCancellable.h"
#include "support/TipJarManager.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orbiscribe {

class ThemeManager;

/// The amount in the currency of the locale; none when the locale names no currency.
std::optional<QString> formattedCurrency(const Decimal &amount, const Locale &locale);

/// One tip for sale: its title and a button with its price.
class TipJarItemView final : public QWidget, public ThemeSubscriber
{
    Q_OBJECT

public:
    TipJarItemView(ThemeManager &themeManager, std::function<void()> tapAction,
                   QWidget *parent = nullptr);

    QLabel *titleLabel() const { return titleLabel_; }
    QPushButton *purchaseButton() const { return purchaseButton_; }

    void apply(const Theme &theme) override;

private:
    QLabel *titleLabel_;
    QPushButton *purchaseButton_;
};

class TipJarView final : public QWidget, public ThemeSubscriber
{
    Q_OBJECT

public:
    explicit TipJarView(ThemeManager &themeManager, QWidget *parent = nullptr);

    QLabel *messageLabel() const { return messageLabel_; }
    QLabel *totalTipsLabel() const { return totalTipsLabel_; }
    const std::vector<TipJarItemView *> &tipJarItemViews() const { return tipJarItemViews_; }
    /// Replaces the items shown, in order.
    void setTipJarItemViews(std::vector<TipJarItemView *> items);

    void apply(const Theme &theme) override;

private:
    QScrollArea *scrollView_;
    QLabel *messageLabel_;
    QWidget *tipContainer_;
    QVBoxLayout *tipLayout_;
    std::vector<TipJarItemView *> tipJarItemViews_;
    QLabel *totalTipsLabel_;
};

/// Built anew each time the tip jar opens. A purchase disables every button until its outcome
/// arrives: thanks with confetti, a deferral (nothing more to show), or an inline alert.
/// Main thread.
class TipJarViewController final : public QWidget
{
    Q_OBJECT

public:
    /// The managers are borrowed for the life of the screen; the timers drive the confetti.
    TipJarViewController(ThemeManager &themeManager, TipJarManager &tipJarManager,
                         TimerFactory timerFactory, QWidget *parent = nullptr);
    ~TipJarViewController() override;

    TipJarView *tipJarView() const { return view_; }
    const AvailableTips &availableTips() const { return availableTips_; }
    AlertView *alertView() const { return alertView_; }

    /// One command per tip with a price that can be shown: Ctrl+Shift+1 buys the cheapest.
    std::vector<KeyCommand> keyCommands();
    void purchase(const AvailableTip &tip);
    /// The command's digit as a 1-based position in the tips; anything else does nothing.
    void purchaseCommand(int input);

private:
    void bindPreviousTips();
    TipJarItemView *makeTipItem(std::shared_ptr<const AvailableTip> tip);
    void handlePurchaseResult(const PurchaseResult &result);
    void showThankYou(const Tip &tip);
    void showPurchaseError();
    void updateKeyCommands();
    void setButtonsEnabled(bool enabled);

    ThemeManager &themeManager_;
    TipJarManager &tipJarManager_;
    TimerFactory timerFactory_;
    TipJarView *view_;
    std::vector<AnyCancellable> cancellables_;
    std::vector<AnyCancellable> previousTipsSubscriptions_;
    AvailableTips availableTips_;
    QPointer<AlertView> alertView_;
    std::vector<QAction *> keyActions_;
};

} // namespace orbiscribe
