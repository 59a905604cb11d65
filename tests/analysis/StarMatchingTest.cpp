// Reference choice, triangle matching, voting, quantile and the rigid fit with its refinement.
#include "analysis/StarMatching.h"

#include "analysis/TransformEstimation.h"
#include "fixtures/common/TestLogger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace orbiscribe {
namespace {

const CancelCheck neverCancelled = [] { return false; };

Star star(double x, double y, double size = 1)
{
    return Star{x, y, size, 0};
}

TEST(ReferenceChoice, Cases)
{
    const double nan = std::nan("");
    struct Case
    {
        const char *name;
        std::vector<double> means;
        std::size_t fallback;
        std::size_t expected;
    };
    const Case cases[] = {
        {"first mean truncating like the target", {3.2, 4.9, 4.1, 2.0}, 2, 1},
        {"largest mean when none truncates like the target", {2.0, 2.0, 6.0}, 1, 2},
        {"single image", {3.0}, 0, 0},
        {"no images keeps the fallback", {}, 7, 7},
        {"a starless image does not stop the choice", {nan, 3.2, 4.9, 4.1, 2.0}, 2, 2},
        {"only starless images keep the fallback", {nan, nan}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseReferenceIndex(c.means, c.fallback), c.expected);
    }
}

TEST(StarMatching, QuantileAndSplit)
{
    const std::vector<double> values{1, 2, 3, 4, 5, 6};
    EXPECT_NEAR(quantile(values, 0.6), 4.1, 1e-12);
    EXPECT_NEAR(quantile(values, 0.5), 3.5, 1e-12);
    const auto [sources, targets] = splitPairs(std::vector<StarPair>{});
    EXPECT_TRUE(sources.empty());
    EXPECT_TRUE(targets.empty());
}

TEST(StarMatching, UniqueStarsKeepTheFirstOfEqualStarsSortedBySize)
{
    const Star big = star(0, 0, 5);
    const Star small = star(10, 0, 1);
    const Star middle = star(0, 7, 3);
    const Star far = star(20, 20, 4);
    const auto stars =
        uniqueStars(std::vector{Constellation(big, small, middle), Constellation(small, far, big)});
    ASSERT_EQ(stars.size(), 4u);
    EXPECT_EQ(stars[0], small);
    EXPECT_EQ(stars[1], middle);
    EXPECT_EQ(stars[2], far);
    EXPECT_EQ(stars[3], big);
}

// Random field of stars with distinct sizes, and its copy moved by a rigid motion.
struct Field
{
    std::vector<Star> stars;
    std::vector<Star> moved;
};

Field makeField(int count, RigidMotion motion, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> position(0, 2000);
    std::uniform_real_distribution<double> size(2, 9);
    Field field;
    for (int i = 0; i < count; ++i) {
        const Star s = star(position(random), position(random), size(random));
        const Point p = motion.apply({s.x, s.y});
        field.stars.push_back(s);
        field.moved.push_back(star(p.x, p.y, s.size));
    }
    return field;
}

RigidMotion rotation(double degrees, double tx, double ty)
{
    const double angle = degrees * M_PI / 180;
    return {std::cos(angle), -std::sin(angle), std::sin(angle), std::cos(angle), tx, ty};
}

std::vector<StarPair> votedPairs(const std::vector<Star> &image, const std::vector<Star> &reference)
{
    const auto referenceTriangles = allConstellations(reference);
    const auto tree = KDTree<Constellation>::make(referenceTriangles);
    EXPECT_TRUE(tree.has_value());
    std::vector<ConstellationPair> pairs;
    for (const Constellation &triangle : allConstellations(image)) {
        const auto matches = matchingConstellations(triangle, *tree);
        pairs.insert(pairs.end(), matches.begin(), matches.end());
    }
    test::TestLogger logger;
    const auto table = voteMatrix(pairs, logger, neverCancelled);
    EXPECT_TRUE(table.has_value());
    EXPECT_FALSE(logger.hasErrors());
    const auto voted = starPairsByVote(*table, neverCancelled);
    EXPECT_TRUE(voted.has_value());
    return *voted;
}

TEST(StarMatching, VotesPairTheStarsOfAMovedFieldOneToOne)
{
    const RigidMotion motion = rotation(0.7, 120, -85);
    const Field field = makeField(40, motion, 7);
    const auto pairs = votedPairs(field.stars, field.moved);
    ASSERT_GE(pairs.size(), 30u);
    for (const StarPair &pair : pairs) {
        const Point expected = motion.apply({pair.first.x, pair.first.y});
        EXPECT_NEAR(pair.second.x, expected.x, 1e-9);
        EXPECT_NEAR(pair.second.y, expected.y, 1e-9);
    }
}

// The fixed threshold (a quarter of all triangles through a star) dropped every pair of a dense
// field in which the two lists of brightest stars only partly overlap; the vote-relative rule
// keeps the true pairs and takes no wrong one.
TEST(StarMatching, PartlyOverlappingStarListsStillGiveTruePairs)
{
    const RigidMotion motion = rotation(-0.4, 40, 60);
    const Field field = makeField(60, motion, 11);
    std::vector<Star> image(field.stars.begin(), field.stars.begin() + 40);
    std::vector<Star> reference(field.moved.begin() + 20, field.moved.end());
    const auto pairs = votedPairs(image, reference);
    const auto isTrue = [&](const StarPair &pair) {
        const Point expected = motion.apply({pair.first.x, pair.first.y});
        return std::hypot(pair.second.x - expected.x, pair.second.y - expected.y) < 1e-9;
    };
    const auto truePairs = std::ranges::count_if(pairs, isTrue);
    EXPECT_GE(truePairs, 15);
    // The stars outside the overlap may still pair by chance; the refinement drops them.
    const auto refined = refinedMotion(pairs, neverCancelled);
    ASSERT_TRUE(refined.has_value() && refined->has_value());
    EXPECT_NEAR((*refined)->tx, motion.tx, 1e-6);
    EXPECT_NEAR((*refined)->ty, motion.ty, 1e-6);
    EXPECT_NEAR((*refined)->r01, motion.r01, 1e-9);
}

TEST(StarMatching, UnrelatedFieldsGiveNoTransform)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        const Field a = makeField(40, {}, seed);
        const Field b = makeField(40, {}, seed + 1000);
        const auto pairs = votedPairs(a.stars, b.stars);
        const auto motion = refinedMotion(pairs, neverCancelled);
        ASSERT_TRUE(motion.has_value());
        EXPECT_FALSE(motion->has_value());
    }
}

