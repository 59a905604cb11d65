// Times decoding one 6000 x 4000 frame: a 16-bit TIFF, a JPEG (also to its 8-bit samples, beside
// OpenCV's own JPEG decoder) and a DNG made from a synthetic star field, and any raw files named
// on the command line; and the header read of a TIFF whose directory holds 65,535 tags.
#include "fixtures/starfield/StarField.h"
#include "fixtures/starfield/TiffFixture.h"
#include "platform/imaging/Image.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace orbiscribe;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kRuns = 3;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing
{
    double headerWall = 0;
    double decodeWall = 0;
    double decodeCpu = 0;
};

/// Opens the file (header only) and decodes it, timing both; the best of a few runs.
bool timeDecode(const fs::path &path, Timing &best)
{
    best = {1e9, 1e9, 1e9};
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const auto image = Image::fromFile(path);
        const auto opened = std::chrono::steady_clock::now();
        if (!image) {
            std::printf("  %s: %s\n", path.c_str(), imageErrorMessage(image.error()));
            return false;
        }
        const double cpuStart = cpuSeconds();
        const auto pixels = image->pixels();
        const double cpu = cpuSeconds() - cpuStart;
        const auto decoded = std::chrono::steady_clock::now();
        if (!pixels) {
            std::printf("  %s: %s\n", path.c_str(), imageErrorMessage(pixels.error()));
            return false;
        }
        best.headerWall =
            std::min(best.headerWall, std::chrono::duration<double>(opened - start).count());
        best.decodeWall =
            std::min(best.decodeWall, std::chrono::duration<double>(decoded - opened).count());
        best.decodeCpu = std::min(best.decodeCpu, cpu);
        if (run == 0)
            std::printf("  %-34s %5d x %-5d %8.1f MB\n", path.filename().c_str(), pixels->cols,
                        pixels->rows, static_cast<double>(fs::file_size(path)) / 1e6);
    }
    return true;
}

void report(const char *label, const fs::path &path)
{
    Timing timing;
    if (!timeDecode(path, timing))
        return;
    std::printf("  %-34s header %7.2f ms   decode wall %7.3f s   cpu %7.3f s\n", label,
                timing.headerWall * 1e3, timing.decodeWall, timing.decodeCpu);
}

/// The JPEG's 8-bit samples as the program reads them (libjpeg, its warnings heard), beside
/// OpenCV's own JPEG decoder on the same bytes: the best of a few runs each.
void reportJpegSamples(const fs::path &path)
{
    double ours = 1e9;
    double openCV = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const auto image = Image::fromFile(path);
        const auto start = std::chrono::steady_clock::now();
        const auto samples = image ? image->samples(/*blueFirstAllowed=*/true)
                                   : std::expected<ImageSamples, ImageError>(
                                         std::unexpected(image.error()));
        const auto read = std::chrono::steady_clock::now();
        const cv::Mat peer = cv::imread(path.string(), cv::IMREAD_COLOR);
        const auto peerRead = std::chrono::steady_clock::now();
        if (!samples || peer.empty()) {
            std::printf("  %s: could not be decoded\n", path.c_str());
            return;
        }
        ours = std::min(ours, std::chrono::duration<double>(read - start).count());
        openCV = std::min(openCV, std::chrono::duration<double>(peerRead - read).count());
    }
    std::printf("  %-34s ours %7.3f s   OpenCV's imread %7.3f s\n", "JPEG to 8-bit samples", ours,
                openCV);
}

/// The header read alone of a small TIFF whose directory is full (65,535 tags, its size given
/// twice), as a browser reads each file it lists: the best of a few runs.
void reportMostTagsHeader(const fs::path &folder)
{
    const auto path = folder / "most-tags.tif";
    const auto bytes = test::encodeRgbTiffWithMostTags(cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(20)),
                                                       {30000, 30000});
    if (!test::writeBytes(path, bytes)) {
        std::printf("  could not write %s\n", path.c_str());
        return;
    }
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const auto image = Image::fromFile(path);
        const auto read = std::chrono::steady_clock::now();
        if (!image) {
            std::printf("  %s: %s\n", path.c_str(), imageErrorMessage(image.error()));
            return;
        }
        best = std::min(best, std::chrono::duration<double>(read - start).count());
    }
    std::printf("  %-34s header %7.2f ms   (%.0f KB, 65,535 tags)\n", "TIFF with a full directory",
                best * 1e3, static_cast<double>(bytes.size()) / 1e3);
}

} // namespace

int main(int argc, char **argv)
{
    const fs::path folder = fs::temp_directory_path() / "orbiscribe-decode-bench";
    std::error_code error;
    fs::create_directories(folder, error);

    std::printf("generating a %d x %d star field...\n", kWidth, kHeight);
    test::StarFieldOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.starCount = 3000;
    options.fwhm = 4;
    const auto frame = test::StarField(options).render();

    cv::Mat bgr16;
    cv::cvtColor(frame.pixels, bgr16, cv::COLOR_RGB2BGR);
    bgr16.convertTo(bgr16, CV_16U, 65535.0);
    cv::Mat bgr8;
    bgr16.convertTo(bgr8, CV_8U, 1.0 / 257);
    const auto tiff = folder / "frame16.tif";
    const auto jpeg = folder / "frame.jpg";
    const auto dng = folder / "frame.dng";
    if (!cv::imwrite(tiff.string(), bgr16, {cv::IMWRITE_TIFF_COMPRESSION, 1}) ||
        !cv::imwrite(jpeg.string(), bgr8, {cv::IMWRITE_JPEG_QUALITY, 95}) ||
        !test::writeBytes(dng, test::encodeDng(frame.pixels))) {
        std::printf("could not write the test files in %s\n", folder.c_str());
        return 1;
    }

    std::printf("decoding (best of %d runs, %d threads available to OpenCV):\n", kRuns,
                cv::getNumThreads());
    report("16-bit TIFF, uncompressed", tiff);
    report("JPEG, quality 95", jpeg);
    reportJpegSamples(jpeg);
    report("DNG, 16-bit uncompressed mosaic", dng);
    for (int i = 1; i < argc; ++i)
        report("raw file from the command line", argv[i]);
    reportMostTagsHeader(folder);

    fs::remove_all(folder, error);
    return 0;
}
