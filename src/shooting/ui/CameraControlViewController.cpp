/*
 * Drives the shooting screen: it builds a CameraControlView, hides every row, then binds to the
 * camera finder and the camera so that rows, battery and buttons are refreshed whenever this
 * camera shows up in the device list. User input comes from buttons, accessibility activation, key
 * commands, numeric fields and the collection picker, and goes into the camera's settings or the
 * session's behaviour. Each change is followed by a refresh, updateStartEnabled and
 * updateKeyCommands, so the buttons and shortcuts match the new state. A run is either a preview
 * (one data exposure handled here) or a series owned by the session, observed frame by frame until
 * finishRun resets the panel. run_, presented_, collectionRefusal_ and showsCollectionProblem_ are
 * shared by most methods: together they decide what may start, what may open and which error stays
 * shown.
 */
#include "shooting/ui/CameraControlViewController.h"

#include "camera/AnyCamera.h"
#include "camera/CameraFinder.h"
#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/CollectionDirectoryPicker.h"
#include "foundation/ui/FocusReturn.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/ProgressView.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/SpinnerModal.h"
#include "foundation/ui/Switch.h"
#include "foundation/ui/Symbol.h"
#include "foundation/ui/TitleButton.h"
#include "navigation/SizeClassDetector.h"
#include "navigation/ui/NavigationController.h"
#include "shooting/ExposureTimeEstimator.h"
#include "shooting/ImagePreviewer.h"
#include "shooting/ShootingSession.h"
#include "shooting/SunPositionController.h"
#include "shooting/ui/CameraConfigurationDetailViewController.h"
#include "shooting/ui/CameraControlView.h"
#include "shooting/ui/NumericFieldFilter.h"
#include "shooting/ui/ShootingInputs.h"
#include "shooting/ui/WidgetDisplays.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <variant>

namespace orbiscribe {

namespace {

QString qs(const std::string &text)
{
    // QString::fromStdString reads the bytes as UTF-8, so localized and camera texts keep their
    // non-ASCII letters.
    return QString::fromStdString(text);
}

bool isChangeable(const std::optional<CameraPropertyList> &property)
{
    // An absent property counts as unchangeable, just like a read-only one; the key commands and
    // the picker rows' accessibility activation both test this before opening a picker.
    return property && !property->readOnly;
}

/// "%d" counts in the screen's locale, as a signed 64-bit number.
std::string countText(std::int64_t count)
{
    // QLocale() is the default locale at the time of each call, so 1234567 reads "1,234,567" in an
    // English locale and with that locale's own grouping elsewhere.
    return QLocale().toString(static_cast<qlonglong>(count)).toStdString();
}

/// The text with a break allowed between any two letters of a word too long for a line (a
/// collection name of two hundred letters): a word-wrapped label then wraps the name rather
/// than widen the screen's column past its rows.
QString breakableAnywhere(const QString &text)
{
    // Inserted between letters of an over-long word; it takes no width but gives a word-wrapped
    // label a place to break.
    constexpr QChar zeroWidthSpace(0x200B);
    constexpr int longestUnbroken = 24;
    QString out;
    // Splits on plain spaces only, and keeps empty words from doubled spaces, so rejoining with
    // single spaces gives back the original spacing.
    const auto words = text.split(QLatin1Char(' '));
    for (int index = 0; index < words.size(); ++index) {
        if (index > 0)
            out += QLatin1Char(' ');
        const QString &word = words[index];
        // Length is counted in UTF-16 code units: a word of up to 24 units is copied unchanged,
        // and a 30-letter word gets a zero-width space between each pair of its letters, 29 in
        // all.
        if (word.size() <= longestUnbroken) {
            out += word;
            continue;
        }
        // Between letters as the reader sees them: never inside one made of several code units.
        QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, word);
        int start = 0;
        // toNextBoundary gives the end of each letter in turn and -1 past the last one; start is 0
        // only for the first letter, so no break is put in front of the word.
        for (int end = letters.toNextBoundary(); end != -1; end = letters.toNextBoundary()) {
            if (start > 0)
                out += zeroWidthSpace;
            // Appends exactly one grapheme, the span from the previous boundary to this one.
            out += QStringView(word).mid(start, end - start);
            start = end;
        }
    }
    return out;
}

/// What the screen says of a failed exposure: the generic words for the camera's own failure
/// (its details are in the log), the program's own words where they say what to mend.
QString exposureFailureText(const CameraError &error)
{
    // Only a refused temporary folder shows the camera layer's own message; every other camera
    // error code gets the generic text.
    if (error.code == CameraError::Code::temporaryFolderRefused)
        return qs(error.message);
    return text(LocalizedString::cameraControlErrorsUnableToExpose);
}

} // namespace

/// The count of the run in progress, written into the panel's count label.
struct CameraControlViewController::ExposureInformation
{
    /// 0 for a run without a limit.
    std::uint64_t initialCount = 0;
    // The panel's count label, not owned here; update writes to it without checking, so it must be
    // set whenever update is called.
    QLabel *progressLabel = nullptr;
    // Frames received so far in this run; a preview starts at 0 and ends at 1.
    std::uint64_t currentProgress = 0;
    /// The camera answers busy: the frame waits for it (the bar still shows the count).
    bool waitingForCamera = false;

    // The waiting text wins over any count. Otherwise a limited run reads like "3 of 10"
    // (currentProgress 3, initialCount 10) through the definite template, and an unlimited one
    // shows only the current count.
    void update() const
    {
        const auto current = clampedCount(currentProgress);
        const std::string text =
            waitingForCamera
                ? localized(LocalizedString::cameraControlExposureProgressWaitingForCameraTitle)
            : initialCount != 0
                ? formatted(LocalizedString::cameraControlExposureProgressDefiniteTitle,
                            {current, clampedCount(initialCount)})
                : formatted(LocalizedString::cameraControlExposureProgressIndefiniteTitle,
                            {current});
        progressLabel->setText(qs(text));
    }
};

