// Star equality and the construction and enumeration of star triangles.
#include "analysis/Star.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orbiscribe {
namespace {

// Builds a star at (x, y) with the given size and zero in its fourth field, so each test only
// spells out what it checks.
Star star(double x, double y, double size = 1)
{
    return Star{x, y, size, 0};
}

TEST(Star, EqualityUsesAStrictToleranceOfOneMillionth)
{
    // A coordinate gap of 0.0000005 counts as equal, while 0.000001 does not, so the tolerance is
    // an open bound below one millionth.
    EXPECT_EQ(star(0, 0), star(0.0000005, 0));
    EXPECT_NE(star(0, 0), star(0.000001, 0));
    // Stars at -0.0 and 0.0 compare equal, so they must also hash alike for hashed containers to
    // find them.
    EXPECT_EQ(StarHash()(star(-0.0, 1)), StarHash()(star(0.0, 1)));
}

TEST(Constellation, ConstructionCases)
{
    struct Case
    {
        const char *name;
        Star first, second, third;
        Star a, b, c;
        std::array<double, 3> sides;
        std::array<double, 3> angles;
        std::array<double, 2> key;
    };
    const double root2 = std::sqrt(2.0);
    // The expected vertices put a and b at the ends of the longest side and c opposite it. The
    // angles are at a, b and c. The key divides the two other sides by the longest, e.g. 3-4-5
    // gives 4/5 = 0.8 and 3/5 = 0.6.
    const Case cases[] = {
        {"right isosceles",
         star(0, 0),
         star(1, 0),
         star(0, 1),
         star(1, 0),
         star(0, 1),
         star(0, 0),
         {root2, 1, 1},
         {45, 45, 90},
         {1 / root2, 1 / root2}},
        {"3-4-5",
         star(0, 0),
         star(4, 0),
         star(0, 3),
         star(4, 0),
         star(0, 3),
         star(0, 0),
         {5, 3, 4},
         {36.86989764584402, 53.13010235415598, 90},
         {0.8, 0.6}},
        {"collinear",
         star(0, 0),
         star(1, 0),
         star(2, 0),
         star(0, 0),
         star(2, 0),
         star(1, 0),
         {1, 2, 1},
         {0, 0, 180},
         {0.5, 0.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Constellation triangle(c.first, c.second, c.third);
        EXPECT_EQ(triangle.a, c.a);
        EXPECT_EQ(triangle.b, c.b);
        EXPECT_EQ(triangle.c, c.c);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(triangle.sideLengths[i], c.sides[i], 1e-12);
            EXPECT_NEAR(triangle.angles[i], c.angles[i], 1e-9);
        }
        EXPECT_NEAR(triangle.triangleCoordinateLengths[0], c.key[0], 1e-12);
        EXPECT_NEAR(triangle.triangleCoordinateLengths[1], c.key[1], 1e-12);
    }
}

TEST(Constellation, FilterDropsNearlyEquilateralAndDegenerateTriangles)
{
    const double h = std::sqrt(3.0) / 2;
    // An equilateral triangle has a key near 1, so the filter drops it.
    EXPECT_TRUE(allConstellations({star(0, 0), star(1, 0), star(0.5, h)}).empty());
    // Three coincident stars have no side to divide by, so they give no triangle.
    EXPECT_TRUE(allConstellations({star(1, 1), star(1, 1), star(1, 1)}).empty());
    // Longest side 10, second 9: a ratio of exactly 0.9 is dropped.
    const double x = (100 + 81 - 81) / 20.0; // third vertex 9 from A and 9 from B
    EXPECT_TRUE(
        allConstellations({star(0, 0), star(10, 0), star(x, std::sqrt(81 - x * x))}).empty());
    // Two stars form no triangle at all.
    EXPECT_EQ(allConstellations({star(0, 0), star(1, 0)}).size(), 0u);
}

TEST(Constellation, EnumeratesInLexicographicOrderThenSortsBySizeStably)
{
    // Five stars in general position, equal sizes: the enumeration order stays.
    const std::vector<Star> stars{star(0, 0), star(10, 1), star(3, 7), star(15, 12), star(-4, 9)};
    const auto triangles = allConstellations(stars);
    // These are all C(5,3) = 10 index triples, in the lexicographic order the enumeration uses.
    std::vector<std::array<int, 3>> expected{{0, 1, 2}, {0, 1, 3}, {0, 1, 4}, {0, 2, 3}, {0, 2, 4},
                                             {0, 3, 4}, {1, 2, 3}, {1, 2, 4}, {1, 3, 4}, {2, 3, 4}};
    std::vector<std::array<int, 3>> kept;
    for (const auto &e : expected) {
        const Constellation t(stars[std::size_t(e[0])], stars[std::size_t(e[1])],
                              stars[std::size_t(e[2])]);
        // This applies the same cut the filter uses: only keys below 0.9 stay.
        if (t.triangleCoordinateLengths[0] < 0.9)
            kept.push_back(e);
    }
    ASSERT_EQ(triangles.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(triangles[i],
                  Constellation(stars[std::size_t(kept[i][0])], stars[std::size_t(kept[i][1])],
                                stars[std::size_t(kept[i][2])]));

    // A bigger star moves its triangles to the front.
    std::vector<Star> sized = stars;
    // Size 5 against 1 for every other star lifts this star's triangles above the rest.
    sized[4].size = 5;
    const auto bySize = allConstellations(sized);
    EXPECT_TRUE(bySize.front().a == sized[4] || bySize.front().b == sized[4] ||
                bySize.front().c == sized[4]);
}

TEST(Constellation, NormalizedSizesDivideByHalfThePerimeter)
{
    // The half perimeter is (3 + 4 + 5) / 2 = 6. Each vertex's size is divided by it, in the order
    // a, b, c.
    const Constellation triangle(star(0, 0, 6), star(4, 0, 3), star(0, 3, 1.2));
    const auto sizes = triangle.normalizedSizes();
    EXPECT_DOUBLE_EQ(sizes[0], 3 / 6.0);   // a = (4, 0)
    EXPECT_DOUBLE_EQ(sizes[1], 1.2 / 6.0); // b = (0, 3)
    EXPECT_DOUBLE_EQ(sizes[2], 6 / 6.0);   // c = (0, 0)
}

} // namespace
} // namespace orbiscribe
