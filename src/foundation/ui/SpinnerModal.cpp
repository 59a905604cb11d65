// Builds the overlay: a centred card 16 points from the sides, holding a stack.
#include "foundation/ui/SpinnerModal.h"

#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/ActivityIndicator.h"
#include "foundation/ui/CardView.h"
#include "foundation/ui/LayoutHelpers.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/TextStyles.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orbiscribe {

/// The system background (black in the dark appearance) at half opacity.
static const QColor backdropColor(0, 0, 0, 128);

// Each stack label wraps and centres its text, so a long title or detail makes the card taller
// instead of wider. The identifier becomes the label's object name.
static QLabel *makeLabel(TextStyle style, const char *identifier)
{
    auto *label = new QLabel;
    label->setFont(preferredFont(style));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName(QString::fromLatin1(identifier));
    return label;
}

SpinnerModal::SpinnerModal(ThemeManager &themeManager, QWidget *parent)
    : AccessibleView(parent)
    , themeManager_(themeManager)
    , spinner_(new ActivityIndicator)
    , titleLabel_(makeLabel(TextStyle::headline, "spinnerModal.title"))
    , detailLabel_(makeLabel(TextStyle::body, "spinnerModal.detail"))
    , button_(new QPushButton)
    , stackViewContainer_(new CardView(nullptr, 4))
{
    spinner_->setObjectName(QStringLiteral("spinnerModal.spinner"));
    button_->setObjectName(QStringLiteral("spinnerModal.button"));
    button_->setFlat(true);
    button_->setFont(preferredFont(TextStyle::body));
    button_->setCursor(Qt::PointingHandCursor);

    // Subscribing registers this view as a ThemeSubscriber. The label, card and button colours are
    // set only in apply(), not in this constructor.
    themeManager_.subscribe(*this);

    // The stack is a child of the card, and its layout spaces the spinner, title, detail and
    // button 8 apart with no outer margins.
    auto *stack = new QWidget(stackViewContainer_);
    auto *stackLayout = new QVBoxLayout(stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    stackLayout->setSpacing(8);
    // Wrapped labels span the stack (their text is centred); the others sit in the middle.
    stackLayout->addWidget(spinner_, 0, Qt::AlignHCenter);
    stackLayout->addWidget(titleLabel_);
    stackLayout->addWidget(detailLabel_);
    stackLayout->addWidget(button_, 0, Qt::AlignHCenter);

    // The card must be a child of this view before centerInSuperview and the constraints below,
    // because they tie it to its parent.
    stackViewContainer_->setParent(this);
    centerInSuperview(*stackViewContainer_);
    // The leading and trailing constraints keep the card at least 16 inside each side, and
    // centring keeps it in the middle. In a 300-wide overlay the card is at most 268 wide, and
    // narrower content leaves it narrower.
    activate(layoutConstraint(*stackViewContainer_, LayoutAttribute::leading,
                              LayoutRelation::greaterThanOrEqual, this, LayoutAttribute::leading, 1,
                              16));
    activate(layoutConstraint(*stackViewContainer_, LayoutAttribute::trailing,
                              LayoutRelation::lessThanOrEqual, this, LayoutAttribute::trailing, 1,
                              -16));
    // The stack fills the card with 16 on every side, so the card's size follows its contents.
    fillSuperview(*stack, {}, EdgeInsets::uniform(16));

    // The lambda reads action_ at click time, so the action from the latest configure call with a
    // button runs. An empty action does nothing.
    connect(button_, &QPushButton::clicked, this, [weakSelf = QPointer<SpinnerModal>(this)] {
        if (weakSelf && weakSelf->action_)
            weakSelf->action_();
    });

    // The whole overlay reads as one static, not-enabled element labelled by configure;
    // accessibilityElements exposes only the button inside it.
    setIsAccessibilityElement(true);
    setAccessibilityTraits(Trait::notEnabled | Trait::staticText);
}

void SpinnerModal::configure(const QString &title, const std::optional<QString> &detail,
                             const QString &accessibilityLabel,
                             std::optional<ButtonDescription> button)
{
    titleLabel_->setText(title);
    // Without a detail, the label is emptied and hidden, so it takes no row or spacing in the
    // stack.
    detailLabel_->setText(detail.value_or(QString()));
    detailLabel_->setHidden(!detail.has_value());
    setAccessibilityLabel(accessibilityLabel);
    // Starting here does not depend on visibility; a later setVisible(false) stops the spinner
    // again.
    spinner_->startAnimating();
    if (!button) {
        button_->setHidden(true);
        return;
    }
    button_->setHidden(false);
    button_->setText(button->title);
    button_->setAccessibleName(button->accessibilityLabel);
    // action_ is replaced only when a button is given.
    action_ = std::move(button->action);
}

void SpinnerModal::setVisible(bool visible)
{
    // The base call comes first so that isHidden() reflects the new state. For example, hide()
    // leads here with false, and the spinner stops.
    AccessibleView::setVisible(visible);
    if (isHidden())
        spinner_->stopAnimating();
    else
        spinner_->startAnimating();
}

std::vector<QWidget *> SpinnerModal::accessibilityElements() const
{
    // While the button is hidden, the overlay exposes no inner elements.
    if (button_->isHidden())
        return {};
    return {button_};
}

void SpinnerModal::apply(const Theme &theme)
{
    for (QLabel *label : {titleLabel_, detailLabel_}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, toQColor(theme.label));
        label->setPalette(palette);
    }
    stackViewContainer_->setColor(toQColor(theme.cellColor));
    QPalette palette = button_->palette();
    palette.setColor(QPalette::ButtonText, toQColor(theme.button));
    button_->setPalette(palette);
}

void SpinnerModal::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Every paint covers the whole overlay with translucent black, which dims the content beneath.
    // The card paints on top as a child.
    painter.fillRect(rect(), backdropColor);
}

} // namespace orbiscribe
