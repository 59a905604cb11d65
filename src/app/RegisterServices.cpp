// The registrations of the services a stack is made with. Services hold their collaborators by
// reference where their constructors ask for one; the handle the container gives out then keeps
// those collaborators alive too.
#include "app/RegisterServices.h"

#include "analysis/ConstellationDriftDetector.h"
#include "analysis/VisionDriftDetector.h"
#include "foundation/AccessibilityNotifier.h"
#include "foundation/LogRecorder.h"
#include "foundation/Settings.h"
#include "foundation/StageTimes.h"
#include "foundation/ThemeManager.h"
#include "pipelines/BatchImageProcessorPipeline.h"
#include "pipelines/CIFilterManualPipelineStage.h"
#include "pipelines/CoreImageHistogramProcessor.h"
#include "pipelines/DriftCorrector.h"
#include "pipelines/ImageStacker.h"
#include "pipelines/SensorErrorRemover.h"
#include "pipelines/SingularImageProcessorPipeline.h"
#include "pipelines/UntestedImageManager.h"
#include "platform/application/DesktopApplication.h"
#include "platform/application/SharedIdleTimer.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtTimerFactory.h"
#include "platform/storage/JsonFileUserDefaults.h"
#include "platform/storage/Paths.h"

namespace orbiscribe {

// Each call makes a new queue under the given name, with OperationQueue's default limit on
// concurrent operations. The factories below call it inside their closures, so each resolved
// detector, processor or pipeline gets queues that no other service touches.
std::shared_ptr<OperationQueue> makeWorkQueue(const std::string &name)
{
    return std::make_shared<OperationQueue>(name,
                                            OperationQueue::defaultMaxConcurrentOperationCount);
}

void registerFoundation(Container &container)
{
    // Registered under the same name as the OperationQueue below. The two are told apart by their
    // type, so requireNamed<DispatchQueue> and requireNamed<OperationQueue> with kMainQueue reach
    // different objects.
    container.registerNamed<DispatchQueue>(
        kMainQueue, [](Resolver &) { return std::make_shared<QtMainQueue>(); },
        ObjectScope::container);
    // The operation queue wraps the dispatch queue by reference, so keepingAlive bundles the
    // dispatch queue's handle with it. As long as anyone holds this OperationQueue, the
    // QtMainQueue under it stays.
    container.registerNamed<OperationQueue>(
        kMainQueue,
        [](Resolver &r) {
            auto mainQueue = r.requireNamed<DispatchQueue>(kMainQueue);
            return keepingAlive<OperationQueue>(
                std::make_unique<OperationQueue>("kMainQueue", *mainQueue), {mainQueue});
        },
        ObjectScope::container);
    container.registerService<TimerFactory>(
        [](Resolver &) { return std::make_shared<TimerFactory>(makeQtTimerFactory()); },
        ObjectScope::container);
    container.registerService<DateOracle>(
        [](Resolver &) { return std::make_shared<DateOracle>(systemDateOracle()); },
        ObjectScope::container);
    // Stored in defaults.json under the config directory, and the errors it reports go to the
    // Logger. The closure holds the logger's handle, so the logger lives as long as the defaults.
    // Resolving Logger pulls in LogRecorder, the main OperationQueue and DateOracle, and none of
    // those asks for UserDefaults, so the chain has no cycle.
    container.registerService<UserDefaults>(
        [](Resolver &r) {
            auto logger = r.require<Logger>();
            return std::make_shared<JsonFileUserDefaults>(
                configDirectory() / "defaults.json",
                [logger](const std::string &message) { logger->error(message); });
        },
        ObjectScope::container);
    // ThemeManager takes raw pointers to the defaults and the logger. The handles passed to
    // keepingAlive keep those two alive after this factory returns.
    container.registerService<ThemeManager>(
        [](Resolver &r) {
            auto userDefaults = r.require<UserDefaults>();
            auto logger = r.require<Logger>();
            return keepingAlive<ThemeManager>(
                std::make_unique<ThemeManager>(userDefaults.get(), logger.get()),
                {userDefaults, logger});
        },
        ObjectScope::container);
    container.registerService<AccessibilityNotifier>(
        [](Resolver &) { return std::make_shared<UIAccessibilityNotifier>(); });
    // LogRecorder takes the main OperationQueue and the DateOracle by reference; the returned
    // handle bundles the main queue with it.
    container.registerService<LogRecorder>(
        [](Resolver &r) {
            auto mainQueue = r.requireNamed<OperationQueue>(kMainQueue);
            return keepingAlive<LogRecorder>(
                std::make_unique<LogRecorder>(*mainQueue, *r.require<DateOracle>()), {mainQueue});
        },
        ObjectScope::container);
    // Logger is not a separate object: its factory returns the LogRecorder handle itself. Every
    // message logged through Logger lands in the recorder that the log view reads, which needs
    // LogRecorder to derive from Logger.
    container.registerService<Logger>([](Resolver &r) { return r.require<LogRecorder>(); },
                                      ObjectScope::container);
    // Settings shares the UserDefaults, and so defaults.json, with ThemeManager. It holds a raw
    // pointer, which the bundled handle keeps alive.
    container.registerService<Settings>(
        [](Resolver &r) {
            auto userDefaults = r.require<UserDefaults>();
            return keepingAlive<Settings>(std::make_unique<Settings>(userDefaults.get()),
                                          {userDefaults});
        },
        ObjectScope::container);
    container.registerService<DesktopApplication>(
        [](Resolver &) { return std::make_shared<DesktopApplication>(); }, ObjectScope::container);
    // SharedIdleTimer takes the desktop application by reference. Bundling the desktop's handle
    // keeps it alive while any timer handle, or any client handle holding the timer, remains.
    container.registerService<SharedIdleTimer>(
        [](Resolver &r) {
            auto desktop = r.require<DesktopApplication>();
            return keepingAlive<SharedIdleTimer>(std::make_unique<SharedIdleTimer>(*desktop),
                                                 {desktop});
        },
        ObjectScope::container);
    // Every holder of the sleep hold gets a switch of its own: the desktop may sleep only when
    // none holds it, so a stack that ends cannot let go of a camera's exposure.
    container.registerService<Application>([](Resolver &r) {
        // Unlike most registrations above, this one names no scope. Each client made here holds
        // the shared timer, and through it the desktop application.
        auto timer = r.require<SharedIdleTimer>();
        return keepingAlive<Application>(timer->makeClient(), {timer});
    });
}

void registerAnalysis(Container &container)
{
    // The star-field detector is a ConstellationDriftDetector with star-centre refinement on. It
    // takes its main queue, a fresh work queue, the logger and the settings by reference. Because
    // resolve is used rather than require, StageTimes may be null; the detector then gets a null
    // pointer and the holder keeps an empty handle.
    container.registerNamed<DriftDetector>(kStarfieldDriftDetector, [](Resolver &r) {
        auto mainQueue = r.requireNamed<OperationQueue>(kMainQueue);
        auto workQueue = makeWorkQueue("com.tarnwik.umbravigil.starfieldDriftDetector");
        auto logger = r.require<Logger>();
        auto settings = r.require<Settings>();
        // Registered only by what measures the pipelines.
        auto stageTimes = r.resolve<StageTimes>();
        return keepingAlive<DriftDetector>(
            std::make_unique<ConstellationDriftDetector>(*mainQueue, *workQueue, *logger, *settings,
                                                         /*refineStarCentres=*/true,
                                                         stageTimes.get()),
            {mainQueue, workQueue, logger, settings, stageTimes});
    });
    // Same shape as the star-field detector, but without settings or stage times.
    container.registerNamed<DriftDetector>(kVisionDriftDetector, [](Resolver &r) {
        auto mainQueue = r.requireNamed<OperationQueue>(kMainQueue);
        auto workQueue = makeWorkQueue("com.tarnwik.umbravigil.visionDriftDetector");
        auto logger = r.require<Logger>();
        return keepingAlive<DriftDetector>(
            std::make_unique<VisionDriftDetector>(*mainQueue, *workQueue, *logger),
            {mainQueue, workQueue, logger});
    });
}

void registerPipelines(Container &container)
{
    // Where a pipeline's result waits until the photographer saves or drops it.
    container.registerService<ImageManager>(
        [](Resolver &) { return std::make_shared<UntestedImageManager>(); });
    container.registerService<HistogramProcessor>([](Resolver &r) {
        auto mainQueue = r.requireNamed<OperationQueue>(kMainQueue);
        auto workQueue = makeWorkQueue("com.tarnwik.umbravigil.histogram");
        return keepingAlive<HistogramProcessor>(
            std::make_unique<CoreImageHistogramProcessor>(*mainQueue, *workQueue),
            {mainQueue, workQueue});
    });
    // The batch pipeline gets three stages in a vector, in the order listed: sensor errors, manual
    // filter, then drift correction against the star-field detector. A stacker follows them. The
    // first two stages share stagesQueue, while the stacker and the pipeline each get their own
    // queue. Stages and stacker are moved into the pipeline, so the holder bundles only what they
    // took by reference.
    container.registerNamed<ImageProcessorPipeline>(
        kBatchPipeline,
        [](Resolver &r) {
            auto logger = r.require<Logger>();
            auto app = r.require<Application>();
            auto settings = r.require<Settings>();
            auto mainQueue = r.requireNamed<OperationQueue>(kMainQueue);
            auto stagesQueue = makeWorkQueue("com.tarnwik.umbravigil.batchStages");
            auto stackerQueue = makeWorkQueue("com.tarnwik.umbravigil.stacker");
            auto pipelineQueue = makeWorkQueue("com.tarnwik.umbravigil.batchPipeline");
            std::vector<std::shared_ptr<PipelineStage>> stages = {
                std::make_shared<SensorErrorRemover>(*logger, *mainQueue, *stagesQueue),
                std::make_shared<CIFilterManualPipelineStage>(*mainQueue, *stagesQueue),
                std::make_shared<DriftCorrector>(
                    r.requireNamed<DriftDetector>(kStarfieldDriftDetector), nullptr)};
            // Registered only by what measures the pipelines.
            auto stageTimes = r.resolve<StageTimes>();
            // The stacker gets the same optional StageTimes as the pipeline. With StageTimes
            // registered, both time their work; without it, both get null.
            auto stacker = std::make_shared<CoreImageStacker>(*logger, *settings, *mainQueue,
                                                              *stackerQueue, stageTimes.get());
            return keepingAlive<ImageProcessorPipeline>(
                std::make_unique<BatchImageProcessorPipeline>(
                    *logger, *app, std::move(stages), std::move(stacker), *mainQueue,
                    *pipelineQueue, r.require<ImageManager>(), stageTimes.get()),
                {logger, app, settings, mainQueue, stagesQueue, stackerQueue, pipelineQueue,
                 stageTimes});
        });
    // The single-image pipeline has one manual filter stage on its own queue, with no drift
    // correction and no stacker. It delivers to the same ImageManager registration as the batch
    // pipeline.
    container.registerNamed<ImageProcessorPipeline>(kSingularPipeline, [](Resolver &r) {
        auto logger = r.require<Logger>();
        auto app = r.require<Application>();
        auto mainQueue = r.requireNamed<OperationQueue>(kMainQueue);
        auto stageQueue = makeWorkQueue("com.tarnwik.umbravigil.singularStage");
        auto pipelineQueue = makeWorkQueue("com.tarnwik.umbravigil.singularPipeline");
        return keepingAlive<ImageProcessorPipeline>(
            std::make_unique<SingularImageProcessorPipeline>(
                *logger, *app,
                std::make_shared<CIFilterManualPipelineStage>(*mainQueue, *stageQueue), *mainQueue,
                *pipelineQueue, r.require<ImageManager>()),
            {logger, app, mainQueue, stageQueue, pipelineQueue});
    });
}

} // namespace orbiscribe
