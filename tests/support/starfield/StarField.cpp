// Rendering of synthetic star fields and Bahtinov patterns.
#include "support/starfield/StarField.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace orbiscribe::test {

namespace {

// Our own generator and distributions: the standard distributions differ between libraries,
// and the fixtures must be the same everywhere.
std::uint64_t splitMix64(std::uint64_t value)
{
    // Adds a fixed increment, then scrambles the bits with two xor-shift-multiply rounds, so
    // nearby inputs give unrelated outputs. Random's seeding and streamSeed rely on this.
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

// Output depends only on the seed, so the same options give the same fixtures on every platform.
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : state_(splitMix64(seed))
    {}

    // Advances the state by the same increment splitMix64 adds and mixes it the same way, giving
    // one 64-bit value per call.
    std::uint64_t next()
    {
        state_ += 0x9E3779B97F4A7C15ULL;
        std::uint64_t value = state_;
        value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
        value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
        return value ^ (value >> 31);
    }

    /// Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    // Box–Muller using only the cosine branch: each call consumes two uniforms and yields one
    // standard normal value. u1 is 1 - uniform(), so it lies in (0, 1] and the logarithm stays
    // finite.
    double normal()
    {
        const double u1 = 1.0 - uniform(); // (0, 1]
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    }

private:
    std::uint64_t state_;
};

/// A seed for one noise stream, well mixed from its parts.
std::uint64_t streamSeed(std::uint64_t seed, std::uint64_t frame, std::uint64_t row)
{
    // Mixing after each combination keeps the streams of neighbouring frames and rows apart. The
    // same (seed, frame, row) always gives the same stream, whichever thread draws it.
    return splitMix64(splitMix64(splitMix64(seed) ^ frame) ^ row);
}

/// Adds a Gaussian spot of `peak` at `centre` to a 3-channel image, weighted per channel.
void addGaussian(cv::Mat &pixels, Point centre, double peak, double sigma, const float tint[3])
{
    // The window reaches ceil(4σ) + 1 pixels from the floored centre and is clipped to the image;
    // at 4σ the spot is down to exp(-8) of its peak. Example: σ 1.5 and centre x 10.3 give reach 7
    // and columns 3 to 17. Pixel centres sit at integer coordinates, and values are added, so
    // overlapping spots sum.
    const int reach = static_cast<int>(std::ceil(4.0 * sigma)) + 1;
    const int left = std::max(0, static_cast<int>(std::floor(centre.x)) - reach);
    const int right = std::min(pixels.cols - 1, static_cast<int>(std::floor(centre.x)) + reach);
    const int top = std::max(0, static_cast<int>(std::floor(centre.y)) - reach);
    const int bottom = std::min(pixels.rows - 1, static_cast<int>(std::floor(centre.y)) + reach);
    const double inverseTwoVariance = 1.0 / (2.0 * sigma * sigma);
    for (int row = top; row <= bottom; ++row) {
        // Expects CV_32FC3 with interleaved channels, so channel k of column c is at 3 * c + k.
        auto *pixel = pixels.ptr<float>(row);
        const double dy = row - centre.y;
        for (int column = left; column <= right; ++column) {
            const double dx = column - centre.x;
            const auto value =
                static_cast<float>(peak * std::exp(-(dx * dx + dy * dy) * inverseTwoVariance));
            for (int channel = 0; channel < 3; ++channel)
                pixel[3 * column + channel] += value * tint[channel];
        }
    }
}

/// Adds shot and read noise row by row (each row its own stream, so threads do not matter),
/// then clamps to 0..1 like a saturating sensor.
void addNoise(cv::Mat &pixels, std::uint64_t seed, std::uint64_t frame, double photonScale,
              double readNoise)
{
    // Each row is handled wholly by one task and draws from its own stream, so the result does not
    // depend on how rows are split.
    cv::parallel_for_(cv::Range(0, pixels.rows), [&](const cv::Range &rows) {
        for (int row = rows.start; row < rows.end; ++row) {
            Random random(streamSeed(seed, frame, static_cast<std::uint64_t>(row)));
            auto *pixel = pixels.ptr<float>(row);
            for (int i = 0; i < pixels.cols * pixels.channels(); ++i) {
                // Negative inputs count as zero signal. The standard deviation adds shot noise
                // (signal / photonScale) and read noise in quadrature. Example: signal 0.5,
                // photonScale 4000 and readNoise 0.003 give sqrt(0.000125 + 0.000009) ≈ 0.0116.
                const double signal = std::max(0.0, static_cast<double>(pixel[i]));
                const double sigma = std::sqrt(signal / photonScale + readNoise * readNoise);
                const double noisy = signal + sigma * random.normal();
                pixel[i] = static_cast<float>(std::clamp(noisy, 0.0, 1.0));
            }
        }
    });
}

// Example: a FWHM of 3 pixels gives σ ≈ 1.274.
constexpr double kFwhmToSigma = 1.0 / 2.3548200450309493; // 1 / (2 sqrt(2 ln 2))

} // namespace

