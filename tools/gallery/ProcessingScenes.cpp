// Gallery scenes of the processing screens: pipeline selection, imageset and timelapse.
#include "ProcessingScenes.h"

#include "GalleryWindow.h"
#include "fixtures/starfield/StarField.h"
#include "fixtures/common/NightTheme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/ThemePalette.h"
#include "foundation/ui/LayoutHelpers.h"
#include "library/ui/QtImage.h"
#include "pipelines/ImageManager.h"
#include "pipelines/ui/ImagePipelineSelectionViewController.h"
#include "pipelines/ui/ImagesetProcessorView.h"
#include "pipelines/ui/ImagesetProcessorViewController.h"
#include "pipelines/ui/SlidersPipelineControl.h"
#include "pipelines/ui/TimelapseProcessorViewController.h"
#include "pipelines_ui/ProcessingFakes.h"
#include "platform/dispatch/FakeClock.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"

#include <QApplication>
#include <QSlider>
#include <QVBoxLayout>
#include <opencv2/imgproc.hpp>

namespace orbiscribe {

namespace {

using Paths = std::vector<std::filesystem::path>;

/// One exposure of a night's series: a generated star field with its own noise.
cv::Mat exposure(const test::StarField &sky, std::uint64_t noiseSeed)
{
    // Every exposure of the same sky has the same stars; only the noise, set by the seed, differs.
    return sky.render({}, noiseSeed).pixels;
}

// The fixed seed gives the same stars on every run, so each picture comes out the same.
test::StarField nightSky()
{
    test::StarFieldOptions options;
    options.width = 1500;
    options.height = 1000;
    options.starCount = 900;
    options.fwhm = 3.2;
    options.seed = 31;
    options.skyLevel = 0.06;
    options.readNoise = 0.02;
    options.photonScale = 600;
    return test::StarField(options);
}

/// The mean of aligned exposures: what stacking gives, the noise much reduced.
cv::Mat stacked(const test::StarField &sky, int count)
{
    // The sum is three-channel float, the size of the sky; each exposure must match that size and
    // type to be added to it.
    cv::Mat sum = cv::Mat::zeros(sky.options().height, sky.options().width, CV_32FC3);
    // Seeds run from 100 upward, apart from the seed 7 used for the single exposure.
    for (int i = 0; i < count; ++i)
        sum += exposure(sky, std::uint64_t(100 + i));
    // Dividing the sum by count gives the mean; count must be above zero.
    return sum / double(count);
}

// The same 8-bit R,G,B,A conversion as the viewer's exposure, with the size taken from the matrix.
DisplayImage display(const cv::Mat &rgb)
{
    cv::Mat rgb8;
    rgb.convertTo(rgb8, CV_8U, 255.0);
    DisplayImage image;
    cv::cvtColor(rgb8, image.pixels, cv::COLOR_RGB2RGBA);
    image.size = {double(rgb.cols), double(rgb.rows)};
    return image;
}

Paths night(int count)
{
    Paths urls;
    // The number is added without padding after a fixed prefix, so frame 12 ends in 000012 while
    // frame 3 ends in 000003.
    for (int i = 1; i <= count; ++i)
        urls.push_back("/home/astro/Documents/Orbiscribe/M31/m31_00000" + std::to_string(i) +
                       ".nef");
    return urls;
}

struct ImagesetScene
{
    // The window is built in the initialiser list, so its title is computed from the URL count
    // before urls is moved into the controller in the body.
    ImagesetScene(ThemeManager &themeManager, const Theme &theme, Paths urls, bool finished,
                  std::optional<std::size_t> stackedCount = std::nullopt, bool desktopOpens = true)
        : window(imagesetProcessorTitle(finished, stackedCount.value_or(urls.size())), theme)
    {
        // The controller gets the scene's histogram processor, held loader and fake clock, so the
        // scene can answer image requests and control time.
        ImagesetProcessorViewController::Services services;
        services.histogramProcessor = histogram;
        services.imageLoader = loader;
        services.timerFactory = clock.timerFactory();
        // The open-URL callback answers desktopOpens for every URL, which decides whether Show in
        // Folder succeeds.
        services.openURL = [desktopOpens](const QUrl &) { return desktopOpens; };
        screen = new ImagesetProcessorViewController(pipeline, std::move(urls), themeManager,
                                                     std::move(services));
        window.contentLayout()->setContentsMargins(0, 0, 0, 0);
        window.contentLayout()->addWidget(screen);
        window.resize(1100, 760);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        QApplication::processEvents();
        layoutIfNeeded(window);
    }

