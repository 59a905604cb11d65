// orbiscribe-stack-bench: the program's batch pipeline, resolved from its composition root's own
// rows (the shared services, the drift detectors and the pipelines) as the stacking screen does (noise removal, the manual stage at its defaults, drift correction
// with the star detector, the stacker), over a folder of frames; writes the stack as a 16-bit
// TIFF on the frames' own scale, optionally the PNG and the transforms, and prints the wall time
// per stage, the wall and CPU time of each step (read, render, stars, match, warp, accumulate,
// write) as the program's own pipeline times them, the frames registered and the peak memory.
#include "StackQuality.h"
#include "app/RegisterServices.h"
#include "common/BenchOptions.h"
#include "common/ImageFolder.h"
#include "common/OutputFile.h"
#include "foundation/LogRecorder.h"
#include "foundation/SaveFailureCause.h"
#include "foundation/StageTimes.h"
#include "pipelines/DriftCorrector.h"
#include "pipelines/ImageManager.h"
#include "pipelines/ImageProcessorPipeline.h"
#include "pipelines/ManualPipelineStage.h"
#include "pipelines/ResultReasons.h"
#include "pipelines/UntestedImageManager.h"
#include "platform/di/Container.h"
#include "platform/dispatch/ProcessorCount.h"
#include "platform/imaging/FrameMemory.h"
#include "platform/imaging/ImageIO.h"

#include <QCoreApplication>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using namespace orbiscribe;
namespace fs = std::filesystem;

