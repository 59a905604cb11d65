// orbiscribe-timelapse-bench: writes a timelapse of a folder of frames with the program's own
// writer and prints wall time, CPU time and peak memory; with --ffmpeg it then runs the ffmpeg
// command line on the same frames with the same encoder settings and colour conversion, so that
// both write the same video, and prints its figures beside ours. `generate` writes a folder of
// star-field frames as 8-bit PNG. With --repeat N the two take turns N times and the medians
// of the ratios close the report.
#include "common/BenchOptions.h"
#include "common/ImageFolder.h"
#include "common/PeakMemory.h"
#include "fixtures/starfield/StarField.h"
#include "fixtures/video/VideoProbe.h"
#include "foundation/Logger.h"
#include "pipelines/ImageManager.h"
#include "pipelines/ResultReasons.h"
#include "pipelines/TimelapseImagePipeline.h"
#include "platform/application/Application.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/ProcessorCount.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/imaging/FrameMemory.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/ImageIO.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

using namespace orbiscribe;
namespace fs = std::filesystem;

namespace {

using Pipeline = TimelapseImagePipeline;

class PrintingLogger final : public Logger
{
public:
    void error(const std::string &message) override { print("error", message); }
    void warning(const std::string &message) override { print("warning", message); }
    void debug(const std::string &) override {}

private:
    static void print(const char *level, const std::string &message)
    {
        std::fprintf(stderr, "%s: %s\n", level, message.c_str());
    }
};

// The bench has no desktop to keep awake.
class HeadlessApplication final : public Application
{
public:
    bool isIdleTimerDisabled() const override { return disabled_; }
    void setIdleTimerDisabled(bool disabled) override { disabled_ = disabled; }

private:
    bool disabled_ = false;
};

// Waits for the run's end; progress goes to stderr every tenth of the way.
class WaitingDelegate final : public ImageProcessorPipelineDelegate
{
public:
    void didStartStage(PipelineStage &) override {}
    void didFinishStage(PipelineStage &) override {}
    void didReportProgress(const std::optional<Image> &, const std::optional<std::string> &,
                           double fraction) override
    {
        const int tenth = int(fraction * 10);
        if (tenth > shownTenth_) {
            shownTenth_ = tenth;
            std::fprintf(stderr, "\r%3d%%", tenth * 10);
        }
    }
    void didStartStacking() override {}
    void didProcessExposures(const ProcessedExposures &exposures) override
    {
        processed_ = exposures;
    }
    void didFailToWrite(const ImageWriteFailure &failure) override { unwritten_ = failure; }
    void didFinish(const std::expected<fs::path, ImageAnalyzerError> &result) override
    {
        std::fprintf(stderr, "\n");
        result_.set_value(result);
    }
    /// What the timelapse screen says of a run that made no video (also of a disk that
    /// refused it), and of the frames left out; read once the result is in.
    std::string failure(std::size_t chosen, ImageAnalyzerError error) const
    {
        std::string said = unwritten_ ? timelapseUnwrittenReason(*unwritten_)
                                      : nothingMadeReason(processed_, chosen, error);
        if (processed_ && !processed_->leftOut.empty())
            said += "\n" + leftOutReport(processed_->leftOut, chosen);
        return said;
    }

    std::future<std::expected<fs::path, ImageAnalyzerError>> result()
    {
        return result_.get_future();
    }

private:
    int shownTenth_ = 0;
    std::optional<ProcessedExposures> processed_;
    std::optional<ImageWriteFailure> unwritten_;
    std::promise<std::expected<fs::path, ImageAnalyzerError>> result_;
};

struct Figures
{
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double peakMegabytes = 0;
    // Pages the kernel had to find and clear: what a writer that keeps no memory for the next
    // frame pays for every frame, and unlike the times, the same on a busy machine.
    long pageFaults = 0;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: orbiscribe-timelapse-bench FOLDER --out OUT.mp4 [--size hd|4k] [--fps N]\n"
                 "                [--mode fit|fill|center] [--ffmpeg] [--repeat N]\n"
                 "       orbiscribe-timelapse-bench generate FOLDER [--frames 300]\n"
                 "                [--size 1920x1080] [--seed 1]\n");
    return 2;
}

std::string option(const std::map<std::string, std::string> &args, const std::string &name,
                   const std::string &fallback)
{
    const auto found = args.find(name);
    return found == args.end() ? fallback : found->second;
}

