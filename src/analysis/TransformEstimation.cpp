// Kabsch fit over Matrix, outlier refinement, and the frame conversion of the result.
#include "analysis/TransformEstimation.h"

#include "analysis/Matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orbiscribe {

std::expected<AlignmentFit, AlignmentCalculationError>
alignmentTransform(std::span<const Star> source, std::span<const Star> target)
{
    const std::size_t n = source.size();
    const std::size_t m = target.size();
    if (n < 3 || m < 3 || n != m)
        return std::unexpected(AlignmentCalculationError::notEnoughData);

    const auto centroid = [](std::span<const Star> stars) {
        Point sum;
        const double count = double(stars.size());
        for (const Star &star : stars) {
            sum.x += star.x / count;
            sum.y += star.y / count;
        }
        return sum;
    };
    const auto centred = [](std::span<const Star> stars, Point centre) {
        std::vector<double> data(2 * stars.size());
        for (std::size_t i = 0; i < stars.size(); ++i) {
            data[i] = stars[i].x - centre.x;
            data[stars.size() + i] = stars[i].y - centre.y;
        }
        return Matrix(std::move(data), Matrix::MajorOrder::row, 2, int(stars.size()));
    };
    const Point cp = centroid(source);
    const Point cq = centroid(target);
    const Matrix covariance = centred(source, cp).product(centred(target, cq).transposed());
    const auto svd = covariance.singularValueDecomposition();
    if (!svd)
        return std::unexpected(AlignmentCalculationError::notEnoughData);
    Matrix v = svd->vTransposed.transposed();
    const Matrix uTransposed = svd->u.transposed();
    Matrix rotation = v.product(uTransposed);
    if (rotation.determinant() < 0) {
        // A reflection fits better than any rotation: flip the axis of the smaller value.
        std::vector<double> flipped = v.data();
        flipped[1] = -flipped[1];
        flipped[3] = -flipped[3];
        v = Matrix(std::move(flipped), Matrix::MajorOrder::row, 2, 2);
        rotation = v.product(uTransposed);
    }
    const Matrix translation =
        Matrix({cq.x, cq.y}, Matrix::MajorOrder::row, 2, 1)
            .sum(rotation.product(Matrix({cp.x, cp.y}, Matrix::MajorOrder::row, 2, 1)).negated());
    AlignmentFit fit;
    fit.motion = RigidMotion{rotation.at(0, 0), rotation.at(0, 1),    rotation.at(1, 0),
                             rotation.at(1, 1), translation.at(0, 0), translation.at(1, 0)};
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point moved = fit.motion.apply({source[i].x, source[i].y});
        sum += (moved.x - target[i].x) * (moved.x - target[i].x) +
               (moved.y - target[i].y) * (moved.y - target[i].y);
    }
    fit.rms = std::sqrt(sum / double(m));
    return fit;
}

std::vector<StarPair> largestConsistentSubset(const std::vector<StarPair> &pairs)
{
    std::vector<StarPair> subset;
    for (std::size_t k : consistentPairIndices(pairs, pairs.size()))
        subset.push_back(pairs[k]);
    return subset;
}

double pairSpread(std::span<const StarPair> pairs)
{
    if (pairs.empty())
        return 0;
    double mx = 0, my = 0;
    for (const StarPair &pair : pairs) {
        mx += pair.first.x;
        my += pair.first.y;
    }
    const double n = double(pairs.size());
    mx /= n;
    my /= n;
    double sxx = 0, syy = 0, sxy = 0;
    for (const StarPair &pair : pairs) {
        const double dx = pair.first.x - mx;
        const double dy = pair.first.y - my;
        sxx += dx * dx / n;
        syy += dy * dy / n;
        sxy += dx * dy / n;
    }
    const double half = (sxx + syy) / 2;
    const double smaller = half - std::sqrt(std::max(0.0, half * half - (sxx * syy - sxy * sxy)));
    return std::sqrt(std::max(0.0, smaller));
}

RigidMotion brightnessWeightedMotion(std::span<const StarPair> pairs, const RigidMotion &fallback)
{
    std::vector<double> peaks;
    for (const StarPair &pair : pairs)
        peaks.push_back(std::min(pair.first.maxBrightness, pair.second.maxBrightness));
    if (pairs.size() < 6 || !std::ranges::all_of(peaks, [](double p) { return p > 0; }))
        return fallback;
    // The sixth brightest sets the cap, so that at least six stars carry the full weight and
    // no single bright star decides the turn.
    std::vector<double> sorted = peaks;
    std::ranges::sort(sorted, std::greater<>());
    const double cap = sorted[5];
    std::vector<double> weights;
    double total = 0;
    Point cp, cq;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const double w = std::min(peaks[i], cap) * std::min(peaks[i], cap);
        weights.push_back(w);
        total += w;
        cp.x += w * pairs[i].first.x;
        cp.y += w * pairs[i].first.y;
        cq.x += w * pairs[i].second.x;
        cq.y += w * pairs[i].second.y;
    }
    cp = {cp.x / total, cp.y / total};
    cq = {cq.x / total, cq.y / total};
    double along = 0, across = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const double px = pairs[i].first.x - cp.x, py = pairs[i].first.y - cp.y;
        const double qx = pairs[i].second.x - cq.x, qy = pairs[i].second.y - cq.y;
        along += weights[i] * (px * qx + py * qy);
        across += weights[i] * (px * qy - py * qx);
    }
    const double angle = std::atan2(across, along);
    const double c = std::cos(angle), s = std::sin(angle);
    if (!std::isfinite(c) || !std::isfinite(s))
        return fallback;
    return RigidMotion{c, -s, s, c, cq.x - (c * cp.x - s * cp.y), cq.y - (s * cp.x + c * cp.y)};
}

