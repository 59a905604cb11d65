// The focus analysis interface and its failures.
#pragma once

#include "platform/imaging/Geometry.h"
#include "platform/imaging/Image.h"

#include <expected>
#include <functional>
#include <string>

namespace orbiscribe {

/// Why an image could not be analysed. The order of the cases is fixed.
enum class ImageAnalyzerError {
    /// The image cannot be processed, or the overlay cannot be drawn.
    unableToProcessData,
    /// The image shows no usable Bahtinov pattern.
    imageDoesntMatch,
};

struct FocusAnalysis
{
    /// The analysed image with the three spikes drawn over it, of its size, as an 8-bit
    /// picture (Image::rgba8) ready for the screen.
    Image overlay;
    std::string message;
};

using FocusAnalysisResult = std::expected<FocusAnalysis, ImageAnalyzerError>;

class ImageAnalyzer
{
public:
    virtual ~ImageAnalyzer() = default;

    /// Analyses the region (image pixels from the top-left corner) later, and calls the
    /// completion once on the implementation's main queue.
    virtual void analyze(Image image, Rect region,
                         std::function<void(const FocusAnalysisResult &)> completion) = 0;
};

} // namespace orbiscribe