StarField::StarField(const StarFieldOptions &options)
    : options_(options)
{
    assert(options.width > 0 && options.height > 0 && "star field needs a frame size");
    // Placement, brightness and hot pixels all draw from this one generator in that order, so
    // changing the star options also moves the hot pixels.
    Random random(options.seed);

    // Truncated Pareto brightness by inverting its distribution function.
    const double ratio =
        std::pow(options.faintestPeak / options.brightestPeak, options.brightnessExponent);
    const double minimumDistanceSquared = options.minimumSeparation * options.minimumSeparation;
    const double spanX = options.width + 2 * options.margin;
    const double spanY = options.height + 2 * options.margin;
    constexpr int kAttemptsPerStar = 50;
    for (int star = 0; star < options.starCount; ++star) {
        // Inverse distribution function of the truncated Pareto. u = 0 gives faintestPeak. As u
        // approaches 1 the base approaches ratio, so the peak approaches faintestPeak ×
        // (brightestPeak / faintestPeak) = brightestPeak.
        const double peak = options.faintestPeak * std::pow(1.0 - random.uniform() * (1.0 - ratio),
                                                            -1.0 / options.brightnessExponent);
        for (int attempt = 0; attempt < kAttemptsPerStar; ++attempt) {
            // Positions cover the frame plus margin on every side, so stars just outside can move
            // in under rotation or translation.
            const Point position{random.uniform() * spanX - options.margin,
                                 random.uniform() * spanY - options.margin};
            const bool crowded = std::ranges::any_of(sky_, [&](const TrueStar &other) {
                const double dx = other.position.x - position.x;
                const double dy = other.position.y - position.y;
                return dx * dx + dy * dy < minimumDistanceSquared;
            });
            // A star with no free place after 50 attempts is dropped, so sky_ can hold fewer than
            // starCount stars. Every attempt draws two numbers, crowded or not.
            if (crowded)
                continue;
            sky_.push_back({position, peak});
            break;
        }
    }
    // Brightest first, and stable so equal peaks keep their draw order. This order fixes the
    // indices render uses for colour and the order of frame.stars.
    std::ranges::stable_sort(sky_, std::ranges::greater{}, &TrueStar::peak);

    for (int hot = 0; hot < options.hotPixelCount; ++hot) {
        // Integer pixel coordinates inside the frame, drawn independently, so two hot pixels can
        // coincide.
        hotPixels_.push_back({std::floor(random.uniform() * options.width),
                              std::floor(random.uniform() * options.height)});
    }
}

