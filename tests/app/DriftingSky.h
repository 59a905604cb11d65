// Frames of a sky that drifts between exposures, and what a picture of the sky shows of its
// stars: how many, how bright, how wide. A stack of frames that were not aligned shows each star
// several times, each copy dimmed; an aligned stack shows them once, as bright and as narrow as
// one frame does.
#pragma once

#include "fixtures/starfield/StarField.h"
#include "platform/imaging/ImageIO.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orbiscribe::test {

/// The sky the drifting frames show: a few hundred stars on a flat sky, no hot pixels.
inline StarFieldOptions driftingSkyOptions(std::uint64_t seed = 7)
{
    StarFieldOptions options;
    options.width = 900;
    options.height = 600;
    options.seed = seed;
    options.starCount = 420;
    options.margin = 110;
    options.skyGradient = 0;
    options.hotPixelCount = 0;
    return options;
}

/// The frames of a drifting series.
inline constexpr int kDriftingFrames = 5;
/// What the census leaves out at the edges: more than the frames move.
inline constexpr int kDriftBorder = 90;

/// Sixteen-bit PNG frames of one sky drifting by about 35 pixels and half a degree per exposure
/// (or, with `sameSky` false, each of a sky of its own), written as `prefix`1.png and on.
inline std::vector<std::filesystem::path>
writeDriftingFrames(const std::filesystem::path &folder, const std::string &prefix,
                    bool sameSky = true)
{
    std::vector<std::filesystem::path> files;
    const StarField sky(driftingSkyOptions());
    for (int i = 0; i < kDriftingFrames; ++i) {
        const int step = i - kDriftingFrames / 2;
        const double turn = step * 0.5 * M_PI / 180;
        const Point shift{step * 33.0, step * -11.0};
        const StarFieldFrame frame =
            sameSky ? sky.renderFrame(turn, shift, std::uint64_t(i + 1))
                    : StarField(driftingSkyOptions(std::uint64_t(100 + i)))
                          .renderFrame(turn, shift, std::uint64_t(i + 1));
        files.push_back(folder / (prefix + std::to_string(i + 1) + ".png"));
        if (!writePNG(frame.image, files.back(), 16))
            return {};
    }
    return files;
}

/// The damaged files a night's folder can hold beside good frames, each named as a frame:
/// `good` cut off halfway, as a full card or a pulled cable leaves a file
/// ("<prefix>_truncated.png"); an empty file ("<prefix>_empty.png"); and a text file with an
/// image's name ("<prefix>_notes.png"). In that order.
inline std::vector<std::filesystem::path> writeDamagedFrames(const std::filesystem::path &good,
                                                             const std::string &prefix)
{
    namespace fs = std::filesystem;
    const fs::path folder = good.parent_path();
    std::vector<fs::path> files{folder / (prefix + "_truncated.png"),
                                folder / (prefix + "_empty.png"), folder / (prefix + "_notes.png")};
    fs::copy_file(good, files[0], fs::copy_options::overwrite_existing);
    fs::resize_file(files[0], fs::file_size(good) / 2);
    std::ofstream(files[1], std::ios::binary | std::ios::trunc).flush();
    std::ofstream(files[2], std::ios::binary | std::ios::trunc)
        << "Night of the 14th: clouds after 2 am, dew on the lens.\n";
    return files;
}

/// One frame of another, richer field, as a photographer's folder holds beside a series: about
/// 2,000 stars in the frame (a denser part of the sky, fainter on average), the frames' size and
/// depth. Its stars match none of the drifting frames'.
inline bool writeOtherSky(const std::filesystem::path &file)
{
    StarFieldOptions options = driftingSkyOptions(/*seed=*/4242);
    // The sky around the frame takes a share of the stars too: 3,400 leave about 2,000 in it.
    options.starCount = 3400;
    options.minimumSeparation = 6;
    options.brightnessExponent = 1.6;
    return writePNG(StarField(options).renderFrame(0.2, {-12, 7}, 99).image, file, 16)
        .has_value();
}

struct StarCensus
{
    int count = 0;         ///< stars found away from the border
    double brightPeak = 0; ///< median peak above the sky of the five brightest
    double brightFwhm = 0; ///< median width at half maximum of the twenty brightest, pixels
};

/// A picture file as grey values from 0 to 1, whatever its depth; empty when unreadable.
inline cv::Mat greyPicture(const std::filesystem::path &file)
{
    const cv::Mat read = cv::imread(file.string(), cv::IMREAD_ANYDEPTH | cv::IMREAD_COLOR);
    if (read.empty())
        return {};
    cv::Mat grey;
    cv::cvtColor(read, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(grey, CV_32F, read.depth() == CV_16U ? 1.0 / 65535 : 1.0 / 255);
    return grey;
}

/// The stars of a flat-sky picture whose centres lie more than `border` pixels inside it: every
/// patch brighter than the sky by `threshold`.
inline StarCensus countStars(const cv::Mat &grey, int border, double threshold = 0.025)
{
    StarCensus census;
    if (grey.empty() || grey.cols <= 2 * border || grey.rows <= 2 * border)
        return census;
    const cv::Mat inner = grey(cv::Rect(border, border, grey.cols - 2 * border,
                                        grey.rows - 2 * border));
    std::vector<float> values(inner.begin<float>(), inner.end<float>());
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    const double sky = values[values.size() / 2];

    cv::Mat mask = grey > sky + threshold;
    cv::Mat labels, stats, centroids;
    const int found = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    struct Seen
    {
        double peak, fwhm;
    };
    std::vector<Seen> stars;
    for (int i = 1; i < found; ++i) {
        const double cx = centroids.at<double>(i, 0), cy = centroids.at<double>(i, 1);
        if (cx < border || cy < border || cx >= grey.cols - border || cy >= grey.rows - border)
            continue;
        if (stats.at<int>(i, cv::CC_STAT_AREA) < 2)
            continue; // a noise pixel
        const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                           stats.at<int>(i, cv::CC_STAT_WIDTH),
                           stats.at<int>(i, cv::CC_STAT_HEIGHT));
        double peak = 0;
        cv::minMaxLoc(grey(box), nullptr, &peak, nullptr, nullptr, labels(box) == i);
        peak -= sky;
        const int halfArea =
            cv::countNonZero((grey(box) > sky + peak / 2) & (labels(box) == i));
        stars.push_back({peak, 2 * std::sqrt(halfArea / M_PI)});
    }
    census.count = int(stars.size());
    std::ranges::sort(stars, [](const Seen &a, const Seen &b) { return a.peak > b.peak; });
    if (stars.empty())
        return census;
    // The middle of the first `n`, brightest first.
    const auto median = [&](std::size_t n, auto value) {
        std::vector<double> v;
        for (std::size_t i = 0; i < std::min(n, stars.size()); ++i)
            v.push_back(value(stars[i]));
        std::ranges::sort(v);
        return v[v.size() / 2];
    };
    census.brightPeak = median(5, [](const Seen &s) { return s.peak; });
    census.brightFwhm = median(20, [](const Seen &s) { return s.fwhm; });
    return census;
}

} // namespace orbiscribe::test