namespace {

/// The CPU time of the steps so far, every step's.
double stepsCpuSeconds(const StageTimes &times)
{
    double seconds = 0;
    for (std::size_t step = 0; step < pipelineStepCount; ++step)
        seconds += times.totals(PipelineStep(step)).cpuSeconds;
    return seconds;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

/// The CPU time of the whole process so far, every thread's.
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

/// Keeps what the bench reports: the stage times, the transforms and the stack.
class BenchDelegate final : public ImageProcessorPipelineDelegate
{
public:
    using Clock = std::chrono::steady_clock;
    void didStartStage(PipelineStage &stage) override
    {
        marks.push_back(Clock::now());
        cpuMarks.push_back(cpuSeconds());
        if (auto *manual = dynamic_cast<ManualPipelineStage *>(&stage))
            sliders = manual;
    }
    void didFinishStage(PipelineStage &) override {}
    void didReportProgress(const std::optional<Image> &, const std::optional<std::string> &,
                           double) override
    {}
    void didStartStacking() override
    {
        marks.push_back(Clock::now());
        cpuMarks.push_back(cpuSeconds());
        detectionPeakMegabytes = peakMegabytes();
        if (times)
            stepsCpuAtStacking = stepsCpuSeconds(*times);
    }
    void didProcessExposures(const ProcessedExposures &exposures) override
    {
        processed = exposures;
    }
    void didFailToWrite(const ImageWriteFailure &failure) override { unwritten = failure; }
    void didFinish(const PipelineResult &value) override
    {
        marks.push_back(Clock::now());
        cpuMarks.push_back(cpuSeconds());
        result = value;
    }
    /// What the stacking screen says of a run that made no file, and of the frames left out.
    std::string failure(std::size_t chosen) const
    {
        std::string said = unwritten ? unwrittenReason(*unwritten)
                                     : nothingMadeReason(processed, chosen, result->error());
        if (processed && !processed->leftOut.empty())
            said += "\n" + leftOutReport(processed->leftOut, chosen);
        return said;
    }
    std::vector<Clock::time_point> marks;
    std::vector<double> cpuMarks;
    double detectionPeakMegabytes = 0;
    std::shared_ptr<StageTimes> times;
    double stepsCpuAtStacking = 0;
    std::optional<PipelineResult> result;
    std::optional<ProcessedExposures> processed;
    std::optional<ImageWriteFailure> unwritten;
    ManualPipelineStage *sliders = nullptr;
};

/// The program's own writer of the result, which also keeps the stacked image for the bench's
/// TIFF: the one service of the program the bench replaces, where the result is delivered.
class KeepingImageManager final : public ImageManager
{
public:
    std::expected<fs::path, ImageWriteFailure> write(const PipelineImage &image) override
    {
        kept = image;
        return writer_.write(image);
    }
    void discard(const fs::path &file) override { writer_.discard(file); }
    std::optional<PipelineImage> kept;

private:
    UntestedImageManager writer_;
};

/// Records the program's detector's transforms on their way to the drift correction.
class RecordingDetector final : public DriftDetector
{
public:
    explicit RecordingDetector(std::shared_ptr<DriftDetector> inner)
        : inner_(std::move(inner))
    {}
    void detect(std::vector<Image> images, DriftProgress progress, DriftCompletion completion,
                DriftUnreadable unreadable = {}) override
    {
        names.clear();
        for (const Image &image : images)
            names.push_back(image.name());
        inner_->detect(
            std::move(images), std::move(progress),
            [this, completion](const DriftResult &result) {
                if (result)
                    transforms = *result;
                completion(result);
            },
            std::move(unreadable));
    }
    void cancel() override { inner_->cancel(); }

    /// The transforms by the place of each file in `files`: a file the load left out (cut
    /// short, empty, not a picture) was never given to the detector and has none.
    DriftTransforms transformsOf(const std::vector<fs::path> &files) const
    {
        DriftTransforms byFile(files.size());
        for (std::size_t k = 0; k < transforms.size() && k < names.size(); ++k) {
            const auto file = std::ranges::find_if(
                files, [&](const fs::path &path) { return path.filename() == names[k]; });
            if (file != files.end())
                byFile[std::size_t(file - files.begin())] = transforms[k];
        }
        return byFile;
    }

    DriftTransforms transforms;
    /// The names of the images the detector was given, in its order.
    std::vector<std::string> names;

private:
    std::shared_ptr<DriftDetector> inner_;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: orbiscribe-stack-bench FOLDER --out STACK.tif [--png STACK.png]\n"
                 "                [--json TRANSFORMS.json] [--threads N] [--truth TRUTH.json]\n"
                 "                [--same-at THREADS]\n");
    return 2;
}

/// One run of the batch pipeline over the files.
struct Run
{
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> marks; // start, each stage, stacking, end
    std::vector<double> cpuMarks;         // the process's CPU seconds at the same moments
    double detectionPeakMegabytes = 0;    // peak memory when stacking began
    double stepsCpuAtStacking = 0;        // the steps' CPU seconds when stacking began
    std::optional<PipelineImage> stack;
    std::optional<fs::path> png; // the pipeline's own file
    std::string failure;         // why there is no stack, as the screen says it
    std::string leftOut;         // the frames the stack leaves out, as the screen names them
    DriftTransforms transforms; // by the place of each file, none for a file never aligned
    std::shared_ptr<StageTimes> times;
};

Run runPipeline(const std::vector<fs::path> &files, int threads)
{
    cv::setNumThreads(threads);
    // The program's own services, registered by its composition root's rows (a stack needs no
    // camera and no screen); only the stack's delivery is kept here, and the program's detector
    // is watched for its transforms.
    const auto container = std::make_unique<Container>();
    registerFoundation(*container);
    registerAnalysis(*container);
    registerPipelines(*container);
    auto manager = std::make_shared<KeepingImageManager>();
    container->registerService<ImageManager>([manager](Resolver &) { return manager; });
    // The pipeline's steps report their times here.
    auto times = std::make_shared<StageTimes>();
    container->registerService<StageTimes>([times](Resolver &) { return times; });
    auto detector = std::make_shared<RecordingDetector>(
        container->resolveNamed<DriftDetector>(kStarfieldDriftDetector));
    container->registerNamed<DriftDetector>(kStarfieldDriftDetector,
                                            [detector](Resolver &) { return detector; });
    auto pipeline = container->resolveNamed<ImageProcessorPipeline>(kBatchPipeline);
    auto delegate = std::make_shared<BenchDelegate>();
    delegate->times = times;
    pipeline->setDelegate(delegate);

    Run run;
    run.marks.push_back(Run::Clock::now());
    run.cpuMarks.push_back(cpuSeconds());
    pipeline->process(files);
    bool committed = false;
    while (!delegate->result) {
        // Sleeps until the next event: with a time limit, processEvents drops the wait and
        // this thread would spin, taking a core from the work.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (delegate->sliders && !committed) {
            delegate->sliders->commit(/*applyToAllFurtherImages=*/true);
            committed = true;
        }
    }
    run.marks.insert(run.marks.end(), delegate->marks.begin(), delegate->marks.end());
    run.cpuMarks.insert(run.cpuMarks.end(), delegate->cpuMarks.begin(), delegate->cpuMarks.end());
    if (*delegate->result) {
        run.stack = manager->kept;
        run.png = **delegate->result;
        if (delegate->processed)
            run.leftOut = leftOutReport(delegate->processed->leftOut, files.size());
    }
    else
        run.failure = delegate->failure(files.size());
    for (const auto &message : container->resolve<LogRecorder>()->messages())
        if (message.level == LogLevel::error)
            std::fprintf(stderr, "error: %s\n", message.content.c_str());
    run.transforms = detector->transformsOf(files);
    run.detectionPeakMegabytes = delegate->detectionPeakMegabytes;
    run.stepsCpuAtStacking = delegate->stepsCpuAtStacking;
    run.times = times;
    return run;
}

