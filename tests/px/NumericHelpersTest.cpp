#include "px/NumericHelpers.h"

#include <gtest/gtest.h>

using namespace px;

TEST(NumericHelpers, RoundToDecimalPlaces)
{
    struct Case { double x; int places; double expected; };
    const Case cases[] = {
        {0.125, 2, 0.13},    // a true half rounds away from zero
        {1.005, 2, 1.0},     // 1.005 × 100 is 100.49999999999999
        {-2.5, 0, -3.0},
        {1234.5, -2, 1200.0},
        {-0.004, 2, -0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(roundToDecimal(c.x, c.places), c.expected);
    }
    EXPECT_FLOAT_EQ(roundToDecimal(0.125f, 2), 0.13f);
    EXPECT_FLOAT_EQ(roundToDecimal(-2.5f, 0), -3.0f);
    EXPECT_FLOAT_EQ(roundToDecimal(1234.5f, -2), 1200.0f);
}

TEST(NumericHelpers, ChunksCutConsecutivePieces)
{
    const std::vector<int> items{1, 2, 3, 4, 5};
    EXPECT_EQ(chunks(items, 2), (std::vector<std::vector<int>>{{1, 2}, {3, 4}, {5}}));
    EXPECT_EQ(chunks(items, 10), (std::vector<std::vector<int>>{{1, 2, 3, 4, 5}}));
    EXPECT_EQ(chunks(items, 5), (std::vector<std::vector<int>>{{1, 2, 3, 4, 5}}));
    EXPECT_TRUE(chunks(std::vector<int>{}, 3).empty());
    EXPECT_TRUE(chunks(items, -1).empty());
}
