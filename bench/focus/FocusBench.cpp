// The focus helper's reading of generated Bahtinov frames at a range of focus errors, on the
// whole frame and on a region around the focus star, beside the true error. The reading must
// not depend on how much sky surrounds the pattern, and a defocused pattern must still be read.
//
//   orbiscribe-focus-bench [--write DIR]   (DIR: the frames as PNG files, for the CLI)
#include "analysis/BahtinovImageAnalyzer.h"
#include "analysis/HoughTransformer.h"
#include "common/BenchOptions.h"
#include "fixtures/starfield/StarField.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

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
    const auto lines = transformer.transform(image, region);
    Reading reading;
    if (lines) {
        if (const auto spikes = bahtinovSpikes(*lines)) {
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
    return 0;
}