CameraControlViewController::CameraControlViewController(
    CameraFinder &cameraFinder, ThemeManager &themeManager, Navigation navigation,
    SunPositionController &sunPositionController, std::shared_ptr<ImagePreviewer> imagePreviewer,
    std::shared_ptr<ExposureTimeEstimator> exposureTimeEstimator,
    std::shared_ptr<ShootingSession> session, PropertySelectionFactory propertySelectionFactory,
    std::shared_ptr<AnyCamera> camera, std::filesystem::path documentsFolder,
    std::weak_ptr<SizeClassDetector> sizeClassDetector, QWidget *parent)
    : QWidget(parent)
    , cameraFinder_(cameraFinder)
    , themeManager_(themeManager)
    , navigation_(std::move(navigation))
    , sunPositionController_(sunPositionController)
    , imagePreviewer_(std::move(imagePreviewer))
    , exposureTimeEstimator_(std::move(exposureTimeEstimator))
    , session_(std::move(session))
    , propertySelectionFactory_(std::move(propertySelectionFactory))
    , camera_(std::move(camera))
    , documentsFolder_(std::move(documentsFolder))
    , view_(new CameraControlView)
    , spinner_(new SpinnerModal(themeManager, this))
    , previewBarButton_(new QAction(this))
    , sizeClassDetector_(std::move(sizeClassDetector))
{
    // Zero margins let the view fill the controller; addWidget reparents view_ to this widget, so
    // Qt deletes it together with the controller.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // A click takes the keys to the screen's commands; Tab goes to its controls, not to the
    // whole screen, which shows no ring.
    setFocusPolicy(Qt::ClickFocus);
    // Stays hidden until bindCamera finds that the main properties are still unknown.
    spinner_->hide();

    // These adapters wrap the row, label and bar so that the sun position controller and the time
    // estimators can write to them through shared pointers.
    timeOfDayLabel_ = std::make_shared<LabelWidgetDisplay>(view_->timeOfDay()->accessory());
    timeOfDayRow_ = std::make_shared<RowWidgetDisplay>(view_->timeOfDay());
    progressDisplay_ =
        std::make_shared<ProgressWidgetDisplay>(view_->exposureInformation()->progress());
    timeRemainingLabel_ = std::make_shared<LabelWidgetDisplay>(
        view_->exposureInformation()->estimatedTimeRemaining());
    // Each filter watches one numeric field; its edited signal is connected in wireRows to the
    // matching apply method.
    bulbFilter_ = new NumericFieldFilter(*view_->bulbDuration()->accessory());
    countFilter_ = new NumericFieldFilter(*view_->exposureCount()->accessory());
    delayFilter_ = new NumericFieldFilter(*view_->timelapseSecondsPerFrame()->accessory());

    // A session with no collection folder starts in the documents folder, the same folder
    // refreshCollectionRow measures relative paths against.
    if (!session_->behavior().collectionDirectoryUrl())
        session_->behavior().setCollectionDirectoryUrl(documentsFolder_);

    // Every row and control starts hidden. refreshCameraInformation, refreshPropertyRows and the
    // run methods show only those that apply to the camera and the current state.
    for (QWidget *hidden :
         std::initializer_list<QWidget *>{view_->timeOfDay(),
                                          view_->batteryLevel(),
                                          view_->exposureMode(),
                                          view_->isoSpeed(),
                                          view_->aperture(),
                                          view_->shutterSpeed(),
                                          view_->bulbDuration(),
                                          view_->exposureCount(),
                                          view_->timelapseSecondsPerFrame(),
                                          view_->collectionName(),
                                          view_->exposureControl()->startButton(),
                                          view_->exposureControl()->cancelButton(),
                                          view_->previewButton(),
                                          view_->exposureInformation(),
                                          view_->mirrorLockup(),
                                          view_->propertyReassignButton(),
                                          view_->errorLabel()})
        hidden->hide();
    // Shown only by refreshCameraInformation, for a camera whose make is generic.
    view_->unableToTakePhotosMessage()->hide();

    bindCamera();
    // Without a window the width counts as compact.
    updatePreviewBarButton(SizeClass{});
    // Set again on every refresh, so a name the camera reports later replaces this one.
    setWindowTitle(qs(camera_->name()));
    previewBarButton_->setText(text(LocalizedString::imagePreviewTitle));
    previewBarButton_->setToolTip(previewBarButton_->text());
    // Only reachable while the action is visible, that is, outside a regular horizontal size
    // class.
    connect(previewBarButton_, &QAction::triggered, this, [this] { showImagePreview(); });
    setRightBarButtonItem(*this, *previewBarButton_);
    // The detector is held weakly: if it is gone, no callback is registered and the button keeps
    // the state set for the default size class.
    if (auto detector = sizeClassDetector_.lock()) {
        QPointer<CameraControlViewController> self(this);
        // The callback captures a QPointer rather than this, so a call arriving after the
        // controller is gone does nothing; the destructor also removes the callback by its
        // identifier.
        sizeClassCallbackIdentifier_ = detector->addSizeClassCallback([self](const SizeClass &c) {
            if (self)
                self->updatePreviewBarButton(c);
        });
        // Applies the detector's current class right away when it already knows one.
        if (const auto current = detector->currentSizeClass())
            updatePreviewBarButton(*current);
    }
    // From here on, theme changes reach apply, which recolours the background, the bar icon and
    // the view.
    themeManager_.subscribe(*this);
    connect(view_->propertyReassignButton(), &QPushButton::clicked, this,
            [this] { showReassignProperties(); });

    // A series that runs since an earlier visit shows its progress at once.
    if (session_->isRunning())
        showSeriesProgress();
    // Frames not saved yet, of this series or one before, are shown for as long as they wait.
    if (auto changes = session_->behavior().unsavedFramesChanges())
        unsavedObservation_ = changes->sink([this](const UnsavedFrames &frames) {
            unsavedFrames_ = frames;
            showUnsavedFrames();
        });
    // Builds the first set of shortcuts, which depends on isBusy and on which properties are
    // changeable.
    updateKeyCommands();
}

void CameraControlViewController::showUnsavedFrames()
{
    auto *label = view_->unsavedFramesLabel();
    // The second argument says the series is over, so the message may call the frames left over;
    // an empty message hides the label.
    const auto message = unsavedFramesMessage(unsavedFrames_, !session_->isRunning());
    label->setText(qs(message));
    label->setVisible(!message.empty());
}

CameraControlViewController::~CameraControlViewController()
{
    // The callback is removed only if the detector still exists and a callback was registered in
    // the constructor.
    if (auto detector = sizeClassDetector_.lock(); detector && sizeClassCallbackIdentifier_)
        detector->removeSizeClassCallback(*sizeClassCallbackIdentifier_);
    // An open picker or file dialog is deleted later rather than immediately, once the current
    // event has been handled.
    if (presented_)
        presented_->deleteLater();
}

void CameraControlViewController::updatePreviewBarButton(const SizeClass &sizeClass)
{
    // In a regular width the preview has a column of its own beside this screen.
    previewBarButton_->setVisible(sizeClass.horizontal != UserInterfaceSizeClass::regular);
}

bool CameraControlViewController::knowsMainProperties() const
{
    // All four properties must be known; image format is not required. The result decides whether
    // the spinner covers the screen and whether the reassign button is shown.
    return camera_->isoSpeed() && camera_->shutterSpeed() && camera_->aperture() &&
           camera_->mode();
}

bool CameraControlViewController::isBusy() const
{
    // Any one of three is enough: a run started here, a series the session is running (possibly
    // one begun on an earlier visit), or the camera still exposing.
    return run_ != Run::none || session_->isRunning() || camera_->isExposing();
}

