// Affine transforms and rectangles.
#include "platform/imaging/Geometry.h"

#include <gtest/gtest.h>

#include <numbers>

namespace orbiscribe {
namespace {

void expectNear(Point actual, Point expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

TEST(AffineTransform, ConcatenatingAppliesThisFirstThenOther)
{
    const auto turn = AffineTransform::rotation(std::numbers::pi / 2);
    const auto shift = AffineTransform::translation(10, 0);
    // Turn first: (1, 0) -> (0, 1), then shift -> (10, 1).
    expectNear(turn.concatenating(shift).apply({1, 0}), {10, 1});
    // Shift first: (1, 0) -> (11, 0), then turn -> (0, 11).
    expectNear(shift.concatenating(turn).apply({1, 0}), {0, 11});
    expectNear(AffineTransform::scale(2, 3).apply({1, 1}), {2, 3});
    expectNear(AffineTransform::identity().apply({4, 5}), {4, 5});
}

TEST(AffineTransform, InvertedUndoesTheTransform)
{
    const auto transform = AffineTransform::rotation(0.3)
                               .concatenating(AffineTransform::scale(2, 0.5))
                               .concatenating(AffineTransform::translation(-7, 3));
    const Point point{12.5, -4};
    expectNear(transform.inverted().apply(transform.apply(point)), point);
    expectNear(transform.concatenating(transform.inverted()).apply(point), point);
    const AffineTransform singular{1, 2, 2, 4, 0, 0};
    EXPECT_EQ(singular.inverted(), singular) << "a singular transform has no inverse";
}

TEST(Rect, IntersectionUnionAndEmptiness)
{
    const Rect a{{0, 0}, {10, 10}};
    const Rect b{{5, 5}, {10, 10}};
    EXPECT_EQ(a.intersection(b), (Rect{{5, 5}, {5, 5}}));
    EXPECT_EQ(a.united(b), (Rect{{0, 0}, {15, 15}}));
    EXPECT_TRUE(a.intersects(b));

    const Rect touching{{10, 0}, {5, 5}};
    EXPECT_FALSE(a.intersects(touching)) << "sharing an edge is no intersection";
    EXPECT_TRUE(a.intersection(touching).isEmpty());

    const Rect flipped{{10, 10}, {-10, -10}};
    EXPECT_DOUBLE_EQ(flipped.minX(), 0);
    EXPECT_DOUBLE_EQ(flipped.maxY(), 10);
    EXPECT_FALSE(flipped.isEmpty());
    EXPECT_TRUE((Rect{{3, 3}, {0, 5}}).isEmpty());
}

} // namespace
} // namespace orbiscribe
