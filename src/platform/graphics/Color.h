// A colour value shared by the headless theme and the drawing surface; screens convert it to
// their toolkit's colour.
#pragma once

namespace orbiscribe {

/// sRGB components and alpha, each from 0 to 1, not premultiplied. Equal when every component
/// is equal.
struct Color
{
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    friend bool operator==(const Color &, const Color &) = default;
};

} // namespace orbiscribe