TEST(StarMatching, VotedPairsAgreeOnOneMotionAreOneToOneAndComeFewestVotesFirst)
{
    // Eight stars shifted by (100, 50); cells on the true correspondence get 2 to 9 votes,
    // chance cells 2 or 3 votes, and one star has a stronger chance cell than its true one.
    std::vector<Star> sources;
    std::vector<Star> targets;
    for (int i = 0; i < 8; ++i) {
        sources.push_back(star(40.0 * i, 25.0 * (i % 3), i + 1));
        targets.push_back(star(40.0 * i + 100, 25.0 * (i % 3) + 50, i + 1));
    }
    const std::size_t n = 8;
    std::vector<double> votes(n * n, 0);
    const auto cell = [&](std::size_t i, std::size_t k) -> double & { return votes[i + k * n]; };
    for (std::size_t i = 0; i < n; ++i)
        cell(i, i) = double(2 + i);
    cell(0, 5) = 3;
    cell(6, 2) = 3;
    cell(1, 4) = 12; // stronger than source 1's true cell, but agrees with no common motion
    const VoteTable table{Matrix(votes, Matrix::MajorOrder::row, int(n), int(n)), sources, targets};
    const auto pairs = starPairsByVote(table, neverCancelled);
    ASSERT_TRUE(pairs.has_value());
    ASSERT_EQ(pairs->size(), 8u);
    for (std::size_t k = 0; k < pairs->size(); ++k) {
        EXPECT_EQ((*pairs)[k], StarPair(sources[k], targets[k])) << k;
    }
    EXPECT_FALSE(starPairsByVote(table, [] { return true; }).has_value());
}

std::vector<StarPair> pairsUnder(RigidMotion motion, int count)
{
    std::vector<StarPair> pairs;
    for (int i = 0; i < count; ++i) {
        const Star p = star(std::cos(i * 1.3) * (50 + 10 * i), std::sin(i * 1.3) * (40 + 7 * i), i);
        const Point q = motion.apply({p.x, p.y});
        pairs.emplace_back(p, star(q.x, q.y, i));
    }
    return pairs;
}

