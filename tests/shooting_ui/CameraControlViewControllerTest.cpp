/*
 * Tests the camera control screen against fakes: a camera whose properties the test sets, a
 * scripted series behavior that sends frames, failures and completion, and previewer and estimator
 * fakes that count what reaches them. The fixture creates one shooting session and reuses it for
 * each screen `makeScreen` builds, so a new screen can attach to a series already running. The
 * finder sends the camera when a screen is made and again on `cameraChanged`; a resend is how a
 * test makes the screen re-read the camera's changed fields. Checks cover what is hidden or
 * enabled, the texts shown, the key commands offered, and what reaches the behavior, camera and
 * estimator.
 */
#include "shooting/ui/CameraControlViewController.h"

#include "fixtures/common/ShootingScreenFakes.h"
#include "fixtures/common/TestLogger.h"
#include "foundation/LocalizedString.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/ActivityIndicator.h"
#include "foundation/ui/CollectionDirectoryPicker.h"
#include "foundation/ui/ListSelectionViewController.h"
#include "foundation/ui/ProgressView.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/SpinnerModal.h"
#include "foundation/ui/Switch.h"
#include "foundation/ui/ThemePalette.h"
#include "foundation_ui/ScreenTesting.h"
#include "navigation/ui/NavigationController.h"
#include "shooting/FrameNames.h"
#include "shooting/ShootingSession.h"
#include "shooting/ui/CameraControlView.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <set>

namespace orbiscribe {
namespace {

using test::ScreenCamera;

// Holds the fakes every screen is built from. Fields set before `makeScreen` decide how the screen
// starts.
struct Screen : testing::Test
{
    test::TestLogger logger;
    ThemeManager themeManager{nullptr};
    test::ListedCameras finder;
    test::IdleSunPosition sun;
    std::shared_ptr<test::RecordingPreviewer> previewer =
        std::make_shared<test::RecordingPreviewer>();
    std::shared_ptr<test::RecordingEstimator> estimator =
        std::make_shared<test::RecordingEstimator>();
    std::shared_ptr<ScreenCamera> camera = std::make_shared<ScreenCamera>();
    std::shared_ptr<test::ScriptedBehavior> behavior = std::make_shared<test::ScriptedBehavior>();
    // Made once, on the first `makeScreen`, and kept afterwards. A test that needs a fresh series
    // resets it together with `behavior`.
    std::shared_ptr<ShootingSession> session;
    // Records each camera the screen asks to configure, through its navigation callback.
    std::vector<std::shared_ptr<AnyCamera>> configured;
    int previewsShown = 0;
    // Null unless a test sets it before `makeScreen`. Without a detector the photo button always
    // shows.
    std::shared_ptr<test::RecordingSizeClassDetector> sizeClassDetector;
    // The screen's Documents folder: a series with no folder saves here, and collection paths must
    // stay inside it.
    const std::filesystem::path documents = "/home/sky/Documents";

    // The finder is sent the camera before the screen is built. The picker factory returns a
    // string list selection screen, which the property setters present.
    std::unique_ptr<CameraControlViewController> makeScreen()
    {
        // Builds a session only if none exists, so a screen made after another attaches to the
        // same series.
        if (!session)
            session = std::make_shared<ShootingSession>(
                behavior, std::make_shared<AnyCamera>(camera), previewer, estimator);
        finder.cameras.send({camera});
        CameraControlViewController::Navigation navigation;
        navigation.showImagePreview = [this] { ++previewsShown; };
        navigation.showCameraConfiguration = [this](auto c) { configured.push_back(c); };
        auto screen = std::make_unique<CameraControlViewController>(
            finder, themeManager, navigation, sun, previewer, estimator, session,
            [this](SelectionListContents<std::string> contents,
                   std::function<void(const std::string &)> select) -> QWidget * {
                return new ListSelectionViewController<std::string>(
                    logger, themeManager, std::move(contents), std::move(select));
            },
            std::make_shared<AnyCamera>(camera), documents, sizeClassDetector);
        screen->resize(400, 900);
        return screen;
    }

    /// The camera reports a change: the finder sends the list again.
    void cameraChanged() { finder.cameras.send({camera}); }

