// orbiscribe-stack-bench: the batch pipeline (noise removal, the manual stage at its defaults,
// drift correction with the star detector, the stacker) over a folder of frames; writes the
// stack as a 16-bit TIFF on the frames' own scale, optionally the PNG and the transforms, and
// prints the wall time per stage, the frames registered and the peak memory.
#include "analysis/ConstellationDriftDetector.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "pipelines/BatchImageProcessorPipeline.h"
#include "pipelines/CIFilterManualPipelineStage.h"
#include "pipelines/DriftCorrector.h"
#include "pipelines/ImageStacker.h"
#include "pipelines/SensorErrorRemover.h"
#include "pipelines/UntestedImageManager.h"
#include "platform/application/Application.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/imaging/ImageIO.h"

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace orbiscribe;
namespace fs = std::filesystem;

namespace {

class QuietLogger final : public Logger
{
public:
    void error(const std::string &message) override { std::fprintf(stderr, "error: %s\n", message.c_str()); }
    void warning(const std::string &message) override { std::fprintf(stderr, "warning: %s\n", message.c_str()); }
    void debug(const std::string &) override {}
};

class Awake final : public Application
{
public:
    bool isIdleTimerDisabled() const override { return disabled_; }
    void setIdleTimerDisabled(bool disabled) override { disabled_ = disabled; }

private:
    bool disabled_ = false;
};

/// Keeps what the bench reports: the stage times, the transforms and the stack.
class BenchDelegate final : public ImageProcessorPipelineDelegate
{
public:
    using Clock = std::chrono::steady_clock;
    void didStartStage(PipelineStage &) override { marks.push_back(Clock::now()); }
    void didFinishStage(PipelineStage &) override {}
    void didReportProgress(const std::optional<Image> &, const std::optional<std::string> &,
                           double) override {}
    void didStartStacking() override { marks.push_back(Clock::now()); }
    void didFinish(const PipelineResult &value) override
    {
        marks.push_back(Clock::now());
        result = value;
    }
    std::vector<Clock::time_point> marks;
    std::optional<PipelineResult> result;
};

/// Keeps the stacked image instead of writing it, so the bench can write both files.
class KeepingImageManager final : public ImageManager
{
public:
    std::expected<fs::path, ImageError> write(const PipelineImage &image) override
    {
        kept = image;
        return fs::path("stack");
    }
    void discard(const fs::path &) override {}
    std::optional<PipelineImage> kept;
};

/// Records the detector's transforms on their way to the drift correction.
class RecordingDetector final : public DriftDetector
{
public:
    explicit RecordingDetector(std::shared_ptr<DriftDetector> inner)
        : inner_(std::move(inner))
    {}
    void detect(std::vector<Image> images, DriftProgress progress,
                DriftCompletion completion) override
    {
        inner_->detect(std::move(images), std::move(progress),
                       [this, completion](const DriftResult &result) {
                           if (result)
                               transforms = *result;
                           completion(result);
                       });
    }
    void cancel() override { inner_->cancel(); }
    DriftTransforms transforms;

private:
    std::shared_ptr<DriftDetector> inner_;
};

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

int availableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

int usage()
{
    std::fprintf(stderr, "usage: orbiscribe-stack-bench FOLDER --out STACK.tif [--png STACK.png]\n"
                         "                [--json TRANSFORMS.json] [--threads N]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    std::map<std::string, std::string> args;
    for (int i = 2; i + 1 < argc; i += 2)
        args[argv[i]] = argv[i + 1];
    if (!args.contains("--out"))
        return usage();
    const int threads = args.contains("--threads") ? std::stoi(args["--threads"]) : availableCores();
    cv::setNumThreads(threads);

    std::vector<fs::path> files;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(argv[1], error))
        if (entry.is_regular_file() && isImageFile(entry.path()))
            files.push_back(entry.path());
    std::ranges::sort(files);
    if (error || files.empty()) {
        std::fprintf(stderr, "no image files in %s\n", argv[1]);
        return 1;
    }

    QuietLogger logger;
    Awake app;
    Settings settings;
    settings.enableImageAlignment = true;
    ManualQueue mainTarget;
    OperationQueue mainQueue("kMainQueue", mainTarget);
    // Detection holds a frame per worker: two at once keep 24-megapixel frames under 1 GB,
    // and each frame's kernels use every core.
    OperationQueue detectionQueue("detection", std::min(threads, 2));
    OperationQueue workQueue("work", threads);
    auto detector = std::make_shared<RecordingDetector>(std::make_shared<ConstellationDriftDetector>(
        mainQueue, detectionQueue, logger, settings));
    auto manual = std::make_shared<CIFilterManualPipelineStage>(mainQueue, workQueue);
    std::vector<std::shared_ptr<PipelineStage>> stages{
        std::make_shared<SensorErrorRemover>(logger, mainQueue, workQueue), manual,
        std::make_shared<DriftCorrector>(detector, nullptr, settings, mainQueue)};
    auto manager = std::make_shared<KeepingImageManager>();
    auto delegate = std::make_shared<BenchDelegate>();
    BatchImageProcessorPipeline pipeline(
        logger, app, stages, std::make_shared<CoreImageStacker>(logger, settings, mainQueue, workQueue),
        mainQueue, workQueue, manager);
    pipeline.setDelegate(delegate);

    const auto start = std::chrono::steady_clock::now();
    pipeline.process(files);
    while (!delegate->result) {
        workQueue.waitUntilAllOperationsAreFinished();
        detectionQueue.waitUntilAllOperationsAreFinished();
        if (mainTarget.runAll() == 0 && delegate->marks.size() == 2)
            manual->commit(/*applyToAllFurtherImages=*/true);
    }
    const auto end = std::chrono::steady_clock::now();
    if (!*delegate->result || !manager->kept) {
        std::fprintf(stderr, "the run failed\n");
        return 1;
    }

    // The stack on the frames' own scale (the sRGB curve the decode assumed), 16 bits.
    const auto writeStart = std::chrono::steady_clock::now();
    const auto encoded = manager->kept->encodedImage().pixels();
    cv::Mat tiff;
    cv::cvtColor(*encoded, tiff, cv::COLOR_RGB2BGR);
    tiff.convertTo(tiff, CV_16UC3, 65535.0);
    const bool wroteTiff = cv::imwrite(args["--out"], tiff);
    tiff.release();
    if (args.contains("--png")) {
        UntestedImageManager writer;
        if (auto png = writer.write(*manager->kept)) {
            fs::rename(*png, args["--png"], error);
            writer.discard(*png);
        }
    }
    const std::chrono::duration<double> writeTime = std::chrono::steady_clock::now() - writeStart;

    const auto &transforms = detector->transforms;
    const std::size_t reference = DriftCorrector::referenceIndex(transforms);
    if (args.contains("--json")) {
        nlohmann::json output;
        output["direction"] = "frame_to_ref";
        output["reference_index"] = reference + 1;
        output["stack_reference"] = reference + 1;
        output["frames"] = nlohmann::json::array();
        for (std::size_t i = 0; i < files.size(); ++i) {
            nlohmann::json frame{{"index", i + 1}, {"registered", i < transforms.size() && transforms[i]}};
            if (i < transforms.size() && transforms[i]) {
                const double h = manager->kept->extent().height;
                const AffineTransform m = DriftCorrector::pixelTransform(*transforms[i], h, h);
                frame["matrix"] = {{m.a, m.c, m.tx}, {m.b, m.d, m.ty}};
            }
            output["frames"].push_back(frame);
        }
        std::ofstream(args["--json"]) << output.dump(1);
    }

    const auto &marks = delegate->marks;
    const auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
    const int registered = int(std::ranges::count_if(transforms, [](const auto &t) { return t.has_value(); }));
    std::printf("%zu frames, %d threads: %d registered, stack in frame %zu's grid\n", files.size(),
                threads, registered, reference + 1);
    std::printf("load+noise %.2f s, manual %.2f s, drift (detect) %.2f s, stack %.2f s, total %.2f s"
                " (one decode per frame per pass, 2 passes); files %.2f s%s\n",
                seconds(start, marks[1]), seconds(marks[1], marks[2]), seconds(marks[2], marks[3]),
                seconds(marks[3], marks[4]), seconds(start, end), writeTime.count(),
                wroteTiff ? "" : " (TIFF not written)");
    std::printf("peak memory %.0f MB\n", peakMegabytes());
    return 0;
}
