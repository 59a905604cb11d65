// Computer-vision functions over images: rendering to matrices, star detection, line finding.
#include "analysis/OpenCVHelpers.h"

#include "analysis/BlobDetector.h"
#include "analysis/ZNTSubtractionFilter.h"
#include "platform/imaging/Geometry.h"

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <type_traits>

namespace orbiscribe {

// Library failures go to the console, as the image functions have no logger of their own.
static void logLibraryFailure(const char *message)
{
    // Standard error is unbuffered, so each message appears at once, set off by a heading line and
    // blank lines from whatever else the console shows.
    std::fprintf(stderr, "Error:\n\n%s\n\n", message);
}

// The one place where library exceptions stop: the work's value, or unableToProcessImage.
template <typename Work>
static auto guarded(Work &&work) -> VisionResult<std::invoke_result_t<Work>>
{
    // Both catch branches fall through to the single unexpected return below, so every caught
    // failure, whatever its type, maps to the same error value.
    try {
        // Chosen at compile time: a work that returns nothing yields an empty success
        // (VisionResult<void>) instead of trying to return a void expression.
        if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
            work();
            return {};
        } else {
            return work();
        }
    } catch (const std::exception &exception) {
        logLibraryFailure(exception.what());
    } catch (...) {
        logLibraryFailure("unknown exception");
    }
    return std::unexpected(TransformError::unableToProcessImage);
}

// Clipping comes before rounding, so the result never reaches past the image. Region (-3.5, 2.2,
// 10 x 5) in a 4 x 4 extent clips to x 0..4 and y 2.2..4, which rounds to cv::Rect(0, 2, 4 x 2).
std::optional<cv::Rect> regionPixels(const Rect &region, Size extent)
{
    const Rect visible = region.intersection(Rect{{0, 0}, extent});
    const int left = static_cast<int>(std::floor(visible.minX()));
    const int top = static_cast<int>(std::floor(visible.minY()));
    const int right = static_cast<int>(std::ceil(visible.maxX()));
    const int bottom = static_cast<int>(std::ceil(visible.maxY()));
    // A clip that rounds to no whole column or row is reported as no pixels rather than as a
    // zero-size cv::Rect.
    if (right <= left || bottom <= top)
        return std::nullopt;
    return cv::Rect(left, top, right - left, bottom - top);
}

cv::KeyPoint noStarMarker()
{
    // Refined locations are a window origin plus an offset, and liesWithin forbids negative
    // origins, so a real result never equals (-1, -1).
    return cv::KeyPoint(-1.0f, -1.0f, 0.0f);
}

bool isNoStarMarker(const cv::KeyPoint &point)
{
    // Exact float comparison is sound here: the marker's coordinates are set exactly and are never
    // computed.
    return point.pt.x == -1.0f && point.pt.y == -1.0f;
}

// A decode or render failure is the image's own (it reports no exception); a failed allocation
// of the 8-bit matrix is caught like any library failure.
static VisionResult<cv::Mat> rendered(const Image &image,
                                      std::expected<cv::Mat, ImageError> (Image::*render)() const)
{
    // The lambda returns the render's own expected, and guarded wraps it once more. The outer
    // check catches a library exception, the inner one the image's ImageError, and both become
    // unableToProcessImage.
    const auto matrix = guarded([&] { return (image.*render)(); });
    if (!matrix || !*matrix)
        return std::unexpected(TransformError::unableToProcessImage);
    // The double dereference unwraps the guarded layer and then the render's layer.
    return **matrix;
}

VisionResult<cv::Mat> cvMat(const Image &image)
{
    return rendered(image, &Image::renderRGBA8);
}

VisionResult<cv::Mat> cvMatGrayscale(const Image &image)
{
    return rendered(image, &Image::renderGray8);
}

// ---- Star list -----------------------------------------------------------------------------

struct GreyStatistics
{
    // Both values are Euclidean lengths over the first three scalar components. For one-channel
    // grey input the other components are 0, so they are simply that channel's mean and deviation.
    double mean = 0;
    double stdev = 0;
};

// Conversion code 6 is blue-green-red to grey, applied to R,G,B,A as it stands: channel 0 (red)
// gets the weight 0.114 and channel 2 (blue) 0.299. Kept so that thresholds match stored runs.
static VisionResult<cv::Mat> greyFromColour(const cv::Mat &colour)
{
    return guarded([&] {
        cv::Mat grey;
        cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
        return grey;
    });
}

static double lengthOfFirstThree(const cv::Scalar &scalar)
{
    // The fourth component (alpha for colour input) is left out. Mean and deviation are never
    // negative, so for a grey matrix this is just component 0.
    return std::sqrt(scalar[0] * scalar[0] + scalar[1] * scalar[1] + scalar[2] * scalar[2]);
}

static VisionResult<GreyStatistics> statisticsOf(const cv::Mat &grey)
{
    return guarded([&] {
        cv::Scalar mean;
        cv::Scalar stdev;
        cv::meanStdDev(grey, mean, stdev);
        return GreyStatistics{lengthOfFirstThree(mean), lengthOfFirstThree(stdev)};
    });
}

