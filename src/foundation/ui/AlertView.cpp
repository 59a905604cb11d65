// Builds the alert card: a centred stack 8 points inside a rounded card.
#include "foundation/ui/AlertView.h"

#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/CardView.h"
#include "foundation/ui/LayoutHelpers.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/TextStyles.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orbiscribe {

// Corner radius of the card's painted background.
static constexpr double cornerRadius = 4;

// Labels start without a parent; the stack layout takes them over when they are added.
static QLabel *makeCentredLabel(TextStyle style)
{
    auto *label = new QLabel;
    label->setFont(preferredFont(style));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

AlertView::AlertView(LocalizedString title, LocalizedString message, LocalizedString actionTitle,
                     ThemeManager &themeManager, std::function<void()> action, QWidget *parent)
    : AccessibleView(parent)
    , titleLabel_(makeCentredLabel(TextStyle::headline))
    , messageLabel_(makeCentredLabel(TextStyle::body))
    , action_(new QPushButton)
    , title_(title)
    , run_(std::move(action))
{
    // A flat button with a pointing cursor and hover tracking, so the action draws as text without
    // a frame.
    action_->setFlat(true);
    action_->setFont(preferredFont(TextStyle::body));
    action_->setCursor(Qt::PointingHandCursor);
    action_->setAttribute(Qt::WA_Hover);

    titleLabel_->setText(text(title));
    messageLabel_->setText(text(message));
    action_->setText(text(actionTitle));
    // clicked runs the action only when one was given; an empty function leaves the button inert.
    connect(action_, &QPushButton::clicked, this, [this] {
        if (run_)
            run_();
    });
    // While held down (selected) the title turns grey; the theme colour returns on release.
    connect(action_, &QPushButton::pressed, this, [this] { setActionTitleColor(Qt::gray); });
    // Restores the colour last saved by apply, so a theme change made while the button is held
    // still ends in the right colour.
    connect(action_, &QPushButton::released, this,
            [this] { setActionTitleColor(actionTitleColor_); });

    auto *stack = new QWidget(this);
    auto *stackLayout = new QVBoxLayout(stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    stackLayout->setSpacing(8);
    // Wrapped labels span the stack (their text is centred); an aligned item would be given
    // its one-line width and lose the lines that wrap.
    stackLayout->addWidget(titleLabel_);
    stackLayout->addWidget(messageLabel_);
    stackLayout->addWidget(action_, 0, Qt::AlignHCenter);
    // Places the stack 8 points inside the card on every side.
    fillSuperview(*stack, {}, EdgeInsets::uniform(8));

    // As one element, the card hides its labels and button from assistive technology.
    setIsAccessibilityElement(true);
    setAccessibilityLabel(QString::fromStdString(formatted(
        LocalizedString::alertViewAccessibilityLabel, localized(title), localized(message))));
    setAccessibilityHint(QString::fromStdString(
        formatted(LocalizedString::alertViewAccessibilityHint, {localized(actionTitle)})));
    // With both traits the card is reported as a button and offers the press action, which runs
    // accessibilityActivate.
    setAccessibilityTraits(Trait::staticText | Trait::button);

    // Registers each command from keyCommands on the card, so Return works while the focus is
    // inside it.
    for (const KeyCommand &command : keyCommands())
        addKeyCommandAction(*this, command);

    // Subscribed last, because subscribe calls apply at once and apply needs both labels and the
    // button to exist.
    themeManager.subscribe(*this);
}

std::vector<KeyCommand> AlertView::keyCommands()
{
    // Return, titled with the alert's title; the lambda captures this, so the command must not
    // outlive the card.
    KeyCommand select;
    select.input = Qt::Key_Return;
    select.title = title_;
    select.discoverabilityTitle = title_;
    select.action = [this] { didSelectAction(); };
    return {select};
}

void AlertView::didSelectAction()
{
    // click emits pressed, released and clicked in turn, so the grey flash and the action both run
    // as they would for a real press.
    action_->click();
}

bool AlertView::accessibilityActivate()
{
    didSelectAction();
    // Always reports success, since the click is sent whether or not an action was given.
    return true;
}

void AlertView::apply(const Theme &theme)
{
    for (QLabel *label : {titleLabel_, messageLabel_}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, toQColor(theme.label));
        label->setPalette(palette);
    }
    actionTitleColor_ = toQColor(theme.button);
    // Keeps the title grey if a theme arrives while the button is held; the new colour shows on
    // release.
    setActionTitleColor(action_->isDown() ? QColor(Qt::gray) : actionTitleColor_);
    background_ = toQColor(theme.cellColor);
    // The card colour is only drawn in paintEvent, so a repaint is requested.
    update();
}

void AlertView::setActionTitleColor(const QColor &color)
{
    QPalette palette = action_->palette();
    palette.setColor(QPalette::ButtonText, color);
    action_->setPalette(palette);
}

void AlertView::paintEvent(QPaintEvent *)
{
    // Paints only the rounded card; the labels and button draw themselves above it.
    paintRoundedBackground(*this, background_, cornerRadius);
}

} // namespace orbiscribe