void CameraControlViewController::bindCamera()
{
    // Captured by value, so the sink compares each device list against this camera's identifier.
    const auto identifier = camera_->identifier();
    cameraCancellables_.push_back(cameraFinder_.devicePublisher().sink(
        [this, identifier](const CameraList &cameras) {
            // The list may hold null entries, and these are skipped; a list without this camera
            // changes nothing on screen.
            const bool present = std::ranges::any_of(cameras, [&](const auto &camera) {
                return camera && camera->identifier() == identifier;
            });
            if (!present)
                return;
            // The spinner stays up while the main properties are unknown and goes away once all
            // four are known.
            spinner_->setVisible(!knowsMainProperties());
            refreshCameraInformation();
        }));

    // Keeps the switch on the value the camera reports, whoever changed it.
    cameraCancellables_.push_back(camera_->observeMirrorLockup(
        [this](bool on) { view_->mirrorLockup()->accessory()->setOn(on, false); }));

    // A camera that already reports its main properties gets no spinner; otherwise the known rows
    // are drawn first and the spinner covers the whole controller, raised above the view.
    // resizeEvent keeps its geometry matched later.
    if (!knowsMainProperties()) {
        refreshCameraInformation();
        spinner_->configure(text(LocalizedString::cameraControlCameraDetectedTitle),
                            text(LocalizedString::cameraControlCameraDetectedDetail),
                            text(LocalizedString::cameraControlCameraDetectedAccessibilityLabel));
        spinner_->setGeometry(rect());
        spinner_->show();
        spinner_->raise();
    }

    // bindCamera runs only from the constructor, so each of these connections is made once.
    wireRows();

    auto *control = view_->exposureControl();
    connect(control->startButton(), &QPushButton::clicked, this, [this] { startExposures(); });
    connect(control->cancelButton(), &QPushButton::clicked, this, [this] { cancelExposures(); });
    connect(view_->previewButton(), &QPushButton::clicked, this, [this] { previewExposure(); });
}

void CameraControlViewController::wireRows()
{
    auto *mirror = view_->mirrorLockup();
    // The switch shows the camera's value; a click asks the camera to change it.
    connect(mirror->accessory(), &QAbstractButton::clicked, this, [this] { toggleMirrorLockup(); });
    // Activation always asks the camera to toggle, like a click.
    mirror->onAccessibilityActivate = [this] {
        toggleMirrorLockup();
        return true;
    };

    // Pairs a row with a getter that is called at activation time, so it sees the camera's current
    // property, and with the member function that opens its picker.
    struct Picker
    {
        TitleAccessoryUIView<QPushButton> *row;
        std::function<std::optional<CameraPropertyList>()> property;
        void (CameraControlViewController::*open)();
    };
    const Picker pickers[] = {
        {view_->exposureMode(), [this] { return camera_->mode(); },
         &CameraControlViewController::setExposureMode},
        {view_->isoSpeed(), [this] { return camera_->isoSpeed(); },
         &CameraControlViewController::setIsoSpeed},
        {view_->aperture(), [this] { return camera_->aperture(); },
         &CameraControlViewController::setAperture},
        {view_->shutterSpeed(), [this] { return camera_->shutterSpeed(); },
         &CameraControlViewController::setShutterSpeed},
        {view_->imageFormat(), [this] { return camera_->imageFormat(); },
         &CameraControlViewController::setImageFormat},
    };
    for (const Picker &picker : pickers) {
        // A click opens without checking read-only: propertyRow disables the button of a read-only
        // value, and openPicker itself refuses an absent property, a shutter speed in bulb mode,
        // or a second open picker.
        connect(picker.row->accessory(), &QPushButton::clicked, this,
                [this, open = picker.open] { (this->*open)(); });
        // The picker is captured by value because the array is local and gone once wireRows
        // returns; an absent or read-only property returns false without opening anything.
        picker.row->onAccessibilityActivate = [this, picker] {
            if (!isChangeable(picker.property()))
                return false;
            (this->*picker.open)();
            return true;
        };
    }

    // Each edit goes straight into the camera or the session; there is no separate confirm step.
    connect(bulbFilter_, &NumericFieldFilter::edited, this,
            [this](const QString &text) { applyBulbDuration(text); });
    connect(countFilter_, &NumericFieldFilter::edited, this,
            [this](const QString &text) { applyExposureCount(text); });
    connect(delayFilter_, &NumericFieldFilter::edited, this,
            [this](const QString &text) { applyDelay(text); });
    view_->bulbDuration()->onAccessibilityActivate = [this] {
        focusBulbDuration();
        // The focus moves only in bulb mode, and the result reports whether it did.
        return camera_->isBulbExposureMode();
    };
    view_->exposureCount()->onAccessibilityActivate = [this] {
        focusExposureCount();
        return true;
    };
    view_->timelapseSecondsPerFrame()->onAccessibilityActivate = [this] {
        view_->timelapseSecondsPerFrame()->accessory()->setFocus();
        return true;
    };
    view_->collectionName()->onAccessibilityActivate = [this] {
        changeCollectionName();
        return true;
    };

    auto *picker = view_->collectionName()->accessory();
    cameraCancellables_.push_back(picker->actionsSubject().sink(
        [this](const CollectionDirectoryPicker::Action &action) {
            // A picker without a view controller is ignored. Otherwise the dialog starts in the
            // documents folder and is kept in presented_, which also stops openPicker from opening
            // a property picker over it.
            if (const auto *show = std::get_if<CollectionDirectoryPicker::ShowViewController>(&action)) {
                if (!show->viewController)
                    return;
                show->viewController->setDirectory(qs(documentsFolder_.string()));
                presented_ = show->viewController;
                show->viewController->open();
            } else if (const auto *folder =
                           std::get_if<CollectionDirectoryPicker::DidSelectDirectory>(&action)) {
                // Clears presented_, checks the folder, then checks the typed name again against
                // it.
                applyCollectionFolder(folder->url);
            } else if (const auto *name =
                           std::get_if<CollectionDirectoryPicker::DidChangeCollectionName>(
                               &action)) {
                applyCollectionName(name->name);
            } else if (const auto *path =
                           std::get_if<CollectionDirectoryPicker::DidChangeCollectionPath>(
                               &action)) {
                applyCollectionPath(path->path);
            }
        }));
}

