// Fuzzes the thumbnail's decode of a file: JPEG at a reduced scale, PNG and TIFF whole, a raw
// file's embedded preview or half-size development (in the raw decoder process).
#include "ImageFuzzFile.h"
#include "platform/imaging/ImagePreview.h"

#include <cstddef>
#include <cstdint>

using namespace orbiscribe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const fuzz::ImageFuzzFile file(data, size);
    const auto preview = decodePreviewImage(file.path(), /*minimumWidth=*/96);
    if (preview && (preview->empty() || preview->type() != CV_8UC4))
        __builtin_trap();
    return 0;
}