double seconds(const timeval &time)
{
    return double(time.tv_sec) + double(time.tv_usec) * 1e-6;
}

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The machine's load over the last 1, 5 and 15 minutes: the figures mean little on a busy machine.
std::string loadAverage()
{
    double loads[3] = {};
    if (getloadavg(loads, 3) != 3)
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", loads[0], loads[1], loads[2]);
    return text;
}

// ---- generate ---------------------------------------------------------------------------

// A night's sky turning slowly about a point off the frame, with fresh noise in every frame,
// as a tracking-free timelapse shows it.
int generate(const fs::path &folder, const std::map<std::string, std::string> &args)
{
    int width = 1920;
    int height = 1080;
    std::sscanf(option(args, "--size", "1920x1080").c_str(), "%dx%d", &width, &height);
    const int frames = std::stoi(option(args, "--frames", "300"));
    test::StarFieldOptions sky;
    sky.width = width;
    sky.height = height;
    sky.seed = std::stoull(option(args, "--seed", "1"));
    sky.margin = 200;
    sky.starCount = int(1500 * (width + 400.0) * (height + 400.0) / 6e6);
    const test::StarField field(sky);

    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "cannot make %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    const double degreesPerFrame = 0.02;
    // Frames are independent: a few threads write them, which matters for a series of 4K PNGs.
    std::atomic<bool> failed{false};
    const auto writeFrames = [&](int first, int step) {
        for (int k = first; k < frames && !failed; k += step) {
            test::FrameMotion motion;
            motion.rotation = k * degreesPerFrame * std::numbers::pi / 180;
            motion.centre = Point{width * 0.5, -height * 1.5};
            const auto frame = field.render(motion, std::uint64_t(k + 1));
            cv::Mat bgr8;
            frame.pixels.convertTo(bgr8, CV_8UC3, 255.0);
            cv::cvtColor(bgr8, bgr8, cv::COLOR_RGB2BGR);
            char name[32];
            std::snprintf(name, sizeof name, "frame%04d.png", k);
            if (!cv::imwrite((folder / name).string(), bgr8)) {
                std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
                failed = true;
            }
        }
    };
    const int writers = std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 4);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < writers; ++t)
            threads.emplace_back(writeFrames, t, writers);
    }
    if (failed)
        return 1;
    std::printf("wrote %d frames of %d x %d PNG to %s\n", frames, width, height, folder.c_str());
    return 0;
}

// ---- ours -------------------------------------------------------------------------------

std::expected<Figures, std::string> runPipeline(const std::vector<fs::path> &frames,
                                                const fs::path &out, Size size, int fps,
                                                Pipeline::ResizeMode mode)
{
    // The pipeline writes into the documents folder's temporary folder: put that beside OUT.
    const fs::path documents = fs::absolute(out).parent_path() / ".timelapse-bench-documents";
    ::setenv("ORBISCRIBE_DOCUMENTS", documents.c_str(), 1);

    PrintingLogger logger;
    auto app = std::make_shared<HeadlessApplication>();
    ManualQueue mainQueue;
    auto delegate = std::make_shared<WaitingDelegate>();
    auto finished = delegate->result();
    // The peak of this run alone: not what an earlier run or the bench itself took.
    bench::resetPeakMemory();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const double start = monotonicSeconds();
    std::optional<std::string> failed;
    {
        Pipeline pipeline(delegate, fps, VideoFileType::mpeg4, size, mode, logger, app, mainQueue,
                          std::make_shared<SerialQueue>("mediaInputQueue"));
        pipeline.process(frames);
        const auto result = finished.get();
        std::error_code error;
        if (!result)
            failed = "the pipeline failed: " + delegate->failure(frames.size(), result.error());
        else if (fs::rename(*result, out, error); error)
            failed = "cannot move the video to " + out.string() + ": " + error.message();
    }
    const double wall = monotonicSeconds() - start;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double peak = bench::peakMegabytes();
    std::error_code ignored;
    fs::remove_all(documents, ignored);
    if (failed)
        return std::unexpected(*failed);

    Figures figures;
    figures.wallSeconds = wall;
    figures.cpuSeconds = seconds(after.ru_utime) + seconds(after.ru_stime) -
                         seconds(before.ru_utime) - seconds(before.ru_stime);
    figures.peakMegabytes = peak;
    figures.pageFaults = after.ru_minflt - before.ru_minflt;
    return figures;
}

