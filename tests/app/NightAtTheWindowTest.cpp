// A night at the running window, in process and offscreen, as the program is started: the way
// back to the sidebar from every screen, the question before a running series is quit, a shooting
// screen that comes back to a running series, the settings file as the README documents it, and
// an idle program that does no work.
#include "ProgramHome.h"
#include "RunningProgram.h"
#include "app/AppDelegate.h"
#include "app/CompositionRoot.h"
#include "app/SceneDelegate.h"
#include "camera/MockCamera.h"
#include "foundation/LocalizedString.h"
#include "foundation/LogRecorder.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/CollectionDirectoryPicker.h"
#include "foundation/ui/ProgressView.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/SpinnerModal.h"
#include "foundation/ui/TitleAccessoryUIView.h"
#include "foundation_ui/ScreenTesting.h"
#include "library/detail/FileOperations.h"
#include "library/ui/ImageViewController.h"
#include "navigation/DefaultRouter.h"
#include "navigation/ui/DefaultSplitViewController.h"
#include "navigation/ui/SidebarView.h"
#include "platform/di/Container.h"
#include "platform/storage/Base64.h"
#include "platform/storage/Paths.h"
#include "shooting/FixedLocationRetriever.h"
#include "shooting/FrameNames.h"
#include "shooting/LocationRetriever.h"
#include "shooting/ShootingSession.h"
#include "shooting/ui/CameraConfigurationDetailViewController.h"
#include "shooting/ui/CameraConfigurationViewController.h"
#include "shooting/ui/CameraControlView.h"
#include "shooting/ui/CameraControlViewController.h"
#include "support/ui/AboutAppViewController.h"
#include "support/ui/DocumentationViewController.h"
#include "support/ui/SettingsViewController.h"
#include "support/ui/TipJarViewController.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimerEvent>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;

/// The program's container and window over the simulated camera, whose exposures run on a fake
/// clock, shown and active. The desktop's dialogs are answered by the test (the save dialog for
/// videos cancels).
class NightAtTheWindow : public test::RunningProgram
{
protected:
    NightAtTheWindow()
    {
        scene.willConnect();
        test::showActive(*scene.window());
    }

    /// Starts a series of `count` frames named `name` and waits for its first `frames`.
    void shootUntil(const char *name, const char *count, std::uint64_t frames)
    {
        auto *view = shootingScreen()->view();
        type(view->collectionName()->accessory()->documentNameField(), name);
        type(view->exposureCount()->accessory(), count);
        type(view->timelapseSecondsPerFrame()->accessory(), "0");
        QTest::mouseClick(view->exposureControl()->startButton(), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] {
            return session->progress() && session->progress()->received >= frames;
        }));
    }

    /// Three small star fields in the Documents folder.
    std::vector<fs::path> writeFrames() const
    {
        fs::create_directories(home.documents());
        std::vector<fs::path> frames;
        for (int i = 0; i < 3; ++i) {
            QImage frame(160, 120, QImage::Format_RGB32);
            frame.fill(Qt::black);
            QPainter painter(&frame);
            painter.setPen(Qt::white);
            for (int star = 0; star < 12; ++star)
                painter.drawEllipse(QPointF(13 * star + 7 + i, 9 * star + 5), 1.5, 1.5);
            painter.end();
            frames.push_back(home.documents() / ("frame_" + std::to_string(i) + ".jpg"));
            EXPECT_TRUE(frame.save(QString::fromStdString(frames.back().string())));
        }
        return frames;
    }
};

