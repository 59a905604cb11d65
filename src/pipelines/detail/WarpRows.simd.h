// The warp's row kernel of one processor level. Each level's WarpRows*.cpp includes it after
// WarpRows.h, inside a namespace of its own and a region built for its level, so that this
// kernel and every helper it calls are built together for one level. Nothing here takes or
// gives a vector by value (only by reference), so a helper the compiler leaves out of line
// still passes them alike at every level; -Wpsabi would say where one did.
// Included only there: no include guard, no includes.

namespace {

// Eight floats side by side: one row of the kernel's taps of one channel. Where the processor
// has no registers this wide, the compiler splits them in two.
using Lanes = float __attribute__((vector_size(kLanczosTaps * sizeof(float))));
// The same eight floats where they lie in a row, at any address.
using RowLanes = float
    __attribute__((vector_size(kLanczosTaps * sizeof(float)), aligned(alignof(float)), may_alias));

// The eight floats from `values`, read and written in place.
[[gnu::always_inline]] inline const RowLanes &lanesAt(const float *values)
{
    return *reinterpret_cast<const RowLanes *>(values);
}

[[gnu::always_inline]] inline RowLanes &lanesAt(float *values)
{
    return *reinterpret_cast<RowLanes *>(values);
}

// The sum of the eight lanes, neighbours first.
[[gnu::always_inline]] inline float laneSum(const Lanes &lanes)
{
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) +
           ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

// For one channel, the 8×8 taps from `topLeft` (rows `stride` floats apart) weighted and added
// down the rows, then weighted across in the lanes and added as laneSum adds.
[[gnu::always_inline]] inline float interiorTapSum(const float *wx, const float *wy,
                                                   const float *topLeft, std::size_t stride)
{
    // Every row added alike (a multiply-add where the processor has one), so that the grey
    // and the colour sums round alike.
    Lanes down{};
#pragma GCC unroll 8
    for (int j = 0; j < kLanczosTaps; ++j)
        down += wy[j] * lanesAt(topLeft + std::size_t(j) * stride);
    const Lanes across = down * lanesAt(wx);
    return laneSum(across);
}

// The Lanczos-4 sum of the 8×8 taps from `topLeft` (rows `stride` floats apart), per channel:
// as interiorTapSum, the eight taps of a row of a colour source in the lanes of three vectors.
template <int Channels>
[[gnu::always_inline]] inline void interiorSum(const float *wx, const float *wy,
                                               const float *topLeft, std::size_t stride,
                                               float *value)
{
    if constexpr (Channels == 1) {
        value[0] = interiorTapSum(wx, wy, topLeft, stride);
    } else {
        // Three accumulators by name: an array of them would live in memory where the
        // compiler splits each in two.
        Lanes down0{};
        Lanes down1{};
        Lanes down2{};
#pragma GCC unroll 8
        for (int j = 0; j < kLanczosTaps; ++j) {
            const float *row = topLeft + std::size_t(j) * stride;
            const float w = wy[j];
            down0 += w * lanesAt(row);
            down1 += w * lanesAt(row + kLanczosTaps);
            down2 += w * lanesAt(row + 2 * kLanczosTaps);
        }
        // Colour taps interleave their channels: weighted across with each column's weight
        // repeated for its three channels, then added one channel at a time as laneSum adds,
        // so that a grey frame and its colour expansion give the same values.
        static_assert(Channels == 3, "colour sources have three channels");
        float taps[kLanczosTaps * Channels];
        for (int i = 0; i < kLanczosTaps; ++i)
            for (int c = 0; c < Channels; ++c)
                taps[Channels * i + c] = wx[i];
        lanesAt(taps) = down0 * lanesAt(taps);
        lanesAt(taps + kLanczosTaps) = down1 * lanesAt(taps + kLanczosTaps);
        lanesAt(taps + 2 * kLanczosTaps) = down2 * lanesAt(taps + 2 * kLanczosTaps);
        for (int c = 0; c < Channels; ++c) {
            const float *tap = taps + c;
            value[c] = ((tap[0] + tap[3]) + (tap[6] + tap[9])) +
                       ((tap[12] + tap[15]) + (tap[18] + tap[21]));
        }
    }
}

// A source as the warp's inner loop reads it.
struct WarpSource
{
    const float *values;
    std::size_t stride;    // floats from one row to the next
    const float *coverage; // nullptr where everything is covered
    std::size_t coverageStride;
    int width;
    int height;

