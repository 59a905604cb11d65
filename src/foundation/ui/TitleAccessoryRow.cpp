// Builds the row's two stacks and the title's show-and-hide action for the help text.
#include "foundation/ui/TitleAccessoryRow.h"

#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ui/LayoutHelpers.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/TextStyles.h"
#include "foundation/ui/TitleButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace orbiscribe {

// Each child widget is created without a parent. The layouts adopt them as they are added in
// layoutViews, and layoutViews also gives verticalStackView_ its parent.
TitleAccessoryRow::TitleAccessoryRow(QWidget *parent)
    : AccessibleView(parent)
    , stackView_(new QWidget)
    , stackLayout_(new QHBoxLayout(stackView_))
    , verticalStackView_(new QWidget)
    , verticalStackLayout_(new QVBoxLayout(verticalStackView_))
    , labelButton_(new TitleButton)
    , helpLabel_(new QLabel)
{
    stackLayout_->setContentsMargins(0, 0, 0, 0);
    verticalStackLayout_->setContentsMargins(0, 0, 0, 0);
    verticalStackLayout_->setSpacing(8);
    labelButton_->setFont(preferredFont(TextStyle::body));
    labelButton_->setFocusPolicy(Qt::NoFocus); // until it has help to show
    // Stored as a property on the title, read only by the constraint solver's intrinsic-size
    // equations.
    setContentHuggingPriority(*labelButton_, Qt::Horizontal, layoutPriorityDefaultHigh);
    helpLabel_->setFont(preferredFont(TextStyle::callout));
    helpLabel_->setWordWrap(true);
    helpLabel_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // Starts hidden. Neither setHelpText nor apply changes its visibility; only a click on the
    // title does.
    helpLabel_->setHidden(true);
}

void TitleAccessoryRow::layoutViews(QWidget &accessory)
{
    setIsAccessibilityElement(true);
    // The stack is given its parent first, so that it has a parent to be fitted to.
    verticalStackView_->setParent(this);
    fillSuperview(*verticalStackView_);
    verticalStackLayout_->addWidget(stackView_);
    verticalStackLayout_->addWidget(helpLabel_);
    // Equal spacing between two items: the title at the leading end, the control at the other.
    stackLayout_->addWidget(labelButton_, 1, Qt::AlignTop);
    stackLayout_->addSpacing(4);
    stackLayout_->addWidget(&accessory, 0, Qt::AlignTop | Qt::AlignRight);
    // The lambda holds a QPointer rather than this, and checks it before touching the row. While
    // no help text is set, a click does nothing, so the label cannot open with nothing in it.
    connect(labelButton_, &TitleButton::clicked, this,
            [weakSelf = QPointer<TitleAccessoryRow>(this)] {
                if (!weakSelf || !weakSelf->helpText_)
                    return;
                // Toggles, so each click flips the help between shown and hidden.
                weakSelf->helpLabel_->setHidden(!weakSelf->helpLabel_->isHidden());
            });
}

void TitleAccessoryRow::setHelpText(std::optional<LocalizedString> helpText)
{
    helpText_ = helpText;
    labelButton_->setShowsInfoSymbol(helpText.has_value());
    labelButton_->setCursor(helpText ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Hover events arrive only while there is help, the only time the title reacts to the pointer.
    labelButton_->setAttribute(Qt::WA_Hover, helpText.has_value());
    // The title is a Tab stop while it has help to show, and only then: one without does nothing.
    labelButton_->setFocusPolicy(helpText ? Qt::TabFocus : Qt::NoFocus);
    // Clearing the help leaves the label's visibility as it was; an open label stays open, now
    // empty.
    helpLabel_->setText(helpText ? text(*helpText) : QString());
}

bool TitleAccessoryRow::accessibilityActivate()
{
    // Without a handler, activation reports that nothing was done.
    return onAccessibilityActivate ? onAccessibilityActivate() : false;
}

void TitleAccessoryRow::apply(const Theme &theme)
{
    labelButton_->setTitleColor(toQColor(theme.label));
    // The label's palette is copied and only WindowText is changed, so its other roles keep what
    // they had.
    QPalette palette = helpLabel_->palette();
    palette.setColor(QPalette::WindowText, toQColor(theme.label));
    helpLabel_->setPalette(palette);
    labelButton_->setTintColor(toQColor(theme.button));
}

} // namespace orbiscribe