    // Titles of the key commands currently offered, in the screen's order, so tests can compare
    // whole lists.
    static std::vector<LocalizedString> titles(const CameraControlViewController &screen)
    {
        std::vector<LocalizedString> result;
        for (const auto &command : screen.keyCommands())
            result.push_back(command.title);
        return result;
    }
};

// A generic camera gets only the cannot-shoot message and the reassign button. Every other row and
// control stays hidden, and a failure names the widget's class.
TEST_F(Screen, AGenericCameraShowsOnlyTheMessageAndReconfigure)
{
    camera->cameraMake = CameraMake::generic;
    auto screen = makeScreen();
    auto *view = screen->view();
    EXPECT_FALSE(view->unableToTakePhotosMessage()->isHidden());
    EXPECT_FALSE(view->propertyReassignButton()->isHidden());
    EXPECT_TRUE(screen->spinner()->isHidden());
    for (QWidget *hidden :
         std::initializer_list<QWidget *>{view->timeOfDay(), view->batteryLevel(),
                                          view->mirrorLockup(), view->exposureMode(),
                                          view->isoSpeed(), view->aperture(), view->shutterSpeed(),
                                          view->bulbDuration(), view->exposureCount(),
                                          view->timelapseSecondsPerFrame(),
                                          view->collectionName(),
                                          view->exposureControl()->startButton(),
                                          view->exposureControl()->cancelButton(),
                                          view->previewButton(), view->exposureInformation(),
                                          view->errorLabel()})
        EXPECT_TRUE(hidden->isHidden()) << hidden->metaObject()->className();
}

// Checks the shown texts against the fake camera's defaults. Shutter speed shows "30" but is read
// aloud as "30 seconds".
TEST_F(Screen, AKnownCameraFillsItsRowsAndHidesTheRunViews)
{
    auto screen = makeScreen();
    auto *view = screen->view();
    EXPECT_TRUE(view->unableToTakePhotosMessage()->isHidden());
    EXPECT_TRUE(screen->spinner()->isHidden());
    EXPECT_EQ(screen->title(), "D850");
    EXPECT_EQ(view->isoSpeed()->accessory()->text(), "800");
    EXPECT_EQ(view->isoSpeed()->accessibilityValue(), "800");
    EXPECT_EQ(view->shutterSpeed()->accessory()->text(), "30");
    EXPECT_EQ(view->shutterSpeed()->accessibilityValue(), "30 seconds");
    EXPECT_EQ(view->exposureCount()->accessory()->text(), "1");
    EXPECT_EQ(view->timelapseSecondsPerFrame()->accessory()->text(), "0");
    EXPECT_EQ(view->collectionName()->accessory()->documentNameField()->text(), "img");
    EXPECT_TRUE(view->bulbDuration()->isHidden());
    EXPECT_FALSE(view->exposureControl()->startButton()->isHidden());
    EXPECT_TRUE(view->exposureControl()->cancelButton()->isHidden());
    EXPECT_TRUE(view->exposureInformation()->isHidden());
    EXPECT_TRUE(view->errorLabel()->isHidden());
    EXPECT_FLOAT_EQ(view->batteryLevel()->accessory()->progress(), 0.8f);
    EXPECT_EQ(behavior->folder, documents) << "a session without a folder saves into Documents";
}

// With shutter speed unknown the spinner covers the screen and reassigning is hidden. Both change
// once the camera reports the value and is sent again.
TEST_F(Screen, TheSpinnerCoversTheScreenUntilTheFourPropertiesAreKnown)
{
    camera->shutter.reset();
    auto screen = makeScreen();
    EXPECT_FALSE(screen->spinner()->isHidden());
    EXPECT_TRUE(screen->view()->propertyReassignButton()->isHidden());

    camera->shutter = test::propertyList(0x500d, {"1/250", "30"});
    cameraChanged();
    EXPECT_TRUE(screen->spinner()->isHidden());
    EXPECT_FALSE(screen->view()->propertyReassignButton()->isHidden());
}

// A property row's accessory is enabled only when the property is changeable and no exposure runs.
// The "not enabled" trait is set only for a read-only property while idle, so an exposure disables
// the row without that trait. Once the property is gone, the row hides and says nothing.
TEST_F(Screen, PropertyRowsFollowReadOnlyAndExposing)
{
    struct Case
    {
        const char *name;
        bool readOnly;
        bool exposing;
        bool enabled;
        bool notEnabledTrait;
    };
    const Case cases[] = {
        {"changeable, idle", false, false, true, false},
        {"read-only, idle", true, false, false, true},
        {"changeable, exposing", false, true, false, false},
        {"read-only, exposing", true, true, false, false},
    };
    auto screen = makeScreen();
    auto *row = screen->view()->isoSpeed();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Index 0 is current in every case, so the text stays "100" while only the flags change.
        camera->iso = test::propertyList(0x500f, {"100", "800"}, 0, c.readOnly);
        camera->exposing = c.exposing;
        cameraChanged();
        EXPECT_EQ(row->accessory()->isEnabled(), c.enabled);
        EXPECT_EQ(row->accessibilityTraits().testFlag(AccessibleView::Trait::notEnabled),
                  c.notEnabledTrait);
        EXPECT_EQ(row->accessory()->text(), "100");
    }
    camera->iso.reset();
    camera->exposing = false;
    cameraChanged();
    EXPECT_TRUE(row->isHidden());
    EXPECT_TRUE(row->accessibilityValue().isEmpty());
}

// A value the camera stayed busy for is not shown as its own: the row says the camera is waited
// for (on the button and to assistive technology) and can still be changed, until the camera
// tells its value.
TEST_F(Screen, AValueNotReadShowsWaitingUntilTheCameraTellsIt)
{
    auto screen = makeScreen();
    auto *view = screen->view();
    // The flag is set on the camera's present lists. The rows read it only after `cameraChanged`.
    camera->iso->valueNotRead = true;
    camera->shutter->valueNotRead = true;
    cameraChanged();
    for (auto *row : {view->isoSpeed(), view->shutterSpeed()}) {
        EXPECT_EQ(row->accessory()->text(), "Waiting for the camera");
        EXPECT_EQ(row->accessibilityValue(), "Waiting for the camera");
        EXPECT_TRUE(row->accessory()->isEnabled());
    }

    // New lists with index 2 as current replace the unread values, so the rows show the third
    // entries.
    camera->iso = test::propertyList(0x500f, {"100", "800", "3200"}, 2);
    camera->shutter = test::propertyList(0x500d, {"1/250", "1", "30"}, 2);
    cameraChanged();
    EXPECT_EQ(view->isoSpeed()->accessory()->text(), "3200");
    EXPECT_EQ(view->shutterSpeed()->accessibilityValue(), "30 seconds");
}

TEST_F(Screen, BulbModeShowsTheDurationAndAZeroDurationDisablesStart)
{
    // Bulb mode with a zero duration: the bulb field replaces shutter speed, and both Start and
    // Preview are off.
    camera->bulb = true;
    camera->bulbSeconds = 0;
    auto screen = makeScreen();
    auto *view = screen->view();
    EXPECT_TRUE(view->shutterSpeed()->isHidden());
    EXPECT_FALSE(view->bulbDuration()->isHidden());
    EXPECT_FALSE(view->exposureControl()->startButton()->isEnabled());
    EXPECT_FALSE(view->previewButton()->isEnabled());

    auto *field = view->bulbDuration()->accessory();
    field->setFocus();
    // Select all so the typed digits replace the shown duration instead of adding to it.
    field->selectAll();
    QTest::keyClicks(field, "120");
    // The field writes straight through to the camera: typing 120 makes 120 seconds and enables
    // Start.
    EXPECT_DOUBLE_EQ(camera->bulbSeconds, 120.0);
    EXPECT_TRUE(view->exposureControl()->startButton()->isEnabled());
    EXPECT_EQ(view->bulbDuration()->accessibilityValue(), "120 seconds");

    screen->startExposures();
    EXPECT_EQ(behavior->starts, 1);
}

TEST_F(Screen, ADefiniteSeriesShowsItsCountAndTimeEstimate)
{
    // A series of 3. The estimator starts with that count, and each frame updates the text, the
    // estimate and the preview once.
    behavior->images = ImagesToTake::defined(3);
    auto screen = makeScreen();
    auto *info = screen->view()->exposureInformation();
    screen->startExposures();
    EXPECT_FALSE(info->isHidden());
    EXPECT_TRUE(info->indefiniteProgressIndicator()->isHidden());
    EXPECT_FALSE(info->progress()->isHidden());
    EXPECT_EQ(info->currentProgress()->text(), "0 out of 3 exposures complete");
    EXPECT_EQ(estimator->starts, std::vector<std::int64_t>{3});
    EXPECT_TRUE(screen->view()->exposureControl()->startButton()->isHidden());
    EXPECT_FALSE(screen->view()->exposureControl()->cancelButton()->isHidden());

    behavior->frame();
    EXPECT_EQ(info->currentProgress()->text(), "1 out of 3 exposures complete");
    EXPECT_EQ(estimator->received, 1);
    EXPECT_EQ(previewer->shown, 1);

    // Completion hides the progress, stops the estimate, and swaps Cancel back to Start.
    behavior->subject->sendCompletion();
    EXPECT_TRUE(info->isHidden());
    EXPECT_EQ(estimator->stops, 1);
    EXPECT_FALSE(screen->view()->exposureControl()->startButton()->isHidden());
    EXPECT_TRUE(screen->view()->exposureControl()->cancelButton()->isHidden());
}

// While the camera answers busy the series' progress says that it waits for the camera.
TEST_F(Screen, ASeriesSaysWhileItWaitsForTheCamera)
{
    behavior->images = ImagesToTake::defined(3);
    auto screen = makeScreen();
    auto *info = screen->view()->exposureInformation();
    screen->startExposures();
    behavior->frame();
    // Busy replaces the progress text, and the count returns once the camera is free.
    camera->setBusy(true);
    EXPECT_EQ(info->currentProgress()->text(), "Waiting for the camera");
    camera->setBusy(false);
    EXPECT_EQ(info->currentProgress()->text(), "1 out of 3 exposures complete");
}

TEST_F(Screen, AnIndefiniteSeriesShowsTheSpinnerAndNoEstimate)
{
    // An indefinite series shows the spinner instead of the bar and the estimate. The estimator
    // gets neither a start nor frames, and the text counts frames with no total.
    behavior->images = ImagesToTake::indefinite();
    auto screen = makeScreen();
    auto *info = screen->view()->exposureInformation();
    screen->startExposures();
    EXPECT_FALSE(info->indefiniteProgressIndicator()->isHidden());
    EXPECT_TRUE(info->progress()->isHidden());
    EXPECT_TRUE(info->estimatedTimeRemaining()->isHidden());
    behavior->frame();
    behavior->frame();
    EXPECT_EQ(info->currentProgress()->text(), "2 exposures complete");
    EXPECT_TRUE(estimator->starts.empty());
    EXPECT_EQ(estimator->received, 0);
}

// A preview counts as one exposure and never starts the behavior's series. Its answer, here three
// bytes, reaches the previewer and hides the progress.
TEST_F(Screen, APreviewShowsZeroOutOfOneUntilItsPictureArrives)
{
    auto screen = makeScreen();
    auto *info = screen->view()->exposureInformation();
    screen->previewExposure();
    EXPECT_EQ(info->currentProgress()->text(), "0 out of 1 exposures complete");
    EXPECT_EQ(behavior->starts, 0) << "a preview never runs the series";
    camera->answerPreview(std::vector<std::byte>(3));
    EXPECT_EQ(previewer->shown, 1);
    EXPECT_TRUE(info->isHidden());
    EXPECT_TRUE(screen->view()->errorLabel()->isHidden());

    screen->previewExposure();
    // A failed preview shows the generic error text.
    camera->answerPreview(std::unexpected(CameraError::capture("jammed")));
    EXPECT_FALSE(screen->view()->errorLabel()->isHidden());
    EXPECT_EQ(screen->view()->errorLabel()->text(), "Error taking exposure. Try again later.");
}

// A failed frame still counts toward the total, 1 of 3. Its error stays visible after the next
// good frame.
TEST_F(Screen, AFailedFrameShowsTheErrorAndTheSeriesGoesOn)
{
    behavior->images = ImagesToTake::defined(3);
    auto screen = makeScreen();
    screen->startExposures();
    behavior->failedFrame();
    auto *error = screen->view()->errorLabel();
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), "Error taking exposure. Try again later.");
    EXPECT_EQ(screen->view()->exposureInformation()->currentProgress()->text(),
              "1 out of 3 exposures complete");
    behavior->frame();
    EXPECT_FALSE(error->isHidden()) << "stays until the next run or a chosen value";
}

