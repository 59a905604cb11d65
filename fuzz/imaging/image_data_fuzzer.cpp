// Fuzzes the picture of a camera's frame held in memory: JPEG, PNG and TIFF decode in the
// program, camera raw data in the raw decoder process. Whatever the bytes, the answer is a
// picture or an error, and a picture is 8-bit R,G,B,A within the pixel budget.
#include "platform/imaging/ImagePreview.h"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace orbiscribe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte *>(data), size);
    const auto picture = decodeDisplayImage(bytes, /*minimumPreviewWidth=*/64);
    if (picture && (picture->empty() || picture->type() != CV_8UC4 ||
                    double(picture->total()) > 200e6))
        __builtin_trap();
    if (!picture)
        (void)imageErrorMessage(picture.error());
    return 0;
}