StarFieldFrame StarField::render(const FrameMotion &motion, std::uint64_t noiseSeed) const
{
    StarFieldFrame frame;
    // Composed of a shift bringing motion.centre to the origin, the rotation, and a shift back to
    // the centre plus the translation. frameToReference is its inverse.
    frame.referenceToFrame =
        AffineTransform::translation(-motion.centre.x, -motion.centre.y)
            .concatenating(AffineTransform::rotation(motion.rotation))
            .concatenating(AffineTransform::translation(motion.centre.x + motion.translation.x,
                                                        motion.centre.y + motion.translation.y));
    frame.frameToReference = frame.referenceToFrame.inverted();
    frame.hotPixels = hotPixels_;

    const int width = options_.width;
    const int height = options_.height;
    cv::Mat pixels(height, width, CV_32FC3);
    for (int row = 0; row < height; ++row) {
        auto *pixel = pixels.ptr<float>(row);
        for (int column = 0; column < width; ++column) {
            // across runs from -0.5 at the first column to +0.5 at the last, so skyGradient is the
            // full difference across the frame. A one-column frame uses 0 to avoid dividing by
            // zero. Example: skyLevel 0.1, skyGradient 0.02, width 101 and column 100 give 0.11.
            const double across = width > 1 ? static_cast<double>(column) / (width - 1) - 0.5 : 0;
            const auto sky = static_cast<float>(options_.skyLevel + options_.skyGradient * across);
            pixel[3 * column] = pixel[3 * column + 1] = pixel[3 * column + 2] = sky;
        }
    }

    // Each star's colour follows from its index, the same in every frame.
    const double sigma = options_.fwhm * kFwhmToSigma;
    for (std::size_t index = 0; index < sky_.size(); ++index) {
        const TrueStar &star = sky_[index];
        const Point position = frame.referenceToFrame.apply(star.position);
        const double reach = 4 * sigma + 1;
        // A star more than 4σ + 1 outside the frame cannot light it, so it is skipped without
        // drawing its colour.
        if (position.x < -reach || position.y < -reach || position.x > width + reach ||
            position.y > height + reach)
            continue;
        // The colour stream depends only on the options seed and the star index, so a star keeps
        // its tint across motions and noise seeds. warmth in [-0.5, 0.5) shifts red and blue by up
        // to 7.5 % in opposite directions.
        Random colour(streamSeed(options_.seed, 0xC0101, index));
        const double warmth = colour.uniform() - 0.5;
        const float tint[3] = {static_cast<float>(1.0 + 0.15 * warmth), 1.0f,
                               static_cast<float>(1.0 - 0.15 * warmth)};
        addGaussian(pixels, position, star.peak, sigma, tint);
        // Only stars whose centre lies in the pixel area, -0.5 to size - 0.5, are listed in frame
        // coordinates. A star just outside can still add light at the edge without being listed.
        if (position.x >= -0.5 && position.y >= -0.5 && position.x < width - 0.5 &&
            position.y < height - 0.5)
            frame.stars.push_back({position, star.peak});
    }

    // Noise depends on the options seed and noiseSeed only: the same noiseSeed reproduces the same
    // noise exactly.
    addNoise(pixels, options_.seed, noiseSeed + 1, options_.photonScale, options_.readNoise);
    // Hot pixels are set after the noise, so they stay at exactly 1 in every channel. They keep
    // the same sensor position in every frame, whatever the motion.
    for (const Point &hot : hotPixels_) {
        auto *pixel = pixels.ptr<float>(static_cast<int>(hot.y)) + 3 * static_cast<int>(hot.x);
        pixel[0] = pixel[1] = pixel[2] = 1.0f;
    }
    frame.pixels = pixels;
    frame.image = Image::fromMat(pixels);
    return frame;
}

StarFieldFrame StarField::renderFrame(double rotation, Point translation,
                                      std::uint64_t noiseSeed) const
{
    // The centre of the pixel grid; a 640-pixel width gives 319.5.
    const Point centre{(options_.width - 1) / 2.0, (options_.height - 1) / 2.0};
    return render(FrameMotion{rotation, centre, translation}, noiseSeed);
}