// No screen is a dead end: from each one Ctrl+0 brings back the sidebar with the camera, and a
// sidebar the screen hid is offered back by a visible control.
TEST_F(NightAtTheWindow, EveryScreenLeadsBackToTheSidebarAndTheCamera)
{
    ASSERT_NO_FATAL_FAILURE(selectCamera());
    const auto frames = writeFrames();
    Router &router = *scene.router();
    auto *split = scene.splitViewController();
    const struct
    {
        const char *name;
        std::function<void()> open;
    } screens[] = {
        {"the latest exposure", [&] { router.showImagePreview(); }},
        {"Editing", [&] { router.showImageBrowser(true); }},
        {"an exposure", [&] { router.showImage(frames.front()); }},
        {"a stack", [&] { router.showImageProcessor(frames); }},
        {"a timelapse", [&] { router.showTimelapseProcessor(frames, {}); }},
        {"Settings", [&] { router.showSettings(true); }},
        {"Theme", [&] { router.showThemeConfigurer(); }},
        {"About", [&] { router.showAboutApp(); }},
        {"Logs", [&] { router.showLogs(); }},
        {"Tip jar", [&] { router.showTipJar(); }},
        {"camera help", [&] { router.showDocumentation(Documentation::useExternalCamera); }},
    };
    const auto sidebarShown = [&] { return split->isColumnVisible(SplitViewColumn::primary); };
    const auto atTheCamera = [&] {
        return sidebarShown() && shootingScreen() != nullptr && shootingScreen()->isVisible();
    };
    int hidden = 0;
    for (const auto &screen : screens) {
        SCOPED_TRACE(screen.name);
        screen.open();
        QCoreApplication::processEvents();
        QTest::keyClick(scene.window(), Qt::Key_0, Qt::ControlModifier);
        EXPECT_TRUE(runUntil(atTheCamera)) << "Ctrl+0 shows the sidebar and the camera";

        screen.open();
        QCoreApplication::processEvents();
        if (!sidebarShown()) {
            ++hidden;
            QToolButton *back = split->showSidebarButton();
            ASSERT_TRUE(back->isVisible()) << "a hidden sidebar is offered back";
            EXPECT_FALSE(back->accessibleName().isEmpty());
            QTest::mouseClick(back, Qt::LeftButton);
            ASSERT_TRUE(sidebarShown());
            EXPECT_FALSE(back->isVisible());
        } else {
            EXPECT_FALSE(split->showSidebarButton()->isVisible());
        }
        clickSidebarRow("MockCamera 1");
        EXPECT_TRUE(runUntil(atTheCamera)) << "the sidebar's camera row shows the camera";
    }
    EXPECT_GE(hidden, 6) << "the exposure, stack, timelapse and settings pages hide the sidebar";
}

template <class Kind> qsizetype screensIn(const QWidget &window)
{
    return window.findChildren<Kind *>().size();
}