// A frame that was taken but could not be kept is counted once, and the screen says why in
// the series' own words; only a camera failure has the generic text.
TEST_F(Screen, AFrameThatCouldNotBeKeptShowsItsCause)
{
    // Each case sends one series error. A save failure shows its own message verbatim, a folder
    // outside Documents gets a fixed sentence, and only a camera error shows the generic text.
    struct Case
    {
        const char *name;
        SeriesError error;
        const char *shown;
    };
    const Case cases[] = {
        {"not saved",
         {SeriesError::Code::saveFailed, std::nullopt,
          "Could not save exposure 1: the disk is full. It stays on the camera's card."},
         "Could not save exposure 1: the disk is full. It stays on the camera's card."},
        {"a folder outside Documents",
         {SeriesError::Code::collectionOutsideDocuments, std::nullopt, "refused"},
         "The collection folder must be inside the Documents folder."},
        {"the camera failed",
         {SeriesError::Code::camera, CameraError::capture("jammed"), "jammed"},
         "Error taking exposure. Try again later."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new session and behavior, so the progress count is exactly one
        // per case and never carries over.
        session.reset();
        behavior = std::make_shared<test::ScriptedBehavior>();
        behavior->images = ImagesToTake::defined(3);
        auto screen = makeScreen();
        screen->startExposures();
        behavior->subject->send(std::unexpected(c.error));
        auto *error = screen->view()->errorLabel();
        EXPECT_FALSE(error->isHidden());
        EXPECT_EQ(error->text().toStdString(), c.shown);
        EXPECT_EQ(screen->view()->exposureInformation()->currentProgress()->text(),
                  "1 out of 3 exposures complete");
        EXPECT_EQ(session->progress()->received, 1u);
    }
}

TEST_F(Screen, AnEmptyBatteryHidesItsRow)
{
    // A battery level of 0 hides the row. A later nonzero level brings it back once the camera is
    // sent again.
    camera->battery = 0;
    auto screen = makeScreen();
    EXPECT_TRUE(screen->view()->batteryLevel()->isHidden());
    camera->battery = 45;
    cameraChanged();
    EXPECT_FALSE(screen->view()->batteryLevel()->isHidden());
}

TEST_F(Screen, KeyCommandsFollowTheState)
{
    using L = LocalizedString;
    auto screen = makeScreen();
    // The full idle list, in order. Mirror lockup offers "enable" because the mirror is off.
    EXPECT_EQ(titles(*screen),
              (std::vector<L>{L::cameraControlExposuresInSetKeyCommand,
                              L::cameraControlSetNameKeyCommand, L::cameraControlSetPathKeyCommand,
                              L::cameraControlReassignPropertiesKeyCommand,
                              L::cameraControlMirrorLockupKeyCommandEnable,
                              L::cameraControlCameraExposureModeKeyCommand,
                              L::cameraControlIsoSpeedKeyCommand, L::cameraControlApertureKeyCommand,
                              L::cameraControlShutterSpeedKeyCommand,
                              L::cameraControlBeginExposureKeyCommand,
                              L::cameraControlPreviewExposureKeyCommand}));

    // Bulb mode, mirror on and a read-only ISO: the bulb duration command appears, mirror lockup
    // flips to "disable", and the shutter and ISO commands drop out.
    camera->bulb = true;
    camera->mirror = true;
    camera->iso->readOnly = true;
    cameraChanged();
    const auto bulbTitles = titles(*screen);
    const std::set<L> bulbSet(bulbTitles.begin(), bulbTitles.end());
    EXPECT_TRUE(bulbSet.contains(L::cameraControlBulbDurationKeyCommand));
    EXPECT_TRUE(bulbSet.contains(L::cameraControlMirrorLockupKeyCommandDisable));
    EXPECT_FALSE(bulbSet.contains(L::cameraControlShutterSpeedKeyCommand));
    EXPECT_FALSE(bulbSet.contains(L::cameraControlIsoSpeedKeyCommand));

    // A nonzero duration is needed, since a zero bulb duration leaves Start disabled.
    camera->bulbSeconds = 10;
    screen->startExposures();
    // While a series runs, End is the only command. Cancelling gives the idle commands back.
    EXPECT_EQ(titles(*screen), std::vector<L>{L::cameraControlEndExposureKeyCommand});
    screen->cancelExposures();
    EXPECT_EQ(titles(*screen).back(), L::cameraControlPreviewExposureKeyCommand)
        << "the ended series gives the idle commands back";

    screen->previewExposure();
    EXPECT_EQ(titles(*screen), std::vector<L>{L::cameraControlEndExposureKeyCommand});
    screen->cancelExposures();
    // After a preview is cancelled no command is offered at all, not even End.
    EXPECT_TRUE(titles(*screen).empty()) << "no end command once end was asked for";
}

TEST_F(Screen, EndExposuresEndsAnIndefiniteSeries)
{
    behavior->images = ImagesToTake::indefinite();
    auto screen = makeScreen();
    screen->startExposures();
    behavior->frame();
    auto *cancel = screen->view()->exposureControl()->cancelButton();
    ASSERT_FALSE(cancel->isHidden());
    // Clicking Cancel stops the behavior once and the camera at least once. The session ends and
    // the idle controls return, with the button still enabled.
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(behavior->stopCalls, 1);
    EXPECT_GE(camera->stops, 1);
    EXPECT_FALSE(session->isRunning());
    EXPECT_TRUE(screen->view()->exposureInformation()->isHidden());
    EXPECT_FALSE(screen->view()->exposureControl()->startButton()->isHidden());
    EXPECT_TRUE(cancel->isEnabled());
}

// The series' settings cannot change under it, and look it: their text dims while it runs, in
// the theme's own hue, yet stays legible: the photographer reads what is being shot.
TEST_F(Screen, SeriesSettingsAreLockedAndDimmedWhileASeriesRuns)
{
    behavior->images = ImagesToTake::defined(2);
    auto screen = makeScreen();
    auto *view = screen->view();
    std::vector<QLineEdit *> fields = {view->exposureCount()->accessory(),
                                       view->timelapseSecondsPerFrame()->accessory(),
                                       view->collectionName()->accessory()->documentNameField()};
    // Reads the text color from the palette group that matches the field's state, since Qt draws a
    // disabled field with its Disabled colors.
    const auto shownColor = [](QLineEdit *field) {
        return field->palette().color(field->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                      QPalette::Text);
    };
    std::vector<QColor> idle;
    for (QLineEdit *field : fields) {
        EXPECT_TRUE(field->isEnabled());
        idle.push_back(shownColor(field));
    }
    screen->startExposures();
    const QColor background = toQColor(themeManager.theme().background);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(fields[i]->isEnabled());
        const QColor locked = shownColor(fields[i]);
        // Locked text must differ from idle text and be darker, yet still reach the legible
        // contrast against the theme's background.
        EXPECT_NE(locked.rgb(), idle[i].rgb()) << "dimmed";
        EXPECT_LT(relativeLuminance(locked), relativeLuminance(idle[i]));
        EXPECT_GE(contrastRatio(locked, background), legibleContrast);
    }
    QPushButton *chooseFolder = view->collectionName()->accessory()->showDocumentPickerButton();
    EXPECT_FALSE(chooseFolder->isEnabled());
    // The disabled folder button's text is held to the same contrast limit.
    EXPECT_GE(contrastRatio(chooseFolder->palette().color(QPalette::Disabled,
                                                          QPalette::ButtonText),
                            background),
              legibleContrast);
    behavior->subject->sendCompletion();
    // Completion re-enables every locked field.
    for (QLineEdit *field : fields)
        EXPECT_TRUE(field->isEnabled());
}