void CameraControlViewController::refreshCameraInformation()
{
    auto *reassign = view_->propertyReassignButton();
    // A generic camera gets the explanation and the reassign button and nothing else: the property
    // rows, battery and exposure buttons are left as they were, and the spinner is hidden.
    if (camera_->make() == CameraMake::generic) {
        view_->unableToTakePhotosMessage()->show();
        spinner_->hide();
        reassign->show();
        updateKeyCommands();
        return;
    }
    // The reassign button needs the main properties known; until then the spinner covers the
    // screen.
    reassign->setVisible(knowsMainProperties());
    view_->unableToTakePhotosMessage()->hide();
    setWindowTitle(qs(camera_->name()));
    refreshPropertyRows();

    // A level of 1 or more shows the row, and 0 or less hides it and leaves the bar untouched. For
    // example, 150 is capped to 100, giving a full bar and a spoken "100%".
    const int battery = camera_->batteryLevel();
    view_->batteryLevel()->setVisible(battery >= 1);
    view_->mirrorLockup()->show();
    if (battery > 0) {
        // Said as the camera gives it: a fraction turned back into a percent can fall one short.
        const int percent = std::min(battery, 100);
        view_->batteryLevel()->accessory()->setProgress(static_cast<float>(percent) / 100.0f);
        view_->batteryLevel()->setAccessibilityValue(QLocale().toString(percent) +
                                                     QLocale().percent());
    }

    auto *control = view_->exposureControl();
    const bool canExpose = camera_->canExpose();
    const bool busy = isBusy();
    // Start shows when the camera can expose and nothing runs, Cancel when something runs; a
    // camera that cannot expose shows neither, nor the preview button.
    control->startButton()->setVisible(canExpose && !busy);
    control->cancelButton()->setVisible(canExpose && busy);
    view_->previewButton()->setVisible(canExpose);
    updateStartEnabled();
    updateKeyCommands();
}

void CameraControlViewController::propertyRow(const std::optional<CameraPropertyList> &property,
                                              TitleAccessoryRow &row, QPushButton &button)
{
    // An absent property hides the row and clears its spoken value; the button is left as it was.
    row.setVisible(property.has_value());
    row.setAccessibilityValue(property ? qs(property->currentLabel()) : QString());
    if (!property)
        return;
    const bool exposing = camera_->isExposing();
    button.setText(qs(property->currentLabel()));
    // Disabled for a read-only value and during any exposure, so no setting changes in the middle
    // of a frame.
    button.setEnabled(!property->readOnly && !exposing);
    auto traits = row.accessibilityTraits();
    // The not-enabled trait marks only read-only values outside an exposure; during an exposure it
    // is removed.
    if (property->readOnly && !exposing)
        traits |= AccessibleView::Trait::notEnabled;
    else
        traits &= ~AccessibleView::Traits(AccessibleView::Trait::notEnabled);
    row.setAccessibilityTraits(traits);
    // A value that cannot be changed stays readable, in the theme's label colour (not the
    // palette's inherited one: a screen built for a running series is not in the window yet).
    QPalette palette = button.palette();
    // apply sets the same colour on all five picker buttons when the theme changes.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, toQColor(themeManager_.theme().label));
    button.setPalette(palette);
}

void CameraControlViewController::refreshPropertyRows()
{
    // Shutter speed goes through propertyRow first, which shows its row whenever the property
    // exists; the bulb check below must come after it to hide the row again.
    propertyRow(camera_->mode(), *view_->exposureMode(), *view_->exposureMode()->accessory());
    propertyRow(camera_->shutterSpeed(), *view_->shutterSpeed(),
                *view_->shutterSpeed()->accessory());
    const bool bulb = camera_->isBulbExposureMode();
    const auto shutterSpeed = camera_->shutterSpeed();
    if (bulb)
        view_->shutterSpeed()->hide();
    else if (shutterSpeed && shutterSpeed->valueNotRead)
        // No time to speak: the row says the camera is waited for, as it shows.
        view_->shutterSpeed()->setAccessibilityValue(qs(shutterSpeed->currentLabel()));
    else
        setShutterSpokenValue(shutterSpeed ? shutterSpeed->currentLabel() : std::string());

    const bool exposing = camera_->isExposing();
    const bool seriesBusy = isBusy();
    auto *bulbRow = view_->bulbDuration();
    bulbRow->setVisible(bulb);
    const auto bulbSeconds = wholeSeconds(camera_->bulbDuration());
    auto *bulbField = bulbRow->accessory();
    // A focused field keeps what is being typed; only an unfocused one is overwritten with the
    // camera's value, and the filter is told of that set through textWasSet.
    if (!bulbField->hasFocus()) {
        bulbField->setText(QString::number(static_cast<qlonglong>(bulbSeconds)));
        bulbFilter_->textWasSet();
    }
    bulbRow->setAccessibilityValue(
        qs(formatted(LocalizedString::cameraControlBulbDurationAccessibilityValue, {bulbSeconds})));
    // The bulb field locks only while the camera exposes; the count and delay fields below lock
    // for any busy state, series or preview included.
    bulbField->setEnabled(!exposing);

    propertyRow(camera_->isoSpeed(), *view_->isoSpeed(), *view_->isoSpeed()->accessory());
    propertyRow(camera_->imageFormat(), *view_->imageFormat(), *view_->imageFormat()->accessory());
    propertyRow(camera_->aperture(), *view_->aperture(), *view_->aperture()->accessory());

    refreshCollectionRow();

    // The series settings stay as the series took them while it runs.
    auto &behavior = session_->behavior();
    auto *countRow = view_->exposureCount();
    countRow->show();
    const ImagesToTake images = behavior.imagesToTake();
    const auto *defined = std::get_if<ImagesToTake::Defined>(&images.value);
    // Any value that is not Defined, the indefinite case, shows "0", the same value
    // applyExposureCount turns back into indefinite.
    const QString count = defined ? QString::number(defined->count) : QStringLiteral("0");
    if (!countRow->accessory()->hasFocus()) {
        countRow->accessory()->setText(count);
        countFilter_->textWasSet();
    }
    countRow->setAccessibilityValue(count);
    countRow->accessory()->setEnabled(!seriesBusy);

    auto *delayRow = view_->timelapseSecondsPerFrame();
    delayRow->show();
    // A negative delay is shown as 0.
    const auto delay = wholeSeconds(std::max(0.0, behavior.secondsPerFrame()));
    if (!delayRow->accessory()->hasFocus()) {
        delayRow->accessory()->setText(QString::number(static_cast<qlonglong>(delay)));
        delayFilter_->textWasSet();
    }
    delayRow->setAccessibilityValue(
        qs(formatted(LocalizedString::cameraControlTimelapseControlAccessibilityValue, {delay})));
    delayRow->accessory()->setEnabled(!seriesBusy);
}