// A screen the photographer leaves goes, and the screens the program keeps come back as they
// were left: a night of going from screen to screen leaves nothing else behind in the window.
TEST_F(NightAtTheWindow, GoingFromScreenToScreenLeavesNothingBehind)
{
    ASSERT_NO_FATAL_FAILURE(selectCamera());
    const auto frames = writeFrames();
    Router &router = *scene.router();
    QMainWindow &window = *scene.window();
    router.showImageBrowser(true);
    const QPointer<ImagePipelineSelectionViewController> browser =
        window.findChild<ImagePipelineSelectionViewController *>();
    ASSERT_NE(browser, nullptr);
    for (int round = 0; round < 3; ++round) {
        router.showImage(frames.front());
        router.showImageProcessor(frames);
        router.showTimelapseProcessor(frames, {});
        router.showSettings(true);
        router.showTipJar();
        router.showAboutApp();
        router.showDocumentation(Documentation::useExternalCamera);
        clickSidebarRow("MockCamera 1");
        ASSERT_TRUE(runUntil([&] { return shootingScreen() != nullptr; }));
        router.showImageBrowser(true);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(window.findChild<ImagePipelineSelectionViewController *>(), browser.data())
        << "the browser is the one the photographer left";
    EXPECT_TRUE(browser->isVisible());
    EXPECT_EQ(screensIn<ImageViewController>(window), 0);
    EXPECT_EQ(screensIn<ImagesetProcessorViewController>(window), 0)
        << "each stack went once a timelapse took its place";
    EXPECT_EQ(screensIn<TimelapseProcessorViewController>(window), 1)
        << "the last timelapse, kept under Editing until the next stack or timelapse";
    EXPECT_EQ(screensIn<TipJarViewController>(window), 0);
    EXPECT_EQ(screensIn<DocumentationViewController>(window), 0);
    EXPECT_EQ(screensIn<CameraControlViewController>(window), 0)
        << "each visit to the camera got a screen of its own, gone once left";
    EXPECT_EQ(screensIn<AboutAppViewController>(window), 1) << "kept, hidden";
    EXPECT_EQ(screensIn<SettingsViewController>(window), 1) << "kept, hidden";
}

// One stray Ctrl+Q must not end a night's work: quitting (by the menu's key or by closing the
// window) while a series runs asks first, naming the series and the frames it has left.
TEST_F(NightAtTheWindow, QuittingDuringASeriesAsksFirst)
{
    ASSERT_NO_FATAL_FAILURE(selectCamera());
    // Long enough that it still runs when the second question comes.
    ASSERT_NO_FATAL_FAILURE(shootUntil("m31", "900", 2));
    QAction *quit = quitAction();
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(QKeySequence::Quit));

    const std::function<void()> ways[] = {[&] { quit->trigger(); },
                                          [&] { scene.window()->close(); }};
    const char *answers[] = {"keepShooting", "endSeriesAndQuit"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(answers[i]);
        ways[i]();
        QCoreApplication::processEvents();
        ASSERT_TRUE(scene.window()->isVisible()) << "the window waits for the answer";
        ASSERT_TRUE(session->isRunning());
        QMessageBox *question = nullptr;
        for (auto *box : scene.window()->findChildren<QMessageBox *>("quitWhileSeriesRuns"))
            if (box->isVisible())
                question = box;
        ASSERT_NE(question, nullptr);
        // Frames go on arriving while the question waits: at most the count left at its asking.
        const QRegularExpression expected(
            QStringLiteral("\u201cm31\u201d on MockCamera 1: (\\d+) of 900 frames left"));
        const auto match = expected.match(question->text());
        ASSERT_TRUE(match.hasMatch()) << question->text().toStdString();
        EXPECT_LE(match.captured(1).toInt(), 898);
        auto *keep = question->findChild<QPushButton *>("keepShooting");
        ASSERT_NE(keep, nullptr);
        EXPECT_EQ(question->defaultButton(), keep) << "Return keeps the series";
        QTest::mouseClick(question->findChild<QPushButton *>(answers[i]), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // The window goes once the frames already being saved are written and published.
    EXPECT_TRUE(runUntil([&] { return !scene.window()->isVisible(); }))
        << "the second answer quits";
    EXPECT_FALSE(session->isRunning()) << "and ends the series first, its exposure stopped";
    EXPECT_FALSE(session->camera()->isExposing());
}

/// The frames left that the open quit question names for "m31" on the simulated camera, of
/// `count`; -1 where it names none.
int framesLeftIn(const QMessageBox &question, int count)
{
    const QRegularExpression left(
        QStringLiteral("\u201cm31\u201d on MockCamera 1: (\\d+) of %1 frames left").arg(count));
    const auto match = left.match(question.text());
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The quit question stays true while it waits: its count of frames left follows the series, and
// a series that ends behind it (its frames saved) is said to have ended, quitting then a plain
// choice that loses nothing.
TEST_F(NightAtTheWindow, TheQuitQuestionFollowsTheSeriesBehindIt)
{
    ASSERT_NO_FATAL_FAILURE(selectCamera());
    ASSERT_NO_FATAL_FAILURE(shootUntil("m31", "6", 1));
    scene.window()->close();
    QMessageBox *asked = question("quitWhileSeriesRuns");
    ASSERT_NE(asked, nullptr);
    const QPointer<QMessageBox> first = asked;
    const int leftAtAsking = framesLeftIn(*asked, 6);
    // Far enough from its end that a count between is shown.
    ASSERT_GE(leftAtAsking, 2) << asked->text().toStdString();

    ASSERT_TRUE(runUntil([&] {
        return first && framesLeftIn(*first, 6) >= 0 && framesLeftIn(*first, 6) < leftAtAsking;
    })) << "the count follows the frames taken behind it";
    EXPECT_TRUE(first->isVisible());

    ASSERT_TRUE(runUntil([&] { return question("quitAfterTheSeriesEnded") != nullptr; }))
        << "the series' end is said";
    EXPECT_FALSE(session->isRunning());
    EXPECT_EQ(question("quitWhileSeriesRuns"), nullptr) << "no count of frames left stays";
    QMessageBox *ended = question("quitAfterTheSeriesEnded");
    EXPECT_EQ(ended->text().toStdString(), localized(LocalizedString::appQuitSeriesEndedMessage));
    auto *keep = ended->findChild<QPushButton *>("keepWindow");
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(ended->defaultButton(), keep) << "Return still keeps the window";
    EXPECT_TRUE(scene.window()->isVisible());

    QTest::mouseClick(ended->findChild<QPushButton *>("quit"), Qt::LeftButton);
    EXPECT_TRUE(runUntil([&] { return !scene.window()->isVisible(); }));
    std::size_t saved = 0;
    for (const auto &entry : fs::directory_iterator(home.documents()))
        saved += entry.path().filename().string().starts_with("m31_") ? 1 : 0;
    EXPECT_EQ(saved, 6u);
}

/// Holds back each sync that a thread other than the main one asks of the disk until opened:
/// the saves of a disk whose syncs take as long as the test likes. Opened, at the latest, when
/// it goes.
class SlowDisk
{
public:
    SlowDisk()
        : gate_(open_.get_future().share())
        , faults_(
              [this, gate = gate_, mainThread = std::this_thread::get_id()](detail::FileCall call) {
                  if (call == detail::FileCall::fsync && std::this_thread::get_id() != mainThread) {
                      ++waiting_;
                      gate.wait();
                  }
                  return std::error_code{};
              })
    {}
    ~SlowDisk() { open(); }

    /// Syncs that have come to the disk so far, waiting or let through.
    int waiting() const { return waiting_; }
    void open()
    {
        if (!std::exchange(opened_, true))
            open_.set_value();
    }

private:
    std::promise<void> open_;
    std::shared_future<void> gate_;
    std::atomic<int> waiting_ = 0;
    bool opened_ = false;
    detail::ScopedFileCallFaults faults_;
};

// "End Series and Quit" while the disk takes its time over the frame under way: from the answer
// on, the window says that it finishes that save and closes then, over the whole of what it
// showed, so that nothing of the ended series (its count, its countdown, its End) is shown or
// can be reached; it closes once the frame is written, and no frame stays held.
TEST_F(NightAtTheWindow, EndSeriesAndQuitOnASlowDiskSaysSoAndClosesOnceTheFrameIsWritten)
{
    ASSERT_NO_FATAL_FAILURE(selectCamera());
    SlowDisk disk;
    auto *view = shootingScreen()->view();
    type(view->collectionName()->accessory()->documentNameField(), "m31");
    type(view->exposureCount()->accessory(), "10");
    type(view->timelapseSecondsPerFrame()->accessory(), "0");
    QTest::mouseClick(view->exposureControl()->startButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return disk.waiting() > 0; })) << "a frame waits for the disk";
    ASSERT_TRUE(session->isRunning());

    scene.window()->close();
    QMessageBox *asked = question("quitWhileSeriesRuns");
    ASSERT_NE(asked, nullptr);
    QTest::mouseClick(asked->findChild<QPushButton *>("endSeriesAndQuit"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] {
        auto *notice = scene.window()->findChild<QWidget *>("quittingNotice");
        return notice && notice->isVisible();
    }));

    EXPECT_TRUE(scene.window()->isVisible()) << "the frame is still being written";
    EXPECT_TRUE(session->isRunning());
    auto *notice = scene.window()->findChild<QWidget *>("quittingNotice");
    auto *said = notice->findChild<SpinnerModal *>();
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->titleLabel()->text().toStdString(),
              localized(LocalizedString::appQuitFinishingTitle));
    EXPECT_EQ(said->detailLabel()->text().toStdString(),
              localized(LocalizedString::appQuitFinishingDetail));
    QWidget *content = scene.window()->centralWidget();
    EXPECT_TRUE(notice->geometry().contains(content->geometry()))
        << "nothing the window showed is left uncovered";
    EXPECT_FALSE(content->isEnabled());
    EXPECT_FALSE(view->exposureControl()->cancelButton()->isEnabled()) << "no End to be clicked";
    const QWidget *focus = QApplication::focusWidget();
    EXPECT_FALSE(focus && content->isAncestorOf(focus)) << "no key reaches the series' screen";
    QTest::keyClick(scene.window(), Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(scene.window(), Qt::Key_Return);
    EXPECT_TRUE(scene.window()->isVisible());

    // The window waits for the disk, not for a time: it goes once the frame is written.
    disk.open();
    ASSERT_TRUE(runUntil([&] { return !scene.window()->isVisible(); }));
    EXPECT_FALSE(session->isRunning());
    EXPECT_TRUE(!fs::exists(heldFramesDirectory()) || fs::is_empty(heldFramesDirectory()))
        << "no frame stays held";
    std::size_t saved = 0;
    for (const auto &entry : fs::directory_iterator(home.documents()))
        saved += entry.path().filename().string().starts_with("m31_") ? 1 : 0;
    EXPECT_GE(saved, 1u) << "the frame under way is saved";
}

