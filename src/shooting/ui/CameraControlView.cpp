/*
 * Builds the camera control panel: a scrolled column of titled rows (time of day, battery, mirror
 * lockup, exposure settings, series fields and collection picker), followed by the exposure
 * buttons, preview, progress, error and unsaved-frame labels, with a message and a reassign button
 * fixed below the scroll area. The constructor creates every widget, styles the loose labels and
 * buttons, then hands placement to layoutViews. rows() is the one ordered list that both
 * layoutViews and apply walk, so a row added there is both placed and themed. apply sets every
 * colour from the given Theme on each call. ExposureInformation switches between a determinate bar
 * with time remaining and a spinning indicator.
 */
#include "shooting/ui/CameraControlView.h"

#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ui/ActivityIndicator.h"
#include "foundation/ui/CollectionDirectoryPicker.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/ProgressView.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/Switch.h"
#include "foundation/ui/TextStyles.h"
#include "foundation/ui/ThemePalette.h"
#include "foundation/ui/TitleButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orbiscribe {

namespace {

// palette() returns a copy, so the copy is changed in one role and set back; every other role
// keeps the value the widget already had.
void setTextColor(QWidget &widget, QPalette::ColorRole role, const QColor &color)
{
    QPalette palette = widget.palette();
    palette.setColor(role, color);
    widget.setPalette(palette);
}

/// The body style and a pointing cursor.
void styleButton(QPushButton &button)
{
    button.setFont(preferredFont(TextStyle::body));
    button.setFlat(true);
    button.setCursor(Qt::PointingHandCursor);
}

/// A field's text in the label colour, and dimmed while the field is disabled (during a series),
/// so that the photographer sees at a glance it cannot be edited, yet still reads what is being
/// shot. The dimmed colour keeps the theme's hue: a night theme stays red.
void setFieldTextColor(QWidget &field, const QColor &color, const QColor &dimmed)
{
    QPalette palette = field.palette();
    // Active and Inactive get the same colour so the text does not change when the window loses
    // focus; only the Disabled group is dimmed.
    palette.setColor(QPalette::Active, QPalette::Text, color);
    palette.setColor(QPalette::Inactive, QPalette::Text, color);
    palette.setColor(QPalette::Disabled, QPalette::Text, dimmed);
    field.setPalette(palette);
}

/// A button's title in `color`, and in the theme's dimmed label colour while disabled.
void setButtonTitleColor(QPushButton &button, const QColor &color, const QColor &dimmed)
{
    QPalette palette = button.palette();
    palette.setColor(QPalette::Active, QPalette::ButtonText, color);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, color);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, dimmed);
    button.setPalette(palette);
}

// Fields are right-aligned and take any spare width beside the title, but keep a fixed height and
// at least 100 pixels of width.
void styleField(QLineEdit &field)
{
    field.setFont(preferredFont(TextStyle::body));
    field.setAlignment(Qt::AlignRight);
    field.setMinimumWidth(100);
    field.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Generic over the accessory type; `configure` is handed to the row's constructor for its
// accessory. The row itself becomes the accessible element, with the localized label and the given
// traits, which default to none.
template <class Accessory>
TitleAccessoryUIView<Accessory> *
makeRow(const std::function<void(Accessory &)> &configure, LocalizedString title,
        LocalizedString help, LocalizedString accessibilityLabel,
        AccessibleView::Traits traits = AccessibleView::Trait::none)
{
    auto *row = new TitleAccessoryUIView<Accessory>(configure);
    row->labelButton()->setText(text(title));
    row->setHelpText(help);
    row->setAccessibilityLabel(text(accessibilityLabel));
    row->setAccessibilityTraits(traits);
    row->setIsAccessibilityElement(true);
    return row;
}

/// A field row: the field is the accessible element, with its own label.
TitleAccessoryUIView<QLineEdit> *makeFieldRow(LocalizedString title, LocalizedString help,
                                              LocalizedString accessibilityLabel,
                                              LocalizedString fieldLabel)
{
    // The template argument is spelled out because styleField is a plain function, from which
    // Accessory cannot be deduced. The field gets its own accessible name on top of the row's
    // label.
    auto *row = makeRow<QLineEdit>(styleField, title, help, accessibilityLabel);
    row->accessory()->setAccessibleName(text(fieldLabel));
    return row;
}

// Held as a std::function so that makeRow can deduce Accessory = QPushButton from it; passing
// styleButton itself would not deduce.
const std::function<void(QPushButton &)> buttonAccessory = styleButton;

} // namespace

