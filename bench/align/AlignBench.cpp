// orbiscribe-align-bench: runs a drift detector over a folder of frames, writes the per-frame
// transforms as JSON and prints wall time, CPU time and peak memory. With `generate` it writes
// synthetic frame folders with their truth; with --truth it measures the errors against it.
#include "analysis/ConstellationDriftDetector.h"
#include "analysis/TransformEstimation.h"
#include "analysis/VisionDriftDetector.h"
#include "common/BenchOptions.h"
#include "common/ImageFolder.h"
#include "fixtures/starfield/StarField.h"
#include "fixtures/starfield/TiffFixture.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/ProcessorCount.h"
#include "platform/imaging/FrameMemory.h"
#include "platform/imaging/ImageIO.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

using namespace orbiscribe;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Logger for the bench that writes errors and warnings to stderr as "level: message" and writes
// debug lines only when built with verbose set, which run does for --verbose. While run points
// descriptor 2 at /dev/null during detection, these lines are lost as well unless --verbose is
// given.
class QuietLogger final : public Logger
{
public:
    explicit QuietLogger(bool verbose)
        : verbose_(verbose)
    {}
    void error(const std::string &message) override { print("error", message); }
    void warning(const std::string &message) override { print("warning", message); }
    void debug(const std::string &message) override
    {
        if (verbose_)
            print("debug", message);
    }

private:
    void print(const char *level, const std::string &message)
    {
        std::fprintf(stderr, "%s: %s\n", level, message.c_str());
    }
    bool verbose_;
};

int usage()
{
    std::fprintf(
        stderr,
        "usage: orbiscribe-align-bench FOLDER --detector stars|registration --json OUT\n"
        "                [--threads N] [--truth TRUTH.json] [--stack]\n"
        "                [--whole-pixel-centres] [--opencv-threads N] [--system-malloc]\n"
        "                [--frames N] (the first N frames; a shorter folder is repeated)\n"
        "                [--memory-at 20,160] (one run per count, each in a process of its\n"
        "                own: the peak memory of each, from the files to the transforms)\n"
        "                [--verbose]\n"
        "       orbiscribe-align-bench generate FOLDER [--size 3000x2000]\n"
        "                [--density sparse|medium|dense] [--frames 20] [--seed 1]\n"
        "                [--max-shift 150] [--max-rotation 1] (degrees; 0 for pure shifts)\n"
        "                [--format png|tiff|jpeg|dng] (dng: the field as linear sensor values)\n");
    // Exit status 2 marks a bad command line; each caller returns this value straight out of main.
    return 2;
}