    explicit WarpSource(const cv::Mat &source, const cv::Mat &sourceCoverage)
        : values(source.ptr<float>())
        , stride(source.step1())
        , coverage(sourceCoverage.empty() ? nullptr : sourceCoverage.ptr<float>())
        , coverageStride(sourceCoverage.empty() ? 0 : sourceCoverage.step1())
        , width(source.cols)
        , height(source.rows)
    {}
};

// The Lanczos-4 sample of a source at (x0 + wx's fraction, y0 + wy's fraction) whose 8×8
// taps all lie inside it, clamped to the range of the 2×2 source pixels around it: the kernel's
// negative lobes would ring around bright stars and dip below the sky (or below zero) next to
// them.
template <int Channels>
[[gnu::always_inline]] inline void interiorSample(const WarpSource &source, const float *wx,
                                                  const float *wy, int x0, int y0, float *value,
                                                  float &alpha)
{
    const std::size_t stride = source.stride;
    const float *near0 = source.values + std::size_t(y0) * stride + Channels * std::size_t(x0);
    const float *near1 = near0 + stride;
    interiorSum<Channels>(wx, wy, near0 - 3 * stride - 3 * Channels, stride, value);
    for (int c = 0; c < Channels; ++c) {
        const float low = std::min(std::min(near0[c], near0[Channels + c]),
                                   std::min(near1[c], near1[Channels + c]));
        const float high = std::max(std::max(near0[c], near0[Channels + c]),
                                    std::max(near1[c], near1[Channels + c]));
        value[c] = std::clamp(value[c], low, high);
    }
    if (source.coverage == nullptr) {
        alpha = 1;
        return;
    }
    const std::size_t alphaStride = source.coverageStride;
    const float *alpha0 = source.coverage + std::size_t(y0) * alphaStride + std::size_t(x0);
    const float *alpha1 = alpha0 + alphaStride;
    float sum = 0;
    interiorSum<1>(wx, wy, alpha0 - 3 * alphaStride - 3, alphaStride, &sum);
    const float low = std::min(std::min(alpha0[0], alpha0[1]), std::min(alpha1[0], alpha1[1]));
    const float high = std::max(std::max(alpha0[0], alpha0[1]), std::max(alpha1[0], alpha1[1]));
    alpha = std::clamp(sum, low, high);
}

// As interiorSample for a sample near the source's edges, each tap checked: taps outside the
// source count as zero, with zero coverage.
template <int Channels>
void edgeSample(const cv::Mat &values, const cv::Mat &coverage, const float *wx, const float *wy,
                int x0, int y0, float *value, float &alpha)
{
    const int width = values.cols;
    const int height = values.rows;
    const bool covered = coverage.empty();
    const int left = x0 - 3;
    const int top = y0 - 3;
    float low[Channels];
    float high[Channels];
    const auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < width && y < height; };
    float sum[Channels] = {};
    float alphaSum = 0;
    for (int j = 0; j < kLanczosTaps; ++j) {
        const int y = top + j;
        if (y < 0 || y >= height)
            continue;
        for (int i = 0; i < kLanczosTaps; ++i) {
            const int x = left + i;
            if (x < 0 || x >= width)
                continue;
            const float w = wy[j] * wx[i];
            const float *source = values.ptr<float>(y) + Channels * x;
            for (int c = 0; c < Channels; ++c)
                sum[c] += w * source[c];
            alphaSum += w * (covered ? 1.0f : coverage.ptr<float>(y)[x]);
        }
    }
    float lowAlpha = std::numeric_limits<float>::max();
    float highAlpha = std::numeric_limits<float>::lowest();
    for (int c = 0; c < Channels; ++c) {
        low[c] = std::numeric_limits<float>::max();
        high[c] = std::numeric_limits<float>::lowest();
    }
    for (int dy = 0; dy <= 1; ++dy)
        for (int dx = 0; dx <= 1; ++dx) {
            const int x = x0 + dx;
            const int y = y0 + dy;
            const bool in = inside(x, y);
            const float a = in ? (covered ? 1.0f : coverage.ptr<float>(y)[x]) : 0.0f;
            lowAlpha = std::min(lowAlpha, a);
            highAlpha = std::max(highAlpha, a);
            for (int c = 0; c < Channels; ++c) {
                const float v = in ? values.ptr<float>(y)[Channels * x + c] : 0.0f;
                low[c] = std::min(low[c], v);
                high[c] = std::max(high[c], v);
            }
        }
    for (int c = 0; c < Channels; ++c)
        value[c] = std::clamp(sum[c], low[c], high[c]);
    alpha = std::clamp(alphaSum, lowAlpha, highAlpha);
}