// Start and end buttons side by side, with no margins so they line up with the rows above.
ExposureControl::ExposureControl(QWidget *parent)
    : QWidget(parent)
    , startButton_(new QPushButton(text(LocalizedString::cameraControlBeginExposureTitle)))
    , cancelButton_(new QPushButton(text(LocalizedString::cameraControlEndExposureTitle)))
{
    styleButton(*startButton_);
    styleButton(*cancelButton_);
    startButton_->setAccessibleName(
        text(LocalizedString::cameraControlBeginExposureAccessibilityLabel));
    cancelButton_->setAccessibleName(
        text(LocalizedString::cameraControlEndExposureAccessibilityLabel));
    auto *stack = new QHBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(startButton_);
    stack->addWidget(cancelButton_);
}

// The indicator starts hidden, so the widget begins in determinate mode: bar, current progress and
// time remaining. stackView_ is created with this as parent, so it is the widget's layout.
ExposureInformation::ExposureInformation(QWidget *parent)
    : QWidget(parent)
    , stackView_(new QVBoxLayout(this))
    , progress_(new ProgressView)
    , currentProgress_(new QLabel)
    , estimatedTimeRemaining_(new QLabel)
    , indefiniteProgressIndicator_(new ActivityIndicator)
{
    currentProgress_->setFont(preferredFont(TextStyle::body));
    estimatedTimeRemaining_->setFont(preferredFont(TextStyle::body));
    indefiniteProgressIndicator_->hide();
    stackView_->setContentsMargins(0, 0, 0, 0);
    stackView_->setSpacing(2);
    stackView_->addWidget(progress_);
    stackView_->addWidget(indefiniteProgressIndicator_, 0, Qt::AlignHCenter);
    stackView_->addWidget(currentProgress_);
    stackView_->addWidget(estimatedTimeRemaining_);
}

// Switching to indefinite centres the progress text, hides the bar and time remaining, and shows
// and starts the indicator; switching back stops the indicator before hiding it and aligns the
// text to the leading edge again. Repeating the same value redoes the same steps.
void ExposureInformation::setIndefinite(bool indefinite)
{
    if (indefinite) {
        currentProgress_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        progress_->hide();
        estimatedTimeRemaining_->hide();
        indefiniteProgressIndicator_->show();
        indefiniteProgressIndicator_->startAnimating();
    } else {
        indefiniteProgressIndicator_->stopAnimating();
        indefiniteProgressIndicator_->hide();
        progress_->show();
        estimatedTimeRemaining_->show();
        currentProgress_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    }
}

// A centred, word-wrapped headline over body text, 8 pixels apart.
MessageView::MessageView(LocalizedString title, LocalizedString message, QWidget *parent)
    : QWidget(parent)
    , titleLabel_(new QLabel(text(title)))
    , messageLabel_(new QLabel(text(message)))
{
    titleLabel_->setFont(preferredFont(TextStyle::headline));
    messageLabel_->setFont(preferredFont(TextStyle::body));
    for (QLabel *label : {titleLabel_, messageLabel_}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    }
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(titleLabel_);
    stack->addWidget(messageLabel_);
}

