// Fuzzes the file loaders: the header look, the whole picture in the working format, the grey
// and the as-stored decodes, and the screen's picture of the file. Raw files are developed in
// the raw decoder process.
#include "ImageFuzzFile.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/ImagePreview.h"

#include <cstddef>
#include <cstdint>

using namespace orbiscribe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const fuzz::ImageFuzzFile file(data, size);
    if (auto image = Image::fromFile(file.path())) {
        const auto extent = image->extent();
        if (auto pixels = image->pixels()) {
            if (pixels->empty() || (pixels->type() != CV_32FC3 && pixels->type() != CV_32FC1))
                __builtin_trap();
            if (pixels->cols != int(extent.width) || pixels->rows != int(extent.height))
                __builtin_trap();
        }
        (void)image->greyPixels();
        (void)image->samples();
    }
    (void)decodeDisplayImage(file.path());
    return 0;
}
