// The row kernels of the pipelines: colour curves, noise removal, adjustments, warping and
// accumulation, histograms. Inputs are assumed valid; the callers check them.
#pragma once

#include "pipelines/ColorAdjustment.h"
#include "platform/imaging/Geometry.h"
#include "platform/imaging/Image.h"

#include <opencv2/core/mat.hpp>

#include <array>
#include <optional>
#include <vector>

namespace orbiscribe::detail {

/// The sRGB curve and its inverse, exactly as written.
float linearFromEncoded(float encoded);
float encodedFromLinear(float linear);

/// In place, every value of a float matrix from the sRGB curve to linear light. Values that
/// are whole steps of 1/65535 (every 8- and 16-bit decode) come from a table with the same
/// result as the formula.
void linearize(cv::Mat &values);
/// A new float matrix (CV_32FC1 or CV_32FC3, as the samples) of the samples divided by their
/// unit and, when `encoded`, put through the inverse sRGB curve: the same values as decoding
/// to the working format and then linearize, in one pass from 8- and 16-bit samples.
cv::Mat linearFromSamples(const ImageSamples &samples, bool encoded);
/// A new matrix of the values clamped to 0..1 and put through the sRGB curve; `exact` false
/// uses a finely interpolated table (for previews and the detectors).
cv::Mat encode(const cv::Mat &values, bool exact);
/// As encode, in place.
void encodeInPlace(cv::Mat &values, bool exact);

/// In place on a CV_32FC1 or CV_32FC3 matrix, per channel, borders replicated: a value above
/// 3 × the largest of its 8 neighbours + 0.1, or 6 deviations of the channel's noise above that
/// largest, becomes their median unless it has a star's profile (hasStarProfile, against the
/// sky of the ring two pixels out): so hot pixels far fainter than the first line go, and the
/// peaks of tight bright stars, which can cross it, stay. The noise is measured on the frame;
/// a frame without any spread gets only the first line.
void removeSensorNoise(cv::Mat &values);

/// Steps 1-3 of the adjustment as one matrix: out = m[.][0..2] · rgb + m[.][3].
using ColorMatrix = std::array<std::array<double, 4>, 3>;
/// Nothing when exposure, colour controls and hue are all at their identity values.
std::optional<ColorMatrix> colorMatrix(const ColorAdjustment &adjustment);
/// In place on a CV_32FC3 matrix; identity steps are skipped, so the defaults change nothing.
void applyColorAdjustment(cv::Mat &rgb, const ColorAdjustment &adjustment);

/// Adds weight × (Lanczos-4 sample of `values`, its coverage) at every pixel of the sums, where
/// the sample is taken at transform⁻¹(x, y) (top-left pixel coordinates, centres at integers)
/// and taps outside the source count as zero. Each sample is clamped to the range of the 2×2
/// source pixels around it, so that bright stars do not ring and nothing dips below the sky.
/// `coverage` (CV_32FC1 of the source's size) may be empty for a fully covered source. `sum` is
/// CV_32FC1 or CV_32FC3 and `sumCoverage` CV_32FC1 of one size; `values` has the sum's
/// channels, or one channel added to each of the sum's three.
void warpAccumulate(const cv::Mat &values, const cv::Mat &coverage,
                    const AffineTransform &transform, cv::Mat &sum, cv::Mat &sumCoverage,
                    float weight);
/// The processor levels the warp is built for, lowest first: any processor; on x86-64 also
/// those with eight-float registers (AVX), and those of the last decade (x86-64-v3: AVX2 and
/// fused multiply-adds). Each level's kernel is built whole for it.
enum class WarpLevel { Baseline, Avx, Avx2Fma };
/// The levels this processor runs, lowest first; warpAccumulate uses the last.
std::vector<WarpLevel> supportedWarpLevels();
/// As warpAccumulate, with the kernel of `level`, one that this processor runs.
void warpAccumulate(const cv::Mat &values, const cv::Mat &coverage,
                    const AffineTransform &transform, cv::Mat &sum, cv::Mat &sumCoverage,
                    float weight, WarpLevel level);
/// As warpAccumulate without a transform: the source's top-left part that fits is added.
void accumulate(const cv::Mat &values, const cv::Mat &coverage, cv::Mat &sum, cv::Mat &sumCoverage,
                float weight);
/// In place: values /= max(coverage, 1e-6).
void normalizeByCoverage(cv::Mat &values, const cv::Mat &coverage);

/// Per channel (R, G, B), the share of pixels in each of `bins` bins of the values clamped to
/// 0..1. Rows are counted in fixed stripes and merged in order, so any thread count agrees.
std::array<std::vector<double>, 3> histogram(const cv::Mat &rgb, int bins);
/// The display of a histogram: `height` rows, column b lit from the bottom up to
/// round(height × h[b] / max h) per channel, added in R, G and B on black (CV_32FC3).
cv::Mat histogramPicture(const std::array<std::vector<double>, 3> &counts, int height);

} // namespace orbiscribe::detail