// The battery as the camera gives it, on both screens that show it: the shooting screen's bar
// and the camera configuration's Battery Level (the simulated camera's list of it has more
// labels than values, its current label "0").
TEST_F(NightAtTheWindow, TheBatteryRowShowsTheLevelTheShootingScreensBarShows)
{
    ASSERT_NO_FATAL_FAILURE(selectCamera());
    auto *bar = shootingScreen()->view()->batteryLevel();
    ASSERT_TRUE(runUntil([&] { return !bar->isHidden(); }));
    EXPECT_FLOAT_EQ(bar->accessory()->progress(), float(camera->batteryLevel()) / 100);

    // The configuration is a window of its own, over the main one.
    const auto presented = [&]<class Screen>(Screen *&found) {
        return runUntil([&] {
            for (auto *shown : QApplication::allWidgets())
                if (auto *screen = dynamic_cast<Screen *>(shown))
                    found = screen;
            return found != nullptr;
        });
    };
    scene.router()->showCameraConfiguration(camera);
    CameraConfigurationViewController *configuration = nullptr;
    ASSERT_TRUE(presented(configuration));
    configuration->showDetail({camera->propertyName(0x5001), 0x5001});
    CameraConfigurationDetailViewController *battery = nullptr;
    ASSERT_TRUE(presented(battery));
    EXPECT_EQ(battery->view()->currentValue()->text(), bar->accessibilityValue());
    EXPECT_EQ(battery->view()->currentValue()->text().toStdString(), "75%");
}

