// The registrations. Services hold their collaborators by reference where their constructors
// ask for one; the handle the container gives out then keeps those collaborators alive too.
#include "app/CompositionRoot.h"

#include "analysis/BahtinovImageAnalyzer.h"
#include "analysis/HoughTransformer.h"
#include "app/LaunchOptions.h"
#include "app/PermissionsHelp.h"
#include "app/SimulatedCameraPicture.h"
#include "camera/CameraAssembly.h"
#include "camera/CameraPropertyAssociator.h"
#include "camera/MockCameraFinder.h"
#include "foundation/ThemeManager.h"
#include "foundation/URLOpener.h"
#include "foundation/ui/BlankViewController.h"
#include "foundation/ui/ListSelectionViewController.h"
#include "library/AppleFileReader.h"
#include "library/AppleFileWriter.h"
#include "library/FileManager.h"
#include "library/ImageLoader.h"
#include "library/ThumbnailService.h"
#include "library/ui/ImageBrowserViewController.h"
#include "library/ui/ImageViewController.h"
#include "navigation/ui/NavigationController.h"
#include "pipelines/ui/ImagePipelineSelectionViewController.h"
#include "pipelines/ui/ImagesetProcessorViewController.h"
#include "pipelines/ui/TimelapseProcessorViewController.h"
#include "platform/application/SharedIdleTimer.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/imagecapture/ICDeviceBrowser.h"
#include "platform/imagecapture/LibusbContext.h"
#include "platform/imagecapture/LibusbDeviceMonitor.h"
#include "platform/location/QtLocationManager.h"
#include "platform/storage/Paths.h"
#include "platform/storage/UserDefaults.h"
#include "ptp/PTPBrowser.h"
#include "shooting/AppleLocationRetriever.h"
#include "shooting/DefaultCameraBehavior.h"
#include "shooting/DefaultSunPositionCalculator.h"
#include "shooting/DefaultSunPositionController.h"
#include "shooting/ExposureTimeCalculator.h"
#include "shooting/FixedLocationRetriever.h"
#include "shooting/FrameNames.h"
#include "library/HeldFrames.h"
#include "shooting/SeriesClock.h"
#include "shooting/ui/CameraControlViewController.h"
#include "shooting/ui/ImagePreviewViewController.h"
#include "shooting/ui/ZeroCamerasView.h"
#include "shooting/ui/ZeroCamerasViewModel.h"
#include "support/ui/AboutAppViewController.h"
#include "support/ui/DocumentationViewController.h"
#include "support/ui/LogView.h"
#include "support/ui/SettingsViewController.h"
#include "support/ui/ThemeViewController.h"
#include "support/ui/TipJarViewController.h"

#include <QDialog>

#include <filesystem>
#include <thread>
#include <vector>