// Where a target pixel samples the source: the top-left of its 2×2 nearest source pixels and
// the weights of the eight columns and rows of taps around it.
struct SamplePoint
{
    int x0;
    int y0;
    const float *wx;
    const float *wy;
};

[[gnu::always_inline]] inline SamplePoint samplePoint(const LanczosTable &table, double sx,
                                                      double sy)
{
    const int x0 = int(std::floor(sx));
    const int y0 = int(std::floor(sy));
    return {x0, y0, table.weights[int((sx - x0) * kLanczosSteps + 0.5)],
            table.weights[int((sy - y0) * kLanczosSteps + 0.5)]};
}

// Whether all 8×8 taps around a point lie inside the source.
[[gnu::always_inline]] inline bool isInterior(const WarpSource &source, const SamplePoint &point)
{
    return point.x0 >= 3 && point.y0 >= 3 && point.x0 + 5 <= source.width &&
           point.y0 + 5 <= source.height;
}

// An int per lane, all bits set in the lanes it picks.
using LaneMask = int __attribute__((vector_size(kLanczosTaps * sizeof(int))));

// `value` clamped, lane by lane, to the range of the lanes of four others.
[[gnu::always_inline]] inline void clampLanes(Lanes &value, const Lanes &a, const Lanes &b,
                                              const Lanes &c, const Lanes &d)
{
    const Lanes lowAB = b < a ? b : a;
    const Lanes lowCD = d < c ? d : c;
    const Lanes low = lowCD < lowAB ? lowCD : lowAB;
    const Lanes highAB = a < b ? b : a;
    const Lanes highCD = c < d ? d : c;
    const Lanes high = highAB < highCD ? highCD : highAB;
    const Lanes capped = high < value ? high : value;
    value = low < capped ? capped : low;
}

// The lanes `Lane...` of two vectors side by side (the second's from 8 on).
template <int... Lane> struct LaneShuffle
{
    [[gnu::always_inline]] static void into(const Lanes &a, const Lanes &b, Lanes &out)
    {
        out = __builtin_shufflevector(a, b, Lane...);
    }
};