// Collection names as long as the disk's file names allow, with spaces, or with letters beyond
// A to Z: the shooting column keeps every row's title and value in view (the next name wraps
// rather than widen it), and a series saves its frames under each name on the real disk.
TEST_F(NightAtTheWindow, LongAndForeignCollectionNamesKeepTheColumnAndGetTheirFrames)
{
    ASSERT_NO_FATAL_FAILURE(selectCamera());
    const auto longest = FrameNames::longestCollectionName(home.documents());
    const std::string names[] = {
        std::string(longest, 'm'),
        "M 31 Andromeda over the ridge, second night, guided, unfiltered, from the car park",
        "\u03c9 Centauri \u2013 \u661f\u56e2",
    };
    for (const auto &name : names) {
        SCOPED_TRACE(name);
        auto *screen = shootingScreen();
        auto *view = screen->view();
        auto *field = view->collectionName()->accessory()->documentNameField();
        field->setFocus();
        field->selectAll();
        for (const QChar letter : QString::fromStdString(name))
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(letter),
                                Qt::NoModifier);
        field->clearFocus();
        QCoreApplication::processEvents();
        ASSERT_EQ(session->behavior().collectionName(), name);
        for (TitleAccessoryRow *row : view->rows()) {
            if (row->isHidden())
                continue;
            const QRect shown(row->mapTo(screen, QPoint(0, 0)), row->size());
            EXPECT_GE(shown.left(), 0) << row->accessibilityLabel().toStdString();
            EXPECT_LE(shown.right(), screen->width()) << row->accessibilityLabel().toStdString();
        }
        type(view->exposureCount()->accessory(), "2");
        type(view->timelapseSecondsPerFrame()->accessory(), "0");
        QTest::mouseClick(view->exposureControl()->startButton(), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return !session->isRunning(); }));
        ASSERT_TRUE(runUntil([&] {
            return fs::exists(home.documents() / FrameNames::fileName(name, 2, ".jpg"));
        })) << "the series' frames are saved under the name";
        EXPECT_TRUE(fs::exists(home.documents() / FrameNames::fileName(name, 1, ".jpg")));
        EXPECT_TRUE(view->errorLabel()->isHidden()) << view->errorLabel()->text().toStdString();
    }
}

