// The k-d tree's construction, radius search and nearest neighbour.
#include "analysis/kdtree/KDTree.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace orbiscribe {
namespace {

// This is the smallest value type the tree is tested with: it reads positions through
// coordinates(). The id tells apart results that share coordinates.
struct Point
{
    std::vector<double> values;
    int id = 0;

    const std::vector<double> &coordinates() const { return values; }
};

Point point(double x, double y, int id = 0)
{
    return Point{{x, y}, id};
}

// Strips the ids so that results can be compared by position alone.
std::vector<std::vector<double>> coordinatesOf(const std::vector<Point> &points)
{
    std::vector<std::vector<double>> result;
    for (const auto &p : points)
        result.push_back(p.values);
    return result;
}

TEST(KDTree, RefusesEmptyListsMixedDimensionsAndZeroDimensions)
{
    struct Case
    {
        const char *name;
        std::vector<Point> points;
    };
    // Zero coordinates is reported with the same error as mixed counts.
    const Case cases[] = {
        {"empty list", {}},
        {"second element has three coordinates", {point(1, 2), Point{{1, 2, 3}}}},
        {"no coordinates", {Point{{}}, Point{{}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto tree = KDTree<Point>::make(c.points);
        ASSERT_FALSE(tree.has_value());
        EXPECT_EQ(tree.error(), KDTreeError::dimensionsDiffer);
    }
}

TEST(KDTree, BuildsTheUpperMiddleValueIntoEachNodeWithAStableSort)
{
    // Two values on axis 0: the upper middle becomes the root, the other its left child.
    auto tree = KDTree<Point>::make(std::vector{point(2, 0), point(1, 0)});
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(tree->rootNode()->value.values, (std::vector<double>{2, 0}));
    EXPECT_EQ(tree->rootNode()->left->value.values, (std::vector<double>{1, 0}));
    EXPECT_EQ(tree->rootNode()->right, nullptr);

    // Sorted, the values are [1, 2, 3]. Index 3 / 2 = 1 is the value 2, with one value on each
    // side.
    tree = KDTree<Point>::make(std::vector{Point{{3}}, Point{{1}}, Point{{2}}});
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(tree->rootNode()->value.values[0], 2);
    EXPECT_EQ(tree->rootNode()->left->value.values[0], 1);
    EXPECT_EQ(tree->rootNode()->right->value.values[0], 3);

    // Equal coordinates on axis 0 keep the input order; the right child splits on axis 1.
    tree = KDTree<Point>::make(std::vector{point(1, 5), point(1, 3), point(1, 4)});
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(tree->rootNode()->value.values, (std::vector<double>{1, 3}));
    EXPECT_EQ(tree->rootNode()->left->value.values, (std::vector<double>{1, 5}));
    EXPECT_EQ(tree->rootNode()->right->value.values, (std::vector<double>{1, 4}));
}

TEST(KDTree, RadiusSearchCases)
{
    struct Case
    {
        const char *name;
        std::vector<Point> stored;
        Point query;
        double radius;
        std::vector<int> expectedIds;
    };
    // In "results come nearest first", the distances from (0.1, 0) are 0.1, 0.9, 1.9 and 2.9 for
    // ids 1, 3, 5 and 2. Id 4 lies about 14 away and is left out.
    const Case cases[] = {
        {"one element at distance zero with radius zero", {point(1, 1, 1)}, point(1, 1), 0, {1}},
        {"value exactly on the radius is included", {point(0.5, 0, 1)}, point(0, 0), 0.5, {1}},
        {"negative radius acts like its absolute value",
         {point(0.5, 0, 1)},
         point(0, 0),
         -0.5,
         {1}},
        // The root is the second value; the first lies in the far subtree at diff² = r², which the
        // strict descent test skips although its distance equals the radius.
        {"far subtree at exactly the radius is skipped",
         {point(1, 0, 1), point(1, 0, 2)},
         point(1.5, 0),
         0.5,
         {2}},
        {"results come nearest first",
         {point(0, 0, 1), point(3, 0, 2), point(1, 0, 3), point(10, 10, 4), point(2, 0, 5)},
         point(0.1, 0),
         3,
         {1, 3, 5, 2}},
        {"nothing within the radius", {point(5, 5, 1), point(6, 6, 2)}, point(0, 0), 1, {}},
        // The root (3) lies on the query's axis value, so its right side is the near one and
        // the left (1) is searched first; equal distances keep that order.
        {"ties keep the search order, far side first",
         {point(0, 0, 1), point(2, 0, 2), point(1, 0, 3)},
         point(1, 0),
         1.5,
         {3, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto tree = KDTree<Point>::make(c.stored);
        ASSERT_TRUE(tree.has_value());
        std::vector<int> ids;
        // nearest returns the stored values themselves, so the ids come back with them.
        for (const Point &p : tree->nearest(c.query, c.radius))
            ids.push_back(p.id);
        EXPECT_EQ(ids, c.expectedIds);
    }
    // A default-constructed tree has no nodes and answers any query with nothing.
    EXPECT_TRUE(KDTree<Point>().nearest(point(0, 0), 100).empty());
}

TEST(KDTree, RadiusSearchMatchesABruteForceScan)
{
    std::vector<Point> points;
    // A fixed linear congruential generator makes each run the same. It yields values in [0,
    // 0.9999] in steps of 0.0001.
    unsigned state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return double((state >> 8) % 10000) / 10000.0;
    };
    for (int i = 0; i < 2000; ++i)
        points.push_back(point(next(), next(), i));
    const auto tree = KDTree<Point>::make(points);
    ASSERT_TRUE(tree.has_value());
    for (int q = 0; q < 200; ++q) {
        const Point query = point(next(), next());
        // Radii range from 0.02 to 0.07.
        const double radius = 0.02 + 0.05 * next();
        std::vector<std::vector<double>> expected;
        // The reference scan includes points exactly on the radius, using the same
        // squaredDistance.
        for (const Point &p : points)
            if (squaredDistance(p, query) <= radius * radius)
                expected.push_back(p.values);
        auto found = coordinatesOf(tree->nearest(query, radius));
        // Both lists are sorted first, so only the set of points found is compared, not the order
        // the tree gives them in.
        std::ranges::sort(expected);
        std::ranges::sort(found);
        ASSERT_EQ(found, expected);
    }
}

TEST(KDTree, NearestNeighbourPrefersTheValueMetLastAtEqualDistance)
{
    // The root is the upper middle of [0, 2], which is id 2. The query (1, 0) is exactly 1 from
    // both points, and id 1, the child reached after the root, is the one returned.
    auto tree = KDTree<Point>::make(std::vector{point(0, 0, 1), point(2, 0, 2)});
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(tree->rootNode()->value.id, 2);
    ASSERT_TRUE(tree->nearestNeighbor(point(1, 0)).has_value());
    EXPECT_EQ(tree->nearestNeighbor(point(1, 0))->id, 1);
    EXPECT_EQ(tree->nearestNeighbor(point(1.9, 0.2))->id, 2);
    EXPECT_FALSE(KDTree<Point>().nearestNeighbor(point(0, 0)).has_value());
}

TEST(KDTree, CopiesShareTheirNodesAndServeConcurrentQueries)
{
    std::vector<Point> points;
    // A 25 × 20 grid of integer points. Radius 1 around (12, 10) reaches it and its four direct
    // neighbours, 5 points in all.
    for (int i = 0; i < 500; ++i)
        points.push_back(point(i % 25, i / 25, i));
    const auto tree = KDTree<Point>::make(points);
    ASSERT_TRUE(tree.has_value());
    // The copy points at the same root node as the original, which the next check confirms.
    const KDTree<Point> copy = *tree;
    EXPECT_EQ(copy.rootNode(), tree->rootNode());
    std::array<std::size_t, 4> counts{};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < counts.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                counts[t] += copy.nearest(point(12, 10), 1.0).size();
        });
    for (auto &thread : threads)
        thread.join();
    for (std::size_t count : counts)
        EXPECT_EQ(count, 200u * 5u);
}

} // namespace
} // namespace orbiscribe
