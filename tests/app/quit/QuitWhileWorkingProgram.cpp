// The program's start and end, as its main has them, around a window the photographer quits
// while work still runs: a raw frame's preview being decoded (quit by Ctrl+Q, or by "End Series
// and Quit" while the series runs), a stack, a timelapse, or the browser's thumbnails being made.
// Its folder holds a stand-in for the raw decoder that never answers and notes each start in the
// file ORBISCRIBE_TEST_DECODER_LOG names, so that each of them is under way at the quit.
// Exits 0 when the program ended cleanly; QuitWhileWorkingTest runs it.
#include "RunningProgram.h"
#include "app/ProgramEnd.h"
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

class QuitWhileWorking final : public test::RunningProgram
{
public:
    explicit QuitWhileWorking(std::string work)
        : work_(std::move(work))
    {
        // The simulated camera's every exposure is a raw frame.
        const auto picture = writeRawFrames(home.folder / "camera", 1).front();
        appDelegate.container().registerService<CameraFinder>(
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
        scene.willConnect();
        test::showActive(*scene.window());
    }

    void TestBody() override {}

    /// Starts the work, waits until a decode of it is under way, and quits as the user does;
    /// true once the window has closed.
    bool quitWhileWorking()
    {
        if (work_ == "preview" || work_ == "series") {
            selectCamera();
            if (!session)
                return false;
            auto *view = shootingScreen()->view();
            type(view->collectionName()->accessory()->documentNameField(), "m31");
            type(view->exposureCount()->accessory(), work_ == "series" ? "900" : "1");
            type(view->timelapseSecondsPerFrame()->accessory(), "0");
            QTest::mouseClick(view->exposureControl()->startButton(), Qt::LeftButton);
            if (work_ == "preview" && !runUntil([&] { return !session->isRunning(); }))
                return false;
        } else if (work_ == "stack" || work_ == "timelapse") {
            picked = writeRawFrames(home.folder / "night", 4);
            clickSidebarRow("Editing");
            auto *selection =
                shown<ImagePipelineSelectionViewController>(SplitViewColumn::supplementary);
            if (!selection)
                return false;
            QTest::mouseClick(work_ == "stack" ? selection->selectionView()->stackingButton()
                                               : selection->selectionView()->timelapseButton(),
                              Qt::LeftButton);
            QTest::mouseClick(selection->selectionView()->chooseImagesButton(), Qt::LeftButton);
        } else if (work_ == "thumbnails") {
            // The program's browser of the Documents folder, beside the sidebar.
            writeRawFrames(home.documents(), 6);
            scene.window()->resize(1600, 1000);
            scene.splitViewController()->setViewController(
                Resolver(appDelegate.container()).require<ImageBrowserViewController>(),
                SplitViewColumn::secondary);
            scene.splitViewController()->showColumn(SplitViewColumn::secondary);
        } else {
            return false;
        }
        if (!runUntil([] { return decodesStarted() > 0; }))
            return false;
        if (work_ == "series" && !session->isRunning())
            return false;
        std::printf("under way: %d decode(s)\n", decodesStarted());
        // Ctrl+Q where the platform binds it to Quit; the offscreen platform binds no key to
        // it, and there the menu's Quit is chosen, which is what the keys trigger.
        QAction *quit = quitAction();
        if (!quit)
            return false;
        if (!quit->shortcut().isEmpty())
            QTest::keySequence(scene.window(), quit->shortcut());
        else
            quit->trigger();
        // A running series asks first; the answer is to end it and quit.
        return runUntil([&] {
            if (QMessageBox *asked = question("quitWhileSeriesRuns"))
                QTest::mouseClick(asked->findChild<QPushButton *>("endSeriesAndQuit"),
                                  Qt::LeftButton);
            return !scene.window()->isVisible();
        });
    }

    /// Whether every decoder the program started has ended, waiting a bounded while for it: a
    /// decoder killed a moment ago may not have gone yet.
    static bool decodersEnded()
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

private:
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
};

} // namespace
} // namespace orbiscribe

int main(int argc, char **argv)
{
    using namespace orbiscribe;
    const test::PrivateUserFolders userFolders;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    bool quit = false;
    {
        // As the program's main: the end goes after the delegates and the window.
        ProgramEnd end;
        QuitWhileWorking program(argc > 1 ? argv[1] : "");
        quit = program.quitWhileWorking();
        end.stopWork();
        // Before the window and the container go: they would wait out a decode still running.
        if (quit && !QuitWhileWorking::decodersEnded()) {
            std::fprintf(stderr, "a raw decoder still runs once the program's end stopped the work\n");
            return 5;
        }
    }
    if (!quit) {
        std::fprintf(stderr, "the work did not start, or the window did not close\n");
        return 2;
    }
    if (testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed())
        return 3;
    if (const auto left = workerThreadCount(); left != 0) {
        std::fprintf(stderr, "%zu thread(s) of the queues still run\n", left);
        return 4;
    }
    return 0;
}