// The shooting screen is made anew on every visit; one that comes back to a running series
// shows it where it is: its count, its bar, its values and the Bulb field.
TEST_F(NightAtTheWindow, AShootingScreenThatComesBackShowsTheRunningSeriesAsItIs)
{
    ASSERT_NO_FATAL_FAILURE(selectCamera());
    auto *view = shootingScreen()->view();
    ASSERT_NO_FATAL_FAILURE(chooseExposureMode(*shootingScreen(), "Bulb"));
    ASSERT_TRUE(runUntil([&] { return !view->bulbDuration()->isHidden(); }));
    type(view->bulbDuration()->accessory(), "2");
    // Long enough that it still runs when the screen comes back (each wait lets frames come).
    ASSERT_NO_FATAL_FAILURE(shootUntil("m42", "60", 2));
    const QColor label =
        toQColor(Resolver(appDelegate.container()).require<ThemeManager>()->theme().label);

    clickSidebarRow("Settings");
    ASSERT_TRUE(runUntil([&] { return shootingScreen() == nullptr; }));
    ASSERT_TRUE(runUntil([&] { return session->progress()->received >= 3; }));
    clickSidebarRow("MockCamera 1");
    ASSERT_TRUE(runUntil([&] { return shootingScreen() != nullptr; }));

    auto *back = shootingScreen()->view();
    ASSERT_TRUE(session->isRunning());
    const auto received = session->progress()->received;
    auto *info = back->exposureInformation();
    EXPECT_FALSE(info->isHidden());
    EXPECT_EQ(info->currentProgress()->text(),
              QStringLiteral("%1 out of 60 exposures complete").arg(received));
    EXPECT_GE(info->progress()->progress(), float(received) / 60 - 1e-4f)
        << "the bar shows how far the series has come, not a new start";
    EXPECT_FALSE(back->bulbDuration()->isHidden());
    EXPECT_EQ(back->bulbDuration()->accessory()->text(), "2");
    QPushButton *iso = back->isoSpeed()->accessory();
    // Locked while the camera exposes, a value is drawn in the theme's label colour.
    EXPECT_EQ(iso->palette().color(QPalette::Disabled, QPalette::ButtonText), label);
    EXPECT_TRUE(back->exposureControl()->startButton()->isHidden());
    EXPECT_FALSE(back->exposureControl()->cancelButton()->isHidden());
}

/// Counts the timer events the main thread delivers, by receiver.
class TimerEventCounter final : public QObject
{
public:
    TimerEventCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~TimerEventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

    std::map<std::string, int> byReceiver;
    int total() const
    {
        int sum = 0;
        for (const auto &[receiver, count] : byReceiver)
            sum += count;
        return sum;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer) {
            std::string name = watched->metaObject()->className();
            if (!watched->objectName().isEmpty())
                name += " " + watched->objectName().toStdString();
            ++byReceiver[name];
        }
        return false;
    }
};

