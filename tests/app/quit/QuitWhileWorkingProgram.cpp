// The program itself (its own runProgram, as its main runs it), around a window the photographer
// quits while work still runs: a raw frame's preview being decoded (quit by Ctrl+Q, or by "End
// Series and Quit" while the series runs), a stack, a timelapse, or the browser's thumbnails
// being made. Only the simulated camera (whose every exposure is a raw frame, on a clock the
// program here moves on), the place and the desktop's file dialogs are the test's. Its folder
// holds a stand-in for the raw decoder that never answers and notes each start in the file
// ORBISCRIBE_TEST_DECODER_LOG names, so that each of them is under way at the quit.
// Exits 0 when the program ended cleanly; QuitWhileWorkingTest runs it.
#include "ProgramHome.h"
#include "RunningProgram.h"
#include "app/ProgramMain.h"
#include "app/RegisterServices.h"
#include "camera/MockCameraFinder.h"
#include "fixtures/common/PrivateUserFolders.h"
#include "fixtures/simcamera/SimulatedCamera.h"
#include "foundation_ui/ScreenTesting.h"
#include "library/ui/ImageBrowserViewController.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/WorkerThreads.h"
#include "foundation/ui/CollectionDirectoryPicker.h"
#include "foundation/ui/TitleAccessoryUIView.h"
#include "shooting/ui/CameraControlView.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;