/// The stack with the sRGB curve the decode assumed, on the frames' own scale, 16 bits;
/// grey when the frames are.
cv::Mat sixteenBit(const PipelineImage &stack)
{
    const auto encoded = stack.encodedImage().pixels();
    cv::Mat result;
    if (encoded->channels() == 3)
        cv::cvtColor(*encoded, result, cv::COLOR_RGB2BGR);
    else
        result = *encoded;
    result.convertTo(result, CV_16U, 65535.0);
    return result;
}

/// Grey, as floats on the 16-bit scale.
cv::Mat greyOf(const cv::Mat &image)
{
    cv::Mat grey;
    if (image.channels() == 3)
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    else
        grey = image;
    grey.convertTo(grey, CV_32F);
    return grey;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    // As the program does at start-up.
    keepWorkingBuffersInHeap(availableProcessorCount());
    useHugePagesForFrames();
    QCoreApplication application(argc, argv);
    auto args = bench::options(argc, argv, 2);
    if (!args.contains("--out"))
        return usage();
    const int threads =
        args.contains("--threads") ? std::stoi(args["--threads"]) : availableProcessorCount();

    const auto listed = bench::imageFilesIn(argv[1]);
    if (!listed) {
        std::fprintf(stderr, "%s\n", listed.error().c_str());
        return 1;
    }
    const std::vector<fs::path> &files = *listed;
    if (files.empty()) {
        std::fprintf(stderr, "no image files in %s\n", argv[1]);
        return 1;
    }

    const Run run = runPipeline(files, threads);
    // The pipeline's own peak, before the files are written and the quality measured.
    const double pipelinePeakMegabytes = peakMegabytes();
    const auto end = run.marks.back();
    if (!run.stack) {
        std::fprintf(stderr, "the run failed: %s\n", run.failure.c_str());
        return 1;
    }

    const auto writeStart = std::chrono::steady_clock::now();
    const cv::Mat tiff = sixteenBit(*run.stack);
    // Encoded in memory, then written whole: a disk that refuses it leaves no cut-off file
    // under the name, and the bench ends saying so.
    std::vector<std::string> unwritten;
    const auto unwrittenOutput = [&](const std::string &what, const std::string &path,
                                     std::error_code why) {
        unwritten.push_back(what + " could not be written to \u201c" + path +
                            "\u201d: " + saveFailureCause(why));
    };
    std::vector<std::uint8_t> encodedTiff;
    bool wroteTiff = cv::imencode(".tif", tiff, encodedTiff);
    if (!wroteTiff)
        unwritten.push_back("the stack could not be encoded as TIFF");
    else if (const auto why = bench::writeWholeFile(
                 args["--out"], std::string_view(reinterpret_cast<const char *>(encodedTiff.data()),
                                                 encodedTiff.size()))) {
        wroteTiff = false;
        unwrittenOutput("the stack", args["--out"], why);
    }
    encodedTiff = {};
    if (run.png) {
        // The file the pipeline wrote, kept where asked.
        if (args.contains("--png")) {
            std::error_code error;
            fs::rename(*run.png, args["--png"], error);
            if (error)
                unwrittenOutput("the PNG", args["--png"], error);
        }
        UntestedImageManager().discard(*run.png);
    }
    const std::chrono::duration<double> writeTime = std::chrono::steady_clock::now() - writeStart;

    const auto &transforms = run.transforms;
    const std::size_t reference = DriftCorrector::referenceIndex(transforms);
    if (args.contains("--json")) {
        nlohmann::json output;
        output["direction"] = "frame_to_ref";
        output["reference_index"] = reference + 1;
        output["stack_reference"] = reference + 1;
        output["frames"] = nlohmann::json::array();
        for (std::size_t i = 0; i < files.size(); ++i) {
            nlohmann::json frame{{"index", i + 1},
                                 {"registered", i < transforms.size() && transforms[i]}};
            if (i < transforms.size() && transforms[i]) {
                const double h = run.stack->extent().height;
                const AffineTransform m = DriftCorrector::pixelTransform(*transforms[i], h, h);
                frame["matrix"] = {{m.a, m.c, m.tx}, {m.b, m.d, m.ty}};
            }
            output["frames"].push_back(frame);
        }
        if (const auto why = bench::writeWholeFile(args["--json"], output.dump(1)))
            unwrittenOutput("the transforms", args["--json"], why);
    }

    const auto &marks = run.marks;
    const auto seconds = [](auto from, auto to) {
        return std::chrono::duration<double>(to - from).count();
    };
    const int registered =
        int(std::ranges::count_if(transforms, [](const auto &t) { return t.has_value(); }));
    std::printf("%zu frames, %d threads: %d registered, stack in frame %zu's grid\n", files.size(),
                threads, registered, reference + 1);
    if (!run.leftOut.empty())
        std::printf("%s\n", run.leftOut.c_str());
    std::printf(
        "load+noise %.2f s, manual %.2f s, drift (detect) %.2f s, stack %.2f s, total %.2f s"
        " (one decode per frame per pass, 2 passes, the PNG written); TIFF %.2f s%s\n",
        seconds(marks[0], marks[2]), seconds(marks[2], marks[3]), seconds(marks[3], marks[4]),
        seconds(marks[4], marks[5]), seconds(marks[0], end), writeTime.count(),
        wroteTiff ? "" : " (TIFF not written: see the end)");
    // CPU beside wall time: the cores a stage kept busy.
    const auto &cpu = run.cpuMarks;
    const auto busy = [&](std::size_t from, std::size_t to) {
        const double wall = seconds(marks[from], marks[to]);
        std::printf(" %.2f s CPU (%.1f cores busy)", cpu[to] - cpu[from],
                    wall > 0 ? (cpu[to] - cpu[from]) / wall : 0.0);
    };
    std::printf("CPU: load+noise");
    busy(0, 2);
    std::printf(", drift (detect)");
    busy(3, 4);
    std::printf(", stack");
    busy(4, 5);
    std::printf(", total");
    busy(0, marks.size() - 1);
    std::printf("\n");
    // Each step as the pipeline timed it: its wall time (while any thread was in it), the CPU
    // of the threads in it, and the largest resident memory as a thread left it. Steps overlap
    // (frames are read and rendered while others are warped), so their walls add up to more
    // than the run's.
    static constexpr std::pair<PipelineStep, const char *> steps[] = {
        {PipelineStep::read, "read"},   {PipelineStep::render, "render"},
        {PipelineStep::stars, "stars"}, {PipelineStep::match, "match"},
        {PipelineStep::warp, "warp"},   {PipelineStep::accumulate, "accumulate"},
        {PipelineStep::write, "write"}};
    double stepsCpu = 0;
    for (const auto &[step, name] : steps) {
        const StageTimes::Totals totals = run.times->totals(step);
        stepsCpu += totals.cpuSeconds;
        std::printf("step %-10s %7.2f s wall %7.2f s CPU (%.1f cores busy) %5.0f MB peak,"
                    " %zu times\n",
                    name, totals.wallSeconds, totals.cpuSeconds,
                    totals.wallSeconds > 0 ? totals.cpuSeconds / totals.wallSeconds : 0.0,
                    totals.peakMegabytes, totals.count);
    }
    // The CPU the steps' own threads did not use: mostly the helper threads of the row-parallel
    // kernels (warp, render, star search) working for a step's thread, told per phase since
    // the drift detection and the stacking do not overlap.
    const double detectionCpu = cpu[4] - cpu[0];
    const double stackingCpu = cpu.back() - cpu[4];
    std::printf("step (helpers)   %7.2f s CPU beside the steps' own threads: %.2f s of the %.2f s"
                " until stacking began, %.2f s of the %.2f s stacking and writing\n",
                cpu.back() - cpu.front() - stepsCpu, detectionCpu - run.stepsCpuAtStacking,
                detectionCpu, stackingCpu - (stepsCpu - run.stepsCpuAtStacking), stackingCpu);
    std::printf("peak memory of the pipeline %.0f MB (%.0f MB until stacking began)\n",
                pipelinePeakMegabytes, run.detectionPeakMegabytes);

    // Quality against the generator's truth: the stack beside the reference frame itself.
    const fs::path truthPath =
        args.contains("--truth") ? fs::path(args["--truth"]) : fs::path(argv[1]) / "truth.json";
    if (std::error_code unreadable; fs::exists(truthPath, unreadable)) {
        const auto truth = nlohmann::json::parse(std::ifstream(truthPath), nullptr, false);
        const cv::Mat single =
            cv::imread(files[reference].string(), cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
        const auto quality = truth.is_discarded() || single.empty()
                                 ? std::nullopt
                                 : bench::measureStack(truth, greyOf(tiff), greyOf(single),
                                                       int(reference) + 1, int(files.size()));
        if (quality)
            std::printf("quality: star FWHM %.3f px in the stack, %.3f in frame %zu (ratio %.3f,"
                        " %d stars); noise down %.2fx (ideal %.2fx, 4x4 sums);"
                        " hot pixels left %d of %d\n",
                        quality->stackFwhm, quality->singleFwhm, reference + 1,
                        quality->stackFwhm / quality->singleFwhm, quality->starsMeasured,
                        quality->noiseGain, quality->idealGain, quality->hotPixelsLeft,
                        quality->hotPixelsChecked);
        else
            std::printf("quality: %s has no star catalogue to measure against\n",
                        truthPath.string().c_str());
        // The stack's stars beside every frame's own: the median frame is the fair yardstick
        // (a frame of better or worse seeing than the others is no measure of the warp).
        std::vector<double> frameWidths;
        std::optional<double> firstWidth;
        for (std::size_t i = 0; quality && i < files.size(); ++i) {
            const cv::Mat frame =
                cv::imread(files[i].string(), cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
            const auto width =
                frame.empty() ? std::nullopt : bench::frameFwhm(truth, greyOf(frame), int(i) + 1);
            if (width)
                frameWidths.push_back(*width);
            if (i == 0)
                firstWidth = width;
        }
        if (quality && !frameWidths.empty() && firstWidth) {
            std::ranges::sort(frameWidths);
            const std::size_t middle = frameWidths.size() / 2;
            const double medianWidth = frameWidths.size() % 2
                                           ? frameWidths[middle]
                                           : (frameWidths[middle - 1] + frameWidths[middle]) / 2;
            std::printf("star width: stack %.3f px, median frame %.3f px (stack %.3fx), frame 1 "
                        "%.3f px (stack %.3fx); frames from %.3f to %.3f px\n",
                        quality->stackFwhm, medianWidth, quality->stackFwhm / medianWidth,
                        *firstWidth, quality->stackFwhm / *firstWidth, frameWidths.front(),
                        frameWidths.back());
        }
    }
    std::printf("peak memory with the files written and the quality measured %.0f MB\n",
                peakMegabytes());

    // The same frames at another thread count must give the same bits.
    if (args.contains("--same-at")) {
        const int other = std::stoi(args["--same-at"]);
        const Run again = runPipeline(files, other);
        if (again.png)
            UntestedImageManager().discard(*again.png);
        const bool same = again.stack && [&] {
            const auto a = run.stack->render();
            const auto b = again.stack->render();
            return a && b && a->size() == b->size() &&
                   std::memcmp(a->data, b->data, a->total() * a->elemSize()) == 0;
        }();
        std::printf("output with %d and %d threads: %s\n", threads, other,
                    same ? "identical" : "DIFFERENT");
        if (!same)
            return 1;
    }
    // Last, so that it is what the bench ends with: what it was asked to write and could not.
    std::fflush(stdout);
    for (const std::string &line : unwritten)
        std::fprintf(stderr, "%s\n", line.c_str());
    return unwritten.empty() ? 0 : 1;
}