// Eight rows of eight turned into eight columns: lane p of columns[i] is rows[p][i].
[[gnu::always_inline]] inline void transpose(const Lanes (&rows)[kLanczosTaps],
                                             Lanes (&columns)[kLanczosTaps])
{
    // Two rows' lanes interleaved one by one, then two by two, then four by four.
    using Low = LaneShuffle<0, 8, 1, 9, 4, 12, 5, 13>;
    using High = LaneShuffle<2, 10, 3, 11, 6, 14, 7, 15>;
    Lanes pairs0, pairs1, pairs2, pairs3, pairs4, pairs5, pairs6, pairs7;
    Low::into(rows[0], rows[1], pairs0);
    High::into(rows[0], rows[1], pairs1);
    Low::into(rows[2], rows[3], pairs2);
    High::into(rows[2], rows[3], pairs3);
    Low::into(rows[4], rows[5], pairs4);
    High::into(rows[4], rows[5], pairs5);
    Low::into(rows[6], rows[7], pairs6);
    High::into(rows[6], rows[7], pairs7);
    using LowPairs = LaneShuffle<0, 1, 8, 9, 4, 5, 12, 13>;
    using HighPairs = LaneShuffle<2, 3, 10, 11, 6, 7, 14, 15>;
    Lanes quads0, quads1, quads2, quads3, quads4, quads5, quads6, quads7;
    LowPairs::into(pairs0, pairs2, quads0);
    HighPairs::into(pairs0, pairs2, quads1);
    LowPairs::into(pairs1, pairs3, quads2);
    HighPairs::into(pairs1, pairs3, quads3);
    LowPairs::into(pairs4, pairs6, quads4);
    HighPairs::into(pairs4, pairs6, quads5);
    LowPairs::into(pairs5, pairs7, quads6);
    HighPairs::into(pairs5, pairs7, quads7);
    using LowHalves = LaneShuffle<0, 1, 2, 3, 8, 9, 10, 11>;
    using HighHalves = LaneShuffle<4, 5, 6, 7, 12, 13, 14, 15>;
    LowHalves::into(quads0, quads4, columns[0]);
    LowHalves::into(quads1, quads5, columns[1]);
    LowHalves::into(quads2, quads6, columns[2]);
    LowHalves::into(quads3, quads7, columns[3]);
    HighHalves::into(quads0, quads4, columns[4]);
    HighHalves::into(quads1, quads5, columns[5]);
    HighHalves::into(quads2, quads6, columns[6]);
    HighHalves::into(quads3, quads7, columns[7]);
}

// Eight target pixels side by side, one per lane, that sample eight neighbouring source
// columns, all on one source row or, where the turn crosses a row between them, on two: lane p
// samples at (left + p + its x fraction, top + 0 or 1 + its y fraction), all its taps inside the
// source. Along a target row of a small turn nearly every eight pixels do.
struct EightPoints
{
    int left;
    int top;
    bool stepped;           ///< some lanes a source row below the others,
    LaneMask below;         ///< these
    Lanes wx[kLanczosTaps]; ///< the weight of tap column i in every lane
    Lanes wy[kLanczosTaps]; ///< of tap row j
};

// Four doubles, and four ints, side by side: the source coordinates of half of eight target
// pixels.
using Coordinates = double __attribute__((vector_size(4 * sizeof(double))));
using Indices = int __attribute__((vector_size(4 * sizeof(int))));

// Where four target pixels sample along one source axis, as samplePoint finds it where the
// coordinates are positive: the whole pixel below each and the row of the weight table for its
// fraction. (Towards zero: a negative coordinate gives a pixel that no eight take.)
[[gnu::always_inline]] inline void axisPoints(const Coordinates &at, Indices &whole, Indices &step)
{
    whole = __builtin_convertvector(at, Indices);
    step = __builtin_convertvector(
        (at - __builtin_convertvector(whole, Coordinates)) * kLanczosSteps + 0.5, Indices);
}

