// Rendering a pipeline image's recipe, one frame at a time.
#include "pipelines/PipelineImage.h"

#include "pipelines/detail/PixelKernels.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <new>
#include <variant>
#include <vector>

namespace orbiscribe {

namespace {

struct NoiseRemoval
{};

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
    for (const Point corner : {Point{0, 0}, Point{right, 0}, Point{0, bottom}, Point{right, bottom}}) {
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

// Renders the source and the first `count` steps. The one place that wraps OpenCV and the
// frame-sized allocations of the pipelines' images.
static std::expected<Rendered, ImageAnalyzerError> renderSteps(const PipelineImage::State &state,
                                                               std::size_t count)
{
    try {
        // Only a recipe that changes the pixels needs a copy of its own.
        const bool changes = state.encoded || count > 0;
        auto pixels = changes ? state.source.ownedPixels() : state.source.pixels();
        if (!pixels)
            return std::unexpected(ImageAnalyzerError::unableToProcessData);
        Rendered rendered;
        if (pixels->type() == CV_32FC1)
            cv::cvtColor(*pixels, rendered.rgb, cv::COLOR_GRAY2RGB);
        else if (pixels->type() == CV_32FC3 && !changes)
            rendered.rgb = *pixels;
        else if (pixels->type() == CV_32FC3)
            rendered.rgb = std::move(*pixels);
        else
            return std::unexpected(ImageAnalyzerError::unableToProcessData);
        if (state.encoded)
            detail::linearize(rendered.rgb);
        for (std::size_t i = 0; i < count; ++i) {
            const Step &step = state.steps[i];
            if (std::holds_alternative<NoiseRemoval>(step)) {
                detail::removeSensorNoise(rendered.rgb);
            } else if (const auto *adjustment = std::get_if<ColorAdjustment>(&step)) {
                detail::applyColorAdjustment(rendered.rgb, *adjustment);
            } else {
                const Warp &warp = std::get<Warp>(step);
                Rendered moved;
                moved.rgb = cv::Mat::zeros(int(warp.extent.height), int(warp.extent.width),
                                           CV_32FC3);
                moved.coverage = cv::Mat::zeros(moved.rgb.size(), CV_32FC1);
                detail::warpAccumulate(rendered.rgb, rendered.coverage, warp.transform,
                                       moved.rgb, moved.coverage, 1.0f);
                rendered = std::move(moved);
            }
        }
        return rendered;
    } catch (const cv::Exception &) {
        return std::unexpected(ImageAnalyzerError::unableToProcessData);
    } catch (const std::bad_alloc &) {
        return std::unexpected(ImageAnalyzerError::unableToProcessData);
    }
}

std::expected<cv::Mat, ImageAnalyzerError> PipelineImage::render() const
{
    auto rendered = renderSteps(*state_, state_->steps.size());
    if (!rendered)
        return std::unexpected(rendered.error());
    return std::move(rendered->rgb);
}

std::expected<void, ImageAnalyzerError>
PipelineImage::accumulate(cv::Mat &sumRGB, cv::Mat &sumCoverage, float weight) const
{
    const auto &steps = state_->steps;
    const Warp *lastWarp = steps.empty() ? nullptr : std::get_if<Warp>(&steps.back());
    const bool warpIntoSums = lastWarp && int(lastWarp->extent.width) == sumRGB.cols &&
                              int(lastWarp->extent.height) == sumRGB.rows;
    auto rendered = renderSteps(*state_, warpIntoSums ? steps.size() - 1 : steps.size());
    if (!rendered)
        return std::unexpected(rendered.error());
    if (warpIntoSums)
        detail::warpAccumulate(rendered->rgb, rendered->coverage, lastWarp->transform, sumRGB,
                               sumCoverage, weight);
    else
        detail::accumulate(rendered->rgb, rendered->coverage, sumRGB, sumCoverage, weight);
    return {};
}

Image PipelineImage::encodedImage() const
{
    const std::shared_ptr<const State> state = state_;
    return Image::fromProducer(state_->extent, [state]() -> std::expected<cv::Mat, ImageError> {
        auto rendered = renderSteps(*state, state->steps.size());
        if (!rendered)
            return std::unexpected(ImageError::unreadable);
        try {
            return detail::encode(rendered->rgb, /*exact=*/false);
        } catch (const std::bad_alloc &) {
            return std::unexpected(ImageError::outOfMemory);
        }
    });
}

std::expected<Image, ImageAnalyzerError> PipelineImage::preview(int longestSide) const
{
    auto rgb = render();
    if (!rgb)
        return std::unexpected(rgb.error());
    try {
        const double longest = std::max(rgb->cols, rgb->rows);
        if (longestSide > 0 && longest > longestSide) {
            const double scale = longestSide / longest;
            cv::Mat small;
            cv::resize(*rgb, small,
                       cv::Size(std::max(1, int(std::lround(rgb->cols * scale))),
                                std::max(1, int(std::lround(rgb->rows * scale)))),
                       0, 0, cv::INTER_AREA);
            *rgb = std::move(small);
        }
        return Image::fromMat(detail::encode(*rgb, /*exact=*/false));
    } catch (const cv::Exception &) {
        return std::unexpected(ImageAnalyzerError::unableToProcessData);
    } catch (const std::bad_alloc &) {
        return std::unexpected(ImageAnalyzerError::unableToProcessData);
    }
}

} // namespace orbiscribe