// CPU time of the whole process, summed over all its threads, so with parallel work it can exceed
// the wall time.
double cpuSeconds()
{
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

// ru_maxrss is counted in kilobytes on Linux, so dividing by 1024 gives megabytes; it is the peak
// of this process since it started, not of one step.
double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Pixel-frame affine map (x column, y row from the top) as [[a, b, c], [d, e, f]].
struct PixelMap
{
    // Starts as the identity, so a default PixelMap maps every point onto itself.
    double m[2][3] = {{1, 0, 0}, {0, 1, 0}};

    Point apply(Point p) const
    {
        // x' = a·x + b·y + c and y' = d·x + e·y + f, with the rows as written in the comment above
        // the struct.
        return {m[0][0] * p.x + m[0][1] * p.y + m[0][2], m[1][0] * p.x + m[1][1] * p.y + m[1][2]};
    }
    json toJson() const
    {
        return json::array(
            {json::array({m[0][0], m[0][1], m[0][2]}), json::array({m[1][0], m[1][1], m[1][2]})});
    }
    // Reads the 2×3 nested array that toJson writes; at() throws if a row or entry is missing.
    static PixelMap fromJson(const json &value)
    {
        PixelMap map;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                map.m[r][c] = value.at(r).at(c).get<double>();
        return map;
    }
    // The affine's a, c and tx make the first row, and b, d and ty the second, so x' = a·x + c·y +
    // tx.
    static PixelMap fromAffine(const AffineTransform &t)
    {
        PixelMap map;
        map.m[0][0] = t.a;
        map.m[0][1] = t.c;
        map.m[0][2] = t.tx;
        map.m[1][0] = t.b;
        map.m[1][1] = t.d;
        map.m[1][2] = t.ty;
        return map;
    }
    AffineTransform toAffine() const
    {
        // Lists the entries in the order a, b, c, d, tx, ty, the reverse of fromAffine.
        return {m[0][0], m[1][0], m[0][1], m[1][1], m[0][2], m[1][2]};
    }
};

// ---- generate ---------------------------------------------------------------------------

// A DNG holds the field as a camera's linear sensor values: the raw developer's sRGB curve then
// brightens the sky and its noise the way it does for a real night frame.
bool writeFrame(const cv::Mat &pixels, const Image &image, const std::string &format,
                const fs::path &path)
{
    // 16 bits per channel, so no precision is lost to the 8-bit formats.
    if (format == "png")
        return bool(writePNG(image, path, 16));
    if (format == "dng")
        return test::writeBytes(path, test::encodeDng(pixels));
    if (format == "jpeg") {
        cv::Mat bgr8;
        // The pixels are scaled from 0–1 to 0–255, and convertTo saturates anything outside that
        // range. The channels are then swapped because imwrite expects BGR.
        pixels.convertTo(bgr8, CV_8UC3, 255.0);
        cv::cvtColor(bgr8, bgr8, cv::COLOR_RGB2BGR);
        return cv::imwrite(path.string(), bgr8, {cv::IMWRITE_JPEG_QUALITY, 95});
    }
    // "tiff" is the only format left here, since generate rejects any other name; values are
    // scaled to 16 bits.
    cv::Mat rgb16;
    pixels.convertTo(rgb16, CV_16UC3, 65535.0);
    return test::writeBytes(path, test::encodeRgbTiff(rgb16));
}

int generate(const fs::path &folder, const std::map<std::string, std::string> &args)
{
    const auto get = [&](const std::string &name, const std::string &fallback) {
        const auto found = args.find(name);
        return found == args.end() ? fallback : found->second;
    };
    int width = 3000;
    int height = 2000;
    // A size that does not parse leaves the matching default in place; for example "4000" alone
    // gives 4000x2000.
    std::sscanf(get("--size", "3000x2000").c_str(), "%dx%d", &width, &height);
    const std::string density = get("--density", "medium");
    const int frames = std::stoi(get("--frames", "20"));
    const std::uint64_t seed = std::stoull(get("--seed", "1"));
    const double maxShift = std::stod(get("--max-shift", "150"));
    // Converted from degrees to radians; 0 gives frames that are only shifted.
    const double maxRotation = std::stod(get("--max-rotation", "1")) * std::numbers::pi / 180;
    const std::string format = get("--format", "png");
    if (format != "png" && format != "tiff" && format != "jpeg" && format != "dng")
        return usage();

    // Stars per 6 megapixels of sky.
    const double perSixMegapixels = density == "sparse" ? 250 : density == "dense" ? 6000 : 1500;
    test::StarFieldOptions options;
    options.width = width;
    options.height = height;
    options.seed = seed;
    // The margin is the largest shift, plus the largest rotation times half the diagonal, plus 20
    // px. With the defaults this is 150 + 0.01745 × 1802.8 + 20 ≈ 201.5 px.
    options.margin = maxShift + maxRotation * std::hypot(width, height) / 2 + 20;
    const double skyArea = (width + 2 * options.margin) * (height + 2 * options.margin);
    // The star count scales with the whole sky, margins included. With the defaults the sky is
    // 3402.9 × 2402.9 ≈ 8.18 Mpx, so a medium field gets 1500 × 8.18 / 6 ≈ 2044 stars.
    options.starCount = int(perSixMegapixels * skyArea / 6e6);
    options.minimumSeparation = density == "dense" ? 6 : 10;
    options.hotPixelCount = 40;
    const test::StarField field(options);

    std::error_code error;
    fs::create_directories(folder, error);
    json truth;
    truth["width"] = width;
    truth["height"] = height;
    truth["density"] = density;
    truth["star_count"] = options.starCount;
    truth["fwhm"] = options.fwhm;
    truth["seed"] = seed;
    truth["frames"] = json::array();
    // The shifts and rotations come from the seed alone, so the same seed writes the same series.
    std::uint64_t state = seed * 7919 + 17;
    const auto uniform = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits of the state become a fraction in [0, 1), which is then stretched to
        // [-1, 1). A state whose top bits give 0.5 yields 0.
        return double(state >> 11) * 0x1.0p-53 * 2 - 1;
    };
    for (int i = 0; i < frames; ++i) {
        const double rotation = maxRotation * uniform();
        const Point shift{maxShift * uniform(), maxShift * uniform()};
        // Each frame gets its own render seed, i + 1, while the sky stays the same field.
        const auto frame = field.renderFrame(rotation, shift, std::uint64_t(i + 1));
        char name[32];
        // Files are named frame001.png, frame002.png and so on, which keeps name order equal to
        // frame order when there are fewer than 1000 frames.
        std::snprintf(name, sizeof name, "frame%03d.%s", i + 1, format.c_str());
        if (!writeFrame(frame.pixels, frame.image, format, folder / name)) {
            std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
            return 1;
        }
        json stars = json::array();
        for (const auto &star : frame.stars) {
            // At most 400 stars per frame go into the truth, in the order renderFrame lists them.
            if (stars.size() >= 400)
                break;
            stars.push_back({{"x", star.position.x}, {"y", star.position.y}, {"peak", star.peak}});
        }
        truth["frames"].push_back(
            {{"index", i + 1},
             {"file", name},
             {"rotation_degrees", rotation * 180 / std::numbers::pi},
             {"shift", {shift.x, shift.y}},
             {"frame_to_sky", PixelMap::fromAffine(frame.frameToReference).toJson()},
             {"stars", stars}});
        std::fprintf(stderr, "wrote %s\n", name);
    }
    // Written once, after all frames, with an indent of one space.
    std::ofstream(folder / "truth.json") << truth.dump(1);
    return 0;
}

