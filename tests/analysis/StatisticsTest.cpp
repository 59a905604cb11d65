// Mean, median and population variance.
#include "analysis/Statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orbiscribe {
namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

TEST(Statistics, MatchTheirDefinitions)
{
    struct Case
    {
        const char *name;
        std::vector<double> values;
        double mean;
        double median;
        double variance;
    };
    const Case cases[] = {
        {"single element", {7}, 7, 7, 0},
        {"odd count takes the middle", {3, 1, 2}, 2, 2, 2.0 / 3},
        {"even count averages the middle two", {4, 1, 3, 2}, 2.5, 2.5, 1.25},
        {"population variance divides by n", {1, 2, 3, 4}, 2.5, 2.5, 1.25},
        {"negative values", {-1, -3}, -2, -2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(mean(c.values), c.mean);
        EXPECT_DOUBLE_EQ(median(c.values), c.median);
        EXPECT_DOUBLE_EQ(variance(c.values), c.variance);
    }
}

TEST(Statistics, EmptyListGivesNaN)
{
    EXPECT_TRUE(std::isnan(mean({})));
    EXPECT_TRUE(std::isnan(median({})));
    EXPECT_TRUE(std::isnan(variance({})));
}

// A starless frame has a NaN mean star size; a plain `<` sort over it has no order and can
// read past the end of the list.
TEST(Statistics, MedianSortsNaNAfterEveryNumber)
{
    std::vector<double> values;
    for (int i = 0; i < 40; ++i)
        values.push_back(i % 3 == 0 ? notANumber : static_cast<double>(i));
    const double middle = median(values);
    // 26 numbers sort first, then 14 NaN: positions 19 and 20 are numbers.
    EXPECT_FALSE(std::isnan(middle));
    EXPECT_DOUBLE_EQ(median(std::vector<double>{notANumber, 1, 2}), 2);
}

} // namespace
} // namespace orbiscribe
