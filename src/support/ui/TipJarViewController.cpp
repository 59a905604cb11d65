// Every amount is shown in the currency of its own locale.
#include "support/ui/TipJarViewController.h"

#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/AlertView.h"
#include "foundation/ui/ConfettiView.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/TextStyles.h"
#include "support/ui/detail/ScreenParts.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace orbiscribe {

namespace {

// This is the length, in seconds, passed to the confetti emitter for each thank-you.
constexpr double confettiSeconds = 5;

QLabel *bodyLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(preferredFont(TextStyle::body));
    // Leading alignment follows the layout direction, so text sits on the right in right-to-left
    // languages.
    label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    return label;
}

/// Places the alert in the middle of its parent, at least 32 points from either side.
class AlertPlacement final : public QObject
{
public:
    // The placement object is parented to the alert, so it is deleted with the alert and stops
    // filtering the parent then.
    AlertPlacement(AlertView &alert, QWidget &parent)
        : QObject(&alert)
        , alert_(alert)
        , parent_(parent)
    {
        parent_.installEventFilter(this);
        place();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter only reacts to the parent's resizes and returns false, so the parent still
        // handles every event itself.
        if (watched == &parent_ && event->type() == QEvent::Resize)
            place();
        return false;
    }

private:
    void place()
    {
        // The alert's width is its preferred width plus 80, capped so that 32 is left on each
        // side. For example, a hint of 300 in a 400-wide parent gives min(380, 336) = 336, placed
        // at x = (400 − 336) / 2 = 32.
        const int width = std::min(alert_.sizeHint().width() + 80, parent_.width() - 64);
        // If the alert reports no height for that width, its preferred height is used instead.
        const int height = alert_.heightForWidth(width) > 0 ? alert_.heightForWidth(width)
                                                            : alert_.sizeHint().height();
        alert_.setGeometry((parent_.width() - width) / 2, (parent_.height() - height) / 2, width,
                           height);
    }

    AlertView &alert_;
    QWidget &parent_;
};

} // namespace

std::optional<QString> formattedCurrency(const Decimal &amount, const Locale &locale)
{
    // An empty identifier, or one Qt cannot resolve to a language with a currency symbol, yields
    // no string. Callers then show no price or skip the amount.
    if (locale.identifier.empty())
        return std::nullopt;
    const QLocale qtLocale(QString::fromStdString(locale.identifier));
    // An unknown identifier falls back to the C locale, which has no currency.
    if (qtLocale.language() == QLocale::C || qtLocale.currencySymbol().isEmpty())
        return std::nullopt;
    // At least two decimals are kept. An amount of scale 0 such as 5 is shown with two, while one
    // of scale 3 keeps all three.
    return qtLocale.toCurrencyString(amount.toDouble(), qtLocale.currencySymbol(),
                                     std::max(amount.scale(), 2));
}

TipJarItemView::TipJarItemView(ThemeManager &themeManager, std::function<void()> tapAction,
                               QWidget *parent)
    : QWidget(parent)
    , titleLabel_(bodyLabel(this))
    , purchaseButton_(new QPushButton(this))
{
    purchaseButton_->setFlat(true);
    purchaseButton_->setFont(preferredFont(TextStyle::body));
    purchaseButton_->setCursor(Qt::PointingHandCursor);
    // The action is captured by value, so the button keeps its own copy for as long as it lives.
    connect(purchaseButton_, &QPushButton::clicked, this, [tapAction] { tapAction(); });
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(titleLabel_, 1);
    layout->addWidget(purchaseButton_);
    themeManager.subscribe(*this);
}

void TipJarItemView::apply(const Theme &theme)
{
    QPalette palette = purchaseButton_->palette();
    palette.setColor(QPalette::Button, toQColor(theme.background));
    palette.setColor(QPalette::ButtonText, toQColor(theme.button));
    purchaseButton_->setPalette(palette);
    setTextColor(*titleLabel_, toQColor(theme.label));
}