static VisionResult<std::vector<cv::KeyPoint>> roughCandidates(const Image &image,
                                                               const cv::Mat &grey,
                                                               const GreyStatistics &statistics,
                                                               int algorithm)
{
    // Three deviations above the mean: with mean 20 and deviation 8, a candidate must reach 44.
    const double threshold = statistics.mean + 3 * statistics.stdev;
    switch (algorithm) {
    case 0:
        // The deviation doubles as the threshold step and is halved inside starBlobParameters. A
        // uniform frame has deviation 0 and so a step of 0, which the header notes as a failure.
        return roughStarDetectionUsingOpenCVSimpleBlobDetector(grey, threshold, statistics.stdev);
    case 1:
        return roughStarDetectionUsingCIImageDifferenceOfGaussians(image, threshold);
    }
    // An unknown algorithm number is not an error: it yields an empty candidate list and therefore
    // no stars.
    return std::vector<cv::KeyPoint>{};
}

VisionResult<std::vector<QXPoint>> starsAtMost(const Image &image, int /*maxStars*/, int algorithm)
{
    // Each stage returns at once with that stage's error. A failure while rendering, converting,
    // measuring or detecting ends the search with no partial list.
    const auto colour = cvMat(image);
    if (!colour)
        return std::unexpected(colour.error());
    const auto grey = greyFromColour(*colour);
    if (!grey)
        return std::unexpected(grey.error());
    const auto statistics = statisticsOf(*grey);
    if (!statistics)
        return std::unexpected(statistics.error());
    const auto candidates = roughCandidates(image, *grey, *statistics, algorithm);
    if (!candidates)
        return std::unexpected(candidates.error());

    std::vector<QXPoint> stars;
    // The candidate count is an upper bound, because rejected candidates are skipped below.
    stars.reserve(candidates->size());
    for (const cv::KeyPoint &candidate : *candidates) {
        // A failure while refining any one candidate discards every star already collected.
        const auto refined =
            preciseStarLocation(*grey, candidate, statistics->mean, statistics->stdev);
        if (!refined)
            return std::unexpected(refined.error());
        if (isNoStarMarker(*refined))
            continue;
        // The refined size is used whenever it is non-zero; the rough detector's size stands in
        // only for an exact zero.
        const double diameter = refined->size == 0 ? candidate.size : refined->size;
        stars.push_back({refined->pt.x, refined->pt.y, diameter, /*maxBrightness=*/0});
    }
    return stars;
}

cv::SimpleBlobDetector::Params starBlobParameters(double minThreshold, double thresholdStep)
{
    cv::SimpleBlobDetector::Params parameters;
    // With a deviation of 8 the step is 4, so from a minimum of 44 the detector tests levels 44,
    // 48, ... 252: 53 binary images.
    parameters.thresholdStep = static_cast<float>(0.5 * thresholdStep);
    parameters.minThreshold = static_cast<float>(minThreshold);
    parameters.maxThreshold = 255;
    // A blob must be found at two or more threshold levels, so one seen at a single level is
    // dropped.
    parameters.minRepeatability = 2;
    // Blob centres closer than 10 pixels across levels are grouped as one blob.
    parameters.minDistBetweenBlobs = 10;
    parameters.filterByColor = false;
    parameters.filterByArea = true;
    // For a round blob, 12 to 8000 pixels is a diameter of about 4 to 101 pixels.
    parameters.minArea = 12;
    parameters.maxArea = 8000;
    parameters.filterByCircularity = true;
    // Circularity is 4πA/P²: 1 for a circle, and a square scores about 0.785, so square blobs
    // fail.
    parameters.minCircularity = 0.8f;
    parameters.maxCircularity = 1.0f;
    parameters.filterByInertia = false;
    parameters.filterByConvexity = false;
    return parameters;
}

VisionResult<std::vector<cv::KeyPoint>>
roughStarDetectionUsingOpenCVSimpleBlobDetector(const cv::Mat &grey, double minThreshold,
                                                double thresholdStep)
{
    return guarded([&] {
        cv::Mat blurred;
        // A sigma of 0 is computed from the 9 x 9 kernel as 0.3 * ((9 - 1) * 0.5 - 1) + 0.8 = 1.7.
        // The reflected border mirrors without repeating the edge pixel.
        cv::GaussianBlur(grey, blurred, cv::Size(9, 9), 0, 0, cv::BORDER_REFLECT_101);

        const auto parameters = starBlobParameters(minThreshold, thresholdStep);

        // detectBlobs finds exactly the library detector's key points, several times faster.
        return detectBlobs(blurred, parameters);
    });
}

// ---- Difference-image candidates -----------------------------------------------------------

// Each bright pixel of the half-size difference is a cell of 10 x 10 units; 10 units are one
// half-size pixel, so 5 units are one pixel of the grey image.
static constexpr double cellSide = 10;
static constexpr double unitsPerPixel = 5;