// Beside the preview column (a regular width) the screen needs no way to it; in a compact
// width its "photo" button leads there.
TEST_F(Screen, ThePhotoButtonShowsOnlyInACompactWidth)
{
    using enum UserInterfaceSizeClass;
    // The detector must be set before `makeScreen`, which reads its current class at once. A
    // regular width hides the button.
    sizeClassDetector = std::make_shared<test::RecordingSizeClassDetector>();
    sizeClassDetector->current = SizeClass{regular, regular};
    auto screen = makeScreen();
    QAction *photo = screen->previewBarButton();
    EXPECT_EQ(rightBarButtonItem(*screen), photo);
    EXPECT_FALSE(photo->isVisible()) << "the detector's current class applies at once";

    // The first member of the size class is the width. A compact width shows the button, and a
    // compact height with a regular width hides it again.
    sizeClassDetector->notify(SizeClass{compact, regular});
    EXPECT_TRUE(photo->isVisible());
    photo->trigger();
    EXPECT_EQ(previewsShown, 1);
    sizeClassDetector->notify(SizeClass{regular, compact});
    EXPECT_FALSE(photo->isVisible());

    // Destroying the screen must remove its size-class callback from the detector.
    screen.reset();
    EXPECT_TRUE(sizeClassDetector->callbacks.empty()) << "the screen removes its callback";
}