// ---- run --------------------------------------------------------------------------------

struct Evaluation
{
    // Counts every frame handed to evaluate; registered counts those with a map.
    int frames = 0;
    int registered = 0;
    // Frames whose largest grid error is over 1 px.
    int wrongByMoreThanOnePixel = 0;
    double meanError = 0;
    double worstError = 0;
    double widening = 0;        // from the spread of the alignment errors
    double stackedWidening = 0; // measured on the stacked frames
};

// Second-moment width (pixels, sigma) of the stars at the given positions.
double meanStarSigma(const cv::Mat &grey, const std::vector<Point> &positions)
{
    double sum = 0;
    int count = 0;
    // The 15×15 window around the rounded centre is measured. The sky ring takes the pixels up to
    // 10 px out that lie outside the window, which is 441 − 225 = 216 pixels.
    const int radius = 7;
    for (const Point &p : positions) {
        const int cx = int(std::lround(p.x));
        const int cy = int(std::lround(p.y));
        // Stars closer than 11 px to an edge are skipped, so the ring never reads outside the
        // image.
        if (cx - radius - 4 < 0 || cy - radius - 4 < 0 || cx + radius + 4 >= grey.cols ||
            cy + radius + 4 >= grey.rows)
            continue;
        // Sky from the ring just outside the window.
        double sky = 0;
        int skyCount = 0;
        for (int y = cy - radius - 3; y <= cy + radius + 3; ++y)
            for (int x = cx - radius - 3; x <= cx + radius + 3; ++x)
                if (std::max(std::abs(x - cx), std::abs(y - cy)) > radius) {
                    sky += grey.at<float>(y, x);
                    ++skyCount;
                }
        // The median is not used; the ring's plain mean is taken as the sky level.
        sky /= skyCount;
        double w = 0, mx = 0, my = 0, mxx = 0, myy = 0;
        for (int y = cy - radius; y <= cy + radius; ++y)
            for (int x = cx - radius; x <= cx + radius; ++x) {
                const double v = grey.at<float>(y, x) - sky;
                w += v;
                mx += v * x;
                my += v * y;
                mxx += v * x * x;
                myy += v * y * y;
            }
        // A window whose flux, after subtracting the sky, is zero or less has no usable centroid.
        if (w <= 0)
            continue;
        mx /= w;
        my /= w;
        // The variance is the mean of the x and y central second moments. A round Gaussian of
        // sigma 1.5 gives about 2.25, a little less because the window cuts off its tails.
        const double variance = (mxx / w - mx * mx + myy / w - my * my) / 2;
        if (variance <= 0)
            continue;
        sum += std::sqrt(variance);
        ++count;
    }
    // NaN when no star was measurable, which then carries into the widening ratio.
    return count ? sum / count : std::nan("");
}