std::optional<std::expected<RigidMotion, TransformError>>
refinedMotion(std::vector<StarPair> pairs, const CancelCheck &isCancelled, std::string *reason)
{
    const auto fail = [&](TransformError error, const std::string &why) {
        if (reason)
            *reason = why;
        return std::unexpected(error);
    };
    if (pairs.size() < 6)
        return fail(TransformError::insufficientData,
                    std::to_string(pairs.size()) + " matched stars, 6 needed");
    // Chance pairs pull a least-squares fit off by pixels before the residual cut can see
    // them; start from the pairs that agree on one motion.
    pairs = largestConsistentSubset(pairs);
    if (pairs.size() < 6)
        return fail(TransformError::insufficientData,
                    "only " + std::to_string(pairs.size()) +
                        " matched stars agree on one motion, 6 needed");
    while (true) {
        if (isCancelled())
            return std::nullopt;
        const auto [sources, targets] = splitPairs(pairs);
        const auto fit = alignmentTransform(sources, targets);
        if (!fit) {
            std::printf("notEnoughData\n");
            return fail(TransformError::unableToProcessImage, "the fit found no rotation");
        }
        struct Entry
        {
            StarPair pair;
            double residual;
        };
        std::vector<Entry> entries;
        entries.reserve(pairs.size());
        for (const StarPair &pair : pairs) {
            // Residuals measure the fitted motion itself, in the stars' own frame.
            const Point moved = fit->motion.apply({pair.first.x, pair.first.y});
            entries.push_back({pair, std::hypot(pair.second.x - moved.x, pair.second.y - moved.y)});
        }
        std::ranges::stable_sort(entries, {}, &Entry::residual);
        std::vector<double> residuals;
        for (const Entry &entry : entries)
            residuals.push_back(entry.residual);
        // Matched stars agree to a fraction of a pixel, wrong pairs miss by many pixels. Without
        // the floor, well-fitting pairs were peeled off pass after pass until too few were
        // left, and good frames lost their transform.
        const double cutOff = std::max(2 * quantile(residuals, 0.6), minimumOutlierDistance);
        std::size_t removed = 0;
        for (const Entry &entry : entries) {
            if (!(entry.residual > cutOff))
                continue;
            std::erase_if(pairs, [&](const StarPair &pair) {
                return pair.first == entry.pair.first && pair.second == entry.pair.second;
            });
            ++removed;
        }
        if (removed == 0) {
            if (!(fit->rms <= maximumFitResidual))
                return fail(TransformError::unableToProcessImage,
                            "the matched stars miss each other by " +
                                std::to_string(fit->rms) + " px after the fit");
            // A transform only where enough independent stars, spread over the frame, agree.
            const double spread = pairSpread(pairs);
            if (!(spread >= minimumPairSpread))
                return fail(TransformError::insufficientData,
                            "the " + std::to_string(pairs.size()) +
                                " agreeing stars lie bunched together (spread " +
                                std::to_string(spread) + " px)");
            // The cut above keeps every pair within a pixel; the last fit leaves out the few
            // that miss by far more than the rest do (a star beside a hot pixel, a blend).
            std::vector<double> misses;
            for (const StarPair &pair : pairs) {
                const Point moved = fit->motion.apply({pair.first.x, pair.first.y});
                misses.push_back(std::hypot(pair.second.x - moved.x, pair.second.y - moved.y));
            }
            std::vector<double> sortedMisses = misses;
            std::ranges::sort(sortedMisses);
            const double typical = sortedMisses[sortedMisses.size() / 2];
            std::vector<StarPair> close;
            for (std::size_t k = 0; k < pairs.size(); ++k)
                if (misses[k] <= std::max(4 * typical, 0.02))
                    close.push_back(pairs[k]);
            return brightnessWeightedMotion(close.size() >= 6 ? close : pairs, fit->motion);
        }
        if (pairs.size() <= 5)
            return fail(TransformError::insufficientData,
                        "only " + std::to_string(pairs.size()) +
                            " matched stars are left after dropping those off the fit");
    }
}

// Detector pixels have their centres at integers, counted from the top row; the image layer's
// frame has its origin at the bottom-left corner, so a pixel centre (x, y) lies at
// (x + 0.5, height - 0.5 - y) there.
AffineTransform coreImageTransform(const RigidMotion &motion, std::optional<FrameHeights> heights)
{
    AffineTransform transform{motion.r00, -motion.r10, -motion.r01,
                              motion.r11, motion.tx,   -motion.ty};
    if (!heights)
        return transform;
    const double hs = heights->source - 0.5;
    const double ht = heights->target - 0.5;
    transform.tx = motion.tx + motion.r01 * hs + 0.5 * (1 - motion.r00);
    transform.ty = -motion.ty + ht - motion.r11 * hs + 0.5 * motion.r10;
    return transform;
}

RigidMotion pixelMotion(const AffineTransform &transform, FrameHeights heights)
{
    RigidMotion motion{transform.a, -transform.c, -transform.b, transform.d, 0, 0};
    const double hs = heights.source - 0.5;
    const double ht = heights.target - 0.5;
    motion.tx = transform.tx - motion.r01 * hs - 0.5 * (1 - motion.r00);
    motion.ty = -(transform.ty - ht + motion.r11 * hs - 0.5 * motion.r10);
    return motion;
}

} // namespace orbiscribe
