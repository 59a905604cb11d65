// Peak memory of decoding pictures just under the pixel limit: the thumbnail service on eight
// of them at once (its work queue as wide as the machine), the focus tool (orbiscribe-focus, run
// as a program) on one, the preview's frame from the camera and its focus action with the
// overlay, and one frame decoded to the working format as the stack pipeline decodes each of
// its frames. The pictures are 1-bit PNGs of a few
// tens of kilobytes, as small as a file that claims that many pixels can be. Then TIFFs of the
// same size: one damaged (its header declares the picture, its one Deflate strip holds 10
// bytes), read every way the program reads a picture, and a real one in one Deflate strip, whose
// decoder holds the whole strip beside the picture, eight at once in the thumbnail service, and
// one to the working format. Last, JPEGs that declare that size over far too little data.
#include "analysis/BahtinovImageAnalyzer.h"
#include "analysis/HoughTransformer.h"
#include "common/ThumbnailWait.h"
#include "fixtures/starfield/JpegFixture.h"
#include "fixtures/starfield/TiffFixture.h"
#include "library/ThumbnailService.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/imaging/DecodeMemory.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/ImagePreview.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;
using namespace orbiscribe;

namespace {

// 14,100 x 14,100: 198.8 megapixels, just under the 200-megapixel limit.
constexpr int kSide = 14100;

/// Forgets the process's peak so far, so that the next reading is the peak of what follows.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

/// The process's peak resident memory since the last reset, in MB.
double peakMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

double residentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

/// How a peak stands against the decode memory budget: a decode that needs more than the whole
/// budget runs alone.
const char *againstBudget(double megabytes)
{
    return megabytes <= double(decodeMemoryBudget) / (1 << 20) ? "[within the budget]"
                                                               : "[beyond the budget: alone]";
}

/// A dark sky with a few stars and one star's pattern through a focusing mask, its middle spike
/// 20 pixels off the outer spikes' crossing, as a 1-bit PNG.
fs::path writePicture(const fs::path &folder)
{
    const fs::path path = folder / "huge.png";
    cv::Mat sky(kSide, kSide, CV_8UC1, cv::Scalar(0));
    cv::RNG random(7);
    for (int k = 0; k < 400; ++k)
        cv::circle(sky, {random.uniform(0, kSide), random.uniform(0, kSide)},
                   random.uniform(2, 12), cv::Scalar(255), cv::FILLED);
    const cv::Point2d star(kSide * 0.45, kSide * 0.55);
    const double middle = 0.5, spread = 20 * CV_PI / 180, reach = 3000;
    for (const double angle : {middle - spread, middle, middle + spread}) {
        const double offset = angle == middle ? 20 : 0;
        const cv::Point2d along(std::cos(angle), std::sin(angle));
        const cv::Point2d through = star + offset * cv::Point2d(-along.y, along.x);
        cv::line(sky, through - reach * along, through + reach * along, cv::Scalar(255), 12);
    }
    cv::imwrite(path.string(), sky, {cv::IMWRITE_PNG_BILEVEL, 1});
    return path;
}

void measureThumbnails(const std::vector<fs::path> &files)
{
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    auto mainQueue = std::make_shared<OperationQueue>("kMainQueue", 1);
    auto workQueue = std::make_shared<OperationQueue>("work", processors);
    InMemoryCacheThumbnailService service(workQueue, mainQueue);
    const double before = residentMegabytes();
    resetPeak();
    const int failures = bench::awaitThumbnails(service, files);
    const double peak = peakMegabytes() - before;
    std::printf("  thumbnail service, %zu pictures, %d workers: peak %7.0f MB above %5.0f MB %s"
                "  (%d of them refused)\n",
                files.size(), processors, peak, before, againstBudget(peak), failures);
}

void measureWorkingFormatDecode(const fs::path &file)
{
    const double before = residentMegabytes();
    resetPeak();
    auto image = Image::fromFile(file);
    const bool decoded = image && image->pixels().has_value();
    const double peak = peakMegabytes() - before;
    std::printf("  one frame to the working format (as the stack pipeline decodes each): "
                "peak %7.0f MB above %5.0f MB %s%s\n",
                peak, before, againstBudget(peak), decoded ? "" : "  (failed)");
}

void measureFocusTool(const fs::path &file)
{
    std::vector<std::string> arguments = {ORBISCRIBE_FOCUS_TOOL, file.string()};
    std::vector<char *> argv;
    for (auto &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const fs::path verdict = file.parent_path() / "verdict.txt";
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, verdict.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A refusal is said on the standard error: the verdict either way.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // The child starts as a copy of this process, whose peak it would inherit: this process's
    // peak is brought down to what it holds now, so that the reading is the tool's own.
    resetPeak();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::printf("  focus tool: could not be started\n");
        return;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    std::string said;
    std::getline(std::ifstream(verdict), said);
    const double peak = double(usage.ru_maxrss) / 1024.0;
    std::printf("  focus tool on one picture (its line search on %.1f MP of it): peak %7.0f MB "
                "(the whole program) %s: %s\n",
                double(focusWorkingPixels) / 1e6, peak, againstBudget(peak),
                said.empty() ? "no verdict" : said.c_str());
}

void measurePreviewFocus(const fs::path &file)
{
    OperationQueue mainQueue("kMainQueue", 1);
    OperationQueue workQueue("work", 1);
    HoughTransformer transformer;
    const auto analyzer =
        std::make_shared<BahtinovImageAnalyzer>(workQueue, mainQueue, transformer);
    // The frame as the camera hands it to the preview, decoded and on screen as the preview
    // holds it: the 8-bit picture, which its analysis reads.
    std::ifstream in(file, std::ios::binary);
    std::vector<char> read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto *begin = reinterpret_cast<const std::byte *>(read.data());
    const std::vector<std::byte> bytes(begin, begin + read.size());
    const double beforeFrame = residentMegabytes();
    resetPeak();
    auto shown = decodeDisplayImage(std::span<const std::byte>(bytes));
    const double framePeak = peakMegabytes() - beforeFrame;
    std::string said = "the frame cannot be decoded";
    const double before = residentMegabytes();
    resetPeak();
    bool overlaid = false;
    if (shown) {
        const Image frame = Image::fromRGBA8(*shown);
        const auto result = analyzer->analyzeNow(frame, Rect{{0, 0}, frame.extent()});
        said = result ? result->message : "no verdict";
        overlaid = result && result->overlay.rgba8().has_value();
    }
    const double peak = peakMegabytes() - before;
    std::printf(
        "  the preview's frame from the camera, decoded for the screen: peak %7.0f MB above "
        "%5.0f MB %s\n",
        framePeak, beforeFrame, againstBudget(framePeak));
    std::printf(
        "  the preview's focus action on the whole frame, with its overlay%s: peak %7.0f MB "
        "above %5.0f MB (the frame on screen) %s: %s\n",
        overlaid ? " (8-bit)" : " (none)", peak, before, againstBudget(peak), said.c_str());
}

std::vector<std::uint8_t> readFile(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Copies of `file` for the thumbnail service, as a folder of frames holds them.
std::vector<fs::path> eightCopies(const fs::path &file)
{
    std::vector<fs::path> files;
    for (int k = 0; k < 8; ++k) {
        fs::path copy = file;
        copy.replace_filename(file.stem().string() + "-" + std::to_string(k) +
                              file.extension().string());
        fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
        files.push_back(copy);
    }
    return files;
}

/// The file that showed a damaged TIFF read as a black picture: 14,000 x 14,000 R,G,B declared,
/// its one Deflate strip 10 bytes long.
fs::path writeDamagedTiff(const fs::path &folder)
{
    const std::vector<std::uint8_t> zeros(100, 0);
    auto strip = test::deflated(zeros);
    strip.resize(10);
    const fs::path path = folder / "damaged.tif";
    test::writeBytes(path, test::encodeTiffStrips(14000, 14000, 14000, 8, {strip}));
    return path;
}

/// The PNG's sky as an 8-bit R,G,B TIFF in one Deflate strip, as libtiff writes it.
fs::path writeWholeStripTiff(const fs::path &folder, const fs::path &picture)
{
    const fs::path path = folder / "whole-strip.tif";
    cv::Mat rgb;
    cv::cvtColor(cv::imread(picture.string(), cv::IMREAD_GRAYSCALE), rgb, cv::COLOR_GRAY2RGB);
    test::writeTiffWithLibtiff(path, rgb, 8, rgb.rows);
    return path;
}

/// One read's peak and what it answered.
void measureRead(const char *what, const std::function<std::optional<ImageError>()> &read)
{
    const double before = residentMegabytes();
    resetPeak();
    const auto error = read();
    const double peak = peakMegabytes() - before;
    std::printf("  %s: peak %7.0f MB above %5.0f MB: %s\n", what, peak, before,
                error ? imageErrorMessage(*error) : "decoded");
}

void measureDamagedTiff(const fs::path &file)
{
    const auto bytes = readFile(file);
    std::printf("damaged TIFF: %d x %d R,G,B declared in a %zu-byte file\n", 14000, 14000,
                bytes.size());
    measureThumbnails(eightCopies(file));
    measureRead("the full-size view", [&]() -> std::optional<ImageError> {
        const auto shown = decodeDisplayImage(file);
        return shown ? std::nullopt : std::optional(shown.error());
    });
    measureRead("the same bytes from the camera", [&]() -> std::optional<ImageError> {
        const auto shown = decodeDisplayImage(std::as_bytes(std::span(bytes)));
        return shown ? std::nullopt : std::optional(shown.error());
    });
    measureRead("one frame to the working format", [&]() -> std::optional<ImageError> {
        const auto image = Image::fromFile(file);
        if (!image)
            return image.error();
        const auto pixels = image->pixels();
        return pixels ? std::nullopt : std::optional(pixels.error());
    });
}

/// JPEGs that declare 14,000 x 14,000 over far too little data: a tiny picture's data (a few
/// hundred bytes), and a real sky's at 1400 x 1400, read by the focus tool and as a stack's frame.
void measureLyingJpegs(const fs::path &folder, const fs::path &picture)
{
    const cv::Mat tiny(16, 16, CV_8UC3, cv::Scalar::all(20));
    cv::Mat sky;
    cv::resize(cv::imread(picture.string(), cv::IMREAD_COLOR), sky, {1400, 1400}, 0, 0,
               cv::INTER_AREA);
    const std::pair<const char *, std::vector<std::uint8_t>> files[] = {
        {"tiny.jpg", test::jpegClaiming(test::encodeJpeg(tiny, 90), 14000, 14000)},
        {"sky.jpg", test::jpegClaiming(test::encodeJpeg(sky, 95), 14000, 14000)},
    };
    for (const auto &[name, bytes] : files) {
        const fs::path path = folder / name;
        test::writeBytes(path, bytes);
        std::printf("a JPEG declaring 14000 x 14000 in %zu bytes\n", bytes.size());
        measureFocusTool(path);
        measureRead("one frame to the working format", [&]() -> std::optional<ImageError> {
            const auto image = Image::fromFile(path);
            if (!image)
                return image.error();
            const auto pixels = image->pixels();
            return pixels ? std::nullopt : std::optional(pixels.error());
        });
    }
}

} // namespace

int main()
{
    const fs::path folder = fs::temp_directory_path() / "orbiscribe-decode-memory-bench";
    fs::create_directories(folder);
    const fs::path picture = writePicture(folder);
    std::vector<fs::path> files;
    for (int k = 0; k < 8; ++k) {
        const fs::path copy = folder / ("huge-" + std::to_string(k) + ".png");
        fs::copy_file(picture, copy, fs::copy_options::overwrite_existing);
        files.push_back(copy);
    }
    std::printf("decode memory: %d x %d pictures (%.1f MP, a %.0f KB PNG each); decodes in flight "
                "share %.0f MB\n",
                kSide, kSide, double(kSide) * kSide / 1e6, double(fs::file_size(picture)) / 1024.0,
                double(decodeMemoryBudget) / (1 << 20));
    measureThumbnails(files);
    measureWorkingFormatDecode(picture);
    measureFocusTool(picture);
    measurePreviewFocus(picture);

    measureDamagedTiff(writeDamagedTiff(folder));
    const fs::path wholeStrip = writeWholeStripTiff(folder, picture);
    std::printf("a real TIFF of %d x %d in one Deflate strip (%.0f KB)\n", kSide, kSide,
                double(fs::file_size(wholeStrip)) / 1024.0);
    measureThumbnails(eightCopies(wholeStrip));
    measureWorkingFormatDecode(wholeStrip);
    measureLyingJpegs(folder, picture);
    fs::remove_all(folder);
    return 0;
}
