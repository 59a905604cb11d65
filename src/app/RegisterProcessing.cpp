// The processing screens: pipeline selection, the imageset processor and the timelapse processor.
#include "app/CompositionRoot.h"
#include "foundation/Logger.h"
#include "foundation/SaveFailureCause.h"
#include "foundation/ThemeManager.h"
#include "library/ExportMove.h"
#include "library/FileWriter.h"
#include "library/ImageLoader.h"
#include "library/RecordedFolders.h"
#include "library/ui/SaveLocationViewController.h"
#include "navigation/Router.h"
#include "navigation/ui/NavigationController.h"
#include "pipelines/CoreImageHistogramProcessor.h"
#include "pipelines/UntestedImageManager.h"
#include "pipelines/ui/ImagePipelineSelectionViewController.h"
#include "pipelines/ui/ImagesetProcessorViewController.h"
#include "pipelines/ui/TimelapseProcessorViewController.h"
#include "platform/application/SharedIdleTimer.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/storage/Paths.h"

namespace orbiscribe {

namespace {

using Paths = std::vector<std::filesystem::path>;

/// One dialog function for the whole program.
template <class Dialog> void registerDialog(Container &container, Dialog dialog)
{
    container.registerService<Dialog>(
        [dialog](Resolver &) { return std::make_shared<Dialog>(dialog); }, ObjectScope::container);
}

/// The save-location screen in its one-file mode, starting at the Documents folder.
ImagesetProcessorViewController::SaveLocationFactory saveLocationScreen(Resolver &r)
{
    return [individual = r.require<SaveLocationFactory>()->individual](
               const std::string &fileExtension,
               std::function<void(const std::string &)> completion) -> std::shared_ptr<QWidget> {
        return individual(fileExtension, std::move(completion));
    };
}

/// Records `folder`, where it is not the Documents folder, for the next start to clear what a
/// kill leaves there, as it clears what it leaves in Documents; a folder that cannot be recorded
/// is said in the log, and the work goes on.
void recordForTheNextStart(OutsideFolders &outsideFolders, Logger &logger,
                           const std::filesystem::path &folder)
{
    std::error_code same;
    if (folder.empty() || std::filesystem::equivalent(folder, documentsDirectory(), same))
        return;
    if (const auto error = outsideFolders.record(folder))
        logger.warning("Could not record " + folder.string() +
                       " for the next start to clear: " + saveFailureCause(error));
}

TimelapseProcessorViewController::PipelineFactory timelapsePipelineFactory(Resolver &r)
{
    auto logger = r.require<Logger>();
    auto idleTimer = r.require<SharedIdleTimer>();
    auto mainQueue = r.requireNamed<DispatchQueue>(kMainQueue);
    auto outsideFolders = r.require<OutsideFolders>();
    return [logger, idleTimer, mainQueue, outsideFolders](
               std::weak_ptr<ImageProcessorPipelineDelegate> delegate,
               const TimelapseImagePipeline::Configuration &configuration,
               const std::filesystem::path &folder) -> std::unique_ptr<ImageProcessorPipeline> {
        // Recorded before the video is begun there.
        recordForTheNextStart(*outsideFolders, *logger, folder);
        // A video's run lets go of its hold when it ends, which may be after its screen closed
        // and, queued on the main loop, after the container went: the hold keeps its timer.
        auto pipeline = std::make_unique<TimelapseImagePipeline>(
            std::move(delegate), configuration.frameRate, VideoFileType::mpeg4,
            configuration.resolution, configuration.resizeMode, *logger,
            keepingAlive<Application>(idleTimer->makeClient(), {idleTimer}), *mainQueue,
            std::make_shared<SerialQueue>("mediaInputQueue"));
        if (!folder.empty())
            pipeline->setFolder(folder);
        return pipeline;
    };
}

} // namespace

void registerProcessingScreens(Container &container)
{
    // The desktop's file dialogs are rows of their own, so that a test of the whole program can
    // answer them in their place.
    using ImagePicker = ImagePipelineSelectionViewController::ImagePicker;
    registerDialog<ImagePicker>(container,
                                &ImagePipelineSelectionViewController::pickImagesWithDialog);
    using ExportPicker = TimelapseProcessorViewController::ExportPicker;
    registerDialog<ExportPicker>(container, &TimelapseProcessorViewController::pickWithDialog);

    container.registerService<ImagePipelineSelectionViewController>([](Resolver &r) {
        return adoptWidget(new ImagePipelineSelectionViewController(
            r.require<Router>(), *r.require<ThemeManager>(), *r.require<ImagePicker>()));
    });

    container.registerService<ImagesetProcessorViewController, Paths>(
        [](Resolver &r, Paths imageUrls) {
            // One file is edited alone; several are stacked. Either way the screen gets a pipeline
            // of its own, so that leaving one screen never touches another's run.
            auto pipeline = r.requireNamed<ImageProcessorPipeline>(
                imageUrls.size() == 1 ? kSingularPipeline : kBatchPipeline);
            auto themeManager = r.require<ThemeManager>();
            ImagesetProcessorViewController::Services services;
            services.fileWriter = r.require<FileWriter>();
            services.histogramProcessor = r.require<HistogramProcessor>();
            services.imageLoader = r.require<ImageLoader>();
            services.imageManager = std::make_shared<UntestedImageManager>();
            services.timerFactory = *r.require<TimerFactory>();
            services.dateOracle = *r.require<DateOracle>();
            services.saveLocationFactory = saveLocationScreen(r);
            return adoptWidget(new ImagesetProcessorViewController(
                std::move(pipeline), std::move(imageUrls), *themeManager, std::move(services)));
        });

    // One for the program: its records stay locked while it runs.
    container.registerService<OutsideFolders>(
        [](Resolver &) { return std::make_shared<OutsideFolders>(outsideFoldersDirectory()); },
        ObjectScope::container);
    using Configuration = TimelapseImagePipeline::Configuration;
    container.registerService<TimelapseProcessorViewController, Paths, Configuration>(
        [](Resolver &r, Paths frameUrls, Configuration configuration) {
            auto mainQueue = r.requireNamed<OperationQueue>(kMainQueue);
            TimelapseProcessorViewController::Services services;
            services.pipelineFactory = timelapsePipelineFactory(r);
            services.dateOracle = *r.require<DateOracle>();
            services.pickExportLocation = *r.require<ExportPicker>();
            // The chosen folder is recorded before the video is moved there: a kill during a
            // move to another disk leaves a hidden copy, which the next start clears.
            services.moveFile =
                [logger = r.require<Logger>(), outsideFolders = r.require<OutsideFolders>()](
                    const std::filesystem::path &from, const std::filesystem::path &to) {
                    recordForTheNextStart(*outsideFolders, *logger, to.parent_path());
                    return moveReplacing(from, to);
                };
            return adoptWidget(new TimelapseProcessorViewController(
                std::move(frameUrls), configuration, r.require<Router>(),
                *r.require<ThemeManager>(), *mainQueue, std::move(services)));
        });
}

} // namespace orbiscribe