void CameraControlViewController::refreshCollectionRow()
{
    auto *row = view_->collectionName();
    row->show();
    const QString name = qs(session_->behavior().collectionName());
    row->setAccessibilityValue(name);
    auto *picker = row->accessory();
    // A refused name stays in the field to be mended.
    if (!picker->documentNameField()->hasFocus() && !collectionRefusal_)
        picker->documentNameField()->setText(name);
    // Name and folder stay fixed while anything runs, so a series keeps the collection it started
    // with.
    const bool enabled = !isBusy();
    picker->documentNameField()->setEnabled(enabled);
    picker->showDocumentPickerButton()->setEnabled(enabled);

    // A refused name gets no next name: the error says why Start is disabled.
    if (collectionRefusal_) {
        view_->collectionFolder()->clear();
        view_->collectionFolder()->hide();
        return;
    }
    view_->collectionFolder()->show();
    // Where the frames go, named as the photographer finds the folder under Documents, and
    // the name the next shot really gets there, also while a series runs; where a series would
    // take no frame (no number left), why instead.
    const auto next = session_->behavior().nextFrameName();
    // A refusal from nextFrameName, such as no number left, replaces the example name.
    if (!next.refusal.empty()) {
        view_->collectionFolder()->setText(breakableAnywhere(qs(next.refusal)));
        return;
    }
    const std::string &prefix = next.stem;
    std::string folder;
    if (const auto directory = session_->behavior().collectionDirectoryUrl()) {
        // With documents at /home/u/Documents, a folder /home/u/Documents/Moon/Night gives
        // "Moon/Night". The documents folder itself gives "." and no folder text, so the
        // root-level template is used. A folder elsewhere starts with "..", and one on another
        // root gives an empty relative path; both show the full path.
        const auto relative = directory->lexically_normal().lexically_relative(
            documentsFolder_.lexically_normal());
        if (!relative.empty() && relative != "." && *relative.begin() != "..")
            folder = relative.generic_string();
        else if (relative.empty() || *relative.begin() == "..")
            folder = directory->string();
    }
    std::string where =
        folder.empty()
            ? formatted(LocalizedString::saveLocationPrefixTemplateExampleRootLevel, {prefix})
            : formatted(LocalizedString::saveLocationPrefixTemplateExampleDirectory, folder,
                        prefix);
    // A folder that fails to read (a failing disk) is said so: the name may not be the one.
    if (next.folderUnread)
        where += " " + formatted(LocalizedString::saveLocationPrefixTemplateFolderUnread,
                                 {next.folderUnread.message()});
    view_->collectionFolder()->setText(breakableAnywhere(qs(where)));
}

void CameraControlViewController::updateStartEnabled()
{
    bool enabled = !isBusy();
    // In bulb mode a duration of 0 or less keeps both Start and Preview disabled.
    if (camera_->isBulbExposureMode())
        enabled = enabled && camera_->bulbDuration() > 0;
    // A series starts only under the name the field shows; a preview saves nothing.
    view_->exposureControl()->startButton()->setEnabled(enabled && !collectionRefusal_);
    // Preview ignores a refused collection name, since it saves nothing.
    view_->previewButton()->setEnabled(enabled);
}

void CameraControlViewController::setShutterSpokenValue(const std::string &label)
{
    // Called from refreshPropertyRows and after a shutter speed is picked, so both paths speak the
    // value the same way.
    view_->shutterSpeed()->setAccessibilityValue(qs(shutterSpeedSpokenValue(label)));
}

std::vector<KeyCommand> CameraControlViewController::keyCommands() const
{
    // The const cast only lets the command lambdas call the controller's non-const actions later.
    auto *self = const_cast<CameraControlViewController *>(this);
    std::vector<KeyCommand> commands;
    // An open picker has the keyboard: its Return chooses the highlighted value, and a second
    // Return here (Start Exposures) would make the key ambiguous, so that neither happens.
    if (presented_ && presented_->isWindow() && presented_->parentWidget() == this)
        return commands;
    const auto ctrl = Qt::ControlModifier;
    const auto shiftCtrl = Qt::ShiftModifier | Qt::ControlModifier;
    // While idle, every setup command is offered; each property command is added only if that
    // property can be changed.
    if (!isBusy()) {
        commands.push_back(makeKeyCommand(Qt::Key_C, ctrl,
                                   LocalizedString::cameraControlExposuresInSetKeyCommand,
                                   [self] { self->focusExposureCount(); }));
        commands.push_back(makeKeyCommand(Qt::Key_N, ctrl, LocalizedString::cameraControlSetNameKeyCommand,
                                   [self] { self->changeCollectionName(); }));
        commands.push_back(makeKeyCommand(Qt::Key_N, shiftCtrl,
                                   LocalizedString::cameraControlSetPathKeyCommand,
                                   [self] { self->changeCollectionPath(); }));
        commands.push_back(makeKeyCommand(Qt::Key_R, shiftCtrl,
                                   LocalizedString::cameraControlReassignPropertiesKeyCommand,
                                   [self] { self->showReassignProperties(); }));
        // The title names the opposite of the current state, so updateKeyCommands must run after
        // each toggle.
        commands.push_back(makeKeyCommand(Qt::Key_M, ctrl,
                                   camera_->mirrorLockup()
                                       ? LocalizedString::cameraControlMirrorLockupKeyCommandDisable
                                       : LocalizedString::cameraControlMirrorLockupKeyCommandEnable,
                                   [self] { self->toggleMirrorLockup(); }));
        if (isChangeable(camera_->mode()))
            commands.push_back(makeKeyCommand(Qt::Key_E, ctrl,
                                       LocalizedString::cameraControlCameraExposureModeKeyCommand,
                                       [self] { self->setExposureMode(); }));
        if (isChangeable(camera_->isoSpeed()))
            commands.push_back(makeKeyCommand(Qt::Key_I, ctrl,
                                       LocalizedString::cameraControlIsoSpeedKeyCommand,
                                       [self] { self->setIsoSpeed(); }));
        if (isChangeable(camera_->aperture()))
            commands.push_back(makeKeyCommand(Qt::Key_A, ctrl,
                                       LocalizedString::cameraControlApertureKeyCommand,
                                       [self] { self->setAperture(); }));
        // Bulb mode swaps the shutter-speed command for the bulb-duration one, matching which row
        // is visible.
        const bool bulb = camera_->isBulbExposureMode();
        if (isChangeable(camera_->shutterSpeed()) && !bulb)
            commands.push_back(makeKeyCommand(Qt::Key_S, ctrl,
                                       LocalizedString::cameraControlShutterSpeedKeyCommand,
                                       [self] { self->setShutterSpeed(); }));
        if (bulb)
            commands.push_back(makeKeyCommand(Qt::Key_D, ctrl,
                                       LocalizedString::cameraControlBulbDurationKeyCommand,
                                       [self] { self->focusBulbDuration(); }));
        if (camera_->canExpose()) {
            commands.push_back(makeKeyCommand(Qt::Key_Return, Qt::NoModifier,
                                       LocalizedString::cameraControlBeginExposureKeyCommand,
                                       [self] {
                                           // Return in a field ends the typing, nothing more.
                                           if (qobject_cast<QLineEdit *>(
                                                   QApplication::focusWidget()))
                                               return;
                                           self->startExposures();
                                       }));
            commands.push_back(makeKeyCommand(Qt::Key_P, ctrl,
                                       LocalizedString::cameraControlPreviewExposureKeyCommand,
                                       [self] { self->previewExposure(); }));
        }
    } else if (view_->exposureControl()->cancelButton()->isEnabled()) {
        commands.push_back(makeKeyCommand(Qt::Key_X, ctrl, LocalizedString::cameraControlEndExposureKeyCommand,
                                   [self] { self->cancelExposures(); }));
    }
    return commands;
}