// Whether the eight target pixels from `column` on sample the source as EightPoints says;
// `points` where they do.
[[gnu::always_inline]] inline bool eightPoints(const WarpSource &source, const LanczosTable &table,
                                               const AffineTransform &inverse, int row, int column,
                                               EightPoints &points)
{
    Indices x0[2];
    Indices y0[2];
    Indices xStep[2];
    Indices yStep[2];
    for (int half = 0; half < 2; ++half) {
        const Coordinates columns = Coordinates{0, 1, 2, 3} + double(column + 4 * half);
        const Coordinates sx = inverse.a * columns + inverse.c * row + inverse.tx;
        const Coordinates sy = inverse.b * columns + inverse.d * row + inverse.ty;
        axisPoints(sx, x0[half], xStep[half]);
        axisPoints(sy, y0[half], yStep[half]);
    }
    const int left = x0[0][0];
    const Indices along = left + Indices{0, 1, 2, 3};
    const Indices inLine = (x0[0] == along) & (x0[1] == along + 4);
    // Along a target row the source row never turns back: the ends hold the extremes.
    const int top = std::min(y0[0][0], y0[1][3]);
    const int bottom = std::max(y0[0][0], y0[1][3]);
    if (!(inLine[0] & inLine[1] & inLine[2] & inLine[3]) || left < 3 || top < 3 ||
        left > source.width - kLanczosTaps - 4 || bottom > source.height - 5 || bottom - top > 1)
        return false;
    points.left = left;
    points.top = top;
    points.stepped = bottom != top;
    const Indices above = Indices{} + top;
    points.below = __builtin_shufflevector(y0[0] != above, y0[1] != above, 0, 1, 2, 3, 4, 5, 6, 7);
    Lanes rows[kLanczosTaps];
    // Under a small turn the x fraction hardly changes along a row: usually one set of weights
    // across for all eight.
    const Indices sameX = (xStep[0] == xStep[0][0]) & (xStep[1] == xStep[0][0]);
    if (sameX[0] & sameX[1] & sameX[2] & sameX[3]) {
        const float *wx = table.weights[xStep[0][0]];
        for (int i = 0; i < kLanczosTaps; ++i)
            points.wx[i] = Lanes{} + wx[i];
    } else {
#pragma GCC unroll 8
        for (int p = 0; p < kLanczosTaps; ++p)
            rows[p] = lanesAt(table.weights[xStep[p / 4][p % 4]]);
        transpose(rows, points.wx);
    }
#pragma GCC unroll 8
    for (int p = 0; p < kLanczosTaps; ++p)
        rows[p] = lanesAt(table.weights[yStep[p / 4][p % 4]]);
    transpose(rows, points.wy);
    return true;
}

// Eight lanes of taps from `at` in the upper source row, or in the row below where a lane is
// `below`.
template <bool Stepped>
[[gnu::always_inline]] inline void tapLanes(const float *at, std::size_t stride,
                                            const LaneMask &below, Lanes &taps)
{
    if constexpr (Stepped)
        taps = below ? lanesAt(at + stride) : lanesAt(at);
    else
        taps = lanesAt(at);
}

// `sum` += `w` × the taps from `at`, as tapLanes reads them.
template <bool Stepped>
[[gnu::always_inline]] inline void addTaps(Lanes &sum, const Lanes &w, const float *at,
                                           std::size_t stride, const LaneMask &below)
{
    Lanes taps;
    tapLanes<Stepped>(at, stride, below, taps);
    sum += w * taps;
}

// The part of a colour pixel's eight lanes that a vector of its interleaved channels holds:
// the vector `Part` (0, 1 or 2) of spread, or the lanes themselves for a grey plane (-1).
template <int Part, typename Vector>
[[gnu::always_inline]] inline void lanesOf(const Vector &lanes, Vector &part)
{
    if constexpr (Part == 0)
        part = __builtin_shufflevector(lanes, lanes, 0, 0, 0, 1, 1, 1, 2, 2);
    else if constexpr (Part == 1)
        part = __builtin_shufflevector(lanes, lanes, 2, 3, 3, 3, 4, 4, 4, 5);
    else if constexpr (Part == 2)
        part = __builtin_shufflevector(lanes, lanes, 5, 5, 6, 6, 6, 7, 7, 7);
    else
        part = lanes;
}

// `sum` += the `Part` of the weights `wx` × `down`.
template <int Part>
[[gnu::always_inline]] inline void addAcross(Lanes &sum, const Lanes &wx, const Lanes &down)
{
    Lanes w;
    lanesOf<Part>(wx, w);
    sum += w * down;
}

