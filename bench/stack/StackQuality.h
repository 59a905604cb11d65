// How good a stack is against the star-field generator's truth: star width, noise and hot
// pixels, measured the same way on the stack and on one of its frames.
#pragma once

#include <nlohmann/json.hpp>
#include <opencv2/core/mat.hpp>

#include <optional>

namespace orbiscribe::bench {

struct StackQuality
{
    int starsMeasured = 0;
    double singleFwhm = 0; // median star FWHM of the single frame, pixels
    double stackFwhm = 0;  // the same stars in the stack
    double noiseGain = 0;  // signal-to-noise of 4×4 pixel sums, stack over single frame
    double idealGain = 0;  // the square root of the frames stacked
    int hotPixelsChecked = 0;
    int hotPixelsLeft = 0; // of those, still more than 5 sigma above the sky in the stack
};

/// Measures `stack` of `frames` frames and `single` (grey, on one scale, both in the pixel grid
/// of frame `reference`, 1-based) at the truth's isolated, well-exposed stars. Nothing when the
/// truth has no star catalogue (another generator's) or no star could be measured.
std::optional<StackQuality> measureStack(const nlohmann::json &truth, const cv::Mat &stack,
                                         const cv::Mat &single, int reference, int frames);

/// The median star FWHM of `frame` (grey, frame `index` of the truth, 1-based, in its own
/// pixel grid) at the stars measureStack measures; nothing without a catalogue or a star.
std::optional<double> frameFwhm(const nlohmann::json &truth, const cv::Mat &frame, int index);

} // namespace orbiscribe::bench
