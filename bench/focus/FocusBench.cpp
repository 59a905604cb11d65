// The focus helper's reading of generated Bahtinov frames at a range of focus errors, beside the
// true error. First whole 1600 x 1200 frames and a region around the focus star; then crops as
// photographers analyse them (a few hundred pixels, 8-bit JPEG or 16-bit, a saturated core
// often near an edge, short tapering spikes, defocused patterns with wide faint spikes on a dark
// uneven sky, Gaussian across or the flat band a lens's aperture spreads them into), each whole
// and in regions down to 200 px round the star, with the time each reading took (the preview
// reads a region on the user's click). The reading must not depend on how much sky surrounds
// the pattern, and a defocused pattern must still be read.
//
//   orbiscribe-focus-bench [--write DIR] [--seed N] [--crops N]
//     DIR: the frames as PNG files, for the CLI; N: another set of generated crops
#include "analysis/BahtinovImageAnalyzer.h"
#include "analysis/HoughTransformer.h"
#include "common/BenchOptions.h"
#include "fixtures/starfield/StarField.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

using namespace orbiscribe;

namespace {

struct Reading
{
    bool found = false;
    double distance = 0;
    double seconds = 0;
};

Reading read(const Image &image, const Rect &region)
{
    HoughTransformer transformer;
    const auto start = std::chrono::steady_clock::now();
    const auto lines = focusLines(transformer, image, region);
    Reading reading;
    if (lines) {
        if (const auto spikes = bahtinovSpikes(*lines, image, region)) {
            reading.found = true;
            reading.distance = spikes->distance;
        }
    }
    reading.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return reading;
}

std::string shown(const Reading &reading)
{
    if (!reading.found)
        return "no pattern";
    char text[64];
    std::snprintf(text, sizeof text, "%5.2f px %s", reading.distance,
                  reading.distance < 1.0 ? "in focus" : "out");
    return text;
}


// A reproducible stream of case parameters: the same seed gives the same cases everywhere.
class Dice
{
public:
    explicit Dice(std::uint64_t seed)
        : state_(seed)
    {}

    double uniform(double low, double high)
    {
        state_ += 0x9E3779B97F4A7C15ULL;
        std::uint64_t value = state_;
        value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
        value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
        value ^= value >> 31;
        return low + (high - low) * static_cast<double>(value >> 11) * 0x1.0p-53;
    }

