// The six values of the manual adjustment of one exposure.
#pragma once

namespace orbiscribe {

/// Exposure (EV), saturation, brightness, contrast, hue angle (radians) and gamma, in that
/// order; the defaults leave an image exactly as it is.
struct ColorAdjustment
{
    float exposure = 0;
    float saturation = 1;
    float brightness = 0;
    float contrast = 1;
    float hue = 0;
    float gamma = 1;

    bool isIdentity() const { return *this == ColorAdjustment{}; }

    friend bool operator==(const ColorAdjustment &, const ColorAdjustment &) = default;
};

} // namespace orbiscribe