void expectTransform(const AffineTransform &t, AffineTransform expected)
{
    EXPECT_NEAR(t.a, expected.a, 1e-9);
    EXPECT_NEAR(t.b, expected.b, 1e-9);
    EXPECT_NEAR(t.c, expected.c, 1e-9);
    EXPECT_NEAR(t.d, expected.d, 1e-9);
    EXPECT_NEAR(t.tx, expected.tx, 1e-9);
    EXPECT_NEAR(t.ty, expected.ty, 1e-9);
}

// The triangles pair the brightest stars; the motion they agree on pairs the others, never a
// star two reference stars could be, one another frame star took, or one that lands nowhere.
TEST(StarMatching, StarsAlongTheMotionOfThePairsArePairedOnlyWhereUnambiguous)
{
    const RigidMotion motion{std::cos(0.01), -std::sin(0.01), std::sin(0.01),
                             std::cos(0.01), 31.25,           -12.5};
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(50, 950);
    std::vector<Star> frame;
    std::vector<Star> reference;
    for (int k = 0; k < 25; ++k) {
        const Star s = star(coordinate(random), coordinate(random), 10 - 0.1 * k);
        const Point moved = motion.apply({s.x, s.y});
        frame.push_back(s);
        reference.push_back(star(moved.x + 0.05, moved.y - 0.03, s.size));
    }
    // A frame star landing 1.5 px from its reference star: too far to be it.
    frame[20].x += 1.5;
    // Two reference stars 1.2 px apart where frame star 21 lands: either could be it.
    const Point twin = motion.apply({frame[21].x, frame[21].y});
    reference.push_back(star(twin.x + 1.2, twin.y, 1));
    // A second frame star landing on frame star 22's reference star: the first one keeps it.
    frame.push_back(star(frame[22].x + 0.3, frame[22].y, 1));

    std::vector<StarPair> pairs;
    for (int k = 0; k < 4; ++k)
        pairs.emplace_back(frame[std::size_t(k)], reference[std::size_t(k)]);
    const auto extended = withStarsAlongMotion(pairs, frame, reference);
    ASSERT_GE(extended.size(), 4u);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(extended[std::size_t(k)], pairs[std::size_t(k)]);
    EXPECT_EQ(extended.size(), 25u - 2);
    std::vector<bool> used(reference.size(), false);
    for (const auto &[p, q] : extended) {
        const auto from = std::ranges::find(frame, p) - frame.begin();
        const auto to = std::ranges::find(reference, q) - reference.begin();
        EXPECT_EQ(from, to) << "frame star " << from;
        EXPECT_FALSE(used[std::size_t(to)]);
        used[std::size_t(to)] = true;
        EXPECT_NE(from, 20);
        EXPECT_NE(from, 21);
    }

    // Two pairs fix no motion to pair by: nothing is added.
    pairs.resize(2);
    EXPECT_EQ(withStarsAlongMotion(pairs, frame, reference).size(), 2u);
}