// Besides a real overlap, a cell touches when its origin lies within the larger width and height
// of the rectangle's origin. A cell at (10, 10) and a 10 x 10 rectangle at (0, 0) share only a
// corner, yet 10 <= 10 on both axes, so diagonal neighbours merge.
static bool touches(const Rect &cell, const Rect &merged)
{
    if (cell.intersects(merged))
        return true;
    return std::fabs(cell.origin.x - merged.origin.x) <=
               std::max(cell.size.width, merged.size.width) &&
           std::fabs(cell.origin.y - merged.origin.y) <=
               std::max(cell.size.height, merged.size.height);
}

// Merges each bright cell into the first rectangle it touches; rectangles never merge with each
// other. A cell's x comes from the row index and its y from the column index.
static std::vector<Rect> mergedBrightCells(const cv::Mat &grid, double threshold)
{
    // Rectangles keep the order in which their first cell is met in the row-major scan; candidates
    // inherit that order.
    std::vector<Rect> merged;
    for (int row = 0; row < grid.rows; ++row) {
        const auto *values = grid.ptr<std::uint8_t>(row);
        for (int column = 0; column < grid.cols; ++column) {
            // The value must strictly exceed the threshold: with 44, a cell needs 45 or more, and
            // a threshold of 255 or above admits no cell.
            if (!(values[column] > threshold))
                continue;
            // The cell at row 3, column 7 spans x 30..40 and y 70..80.
            const Rect cell{{cellSide * row, cellSide * column}, {cellSide, cellSide}};
            // Only the first touching rectangle grows. A cell that touches two rectangles joins
            // the earlier one, and the two stay separate even if they now overlap.
            auto touched = std::ranges::find_if(
                merged, [&](const Rect &rectangle) { return touches(cell, rectangle); });
            if (touched == merged.end())
                merged.push_back(cell);
            else
                *touched = touched->united(cell);
        }
    }
    return merged;
}

// Centre of a merged rectangle in grey-image pixels (x a column, y a row), and its side.
static cv::KeyPoint keyPointOf(const Rect &merged)
{
    // A lone cell at row 3, column 7 has midY 75 and midX 35, so the key point is (15, 7) with
    // side sqrt(100) / 5 = 2. That is where the half-size pixel (7.5, 3.5) lies at full size.
    const double column = merged.midY() / unitsPerPixel;
    const double row = merged.midX() / unitsPerPixel;
    // The side is the geometric mean of width and height: a 20 x 10 unit group gives sqrt(200) / 5
    // ≈ 2.83.
    const double side = std::sqrt(merged.width() * merged.height()) / unitsPerPixel;
    return cv::KeyPoint(static_cast<float>(column), static_cast<float>(row),
                        static_cast<float>(side));
}

// The image's luma (Rec. 709 weights), as a saturation of 0 leaves it.
static cv::Mat desaturated(const cv::Mat &pixels)
{
    // Single-channel input is returned as is; the returned header shares its data.
    if (pixels.channels() == 1)
        return pixels;
    cv::Mat grey;
    // The weights apply to channels 0, 1 and 2 in that order, so channel 0 is taken as red.
    cv::transform(pixels, grey, cv::Matx13f(0.2126f, 0.7152f, 0.0722f));
    return grey;
}