TEST_F(Screen, WithoutADetectorThePhotoButtonAlwaysShows)
{
    auto screen = makeScreen();
    EXPECT_TRUE(screen->previewBarButton()->isVisible());
}

TEST_F(Screen, StartAndPreviewAreRefusedWhileASeriesRuns)
{
    behavior->images = ImagesToTake::defined(5);
    auto screen = makeScreen();
    screen->startExposures();
    behavior->frame();
    // While frames are coming, a second start and a preview are both ignored. The behavior started
    // once and no preview waits on the camera.
    screen->startExposures();
    screen->previewExposure();
    EXPECT_EQ(behavior->starts, 1);
    EXPECT_FALSE(camera->waitingPreview.has_value());
}

TEST_F(Screen, LeavingTheScreenKeepsTheSeriesAndComingBackShowsIt)
{
    behavior->images = ImagesToTake::defined(4);
    auto screen = makeScreen();
    screen->startExposures();
    behavior->frame();
    // Only the screen is destroyed: the fixture still holds the session, so the series goes on.
    // The frame below still reaches the previewer and the estimate.
    screen.reset();

    behavior->frame();
    EXPECT_TRUE(session->isRunning());
    EXPECT_EQ(behavior->stopCalls, 0);
    EXPECT_EQ(previewer->shown, 2) << "frames reach the preview while no screen shows";

    EXPECT_EQ(estimator->received, 2) << "the series' estimate counts frames while away";
    // The new screen attaches to the same session and shows 2 of 4 at once. The estimator is not
    // started again, but the new screen hands it live progress and label widgets, so those weak
    // pointers have not expired.
    auto back = makeScreen();
    auto *info = back->view()->exposureInformation();
    EXPECT_FALSE(info->isHidden());
    EXPECT_EQ(info->currentProgress()->text(), "2 out of 4 exposures complete");
    EXPECT_EQ(estimator->starts, std::vector<std::int64_t>{4})
        << "the running estimate goes on; it does not start again from zero";
    EXPECT_FALSE(estimator->progressView.expired()) << "the new screen shows it";
    EXPECT_FALSE(estimator->label.expired());
    EXPECT_FALSE(back->view()->exposureControl()->cancelButton()->isHidden());
    behavior->frame();
    EXPECT_EQ(info->currentProgress()->text(), "3 out of 4 exposures complete");
}

