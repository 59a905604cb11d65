// Rendering a pipeline image's recipe, one frame at a time.
#include "pipelines/PipelineImage.h"

#include "foundation/StageTimes.h"
#include "pipelines/detail/PixelKernels.h"
#include "platform/imaging/ImageExceptions.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <new>
#include <variant>
#include <vector>

namespace orbiscribe {

namespace {

struct NoiseRemoval
{
};

struct Warp
{
    AffineTransform transform;
    Size extent;
};

using Step = std::variant<NoiseRemoval, ColorAdjustment, Warp>;

// Pixels and their coverage (empty: everywhere covered).
struct Rendered
{
    cv::Mat rgb;
    cv::Mat coverage;
};

} // namespace

struct PipelineImage::State
{
    Image source;
    bool encoded = false;
    std::vector<Step> steps;
    Size extent;
};

PipelineImage::PipelineImage()
    : state_(std::make_shared<State>())
{}

PipelineImage::PipelineImage(std::shared_ptr<const State> state)
    : state_(std::move(state))
{}

PipelineImage PipelineImage::fromEncoded(Image source)
{
    auto state = std::make_shared<State>();
    state->extent = source.extent();
    state->source = std::move(source);
    state->encoded = true;
    return PipelineImage(std::move(state));
}

PipelineImage PipelineImage::fromLinear(Image source)
{
    auto state = std::make_shared<State>();
    state->extent = source.extent();
    state->source = std::move(source);
    return PipelineImage(std::move(state));
}

Size PipelineImage::extent() const
{
    return state_->extent;
}

bool PipelineImage::isEmpty() const
{
    return state_->extent.width <= 0 || state_->extent.height <= 0;
}

std::string PipelineImage::name() const
{
    return state_->source.name();
}

std::optional<std::filesystem::path> PipelineImage::sourceFile() const
{
    return state_->source.path();
}

// A copy of the recipe with one more step.
static std::shared_ptr<PipelineImage::State> withStep(const PipelineImage::State &state, Step step)
{
    auto next = std::make_shared<PipelineImage::State>(state);
    next->steps.push_back(std::move(step));
    return next;
}

PipelineImage PipelineImage::removingSensorNoise() const
{
    return PipelineImage(withStep(*state_, NoiseRemoval{}));
}

PipelineImage PipelineImage::adjusted(const ColorAdjustment &adjustment) const
{
    if (adjustment.isIdentity())
        return *this;
    return PipelineImage(withStep(*state_, adjustment));
}

std::optional<PipelineImage> PipelineImage::transformed(const AffineTransform &transform,
                                                        Size extent) const
{
    const double determinant = transform.a * transform.d - transform.b * transform.c;
    if (determinant == 0 || !std::isfinite(determinant) || !std::isfinite(transform.tx) ||
        !std::isfinite(transform.ty))
        return std::nullopt;
    // The moved source's bounds, from its outermost pixel centres.
    const double right = std::max(0.0, state_->extent.width - 1);
    const double bottom = std::max(0.0, state_->extent.height - 1);
    Rect bounds;
    bool first = true;
    for (const Point corner :
         {Point{0, 0}, Point{right, 0}, Point{0, bottom}, Point{right, bottom}}) {
        const Point moved = transform.apply(corner);
        const Rect spot{{moved.x - 1, moved.y - 1}, {2, 2}};
        bounds = first ? spot : bounds.united(spot);
        first = false;
    }
    if (isEmpty() || !bounds.intersects(Rect{{0, 0}, extent}))
        return std::nullopt;
    auto next = withStep(*state_, Warp{transform, extent});
    next->extent = extent;
    return PipelineImage(std::move(next));
}

// Renders the source and the first `count` steps, grey sources in one channel until a colour
// step needs three. The one place that wraps OpenCV and the frame-sized allocations of the
// pipelines' images. With `stageTimes`, the decoding is timed as reading, the rest as rendering
// (a move as warping).
static std::expected<Rendered, ImageError> renderSteps(const PipelineImage::State &state,
                                                       std::size_t count,
                                                       StageTimes *stageTimes = nullptr)
{
    return catchImageExceptions([&]() -> std::expected<Rendered, ImageError> {
        Rendered rendered;
        if (state.encoded || count > 0) {
            // Straight from the file's own samples to linear light, in a matrix of our own.
            auto samples = [&] {
                const StageTimes::Scope timed(stageTimes, PipelineStep::read);
                return state.source.samples();
            }();
            if (!samples)
                return std::unexpected(samples.error());
            const int channels = samples->values.channels();
            if (channels != 1 && channels != 3)
                return std::unexpected(ImageError::unsupportedFormat);
            const StageTimes::Scope timed(stageTimes, PipelineStep::render);
            rendered.rgb = detail::linearFromSamples(*samples, state.encoded);
        } else {
            const StageTimes::Scope timed(stageTimes, PipelineStep::read);
            auto pixels = state.source.pixels();
            if (!pixels)
                return std::unexpected(pixels.error());
            if (pixels->type() != CV_32FC1 && pixels->type() != CV_32FC3)
                return std::unexpected(ImageError::unsupportedFormat);
            rendered.rgb = *pixels;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const Step &step = state.steps[i];
            const StageTimes::Scope timed(
                stageTimes, std::holds_alternative<Warp>(step) ? PipelineStep::warp
                                                               : PipelineStep::render);
            if (std::holds_alternative<NoiseRemoval>(step)) {
                detail::removeSensorNoise(rendered.rgb);
            } else if (const auto *adjustment = std::get_if<ColorAdjustment>(&step)) {
                if (rendered.rgb.channels() == 1)
                    cv::cvtColor(rendered.rgb, rendered.rgb, cv::COLOR_GRAY2RGB);
                detail::applyColorAdjustment(rendered.rgb, *adjustment);
            } else {
                const Warp &warp = std::get<Warp>(step);
                Rendered moved;
                moved.rgb = cv::Mat::zeros(int(warp.extent.height), int(warp.extent.width),
                                           rendered.rgb.type());
                moved.coverage = cv::Mat::zeros(moved.rgb.size(), CV_32FC1);
                detail::warpAccumulate(rendered.rgb, rendered.coverage, warp.transform, moved.rgb,
                                       moved.coverage, 1.0f);
                rendered = std::move(moved);
            }
        }
        return rendered;
    });
}

std::expected<cv::Mat, ImageAnalyzerError> PipelineImage::render() const
{
    auto rendered = renderSteps(*state_, state_->steps.size());
    if (!rendered)
        return std::unexpected(ImageAnalyzerError::unableToProcessData);
    if (rendered->rgb.channels() == 1) {
        try {
            cv::Mat rgb;
            cv::cvtColor(rendered->rgb, rgb, cv::COLOR_GRAY2RGB);
            return rgb;
        } catch (const cv::Exception &) {
            return std::unexpected(ImageAnalyzerError::unableToProcessData);
        } catch (const std::bad_alloc &) {
            return std::unexpected(ImageAnalyzerError::unableToProcessData);
        }
    }
    return std::move(rendered->rgb);
}

std::expected<StackFrame, ImageError> PipelineImage::stackFrame(Size stackExtent,
                                                                StageTimes *stageTimes) const
{
    const auto &steps = state_->steps;
    const Warp *lastWarp = steps.empty() ? nullptr : std::get_if<Warp>(&steps.back());
    const bool warpIntoSums = lastWarp && lastWarp->extent == stackExtent;
    auto rendered =
        renderSteps(*state_, warpIntoSums ? steps.size() - 1 : steps.size(), stageTimes);
    if (!rendered)
        return std::unexpected(rendered.error());
    StackFrame frame;
    frame.values = std::move(rendered->rgb);
    frame.coverage = std::move(rendered->coverage);
    if (warpIntoSums)
        frame.move = lastWarp->transform;
    return frame;
}

void StackFrame::addTo(cv::Mat &sum, cv::Mat &sumCoverage, float weight) const
{
    if (move)
        detail::warpAccumulate(values, coverage, *move, sum, sumCoverage, weight);
    else
        detail::accumulate(values, coverage, sum, sumCoverage, weight);
}

Image PipelineImage::encodedImage() const
{
    const std::shared_ptr<const State> state = state_;
    Image::Producer produce = [state]() -> std::expected<cv::Mat, ImageError> {
        auto rendered = renderSteps(*state, state->steps.size());
        if (!rendered)
            return std::unexpected(rendered.error());
        return catchImageExceptions([&]() -> std::expected<cv::Mat, ImageError> {
            // A frame rendered from samples is our own: encoded where it stands. Grey stays
            // grey, a third of the memory for the detectors.
            if (!state->encoded && state->steps.empty())
                return detail::encode(rendered->rgb, /*exact=*/false);
            detail::encodeInPlace(rendered->rgb, /*exact=*/false);
            return std::move(rendered->rgb);
        });
    };
    return Image::fromProducer(state_->extent, std::move(produce), state_->source.name());
}

Image PipelineImage::detectableImage() const
{
    const bool onlyNoiseRemoval = std::ranges::all_of(
        state_->steps, [](const Step &step) { return std::holds_alternative<NoiseRemoval>(step); });
    if (state_->encoded && onlyNoiseRemoval)
        return state_->source;
    return encodedImage();
}

// A small copy with the sRGB curve of linear values (one channel or three), never enlarged.
static std::expected<Image, ImageAnalyzerError> previewOf(const cv::Mat &linear, int longestSide)
{
    try {
        cv::Mat small = linear;
        const double longest = std::max(linear.cols, linear.rows);
        if (longestSide > 0 && longest > longestSide) {
            const double scale = longestSide / longest;
            cv::resize(linear, small,
                       cv::Size(std::max(1, int(std::lround(linear.cols * scale))),
                                std::max(1, int(std::lround(linear.rows * scale)))),
                       0, 0, cv::INTER_AREA);
        }
        if (small.channels() == 1)
            cv::cvtColor(small, small, cv::COLOR_GRAY2RGB);
        return Image::fromMat(detail::encode(small, /*exact=*/false));
    } catch (const cv::Exception &) {
        return std::unexpected(ImageAnalyzerError::unableToProcessData);
    } catch (const std::bad_alloc &) {
        return std::unexpected(ImageAnalyzerError::unableToProcessData);
    }
}

std::expected<Image, ImageAnalyzerError> PipelineImage::preview(int longestSide) const
{
    auto rendered = renderSteps(*state_, state_->steps.size());
    if (!rendered)
        return std::unexpected(ImageAnalyzerError::unableToProcessData);
    return previewOf(rendered->rgb, longestSide);
}

std::expected<Image, ImageAnalyzerError> StackFrame::preview(int longestSide) const
{
    return previewOf(values, longestSide);
}

} // namespace orbiscribe
