// Seeded synthetic star fields with known truth, for the imaging and alignment tests.
#pragma once

#include "platform/imaging/Geometry.h"
#include "platform/imaging/Image.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <vector>

namespace orbiscribe::test {

/// What the sky and the sensor look like. Every value is in the imaging layer's working range
/// (0..1; the frame is clamped to it like a saturating sensor).
struct StarFieldOptions
{
    int width = 256; ///< frame size in pixels, 64x64 up to 6000x4000 and beyond
    int height = 256;
    std::uint64_t seed = 1; ///< the whole sky (stars, hot pixels) follows from it

    int starCount = 60; ///< stars on the sky, which is the frame plus `margin` on each side
    double margin = 0;  ///< extra sky around the frame, so moved frames still meet stars
    double fwhm = 3.0;  ///< full width at half maximum of every star's Gaussian profile, pixels
    double brightestPeak = 0.9; ///< peak above the sky of the brightest possible star
    double faintestPeak = 0.05; ///< peak above the sky of the faintest star
    /// Power-law brightness: the number of stars brighter than F goes as F^-exponent (about
    /// what a magnitude-limited field shows), so a few bright stars and many faint ones.
    double brightnessExponent = 1.0;
    double minimumSeparation = 10; ///< closest distance between two star centres, pixels

    double skyLevel = 0.04;    ///< sky background at the frame's centre
    double skyGradient = 0.03; ///< change of the sky across the frame's width, left to right
    double photonScale = 4000; ///< shot noise: a value v gets noise sigma sqrt(v / photonScale)
    double readNoise = 0.002;  ///< Gaussian sensor noise sigma, per pixel and channel
    int hotPixelCount = 8;     ///< saturated single pixels fixed to the sensor (never move)
};

/// A rigid motion of the sky in one frame: the reference sky is turned by `rotation` radians
/// about `centre`, then shifted by `translation`. Pixel coordinates (x right, y down), so a
/// positive angle turns from +x toward +y, which is clockwise on screen.
struct FrameMotion
{
    double rotation = 0;
    Point centre;
    Point translation;
};

/// One star as the generator drew it. Pixel (column i, row j) has its centre at (i, j).
struct TrueStar
{
    Point position;
    double peak = 0; ///< peak value above the sky
};

struct StarFieldFrame
{
    cv::Mat pixels; ///< CV_32FC3, R,G,B, 0..1
    Image image;    ///< the same pixels as an image
    /// The stars whose centres fall inside the frame, brightest first, in frame coordinates.
    std::vector<TrueStar> stars;
    std::vector<Point> hotPixels;
    AffineTransform referenceToFrame; ///< where a reference-frame point lands in this frame
    AffineTransform frameToReference; ///< its inverse: this frame's alignment onto the reference
};

/// A fixed sky from which frames are rendered. Same options and seeds give the same pixels,
/// bit for bit, at any thread count.
class StarField
{
public:
    explicit StarField(const StarFieldOptions &options);

    const StarFieldOptions &options() const { return options_; }
    /// Every star of the sky in reference-frame coordinates, brightest first (some lie in the
    /// margin, outside the reference frame).
    const std::vector<TrueStar> &skyStars() const { return sky_; }

    /// Renders the sky moved by `motion`; `noiseSeed` picks this frame's noise.
    StarFieldFrame render(const FrameMotion &motion = {}, std::uint64_t noiseSeed = 0) const;

    /// A frame rotated by `rotation` about the frame's centre and shifted by `translation`.
    StarFieldFrame renderFrame(double rotation, Point translation, std::uint64_t noiseSeed) const;

private:
    StarFieldOptions options_;
    std::vector<TrueStar> sky_;
    std::vector<Point> hotPixels_;
};

/// A Bahtinov-mask focus pattern: a bright star with three diffraction spikes through it. The
/// two outer spikes cross at the star; the middle spike runs between them and is shifted
/// sideways by `middleSpikeOffset` pixels (0 = in focus).
struct BahtinovOptions
{
    int width = 256;
    int height = 256;
    double angle = 0.3;           ///< direction of the middle spike, radians from +x toward +y
    double spread = 0.35;         ///< angle between the middle spike and each outer spike, radians
    double middleSpikeOffset = 0; ///< pixels along the middle spike's normal (-sin, cos)
    std::uint64_t seed = 1;       ///< the noise
};

/// A spike as a line through `through` in direction `angle` (pixel coordinates).
struct SpikeLine
{
    Point through;
    double angle = 0;
};

struct BahtinovPattern
{
    cv::Mat pixels; ///< CV_32FC3, R,G,B, 0..1
    Image image;
    Point star;         ///< where the outer spikes cross (the frame's centre)
    SpikeLine middle;   ///< passes through star + offset * (-sin angle, cos angle)
    SpikeLine outer[2]; ///< angle - spread and angle + spread, through `star`
};

BahtinovPattern renderBahtinovPattern(const BahtinovOptions &options);


/// A whole frame taken through a Bahtinov mask: sky with a gradient, noise and faint field
/// stars, the focus star's pattern somewhere off centre, and a second, fainter star whose
/// pattern the same mask throws. Out of focus, the middle spikes move sideways by
/// `focusError` and every spike and star core widens and fades, as a defocused lens spreads
/// the same light wider.
struct BahtinovFrameOptions
{
    int width = 1600;
    int height = 1200;
    Point star{880, 540};           ///< the focus star; where its outer spikes cross
    double angle = 0.5;             ///< direction of the middle spike, radians from +x toward +y
    double spread = 0.3490658503988659; ///< middle to outer spike, radians (20 degrees)
    double focusError = 0;          ///< middle spike's offset along its normal (-sin, cos), pixels
    double spikeLength = 150;       ///< the spikes fade as exp(-distance / spikeLength)
    double spikePeak = 0.5;         ///< an in-focus spike's peak above the sky
    double spikeSigma = 1.2;        ///< an in-focus spike's cross-section, pixels
    double blurPerPixelOfError = 0.6; ///< added spike sigma per pixel of focus error
    Point secondStar{330, 880};
    double secondStarBrightness = 0.3; ///< relative to the focus star, spikes and core alike
    int fieldStarCount = 60;
    double skyLevel = 0.05;
    double skyGradient = 0.03;      ///< change across the width, left to right
    double photonScale = 4000;
    double readNoise = 0.004;
    std::uint64_t seed = 1;
};

struct BahtinovFrame
{
    cv::Mat pixels; ///< CV_32FC3, R,G,B, 0..1
    Image image;
    Point star;
    SpikeLine middle;   ///< through star + focusError * (-sin angle, cos angle)
    SpikeLine outer[2]; ///< angle - spread and angle + spread, through `star`
    double focusError = 0; ///< the distance the focus helper should read: |focusError|

    /// A square of side 2 * halfSide centred on the focus star, clipped to the frame.
    Rect around(double halfSide) const;
};

BahtinovFrame renderBahtinovFrame(const BahtinovFrameOptions &options);

} // namespace orbiscribe::test
