// The stars a frame is aligned on: found against the frame's own sky, noise and star width.
#pragma once

#include "analysis/Star.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <cstddef>
#include <vector>

namespace orbiscribe {

/// What the star search measured of a frame, in the frame's own units.
struct FrameSkyMeasure
{
    double noise = 0;     ///< deviation of one sky pixel around the sky
    double starSigma = 0; ///< Gaussian sigma of the frame's stars (FWHM / 2.355), pixels
};

/// The brightest real stars of a frame, brightest first, at most `limit`, centred to a fraction
/// of a pixel. `pixels` is the image layer's CV_32FC3 (R,G,B) or CV_32FC1, or a file's samples
/// (8 or 16 bits, R,G,B or grey) with `unit` the sample value of 1.0 (ImageSamples): 16-bit
/// samples are searched without a float copy of the whole frame.
///
/// Every threshold follows from the frame: the sky is measured in blocks and taken away, the
/// noise is the spread of the sky, and the search kernel, the centring window and the distance
/// between two stars follow the measured width of the bright stars. So a 0.4-megapixel frame
/// with a dozen stars of 10 px finds them as a 60-megapixel frame with thousands of 2 px stars
/// does. A candidate must have a star's profile: a lone pixel towering over its neighbours (a
/// hot pixel, a cosmic-ray hit) or a pair of them is no star, whatever its brightness.
///
/// `size` of a star is 4 + log2(flux over the median flux of the stars kept) / 4: it ranks
/// the stars by brightness and stays the same in every frame of a series when thin cloud dims
/// the whole frame. `maxBrightness` is the star's peak above the sky.
/// Whether the pixel at `peak` of `residual` (CV_32FC1, the sky taken away, with `peak`'s 8
/// neighbours inside) has a star's profile rather than a lone pixel's: a hot pixel or a
/// cosmic-ray hit stands alone, or as a pair, above a flat sky. A peak under 4 × `noise` is all
/// noise, wide faint stars' tops included, and tells nothing: it counts as a star.
bool hasStarProfile(const cv::Mat &residual, cv::Point peak, double noise);

std::vector<Star> alignmentStars(const cv::Mat &pixels, std::size_t limit,
                                 FrameSkyMeasure *measured = nullptr, double unit = 1);

} // namespace orbiscribe