BahtinovPattern renderBahtinovPattern(const BahtinovOptions &options)
{
    assert(options.width > 0 && options.height > 0 && "pattern needs a size");
    BahtinovPattern pattern;
    // The star sits at the grid centre. The outer spikes pass through it at angle ± spread. The
    // middle spike is shifted off it by middleSpikeOffset along the normal, so an offset of zero
    // makes all three cross at the star.
    pattern.star = {(options.width - 1) / 2.0, (options.height - 1) / 2.0};
    const Point normal{-std::sin(options.angle), std::cos(options.angle)};
    pattern.middle = {{pattern.star.x + options.middleSpikeOffset * normal.x,
                       pattern.star.y + options.middleSpikeOffset * normal.y},
                      options.angle};
    pattern.outer[0] = {pattern.star, options.angle - options.spread};
    pattern.outer[1] = {pattern.star, options.angle + options.spread};

    // Spikes fade with distance from the star; their cross-section is a narrow Gaussian.
    const double fade = 0.2 * std::min(options.width, options.height);
    constexpr double kSpikeSigma = 1.2;
    constexpr double kSpikePeak = 0.6;
    constexpr double kSky = 0.03;
    const SpikeLine spikes[3] = {pattern.outer[0], pattern.middle, pattern.outer[1]};
    cv::Mat pixels(options.height, options.width, CV_32FC3);
    for (int row = 0; row < options.height; ++row) {
        auto *pixel = pixels.ptr<float>(row);
        for (int column = 0; column < options.width; ++column) {
            double value = kSky;
            for (const SpikeLine &spike : spikes) {
                const double dx = column - spike.through.x;
                const double dy = row - spike.through.y;
                // across is the perpendicular distance from the spike's line, and along is the
                // distance along it from its point. The spikes are computed over the whole image.
                const double across = -std::sin(spike.angle) * dx + std::cos(spike.angle) * dy;
                const double along = std::cos(spike.angle) * dx + std::sin(spike.angle) * dy;
                value += kSpikePeak / (1.0 + std::abs(along) / fade) *
                         std::exp(-across * across / (2 * kSpikeSigma * kSpikeSigma));
            }
            const double sx = column - pattern.star.x;
            const double sy = row - pattern.star.y;
            value += 1.5 * std::exp(-(sx * sx + sy * sy) / (2 * 3.0 * 3.0));
            pixel[3 * column] = pixel[3 * column + 1] = pixel[3 * column + 2] =
                static_cast<float>(value);
        }
    }
    // The fixed frame tag gives this pattern its own noise stream, so its noise depends only on
    // options.seed.
    addNoise(pixels, options.seed, 0xBA7, /*photonScale=*/4000, /*readNoise=*/0.003);
    pattern.pixels = pixels;
    pattern.image = Image::fromMat(pixels);
    return pattern;
}

} // namespace orbiscribe::test

