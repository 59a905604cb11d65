// Errors that libtiff reports while OpenCV's TIFF decoder reads a picture. Private to the
// imaging layer.
#pragma once

#include <cstdint>

namespace orbiscribe::detail {

/// Notes the errors libtiff reports on this thread from the watch's making on. OpenCV reads
/// 8-bit TIFFs through libtiff's R,G,B,A interface, which goes on past a strip that does not
/// decode, leaves its pixels black and tells only libtiff's error handler; a picture decoded
/// with an error is refused instead (a decode that failed keeps its own error). JPEG and PNG
/// never reach libtiff.
class TiffErrorWatch
{
public:
    TiffErrorWatch();

    /// True when libtiff reported an error on this thread since the watch was made.
    bool errorReported() const;

private:
    std::uint64_t errorsBefore_;
};

} // namespace orbiscribe::detail