/// One run of the program in the test's home, made as main() makes it (the launch, then the
/// window); it ends, as main() ends it, when it goes out of scope: the window's scene first,
/// then the application delegate. The simulated camera's exposures run on `clock`.
struct ProgramRun
{
    explicit ProgramRun(FakeClock &clock)
    {
        appDelegate.container().registerService<TimerFactory>(
            [factory = clock.timerFactory()](Resolver &) {
                return std::make_shared<TimerFactory>(factory);
            },
            ObjectScope::container);
        test::useFixedPlace(appDelegate.container());
        EXPECT_TRUE(appDelegate.didFinishLaunching());
        scene.willConnect();
        test::showActive(*scene.window());
    }

    AppDelegate appDelegate{LaunchOptions{.simulatedCamera = true}};
    SceneDelegate scene{appDelegate};
};

// "End Series and Quit" with a frame under way, in a program that ends with its event loop the
// moment its window closes, as the real one does: the frame under way is saved as the series'
// next and lets go of its held file before the window goes, so nothing stays held and the next
// start says nothing of frames kept from an earlier run.
TEST(QuitDuringASeries, TheFrameUnderWayIsSavedAndTheNextStartSaysNothing)
{
    test::ProgramHome home;
    FakeClock clock;
    std::uint64_t received = 0;
    {
        ProgramRun run(clock);
        std::shared_ptr<AnyCamera> camera;
        const auto runUntil = [&](const std::function<bool()> &done) {
            QDeadlineTimer guard(60000);
            while (!done()) {
                if (guard.hasExpired())
                    return false;
                if (camera && camera->isExposing())
                    clock.advance(MockCamera::exposureSeconds);
                QCoreApplication::processEvents(
                    QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            }
            return true;
        };
        const auto cameraRow = [&]() -> SelectableItemView * {
            for (auto *row : run.scene.sidebarView()->rows())
                if (row->text() == "MockCamera 1")
                    return row;
            return nullptr;
        };
        ASSERT_TRUE(runUntil([&] { return cameraRow() != nullptr; }));
        QTest::mouseClick(cameraRow(), Qt::LeftButton);
        const auto shootingScreen = [&]() -> CameraControlViewController * {
            const auto screen =
                run.scene.splitViewController()->viewController(SplitViewColumn::supplementary);
            auto *navigation = qobject_cast<NavigationController *>(screen.get());
            return navigation
                       ? qobject_cast<CameraControlViewController *>(navigation->topViewController())
                       : nullptr;
        };
        ASSERT_TRUE(runUntil([&] { return shootingScreen() != nullptr; }));
        camera = shootingScreen()->camera();
        const auto session =
            Resolver(run.appDelegate.container()).require<ShootingSessions>()->session(camera);
        auto *view = shootingScreen()->view();
        for (const auto &[field, text] :
             {std::pair<QLineEdit *, const char *>{
                  view->collectionName()->accessory()->documentNameField(), "m31"},
              {view->exposureCount()->accessory(), "900"},
              {view->timelapseSecondsPerFrame()->accessory(), "0"}}) {
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, text);
            field->clearFocus();
        }
        QTest::mouseClick(view->exposureControl()->startButton(), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] {
            return session->progress() && session->progress()->received >= 3 &&
                   camera->isExposing();
        })) << "a frame is under way";
        // From here on the clock stands: the frame stays under way until the series ends.
        received = session->progress()->received;

        run.scene.window()->close();
        QMessageBox *question = nullptr;
        QDeadlineTimer asked(60000);
        while (!question && !asked.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            20);
            for (auto *box : run.scene.window()->findChildren<QMessageBox *>("quitWhileSeriesRuns"))
                if (box->isVisible())
                    question = box;
        }
        ASSERT_NE(question, nullptr);
        ASSERT_TRUE(camera->isExposing());
        ASSERT_EQ(session->progress()->received, received);
        QTest::mouseClick(question->findChild<QPushButton *>("endSeriesAndQuit"), Qt::LeftButton);
        // The event loop ends with the window: nothing runs after it has closed.
        QDeadlineTimer guard(60000);
        while (run.scene.window()->isVisible() && !guard.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            20);
        ASSERT_FALSE(run.scene.window()->isVisible());
    }
    EXPECT_TRUE(fs::is_empty(heldFramesDirectory())) << "no frame stays held";
    std::size_t saved = 0;
    for (const auto &entry : fs::directory_iterator(home.documents()))
        if (entry.path().filename().string().starts_with("m31_"))
            ++saved;
    EXPECT_EQ(saved, received + 1) << "the frame under way is saved as the series' next";

    ProgramRun again(clock);
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(again.scene.window()->findChild<QLabel *>("heldFramesNotice"), nullptr)
        << "the next start says nothing of frames kept from an earlier run";
}