// ---- the command line -------------------------------------------------------------------

std::expected<Figures, std::string> runFfmpeg(const fs::path &folder, const fs::path &out,
                                              Size size, int fps, int sourceWidth, int sourceHeight)
{
    std::vector<std::string> arguments = {
        "ffmpeg",        "-nostdin", "-hide_banner", "-loglevel",
        "error",         "-y",       "-framerate",   std::to_string(fps),
        "-pattern_type", "glob",     "-i",           (folder / "*.png").string()};
    // The same video as ours: BT.709 conversion and tags, limited range, high profile, a key
    // frame every two seconds, the index at the front.
    std::string scale = "scale=";
    if (int(size.width) != sourceWidth || int(size.height) != sourceHeight)
        scale += std::to_string(int(size.width)) + ":" + std::to_string(int(size.height)) + ":";
    scale += "out_color_matrix=bt709:out_range=tv";
    arguments.insert(arguments.end(), {"-vf",         scale,        "-c:v",
                                       "libx264",     "-preset",    "medium",
                                       "-crf",        "18",         "-profile:v",
                                       "high",        "-g",         std::to_string(2 * fps),
                                       "-pix_fmt",    "yuv420p",    "-color_primaries",
                                       "bt709",       "-color_trc", "bt709",
                                       "-colorspace", "bt709",      "-color_range",
                                       "tv",          "-movflags",  "+faststart",
                                       out.string()});
    std::string shown;
    for (const auto &argument : arguments)
        shown += (shown.empty() ? "" : " ") + argument;
    std::printf("command line: %s\n", shown.c_str());

    std::vector<char *> argv;
    for (auto &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const double start = monotonicSeconds();
    const pid_t child = fork();
    if (child < 0)
        return std::unexpected(std::string("cannot start ffmpeg"));
    if (child == 0) {
        execvp("ffmpeg", argv.data());
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return std::unexpected(std::string("lost ffmpeg"));
    const double wall = monotonicSeconds() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::unexpected(WIFEXITED(status) && WEXITSTATUS(status) == 127
                                   ? std::string("ffmpeg is not installed")
                                   : std::string("ffmpeg failed"));
    }
    Figures figures;
    figures.wallSeconds = wall;
    figures.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    figures.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
    figures.pageFaults = usage.ru_minflt;
    return figures;
}

void printVideo(const char *who, const fs::path &video)
{
    const auto info = test::probeVideoFile(video);
    if (!info) {
        std::printf("%-8s cannot read %s back: %s\n", who, video.c_str(), info.error().c_str());
        return;
    }
    std::printf("%-8s %s: %d frames, %d x %d, %s %s level %.1f, %.0f fps, %.1f MB\n", who,
                video.filename().c_str(), info->frameCount, info->width, info->height,
                info->codecName.c_str(), info->profileName.c_str(), info->level / 10.0,
                info->averageFrameRate, double(fs::file_size(video)) / 1e6);
}

void printFigures(const char *who, const Figures &figures, std::size_t frames)
{
    std::printf("%-8s wall %.2f s (%.1f frames/s), CPU %.2f s, peak memory %.0f MB, "
                "page faults %ld\n",
                who, figures.wallSeconds, double(frames) / figures.wallSeconds, figures.cpuSeconds,
                figures.peakMegabytes, figures.pageFaults);
}

int compare(const fs::path &folder, const std::map<std::string, std::string> &args)
{
    if (!args.contains("--out"))
        return usage();
    const fs::path out = args.at("--out");
    const std::string sizeName = option(args, "--size", "hd");
    if (sizeName != "hd" && sizeName != "4k")
        return usage();
    const Size size = Pipeline::pixelSize(sizeName == "4k" ? Pipeline::TimelapseResolution::uhd
                                                           : Pipeline::TimelapseResolution::hd);
    const int fps = std::stoi(option(args, "--fps", "30"));
    const std::string modeName = option(args, "--mode", "fill");
    const auto mode = modeName == "fit"      ? Pipeline::ResizeMode::scaleAspectFit
                      : modeName == "center" ? Pipeline::ResizeMode::center
                                             : Pipeline::ResizeMode::scaleAspectFill;

    const auto listed = bench::imageFilesIn(folder);
    if (!listed) {
        std::fprintf(stderr, "%s\n", listed.error().c_str());
        return 1;
    }
    const std::vector<fs::path> &frames = *listed;
    if (frames.size() < 2) {
        std::fprintf(stderr, "%s holds fewer than two frames\n", folder.c_str());
        return 1;
    }
    // The size from the first header the program reads: a frame it refuses (too large, not a
    // picture) is never decoded here, and the bench's own reading costs no memory.
    Size first;
    for (const fs::path &frame : frames) {
        if (const auto header = Image::fromFile(frame)) {
            first = header->extent();
            break;
        }
    }
    std::printf("%zu frames of %d x %d from %s into %s at %d fps, %s\n", frames.size(),
                int(first.width), int(first.height), folder.c_str(),
                sizeName == "4k" ? "4K" : "HD", fps, std::string(Pipeline::rawValue(mode)).c_str());

    // With --repeat, ours and ffmpeg take turns, so that whatever else slows the machine for a
    // while slows both; the medians are printed at the end.
    const int repeats = std::max(1, std::stoi(option(args, "--repeat", "1")));
    const bool beside = args.contains("--ffmpeg");
    const fs::path theirs = out.parent_path() / (out.stem().string() + "-ffmpeg.mp4");
    std::vector<double> wallRatios;
    std::vector<double> cpuRatios;
    std::vector<Figures> oursRuns;
    std::vector<Figures> ffmpegRuns;
    for (int run = 1; run <= repeats; ++run) {
        if (repeats > 1)
            std::printf("run %d of %d\n", run, repeats);
        std::printf("load average before ours: %s\n", loadAverage().c_str());
        const auto ours = runPipeline(frames, out, size, fps, mode);
        if (!ours) {
            // The last words, after what went before on the other stream.
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", ours.error().c_str());
            return 1;
        }
        printFigures("ours", *ours, frames.size());
        printVideo("ours", out);
        if (!beside)
            continue;

        // The same frames, the same encoder settings, one after the other on the same machine.
        std::printf("load average before ffmpeg: %s\n", loadAverage().c_str());
        const auto reference =
            runFfmpeg(folder, theirs, size, fps, int(first.width), int(first.height));
        if (!reference) {
            std::fprintf(stderr, "%s\n", reference.error().c_str());
            return 1;
        }
        printFigures("ffmpeg", *reference, frames.size());
        printVideo("ffmpeg", theirs);
        oursRuns.push_back(*ours);
        ffmpegRuns.push_back(*reference);
        wallRatios.push_back(ours->wallSeconds / reference->wallSeconds);
        cpuRatios.push_back(ours->cpuSeconds / reference->cpuSeconds);
        std::printf("ours / ffmpeg: wall %.2fx, CPU %.2fx, peak memory %.2fx\n",
                    wallRatios.back(), cpuRatios.back(),
                    ours->peakMegabytes / reference->peakMegabytes);
    }
    if (beside && repeats > 1) {
        const auto median = [](std::vector<double> values) {
            std::ranges::sort(values);
            const std::size_t middle = values.size() / 2;
            return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
        };
        std::printf("ours / ffmpeg over %d runs: median wall %.2fx (%.2f-%.2f), median CPU %.2fx "
                    "(%.2f-%.2f)\n",
                    repeats, median(wallRatios), std::ranges::min(wallRatios),
                    std::ranges::max(wallRatios), median(cpuRatios), std::ranges::min(cpuRatios),
                    std::ranges::max(cpuRatios));
        const auto medians = [&](const char *who, const std::vector<Figures> &runs) {
            std::vector<double> walls;
            std::vector<double> cpus;
            for (const Figures &figures : runs) {
                walls.push_back(figures.wallSeconds);
                cpus.push_back(figures.cpuSeconds);
            }
            std::printf("%-8s median wall %.2f s, median CPU %.2f s\n", who, median(walls),
                        median(cpus));
        };
        medians("ours", oursRuns);
        medians("ffmpeg", ffmpegRuns);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    if (std::string(argv[1]) == "generate") {
        if (argc < 3)
            return usage();
        return generate(argv[2], bench::options(argc, argv, 3));
    }
    // As the program does at start-up.
    keepWorkingBuffersInHeap(availableProcessorCount());
    useHugePagesForFrames();
    return compare(argv[1], bench::options(argc, argv, 2));
}