VisionResult<std::vector<cv::KeyPoint>>
roughStarDetectionUsingCIImageDifferenceOfGaussians(const Image &image, double threshold)
{
    const auto grid = guarded([&] {
        const auto pixels = image.pixels();
        // An image without pixels gives an empty grid, and so an empty candidate list rather than
        // an error.
        if (!pixels)
            return cv::Mat();
        const cv::Mat flat = desaturated(*pixels);
        cv::Mat blurred;
        // A radius of 10 is the blur's standard deviation; edges repeat, so the border of the
        // frame does not turn bright in the difference.
        cv::GaussianBlur(flat, blurred, cv::Size(0, 0), 10, 10, cv::BORDER_REPLICATE);

        ZNTSubtractionFilter subtraction;
        subtraction.minuendImage = Image::fromMat(flat);
        subtraction.subtrahendImage = Image::fromMat(blurred);
        const std::optional<Image> difference = subtraction.outputImage();
        cv::Mat cells;
        // No output from the subtraction likewise gives an empty grid and no candidates.
        if (!difference)
            return cells;
        cv::Mat half;
        // Area interpolation averages each 2 x 2 block, so each grid cell covers two by two grey
        // pixels, matching 10 units at 5 units per pixel. If pixels() holds nothing, value()
        // throws, and guarded turns that into unableToProcessImage.
        cv::resize(difference->pixels().value(), half, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
        // 8-bit grey as rendering gives it: negative differences become 0.
        half.convertTo(cells, CV_8U, 255.0);
        return cells;
    });
    if (!grid)
        return std::unexpected(grid.error());

    std::vector<cv::KeyPoint> candidates;
    // The threshold comes from the grey image's statistics but is applied to the 8-bit difference
    // grid.
    for (const Rect &merged : mergedBrightCells(*grid, threshold))
        candidates.push_back(keyPointOf(merged));
    return candidates;
}

// ---- Precise location ----------------------------------------------------------------------

VisionResult<cv::KeyPoint> preciseStarLocation(const cv::Mat &grey,
                                               const cv::KeyPoint &roughLocation, double imageMean,
                                               double imageStdev)
{
    return gaussianPreciseStarAlignment(grey, roughLocation, imageMean, imageStdev);
}

static bool liesWithin(const cv::Rect &window, const cv::Mat &matrix)
{
    // The right and bottom tests use subtraction (width <= cols - x), so the sum x + width is
    // never formed and cannot overflow.
    return window.x >= 0 && window.y >= 0 && window.width >= 0 && window.height >= 0 &&
           window.width <= matrix.cols - window.x && window.height <= matrix.rows - window.y;
}

static std::string windowOutsideMessage(const cv::Rect &window, const cv::Mat &matrix)
{
    // snprintf truncates to the buffer rather than overrunning it; the fixed text plus six
    // integers fits well within 160 bytes.
    char text[160];
    std::snprintf(text, sizeof text, "star window (%d, %d, %d x %d) lies outside the %d x %d image",
                  window.x, window.y, window.width, window.height, matrix.cols, matrix.rows);
    return text;
}

// Peaks less than this many deviations above the mean are noise, not stars.
static constexpr double minimumPeakDeviations = 3;
// A star's area ends this many deviations above its sky: below every accepted peak, and far
// enough above the blurred noise that noise never joins a star.
static constexpr double skyCutoffDeviations = 2;

VisionResult<cv::KeyPoint> gaussianPreciseStarAlignment(const cv::Mat &grey,
                                                        const cv::KeyPoint &roughLocation,
                                                        double imageMean, double imageStdev)
{
    // A rough size of 5 gives 20, raised to 32, so a 64 x 64 window. For a candidate at (100.6,
    // 50.2) that window is (68, 18, 64 x 64); a size of 10 gives 80 x 80.
    const float halfSide = std::max(std::ceil(roughLocation.size) * 4.0f, 32.0f);
    const float left = std::floor(roughLocation.pt.x - halfSide);
    const float top = std::floor(roughLocation.pt.y - halfSide);
    const cv::Rect window(static_cast<int>(left), static_cast<int>(top),
                          static_cast<int>(2 * halfSide), static_cast<int>(2 * halfSide));
    // A window that crosses the image border rejects the candidate, with a log line but without
    // failing the whole search.
    if (!liesWithin(window, grey)) {
        logLibraryFailure(windowOutsideMessage(window, grey).c_str());
        return noStarMarker();
    }
    // The window is a view into grey, not a copy.
    const cv::Mat starWindow = grey(window);

    // A single 5 x 5 pass; its sigma works out as 0.3 * ((5 - 1) * 0.5 - 1) + 0.8 = 1.1.
    const auto blurred = repeatedGaussian(starWindow, 5, 1);
    if (!blurred)
        return std::unexpected(blurred.error());
    struct Peak
    {
        double maximum = 0;
        cv::Point location;
    };
    const auto peak = guarded([&] {
        Peak found;
        cv::minMaxLoc(*blurred, nullptr, &found.maximum, nullptr, &found.location);
        return found;
    });
    if (!peak)
        return std::unexpected(peak.error());

    // Written as "not at least" so that a NaN score (a flat frame) is a rejection too.
    const double deviations = (peak->maximum - imageMean) / imageStdev;
    if (!(deviations >= minimumPeakDeviations))
        return noStarMarker();

    // The star's size is its area above the local sky, which ranks stars by brightness the same
    // way in every frame. The area within one deviation of the peak measured the noise on the
    // star's top instead (a handful of pixels for faint and bright stars alike), so the largest
    // stars of two frames of one field were different stars, and gamma-encoded raw frames
    // matched too few of them to align.
    const double skyCutoff = medianLevel(*blurred) + skyCutoffDeviations * imageStdev;
    // The rough size is used only when the peak pixel itself is below the cutoff, for instance
    // when the local sky is much brighter than the frame's mean.
    const double starSize =
        isophotalSize(*blurred, skyCutoff, peak->location, /*fallback=*/roughLocation.size);
    // The centre is computed in the unblurred window, over pixels near the blurred peak's value,
    // and then offset by the window origin. (30, 33) in a window at (68, 18) becomes (98, 51).
    const cv::Point centre = centerOf(starWindow, peak->maximum, peak->location);
    return cv::KeyPoint(left + static_cast<float>(centre.x), top + static_cast<float>(centre.y),
                        static_cast<float>(starSize));
}

VisionResult<cv::Mat> repeatedGaussian(const cv::Mat &matrix, int kernelSize, int amount)
{
    // The loop starts at pass 1, so an amount of 0 or less still blurs once.
    return guarded([&] {
        cv::Mat blurred;
        cv::GaussianBlur(matrix, blurred, cv::Size(kernelSize, kernelSize), 0, 0,
                         cv::BORDER_REFLECT_101);
        for (int pass = 1; pass < amount; ++pass) {
            cv::Mat again;
            cv::GaussianBlur(blurred, again, cv::Size(kernelSize, kernelSize), 0, 0,
                             cv::BORDER_REFLECT_101);
            // Each pass blurs into a fresh matrix, which keeps the source and destination of every
            // blur apart.
            blurred = again;
        }
        return blurred;
    });
}

cv::Point centerOf(const cv::Mat &grey, double atLeast, cv::Point fallback)
{
    // An empty matrix or one of any type other than 8-bit single channel yields the fallback
    // without scanning.
    if (grey.empty() || grey.type() != CV_8UC1)
        return fallback;
    // With a non-integer limit the step down admits whole values: for atLeast 200.4 the level is
    // 199.4, so pixels of 200 and up count.
    const double level = atLeast - 1;
    double columnSum = 0;
    double rowSum = 0;
    std::size_t count = 0;
    for (int row = 0; row < grey.rows; ++row) {
        const auto *values = grey.ptr<std::uint8_t>(row);
        for (int column = 0; column < grey.cols; ++column) {
            if (values[column] < level)
                continue;
            columnSum += column;
            rowSum += row;
            ++count;
        }
    }
    if (count == 0)
        return fallback;
    const double total = static_cast<double>(count);
    // Each mean is truncated toward zero: a mean column of 30.8 becomes 30.
    return {static_cast<int>(columnSum / total), static_cast<int>(rowSum / total)};
}

double size(const cv::Mat &grey, double brightnessCutoff, float fallback)
{
    if (grey.type() != CV_8UC1)
        return fallback;
    std::size_t count = 0;
    for (int row = 0; row < grey.rows; ++row) {
        const auto *values = grey.ptr<std::uint8_t>(row);
        for (int column = 0; column < grey.cols; ++column)
            count += values[column] >= brightnessCutoff ? 1 : 0;
    }
    if (count == 0)
        return fallback;
    // A count of 49 pixels gives a size of 7.
    return std::sqrt(static_cast<double>(count));
}

double isophotalSize(const cv::Mat &blurred, double skyCutoff, cv::Point peak, float fallback)
{
    // A peak outside the matrix, or a matrix of another type, returns the fallback before anything
    // is indexed.
    if (blurred.type() != CV_8UC1 || !cv::Rect(0, 0, blurred.cols, blurred.rows).contains(peak))
        return fallback;
    if (blurred.at<std::uint8_t>(peak) < skyCutoff)
        return fallback;
    // There is one flag per pixel, indexed row-major as y * cols + x, the same index used for
    // every neighbour below.
    std::vector<std::uint8_t> reached(blurred.total(), 0);
    // The pending list is a stack, so the fill runs depth first. Pixels are flagged when pushed,
    // so each one is pushed, and counted, at most once.
    std::vector<cv::Point> pending{peak};
    reached[std::size_t(peak.y) * std::size_t(blurred.cols) + std::size_t(peak.x)] = 1;
    std::size_t count = 0;
    while (!pending.empty()) {
        const cv::Point point = pending.back();
        pending.pop_back();
        ++count;
        // These are the eight neighbours. dx = dy = 0 is the point itself, which is already
        // flagged and so skipped.
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const cv::Point next(point.x + dx, point.y + dy);
                if (next.x < 0 || next.y < 0 || next.x >= blurred.cols || next.y >= blurred.rows)
                    continue;
                const std::size_t index =
                    std::size_t(next.y) * std::size_t(blurred.cols) + std::size_t(next.x);
                if (reached[index] || blurred.at<std::uint8_t>(next) < skyCutoff)
                    continue;
                reached[index] = 1;
                pending.push_back(next);
            }
        }
    }
    // The peak itself is always counted, so the result is at least 1: 25 joined pixels give 5.
    return std::sqrt(static_cast<double>(count));
}

