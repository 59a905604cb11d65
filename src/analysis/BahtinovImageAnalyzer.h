// Focus from a Bahtinov-mask pattern: how far the outer spikes' crossing lies from the middle.
#pragma once

#include "analysis/CartesianLine.h"
#include "analysis/ImageAnalyzer.h"
#include "analysis/TransformError.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

namespace orbiscribe {

class ImageTransformer;
class OperationQueue;

/// The three spikes of a Bahtinov pattern and the focus error, in the lines' coordinates.
struct BahtinovSpikes
{
    CartesianLine middle;
    CartesianLine outer[2];
    /// Distance of the outer spikes' crossing point from the middle spike, pixels.
    double distance = 0;
};

/// The most pixels the focus analysis works on: 16 megapixels, a whole frame of most cameras.
/// A larger region is scaled down to that before its lines are looked for (a spike is a line
/// at any scale), so that the analysis of a picture near the pixel limit stays within the
/// decode memory budget; its distance is then read to a coarser step.
inline constexpr std::uint64_t focusWorkingPixels = std::uint64_t(16) << 20;

/// The line search's working memory per pixel of its region, counted in the decode memory
/// budget while it runs.
inline constexpr std::uint64_t focusWorkingBytesPerPixel = 40;

/// The lines of a region as the focus helper looks for them, in the coordinates of the
/// region's pixels (x from the left edge of its part inside the image, y from the top): a
/// region of more than `workingPixels` pixels is scaled down to about that many and its lines
/// mapped back. The transformer's errors, unableToProcessImage also when the image cannot be
/// decoded or the region misses it.
[[nodiscard]] std::expected<std::vector<CartesianLine>, TransformError>
focusLines(ImageTransformer &transformer, const Image &image, const Rect &region,
           std::uint64_t workingPixels = focusWorkingPixels);

/// Picks the spikes from the transformer's lines (weakest first): the strongest three lines of
/// which one, the middle spike, has the other two 15 to 25 degrees from it, one on each side.
/// imageDoesntMatch for fewer than three lines or when no three lines form such a pattern.
[[nodiscard]] std::expected<BahtinovSpikes, ImageAnalyzerError>
bahtinovSpikes(std::span<const CartesianLine> lines);

/// The same, for lines found in `region` of `image`: the outer spikes of a mask pattern cross
/// at the star, so three lines whose outer spikes cross on a bright core away from its middle
/// (a spike placed off its streak where the core meets the crop's edge) are passed over.
[[nodiscard]] std::expected<BahtinovSpikes, ImageAnalyzerError>
bahtinovSpikes(std::span<const CartesianLine> lines, const Image &image, const Rect &region);

/// "In focus. Off by 0.3 pixels ..." below `acceptableFocus`, else the out-of-focus text.
std::string focusMessage(double distance, double acceptableFocus);

/// The focus helper of the shooting screen. Analyses run on the work queue and answer on the
/// main queue; an analyzer released before its analysis starts never answers. The queues and
/// the transformer are borrowed and must outlive the analyzer's work. Create it with
/// std::make_shared.
class BahtinovImageAnalyzer final : public ImageAnalyzer,
                                    public std::enable_shared_from_this<BahtinovImageAnalyzer>
{
public:
    BahtinovImageAnalyzer(OperationQueue &workQueue, OperationQueue &mainQueue,
                          ImageTransformer &houghTransformer, double acceptableFocus = 1.0);

    void analyze(Image image, Rect region,
                 std::function<void(const FocusAnalysisResult &)> completion) override;

    /// The analysis itself, on the calling thread.
    FocusAnalysisResult analyzeNow(const Image &image, const Rect &region);

private:
    OperationQueue &workQueue_;
    OperationQueue &mainQueue_;
    ImageTransformer &houghTransformer_;
    double acceptableFocus_;
};

} // namespace orbiscribe
