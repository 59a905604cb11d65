// The warp's row kernel, built once for each processor level it runs on (WarpRows*.cpp, each
// including WarpRows.simd.h): every level's kernel and its helpers are built together for that
// level, so that no call hands a vector between code built for different levels.
#pragma once

#include "platform/imaging/Geometry.h"

// What WarpRows.simd.h uses: included here, ahead of the levels' target regions, so that these
// headers' inline functions are built for the baseline wherever they are included (the linker
// keeps one copy of each, which must run on any processor).
#include <opencv2/core/mat.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace orbiscribe::detail {

// Lanczos-4 weights of the eight taps x0 - 3 .. x0 + 4 around a sample at x0 + f, for f in
// steps of 1/kLanczosSteps (a 1/512 px rounding, far below what a star's width notices),
// each set summing to 1 so that a flat field stays exactly flat.
inline constexpr int kLanczosTaps = 8;
inline constexpr int kLanczosSteps = 256;

struct LanczosTable
{
    float weights[kLanczosSteps + 1][kLanczosTaps];

    LanczosTable();
};

/// The one table, built on first use; every level reads the same weights.
const LanczosTable &lanczosTable();

// Adds one sample of a source with SourceChannels channels to a sum pixel of SumChannels;
// a grey source adds its value to each channel of a colour sum.
template <int SourceChannels, int SumChannels> struct PixelAdder
{
    static void add(float *sum, const float *value, float weight)
    {
        for (int c = 0; c < SumChannels; ++c)
            sum[c] += weight * value[SourceChannels == 1 ? 0 : c];
    }
};

/// Adds weight × the clamped Lanczos-4 samples of `values` at inverse(x, y) to the rows `rows`
/// of the sums, as warpAccumulate describes.
using WarpRows = void (*)(const cv::Mat &values, const cv::Mat &coverage,
                          const AffineTransform &inverse, cv::Mat &sum, cv::Mat &sumCoverage,
                          float weight, const cv::Range &rows);

// The kernel for any processor of the architecture.
namespace baseline {
void warpRows(const cv::Mat &values, const cv::Mat &coverage, const AffineTransform &inverse,
              cv::Mat &sum, cv::Mat &sumCoverage, float weight, const cv::Range &rows);
} // namespace baseline

#if defined(__x86_64__)
// For x86-64 processors with eight-float registers (AVX).
namespace avx {
void warpRows(const cv::Mat &values, const cv::Mat &coverage, const AffineTransform &inverse,
              cv::Mat &sum, cv::Mat &sumCoverage, float weight, const cv::Range &rows);
} // namespace avx

// For those of the last decade: eight-float registers and fused multiply-adds (x86-64-v3).
namespace avx2fma {
void warpRows(const cv::Mat &values, const cv::Mat &coverage, const AffineTransform &inverse,
              cv::Mat &sum, cv::Mat &sumCoverage, float weight, const cv::Range &rows);
} // namespace avx2fma
#endif

} // namespace orbiscribe::detail