void CameraControlViewController::updateKeyCommands()
{
    // The list is a snapshot, so it is thrown away and rebuilt after every change that could alter
    // it; deleting a QAction also removes it from this widget.
    for (QAction *action : keyActions_)
        delete action;
    keyActions_.clear();
    for (const KeyCommand &keyCommand : keyCommands())
        keyActions_.push_back(addKeyCommandAction(*this, keyCommand));
}

void CameraControlViewController::showError(const QString &message)
{
    // A long collection name in it wraps within the column.
    view_->errorLabel()->setText(breakableAnywhere(message));
    // The label stays shown until hideError; a later error replaces the text.
    view_->errorLabel()->show();
}

void CameraControlViewController::hideError()
{
    // Until the name is mended, the refusal says why Start is disabled.
    if (collectionRefusal_) {
        // While a name is refused, the refusal stays on screen and showsCollectionProblem_ stays
        // true.
        showError(*collectionRefusal_);
        return;
    }
    view_->errorLabel()->hide();
    showsCollectionProblem_ = false;
}

void CameraControlViewController::startExposures()
{
    beginRun(Run::series);
}

void CameraControlViewController::previewExposure()
{
    beginRun(Run::preview);
}

void CameraControlViewController::beginRun(Run run)
{
    // One run at a time: neither a series nor a preview starts while either is under way.
    if (isBusy())
        return;
    if (camera_->isBulbExposureMode() && camera_->bulbDuration() <= 0)
        return;
    if (run == Run::series && collectionRefusal_)
        return;
    auto &behavior = session_->behavior();
    if (run == Run::series) {
        // A series belongs to the session: if begin refuses, nothing changes here; if it succeeds,
        // showSeriesProgress attaches to it.
        if (!session_->begin())
            return;
        showSeriesProgress();
        return;
    }

    // Set before the exposure starts, so isBusy is true at once and a second Start or Preview is
    // refused.
    run_ = Run::preview;
    // indefinite_ follows the series setting; it decides the panel's spinner and whether the
    // estimator is started here and stopped in finishRun.
    indefinite_ = std::holds_alternative<ImagesToTake::Indefinite>(behavior.imagesToTake().value);
    view_->exposureInformation()->show();
    view_->exposureInformation()->setIndefinite(indefinite_);
    showUnsavedFrames();
    hideError();
    exposureInformation_ = std::make_unique<ExposureInformation>(
        ExposureInformation{1, view_->exposureInformation()->currentProgress(), 0});
    exposureInformation_->update();
    if (!indefinite_)
        exposureTimeEstimator_->start(camera_->camera, 1, progressDisplay_, timeRemainingLabel_);
    // callbackContext_ is a member QObject, so a result arriving after the controller is destroyed
    // finds the pointer null and does nothing.
    QPointer<QObject> alive(&callbackContext_);
    camera_->startDataExposure([this, alive](DataExposureResult result) {
        if (!alive)
            return;
        if (result)
            imagePreviewer_->show(*result);
        else
            showError(exposureFailureText(result.error()));
        // Every result, success or failure, ends the run.
        finishRun();
    });
    // A camera that answered at once has already finished the run.
    if (run_ == Run::preview) {
        // Only a run still in progress gets the busy layout; if finishRun has already run, showing
        // Cancel here would leave the screen stuck in a run that is over.
        refreshPropertyRows();
        updateStartEnabled();
        view_->exposureControl()->startButton()->hide();
        view_->exposureControl()->cancelButton()->show();
        updateKeyCommands();
    }
}

void CameraControlViewController::showSeriesProgress()
{
    const auto &progress = session_->progress();
    // Without session progress there is no series to show.
    if (!progress)
        return;
    run_ = Run::series;
    indefinite_ = progress->indefinite;
    // The observation lasts until finishRun clears it; frames go to receiveFrame and the end goes
    // to finishRun.
    seriesObservation_ = session_->observe(
            [this](const SeriesFrameResult &result) { receiveFrame(result); },
            [this] { finishRun(); });
    view_->exposureInformation()->show();
    view_->exposureInformation()->setIndefinite(indefinite_);
    showUnsavedFrames();
    // A fresh series clears the last error; a series already under way leaves the label as it is.
    if (progress->received == 0)
        hideError();
    exposureInformation_ = std::make_unique<ExposureInformation>(
        ExposureInformation{indefinite_ ? 0 : progress->initialCount,
                            view_->exposureInformation()->currentProgress(), progress->received});
    exposureInformation_->update();
    // Toggles the waiting text while the camera reports busy; after finishRun the observation is
    // cleared and the panel is gone.
    busyObservation_ = camera_->observeBusy([this](bool busy) {
        if (!exposureInformation_)
            return;
        exposureInformation_->waitingForCamera = busy;
        exposureInformation_->update();
    });
    // The series' own estimate, which ran on while no screen showed it.
    if (auto *estimator = session_->estimator())
        estimator->show(progressDisplay_, timeRemainingLabel_);
    refreshPropertyRows();
    updateStartEnabled();
    view_->exposureControl()->startButton()->hide();
    auto *cancel = view_->exposureControl()->cancelButton();
    cancel->show();
    // A series that is already ending keeps Cancel disabled when the screen comes back.
    cancel->setEnabled(!session_->isEnding());
    updateKeyCommands();
}

void CameraControlViewController::receiveFrame(const SeriesFrameResult &result)
{
    // The name shown is the next shot's.
    refreshCollectionRow();
    if (exposureInformation_) {
        const auto &progress = session_->progress();
        exposureInformation_->currentProgress =
            progress ? progress->received : exposureInformation_->currentProgress + 1;
        exposureInformation_->update();
    }
    if (result)
        return;
    // A frame that was taken but not kept says why (the disk is full...); a camera failure
    // has only the generic words, its details are in the log, unless it ended the series.
    switch (result.error().code) {
    case SeriesError::Code::camera:
        // An error that ends the series shows the session's own message; otherwise a camera error
        // gets exposureFailureText, and a missing one the generic text.
        showError(result.error().endsSeries ? qs(result.error().message)
                  : result.error().cameraError
                      ? exposureFailureText(*result.error().cameraError)
                      : text(LocalizedString::cameraControlErrorsUnableToExpose));
        return;
    case SeriesError::Code::collectionOutsideDocuments:
        showError(text(LocalizedString::cameraControlErrorsCollectionOutsideDocuments));
        return;
    case SeriesError::Code::collectionRefused:
        showError(qs(result.error().message));
        return;
    case SeriesError::Code::saveFailed:
        showError(qs(result.error().message));
        return;
    }
}