/// Raw frames as the decoder is handed them: files named as a camera names them.
std::vector<fs::path> writeRawFrames(const fs::path &folder, int count)
{
    fs::create_directories(folder);
    const auto bytes = test::SimulatedCamera::sampleRaw();
    std::vector<fs::path> frames;
    for (int i = 1; i <= count; ++i) {
        frames.push_back(folder / ("DSC_000" + std::to_string(i) + ".NEF"));
        std::ofstream(frames.back(), std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    return frames;
}

/// The photographer at the program's window: puts the test's camera, clock, place and dialogs
/// into the program as it launches, starts the work once the window is up, and quits as the
/// user does while it runs.
class QuitWhileWorking
{
public:
    QuitWhileWorking(std::string work, const test::ProgramHome &home)
        : work_(std::move(work))
        , home_(home)
    {}

    ProgramStages stages()
    {
        return {.launching = [this](AppDelegate &appDelegate) { launching(appDelegate); },
                .running =
                    [this](AppDelegate &appDelegate, SceneDelegate &scene) {
                        appDelegate_ = &appDelegate;
                        scene_ = &scene;
                        test::showActive(*scene.window());
                        // From within the program's own event loop.
                        QTimer::singleShot(0, [this] {
                            quit_ = quitWhileWorking();
                            if (!quit_)
                                QApplication::exit(2);
                        });
                    },
                .workStopped =
                    [this] {
                        // Before the window and the container go: they would wait out a decode
                        // still running.
                        decodersEnded_ = quit_ && everyDecoderEnded();
                    }};
    }

    /// Whether the work was under way and the window closed; why not where it was not.
    bool quit() const { return quit_; }
    const std::string &why() const { return why_; }
    /// Whether every decoder the program started had ended once its end stopped the work.
    bool decodersEnded() const { return decodersEnded_; }

private:
    void launching(AppDelegate &appDelegate)
    {
        auto &container = appDelegate.container();
        // The simulated camera's four-second exposures run on this clock, and its every exposure
        // is a raw frame.
        container.registerService<TimerFactory>(
            [factory = clock_.timerFactory()](Resolver &) {
                return std::make_shared<TimerFactory>(factory);
            },
            ObjectScope::container);
        const auto picture = writeRawFrames(home_.folder / "camera", 1).front();
        container.registerService<CameraFinder>(
            [picture](Resolver &r) -> std::shared_ptr<CameraFinder> {
                auto mainQueue = r.requireNamed<DispatchQueue>(kMainQueue);
                MockCameraFinder::Configuration configuration;
                configuration.timeDelay = std::chrono::milliseconds(100);
                return keepingAlive<CameraFinder>(
                    std::make_shared<MockCameraFinder>(configuration, *mainQueue,
                                                       *r.require<TimerFactory>(), picture),
                    {mainQueue});
            },
            ObjectScope::container);
        test::useFixedPlace(container);
        // The desktop's open dialog answers the frames of a stack or timelapse; its save dialog
        // is cancelled.
        using ImagePicker = ImagePipelineSelectionViewController::ImagePicker;
        container.registerService<ImagePicker>(
            [this](Resolver &) {
                return std::make_shared<ImagePicker>([this](QWidget &) { return picked_; });
            },
            ObjectScope::container);
        using ExportPicker = TimelapseProcessorViewController::ExportPicker;
        container.registerService<ExportPicker>(
            [](Resolver &) {
                return std::make_shared<ExportPicker>(
                    [](QWidget &, const fs::path &) -> std::optional<fs::path> {
                        return std::nullopt;
                    });
            },
            ObjectScope::container);
    }

    /// Starts the work, waits until a decode of it is under way, and quits as the user does;
    /// true once the window has closed.
    bool quitWhileWorking()
    {
        if (work_ == "preview" || work_ == "series") {
            if (!selectCamera())
                return false;
            auto *view = shootingScreen()->view();
            type(view->collectionName()->accessory()->documentNameField(), "m31");
            type(view->exposureCount()->accessory(), work_ == "series" ? "900" : "1");
            type(view->timelapseSecondsPerFrame()->accessory(), "0");
            QTest::mouseClick(view->exposureControl()->startButton(), Qt::LeftButton);
            if (work_ == "preview" && !runUntil([&] { return !session_->isRunning(); }))
                return fail("the series of one frame did not end");
        } else if (work_ == "stack" || work_ == "timelapse") {
            picked_ = writeRawFrames(home_.folder / "night", 4);
            if (!clickSidebarRow("Editing"))
                return false;
            auto *selection =
                shown<ImagePipelineSelectionViewController>(SplitViewColumn::supplementary);
            if (!selection)
                return fail("Editing shows no choice of stacking or timelapse");
            QTest::mouseClick(work_ == "stack" ? selection->selectionView()->stackingButton()
                                               : selection->selectionView()->timelapseButton(),
                              Qt::LeftButton);
            QTest::mouseClick(selection->selectionView()->chooseImagesButton(), Qt::LeftButton);
        } else if (work_ == "thumbnails") {
            // The program's browser of the Documents folder, beside the sidebar.
            writeRawFrames(home_.documents(), 6);
            scene_->window()->resize(1600, 1000);
            scene_->splitViewController()->setViewController(
                Resolver(appDelegate_->container()).require<ImageBrowserViewController>(),
                SplitViewColumn::secondary);
            scene_->splitViewController()->showColumn(SplitViewColumn::secondary);
        } else {
            return fail("no such work: \"" + work_ + "\"");
        }
        if (!runUntil([] { return decodesStarted() > 0; }))
            return fail("no decode started");
        if (work_ == "series" && !session_->isRunning())
            return fail("the series ended before the quit");
        std::printf("under way: %d decode(s)\n", decodesStarted());
        // Ctrl+Q where the platform binds it to Quit; the offscreen platform binds no key to
        // it, and there the menu's Quit is chosen, which is what the keys trigger.
        QAction *quit = quitAction();
        if (!quit)
            return fail("the menu has no Quit");
        if (!quit->shortcut().isEmpty())
            QTest::keySequence(scene_->window(), quit->shortcut());
        else
            quit->trigger();
        // A running series asks first; the answer is to end it and quit.
        return runUntil([&] {
                   if (QMessageBox *asked = question("quitWhileSeriesRuns"))
                       QTest::mouseClick(asked->findChild<QPushButton *>("endSeriesAndQuit"),
                                         Qt::LeftButton);
                   return !scene_->window()->isVisible();
               }) ||
               fail("the window did not close");
    }

    bool fail(std::string why)
    {
        why_ = std::move(why);
        return false;
    }

    /// Runs the event loop until `done`, finishing each exposure the camera starts at once;
    /// false after a bound that only turns a hang into a failure.
    bool runUntil(const std::function<bool()> &done)
    {
        return test::runEventsUntil(done, camera_, clock_);
    }

    template <class Shown> Shown *shown(SplitViewColumn column) const
    {
        return test::shownOnTop<Shown>(*scene_, column);
    }

    CameraControlViewController *shootingScreen() const
    {
        return shown<CameraControlViewController>(SplitViewColumn::supplementary);
    }

    QMessageBox *question(const char *name) const { return test::shownQuestion(*scene_, name); }

    QAction *quitAction() const
    {
        for (QAction *action : scene_->window()->menuBar()->findChildren<QAction *>())
            if (action->menuRole() == QAction::QuitRole)
                return action;
        return nullptr;
    }

    bool clickSidebarRow(const QString &title)
    {
        const auto rows = scene_->sidebarView()->rows();
        const auto row =
            std::ranges::find_if(rows, [&](const auto *item) { return item->text() == title; });
        if (row == rows.end())
            return fail("no sidebar row " + title.toStdString());
        QTest::mouseClick(*row, Qt::LeftButton);
        return true;
    }

    /// Selects the simulated camera in the sidebar, as a click on its row does, and waits for
    /// its shooting screen.
    bool selectCamera()
    {
        if (!runUntil([&] {
                const auto rows = scene_->sidebarView()->rows();
                return std::ranges::any_of(
                    rows, [](const auto *row) { return row->text() == "MockCamera 1"; });
            }))
            return fail("the simulated camera did not appear in the sidebar");
        if (!clickSidebarRow("MockCamera 1"))
            return false;
        if (!runUntil([&] { return shootingScreen() != nullptr; }))
            return fail("the camera's shooting screen did not show");
        camera_ = shootingScreen()->camera();
        session_ =
            Resolver(appDelegate_->container()).require<ShootingSessions>()->session(camera_);
        return session_ || fail("the camera has no series");
    }

    /// Types into one of the screen's fields, as the user does: select all, type, leave.
    static void type(QLineEdit *field, const char *text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        field->clearFocus();
    }

    /// Whether every decoder the program started has ended, waiting a bounded while for it: a
    /// decoder killed a moment ago may not have gone yet.
    static bool everyDecoderEnded()
    {
        std::ifstream log(qgetenv("ORBISCRIBE_TEST_DECODER_LOG").toStdString());
        QDeadlineTimer guard(30000);
        for (pid_t decoder = 0; log >> decoder; log.ignore(1 << 12, '\n'))
            while (runs(decoder))
                if (guard.hasExpired())
                    return false;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
    }

    /// Whether the process runs (one ended and not yet reaped does not).
    static bool runs(pid_t process)
    {
        std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
        std::string pid, name, state;
        return stat >> pid >> name >> state && state != "Z";
    }

    static int decodesStarted()
    {
        std::ifstream log(qgetenv("ORBISCRIBE_TEST_DECODER_LOG").toStdString());
        int lines = 0;
        for (std::string line; std::getline(log, line);)
            ++lines;
        return lines;
    }

    std::string work_;
    const test::ProgramHome &home_;
    FakeClock clock_;
    std::vector<fs::path> picked_;
    AppDelegate *appDelegate_ = nullptr;
    SceneDelegate *scene_ = nullptr;
    /// The camera whose exposures the clock finishes, and its series, once selected.
    std::shared_ptr<AnyCamera> camera_;
    std::shared_ptr<ShootingSession> session_;
    bool quit_ = false;
    bool decodersEnded_ = false;
    std::string why_;
};

} // namespace
} // namespace orbiscribe

int main(int argc, char **argv)
{
    using namespace orbiscribe;
    const test::PrivateUserFolders userFolders;
    const test::ProgramHome home;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int status = 0;
    {
        QuitWhileWorking photographer(argc > 1 ? argv[1] : "", home);
        // The program's command line, as the simulated camera is asked for on it.
        char simulatedCamera[] = "--simulated-camera";
        char *arguments[] = {argv[0], simulatedCamera, nullptr};
        int count = 2;
        status = runProgram(count, arguments, photographer.stages());
        if (!photographer.quit()) {
            std::fprintf(stderr, "the work did not start, or the window did not close: %s\n",
                         photographer.why().c_str());
            return 2;
        }
        if (!photographer.decodersEnded()) {
            std::fprintf(stderr,
                         "a raw decoder still runs once the program's end stopped the work\n");
            return 5;
        }
    }
    if (status != 0) {
        std::fprintf(stderr, "the program ended with status %d\n", status);
        return 3;
    }
    if (const auto left = workerThreadCount(); left != 0) {
        std::fprintf(stderr, "%zu thread(s) of the queues still run\n", left);
        return 4;
    }
    return 0;
}