// On a field laptop's battery idle means idle: with the simulated camera connected and nothing
// running, no screen keeps a timer or an animation going. Real timers and the real event loop;
// the loop runs a few seconds per screen, and nothing is timed.
TEST(IdleProgram, DoesNoPeriodicWorkOnAnyScreen)
{
    test::ProgramHome home;
    AppDelegate appDelegate{LaunchOptions{.simulatedCamera = true}};
    test::useFixedPlace(appDelegate.container());
    SceneDelegate scene{appDelegate};
    scene.willConnect();
    test::showActive(*scene.window());

    const auto runFor = [](int milliseconds) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < milliseconds)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            50);
    };
    const auto rowTitled = [&](const QString &prefix) -> SelectableItemView * {
        for (auto *row : scene.sidebarView()->rows())
            if (row->text().startsWith(prefix))
                return row;
        return nullptr;
    };
    QDeadlineTimer guard(60000);
    while (!rowTitled("MockCamera") && !guard.hasExpired())
        runFor(50);
    ASSERT_NE(rowTitled("MockCamera"), nullptr) << "the simulated camera connects";

    for (const QString title : {"MockCamera", "Editing", "Settings", "MockCamera"}) {
        SCOPED_TRACE(title.toStdString());
        QTest::mouseClick(rowTitled(title), Qt::LeftButton);
        // What the screen does once on arrival (thumbnails, the sun's phase) settles first.
        runFor(1000);
        TimerEventCounter counter;
        runFor(3000);
        std::string receivers;
        for (const auto &[receiver, count] : counter.byReceiver)
            receivers += receiver + " x" + std::to_string(count) + "; ";
        EXPECT_LE(counter.total(), 2) << receivers;
    }
}

// The README's way to give the sun's phase a place: the text typed into the settings file. It is
// used, and the theme beside it survives.
TEST(DocumentedSettings, AFixedPlaceTypedIntoTheSettingsFileIsUsedAndCostsNothingElse)
{
    test::ProgramHome home;
    Theme theme = Theme::defaultTheme();
    theme.background = Color{0.2, 0.0, 0.0, 1.0};
    theme.label = Color{0.9, 0.1, 0.1, 1.0};
    fs::create_directories(home.config());
    const auto file = home.config() / "defaults.json";
    std::ofstream(file) << "{\n  \"" << FixedLocationRetriever::storageKey
                        << "\": \"52.37,4.89\",\n  \"" << ThemeManager::storageKey << "\": \""
                        << base64Encode(theme.encode()) << "\"\n}\n";

    auto container = makeContainer(LaunchOptions{.simulatedCamera = true});
    Resolver resolver(*container);
    EXPECT_EQ(resolver.require<ThemeManager>()->theme(), theme);
    std::optional<LocationResult> found;
    resolver.require<LocationRetriever>()->retrieveLocation(
        [&](const LocationResult &result) { found = result; });
    ASSERT_TRUE(found.has_value());
    ASSERT_TRUE(found->has_value());
    EXPECT_DOUBLE_EQ((*found)->latitude, 52.37);
    EXPECT_DOUBLE_EQ((*found)->longitude, 4.89);

    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(home.config()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"defaults.json"}) << "nothing was moved aside";
    for (const auto &message : resolver.require<LogRecorder>()->messages())
        EXPECT_NE(message.level, LogLevel::error) << message.content;
}

} // namespace
} // namespace orbiscribe