void CameraControlViewController::finishRun()
{
    // Guarded so a second end (the session's callback and a camera result, say) does nothing.
    if (run_ == Run::none)
        return;
    // A series' estimate is the session's, which stops it.
    if (run_ == Run::preview && !indefinite_)
        exposureTimeEstimator_->stop();
    // Cleared before updateStartEnabled so isBusy no longer counts this run; the camera may still
    // report exposing, and in that case the buttons stay disabled.
    run_ = Run::none;
    seriesObservation_ = {};
    busyObservation_ = {};
    updateStartEnabled();
    auto *control = view_->exposureControl();
    control->startButton()->setVisible(camera_->canExpose());
    control->cancelButton()->hide();
    // Cancel is disabled by a click on it, so it is enabled again while hidden, ready for the next
    // run.
    control->cancelButton()->setEnabled(true);
    view_->exposureInformation()->hide();
    exposureInformation_.reset();
    refreshPropertyRows();
    updateKeyCommands();
    // The series has ended: frames still unsaved are said to be left over from it.
    showUnsavedFrames();
}

void CameraControlViewController::cancelExposures()
{
    // Disabled first so a second click or Ctrl+X cannot end the run twice; the rebuilt command
    // list drops Ctrl+X.
    view_->exposureControl()->cancelButton()->setEnabled(false);
    updateKeyCommands();
    // A session series is ended through the session, a preview by stopping the camera; in both
    // cases finishRun then comes through the run's own callbacks.
    if (session_->isRunning())
        session_->end();
    else
        camera_->stopExposure();
}

void CameraControlViewController::showImagePreview()
{
    if (navigation_.showImagePreview)
        navigation_.showImagePreview();
}

void CameraControlViewController::showReassignProperties()
{
    if (!navigation_.showCameraConfiguration)
        return;
    // The modal widget is compared before and after, so focus handling is attached only when a new
    // modal window really opened.
    const QWidget *before = QApplication::activeModalWidget();
    navigation_.showCameraConfiguration(camera_);
    // The router shows this camera on a new screen beneath the window it opens. Once the window
    // closes, the keyboard goes to that screen's "Reconfigure camera", not to the screen itself,
    // whose Return would start a series nobody asked for.
    if (QWidget *opened = QApplication::activeModalWidget(); opened && opened != before)
        giveFocusBackOnClose(*opened, *view_->propertyReassignButton());
}

void CameraControlViewController::focusExposureCount()
{
    view_->exposureCount()->accessory()->setFocus(Qt::ShortcutFocusReason);
}

void CameraControlViewController::focusBulbDuration()
{
    if (camera_->isBulbExposureMode())
        view_->bulbDuration()->accessory()->setFocus(Qt::ShortcutFocusReason);
}

void CameraControlViewController::changeCollectionName()
{
    view_->collectionName()->accessory()->documentNameField()->setFocus(Qt::ShortcutFocusReason);
}

void CameraControlViewController::changeCollectionPath()
{
    view_->collectionName()->accessory()->showDocumentPickerButton()->click();
}

void CameraControlViewController::toggleMirrorLockup()
{
    // The camera's value is read back after the set, so the switch shows what the camera took, not
    // what was asked.
    camera_->setMirrorLockup(!camera_->mirrorLockup());
    // The switch follows the camera, not the click.
    view_->mirrorLockup()->accessory()->setOn(camera_->mirrorLockup(), false);
    updateKeyCommands();
}

void CameraControlViewController::setExposureMode()
{
    openPicker(camera_->mode(), *view_->exposureMode(), *view_->exposureMode()->accessory(), false);
}

void CameraControlViewController::setIsoSpeed()
{
    openPicker(camera_->isoSpeed(), *view_->isoSpeed(), *view_->isoSpeed()->accessory(), false);
}

void CameraControlViewController::setAperture()
{
    openPicker(camera_->aperture(), *view_->aperture(), *view_->aperture()->accessory(), false);
}

void CameraControlViewController::setShutterSpeed()
{
    openPicker(camera_->shutterSpeed(), *view_->shutterSpeed(),
               *view_->shutterSpeed()->accessory(), true);
}

void CameraControlViewController::setImageFormat()
{
    openPicker(camera_->imageFormat(), *view_->imageFormat(), *view_->imageFormat()->accessory(),
               false);
}

void CameraControlViewController::openPicker(std::optional<CameraPropertyList> property,
                                             TitleAccessoryRow &row, QPushButton &button,
                                             bool isShutterSpeed)
{
    // Nothing opens for an absent property, a shutter speed in bulb mode, an already presented
    // picker or dialog, or a missing factory.
    if (!property || (isShutterSpeed && camera_->isBulbExposureMode()) || presented_ ||
        !propertySelectionFactory_)
        return;
    SelectionListContents<std::string> contents;
    contents.currentLabel = property->currentLabel();
    // Each label serves as both the shown text and the chosen value.
    for (const std::string &label : property->labels)
        contents.values.push_back({label, label});

    // Guarded pointers because the button or row may be gone by the time a value is chosen.
    QPointer<QPushButton> anchor(&button);
    QPointer<TitleAccessoryRow> anchorRow(&row);
    QPointer<QObject> alive(&callbackContext_);
    QWidget *picker = propertySelectionFactory_(
        std::move(contents),
        [this, alive, property = *property, anchor, anchorRow,
         isShutterSpeed](const std::string &label) {
            if (!alive)
                return;
            // The picker closes itself on a choice; its destroyed handler then runs too.
            if (presented_) {
                presented_->close();
                presented_->deleteLater();
            }
            presented_ = nullptr;
            updateKeyCommands();
            // The button shows the chosen label at once; the next refreshPropertyRows replaces it
            // with the camera's current label.
            if (anchor)
                anchor->setText(qs(label));
            if (anchorRow)
                anchorRow->setAccessibilityValue(qs(label));
            camera_->setPropertyValue(property, label);
            if (isShutterSpeed)
                setShutterSpokenValue(label);
            // A successful choice clears the error, except a standing name refusal, which
            // hideError keeps.
            hideError();
        });
    // A factory that returns nothing leaves presented_ untouched and the screen as it was.
    if (!picker)
        return;
    picker->setParent(this, Qt::Popup);
    // Chosen or left, the keyboard goes back to the row's button: left on the screen itself, the
    // next Return would start a series.
    giveFocusBackOnClose(*picker, button);
    // A line in the button's colour sets the undecorated window off from what it opens over.
    outlineRoleList(*picker, button.palette().color(QPalette::Active, QPalette::ButtonText));
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // A fixed 240 by 320 window; as a popup it is top-level, so it is placed in global coordinates
    // at the button's top-right corner.
    picker->resize(240, 320);
    // Beside the row's button, like a popover with its arrow to the left.
    const QPoint corner = button.mapToGlobal(QPoint(button.width(), 0));
    picker->move(corner);
    presented_ = picker;
    // However the picker goes (a choice, Escape, a click outside), the screen's keys come back.
    // A widget announces its end before its weak pointers let go of it: the picker is let go of
    // here, or the list rebuilt now would still see it open and stay empty.
    connect(picker, &QObject::destroyed, &callbackContext_, [this, picker] {
        if (presented_.data() == picker)
            presented_ = nullptr;
        updateKeyCommands();
        // Escape leaves the keyboard nowhere; a click outside may have given it to a field of
        // another screen, which keeps it.
        const QWidget *focus = QApplication::focusWidget();
        // The focus is taken back only if nothing, the window itself, or a hidden widget holds it.
        if (!focus || focus == window() || !focus->isVisible())
            takeKeyboard();
    });
    picker->show();
    // With presented_ set, the rebuilt list is empty while the picker is open.
    picker->setFocus();
    updateKeyCommands();
}

