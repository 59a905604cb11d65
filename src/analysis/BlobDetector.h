// A faster blob detector that finds exactly what OpenCV's SimpleBlobDetector finds.
#pragma once

#include <opencv2/features2d.hpp>

#include <vector>

namespace orbiscribe {

/// The key points cv::SimpleBlobDetector would find in `grey` (CV_8UC1) with `parameters`, in
/// the same order and with the same values. Supports the options the star detection uses:
/// area and circularity filters; colour, inertia and convexity filters off. Throws what the
/// library throws; callers wrap it like the library call it replaces.
///
/// Why it is faster: each threshold level only looks inside the regions that were bright at
/// the level below (a brighter level can only shrink them), levels that round to the same
/// 8-bit threshold share one contour search, levels above the brightest pixel find nothing,
/// and the grouping of centres across levels searches a grid instead of every group. Buffers
/// are reused, so the levels make no large allocations.
std::vector<cv::KeyPoint> detectBlobs(const cv::Mat &grey,
                                      const cv::SimpleBlobDetector::Params &parameters);

/// Whether detectBlobs supports these parameters (otherwise use the library detector).
bool detectBlobsSupports(const cv::SimpleBlobDetector::Params &parameters);

} // namespace orbiscribe
