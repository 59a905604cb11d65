// orbiscribe: the program. Starts the event loop with the application and scene delegates.
#include "app/AppDelegate.h"
#include "app/CompositionRoot.h"
#include "app/LaunchOptions.h"
#include "app/Probe.h"
#include "app/SceneDelegate.h"
#include "foundation/LogRecorder.h"
#include "platform/di/Container.h"
#include "platform/dispatch/ProcessorCount.h"
#include "platform/imaging/FrameMemory.h"

#include <QApplication>

#include <memory>

using namespace orbiscribe;

int main(int argc, char *argv[])
{
    keepWorkingBuffersInHeap(availableProcessorCount());
    useHugePagesForFrames();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orbiscribe"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orbiscribe"));
    QApplication::setApplicationVersion(QStringLiteral(ORBISCRIBE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("orbiscribe"));

    const auto options = parseLaunchOptions(QApplication::arguments());
    if (!options)
        return options.error().code;

    AppDelegate appDelegate(*options);
    appDelegate.didFinishLaunching();
    SceneDelegate scene(appDelegate);
    scene.willConnect();

    std::unique_ptr<Probe> probe;
    if (options->probe)
        probe = std::make_unique<Probe>(scene,
                                        *Resolver(appDelegate.container()).require<LogRecorder>());
    return QApplication::exec();
}