TEST_F(Screen, TheCountFieldFiltersAndZeroMeansIndefinite)
{
    auto screen = makeScreen();
    auto *field = screen->view()->exposureCount()->accessory();
    field->setFocus();
    field->selectAll();
    // "0" means an indefinite series. Typing "5" after it leaves "5", not "05", and a letter is
    // dropped.
    QTest::keyClicks(field, "0");
    EXPECT_EQ(behavior->images, ImagesToTake::indefinite());
    QTest::keyClicks(field, "5");
    EXPECT_EQ(field->text(), "5");
    EXPECT_EQ(behavior->images, ImagesToTake::defined(5));
    QTest::keyClicks(field, "x");
    EXPECT_EQ(field->text(), "5");
    // With the cursor at the start, "1" goes before the "5", so the count becomes 15.
    field->setCursorPosition(0);
    QTest::keyClicks(field, "1");
    EXPECT_EQ(field->text(), "15");
    EXPECT_EQ(behavior->images, ImagesToTake::defined(15));
}

TEST_F(Screen, CollectionNamesThatLeaveTheFolderAreRefusedOnTheScreen)
{
    auto screen = makeScreen();
    auto &picker = *screen->view()->collectionName()->accessory();
    // "../etc" would leave the folder: the name in use stays "img" and an error shows. A valid
    // name clears the error.
    picker.actionsSubject().send(CollectionDirectoryPicker::DidChangeCollectionName{"../etc"});
    EXPECT_EQ(behavior->name, "img");
    EXPECT_FALSE(screen->view()->errorLabel()->isHidden());

    picker.actionsSubject().send(CollectionDirectoryPicker::DidChangeCollectionName{"m31"});
    EXPECT_EQ(behavior->name, "m31");
    EXPECT_TRUE(screen->view()->errorLabel()->isHidden());

    // "/tmp" lies outside Documents, so the folder stays Documents and Start stays enabled.
    picker.actionsSubject().send(CollectionDirectoryPicker::DidSelectDirectory{"/tmp"});
    EXPECT_EQ(behavior->folder, documents);
    EXPECT_TRUE(screen->view()->exposureControl()->startButton()->isEnabled())
        << "a refused folder leaves the name in use";
    // A relative path is split into a subfolder of Documents and the collection name.
    picker.actionsSubject().send(CollectionDirectoryPicker::DidChangeCollectionPath{"night/m42"});
    EXPECT_EQ(behavior->folder, documents / "night");
    EXPECT_EQ(behavior->name, "m42");
}