    std::uint64_t seed() { return static_cast<std::uint64_t>(uniform(0, 1e9)); }

private:
    std::uint64_t state_;
};

struct CropCase
{
    test::BahtinovCropOptions options;
    const char *kind;
};

// One crop: its size, where the star is (a third of them near an edge), the pattern's turn and
// the mask's angle, the core, the spikes, the sky and the noise all vary.
CropCase cropCase(Dice &dice, double truth, bool defocused)
{
    static constexpr int sizes[][2] = {{256, 256}, {375, 217}, {320, 240}, {480, 360}, {640, 480}};
    const auto &size = sizes[static_cast<int>(dice.uniform(0, 5)) % 5];
    test::BahtinovCropOptions o;
    o.width = size[0];
    o.height = size[1];
    const double margin = dice.uniform(0, 1) < 0.35 ? dice.uniform(30, 60) : 80;
    o.star = {dice.uniform(margin, std::max(margin, o.width - margin)),
              dice.uniform(margin, std::max(margin, o.height - margin))};
    if (margin < 80) {
        // Near one edge, anywhere along it.
        if (dice.uniform(0, 1) < 0.5)
            o.star.x = dice.uniform(0, 1) < 0.5 ? margin : o.width - margin;
        else
            o.star.y = dice.uniform(0, 1) < 0.5 ? margin : o.height - margin;
    }
    o.angle = dice.uniform(0, std::numbers::pi);
    o.spread = dice.uniform(16, 24) * std::numbers::pi / 180;
    o.noise = dice.uniform(2, 4);
    o.sky = dice.uniform(60, 70);
    o.skyGradient = dice.uniform(-8, 8);
    o.depth = dice.uniform(0, 1) < 0.7 ? 8 : 16;
    o.jpegQuality = static_cast<int>(dice.uniform(75, 95));
    o.seed = dice.seed();
    const double sign = dice.uniform(0, 1) < 0.5 ? -1 : 1;
    if (defocused) {
        o = test::defocusedCropOptions(o, sign * truth);
        o.noise = dice.uniform(2, 3.5);
        o.spikeAt20 = dice.uniform(11, 16) * o.noise;
        o.sky = dice.uniform(18, 35);
        o.skyBlotches = dice.uniform(2, 6);
        // Half of them spread by the lens's aperture, as a real defocused lens does: a flat
        // band about three times as wide as the middle spike's offset; the others Gaussian.
        if (dice.uniform(0, 1) < 0.5) {
            o.apertureBlur = dice.uniform(2.5, 3.5) * truth;
            o.spikeSigma = 1.5;
        }
        return {o, "defocused"};
    }
    o.focusError = sign * truth;
    o.coreRadius = dice.uniform(15, 25);
    // About 50 noise levels at 20 px and 10 at 80 px: lost in the noise by 100-120 px.
    o.spikeAt20 = dice.uniform(40, 60) * o.noise;
    o.spikeLength = dice.uniform(30, 45);
    o.spikeSigma = std::hypot(dice.uniform(1.0, 1.8), 0.4 * truth);
    return {o, "sharp"};
}

// The regions a photographer may look at: the whole crop, squares of 400, 300 and 200 px round
// the star, and a 220 px box with the star 35 px inside one of its edges.
std::vector<std::pair<std::string, Rect>> regionsOf(const test::BahtinovCrop &crop, Dice &dice)
{
    const Rect whole{{0, 0}, crop.image.extent()};
    std::vector<std::pair<std::string, Rect>> regions = {{"whole", whole}};
    for (const double half : {200.0, 150.0, 100.0}) {
        const Rect around = crop.around(half);
        if (around.width() < whole.width() - 1 || around.height() < whole.height() - 1)
            regions.push_back({"round " + std::to_string(int(2 * half)), around});
    }
    const double side = 220;
    const bool horizontal = dice.uniform(0, 1) < 0.5;
    const double inset = 35;
    Point origin{crop.star.x - side / 2, crop.star.y - side / 2};
    if (horizontal)
        origin.x = dice.uniform(0, 1) < 0.5 ? crop.star.x - inset : crop.star.x + inset - side;
    else
        origin.y = dice.uniform(0, 1) < 0.5 ? crop.star.y - inset : crop.star.y + inset - side;
    const Rect edge = Rect{origin, {side, side}}.intersection(whole);
    // A star near the frame's own edge leaves too little of such a box.
    if (edge.width() >= 150 && edge.height() >= 150)
        regions.push_back({"star at edge", edge});
    return regions;
}

} // namespace