TipJarView::TipJarView(ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , scrollView_(nullptr)
    , messageLabel_(nullptr)
    , tipContainer_(nullptr)
    , tipLayout_(nullptr)
    , totalTipsLabel_(nullptr)
{
    auto *content = new QWidget;
    messageLabel_ = bodyLabel(content);
    messageLabel_->setWordWrap(true);
    messageLabel_->setText(text(LocalizedString::tipJarPleaseTipMessage));
    tipContainer_ = new QWidget(content);
    tipLayout_ = new QVBoxLayout(tipContainer_);
    // With the column's 16-point margin, the tip rows sit 32 points in from the screen's edges.
    tipLayout_->setContentsMargins(16, 0, 16, 0); // 32 from the content with its 16
    tipLayout_->setSpacing(8);
    totalTipsLabel_ = bodyLabel(content);
    totalTipsLabel_->setWordWrap(true);

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(messageLabel_);
    column->addWidget(tipContainer_);
    column->addWidget(totalTipsLabel_);
    column->addStretch(1);
    scrollView_ = addScrollingColumn(*this, content);
    themeManager.subscribe(*this);
}

void TipJarView::setTipJarItemViews(std::vector<TipJarItemView *> items)
{
    // Each old row is taken out of the layout, hidden at once and deleted later. Deferring the
    // deletion keeps a row alive if this runs from within one of its own signals.
    for (TipJarItemView *old : tipJarItemViews_) {
        tipLayout_->removeWidget(old);
        old->deleteLater();
        old->hide();
    }
    tipJarItemViews_ = std::move(items);
    // The view takes the new rows and reparents each into the tip container. Their order in the
    // layout is the vector's order.
    for (TipJarItemView *item : tipJarItemViews_) {
        item->setParent(tipContainer_);
        tipLayout_->addWidget(item);
        item->show();
    }
}

void TipJarView::apply(const Theme &theme)
{
    setBackgroundColor(*this, toQColor(theme.background));
    setTextColor(*messageLabel_, toQColor(theme.label));
    setTextColor(*totalTipsLabel_, toQColor(theme.label));
}

TipJarViewController::TipJarViewController(ThemeManager &themeManager, TipJarManager &tipJarManager,
                                           TimerFactory timerFactory, QWidget *parent)
    : QWidget(parent)
    , themeManager_(themeManager)
    , tipJarManager_(tipJarManager)
    , timerFactory_(std::move(timerFactory))
    , view_(new TipJarView(themeManager, this))
{
    setWindowTitle(text(LocalizedString::tipJarTitle));
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    bindPreviousTips();
    // Both subscriptions sort the tips by price with a stable sort, so equal prices keep the
    // manager's order. This also makes key command n match the nth row shown.
    tipJarManager_.availableTips()
        .sink([this](const AvailableTips &tips) {
            availableTips_ = tips;
            std::ranges::stable_sort(availableTips_, [](const auto &a, const auto &b) {
                return a->price() < b->price();
            });
            updateKeyCommands();
        })
        .store(cancellables_);
    tipJarManager_.availableTips()
        .sink([this](const AvailableTips &tips) {
            // The view's rows are rebuilt from a sorted copy; availableTips_ is filled by the
            // subscription above.
            AvailableTips sorted = tips;
            std::ranges::stable_sort(
                sorted, [](const auto &a, const auto &b) { return a->price() < b->price(); });
            std::vector<TipJarItemView *> items;
            for (const auto &tip : sorted)
                items.push_back(makeTipItem(tip));
            view_->setTipJarItemViews(std::move(items));
        })
        .store(cancellables_);
    tipJarManager_.purchaseResults()
        .sink([this](const PurchaseResult &result) { handlePurchaseResult(result); })
        .store(cancellables_);
}

TipJarViewController::~TipJarViewController()
{
    // The subscriptions end before the widgets they touch go.
    cancellables_.clear();
    previousTipsSubscriptions_.clear();
}

TipJarItemView *TipJarViewController::makeTipItem(std::shared_ptr<const AvailableTip> tip)
{
    const auto price = formattedCurrency(tip->price(), tip->priceLocale());
    QPointer<TipJarViewController> weakSelf(this);
    // A guarded pointer is captured, so a tap that arrives after the controller is gone does
    // nothing.
    auto *item = new TipJarItemView(themeManager_, [weakSelf, tip] {
        if (weakSelf)
            weakSelf->purchase(*tip);
    });
    item->titleLabel()->setText(QString::fromStdString(tip->title()));
    // A tip whose price cannot be formatted gets an empty button, and its accessible name is its
    // title alone rather than "title, price".
    item->purchaseButton()->setText(price.value_or(QString()));
    item->purchaseButton()->setAccessibleName(QString::fromStdString(tip->title()) +
                                              (price ? QStringLiteral(", ") + *price : QString()));
    return item;
}

void TipJarViewController::bindPreviousTips()
{
    // The old subscriptions are dropped before binding again, so each rebind, which happens after
    // every purchase result, replaces them rather than stacking them.
    previousTipsSubscriptions_.clear();
    QLabel *total = view_->totalTipsLabel();
    tipJarManager_.previousTips()
        ->sink([total](const std::vector<Tip> &tips) {
            QStringList amounts;
            for (const Tip &tip : tips)
                if (auto amount = formattedCurrency(tip.amount, tip.locale))
                    amounts.append(*amount);
            // Amounts that cannot be formatted are left out. If none remain, the text is cleared,
            // but the label is hidden only when the list of tips itself is empty.
            if (amounts.isEmpty()) {
                total->clear();
                return;
            }
            total->setText(QString::fromStdString(
                formatted(LocalizedString::tipJarAmountTippedMessage,
                          {QLocale().createSeparatedList(amounts).toStdString()})));
        })
        .store(previousTipsSubscriptions_);
    tipJarManager_.previousTips()
        ->sink([total](const std::vector<Tip> &tips) { total->setHidden(tips.empty()); })
        .store(previousTipsSubscriptions_);
}

void TipJarViewController::purchase(const AvailableTip &tip)
{
    // Every purchase button is disabled until a result arrives, so only one purchase is in flight
    // from this screen.
    setButtonsEnabled(false);
    tipJarManager_.purchase(tip);
}

void TipJarViewController::setButtonsEnabled(bool enabled)
{
    for (TipJarItemView *item : view_->tipJarItemViews())
        item->purchaseButton()->setEnabled(enabled);
}

void TipJarViewController::handlePurchaseResult(const PurchaseResult &result)
{
    // Whatever the outcome, the total is re-read and the buttons are enabled again.
    bindPreviousTips();
    setButtonsEnabled(true);
    if (result) {
        showThankYou(*result);
        return;
    }
    // A deferred purchase shows neither thanks nor an error alert.
    if (result.error().kind == PurchaseError::Kind::deferred)
        return;
    showPurchaseError();
}

void TipJarViewController::showThankYou(const Tip &tip)
{
    // The window, or the screen itself while it is not in one.
    QWidget *container = window();
    auto *confetti = new ConfettiView(timerFactory_, container);
    confetti->setGeometry(container->rect());
    auto *label = new QLabel(confetti);
    label->setFont(preferredFont(TextStyle::callout));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    setTextColor(*label, toQColor(themeManager_.theme().label));
    if (auto amount = formattedCurrency(tip.amount, tip.locale))
        label->setText(QString::fromStdString(
            formatted(LocalizedString::tipJarPurchased, {amount->toStdString()})));
    // The label is inset 32 on each side and centred vertically. For example, an 800 × 400
    // container gives a width of 336 at x = 32 and y = (400 − height) / 2; a container narrower
    // than 64 gives a width of 0.
    const int width = std::max(0, container->width() - 64);
    const int height = label->heightForWidth(width) > 0 ? label->heightForWidth(width)
                                                        : label->sizeHint().height();
    label->setGeometry(32, (container->height() - height) / 2, width, height);
    confetti->show();
    confetti->raise();

    std::vector<ConfettiView::Content> contents;
    const QColor colors[] = {QColor(255, 59, 48), QColor(255, 149, 0), QColor(255, 204, 0),
                             QColor(52, 199, 89), QColor(0, 122, 255), QColor(175, 82, 222)};
    // Three shapes times six colours gives eighteen contents, emitted together.
    for (const auto &shape : {ConfettiView::Shape::square(), ConfettiView::Shape::circle(),
                              ConfettiView::Shape::triangle()})
        for (const QColor &color : colors)
            contents.push_back(ConfettiView::ShapeContent{shape, color});
    confetti->emit_(contents, confettiSeconds);
}

void TipJarViewController::showPurchaseError()
{
    QPointer<TipJarViewController> weakSelf(this);
    auto *alert = new AlertView(LocalizedString::tipJarAlertTitle,
                                LocalizedString::tipJarAlertMessageUnableToPurchase,
                                LocalizedString::genericDismiss, themeManager_, [weakSelf] {
                                    // The callback does nothing if the controller is gone or its
                                    // alert has already been cleared.
                                    if (!weakSelf || !weakSelf->alertView_)
                                        return;
                                    weakSelf->alertView_->hide();
                                    weakSelf->alertView_->deleteLater();
                                    weakSelf->alertView_ = nullptr;
                                });
    alert->setParent(this);
    new AlertPlacement(*alert, *this);
    alert->show();
    alert->raise();
    // The new alert is shown before any older one is hidden and deleted, so at most one alert
    // remains.
    if (alertView_) {
        alertView_->hide();
        alertView_->deleteLater();
    }
    alertView_ = alert;
}

std::vector<KeyCommand> TipJarViewController::keyCommands()
{
    std::vector<KeyCommand> commands;
    // Only the first nine tips by price get commands. Tips with no formattable price are skipped
    // but keep their place, so if the second tip is unpriced, the commands are Ctrl+Shift+1 and
    // Ctrl+Shift+3.
    for (std::size_t i = 0; i < availableTips_.size() && i < 9; ++i) {
        const AvailableTip &tip = *availableTips_[i];
        const auto price = formattedCurrency(tip.price(), tip.priceLocale());
        if (!price)
            continue;
        const int position = int(i) + 1;
        KeyCommand command;
        // Position 1 maps to Key_1, up to Key_9 for position 9.
        command.input = Qt::Key(Qt::Key_0 + position);
        command.modifiers = Qt::ControlModifier | Qt::ShiftModifier;
        command.title = LocalizedString::tipJarPurchaseKeyCommand;
        command.discoverabilityTitle = LocalizedString::tipJarPurchaseKeyCommand;
        command.action = [this, position] { purchaseCommand(position); };
        commands.push_back(std::move(command));
    }
    return commands;
}

void TipJarViewController::updateKeyCommands()
{
    replaceKeyCommandActions(*this, keyActions_, keyCommands());
    // The titles name the tip and its price.
    for (QAction *action : keyActions_) {
        // The position is recovered from the shortcut's key, so Key_3 gives 3 and then index 2.
        // Every action here came from keyCommands, so its tip had a formattable price and the
        // optional can be dereferenced.
        const int position = action->shortcut()[0].key() - Qt::Key_0;
        const AvailableTip &tip = *availableTips_[std::size_t(position - 1)];
        const QString title = QString::fromStdString(
            formatted(LocalizedString::tipJarPurchaseKeyCommand, tip.title(),
                      formattedCurrency(tip.price(), tip.priceLocale())->toStdString()));
        action->setText(title);
        action->setToolTip(title);
    }
}

void TipJarViewController::purchaseCommand(int input)
{
    // Positions outside 1 to the number of tips are ignored.
    if (input < 1 || std::size_t(input) > availableTips_.size())
        return;
    purchase(*availableTips_[std::size_t(input - 1)]);
}

} // namespace orbiscribe
