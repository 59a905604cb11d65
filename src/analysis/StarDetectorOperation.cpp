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

void refineStarCentres(std::vector<Star> &stars, const cv::Mat &grey)
{
    for (Star &star : stars) {
        const int radius = std::max(4, int(std::ceil(star.size)));
        const int cx = int(std::lround(star.x));
        const int cy = int(std::lround(star.y));
        if (cx - radius < 0 || cy - radius < 0 || cx + radius >= grey.cols ||
            cy + radius >= grey.rows)
            continue;
        const cv::Mat window =
            grey(cv::Rect(cx - radius, cy - radius, 2 * radius + 1, 2 * radius + 1));
        // The sky is the median of the window's rim.
        std::vector<float> rim;
        for (int i = 0; i < window.cols; ++i) {
            rim.push_back(window.at<float>(0, i));
            rim.push_back(window.at<float>(window.rows - 1, i));
        }
        for (int j = 1; j + 1 < window.rows; ++j) {
            rim.push_back(window.at<float>(j, 0));
            rim.push_back(window.at<float>(j, window.cols - 1));
        }
        std::ranges::nth_element(rim, rim.begin() + std::ptrdiff_t(rim.size() / 2));
        const double sky = rim[rim.size() / 2];
        double weight = 0;
        double sumX = 0;
        double sumY = 0;
        for (int j = 0; j < window.rows; ++j)
            for (int i = 0; i < window.cols; ++i) {
                const double value = double(window.at<float>(j, i)) - sky;
                if (value <= 0)
                    continue;
                weight += value;
                sumX += value * i;
                sumY += value * j;
            }
        if (!(weight > 0))
            continue;
        star.x = cx - radius + sumX / weight;
        star.y = cy - radius + sumY / weight;
    }
}

static std::expected<cv::Mat, TransformError> greyPixels(const Image &image)
{
    const auto pixels = image.pixels();
    if (!pixels)
        return std::unexpected(TransformError::unableToProcessImage);
    try {
        cv::Mat grey;
        if (pixels->channels() == 3)
            cv::cvtColor(*pixels, grey, cv::COLOR_RGB2GRAY);
        else
            grey = *pixels;
        return grey;
    } catch (const cv::Exception &) {
        return std::unexpected(TransformError::unableToProcessImage);
    } catch (const std::bad_alloc &) {
        return std::unexpected(TransformError::unableToProcessImage);
    }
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
    if (stars.size() > maximumAlignmentStars)
        stars.resize(maximumAlignmentStars);
    if (refineCentres_) {
        const auto grey = greyPixels(image_);
        if (!grey)
            return std::unexpected(grey.error());
        refineStarCentres(stars, *grey);
    }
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