// Every row is built in the initializer list. Only the battery row is marked notEnabled; the
// exposure setting, format and collection rows carry the button trait; the three numeric rows are
// field rows whose field carries its own accessible name.
CameraControlView::CameraControlView(QWidget *parent)
    : QWidget(parent)
    , scrollView_(new QScrollArea)
    , timeOfDay_(makeRow<QLabel>(
          [](QLabel &label) { label.setFont(preferredFont(TextStyle::body)); },
          LocalizedString::cameraControlTimeOfDayTitle, LocalizedString::cameraControlTimeOfDayHelp,
          LocalizedString::cameraControlTimeOfDayAccessibilityLabel))
    , batteryLevel_(makeRow<ProgressView>(
          [](ProgressView &bar) { bar.setMinimumWidth(120); },
          LocalizedString::cameraControlCameraBatteryTitle,
          LocalizedString::cameraControlCameraBatteryHelp,
          LocalizedString::cameraControlCameraBatteryAccessibilityLabel,
          AccessibleView::Trait::notEnabled))
    , mirrorLockup_(makeRow<Switch>({}, LocalizedString::cameraControlMirrorLockupTitle,
                                    LocalizedString::cameraControlMirrorLockupHelp,
                                    LocalizedString::cameraControlMirrorLockupAccessibilityLabel))
    , exposureMode_(makeRow(buttonAccessory, LocalizedString::cameraControlCameraExposureModeTitle,
                            LocalizedString::cameraControlCameraExposureModeHelp,
                            LocalizedString::cameraControlCameraExposureModeAccessiblityLabel,
                            AccessibleView::Trait::button))
    , isoSpeed_(makeRow(buttonAccessory, LocalizedString::cameraControlIsoSpeedTitle,
                        LocalizedString::cameraControlIsoSpeedHelp,
                        LocalizedString::cameraControlIsoSpeedAccessibilityLabel,
                        AccessibleView::Trait::button))
    , aperture_(makeRow(buttonAccessory, LocalizedString::cameraControlApertureTitle,
                        LocalizedString::cameraControlApertureHelp,
                        LocalizedString::cameraControlApertureAccessibilityLabel,
                        AccessibleView::Trait::button))
    , shutterSpeed_(makeRow(buttonAccessory, LocalizedString::cameraControlShutterSpeedTitle,
                            LocalizedString::cameraControlShutterSpeedHelp,
                            LocalizedString::cameraControlShutterSpeedAccessibilityLabel,
                            AccessibleView::Trait::button))
    , bulbDuration_(makeFieldRow(LocalizedString::cameraControlBulbDurationTitle,
                                 LocalizedString::cameraControlBulbDurationHelp,
                                 LocalizedString::cameraControlBulbDurationAccessibilityLabel,
                                 LocalizedString::cameraControlBulbDurationControlAccessibilityLabel))
    , imageFormat_(makeRow(buttonAccessory, LocalizedString::cameraControlImageFormatTitle,
                           LocalizedString::cameraControlImageFormatHelp,
                           LocalizedString::cameraControlImageFormatAccessibilityLabel,
                           AccessibleView::Trait::button))
    , exposureCount_(
          makeFieldRow(LocalizedString::cameraControlExposuresInSetTitle,
                       LocalizedString::cameraControlExposuresInSetHelp,
                       LocalizedString::cameraControlExposuresInSetAccessibilityLabel,
                       LocalizedString::cameraControlExposuresInSetControlAccessibilityLabel))
    , timelapseSecondsPerFrame_(
          makeFieldRow(LocalizedString::cameraControlTimelapseTitle,
                       LocalizedString::cameraControlTimelapseHelp,
                       LocalizedString::cameraControlTimelapseAccessibilityLabel,
                       LocalizedString::cameraControlTimelapseControlAccessibilityLabel))
    , collectionName_(makeRow<CollectionDirectoryPicker>(
          {}, LocalizedString::cameraControlSetNameTitle, LocalizedString::cameraControlSetNameHelp,
          LocalizedString::cameraControlSetNameAccessibilityLabel, AccessibleView::Trait::button))
    , collectionFolder_(new QLabel)
    , unableToTakePhotosMessage_(
          new MessageView(LocalizedString::cameraControlUnableToTakePhotosTitle,
                          LocalizedString::cameraControlUnableToTakePhotosMessage))
    , errorLabel_(new QLabel)
    , unsavedFramesLabel_(new QLabel)
    , exposureControl_(new ExposureControl)
    , previewButton_(new QPushButton(text(LocalizedString::cameraControlPreviewExposureTitle)))
    , exposureInformation_(new ExposureInformation)
    , propertyReassignButton_(
          new QPushButton(text(LocalizedString::cameraControlReassignPropertiesTitle)))
{
    // These two labels get object names by which they can be looked up; the other labels have
    // none.
    collectionFolder_->setObjectName(QStringLiteral("collectionFolder"));
    collectionFolder_->setFont(preferredFont(TextStyle::callout));
    collectionFolder_->setWordWrap(true);
    collectionFolder_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    errorLabel_->setFont(preferredFont(TextStyle::body));
    errorLabel_->setWordWrap(true);
    errorLabel_->setAlignment(Qt::AlignCenter);
    unsavedFramesLabel_->setObjectName(QStringLiteral("unsavedFrames"));
    unsavedFramesLabel_->setFont(preferredFont(TextStyle::body));
    unsavedFramesLabel_->setWordWrap(true);
    unsavedFramesLabel_->setAlignment(Qt::AlignCenter);
    // The unsaved-frames label starts hidden, while the error label starts visible but empty.
    unsavedFramesLabel_->hide();
    styleButton(*previewButton_);
    previewButton_->setAccessibleName(
        text(LocalizedString::cameraControlPreviewExposureAccessibilityLabel));
    styleButton(*propertyReassignButton_);
    propertyReassignButton_->setAccessibleName(
        text(LocalizedString::cameraControlReassignPropertiesAccessibilityLabel));
    // Runs last, once every member widget exists, since it places all of them.
    layoutViews();
}

// The order here is the on-screen order: image format comes last, after the collection name,
// though its member is built earlier. The same list drives theming in apply.
std::vector<TitleAccessoryRow *> CameraControlView::rows() const
{
    return {timeOfDay_,    batteryLevel_,  mirrorLockup_,
            exposureMode_, isoSpeed_,      aperture_,
            shutterSpeed_, bulbDuration_,  exposureCount_,
            timelapseSecondsPerFrame_,     collectionName_,
            imageFormat_};
}

