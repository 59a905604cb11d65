// The program's start and end, around its event loop.
#include "app/ProgramMain.h"

#include "app/AppDelegate.h"
#include "app/LaunchOptions.h"
#include "app/Probe.h"
#include "app/ProgramEnd.h"
#include "app/SceneDelegate.h"
#include "foundation/LogRecorder.h"
#include "platform/di/Container.h"
#include "platform/dispatch/ProcessorCount.h"
#include "platform/imaging/FrameMemory.h"

#include <QApplication>

#include <memory>
#include <string_view>

namespace orbiscribe {

namespace {

/// Whether the command line only asks for a text (the usage or the version), which needs no
/// window system.
bool asksOnlyForText(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "-?" || argument == "--help" ||
            argument == "--help-all" || argument == "-v" || argument == "--version")
            return true;
    }
    return false;
}

} // namespace

int runProgram(int argc, char *argv[], const ProgramStages &stages)
{
    QCoreApplication::setApplicationName(QStringLiteral("orbiscribe"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORBISCRIBE_VERSION));
    if (asksOnlyForText(argc, argv)) {
        // Answered without the window system, so that --help works over ssh or on a console.
        QCoreApplication text(argc, argv);
        const auto options = parseLaunchOptions(QCoreApplication::arguments());
        return options ? 0 : options.error().code;
    }

    keepWorkingBuffersInHeap(availableProcessorCount());
    useHugePagesForFrames();
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Orbiscribe"));
    QApplication::setDesktopFileName(QStringLiteral("orbiscribe"));

    const auto options = parseLaunchOptions(QApplication::arguments());
    if (!options)
        return options.error().code;

    // Goes after the delegates and the window, before the application object.
    ProgramEnd end;
    AppDelegate appDelegate(*options);
    if (stages.launching)
        stages.launching(appDelegate);
    appDelegate.didFinishLaunching();
    SceneDelegate scene(appDelegate);
    scene.willConnect();

    std::unique_ptr<Probe> probe;
    if (options->probe)
        probe = std::make_unique<Probe>(scene,
                                        *Resolver(appDelegate.container()).require<LogRecorder>());
    if (stages.running)
        stages.running(appDelegate, scene);
    const int status = QApplication::exec();
    end.stopWork();
    if (stages.workStopped)
        stages.workStopped();
    return status;
}

} // namespace orbiscribe