// A series starts only under the name the field shows: while the typed name (or path) is refused,
// Start is disabled, Return starts nothing, and the refusal stays in view.
TEST_F(Screen, ARefusedNameDisablesStartUntilItIsMended)
{
    behavior->images = ImagesToTake::defined(2);
    auto screen = makeScreen();
    test::showActive(*screen);
    auto *start = screen->view()->exposureControl()->startButton();
    auto *field = screen->view()->collectionName()->accessory()->documentNameField();
    ASSERT_TRUE(start->isEnabled());
    // Both a parent-directory name and one with a slash are refused. Neither Return nor a direct
    // start begins a series, and a camera resend does not overwrite the typed text.
    for (const char *refused : {"..", "a/b"}) {
        SCOPED_TRACE(refused);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, refused);
        EXPECT_FALSE(start->isEnabled());
        EXPECT_FALSE(screen->view()->errorLabel()->isHidden());
        screen->setFocus();
        QTest::keyClick(screen.get(), Qt::Key_Return);
        screen->startExposures();
        EXPECT_EQ(behavior->starts, 0) << "no series under a name it will not use";
        cameraChanged();
        EXPECT_EQ(field->text(), refused) << "the refused name stays to be mended";

        // A preview saves nothing: it stays offered, and its end does not hide the refusal.
        EXPECT_TRUE(screen->view()->previewButton()->isEnabled());
        // The preview succeeds, yet the refusal and the disabled Start remain.
        screen->previewExposure();
        camera->answerPreview(std::vector<std::byte>(3));
        EXPECT_FALSE(screen->view()->errorLabel()->isHidden());
        EXPECT_FALSE(start->isEnabled());

        field->setFocus();
        field->selectAll();
        // Typing an accepted name clears the error and re-enables Start. The series then starts
        // under that name.
        QTest::keyClicks(field, "m31");
        EXPECT_TRUE(start->isEnabled());
        EXPECT_TRUE(screen->view()->errorLabel()->isHidden());
    }
    screen->startExposures();
    EXPECT_EQ(behavior->starts, 1);
    EXPECT_EQ(behavior->name, "m31");
}