void CameraControlViewController::applyBulbDuration(const QString &text)
{
    // Every edit goes straight to the camera; a duration of 0 then disables Start and Preview
    // through updateStartEnabled.
    const double seconds = parseSeconds(text.toStdString());
    camera_->setBulbDuration(seconds);
    view_->bulbDuration()->setAccessibilityValue(qs(formatted(
        LocalizedString::cameraControlBulbDurationAccessibilityValue, {wholeSeconds(seconds)})));
    updateStartEnabled();
    updateKeyCommands();
}

void CameraControlViewController::applyExposureCount(const QString &text)
{
    const auto count = parseUnsigned(text.toStdString());
    // Text that does not parse is ignored and the session keeps its count; "0" means indefinite
    // and "25" means defined(25).
    if (!count)
        return;
    session_->behavior().setImagesToTake(*count == 0 ? ImagesToTake::indefinite()
                                                     : ImagesToTake::defined(*count));
    view_->exposureCount()->setAccessibilityValue(
        qs(formatted(LocalizedString::cameraControlExposuresInSetControlAccessibilityValue,
                     {countText(clampedCount(*count))})));
    updateStartEnabled();
}

void CameraControlViewController::applyDelay(const QString &text)
{
    // Unlike the count, text that does not parse sets a delay of 0.
    const auto seconds = parseUnsigned(text.toStdString()).value_or(0);
    session_->behavior().setSecondsPerFrame(static_cast<double>(seconds));
    view_->timelapseSecondsPerFrame()->setAccessibilityValue(
        qs(formatted(LocalizedString::cameraControlTimelapseControlAccessibilityValue,
                     {clampedCount(seconds)})));
    updateStartEnabled();
}

void CameraControlViewController::applyCollectionName(const std::string &name)
{
    // The name is checked against the chosen folder, or the documents folder while none is set.
    const auto folder = session_->behavior().collectionDirectoryUrl().value_or(documentsFolder_);
    if (const auto problem = collectionNameProblem(name, folder)) {
        refuseCollectionName(qs(*problem));
        return;
    }
    // An accepted name clears the refusal; the error is hidden only if it was a collection
    // problem, so a camera error stays on screen.
    collectionRefusal_.reset();
    if (showsCollectionProblem_)
        hideError();
    session_->behavior().setCollectionName(name);
    refreshCollectionRow();
    updateStartEnabled();
}

void CameraControlViewController::refuseCollectionName(const QString &problem)
{
    // The session keeps its previous name; the refusal keeps the typed text in the field, disables
    // Start and stays on screen through hideError.
    collectionRefusal_ = problem;
    showsCollectionProblem_ = true;
    showError(problem);
    refreshCollectionRow();
    updateStartEnabled();
    updateKeyCommands();
}

void CameraControlViewController::applyCollectionFolder(const std::filesystem::path &folder)
{
    // The dialog is finished once a folder comes back.
    presented_ = nullptr;
    // A refused folder shows its problem but sets no refusal: the session keeps its old folder and
    // Start stays as it was.
    if (const auto problem = collectionFolderProblem(documentsFolder_, folder)) {
        showError(qs(*problem));
        showsCollectionProblem_ = true;
        return;
    }
    if (showsCollectionProblem_)
        hideError();
    // Stored normalized, the same form refreshCollectionRow compares against the documents folder.
    session_->behavior().setCollectionDirectoryUrl(folder.lexically_normal());
    // A name that fits the names of one disk may not fit another's.
    applyCollectionName(
        view_->collectionName()->accessory()->documentNameField()->text().toStdString());
}

void CameraControlViewController::applyCollectionPath(const std::string &path)
{
    std::string problem;
    // A typed path sets folder and name together; a path that cannot be resolved is refused like a
    // bad name.
    const auto resolved = resolveCollectionPath(documentsFolder_, path, &problem);
    if (!resolved) {
        refuseCollectionName(qs(problem));
        return;
    }
    collectionRefusal_.reset();
    if (showsCollectionProblem_)
        hideError();
    session_->behavior().setCollectionDirectoryUrl(resolved->folder);
    session_->behavior().setCollectionName(resolved->name);
    refreshCollectionRow();
    updateStartEnabled();
}

void CameraControlViewController::apply(const Theme &theme)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(theme.background));
    setPalette(palette);
    setAutoFillBackground(true);
    // The bar icon is recoloured with the theme's button colour, so it has to follow each change.
    previewBarButton_->setIcon(symbolIcon(QStringLiteral("photo"), toQColor(theme.button)));
    view_->apply(theme);
    // The same disabled text colour propertyRow sets, so read-only values stay readable after a
    // theme change.
    for (auto *row : {view_->exposureMode(), view_->isoSpeed(), view_->aperture(),
                      view_->shutterSpeed(), view_->imageFormat()}) {
        QPalette locked = row->accessory()->palette();
        locked.setColor(QPalette::Disabled, QPalette::ButtonText, toQColor(theme.label));
        row->accessory()->setPalette(locked);
    }
}

void CameraControlViewController::takeKeyboard()
{
    // The screen's keys answer while the focus is inside it; a field or button of its own keeps
    // the focus it has.
    QWidget *focus = QApplication::focusWidget();
    // Focus on nothing at all also counts as outside, so the screen takes it; a hidden screen
    // never does.
    if (isVisible() && focus != this && !isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
}

void CameraControlViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shown, its keys work at once, not only after a click into one of its fields.
    takeKeyboard();
    // Paired with the stop in hideEvent, so the time of day updates only while the screen is
    // visible.
    sunPositionController_.start(timeOfDayRow_, timeOfDayLabel_);
}

void CameraControlViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    sunPositionController_.stop();
}

void CameraControlViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps the spinner covering the whole controller at every size.
    spinner_->setGeometry(rect());
}

} // namespace orbiscribe