double medianLevel(const cv::Mat &grey)
{
    if (grey.empty() || grey.type() != CV_8UC1)
        return 0;
    std::size_t histogram[256] = {};
    for (int row = 0; row < grey.rows; ++row) {
        const auto *values = grey.ptr<std::uint8_t>(row);
        for (int column = 0; column < grey.cols; ++column)
            ++histogram[values[column]];
    }
    // This returns the first level whose running count exceeds half the pixels. For 10, 10, 20, 30
    // half is 2; level 10 reaches only 2, so 20 is returned. For 1 to 5 it returns 3.
    const std::size_t half = grey.total() / 2;
    std::size_t below = 0;
    for (int level = 0; level < 256; ++level) {
        below += histogram[level];
        if (below > half)
            return level;
    }
    return 255;
}

// ---- Lines ---------------------------------------------------------------------------------

// Half a degree: the angular resolution of both Hough transforms.
static constexpr double houghAngleStep = std::numbers::pi / 360;

VisionResult<std::vector<CartesianLine>> houghLines(const Image &image)
{
    const auto colour = cvMat(image);
    if (!colour)
        return std::unexpected(colour.error());
    const auto edges = guarded([&] {
        cv::Mat inverted;
        // Every channel is inverted, alpha included, which turns 255 into 0.
        cv::bitwise_not(*colour, inverted);
        cv::Mat found;
        // Gradients above 200 start edges; those above 50 extend them only where they connect. The
        // aperture is a 3 x 3 Sobel, and false selects the L1 gradient norm.
        cv::Canny(inverted, found, 50, 200, 3, false);
        return found;
    });
    if (!edges)
        return std::unexpected(edges.error());
    return probabilisticHoughLines(*edges);
}