Evaluation evaluate(const json &truth, const std::vector<std::optional<PixelMap>> &found,
                    std::size_t referenceIndex, const std::vector<cv::Mat> &pixels,
                    bool measureStack)
{
    Evaluation result;
    const double width = truth["width"].get<double>();
    const double height = truth["height"].get<double>();
    const auto &frames = truth["frames"];
    // Errors are measured in the reference frame's pixels, so the reference's map to the sky is
    // inverted.
    const PixelMap referenceToSky = PixelMap::fromJson(frames[referenceIndex]["frame_to_sky"]);
    const AffineTransform skyToReference = referenceToSky.toAffine().inverted();
    std::vector<Point> grid;
    // The grid has 5 × 5 = 25 points, corners included, so a wrong rotation shows at the far edges
    // even when the centre is right.
    for (int gy = 0; gy <= 4; ++gy)
        for (int gx = 0; gx <= 4; ++gx)
            grid.push_back({(width - 1) * gx / 4, (height - 1) * gy / 4});
    double errorSum = 0;
    int errorCount = 0;
    std::vector<Point> centreErrors;
    for (std::size_t i = 0; i < found.size(); ++i) {
        ++result.frames;
        if (!found[i])
            continue;
        ++result.registered;
        const AffineTransform frameToSky = PixelMap::fromJson(frames[i]["frame_to_sky"]).toAffine();
        // The true frame-to-reference map is built from the frame's map to the sky and the inverse
        // of the reference's map.
        const AffineTransform truthMap = frameToSky.concatenating(skyToReference);
        double worst = 0;
        for (const Point &p : grid) {
            const Point got = found[i]->apply(p);
            const Point expected = truthMap.apply(p);
            // The error is the Euclidean distance in reference pixels between where the found map
            // and the true map send a grid point.
            const double error = std::hypot(got.x - expected.x, got.y - expected.y);
            worst = std::max(worst, error);
            errorSum += error;
            ++errorCount;
        }
        const Point centre{(width - 1) / 2, (height - 1) / 2};
        const Point got = found[i]->apply(centre);
        const Point expected = truthMap.apply(centre);
        centreErrors.push_back({got.x - expected.x, got.y - expected.y});
        // Setting ALIGN_BENCH_PER_FRAME in the environment prints each frame's worst grid error.
        if (std::getenv("ALIGN_BENCH_PER_FRAME"))
            std::printf("frame %zu: rotation %.4f deg, worst error %.3f px\n", i + 1,
                        frames[i]["rotation_degrees"].get<double>(), worst);
        result.worstError = std::max(result.worstError, worst);
        if (worst > 1)
            ++result.wrongByMoreThanOnePixel;
    }
    result.meanError = errorCount ? errorSum / errorCount : std::nan("");

    // Widening of a star of the generator's width by the spread of the alignment errors.
    const double sigma = truth["fwhm"].get<double>() / 2.3548;
    if (!centreErrors.empty()) {
        Point mean;
        for (const Point &e : centreErrors) {
            mean.x += e.x / double(centreErrors.size());
            mean.y += e.y / double(centreErrors.size());
        }
        double spread = 0;
        for (const Point &e : centreErrors)
            spread += ((e.x - mean.x) * (e.x - mean.x) + (e.y - mean.y) * (e.y - mean.y)) / 2;
        spread /= double(centreErrors.size());
        // Blurring a Gaussian of sigma σ by jitter of variance s gives a width of √(σ² + s). With
        // an FWHM of 3 (σ ≈ 1.274) and s = 0.1, this is √1.0616 − 1 ≈ 3.0 %.
        result.widening = std::sqrt(1 + spread / (sigma * sigma)) - 1;
    }

    if (measureStack && !pixels.empty()) {
        cv::Mat sum = cv::Mat::zeros(pixels[referenceIndex].size(), CV_32FC1);
        int stacked = 0;
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (!found[i])
                continue;
            cv::Mat grey;
            cv::cvtColor(pixels[i], grey, cv::COLOR_RGB2GRAY);
            // The found frame-to-reference map is passed forward, without WARP_INVERSE_MAP, so
            // each frame lands on the reference's pixel grid.
            const cv::Mat map =
                (cv::Mat_<double>(2, 3) << found[i]->m[0][0], found[i]->m[0][1], found[i]->m[0][2],
                 found[i]->m[1][0], found[i]->m[1][1], found[i]->m[1][2]);
            cv::Mat warped;
            cv::warpAffine(grey, warped, map, grey.size(), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
            sum += warped;
            ++stacked;
        }
        // The sum becomes a mean; the max keeps the divisor at least 1 when no frame registered.
        sum /= std::max(1, stacked);
        std::vector<Point> positions;
        for (const auto &star : frames[referenceIndex]["stars"]) {
            // Only truth stars with a peak between 0.1 and 0.6 are measured, and only from the
            // reference frame's first 400.
            if (star["peak"].get<double>() > 0.6 || star["peak"].get<double>() < 0.1)
                continue;
            positions.push_back({star["x"].get<double>(), star["y"].get<double>()});
        }
        cv::Mat referenceGrey;
        cv::cvtColor(pixels[referenceIndex], referenceGrey, cv::COLOR_RGB2GRAY);
        const double single = meanStarSigma(referenceGrey, positions);
        const double stack = meanStarSigma(sum, positions);
        // The ratio of the stack's star width to the single reference frame's, minus 1; 0 means
        // the stack is as sharp as one frame.
        result.stackedWidening = stack / single - 1;
    }
    return result;
}

