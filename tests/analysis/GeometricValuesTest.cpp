// Equality, construction and text of the analysis value types.
#include "analysis/CartesianLine.h"
#include "analysis/Circle.h"
#include "analysis/QXPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orbiscribe {
namespace {

// A NaN field must make every comparison unequal.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

TEST(CartesianLine, EqualityHasStrictToleranceOnEachField)
{
    struct Case
    {
        const char *name;
        CartesianLine other;
        bool equal;
    };
    const CartesianLine line{0.5, 12};
    // The cases put the bound near 1e-6: a difference of 9e-7 still counts as equal, 1e-6 or 1e-5
    // does not, and a NaN never does.
    const Case cases[] = {
        {"identical", {0.5, 12}, true},
        {"slope just inside the tolerance", {0.5 + 0.0000009, 12}, true},
        {"slope at the tolerance", {0.5 + 0.000001, 12}, false},
        {"intercept just inside the tolerance", {0.5, 12 - 0.0000009}, true},
        {"intercept beyond the tolerance", {0.5, 12.00001}, false},
        {"NaN slope", {notANumber, 12}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line == c.other, c.equal);
        // Equality is also checked with the operands swapped, so it must be symmetric.
        EXPECT_EQ(c.other == line, c.equal);
    }
}

TEST(CartesianLine, WithSlopeThroughPointGivesIntercept)
{
    // The line passes through (3, 7) with slope 2, so its intercept is 7 - 2 * 3 = 1.
    const CartesianLine line = CartesianLine::withSlope(2, /*interceptingY=*/7, /*atX=*/3);
    EXPECT_DOUBLE_EQ(line.slope, 2);
    EXPECT_DOUBLE_EQ(line.yIntercept, 1);
}

TEST(CartesianLine, DescriptionUsesSixDecimals)
{
    EXPECT_EQ((CartesianLine{0.5, 12}).description(), "y = 0.500000 * x + 12.000000");
}

TEST(QXPoint, EqualityComparesEveryFieldWithTolerance)
{
    const QXPoint point{10, 20, 3, 0};
    // An x off by 9e-7 is equal; y off by 1e-6, and diameter or maxBrightness off by 1e-5, are
    // not.
    EXPECT_EQ(point, (QXPoint{10.0000009, 20, 3, 0}));
    EXPECT_NE(point, (QXPoint{10, 20.000001, 3, 0}));
    EXPECT_NE(point, (QXPoint{10, 20, 3.00001, 0}));
    EXPECT_NE(point, (QXPoint{10, 20, 3, 0.00001}));
    // The text uses the shortest form of each number, such as 1.5 and 2, not fixed decimals.
    EXPECT_EQ((QXPoint{1.5, 2, 3, 0}).description(),
              "QXPoint(x: 1.5, y: 2, diameter: 3, maxBrightness: 0)");
}

TEST(Circle, EqualityComparesEveryFieldWithTolerance)
{
    const Circle circle{1, 2, 3};
    // A radius off by 5e-7 is within the tolerance; a y off by 1e-5 is not.
    EXPECT_EQ(circle, (Circle{1, 2, 3.0000005}));
    EXPECT_NE(circle, (Circle{1, 2.00001, 3}));
    EXPECT_EQ(circle.description(), "Circle(x: 1, y: 2, radius: 3)");
}

} // namespace
} // namespace orbiscribe