VisionResult<std::vector<CartesianLine>> probabilisticHoughLines(const cv::Mat &edges)
{
    const auto segments = guarded([&] {
        std::vector<cv::Vec4i> found;
        // The arguments are a 1-pixel distance step, 40 votes for a segment, segments at least 20
        // pixels long, and gaps of up to 10 pixels bridged.
        cv::HoughLinesP(edges, found, 1, houghAngleStep, 40, 20, 10);
        return found;
    });
    if (!segments)
        return std::unexpected(segments.error());

    std::vector<CartesianLine> lines;
    lines.reserve(segments->size());
    for (const cv::Vec4i &segment : *segments) {
        const double x1 = segment[0], y1 = segment[1], x2 = segment[2], y2 = segment[3];
        // For endpoints (0, 0) and (10, 5), the slope is 0.5 and the intercept is 5 - 10 * 0.5 =
        // 0.
        const double slope = (y2 - y1) / (x2 - x1);
        lines.push_back({slope, y2 - x2 * slope});
    }
    return lines;
}

VisionResult<std::vector<CartesianLine>> classicHoughLines(const cv::Mat &edges)
{
    const auto peaks = guarded([&] {
        std::vector<cv::Vec2f> found;
        // The arguments are a 1-pixel distance step and 40 votes. Zero divisors select the classic
        // transform, and angles run from 0 to π.
        cv::HoughLines(edges, found, 1, houghAngleStep, 40, 0, 0, 0, std::numbers::pi);
        return found;
    });
    if (!peaks)
        return std::unexpected(peaks.error());

    std::vector<CartesianLine> lines;
    lines.reserve(peaks->size());
    for (const cv::Vec2f &peak : *peaks) {
        const float rho = peak[0];
        const float theta = peak[1];
        const float a = std::cos(theta);
        const float b = std::sin(theta);
        // (x0, y0) is the point on the line nearest the origin. The two endpoints below lie 1000
        // pixels either way along the direction (-b, a), rounded to whole pixels.
        const float x0 = a * rho;
        const float y0 = b * rho;
        const double x1 = std::lround(x0 - 1000 * b), y1 = std::lround(y0 + 1000 * a);
        const double x2 = std::lround(x0 + 1000 * b), y2 = std::lround(y0 - 1000 * a);
        // For ρ 10 at θ π/4 the endpoints round to (-700, 714) and (714, -700), so the slope is -1
        // and the intercept 14, the line x + y ≈ 14.14. At θ 0 both x values match and the slope
        // is infinite.
        const double slope = (y2 - y1) / (x2 - x1);
        lines.push_back({slope, y2 - x2 * slope});
    }
    return lines;
}

// ---- Operations no caller uses -------------------------------------------------------------

VisionResult<std::vector<cv::KeyPoint>> detectStars(const cv::Mat &grey, double minThreshold,
                                                    int maxStars)
{
    // Each round zeroes at least its seed, so a positive threshold ends the loop; a threshold
    // of 0 or below would flood-fill zeros for ever.
    if (maxStars <= 0 || !(minThreshold > 0))
        return std::vector<cv::KeyPoint>{};
    return guarded([&] {
        cv::Mat blurred;
        // With sigmaY 0 the vertical sigma is taken equal to the horizontal one, 3.
        cv::GaussianBlur(grey, blurred, cv::Size(3, 3), 3, 0, cv::BORDER_REFLECT_101);
        std::vector<cv::KeyPoint> stars;
        while (stars.size() < static_cast<std::size_t>(maxStars)) {
            double maximum = 0;
            cv::Point location;
            cv::minMaxLoc(blurred, nullptr, &maximum, nullptr, &location);
            if (maximum < minThreshold)
                break;
            cv::Rect filled;
            // A fixed range compares against the seed's value. With a maximum of 200 and a
            // threshold of 50, connected pixels from 150 up are set to 0, the seed included.
            cv::floodFill(blurred, location, cv::Scalar(0), &filled, cv::Scalar(minThreshold),
                          cv::Scalar(maximum), cv::FLOODFILL_FIXED_RANGE);
            // The area is a quarter of the bounding box: an 8 x 8 box gives 16 and is kept, a 12 x
            // 12 box gives 36 and is dropped. Dropped peaks are still erased, but they do not
            // count toward maxStars.
            const double area = filled.width * filled.height * 0.25;
            if (area >= 4 && area <= 25)
                stars.emplace_back(static_cast<float>(location.x), static_cast<float>(location.y),
                                   static_cast<float>(area));
        }
        return stars;
    });
}