int run(const fs::path &folder, const std::map<std::string, std::string> &args)
{
    const auto detectorName = args.contains("--detector") ? args.at("--detector") : "";
    if (detectorName != "stars" && detectorName != "registration")
        return usage();
    // Defaults to every available processor.
    const int threads =
        args.contains("--threads") ? std::stoi(args.at("--threads")) : availableProcessorCount();
    // Frames are aligned side by side on the work queue's threads; OpenCV's own pool on top
    // of that oversubscribes the cores and its waiting workers burn CPU, so by default each
    // library call runs on the thread that makes it.
    cv::setNumThreads(args.contains("--opencv-threads") ? std::stoi(args.at("--opencv-threads"))
                                                        : 1);

    const auto listed = bench::imageFilesIn(folder);
    if (!listed) {
        std::fprintf(stderr, "%s\n", listed.error().c_str());
        return 1;
    }
    std::vector<fs::path> files = *listed;
    if (files.empty()) {
        std::fprintf(stderr, "no image files in %s\n", folder.c_str());
        return 1;
    }
    // A night's worth of frames from a shorter folder: its frames again, each a frame of its
    // own to the detector (decoded, searched and matched anew).
    bool repeated = false;
    if (args.contains("--frames")) {
        // At least 2 frames. Files are taken in a cycle: a folder of 20 with --frames 50 gives
        // frames 1–20, 1–20, then 1–10. A count at or below the folder size keeps only the first
        // files.
        const std::size_t wanted = std::max(2, std::stoi(args.at("--frames")));
        repeated = wanted > files.size();
        const std::vector<fs::path> folderFiles = files;
        files.clear();
        for (std::size_t i = 0; i < wanted; ++i)
            files.push_back(folderFiles[i % folderFiles.size()]);
    }

    // The frames are handed over as files: the detector decodes each on a worker of its own
    // and keeps its stars, not its pixels, so the figures run from the files to the transforms.
    std::vector<Image> images;
    for (const fs::path &file : files) {
        const auto image = Image::fromFile(file);
        if (!image) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), imageErrorMessage(image.error()));
            return 1;
        }
        images.push_back(*image);
    }

    QuietLogger logger(args.contains("--verbose"));
    Settings settings;
    ManualQueue mainTarget;
    // Operations sent to the main queue run only when mainTarget.runAll is called below, so the
    // detector's completion never runs on its own.
    OperationQueue mainQueue("kMainQueue", mainTarget);
    OperationQueue workQueue("work", threads);
    std::unique_ptr<DriftDetector> detector;
    if (detectorName == "stars")
        detector = std::make_unique<ConstellationDriftDetector>(
            mainQueue, workQueue, logger, settings, !args.contains("--whole-pixel-centres"));
    else
        detector = std::make_unique<VisionDriftDetector>(mainQueue, workQueue, logger);

    // The detector's own console lines (windows outside the frame) would drown the figures.
    const int savedError = dup(2);
    if (!args.contains("--verbose")) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
    }
    std::optional<DriftResult> result;
    const double cpuStart = cpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    // Empty braces are passed as the detector's second argument.
    detector->detect(images, {}, [&](const DriftResult &r) { result = r; });
    // Waiting on the workers, then running the main queue's work, repeats until the completion
    // callback has stored a result. Without runAll the callback would never run and the loop would
    // not end.
    while (!result) {
        workQueue.waitUntilAllOperationsAreFinished();
        mainTarget.runAll();
    }
    const std::chrono::duration<double> wallTime = std::chrono::steady_clock::now() - wallStart;
    const double cpuTime = cpuSeconds() - cpuStart;
    // stderr is restored only after both clocks are read, so the redirection covers exactly the
    // timed detection.
    dup2(savedError, 2);
    close(savedError);

    json output;
    output["direction"] = "frame_to_ref";
    output["frames"] = json::array();
    std::vector<std::optional<PixelMap>> found(images.size());
    // The middle frame is the reference unless the star detector returns an identity transform. In
    // that case the last frame with an identity becomes the reference.
    std::size_t referenceIndex = images.size() / 2;
    // result holds a value at this point; this tests whether the detection inside it succeeded.
    if (*result) {
        for (std::size_t i = 0; i < images.size(); ++i) {
            const auto &t = (**result)[i];
            if (!t)
                continue;
            if (t->isIdentity() && detectorName == "stars")
                referenceIndex = i;
            const double h = images[i].extent().height;
            // The detector's transform is turned into a pixel-space motion, with the frame height
            // given for both sizes.
            const RigidMotion motion = pixelMotion(*t, {h, h});
            PixelMap map;
            map.m[0][0] = motion.r00;
            map.m[0][1] = motion.r01;
            map.m[0][2] = motion.tx;
            map.m[1][0] = motion.r10;
            map.m[1][1] = motion.r11;
            map.m[1][2] = motion.ty;
            found[i] = map;
        }
    } else {
        std::fprintf(stderr, "detection failed: %s\n", transformErrorName(result->error()));
    }
    // Indices in the JSON start at 1, like the frame file names.
    output["reference_index"] = referenceIndex + 1;
    for (std::size_t i = 0; i < images.size(); ++i) {
        json frame{{"index", i + 1}, {"registered", found[i].has_value()}};
        if (found[i])
            frame["matrix"] = found[i]->toJson();
        output["frames"].push_back(frame);
    }
    if (args.contains("--json"))
        std::ofstream(args.at("--json")) << output.dump(1);

    const int registered =
        int(std::ranges::count_if(found, [](const auto &f) { return f.has_value(); }));
    // images is not empty here, because an empty file list returned earlier.
    std::printf("detector %s, %zu frames of %.0fx%.0f, %d threads: %d registered\n",
                detectorName.c_str(), images.size(), images[0].extent().width,
                images[0].extent().height, threads, registered);
    std::printf("from the files (each decoded once): wall %.3f s, cpu %.3f s, peak memory %.0f "
                "MB\n",
                wallTime.count(), cpuTime, peakMegabytes());

    // The truth lists the folder's frames once, so repeated frames have no entries to match.
    if (args.contains("--truth") && repeated) {
        std::printf("truth: not measured, the folder's frames were repeated\n");
    } else if (args.contains("--truth")) {
        std::ifstream truthFile(args.at("--truth"));
        const json truth = json::parse(truthFile, nullptr, /*allow_exceptions=*/false);
        // The truth must have exactly as many frames as were run; --frames below the folder size
        // therefore fails this check.
        if (truth.is_discarded() || truth["frames"].size() != images.size()) {
            std::fprintf(stderr, "truth file does not describe these frames\n");
            return 1;
        }
        // Measuring the stack decodes the frames a second time, after the figures above.
        std::vector<cv::Mat> pixels;
        if (args.contains("--stack"))
            for (const Image &image : images) {
                const auto decoded = image.pixels();
                if (!decoded) {
                    std::fprintf(stderr, "cannot decode a frame for the stack\n");
                    return 1;
                }
                pixels.push_back(*decoded);
                // Each frame's pixels are released once copied, so only the vector holds them.
                image.releasePixels();
            }
        const Evaluation e =
            evaluate(truth, found, referenceIndex, pixels, args.contains("--stack"));
        std::printf("truth: %d of %d aligned (%.1f %%), %d wrong by more than 1 px, mean error "
                    "%.4f px, worst %.4f px\n",
                    e.registered, e.frames, 100.0 * e.registered / e.frames,
                    e.wrongByMoreThanOnePixel, e.meanError, e.worstError);
        std::printf("star widening from the alignment errors: %.2f %%", 100 * e.widening);
        if (args.contains("--stack"))
            std::printf(", measured on the stack: %.2f %%", 100 * e.stackedWidening);
        std::printf("\n");
    }
    return 0;
}