namespace orbiscribe {

namespace {

/// Watches nothing: the program still starts when this system offers no USB access.
class NoUsbDeviceMonitor final : public UsbDeviceMonitor
{
public:
    // The listener is dropped, so no device is ever reported and attachedDevices stays empty for
    // the whole run.
    void start(Listener) override {}
    void stop() override {}
    std::vector<std::shared_ptr<UsbDevice>> attachedDevices() override { return {}; }
};

std::unique_ptr<UsbDeviceMonitor> makeUsbDeviceMonitor(Logger &logger)
{
    // The context carries either a usable handle or an error text, which is what the log line
    // below reports.
    auto context = LibusbContext::create();
    if (context)
        return std::make_unique<LibusbDeviceMonitor>(*context);
    // Logged rather than thrown, so the device browser is always built, with a monitor that finds
    // nothing.
    logger.error("USB cameras cannot be found: " + context.error());
    return std::make_unique<NoUsbDeviceMonitor>();
}

/// The screen registered as Service; a missing registration is a programming error and stops
/// the program.
template <class Service, class... Args>
Screen resolveScreen(Container &container, Args... arguments)
{
    // Args are deduced by value, so a const reference argument such as the list of image paths
    // reaches require as a plain std::vector and is moved in, not copied again.
    return Resolver(container).require<Service, Args...>(std::move(arguments)...);
}

} // namespace

// shared_ptr<void> lets handles of any service type be held together; they are released only when
// the widget itself is deleted.
void keepWithWidget(QWidget &widget, std::vector<std::shared_ptr<void>> collaborators)
{
    // A child of the widget: Qt deletes it once the widget's own destructor has run.
    class Keeper final : public QObject
    {
    public:
        Keeper(QObject &owner, std::vector<std::shared_ptr<void>> kept)
            : QObject(&owner)
            , kept_(std::move(kept))
        {
        }

    private:
        std::vector<std::shared_ptr<void>> kept_;
    };
    // Not a leak: the widget is the Keeper's QObject parent and deletes it.
    new Keeper(widget, std::move(collaborators));
}

void registerCameras(Container &container, const LaunchOptions &options)
{
    container.registerService<CameraPropertyAssociator>(
        [](Resolver &r) {
            return std::make_shared<AgnosticCameraPropertyAssociator>(r.require<UserDefaults>());
        },
        ObjectScope::container);
    // The browser gets the callback queue by reference, so the queue is listed with it below to
    // keep it alive as long as the browser.
    container.registerService<ICDeviceBrowser>(
        [](Resolver &r) {
            // Device arrivals are handled off the main thread, on a queue of their own.
            auto callbackQueue = std::make_shared<SerialQueue>("com.tarnwik.umbravigil.usbBrowser");
            auto browser = std::make_shared<ICDeviceBrowser>(
                makeUsbDeviceMonitor(*r.require<Logger>()), *callbackQueue,
                [](const std::string &label) { return std::make_shared<SerialQueue>(label); });
            return keepingAlive<ICDeviceBrowser>(browser, {callbackQueue});
        },
        ObjectScope::container);

    // The simulated finder replaces the PTP one entirely; the return below keeps the real
    // CameraFinder from being registered as well.
    if (options.simulatedCamera) {
        container.registerService<CameraFinder>(
            [](Resolver &r) -> std::shared_ptr<CameraFinder> {
                auto mainQueue = r.requireNamed<DispatchQueue>(kMainQueue);
                auto picture = std::make_shared<SimulatedCameraPicture>(*r.require<Logger>());
                MockCameraFinder::Configuration configuration;
                configuration.timeDelay = std::chrono::milliseconds(500);
                auto finder = std::make_shared<MockCameraFinder>(
                    configuration, *mainQueue, *r.require<TimerFactory>(), picture->picture());
                // The finder was given the main queue and the picture's image by reference, so
                // both are kept with it.
                return keepingAlive<CameraFinder>(finder, {mainQueue, picture});
            },
            ObjectScope::container);
        return;
    }
    container.registerService<CameraFinder>(
        [](Resolver &r) -> std::shared_ptr<CameraFinder> {
            auto logger = r.require<Logger>();
            // Dereferenced into a copy, which the camera factory below captures by value.
            auto timerFactory = *r.require<TimerFactory>();
            // temp_directory_path without an error_code throws if the system names no temporary
            // folder, so building the finder fails then.
            auto browser = std::make_shared<PTPBrowser>(
                r.require<ICDeviceBrowser>(),
                PTPCameraEnvironment{timerFactory, std::filesystem::temp_directory_path(),
                                     *r.require<DateOracle>()});
            auto mainQueue = r.requireNamed<OperationQueue>(kMainQueue);
            auto idleTimer = r.require<SharedIdleTimer>();
            auto associator = r.require<CameraPropertyAssociator>();
            // Each camera holds the desktop awake on its own switch.
            CameraFactory cameras = [logger, idleTimer, associator,
                                     timerFactory](std::shared_ptr<PTPCamera> ptpCamera) {
                auto hold = keepingAlive<Application>(idleTimer->makeClient(), {idleTimer});
                return makeCameraFactory(logger, std::move(hold), associator,
                                         timerFactory)(std::move(ptpCamera));
            };
            auto finder =
                makeCameraFinder(std::move(browser), *mainQueue, logger, std::move(cameras));
            // Only the main queue is listed: it is the one collaborator passed by reference, while
            // the browser, logger and camera factory are handed over as owned values.
            return keepingAlive<CameraFinder>(finder, {mainQueue});
        },
        ObjectScope::container);
}

// Reader and writer each get their own single-worker queue, so a write and a later read may still
// run concurrently with each other, but never two writes at once.
void registerLibrary(Container &container)
{
    container.registerService<FileManager>(
        [](Resolver &) { return std::make_shared<FileManager>(); }, ObjectScope::container);
    // Each reader and writer has a serial queue of its own, so its operations run in call order.
    container.registerService<FileWriter>([](Resolver &r) {
        return std::make_shared<AppleFileWriter>(
            r.require<FileManager>(),
            std::make_shared<OperationQueue>("com.tarnwik.umbravigil.fileWriter", 1),
            r.requireNamed<OperationQueue>(kMainQueue));
    });
    container.registerService<FileReader>([](Resolver &r) {
        return std::make_shared<AppleFileReader>(
            r.require<FileManager>(),
            std::make_shared<OperationQueue>("com.tarnwik.umbravigil.fileReader", 1),
            r.requireNamed<OperationQueue>(kMainQueue));
    });
    // Registered with container scope, so its in-memory thumbnail cache is shared by every screen
    // that resolves it.
    container.registerService<ThumbnailService>(
        [](Resolver &r) {
            return std::make_shared<InMemoryCacheThumbnailService>(
                makeWorkQueue("com.tarnwik.umbravigil.thumbnailService"),
                r.requireNamed<OperationQueue>(kMainQueue));
        },
        ObjectScope::container);
    container.registerService<ImageLoader>([](Resolver &r) {
        return std::make_shared<SimpleImageLoader>(
            makeWorkQueue("com.tarnwik.umbravigil.imageLoader"),
            r.requireNamed<OperationQueue>(kMainQueue));
    });
}

void registerShooting(Container &container)
{
    // One for the program: two cameras saving into one folder at once never get one name.
    container.registerService<FrameNames>([](Resolver &) { return std::make_shared<FrameNames>(); },
                                          ObjectScope::container);
    // The time of a series loop: the steady clock, a new one for every behaviour.
    container.registerService<SeriesClock>(
        [](Resolver &) { return std::make_shared<SteadySeriesClock>(); });
    // One for the program: where frames the camera no longer holds wait until they are saved.
    container.registerService<HeldFrames>(
        [](Resolver &) { return std::make_shared<HeldFrames>(heldFramesDirectory()); },
        ObjectScope::container);
    // A new behaviour for every shooting screen; its series loops run on threads of their own.
    container.registerService<CameraBehavior>([](Resolver &r) {
        auto logger = r.require<Logger>();
        auto fileWriter = r.require<FileWriter>();
        auto mainQueue = r.requireNamed<OperationQueue>(kMainQueue);
        // Logger, file writer and main queue are dereferenced into the behaviour's constructor, so
        // they are listed to outlive it; the clock, frame names and held frames are passed as
        // handles and need no listing.
        return keepingAlive<CameraBehavior>(
            std::make_unique<DefaultCameraBehavior>(*logger, *fileWriter, *mainQueue,
                                                    r.require<SeriesClock>(), documentsDirectory(),
                                                    r.require<FrameNames>(),
                                                    r.require<HeldFrames>()),
            {logger, fileWriter, mainQueue});
    });
    container.registerService<SunPositionCalculator>([](Resolver &r) {
        return std::make_shared<DefaultSunPositionCalculator>(*r.require<DateOracle>());
    });
    // A place the user fixed comes first; the desktop's position service otherwise.
    container.registerService<LocationRetriever>(
        [](Resolver &r) {
            auto userDefaults = r.require<UserDefaults>();
            auto logger = r.require<Logger>();
            auto mainQueue = r.requireNamed<OperationQueue>(kMainQueue);
            // The desktop position service is owned by the fixed-location retriever, which asks it
            // only when no place was fixed by the user.
            auto positionService = std::make_unique<AppleLocationRetriever>(
                *logger, *mainQueue, std::make_unique<QtLocationManager>());
            // Both the retriever and the position service inside it hold references to logger and
            // main queue, and the retriever to user defaults, hence these three.
            return keepingAlive<LocationRetriever>(
                std::make_unique<FixedLocationRetriever>(*userDefaults, *logger,
                                                         std::move(positionService)),
                {userDefaults, logger, mainQueue});
        },
        ObjectScope::container);
    container.registerService<SunPositionController>(
        [](Resolver &r) {
            auto calculator = r.require<SunPositionCalculator>();
            auto locationRetriever = r.require<LocationRetriever>();
            // Calculator and location retriever go in by reference, so their handles are kept
            // alongside the controller.
            auto controller = std::make_shared<DefaultSunPositionController>(
                *calculator, *locationRetriever, *r.require<TimerFactory>());
            return keepingAlive<SunPositionController>(controller,
                                                       {calculator, locationRetriever});
        },
        ObjectScope::container);
    container.registerService<ExposureTimeEstimator>([](Resolver &r) {
        return std::make_shared<ExposureTimeCalculator>(systemMonotonicOracle(),
                                                        *r.require<TimerFactory>(),
                                                        /*initialTransferEstimate=*/5.0);
    });
}

void registerCameraScreens(Container &container)
{
    // The page on USB access, opened where the program looks for cameras.
    container.registerService<URLOpener>(
        [](Resolver &r) { return std::make_shared<PermissionsHelp>(r.require<ThemeManager>()); },
        ObjectScope::container);
    // Container scope: each new ZeroCamerasView below is built on this one view model, so they
    // share its finder and state.
    container.registerService<ZeroCamerasViewModel>(
        [](Resolver &r) {
            auto finder = r.require<CameraFinder>();
            auto opener = r.require<URLOpener>();
            return keepingAlive<ZeroCamerasViewModel>(
                std::make_unique<ZeroCamerasViewModel>(*finder, *opener), {finder, opener});
        },
        ObjectScope::container);
    container.registerService<ZeroCamerasView>([](Resolver &r) {
        return adoptWidget(
            new ZeroCamerasView(*r.require<ThemeManager>(), *r.require<ZeroCamerasViewModel>()));
    });
    using StringSelection = std::function<void(const std::string &)>;
    // Contents and the selection callback are supplied at resolution time, so one registration
    // serves any list of strings.
    container.registerService<ListSelectionViewController<std::string>,
                              SelectionListContents<std::string>, StringSelection>(
        [](Resolver &r, SelectionListContents<std::string> contents, StringSelection onSelect) {
            return adoptWidget(new ListSelectionViewController<std::string>(
                *r.require<Logger>(), *r.require<ThemeManager>(), std::move(contents),
                std::move(onSelect)));
        });
}

void registerScreens(Container &container)
{
    container.registerService<BlankViewController>([](Resolver &r) {
        return adoptWidget(new BlankViewController(*r.require<ThemeManager>()));
    });
}

// Registrations refer to each other across these groups, for instance CameraBehavior in
// registerShooting requires FileWriter from registerLibrary.
std::unique_ptr<Container> makeContainer(const LaunchOptions &options)
{
    auto container = std::make_unique<Container>();
    registerFoundation(*container);
    registerCameras(*container, options);
    registerAnalysis(*container);
    registerLibrary(*container);
    registerShooting(*container);
    registerPipelines(*container);
    registerCameraScreens(*container);
    registerScreens(*container);
    registerShootingScreens(*container);
    registerProcessingScreens(*container);
    registerPreviewScreens(*container);
    registerLibraryScreens(*container);
    registerSupportScreens(*container);
    return container;
}

DefaultRouter::Factories makeRouterFactories(Container &container)
{
    // A raw pointer: every factory below resolves through it, so the factories must not be called
    // after the container is gone.
    Container *c = &container;
    // Resolved on each wrap, so every new screen picks up the theme manager at the time it is
    // built.
    auto themeManager = [c] { return Resolver(*c).require<ThemeManager>().get(); };
    // largeTitles defaults to false; the looking-for-cameras, settings, theme, about,
    // documentation and logs screens pass true.
    auto wrap = [themeManager](Screen screen, bool largeTitles = false) {
        return navigationScreen(std::move(screen), themeManager(), largeTitles);
    };
    auto blank = [c, wrap] { return wrap(resolveScreen<BlankViewController>(*c)); };
    DefaultRouter::Factories factories{
        .blankVCFactory = blank,
        .lookingForCamerasFactory =
            [c, wrap] { return wrap(resolveScreen<ZeroCamerasView>(*c), /*largeTitles=*/true); },
        .cameraControlFactory =
            [c, wrap](std::shared_ptr<AnyCamera> camera) {
                return wrap(resolveScreen<CameraControlViewController>(*c, std::move(camera)));
            },
        .cameraPreviewFactory =
            [c, wrap] { return wrap(resolveScreen<ImagePreviewViewController>(*c)); },
        .imageBrowserFactory =
            [c, wrap] { return wrap(resolveScreen<ImagePipelineSelectionViewController>(*c)); },
        .settingsFactory =
            [c, wrap] {
                return wrap(resolveScreen<SettingsViewController>(*c), /*largeTitles=*/true);
            },
        .imageScreenFactory =
            [c, wrap](const std::filesystem::path &url) {
                // The path type is spelled out so the argument reaches require as a
                // std::filesystem::path, the parameter the image screen's registration takes.
                return wrap(resolveScreen<ImageViewController, std::filesystem::path>(*c, url));
            },
        .imageProcessorFactory =
            [c, wrap](const std::vector<std::filesystem::path> &urls) {
                return wrap(resolveScreen<ImagesetProcessorViewController>(*c, urls));
            },
        .timelapseProcessorFactory =
            [c, wrap](const std::vector<std::filesystem::path> &urls,
                      const TimelapseImagePipeline::Configuration &configuration) {
                // Both the URL list and the configuration are forwarded, so the timelapse screen's
                // registration takes two arguments.
                return wrap(
                    resolveScreen<TimelapseProcessorViewController>(*c, urls, configuration));
            },
        .themeConfigurerFactory =
            [c, wrap] {
                return wrap(resolveScreen<ThemeViewController>(*c), /*largeTitles=*/true);
            },
        .aboutAppFactory =
            [c, wrap] {
                return wrap(resolveScreen<AboutAppViewController>(*c), /*largeTitles=*/true);
            },
        .documentationFactory =
            [c, wrap](Documentation page) {
                return wrap(resolveScreen<DocumentationViewController>(*c, page),
                            /*largeTitles=*/true);
            },
        .tipJarFactory = [c, wrap] { return wrap(resolveScreen<TipJarViewController>(*c)); },
        .logsControllerFactory =
            [c, wrap] { return wrap(resolveScreen<LogView>(*c), /*largeTitles=*/true); },
        .cameraConfigurationFactory =
            [c](std::shared_ptr<AnyCamera> camera) {
                // The one factory whose result is not wrapped in a navigation screen; it builds
                // its own screen from the container.
                return makeCameraConfigurationScreen(*c, std::move(camera));
            },
    };
    return factories;
}

} // namespace orbiscribe
