// Star and triangle stages of the star alignment.
#include "analysis/StarDetectorOperation.h"

#include "analysis/OpenCVHelpers.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <new>

namespace orbiscribe {

StarDetectorOperation::StarDetectorOperation(Image image, bool refineCentres)
    : image_(std::move(image))
    , refineCentres_(refineCentres)
{}

// Brightness of a pixel of a CV_32FC3 (R,G,B) or CV_32FC1 matrix, with the grey weights.
static float brightness(const cv::Mat &pixels, int x, int y)
{
    if (pixels.channels() == 1)
        return pixels.at<float>(y, x);
    const cv::Vec3f &rgb = pixels.at<cv::Vec3f>(y, x);
    return 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
}

// The sky under a star: the median of a square ring around it.
static double localSky(const cv::Mat &pixels, int cx, int cy, int radius)
{
    std::vector<float> ring;
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x)
            if (std::max(std::abs(x - cx), std::abs(y - cy)) == radius)
                ring.push_back(brightness(pixels, x, y));
    std::ranges::nth_element(ring, ring.begin() + std::ptrdiff_t(ring.size() / 2));
    return ring[ring.size() / 2];
}

std::vector<Star> refinedStarCentres(const std::vector<Star> &stars, const cv::Mat &pixels,
                                     std::size_t limit)
{
    std::vector<Star> refined;
    // A Gaussian-weighted centroid, iterated with the weight centred on the last estimate: its
    // fixed point is the centre of a symmetric star, wherever the detector's whole-pixel
    // estimate started it.
    constexpr int radius = 6;
    constexpr int skyRadius = 9;
    constexpr double weightSigma = 2.0;
    for (Star star : stars) {
        if (refined.size() >= limit)
            break;
        double cx = star.x;
        double cy = star.y;
        bool converged = false;
        for (int iteration = 0; iteration < 20 && !converged; ++iteration) {
            const int ix = int(std::lround(cx));
            const int iy = int(std::lround(cy));
            if (ix - skyRadius < 0 || iy - skyRadius < 0 || ix + skyRadius >= pixels.cols ||
                iy + skyRadius >= pixels.rows)
                break;
            const double sky = localSky(pixels, ix, iy, skyRadius);
            double weight = 0;
            double sumX = 0;
            double sumY = 0;
            for (int y = iy - radius; y <= iy + radius; ++y) {
                for (int x = ix - radius; x <= ix + radius; ++x) {
                    const double value = double(brightness(pixels, x, y)) - sky;
                    if (value <= 0)
                        continue;
                    const double dx = x - cx;
                    const double dy = y - cy;
                    const double w =
                        value * std::exp(-(dx * dx + dy * dy) / (2 * weightSigma * weightSigma));
                    weight += w;
                    sumX += w * x;
                    sumY += w * y;
                }
            }
            if (!(weight > 0))
                break;
            const double nx = sumX / weight;
            const double ny = sumY / weight;
            // A centre that wanders off is a blend or noise: keep the detector's.
            if (std::hypot(nx - star.x, ny - star.y) > radius)
                break;
            converged = std::hypot(nx - cx, ny - cy) < 0.001;
            cx = nx;
            cy = ny;
            // The detector can report one star twice (two candidates refined to one spot):
            // the later copy goes.
            const bool seen = std::ranges::any_of(refined, [&](const Star &kept) {
                return std::hypot(kept.x - cx, kept.y - cy) < 1.5;
            });
            if (converged && !seen) {
                star.x = cx;
                star.y = cy;
                refined.push_back(star);
            }
        }
    }
    return refined;
}

StarDetectorOperation::OptionalResult StarDetectorOperation::calculateResult()
{
    if (isCancelled())
        return std::nullopt;
    const auto points = starsAtMost(image_, int(maximumAlignmentStars), 0);
    if (!points)
        return std::unexpected(points.error());
    if (points->empty())
        return std::unexpected(TransformError::insufficientData);
    if (isCancelled())
        return std::nullopt;
    std::vector<Star> stars;
    stars.reserve(points->size());
    for (const QXPoint &point : *points)
        stars.push_back({point.x, point.y, point.diameter, point.maxBrightness});
    std::ranges::stable_sort(stars, std::greater<>(), &Star::size);
    if (refineCentres_) {
        const auto pixels = image_.pixels();
        if (!pixels || (pixels->type() != CV_32FC3 && pixels->type() != CV_32FC1))
            return std::unexpected(TransformError::unableToProcessImage);
        // Largest first, as many as are kept: only those need refining.
        stars = refinedStarCentres(stars, *pixels, maximumAlignmentStars);
        if (stars.empty())
            return std::unexpected(TransformError::insufficientData);
    }
    if (stars.size() > maximumAlignmentStars)
        stars.resize(maximumAlignmentStars);
    // A long series of large frames must not sit in memory at once; the next reader decodes.
    image_.releasePixels();
    return stars;
}

ConstellationOperation::ConstellationOperation(
    std::shared_ptr<StarDetectorOperation> starDetectorOperation)
    : starDetectorOperation_(std::move(starDetectorOperation))
{}

ConstellationOperation::OptionalResult ConstellationOperation::calculateResult()
{
    if (!starDetectorOperation_ || !starDetectorOperation_->result())
        return std::nullopt;
    const auto &stars = *starDetectorOperation_->result();
    if (!stars)
        return std::unexpected(stars.error());
    return allConstellations(*stars);
}

} // namespace orbiscribe