// Runs this program again for each frame count, each run in a process of its own so that
// each peak is its own, and prints the peaks side by side.
int memoryAtCounts(int argc, char **argv, const std::string &counts)
{
    std::vector<std::pair<int, double>> peaks;
    std::size_t start = 0;
    // A list such as "20,160" gives a run of 20 frames and then a run of 160.
    while (start < counts.size()) {
        const std::size_t comma = counts.find(',', start);
        const std::string item =
            counts.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? counts.size() : comma + 1;
        const int count = std::atoi(item.c_str());
        // A count below 2, or a word that is not a number (read as 0), stops everything with the
        // usage text.
        if (count < 2)
            return usage();
        std::vector<std::string> arguments;
        for (int i = 0; i < argc; ++i) {
            const std::string argument = argv[i];
            // Each of these options is dropped together with the word after it. The child then
            // runs the ordinary path with the new --frames count in place of any old one.
            if (argument == "--memory-at" || argument == "--frames") {
                ++i;
                continue;
            }
            arguments.push_back(argument);
        }
        arguments.push_back("--frames");
        arguments.push_back(std::to_string(count));
        std::vector<char *> pointers;
        for (std::string &argument : arguments)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        // Output still buffered is flushed now, or the child would print it a second time.
        std::fflush(stdout);
        const pid_t child = fork();
        if (child < 0)
            return 1;
        if (child == 0) {
            // The program starts itself again on Linux. If exec fails, the child exits with 127,
            // which the check below treats as a failed run.
            execv("/proc/self/exe", pointers.data());
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        // wait4 reports the child's own resource use, so each peak belongs to one run only.
        if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "the run of %d frames failed\n", count);
            return 1;
        }
        peaks.emplace_back(count, double(usage.ru_maxrss) / 1024.0);
    }
    std::printf("peak memory by frame count:");
    for (const auto &[count, peak] : peaks)
        std::printf(" %d frames %.0f MB%s", count, peak, &peak == &peaks.back().second ? "" : ",");
    if (peaks.size() >= 2)
        std::printf(" (%.2fx from the first to the last)",
                    peaks.back().second / peaks.front().second);
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    // As the program does at start-up, and as its stacks keep the heap while they search for
    // stars; --system-malloc compares with the default heap.
    bool systemMalloc = false;
    for (int i = 1; i < argc; ++i)
        systemMalloc = systemMalloc || std::string(argv[i]) == "--system-malloc";
    if (!systemMalloc) {
        int workers = availableProcessorCount();
        for (int i = 1; i + 1 < argc; ++i)
            if (std::string(argv[i]) == "--threads")
                workers = std::max(1, std::atoi(argv[i + 1]));
        keepWorkingBuffersInHeap(workers);
    }
    useHugePagesForFrames();
    // searchingFrames stays alive until main returns, through every mode below.
    const FrameSeriesMemory searchingFrames;
    if (std::string(argv[1]) == "generate") {
        if (argc < 3)
            return usage();
        // The folder is argv[2], and its options start after it.
        return generate(argv[2], bench::options(argc, argv, 3));
    }
    const auto args = bench::options(argc, argv, 2);
    // Checked before run, so --memory-at only starts child runs and reports their peaks.
    if (args.contains("--memory-at"))
        return memoryAtCounts(argc, argv, args.at("--memory-at"));
    return run(argv[1], args);
}
