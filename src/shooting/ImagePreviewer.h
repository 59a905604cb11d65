// Where the shooting screen shows each frame: the latest-exposure preview.
#pragma once

#include <cstddef>
#include <vector>

namespace orbiscribe {

/// Main thread only.
class ImagePreviewer
{
public:
    virtual ~ImagePreviewer() = default;

    /// Shows the picture in the image data (a camera file, raw or JPEG).
    virtual void show(const std::vector<std::byte> &data) = 0;
};

} // namespace orbiscribe