TEST(TransformEstimation, FitCases)
{
    struct Case
    {
        const char *name;
        RigidMotion motion;
        AffineTransform expected; // without heights
    };
    const Case cases[] = {
        {"horizontal shift", {1, 0, 0, 1, 5, 0}, {1, 0, 0, 1, 5, 0}},
        {"vertical shift in the star frame", {1, 0, 0, 1, 0, 10}, {1, 0, 0, 1, 0, -10}},
        {"quarter turn", {0, -1, 1, 0, 0, 0}, {0, -1, 1, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto motion = refinedMotion(pairsUnder(c.motion, 8), neverCancelled);
        ASSERT_TRUE(motion.has_value() && motion->has_value());
        expectTransform(coreImageTransform(**motion, std::nullopt), c.expected);
    }
    const auto quarter = coreImageTransform({0, -1, 1, 0, 0, 0}, std::nullopt);
    EXPECT_NEAR(quarter.a * 1 + quarter.tx, 0, 1e-12);
    EXPECT_NEAR(quarter.b * 1 + quarter.ty, -1, 1e-12);
}

TEST(TransformEstimation, MirroredPairsStillGiveAProperRotation)
{
    std::vector<StarPair> pairs;
    for (int i = 0; i < 8; ++i) {
        const Star p = star(10 * i - 35, (i % 3) * 20 - 20 + i, i);
        pairs.emplace_back(p, star(p.x, -p.y, i));
    }
    const auto fit = alignmentTransform(splitPairs(pairs).first, splitPairs(pairs).second);
    ASSERT_TRUE(fit.has_value());
    const RigidMotion &m = fit->motion;
    EXPECT_NEAR(m.r00 * m.r11 - m.r01 * m.r10, 1, 1e-9);
}

TEST(TransformEstimation, RefinementCases)
{
    const RigidMotion shift{1, 0, 0, 1, 5, 0};
    struct Case
    {
        const char *name;
        std::vector<StarPair> pairs;
        bool succeeds;
        TransformError error;
    };
    auto withFarPair = pairsUnder(shift, 10);
    withFarPair.emplace_back(star(3, 3, 99), star(400, -300, 99));
    auto withTwoBad = pairsUnder(shift, 10);
    withTwoBad.emplace_back(star(3, 3, 99), star(400, -300, 99));
    withTwoBad.emplace_back(star(3, 3, 99), star(400, -300, 99));
    auto sevenWithTwoBad = pairsUnder(shift, 5);
    sevenWithTwoBad.emplace_back(star(3, 3, 98), star(400, -300, 98));
    sevenWithTwoBad.emplace_back(star(-3, 9, 99), star(-200, 500, 99));
    const Case cases[] = {
        {"five pairs", pairsUnder(shift, 5), false, TransformError::insufficientData},
        {"far pair removed", withFarPair, true, {}},
        {"two copies of a bad pair removed together", withTwoBad, true, {}},
        {"seven pairs of which two go", sevenWithTwoBad, false, TransformError::insufficientData},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto motion = refinedMotion(c.pairs, neverCancelled);
        ASSERT_TRUE(motion.has_value());
        ASSERT_EQ(motion->has_value(), c.succeeds);
        if (c.succeeds)
            expectTransform(coreImageTransform(**motion, std::nullopt), {1, 0, 0, 1, 5, 0});
        else
            EXPECT_EQ(motion->error(), c.error);
    }
    EXPECT_FALSE(refinedMotion(pairsUnder(shift, 8), [] { return true; }).has_value());

    // Stars whose centres are known to a pixel and a half fix a motion only roughly over a
    // frame: with the frame's size that is a refusal, however well they agree.
    auto vague = pairsUnder(shift, 8);
    for (auto &[p, q] : vague)
        p.uncertainty = q.uncertainty = 1.5;
    const Size frame{200, 200};
    const auto rough = refinedMotion(vague, neverCancelled, nullptr, frame);
    ASSERT_TRUE(rough.has_value());
    ASSERT_FALSE(rough->has_value());
    EXPECT_EQ(rough->error(), TransformError::insufficientData);
    const auto sharp = refinedMotion(pairsUnder(shift, 8), neverCancelled, nullptr, frame);
    ASSERT_TRUE(sharp.has_value() && sharp->has_value());
    expectTransform(coreImageTransform(**sharp, std::nullopt), {1, 0, 0, 1, 5, 0});
    EXPECT_FALSE(
        alignmentTransform(std::vector{star(0, 0), star(1, 1)}, std::vector{star(0, 0), star(1, 1)})
            .has_value());
}

// Without the image height a rotation about the top-left corner of the star frame turns into a
// rotation about the bottom-left corner, which moves the whole frame by about height × angle.
TEST(TransformEstimation, DeliveredTransformMovesPixelCentresExactlyWhenHeightsAreKnown)
{
    const RigidMotion motion = rotation(0.8, 37.5, -12.25);
    const FrameHeights heights{4000, 4000};
    const AffineTransform t = coreImageTransform(motion, heights);
    for (const Point p : {Point{0, 0}, Point{5999, 3999}, Point{1234, 2345}}) {
        const Point expected = motion.apply(p);
        const Point ci = t.apply({p.x + 0.5, heights.source - 0.5 - p.y});
        EXPECT_NEAR(ci.x, expected.x + 0.5, 1e-9);
        EXPECT_NEAR(ci.y, heights.target - 0.5 - expected.y, 1e-9);
    }
    const RigidMotion back = pixelMotion(t, heights);
    EXPECT_NEAR(back.tx, motion.tx, 1e-9);
    EXPECT_NEAR(back.ty, motion.ty, 1e-9);
    EXPECT_NEAR(back.r01, motion.r01, 1e-12);

    // The height-free form is off by about height × angle for this rotation.
    const AffineTransform heightless = coreImageTransform(motion, std::nullopt);
    const Point wrong = heightless.apply({0.5, heights.source - 0.5});
    const Point right = t.apply({0.5, heights.source - 0.5});
    EXPECT_GT(std::hypot(wrong.x - right.x, wrong.y - right.y), 50.0);
}

// A small sensor's frame: two bright stars and a few faint ones whose centres the sky's noise
// moves by about a pixel. They align only where their agreement cannot be chance and fixes the
// motion closely; otherwise the frame is refused.
TEST(FewStarMotion, AgreementBeyondChanceGivesTheMotionElseARefusal)
{
    const Size frameSize{752, 581};
    const RigidMotion truth = rotation(0.6, -20, 35);
    const auto placed = [](double x, double y, double uncertainty) {
        Star s{x, y, 4, 0.01};
        s.uncertainty = uncertainty;
        return s;
    };
    // Where the motion puts each frame star, off by `miss` (the noise of a faint centre).
    const auto reference = [&](std::vector<Star> stars, std::vector<Point> misses) {
        for (std::size_t k = 0; k < stars.size(); ++k) {
            const Point q = truth.apply({stars[k].x, stars[k].y});
            stars[k].x = q.x + misses[k].x;
            stars[k].y = q.y + misses[k].y;
        }
        return stars;
    };
    const std::vector<Star> field{placed(160, 446, 0.04), placed(546, 234, 0.04),
                                  placed(690, 390, 1.0),  placed(95, 60, 1.0),
                                  placed(300, 193, 1.0),  placed(464, 474, 1.0)};
    const std::vector<Point> faintMisses{{0.02, -0.03}, {-0.03, 0.01}, {1.2, -0.8},
                                         {-0.9, -1.1},  {0.7, 1.3},    {-1.4, 0.2}};
    std::vector<Star> faintOnly = field;
    for (Star &s : faintOnly)
        s.uncertainty = 1.0;
    std::vector<Point> farMisses = faintMisses;
    farMisses[3] = {40, -30};
    farMisses[4] = {-35, 50};
    farMisses[5] = {60, 20};
    const std::vector<Star> square{placed(200, 100, 0.04), placed(500, 100, 0.04),
                                   placed(500, 400, 0.04), placed(200, 400, 0.04)};
    std::mt19937 random(7);
    std::uniform_real_distribution<double> across(0, 150);
    std::vector<Star> crowd, otherCrowd;
    for (int k = 0; k < 12; ++k) {
        crowd.push_back(placed(across(random), across(random), 2.5));
        otherCrowd.push_back(placed(across(random), across(random), 2.5));
    }
    struct Case
    {
        const char *name;
        std::vector<Star> frame;
        std::vector<Star> reference;
        Size size;
        const char *refusal; ///< a word of the reason ("" for any), or nullptr for a motion
    };
    const Case cases[] = {
        {"two bright stars confirmed by faint ones", field, reference(field, faintMisses),
         frameSize, nullptr},
        {"a single faint star confirms", field, reference(field, farMisses), frameSize, "only 3"},
        {"faint stars alone fix no close motion", faintOnly, reference(faintOnly, faintMisses),
         frameSize, "fix the motion only"},
        {"a square turned by any quarter fits as well", square, square, frameSize, "two motions"},
        {"a crowd of vague stars where any motion finds company", crowd, otherCrowd, {150, 150},
         ""},
        {"three stars", std::vector<Star>(field.begin(), field.begin() + 3),
         reference(std::vector<Star>(field.begin(), field.begin() + 3), faintMisses), frameSize,
         "4 needed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto match = fewStarMotion(c.frame, c.reference, c.size);
        if (c.refusal) {
            ASSERT_FALSE(match.has_value());
            EXPECT_NE(match.error().find(c.refusal), std::string::npos) << match.error();
            continue;
        }
        ASSERT_TRUE(match.has_value()) << match.error();
        EXPECT_EQ(match->pairs.size(), c.frame.size());
        for (const Point corner : {Point{0, 0}, Point{751, 0}, Point{0, 580}, Point{751, 580}}) {
            const Point got = match->motion.apply(corner);
            const Point expected = truth.apply(corner);
            EXPECT_LT(std::hypot(got.x - expected.x, got.y - expected.y), 0.1);
        }
    }
}

} // namespace
} // namespace orbiscribe