// The clamped Lanczos-4 samples of EightPoints in eight lanes of floats: of a grey plane (`Part`
// -1; `topLeft` lane 0's first tap on the upper source row), or the `Part` of a colour source's
// interleaved channels (from `topLeft` + 8 × Part). Each tap column weighted down the rows, the
// eight columns side by side so that no sum waits for the one before; the columns weighted
// across; the sum clamped to the range of the 2×2 nearest pixels. Every lane of a colour source
// is weighted and added exactly as a grey lane, so that a grey frame and its colour expansion
// give the same values.
template <bool Stepped, int Part>
[[gnu::always_inline]] inline void clampedSamples(const float *topLeft, std::size_t stride,
                                                  const EightPoints &points, Lanes &sum)
{
    // Taps `pitch` floats apart along a row.
    constexpr int pitch = Part < 0 ? 1 : 3;
    const float *first = topLeft + (Part < 0 ? 0 : kLanczosTaps * Part);
    LaneMask below;
    lanesOf<Part>(points.below, below);
    Lanes down0{}, down1{}, down2{}, down3{}, down4{}, down5{}, down6{}, down7{};
    // Rolled: unrolled, the compiler loads all 64 taps first and keeps them on the stack.
#pragma GCC unroll 1
    for (int j = 0; j < kLanczosTaps; ++j) {
        const float *row = first + std::size_t(j) * stride;
        Lanes w;
        lanesOf<Part>(points.wy[j], w);
        addTaps<Stepped>(down0, w, row, stride, below);
        addTaps<Stepped>(down1, w, row + pitch, stride, below);
        addTaps<Stepped>(down2, w, row + 2 * pitch, stride, below);
        addTaps<Stepped>(down3, w, row + 3 * pitch, stride, below);
        addTaps<Stepped>(down4, w, row + 4 * pitch, stride, below);
        addTaps<Stepped>(down5, w, row + 5 * pitch, stride, below);
        addTaps<Stepped>(down6, w, row + 6 * pitch, stride, below);
        addTaps<Stepped>(down7, w, row + 7 * pitch, stride, below);
    }
    lanesOf<Part>(points.wx[0], sum);
    sum *= down0;
    addAcross<Part>(sum, points.wx[1], down1);
    addAcross<Part>(sum, points.wx[2], down2);
    addAcross<Part>(sum, points.wx[3], down3);
    addAcross<Part>(sum, points.wx[4], down4);
    addAcross<Part>(sum, points.wx[5], down5);
    addAcross<Part>(sum, points.wx[6], down6);
    addAcross<Part>(sum, points.wx[7], down7);
    const float *near0 = first + 3 * stride + 3 * pitch;
    const float *near1 = near0 + stride;
    Lanes n00, n01, n10, n11;
    tapLanes<Stepped>(near0, stride, below, n00);
    tapLanes<Stepped>(near0 + pitch, stride, below, n01);
    tapLanes<Stepped>(near1, stride, below, n10);
    tapLanes<Stepped>(near1 + pitch, stride, below, n11);
    clampLanes(sum, n00, n01, n10, n11);
}

