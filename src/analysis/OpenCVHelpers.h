// Computer-vision functions over images: rendering to matrices, star detection, line finding.
#pragma once

#include "analysis/CartesianLine.h"
#include "analysis/QXPoint.h"
#include "analysis/TransformError.h"
#include "platform/imaging/Image.h"

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <expected>
#include <optional>
#include <vector>

namespace orbiscribe {

// Every function here runs on the caller's thread and shares nothing between calls. Matrix
// arguments are never modified. A failure of the computer-vision library (an exception, a
// failed allocation included) is written to standard error as "Error:\n\n<message>\n\n" and
// comes back as TransformError::unableToProcessImage: nothing here throws.
//
// Coordinates are those of the rendered matrix: x the column from the left, y the row from the
// top. Key points made here have angle -1, response 0, octave 0 and class id -1.

template <typename T> using VisionResult = std::expected<T, TransformError>;

/// The whole pixels of `region` that lie in an image of `extent`: columns and rows from its
/// floored origin to its ceiled far edge. None when the region misses the image.
std::optional<cv::Rect> regionPixels(const Rect &region, Size extent);

/// The key point that the precise location answers for a rejected candidate: (-1, -1), size 0.
cv::KeyPoint noStarMarker();
bool isNoStarMarker(const cv::KeyPoint &point);

/// The whole image as 8-bit R,G,B,A (alpha 255), the colour matrix everything starts from.
[[nodiscard]] VisionResult<cv::Mat> cvMat(const Image &image);
/// The whole image as 8-bit grey.
[[nodiscard]] VisionResult<cv::Mat> cvMatGrayscale(const Image &image);

/// The stars of the image, in the rough detector's order. Algorithm 0 is the blob detector,
/// 1 the difference image; any other value finds nothing. maxStars limits nothing: the caller
/// applies its own cap. Every point has maxBrightness 0.
[[nodiscard]] VisionResult<std::vector<QXPoint>> starsAtMost(const Image &image, int maxStars,
                                                             int algorithm);

/// The blob detector's settings for stars: blobs of 12 to 8000 pixels, nearly round, brighter
/// than minThreshold, with levels thresholdStep / 2 apart.
cv::SimpleBlobDetector::Params starBlobParameters(double minThreshold, double thresholdStep);

/// Candidates of the blob detector in `grey` (CV_8UC1) after a 9 x 9 Gaussian blur. Fails on a
/// threshold step of 0, as a uniform frame gives.
[[nodiscard]] VisionResult<std::vector<cv::KeyPoint>>
roughStarDetectionUsingOpenCVSimpleBlobDetector(const cv::Mat &grey, double minThreshold,
                                                double thresholdStep);

/// Candidates from the image minus its blurred self, in grey-image pixels: each key point is
/// the centre of a merged group of bright cells, its size the group's side.
[[nodiscard]] VisionResult<std::vector<cv::KeyPoint>>
roughStarDetectionUsingCIImageDifferenceOfGaussians(const Image &image, double threshold);

/// Refines a rough candidate in `grey`; the no-star marker when its window does not fit in the
/// image (logged) or its peak is less than 3 deviations above the mean.
[[nodiscard]] VisionResult<cv::KeyPoint> preciseStarLocation(const cv::Mat &grey,
                                                             const cv::KeyPoint &roughLocation,
                                                             double imageMean, double imageStdev);
[[nodiscard]] VisionResult<cv::KeyPoint>
gaussianPreciseStarAlignment(const cv::Mat &grey, const cv::KeyPoint &roughLocation,
                             double imageMean, double imageStdev);

/// `amount` successive Gaussian blurs of `kernelSize` (at least one).
[[nodiscard]] VisionResult<cv::Mat> repeatedGaussian(const cv::Mat &matrix, int kernelSize,
                                                     int amount);

/// Mean column and row (truncated) of the pixels of `grey` (CV_8UC1) at or above atLeast - 1;
/// `fallback` when there are none.
cv::Point centerOf(const cv::Mat &grey, double atLeast, cv::Point fallback);

/// Square root of the number of pixels of `grey` (CV_8UC1) at or above the cutoff; `fallback`
/// when there are none.
double size(const cv::Mat &grey, double brightnessCutoff, float fallback);

/// Square root of the area of the star at `peak`: the pixels of `blurred` (CV_8UC1) at or above
/// `skyCutoff` that join the peak, eight-connected. Grows with the star's brightness, as a
/// star's image does; `fallback` when the peak itself is below the cutoff.
double isophotalSize(const cv::Mat &blurred, double skyCutoff, cv::Point peak, float fallback);

/// Median level of `grey` (CV_8UC1): the sky of a window that is mostly sky.
double medianLevel(const cv::Mat &grey);

/// Line segments of the image: inverted, Canny edges, probabilistic Hough transform.
[[nodiscard]] VisionResult<std::vector<CartesianLine>> houghLines(const Image &image);
/// One line per segment of the probabilistic Hough transform of `edges`, in the library's order.
/// A vertical segment has an infinite slope, a single-point one a NaN slope.
[[nodiscard]] VisionResult<std::vector<CartesianLine>>
probabilisticHoughLines(const cv::Mat &edges);
/// One line per peak of the standard Hough transform of `edges`.
[[nodiscard]] VisionResult<std::vector<CartesianLine>> classicHoughLines(const cv::Mat &edges);

/// Up to maxStars peaks of `grey` above minThreshold, each flood-filled away once found. Empty
/// when maxStars or minThreshold is not above 0 (a threshold of 0 would never stop).
[[nodiscard]] VisionResult<std::vector<cv::KeyPoint>>
detectStars(const cv::Mat &grey, double minThreshold, int maxStars);

/// Refines a candidate from the contours of its thresholded window; the candidate unchanged
/// when there is no contour, a failure when the window does not fit in the image.
[[nodiscard]] VisionResult<cv::KeyPoint>
thresholdPreciseStarAlignment(const cv::Mat &grey, const cv::KeyPoint &roughLocation,
                              double imageMean, double imageStdev);

/// Centre (rounded) of the widest contour of `grey` thresholded at the cutoff; `fallback` when
/// there is no contour.
[[nodiscard]] VisionResult<cv::Point> thresholdCenter(const cv::Mat &grey, double brightnessCutoff,
                                                      cv::Point fallback);

/// Fits the sky of the first channel of `colour` (CV_8UC4) by least squares, logs the fit's
/// description, and returns a copy of `colour` unchanged.
[[nodiscard]] VisionResult<cv::Mat> removeLightPollution(const cv::Mat &colour);
/// Least-squares x of [channel | 1] x = diag(starMask) (both CV_32FC1).
[[nodiscard]] VisionResult<cv::Mat> removeLightPollutionSingleChannel(const cv::Mat &channel,
                                                                      const cv::Mat &starMask);
/// The matrix as an image: 1-byte elements as grey, 3-byte elements as R,G,B; none for any other
/// element size, which has no 8-bit layout without alpha.
std::optional<Image> uiImageFromCVMat(const cv::Mat &matrix);

} // namespace orbiscribe
