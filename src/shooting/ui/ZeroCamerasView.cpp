// The card centred on the screen: spinner, title, detail and at most one button.
#include "shooting/ui/ZeroCamerasView.h"

#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/ActivityIndicator.h"
#include "foundation/ui/CardView.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/TextStyles.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orbiscribe {

// Labels are centred and wrap, so long text breaks inside the card's width range of 300 to 440.
static QLabel *makeLabel(TextStyle style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(preferredFont(style));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Members are initialized in declaration order, with card_ before spinner_, title_, detail_ and
// button_, so card_ exists when it is passed to them as their parent.
ZeroCamerasView::ZeroCamerasView(ThemeManager &themeManager, ZeroCamerasViewModel &viewModel,
                                 QWidget *parent)
    : QWidget(parent)
    , themeManager_(themeManager)
    , viewModel_(viewModel)
    , card_(new CardView(this, /*cornerRadius=*/4))
    , spinner_(new ActivityIndicator(card_))
    , title_(makeLabel(TextStyle::headline, card_))
    , detail_(makeLabel(TextStyle::body, card_))
    , button_(new QPushButton(card_))
{
    // A literal title that is its own localization key.
    setWindowTitle(QStringLiteral("Looking for Cameras"));
    // Without auto-fill, the Window colour that apply sets in the palette would not paint the
    // screen's background.
    setAutoFillBackground(true);

    button_->setFlat(true);
    button_->setFont(preferredFont(TextStyle::body));
    button_->setCursor(Qt::PointingHandCursor);
    // A click does nothing until content with an action has arrived; otherwise the stored
    // actionTapItem goes to the view model, which publishes it and then performs it.
    connect(button_, &QPushButton::clicked, this, [this] {
        if (viewData_ && viewData_->action)
            viewModel_.setAction(viewData_->action->actionTapItem);
    });

    auto *stack = new QVBoxLayout(card_);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(8);
    stack->addWidget(spinner_, 0, Qt::AlignHCenter);
    stack->addWidget(title_);
    stack->addWidget(detail_);
    stack->addWidget(button_, 0, Qt::AlignHCenter);
    card_->setMinimumWidth(300);
    card_->setMaximumWidth(440);
    // Hidden until the first setViewData, so an empty card never shows.
    card_->hide();

    auto *centre = new QGridLayout(this);
    // One grid cell with AlignCenter keeps the card centred however the screen is resized.
    centre->addWidget(card_, 0, 0, Qt::AlignCenter);

    // apply reads every child widget, so the subscription comes only after all of them are built.
    themeManager_.subscribe(*this);
}

void ZeroCamerasView::setViewData(const ZeroCameraViewData &content)
{
    viewData_ = content;
    // Only the authorized card has isProgressItem set, so it is the only one that shows and
    // animates the spinner.
    spinner_->setVisible(content.isProgressItem);
    if (content.isProgressItem)
        spinner_->startAnimating();
    else
        spinner_->stopAnimating();
    title_->setText(QString::fromStdString(content.title));
    detail_->setText(QString::fromStdString(content.detail));
    card_->setAccessibleName(QString::fromStdString(content.accessibilityLabel));
    // The notDetermined card has no action, so it shows no button.
    button_->setVisible(content.action.has_value());
    if (content.action) {
        button_->setText(QString::fromStdString(content.action->title));
        button_->setAccessibleName(QString::fromStdString(content.action->accessibilityLabel));
        button_->setShortcut(content.action->shortcut.sequence());
        // The tooltip shows the shortcut in the platform's own text, for example Ctrl+Shift+C on
        // the authorized card.
        button_->setToolTip(content.action->shortcut.sequence().toString(QKeySequence::NativeText));
    } else {
        // Clears the shortcut left over from the previous content, which would otherwise stay
        // bound to the hidden button.
        button_->setShortcut(QKeySequence());
    }
    card_->show();
}

void ZeroCamerasView::apply(const Theme &theme)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(theme.background));
    setPalette(palette);
    card_->setColor(toQColor(theme.cellColor));
    // Both labels use the theme's label colour; the spinner below uses the same colour.
    for (QLabel *label : {title_, detail_}) {
        QPalette text = label->palette();
        text.setColor(QPalette::WindowText, toQColor(theme.label));
        label->setPalette(text);
    }
    QPalette buttonPalette = button_->palette();
    buttonPalette.setColor(QPalette::ButtonText, toQColor(theme.button));
    button_->setPalette(buttonPalette);
    spinner_->setColor(toQColor(theme.label));
}

void ZeroCamerasView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Subscribes before asking for authorization, so a status published in reply reaches
    // setViewData; a status that yields no content leaves the card as it is.
    statusSubscription_ = viewModel_.cameraFinder().controlAuthorizationPublisher().sink(
            [this](const ICAuthorizationStatus &status) {
                if (auto content = orbiscribe::viewData(status))
                    setViewData(*content);
            });
    // Runs performAction, which asks the finder for control authorization again each time the view
    // is shown.
    viewModel_.setAction(ZeroCamerasViewModel::Action::recheckAuthorizationStatus());
}

void ZeroCamerasView::hideEvent(QHideEvent *event)
{
    // Cancelled on hide, so a hidden view stops following the status; the next showEvent
    // subscribes again.
    statusSubscription_.cancel();
    QWidget::hideEvent(event);
}

} // namespace orbiscribe
