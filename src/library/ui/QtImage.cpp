// Decoded pictures of the library as Qt images.
#include "library/ui/QtImage.h"

namespace orbiscribe {

QImage toQImage(const DisplayImage &image)
{
    if (image.isFolderSymbol() || image.pixels.empty() || image.pixels.type() != CV_8UC4)
        return {};
    // The image holds a share of the matrix until Qt lets go of the pixels.
    auto *share = new cv::Mat(image.pixels);
    return QImage(
        share->data, share->cols, share->rows, static_cast<qsizetype>(share->step),
        QImage::Format_RGBX8888, [](void *matrix) { delete static_cast<cv::Mat *>(matrix); },
        share);
}

} // namespace orbiscribe