// Must run only once: it gives this widget its layout, and Qt does not replace a layout a widget
// already has.
void CameraControlView::layoutViews()
{
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    // 16 pixels at the sides and 36 at the top of the scrolled content, none at the bottom.
    stack->setContentsMargins(16, 36, 16, 0);
    stack->setSpacing(8);
    for (TitleAccessoryRow *row : rows()) {
        stack->addWidget(row);
        // The collection's folder label sits directly under the collection name row rather than in
        // a row of its own.
        if (row == collectionName_)
            stack->addWidget(collectionFolder_);
    }
    stack->addWidget(exposureControl_);
    stack->addWidget(previewButton_);
    stack->addWidget(exposureInformation_);
    stack->addWidget(errorLabel_);
    stack->addWidget(unsavedFramesLabel_);
    // The stretch keeps the content packed at the top when it is shorter than the viewport.
    stack->addStretch(1);

    // A resizable widget follows the viewport's width, and with the horizontal bar off the content
    // must fit that width; only vertical scrolling happens.
    scrollView_->setWidget(content);
    scrollView_->setWidgetResizable(true);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setFocusPolicy(Qt::NoFocus); // Tab goes to the rows inside
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The scroll area takes all spare height (stretch 1); the unable-to-take-photos message and
    // the reassign button sit below it, outside the scroll, with 16 pixels at the bottom.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 16);
    outer->setSpacing(8);
    outer->addWidget(scrollView_, 1);
    auto *message = new QHBoxLayout;
    message->setContentsMargins(16, 0, 16, 0);
    message->addWidget(unableToTakePhotosMessage_);
    outer->addLayout(message);
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 0, 16, 0);
    bottom->addWidget(propertyReassignButton_);
    outer->addLayout(bottom);
}

// The label and cell colours are composited over the background before they are passed to
// dimmedLabel, together with the background, to get the colour for disabled text and button
// titles.
void CameraControlView::apply(const Theme &theme)
{
    const QColor label = toQColor(theme.label);
    const QColor button = toQColor(theme.button);
    const QColor background = toQColor(theme.background);
    const QColor dimmed = dimmedLabel(composited(label, background), background,
                                      composited(toQColor(theme.cellColor), background));
    // Each row applies the theme itself first; the palette changes below come after, on the
    // accessories and loose widgets.
    for (TitleAccessoryRow *row : rows())
        row->apply(theme);
    // The time-of-day accessory is a QLabel, which draws in WindowText, whereas the line edits
    // below draw in Text.
    setTextColor(*timeOfDay_->accessory(), QPalette::WindowText, label);
    for (auto *row : {bulbDuration_, exposureCount_, timelapseSecondsPerFrame_})
        setFieldTextColor(*row->accessory(), label, dimmed);
    // The collection picker's name field and picker button follow the same rules as the other
    // fields and buttons, dimming when disabled.
    setFieldTextColor(*collectionName_->accessory()->documentNameField(), label, dimmed);
    setButtonTitleColor(*collectionName_->accessory()->showDocumentPickerButton(), button, dimmed);
    setTextColor(*exposureInformation_->currentProgress(), QPalette::WindowText, label);
    setTextColor(*exposureInformation_->estimatedTimeRemaining(), QPalette::WindowText, label);
    setTextColor(*unableToTakePhotosMessage_->titleLabel(), QPalette::WindowText, label);
    setTextColor(*unableToTakePhotosMessage_->messageLabel(), QPalette::WindowText, label);
    setTextColor(*errorLabel_, QPalette::WindowText, label);
    setTextColor(*unsavedFramesLabel_, QPalette::WindowText, label);
    setTextColor(*collectionFolder_, QPalette::WindowText, label);
    // Every push button, the row accessories included, takes theme.button for its title and the
    // dimmed colour while disabled.
    for (QPushButton *b : {exposureControl_->startButton(), exposureControl_->cancelButton(),
                           previewButton_, propertyReassignButton_})
        setButtonTitleColor(*b, button, dimmed);
    for (auto *row : {exposureMode_, isoSpeed_, aperture_, shutterSpeed_, imageFormat_})
        setButtonTitleColor(*row->accessory(), button, dimmed);
    // The battery and exposure bars have their own fill colours but share one track colour.
    batteryLevel_->accessory()->setProgressTintColor(toQColor(theme.batteryLevel));
    exposureInformation_->progress()->setProgressTintColor(toQColor(theme.progressColor));
    for (ProgressView *bar : {batteryLevel_->accessory(), exposureInformation_->progress()})
        bar->setTrackTintColor(toQColor(theme.progressTrackColor));
    // The indeterminate spinner is drawn in the label colour.
    exposureInformation_->indefiniteProgressIndicator()->setColor(label);
}

} // namespace orbiscribe