// A collection name must make a file name the disk can hold for every frame, up to the largest
// number and the longest extension: the field refuses a longer one as it is typed, counting
// bytes as the disk does, says why, and shows no next name for it. Spaces and letters beyond
// A to Z are names like any other.
TEST_F(Screen, ACollectionNameTooLongForTheDiskIsRefusedAsItIsTyped)
{
    // The longest name allowed in Documents. Checking it is above 100 keeps the spaced and
    // non-Latin names below within the limit.
    const auto longest = FrameNames::longestCollectionName(documents);
    ASSERT_GT(longest, 100u);
    struct Case
    {
        const char *name;
        std::string typed;
        bool accepted;
    };
    // U+00E9 takes two bytes in UTF-8. The loop stops only once the byte count passes the limit,
    // with roughly half as many letters.
    const std::string twoByteLetter = "\u00e9";
    std::string twoByteLetters;
    while (twoByteLetters.size() <= longest)
        twoByteLetters += twoByteLetter;
    const Case cases[] = {
        {"one byte too long", std::string(longest + 1, 'a'), false},
        {"at the limit", std::string(longest, 'a'), true},
        {"with spaces", "M 31 Andromeda, 5 October", true},
        {"letters beyond A to Z", "\u03c9 Centauri \u2013 \u661f\u56e2", true},
        {"few letters but too many bytes", twoByteLetters, false},
    };
    auto screen = makeScreen();
    test::showActive(*screen);
    auto *view = screen->view();
    auto *field = view->collectionName()->accessory()->documentNameField();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        field->setFocus();
        field->selectAll();
        // Letter by letter, as a keyboard sends them, any letter included.
        for (const QChar letter : QString::fromStdString(c.typed))
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(letter),
                                Qt::NoModifier);
        EXPECT_EQ(field->text().toStdString(), c.typed);
        EXPECT_EQ(behavior->name == c.typed, c.accepted);
        EXPECT_EQ(view->exposureControl()->startButton()->isEnabled(), c.accepted);
        EXPECT_EQ(view->errorLabel()->isHidden(), c.accepted);
        EXPECT_EQ(view->collectionFolder()->isHidden(), !c.accepted)
            << "no next name for a name Start refuses";
        if (c.accepted) {
            // Zero-width spaces (U+200B) in the label are removed before looking for the first
            // frame's stem.
            const auto shown = view->collectionFolder()->text().remove(QChar(0x200B));
            EXPECT_TRUE(shown.contains(QString::fromStdString(FrameNames::stem(c.typed, 1))))
                << shown.toStdString();
        } else {
            const auto said = view->errorLabel()->text().remove(QChar(0x200B)).toStdString();
            EXPECT_NE(said.find("too long"), std::string::npos) << said;
            // The refusal must name both the limit and the typed length. `size()` counts UTF-8
            // bytes, as the disk does.
            EXPECT_NE(said.find(std::to_string(longest)), std::string::npos) << said;
            EXPECT_NE(said.find(std::to_string(c.typed.size())), std::string::npos) << said;
        }
    }
}

TEST_F(Screen, APickerSetsTheCameraValueAndOnlyOneOpensAtATime)
{
    auto screen = makeScreen();
    screen->setIsoSpeed();
    // The picker is the presented view controller. A second setter call must leave that same
    // picker in place.
    auto *picker = dynamic_cast<ListSelectionScreen *>(screen->presentedViewController());
    ASSERT_NE(picker, nullptr);
    screen->setAperture();
    EXPECT_EQ(screen->presentedViewController(), picker) << "a second picker does not open";

    // The error label is shown by hand so the test can see that a chosen value hides it.
    screen->view()->errorLabel()->show();
    // Row 2 of the ISO list holds "3200". Choosing it sends exactly one set to the camera, for
    // property 0x500f, and updates the row.
    picker->tableView()->setCurrentRow(2);
    picker->selectHighlightedOption();
    ASSERT_EQ(camera->setValues.size(), 1u);
    EXPECT_EQ(camera->setValues[0], (std::pair<std::uint16_t, std::string>{0x500f, "3200"}));
    EXPECT_EQ(screen->view()->isoSpeed()->accessory()->text(), "3200");
    EXPECT_TRUE(screen->view()->errorLabel()->isHidden());
}

TEST_F(Screen, RowsActForAssistiveTechnology)
{
    auto screen = makeScreen();
    test::showActive(*screen);
    auto *view = screen->view();
    // Activating a number row moves focus into its field. Activating the bulb row fails outside
    // bulb mode.
    EXPECT_TRUE(view->exposureCount()->accessibilityActivate());
    EXPECT_TRUE(view->exposureCount()->accessory()->hasFocus());
    EXPECT_TRUE(view->timelapseSecondsPerFrame()->accessibilityActivate());
    EXPECT_TRUE(view->timelapseSecondsPerFrame()->accessory()->hasFocus());
    EXPECT_FALSE(view->bulbDuration()->accessibilityActivate()) << "not in bulb mode";
    // Activating mirror lockup turns the camera's mirror lockup on. A read-only ISO row refuses
    // activation.
    EXPECT_TRUE(view->mirrorLockup()->accessibilityActivate());
    EXPECT_TRUE(camera->mirror);
    camera->iso->readOnly = true;
    EXPECT_FALSE(view->isoSpeed()->accessibilityActivate());
    // The sun position fake was started exactly once during all of this.
    EXPECT_EQ(sun.starts, 1);
}

} // namespace
} // namespace orbiscribe
