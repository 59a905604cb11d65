// Bahtinov focus analysis: spike choice, focus distance, message and overlay.
#include "analysis/BahtinovImageAnalyzer.h"

#include "analysis/ImageTransformer.h"
#include "analysis/OpenCVHelpers.h"
#include "foundation/LocalizedString.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/DecodeMemory.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <optional>
#include <vector>

namespace orbiscribe {

namespace {

constexpr double partnerAngle = 0.3490658503988659;      // 20 degrees
constexpr double partnerTolerance = 0.08726646259971647; // 5 degrees

std::optional<Point> intersection(const CartesianLine &q, const CartesianLine &p)
{
    if (!(std::abs(q.slope - p.slope) > 0.000001))
        return std::nullopt;
    const double x = (q.yIntercept - p.yIntercept) / (p.slope - q.slope);
    return Point{x, q.slope * x + q.yIntercept};
}

struct Partner
{
    std::size_t line;
    double angle;
};

} // namespace

// The spikes among three lines, or none when they do not form a Bahtinov pattern.
static std::optional<BahtinovSpikes> spikesOf(const CartesianLine (&three)[3])
{
    for (std::size_t l = 0; l < 3; ++l) {
        std::vector<Partner> partners;
        for (std::size_t m = 0; m < 3; ++m) {
            if (m == l || three[m] == three[l])
                continue;
            const double a =
                std::remainder(std::abs(std::atan(three[l].slope) - std::atan(three[m].slope)),
                               std::numbers::pi / 2);
            if (std::abs(std::abs(a) - partnerAngle) < partnerTolerance)
                partners.push_back({m, a});
        }
        if (partners.size() != 2)
            continue;
        std::ranges::stable_sort(partners, {}, &Partner::angle);
        BahtinovSpikes result;
        result.middle = three[l];
        result.outer[0] = three[partners[0].line];
        result.outer[1] = three[partners[1].line];
        // The outer spikes lie on either side of the middle one. Two spikes on one side are
        // nearly parallel (the same spike of two stars), and their far crossing means nothing.
        const double outerGap = std::abs(std::remainder(
            std::atan(result.outer[0].slope) - std::atan(result.outer[1].slope), std::numbers::pi));
        if (!(outerGap > 2 * (partnerAngle - partnerTolerance)))
            return std::nullopt;
        const auto crossing = intersection(result.outer[0], result.outer[1]);
        if (!crossing)
            return std::nullopt;
        // Measured straight from the middle spike, which also holds for a horizontal spike,
        // whose perpendicular has no finite slope.
        const CartesianLine &p = result.middle;
        result.distance =
            std::abs(p.slope * crossing->x - crossing->y + p.yIntercept) / std::hypot(p.slope, 1.0);
        if (!std::isfinite(result.distance))
            return std::nullopt;
        return result;
    }
    return std::nullopt;
}

std::expected<std::vector<CartesianLine>, TransformError>
focusLines(ImageTransformer &transformer, const Image &image, const Rect &region,
           std::uint64_t workingPixels)
{
    // The region's pixels, whole as the line search would cut them.
    const auto cut = regionPixels(region, image.extent());
    if (!cut)
        return std::unexpected(TransformError::unableToProcessImage);
    const double pixels = double(cut->width) * double(cut->height);
    try {
        // Decoded first, under the decode's own share of the budget, which is given back
        // before the search takes its share.
        Image working;
        Rect workingRegion = region;
        double scaleX = 1, scaleY = 1;
        {
            const auto grey = image.greyPixels();
            if (!grey || grey->cols < cut->br().x || grey->rows < cut->br().y)
                return std::unexpected(TransformError::unableToProcessImage);
            if (pixels <= double(workingPixels)) {
                working = Image::fromMat(*grey);
            } else {
                // Scaled down by area, so a thin spike keeps its light and the noise averages.
                const double factor = std::sqrt(pixels / double(workingPixels));
                const auto reducedSide = [&](int side) {
                    return std::max(1, static_cast<int>(std::lround(side / factor)));
                };
                const cv::Size size(reducedSide(cut->width), reducedSide(cut->height));
                cv::Mat reduced;
                cv::resize((*grey)(*cut), reduced, size, 0, 0, cv::INTER_AREA);
                scaleX = double(cut->width) / size.width;
                scaleY = double(cut->height) / size.height;
                working = Image::fromMat(std::move(reduced));
                workingRegion = Rect{{0, 0}, working.extent()};
            }
        }
        const auto searched = std::min<double>(pixels, double(workingPixels));
        const DecodeMemoryLease lease(static_cast<std::uint64_t>(searched) *
                                      focusWorkingBytesPerPixel);
        auto lines = transformer.transform(working, workingRegion);
        if (!lines || (scaleX == 1 && scaleY == 1))
            return lines;
        // A reduced pixel's centre x lies at scaleX * (x + 0.5) - 0.5 in the region's pixels.
        for (CartesianLine &line : *lines) {
            const double slope = line.slope * scaleY / scaleX;
            const double intercept =
                scaleY * (line.slope * (0.5 / scaleX - 0.5) + line.yIntercept + 0.5) - 0.5;
            line = CartesianLine{slope, intercept};
        }
        return lines;
    } catch (const cv::Exception &) {
        return std::unexpected(TransformError::unableToProcessImage);
    } catch (const std::bad_alloc &) {
        return std::unexpected(TransformError::unableToProcessImage);
    }
}

// Whether both outer spikes lie at the mask's angle from the middle one without folding.
static bool atMaskAngles(const BahtinovSpikes &spikes)
{
    const double middle = std::atan(spikes.middle.slope);
    return std::ranges::all_of(spikes.outer, [&](const CartesianLine &outer) {
        const double a = std::abs(std::remainder(std::atan(outer.slope) - middle, std::numbers::pi));
        return std::abs(a - partnerAngle) < partnerTolerance;
    });
}

// Whether the outer spikes cross near the middle of the brightest patch round their crossing.
// A region without a core there (no light brighter than its surroundings) says nothing.
static bool crossesOnCore(const BahtinovSpikes &spikes, const cv::Mat &grey)
{
    constexpr int reach = 30;            // pixels round the crossing: a whole saturated core
    constexpr double offCore = 6;        // pixels; the outer spikes cross on the star
    const auto crossing = intersection(spikes.outer[0], spikes.outer[1]);
    if (!crossing || !std::isfinite(crossing->x) || !std::isfinite(crossing->y))
        return true;
    const double cx = std::round(crossing->x), cy = std::round(crossing->y);
    if (cx < -reach || cy < -reach || cx > grey.cols + reach || cy > grey.rows + reach)
        return true;
    const int left = std::max(0, int(cx) - reach), top = std::max(0, int(cy) - reach);
    const int right = std::min(grey.cols, int(cx) + reach + 1);
    const int bottom = std::min(grey.rows, int(cy) + reach + 1);
    if (right <= left || bottom <= top)
        return true;
    const cv::Mat window = grey(cv::Range(top, bottom), cv::Range(left, right));
    double lowest = 0, brightest = 0;
    cv::minMaxLoc(window, &lowest, &brightest);
    if (!(brightest > lowest))
        return true;
    const cv::Mat core = window >= lowest + 0.98 * (brightest - lowest);
    // A core cut by the region's edge has its middle outside: its light says nothing.
    const auto cut = [&](bool cutHere, const cv::Mat &border) {
        return cutHere && cv::countNonZero(border) > 0;
    };
    if (cut(left == 0, core.col(0)) || cut(top == 0, core.row(0)) ||
        cut(right == grey.cols, core.col(core.cols - 1)) ||
        cut(bottom == grey.rows, core.row(core.rows - 1)))
        return true;
    const cv::Moments moments = cv::moments(core, true);
    if (!(moments.m00 > 0))
        return true;
    return std::hypot(left + moments.m10 / moments.m00 - crossing->x,
                      top + moments.m01 / moments.m00 - crossing->y) <= offCore;
}

static std::expected<BahtinovSpikes, ImageAnalyzerError>
spikesAmong(std::span<const CartesianLine> lines, const cv::Mat *grey)
{
    if (lines.size() < 3)
        return std::unexpected(ImageAnalyzerError::imageDoesntMatch);
    // The strongest three lines that form a pattern: the strongest line first, then the
    // strongest second and third. A frame shows every bright star's pattern through the mask,
    // and a fainter star's spike may outdo one of the focus star's.
    // Three lines whose outer spikes really lie at the mask's angle from the middle one come
    // before those that only do so folded by a right angle: on a crop, a line 70 degrees from
    // a spike (a streak grazing the core or the crop's edge) is no spike of the pattern.
    for (const bool unfolded : {true, false}) {
        for (std::size_t k = lines.size(); k-- > 2;) {
            for (std::size_t j = k; j-- > 1;) {
                for (std::size_t i = j; i-- > 0;) {
                    const CartesianLine three[3] = {lines[i], lines[j], lines[k]};
                    const auto spikes = spikesOf(three);
                    if (spikes && (!unfolded || atMaskAngles(*spikes)) &&
                        (!grey || crossesOnCore(*spikes, *grey)))
                        return *spikes;
                }
            }
        }
    }
    return std::unexpected(ImageAnalyzerError::imageDoesntMatch);
}

std::expected<BahtinovSpikes, ImageAnalyzerError>
bahtinovSpikes(std::span<const CartesianLine> lines)
{
    return spikesAmong(lines, nullptr);
}

std::expected<BahtinovSpikes, ImageAnalyzerError>
bahtinovSpikes(std::span<const CartesianLine> lines, const Image &image, const Rect &region)
{
    // The lines are in the region's pixels: the core is looked for in the same pixels.
    const auto cut = regionPixels(region, image.extent());
    if (!cut)
        return spikesAmong(lines, nullptr);
    const auto grey = image.greyPixels();
    if (!grey || grey->cols < cut->br().x || grey->rows < cut->br().y)
        return spikesAmong(lines, nullptr);
    const cv::Mat pixels = (*grey)(*cut);
    return spikesAmong(lines, &pixels);
}

std::string focusMessage(double distance, double acceptableFocus)
{
    const LocalizedString text = distance < acceptableFocus
                                     ? LocalizedString::focusAnalyzerInFocus
                                     : LocalizedString::focusAnalyzerOutOfFocus;
    return formatted(text, {distance, acceptableFocus});
}

BahtinovImageAnalyzer::BahtinovImageAnalyzer(OperationQueue &workQueue, OperationQueue &mainQueue,
                                             ImageTransformer &houghTransformer,
                                             double acceptableFocus)
    : workQueue_(workQueue)
    , mainQueue_(mainQueue)
    , houghTransformer_(houghTransformer)
    , acceptableFocus_(acceptableFocus)
{}

void BahtinovImageAnalyzer::analyze(Image image, Rect region,
                                    std::function<void(const FocusAnalysisResult &)> completion)
{
    std::weak_ptr<BahtinovImageAnalyzer> weak = weak_from_this();
    workQueue_.addOperation(
        [weak, image = std::move(image), region, completion = std::move(completion)] {
            const auto analyzer = weak.lock();
            if (!analyzer)
                return;
            FocusAnalysisResult result = analyzer->analyzeNow(image, region);
            analyzer->mainQueue_.addOperation([completion, result = std::move(result)] {
                if (completion)
                    completion(result);
            });
        });
}

// The image with the spikes drawn over it in 8 bits, the form the screen shows; none when the
// canvas cannot be had (a frame too large for the memory left), which the caller reports like
// any overlay that yields no image.
static std::optional<Image> spikeOverlay(const Image &image, const Rect &region,
                                         const BahtinovSpikes &spikes)
{
    // The 8-bit canvas beside the 8-bit values it is made from, counted while it is drawn.
    constexpr std::uint64_t overlayBytesPerPixel = 4 + 3;
    const Size extent = image.extent();
    const DecodeMemoryLease lease(static_cast<std::uint64_t>(extent.width) *
                                  static_cast<std::uint64_t>(extent.height) *
                                  overlayBytesPerPixel);
    // The lines are in the region's coordinates; the overlay is the whole image, so each spike
    // is moved to where the region lies and drawn across the region's width.
    try {
        // No float copy of the frame: near the pixel limit that alone is 2.4 GB.
        auto canvas = Bitmap::eightBitOf(image);
        if (!canvas)
            return std::nullopt;
        Bitmap &bitmap = *canvas;
        const auto stroke = [&](const CartesianLine &line, Color color) {
            if (std::isnan(line.slope) || std::isnan(line.yIntercept))
                return;
            const double x0 = region.minX();
            const double x1 = region.minX() + region.width();
            const auto yAt = [&](double x) {
                return line.slope * (x - region.minX()) + line.yIntercept + region.minY();
            };
            const Point from{x0, yAt(x0)};
            const Point to{x1, yAt(x1)};
            // A nearly vertical spike overflows at the region's edges: it has no segment to draw.
            if (!std::isfinite(from.y) || !std::isfinite(to.y))
                return;
            bitmap.strokeLine(from, to, color, 1);
        };
        const Color green{0, 1, 0, 1};
        stroke(spikes.outer[0], green);
        stroke(spikes.outer[1], green);
        stroke(spikes.middle, Color{1, 0, 0, 1});
        return std::move(bitmap).image();
    } catch (const cv::Exception &) {
        return std::nullopt;
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}

FocusAnalysisResult BahtinovImageAnalyzer::analyzeNow(const Image &image, const Rect &region)
{
    const auto lines = focusLines(houghTransformer_, image, region);
    if (!lines) {
        switch (lines.error()) {
        case TransformError::unableToProcessImage:
            return std::unexpected(ImageAnalyzerError::unableToProcessData);
        case TransformError::insufficientData:
            return std::unexpected(ImageAnalyzerError::imageDoesntMatch);
        }
        return std::unexpected(ImageAnalyzerError::unableToProcessData);
    }
    const auto spikes = bahtinovSpikes(*lines, image, region);
    if (!spikes)
        return std::unexpected(spikes.error());
    const std::string message = focusMessage(spikes->distance, acceptableFocus_);

    const Size extent = image.extent();
    if (extent.width < 1 || extent.height < 1)
        return std::unexpected(ImageAnalyzerError::unableToProcessData);
    const auto overlay = spikeOverlay(image, region, *spikes);
    if (!overlay)
        return std::unexpected(ImageAnalyzerError::unableToProcessData);
    return FocusAnalysis{*overlay, message};
}

} // namespace orbiscribe