struct ContourShape
{
    cv::Point2d centre;
    // What the radius means depends on the function given to contourShapes: the mean distance or
    // the greatest distance from the centre.
    double radius = 0;
};

// This is the mean of the contour's stored vertices, not an area centroid. A rectangle kept as
// four corners (0,0), (0,4), (6,4), (6,0) gives (3, 2). It must not be given an empty list.
static cv::Point2d meanOf(const std::vector<cv::Point> &points)
{
    cv::Point2d sum;
    for (const cv::Point &point : points)
        sum += cv::Point2d(point);
    return sum / static_cast<double>(points.size());
}

// Contours of `binary` (a copy is searched), with their centres and a radius of each.
template <typename Radius>
static std::vector<ContourShape> contourShapes(const cv::Mat &binary, Radius radiusOf)
{
    std::vector<std::vector<cv::Point>> contours;
    // Only outer contours are taken, with straight runs reduced to their end points, which is what
    // meanOf averages.
    cv::findContours(binary.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    std::vector<ContourShape> shapes;
    for (const auto &contour : contours) {
        // Skipping empty contours keeps meanOf from dividing by zero.
        if (contour.empty())
            continue;
        const cv::Point2d centre = meanOf(contour);
        shapes.push_back({centre, radiusOf(contour, centre)});
    }
    return shapes;
}

// The first of the widest shapes.
static const ContourShape &widest(const std::vector<ContourShape> &shapes)
{
    // The list must not be empty; both callers check first. The strict comparison keeps the first
    // of equal radii.
    const ContourShape *best = &shapes.front();
    for (const ContourShape &shape : shapes)
        if (shape.radius > best->radius)
            best = &shape;
    return *best;
}

VisionResult<cv::KeyPoint> thresholdPreciseStarAlignment(const cv::Mat &grey,
                                                         const cv::KeyPoint &roughLocation,
                                                         double /*imageMean*/, double imageStdev)
{
    // A rough size of 3 gives 8, a 16-pixel window; a size of 6.3 gives 12.6, rounded up to 13.
    const double halfSide = std::ceil(std::max(2.0 * roughLocation.size, 8.0));
    const double left = std::ceil(std::max(roughLocation.pt.x - halfSide, 0.0));
    const double top = std::ceil(std::max(roughLocation.pt.y - halfSide, 0.0));
    // With 100 columns, a left of 90 and a half side of 8, the side shrinks to (100 - 90) / 2 = 5,
    // so the window is 10 x 10.
    double side = halfSide;
    if (left + 2 * halfSide > grey.cols)
        side = (grey.cols - left) / 2;
    else if (top + 2 * halfSide > grey.rows)
        side = (grey.rows - top) / 2;
    const cv::Rect window(static_cast<int>(left), static_cast<int>(top), static_cast<int>(2 * side),
                          static_cast<int>(2 * side));
    // Unlike the Gaussian alignment, a window that does not fit here is a failure, not the no-star
    // marker.
    if (!liesWithin(window, grey))
        return std::unexpected(TransformError::unableToProcessImage);

    const auto shapes = guarded([&] {
        cv::Mat blurred;
        cv::GaussianBlur(grey(window), blurred, cv::Size(3, 3), 1, 1, cv::BORDER_REFLECT_101);
        cv::Mat binary;
        // The inverse binarisation turns pixels at or below 255 - 2σ (239 for a deviation of 8)
        // into 255, and those are what findContours traces; brighter pixels become 0.
        cv::threshold(blurred, binary, 255 - 2 * imageStdev, 255, cv::THRESH_BINARY_INV);
        return contourShapes(binary, [](const auto &contour, cv::Point2d centre) {
            // The radius is the mean distance of the contour's vertices from their centre.
            double total = 0;
            for (const cv::Point &point : contour)
                total += cv::norm(cv::Point2d(point) - centre);
            return total / static_cast<double>(contour.size());
        });
    });
    if (!shapes)
        return std::unexpected(shapes.error());
    // With no contour, the rough candidate comes back unchanged.
    if (shapes->empty())
        return roughLocation;
    const ContourShape &best = widest(*shapes);
    // The centre is offset by the window origin, and the size is half the mean radius.
    return cv::KeyPoint(static_cast<float>(left + best.centre.x),
                        static_cast<float>(top + best.centre.y),
                        static_cast<float>(best.radius * 0.5));
}

VisionResult<cv::Point> thresholdCenter(const cv::Mat &grey, double brightnessCutoff,
                                        cv::Point fallback)
{
    const auto shapes = guarded([&] {
        cv::Mat binary;
        cv::threshold(grey, binary, brightnessCutoff, 255, cv::THRESH_BINARY_INV);
        // Here the radius is the greatest vertex distance, so the widest shape is the one reaching
        // farthest from its centre.
        return contourShapes(binary, [](const auto &contour, cv::Point2d centre) {
            double largest = 0;
            for (const cv::Point &point : contour)
                largest = std::max(largest, cv::norm(cv::Point2d(point) - centre));
            return largest;
        });
    });
    if (!shapes)
        return std::unexpected(shapes.error());
    if (shapes->empty())
        return fallback;
    const ContourShape &best = widest(*shapes);
    // The centre is rounded to the nearest pixel, with no window offset: coordinates stay those of
    // grey.
    return cv::Point(static_cast<int>(std::lround(best.centre.x)),
                     static_cast<int>(std::lround(best.centre.y)));
}

VisionResult<cv::Mat> removeLightPollution(const cv::Mat &colour)
{
    const auto grey = greyFromColour(colour);
    if (!grey)
        return std::unexpected(grey.error());
    const auto statistics = statisticsOf(*grey);
    if (!statistics)
        return std::unexpected(statistics.error());
    struct Inputs
    {
        cv::Mat firstChannel;
        cv::Mat starMask;
    };
    const auto inputs = guarded([&] {
        cv::Mat mask;
        // Pixels at or below mean + 2σ become 255 in the mask and brighter ones 0, so the mask
        // marks sky rather than stars.
        cv::threshold(*grey, mask, statistics->mean + 2 * statistics->stdev, 255,
                      cv::THRESH_BINARY_INV);
        Inputs converted;
        mask.convertTo(converted.starMask, CV_32F);
        std::vector<cv::Mat> channels;
        // Channel 0 is the first channel of the input; it is the only one fitted.
        cv::split(colour, channels);
        channels.front().convertTo(converted.firstChannel, CV_32F);
        return converted;
    });
    if (!inputs)
        return std::unexpected(inputs.error());
    const auto fit = removeLightPollutionSingleChannel(inputs->firstChannel, inputs->starMask);
    if (!fit)
        return std::unexpected(fit.error());

    const std::optional<Image> fitImage = uiImageFromCVMat(*fit);
    // The description is "Image(width x height)" when the fit converts to an image, and "(null)"
    // otherwise.
    const std::string description =
        fitImage ? "Image(" + std::to_string(static_cast<int>(fitImage->extent().width)) + " x " +
                       std::to_string(static_cast<int>(fitImage->extent().height)) + ")"
                 : std::string("(null)");
    std::fprintf(stderr, "%s\n", description.c_str());
    // The clone gives the caller its own pixel buffer, independent of colour.
    return guarded([&] { return colour.clone(); });
}

VisionResult<cv::Mat> removeLightPollutionSingleChannel(const cv::Mat &channel,
                                                        const cv::Mat &starMask)
{
    // One equation per row of the channel, one target per diagonal element of the mask. The
    // library does not check that they agree and would read past a shorter target list.
    const int targetCount = std::min(starMask.rows, starMask.cols);
    // A 480 x 640 channel with a 480 x 640 mask has 480 diagonal targets, which match its 480
    // rows.
    if (targetCount != channel.rows) {
        const std::string message = "least-squares fit has " + std::to_string(channel.rows) +
                                    " equations but " + std::to_string(targetCount) + " targets";
        logLibraryFailure(message.c_str());
        return std::unexpected(TransformError::unableToProcessImage);
    }
    return guarded([&] {
        cv::Mat design;
        // The design has one column more than the channel (641 unknowns for 640 columns); its last
        // column of ones fits a constant term. hconcat needs both parts to be CV_32F.
        cv::hconcat(channel, cv::Mat::ones(channel.rows, 1, CV_32F), design);
        cv::Mat solution;
        // SVD gives a least-squares answer even for overdetermined or rank-deficient systems. The
        // diagonal is cloned so the library receives a contiguous column.
        cv::solve(design, starMask.diag(0).clone(), solution, cv::DECOMP_SVD);
        return solution;
    });
}

std::optional<Image> uiImageFromCVMat(const cv::Mat &matrix)
{
    // Only 8-bit depth is accepted; an empty or deeper matrix yields none.
    if (matrix.empty() || matrix.depth() != CV_8U)
        return std::nullopt;
    cv::Mat pixels;
    // At 8-bit depth the element size in bytes equals the channel count.
    switch (matrix.elemSize()) {
    case 1:
        // Values are scaled to 0..1: 255 becomes 1.0 and 128 about 0.502.
        matrix.convertTo(pixels, CV_32FC1, 1.0 / 255);
        return Image::fromMat(pixels);
    case 3:
        matrix.convertTo(pixels, CV_32FC3, 1.0 / 255);
        return Image::fromMat(pixels);
    default:
        return std::nullopt;
    }
}

} // namespace orbiscribe