    // Dereferences the delegate held by the shared fake pipeline, which has to be set by then;
    // each scene drives the screen through it.
    ImageProcessorPipelineDelegate &delegate() { return *pipeline->delegate(); }

    // Runs both queues until a pass finds no work, like PreviewScene's settle but without handling
    // Qt events.
    void drain()
    {
        while (workTarget.runAll() + mainTarget.runAll() > 0) {
        }
    }

    bool render(const RenderScene &renderScene, const QString &state)
    {
        QApplication::processEvents();
        // The header says what the screen's own title says at this point of its run.
        if (!screen->windowTitle().isEmpty())
            window.setTitle(screen->windowTitle());
        return renderScene(QStringLiteral("imageset-") + state, window, QSize(1100, 760));
    }

    // The queues are declared before the histogram processor that takes them, and the window after
    // the services, so the window and its screen are destroyed before them.
    ManualQueue mainTarget;
    ManualQueue workTarget;
    OperationQueue mainQueue{"main", mainTarget};
    OperationQueue workQueue{"work", workTarget};
    FakeClock clock;
    std::shared_ptr<test::FakePipeline> pipeline = std::make_shared<test::FakePipeline>();
    std::shared_ptr<CoreImageHistogramProcessor> histogram =
        std::make_shared<CoreImageHistogramProcessor>(mainQueue, workQueue);
    std::shared_ptr<test::HeldImageLoader> loader = std::make_shared<test::HeldImageLoader>();
    GalleryWindow window;
    ImagesetProcessorViewController *screen = nullptr;
};

bool imagesetScenes(const RenderScene &render, ThemeManager &themeManager, const Theme &theme,
                    const test::StarField &sky)
{
    bool ok = true;
    const cv::Mat single = exposure(sky, 7);
    {
        ImagesetScene scene(themeManager, theme, night(12), /*finished=*/false);
        // Answers the first image request with the single exposure; at least one request must be
        // held.
        scene.loader->pending.front()(display(single));
        // Reports no image, a stage label and progress 0.18.
        scene.delegate().didReportProgress(std::nullopt, std::string("Removing Sensor Noise"),
                                           0.18);
        ok &= scene.render(render, QStringLiteral("working"));
    }
    {
        ImagesetScene scene(themeManager, theme, night(12), /*finished=*/false);
        test::FakeManualStage stage(12);
        scene.delegate().didStartStage(stage);
        // Slider values are set before the stage's render arrives.
        scene.screen->pipelineControl()->sliders()[0]->setValue(1.3f);
        scene.screen->pipelineControl()->sliders()[3]->setValue(1.25f);
        cv::Mat brighter = single * 2.2;
        // The frame is made 2.2 times brighter and clipped at 1.0 so values stay in the 0 to 1
        // range.
        stage.delegate()->manualStageDidRender(Image::fromMat(cv::min(brighter, 1.0)));
        // Runs the work queued by the manual stage's render before the picture is taken.
        scene.drain();
        ok &= scene.render(render, QStringLiteral("adjusting"));
    }
    {
        ImagesetScene scene(themeManager, theme, night(12), /*finished=*/true);
        // All 12 exposures counted, none left out.
        scene.delegate().didProcessExposures({12, {}});
        scene.delegate().didFinish(
            std::filesystem::path("/home/astro/Documents/Orbiscribe/.temporary/5D1C/5D1C.png"));
        cv::Mat result = stacked(sky, 12) * 1.8;
        // The last request is the one made for the finished result, answered with the brightened
        // stack clipped at 1.0.
        scene.loader->pending.back()(display(cv::min(result, 1.0)));
        ok &= scene.render(render, QStringLiteral("result"));
    }
    {
        // A folder that mixed fields: ten frames stacked, one of another field and one cut short
        // left out, named with why.
        const Paths urls = night(12);
        // Passing a stacked count of 10 makes the title count 10 rather than the 12 URLs.
        ImagesetScene scene(themeManager, theme, urls, /*finished=*/true, /*stackedCount=*/10);
        // The first and the eighth frame are left out, each with its reason.
        scene.delegate().didProcessExposures(
            {10,
             {{urls[0], LeftOutReason::notAligned}, {urls[7], LeftOutReason::unreadable}}});
        scene.delegate().didFinish(
            std::filesystem::path("/home/astro/Documents/Orbiscribe/.temporary/5D1C/5D1C.png"));
        cv::Mat result = stacked(sky, 10) * 1.8;
        scene.loader->pending.back()(display(cv::min(result, 1.0)));
        ok &= scene.render(render, QStringLiteral("result-left-out"));
    }
    {
        // Show in Folder on a desktop that has no program for folders.
        ImagesetScene scene(themeManager, theme, night(12), /*finished=*/true, std::nullopt,
                            /*desktopOpens=*/false);
        scene.delegate().didFinish(
            std::filesystem::path("/home/astro/Documents/Orbiscribe/.temporary/5D1C/5D1C.png"));
        cv::Mat result = stacked(sky, 12) * 1.8;
        scene.loader->pending.back()(display(cv::min(result, 1.0)));
        // Show in Folder fails here because the open-URL callback answers false.
        scene.screen->showInFolder();
        ok &= scene.render(render, QStringLiteral("no-opener"));
    }
    {
        ImagesetScene scene(themeManager, theme, night(12), /*finished=*/false);
        // The run ends with an error and never gets a result.
        scene.delegate().didFinish(std::unexpected(ImageAnalyzerError::unableToProcessData));
        ok &= scene.render(render, QStringLiteral("failed"));
    }
    {
        // At night, a stack the full disk refused: kept on the screen, the warning beside Save
        // in the theme's colours.
        ThemeManager nightManager(nullptr);
        nightManager.assignTheme(test::nightTheme());
        applyApplicationTheme(nightManager.theme());
        {
            ImagesetScene scene(nightManager, nightManager.theme(), night(12), /*finished=*/true);
            scene.delegate().didProcessExposures({12, {}});
            const cv::Mat result = stacked(sky, 12) * 1.8;
            scene.delegate().didReportProgress(Image::fromMat(cv::min(result, 1.0)), std::nullopt,
                                               1.0);
            // A write failure for a full disk, with the folder and 64 encoded bytes to keep.
            ImageWriteFailure refused;
            refused.cause = std::make_error_code(std::errc::no_space_on_device);
            refused.folder = "/home/astro/Documents/Orbiscribe/.temporary";
            refused.encoded = std::make_shared<const std::vector<std::byte>>(64);
            scene.delegate().didFailToWrite(refused);
            // The failed write is followed by the run ending with an error.
            scene.delegate().didFinish(std::unexpected(ImageAnalyzerError::unableToProcessData));
            ok &= scene.render(render, QStringLiteral("unwritten-night"));
        }
        // The inner scope has already destroyed the night scene, so the caller's theme is restored
        // only after it.
        applyApplicationTheme(theme);
    }
    return ok;
}

bool selectionScene(const RenderScene &render, ThemeManager &themeManager, const Theme &theme,
                    const QString &state, bool stacking)
{
    // This window is neither resized nor shown; the size goes only to render.
    GalleryWindow window(QStringLiteral("Select pipeline to use"), theme);
    auto router = std::make_shared<test::RecordingRouter>();
    // The file picker answers with no paths.
    auto *screen = new ImagePipelineSelectionViewController(router, themeManager,
                                                            [](QWidget &) { return Paths{}; });
    if (stacking)
        screen->selectionView()->setPipelineType(ImagePipelineSelectionView::PipelineType::stack);
    window.contentLayout()->setContentsMargins(0, 0, 0, 0);
    window.contentLayout()->addWidget(screen);
    return render(QStringLiteral("pipeline-selection-") + state, window, QSize(460, 420));
}

bool timelapseScene(
    const RenderScene &render, ThemeManager &themeManager, const Theme &theme, const QString &state,
    const std::function<void(ImageProcessorPipelineDelegate &, FakeClock &)> &prepare)
{
    // The timelapse controller runs only on the main queue, drained once before rendering.
    ManualQueue mainTarget;
    OperationQueue mainQueue("main", mainTarget);
    FakeClock clock;
    // Null until the controller calls the pipeline factory; prepare dereferences it, so the
    // factory must have run by then.
    test::FakePipeline *writer = nullptr;
    TimelapseProcessorViewController::Services services;
    // Builds a fake pipeline, gives it the controller's delegate, and keeps a raw pointer while
    // the unique_ptr goes to the controller.
    services.pipelineFactory = [&writer](std::weak_ptr<ImageProcessorPipelineDelegate> delegate,
                                         const TimelapseImagePipeline::Configuration &,
                                         const std::filesystem::path &) {
        auto pipeline = std::make_unique<test::FakePipeline>();
        pipeline->setDelegate(std::move(delegate));
        writer = pipeline.get();
        return pipeline;
    };
    // Dates come from the fake clock, so advancing it changes the elapsed time the screen shows.
    services.dateOracle = clock.dateOracle();
    // No export location is ever picked.
    services.pickExportLocation = [](QWidget &, const std::filesystem::path &) {
        return std::optional<std::filesystem::path>();
    };
    GalleryWindow window(state == QStringLiteral("done") ? QStringLiteral("Created Timelapse")
                                                         : QStringLiteral("Creating timelapse"),
                         theme);
    auto router = std::make_shared<test::RecordingRouter>();
    auto *screen =
        new TimelapseProcessorViewController(night(240), TimelapseImagePipeline::Configuration{},
                                             router, themeManager, mainQueue, std::move(services));
    window.contentLayout()->setContentsMargins(0, 0, 0, 0);
    window.contentLayout()->addWidget(screen);
    window.resize(760, 480);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QApplication::processEvents();
    prepare(*writer->delegate(), clock);
    // Runs what the delegate calls posted to the main queue.
    mainTarget.runAll();
    return render(QStringLiteral("timelapse-") + state, window, QSize(760, 480));
}

} // namespace

bool processingScenes(const RenderScene &render, ThemeManager &themeManager, const Theme &theme)
{
    bool ok = true;
    ok &= selectionScene(render, themeManager, theme, QStringLiteral("timelapse"), false);
    ok &= selectionScene(render, themeManager, theme, QStringLiteral("stacking"), true);
    const test::StarField sky = nightSky();
    ok &= imagesetScenes(render, themeManager, theme, sky);
    ok &= timelapseScene(render, themeManager, theme, QStringLiteral("writing"),
                         [](ImageProcessorPipelineDelegate &writer, FakeClock &clock) {
                             // 95 on the fake clock, then progress 0.42 with neither image nor
                             // label.
                             clock.advance(95);
                             writer.didReportProgress(std::nullopt, std::nullopt, 0.42);
                         });
    ok &= timelapseScene(render, themeManager, theme, QStringLiteral("done"),
                         [](ImageProcessorPipelineDelegate &writer, FakeClock &) {
                             // Finishing with a path gives the done state.
                             writer.didFinish(std::filesystem::path("/nonexistent/night.mp4"));
                         });
    return ok;
}

} // namespace orbiscribe