// Adds weight × the samples of EightPoints to the eight sum pixels from `target` (and their
// coverage from `targetAlpha`); a grey source adds each value to the three channels of a colour
// sum.
template <int SourceChannels, int SumChannels, bool Stepped>
[[gnu::always_inline]] inline void addEight(const WarpSource &source, const EightPoints &points,
                                            float *target, float *targetAlpha, float weight)
{
    const std::size_t stride = source.stride;
    const float *topLeft = source.values + std::size_t(points.top - 3) * stride +
                           SourceChannels * std::size_t(points.left - 3);
    Lanes values[3];
    if constexpr (SourceChannels == 3) {
        clampedSamples<Stepped, 0>(topLeft, stride, points, values[0]);
        clampedSamples<Stepped, 1>(topLeft, stride, points, values[1]);
        clampedSamples<Stepped, 2>(topLeft, stride, points, values[2]);
    } else if constexpr (SumChannels == 1) {
        clampedSamples<Stepped, -1>(topLeft, stride, points, values[0]);
    } else {
        Lanes grey;
        clampedSamples<Stepped, -1>(topLeft, stride, points, grey);
        lanesOf<0>(grey, values[0]);
        lanesOf<1>(grey, values[1]);
        lanesOf<2>(grey, values[2]);
    }
    for (int k = 0; k < SumChannels; ++k)
        lanesAt(target + kLanczosTaps * k) += weight * values[k];
    if (source.coverage == nullptr) {
        lanesAt(targetAlpha) += weight;
        return;
    }
    const std::size_t alphaStride = source.coverageStride;
    const float *alphaTopLeft =
        source.coverage + std::size_t(points.top - 3) * alphaStride + std::size_t(points.left - 3);
    Lanes alpha;
    clampedSamples<Stepped, -1>(alphaTopLeft, alphaStride, points, alpha);
    lanesAt(targetAlpha) += weight * alpha;
}

// The rows `rows` of the sums: eight target pixels at a time in the lanes where EightPoints
// holds, one at a time elsewhere (near the edges, and where a large turn spreads eight pixels
// over more source rows).
template <int SourceChannels, int SumChannels>
void warpRowsOf(const cv::Mat &values, const cv::Mat &coverage, const AffineTransform &inverse,
                cv::Mat &sum, cv::Mat &sumCoverage, float weight, const cv::Range &rows)
{
    using Adder = PixelAdder<SourceChannels, SumChannels>;
    const WarpSource source(values, coverage);
    const int columns = sum.cols;
    const LanczosTable &table = lanczosTable();
    for (int row = rows.start; row < rows.end; ++row) {
        float *target = sum.ptr<float>(row);
        float *targetAlpha = sumCoverage.ptr<float>(row);
        int column = 0;
        while (column < columns) {
            EightPoints points;
            if (column + kLanczosTaps <= columns &&
                eightPoints(source, table, inverse, row, column, points)) {
                if (points.stepped)
                    addEight<SourceChannels, SumChannels, true>(source, points,
                                                                target + SumChannels * column,
                                                                targetAlpha + column, weight);
                else
                    addEight<SourceChannels, SumChannels, false>(source, points,
                                                                 target + SumChannels * column,
                                                                 targetAlpha + column, weight);
                column += kLanczosTaps;
                continue;
            }
            const int end = std::min(columns, column + kLanczosTaps);
            for (; column < end; ++column) {
                const double sx = inverse.a * column + inverse.c * row + inverse.tx;
                const double sy = inverse.b * column + inverse.d * row + inverse.ty;
                if (!(sx > -1 && sy > -1 && sx < source.width && sy < source.height))
                    continue;
                const SamplePoint point = samplePoint(table, sx, sy);
                float value[SourceChannels];
                float alpha = 0;
                if (isInterior(source, point))
                    interiorSample<SourceChannels>(source, point.wx, point.wy, point.x0, point.y0,
                                                   value, alpha);
                else
                    edgeSample<SourceChannels>(values, coverage, point.wx, point.wy, point.x0,
                                               point.y0, value, alpha);
                Adder::add(target + SumChannels * column, value, weight);
                targetAlpha[column] += weight * alpha;
            }
        }
    }
}

} // namespace

void warpRows(const cv::Mat &values, const cv::Mat &coverage, const AffineTransform &inverse,
              cv::Mat &sum, cv::Mat &sumCoverage, float weight, const cv::Range &rows)
{
    if (sum.channels() == 1)
        warpRowsOf<1, 1>(values, coverage, inverse, sum, sumCoverage, weight, rows);
    else if (values.channels() == 1)
        warpRowsOf<1, 3>(values, coverage, inverse, sum, sumCoverage, weight, rows);
    else
        warpRowsOf<3, 3>(values, coverage, inverse, sum, sumCoverage, weight, rows);
}