int main(int argc, char **argv)
{
    const auto options = bench::options(argc, argv, 1);
    const std::string folder = options.contains("--write") ? options.at("--write") : "";
    const double errors[] = {0, 0.3, -0.6, 1.0, 1.5, -2.5, 4, -6, 9, 13};
    constexpr double halfSide = 250;
    std::printf("focus bench: 1600 x 1200 frames, second star and field stars, crop %g px "
                "around the star\n",
                2 * halfSide);
    std::printf("%8s  %-22s %-22s %9s %9s\n", "truth", "whole frame", "around the star",
                "whole s", "crop s");
    int misses = 0;
    double worstGap = 0;
    double worstError = 0;
    for (const double error : errors) {
        test::BahtinovFrameOptions frameOptions;
        frameOptions.focusError = error;
        frameOptions.seed = 7 + static_cast<std::uint64_t>(std::abs(error) * 10);
        const test::BahtinovFrame frame = test::renderBahtinovFrame(frameOptions);
        const Reading whole = read(frame.image, Rect{{0, 0}, frame.image.extent()});
        const Reading crop = read(frame.image, frame.around(halfSide));
        std::printf("%8.2f  %-22s %-22s %9.3f %9.3f\n", frame.focusError, shown(whole).c_str(),
                    shown(crop).c_str(), whole.seconds, crop.seconds);
        misses += !whole.found + !crop.found;
        if (whole.found && crop.found)
            worstGap = std::max(worstGap, std::abs(whole.distance - crop.distance));
        for (const Reading &r : {whole, crop})
            if (r.found)
                worstError = std::max(worstError, std::abs(r.distance - frame.focusError));
        if (!folder.empty()) {
            char name[64];
            std::snprintf(name, sizeof name, "/bahtinov-%+05.1f.png", error);
            cv::Mat bgr;
            frame.pixels.convertTo(bgr, CV_16UC3, 65535.0);
            cv::cvtColor(bgr, bgr, cv::COLOR_RGB2BGR);
            cv::imwrite(folder + name, bgr);
        }
    }
    std::printf("focus bench: %d of %zu readings without a pattern; largest whole-vs-crop gap "
                "%.2f px; largest error against the truth %.2f px\n",
                misses, 2 * std::size(errors), worstGap, worstError);

    // Crops as photographers analyse them.
    const std::uint64_t seed =
        options.contains("--seed") ? std::stoull(options.at("--seed")) : 20261214;
    const int rounds = options.contains("--crops") ? std::stoi(options.at("--crops")) : 2;
    Dice dice(seed);
    const double sharpTruths[] = {0, 0.3, 0.6, 1.5, 2.5};
    const double defocusedTruths[] = {3, 5, 8, 12};
    std::vector<CropCase> cases;
    for (int round = 0; round < rounds; ++round) {
        for (const double truth : sharpTruths)
            cases.push_back(cropCase(dice, truth, false));
        for (const double truth : defocusedTruths)
            cases.push_back(cropCase(dice, truth, true));
    }
    std::printf("\nfocus bench, crops (seed %llu): %zu frames, each whole and in regions round "
                "the star\n",
                static_cast<unsigned long long>(seed), cases.size());
    std::printf("%-9s %-9s %4s %5s %5s %5s %5s %4s %-13s %-19s %6s %-18s %6s %6s\n", "kind",
                "size", "bits", "core", "spike", "sigma", "blur", "nse", "star", "region", "truth",
                "read", "error", "s");
    int readings = 0, found = 0, wrong = 0;
    double largest = 0;
    std::vector<double> times;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const CropCase &c = cases[index];
        const test::BahtinovCrop crop = test::renderBahtinovCrop(c.options);
        for (const auto &[name, region] : regionsOf(crop, dice)) {
            const Reading reading = read(crop.image, region);
            times.push_back(reading.seconds);
            ++readings;
            found += reading.found;
            const double error = reading.found ? std::abs(reading.distance - crop.focusError) : 0;
            // In focus reads under a pixel; out of focus within 10 % of the truth or 0.3 px.
            const bool right =
                reading.found && (crop.focusError < 1
                                      ? reading.distance < 1
                                      : error <= std::max(0.3, 0.1 * crop.focusError));
            wrong += !right;
            if (reading.found)
                largest = std::max(largest, error);
            char size[16], star[24], area[40];
            std::snprintf(size, sizeof size, "%dx%d", c.options.width, c.options.height);
            std::snprintf(star, sizeof star, "%.0f,%.0f", crop.star.x, crop.star.y);
            std::snprintf(area, sizeof area, "%s %.0fx%.0f", name.c_str(), region.width(),
                          region.height());
            std::printf("%-9s %-9s %4d %5.0f %5.0f %5.1f %5.1f %4.1f %-13s %-19s %6.2f %-18s "
                        "%6s %6.3f%s\n",
                        c.kind, size, c.options.depth, c.options.coreRadius,
                        c.options.spikeLength, c.options.spikeSigma, c.options.apertureBlur,
                        c.options.noise, star, area,
                        crop.focusError, shown(reading).c_str(),
                        reading.found ? std::to_string(error).substr(0, 5).c_str() : "-",
                        reading.seconds, right ? "" : "  WRONG");
        }
        if (!folder.empty()) {
            char name[64];
            std::snprintf(name, sizeof name, "/crop-%02zu-%+05.1f.png", index,
                          c.options.focusError);
            cv::Mat bgr;
            crop.pixels.convertTo(bgr, c.options.depth == 16 ? CV_16UC3 : CV_8UC3,
                                  c.options.depth == 16 ? 65535.0 : 255.0);
            cv::cvtColor(bgr, bgr, cv::COLOR_RGB2BGR);
            cv::imwrite(folder + name, bgr);
        }
    }
    std::printf("focus bench, crops: %d of %d readings with a pattern; %d outside the bounds; "
                "largest error against the truth %.2f px\n",
                found, readings, wrong, largest);
    std::ranges::sort(times);
    std::printf("focus bench, crops: seconds a reading: median %.3f, 90th percentile %.3f, "
                "largest %.3f\n",
                times[times.size() / 2], times[times.size() * 9 / 10], times.back());
    return 0;
}
