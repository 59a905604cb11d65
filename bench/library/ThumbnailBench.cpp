// Thumbnails per second for a folder of 24 MP (6000 x 4000) JPEGs and one of DNG raw files,
// cold (nothing cached) and cached, with the work queue as wide as the machine and one wide.
// Raw files named on the command line are measured as a third folder.
#include "common/ThumbnailWait.h"
#include "fixtures/starfield/StarField.h"
#include "fixtures/starfield/TiffFixture.h"
#include "library/ThumbnailService.h"
#include "platform/dispatch/OperationQueue.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace orbiscribe;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kFilesPerFolder = 12;

/// Asks for every file's thumbnail at once and waits for the last answer; answers per second.
double thumbnailsPerSecond(ThumbnailService &service, const std::vector<fs::path> &files,
                           int &failures)
{
    const auto start = std::chrono::steady_clock::now();
    failures = bench::awaitThumbnails(service, files);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(files.size()) / seconds;
}

void measure(const char *label, const std::vector<fs::path> &files)
{
    if (files.empty())
        return;
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int workers : {processors, 1}) {
        auto mainQueue = std::make_shared<OperationQueue>("kMainQueue", 1);
        auto workQueue = std::make_shared<OperationQueue>("work", workers);
        InMemoryCacheThumbnailService service(workQueue, mainQueue);
        int coldFailures = 0;
        int cachedFailures = 0;
        const double cold = thumbnailsPerSecond(service, files, coldFailures);
        const double cached = thumbnailsPerSecond(service, files, cachedFailures);
        std::printf("  %-28s %2d files  %2d workers  cold %8.1f/s  cached %10.1f/s  cache %.1f MB%s\n",
                    label, static_cast<int>(files.size()), workers, cold, cached,
                    static_cast<double>(service.cachedByteCount()) / 1e6,
                    coldFailures + cachedFailures ? "  (some failed)" : "");
    }
}

} // namespace

int main(int argc, char **argv)
{
    const fs::path folder = fs::temp_directory_path() / "orbiscribe-thumbnail-bench";
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder, error);

    std::printf("generating %d JPEGs and %d DNGs of %d x %d...\n", kFilesPerFolder,
                kFilesPerFolder, kWidth, kHeight);
    test::StarFieldOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.starCount = 3000;
    const auto frame = test::StarField(options).render();
    cv::Mat bgr8;
    cv::cvtColor(frame.pixels, bgr8, cv::COLOR_RGB2BGR);
    bgr8.convertTo(bgr8, CV_8U, 255.0);
    // One frame in each format, copied: every copy is decoded on its own all the same.
    std::vector<fs::path> jpegs;
    std::vector<fs::path> dngs;
    for (int i = 0; i < kFilesPerFolder; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "img_%04d", i + 1);
        jpegs.push_back(folder / (std::string(name) + ".jpg"));
        dngs.push_back(folder / (std::string(name) + ".dng"));
        const bool written =
            i == 0 ? cv::imwrite(jpegs[0].string(), bgr8, {cv::IMWRITE_JPEG_QUALITY, 95}) &&
                         test::writeBytes(dngs[0], test::encodeDng(frame.pixels))
                   : fs::copy_file(jpegs[0], jpegs[i], error) && fs::copy_file(dngs[0], dngs[i], error);
        if (!written) {
            std::printf("could not write the test files in %s\n", folder.c_str());
            return 1;
        }
    }

    std::printf("thumbnails (%d points wide, %g pixels per point):\n",
                static_cast<int>(InMemoryCacheThumbnailService::desiredImageWidth),
                InMemoryCacheThumbnailService::pixelsPerPoint);
    measure("24 MP JPEG, quality 95", jpegs);
    measure("24 MP DNG, no preview", dngs);
    std::vector<fs::path> given;
    for (int i = 1; i < argc; ++i)
        given.emplace_back(argv[i]);
    measure("raw files from the command line", given);

    fs::remove_all(folder, error);
    return 0;
}