namespace orbiscribe::test {

// A square of side 2 * halfSide centred on the star, clipped to the image. Near an edge it is
// smaller than asked.
Rect BahtinovFrame::around(double halfSide) const
{
    const Rect square{{star.x - halfSide, star.y - halfSide}, {2 * halfSide, 2 * halfSide}};
    return square.intersection(Rect{{0, 0}, image.extent()});
}

namespace {

// One star's mask pattern: a Gaussian core and three spikes fading along their length, added
// over the window the spikes reach.
void addMaskPattern(cv::Mat &pixels, Point star, const SpikeLine (&spikes)[3], double spikePeak,
                    double spikeSigma, double spikeLength, double corePeak, double coreSigma)
{
    // The window reaches five spike lengths from the star, where spike light is down to exp(-5),
    // about 0.7 %, of its peak. It is clipped to the image, and the conversions truncate toward
    // zero.
    const double reach = 5 * spikeLength;
    const int left = std::max(0, static_cast<int>(star.x - reach));
    const int right = std::min(pixels.cols - 1, static_cast<int>(star.x + reach));
    const int top = std::max(0, static_cast<int>(star.y - reach));
    const int bottom = std::min(pixels.rows - 1, static_cast<int>(star.y + reach));
    const double inverseSpike = 1.0 / (2 * spikeSigma * spikeSigma);
    const double inverseCore = 1.0 / (2 * coreSigma * coreSigma);
    // Rows are shared out among parallel tasks, each writing only its own rows. Values are added
    // to what the image already holds.
    cv::parallel_for_(cv::Range(top, bottom + 1), [&](const cv::Range &rows) {
        for (int row = rows.start; row < rows.end; ++row) {
            auto *pixel = pixels.ptr<float>(row);
            for (int column = left; column <= right; ++column) {
                double value = 0;
                for (const SpikeLine &spike : spikes) {
                    const double dx = column - spike.through.x;
                    const double dy = row - spike.through.y;
                    const double c = std::cos(spike.angle), s = std::sin(spike.angle);
                    const double across = -s * dx + c * dy;
                    const double along = c * dx + s * dy;
                    // Beyond 6σ across, a spike's factor is below exp(-18), so the pixel skips it.
                    if (std::abs(across) > 6 * spikeSigma)
                        continue;
                    // Light falls exponentially along the spike: at spikeLength from its point it
                    // is at 1/e of the peak.
                    value += spikePeak * std::exp(-std::abs(along) / spikeLength) *
                             std::exp(-across * across * inverseSpike);
                }
                const double sx = column - star.x, sy = row - star.y;
                value += corePeak * std::exp(-(sx * sx + sy * sy) * inverseCore);
                for (int channel = 0; channel < 3; ++channel)
                    pixel[3 * column + channel] += static_cast<float>(value);
            }
        }
    });
}

} // namespace

BahtinovFrame renderBahtinovFrame(const BahtinovFrameOptions &options)
{
    assert(options.width > 0 && options.height > 0 && "frame needs a size");
    BahtinovFrame frame;
    frame.star = options.star;
    // Only the magnitude is stored. spikesOf uses the signed value, so the sign decides on which
    // side of the star the middle spike passes.
    frame.focusError = std::abs(options.focusError);
    const Point normal{-std::sin(options.angle), std::cos(options.angle)};
    const auto spikesOf = [&](Point star, SpikeLine (&spikes)[3]) {
        spikes[0] = {star, options.angle - options.spread};
        spikes[1] = {{star.x + options.focusError * normal.x,
                      star.y + options.focusError * normal.y},
                     options.angle};
        spikes[2] = {star, options.angle + options.spread};
    };
    SpikeLine spikes[3];
    spikesOf(options.star, spikes);
    frame.outer[0] = spikes[0];
    frame.middle = spikes[1];
    frame.outer[1] = spikes[2];

    cv::Mat pixels(options.height, options.width, CV_32FC3);
    for (int row = 0; row < options.height; ++row) {
        auto *pixel = pixels.ptr<float>(row);
        for (int column = 0; column < options.width; ++column) {
            const auto sky = static_cast<float>(
                options.skyLevel +
                options.skyGradient * (column / double(options.width) - 0.5));
            pixel[3 * column] = pixel[3 * column + 1] = pixel[3 * column + 2] = sky;
        }
    }

    Random random(options.seed);
    const float white[3] = {1, 1, 1};
    for (int i = 0; i < options.fieldStarCount; ++i) {
        const Point at{random.uniform() * options.width, random.uniform() * options.height};
        // A peak of 0.03 + 0.3u⁴ keeps most field stars faint: half of them stay below 0.03 + 0.3
        // / 16 ≈ 0.049.
        addGaussian(pixels, at, 0.03 + 0.3 * std::pow(random.uniform(), 4), 1.3, white);
    }

    // Defocus spreads each spike's and the core's light wider, at the same total.
    const double error = std::abs(options.focusError);
    // Example: spikeSigma 1.2, blurPerPixelOfError 0.5 and error 2 give σ = hypot(1.2, 1.0) ≈
    // 1.562 and peak × 0.768. For the core, hypot(3, 2.5) ≈ 3.905 gives peak 1.5 × 0.768² ≈ 0.885,
    // keeping peak × σ² as at σ 3.
    const double spikeSigma = std::hypot(options.spikeSigma, options.blurPerPixelOfError * error);
    const double spikePeak = options.spikePeak * options.spikeSigma / spikeSigma;
    const double coreSigma = std::hypot(3.0, 2.5 * options.blurPerPixelOfError * error);
    const double corePeak = 1.5 * (3.0 / coreSigma) * (3.0 / coreSigma);
    addMaskPattern(pixels, options.star, spikes, spikePeak, spikeSigma, options.spikeLength,
                   corePeak, coreSigma);
    // The second star shares the angle, spread, middle offset and widths. Only its peaks are
    // scaled by its brightness.
    if (options.secondStarBrightness > 0) {
        SpikeLine secondSpikes[3];
        spikesOf(options.secondStar, secondSpikes);
        const double b = options.secondStarBrightness;
        addMaskPattern(pixels, options.secondStar, secondSpikes, b * spikePeak, spikeSigma,
                       options.spikeLength, b * corePeak, coreSigma);
    }
    // Noise comes last, so it covers the sky, the field stars and both patterns.
    addNoise(pixels, options.seed, 0xF0C, options.photonScale, options.readNoise);
    frame.pixels = pixels;
    frame.image = Image::fromMat(pixels);
    return frame;
}

} // namespace orbiscribe::test
