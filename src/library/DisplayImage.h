// A decoded picture as the screens show it.
#pragma once

#include "platform/imaging/Geometry.h"

#include <opencv2/core/mat.hpp>

#include <cstddef>

namespace orbiscribe {

/// Either pixels with the size to show them at, or the folder symbol, which the screen draws
/// in its theme's colours. Cheap to copy: copies share the pixels, which nobody modifies.
struct DisplayImage
{
    enum class Kind { picture, folderSymbol };

    Kind kind = Kind::picture;
    /// 8-bit R,G,B,A (CV_8UC4); empty for the folder symbol.
    cv::Mat pixels;
    /// The size to show the picture at, in points; fractions are kept (a thumbnail of a
    /// 3000 x 4000 exposure is 200 x 266.67). Pixels may be denser than points.
    Size size;

    bool isFolderSymbol() const { return kind == Kind::folderSymbol; }
    /// The memory the pixels take.
    std::size_t byteCount() const { return pixels.total() * pixels.elemSize(); }
};

} // namespace orbiscribe
