// The word form that goes with a count.
#include "engine/text/russian_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace tessaryx;

TEST(RussianText, WordFormByCount)
{
    struct Case {
        int64_t n;
        const char* form;
    };
    const Case cases[] = {{1, "тайл"},    {21, "тайл"},    {101, "тайл"},  {-21, "тайл"},   {2, "тайла"},
                          {4, "тайла"},   {22, "тайла"},   {24, "тайла"},  {0, "тайлов"},   {5, "тайлов"},
                          {11, "тайлов"}, {12, "тайлов"},  {14, "тайлов"}, {20, "тайлов"},  {25, "тайлов"},
                          {111, "тайлов"}, {114, "тайлов"}, {1011, "тайлов"}, {1021, "тайл"},
                          // the lowest count has no positive twin and must not overflow
                          {std::numeric_limits<int64_t>::min(), "тайлов"}};
    // The form follows the last two digits: a count ending in 1 but not 11 takes the first form,
    // one ending in 2 to 4 but not 12 to 14 the second, and any other count the third. Negative
    // counts go by their magnitude, and the int64_t minimum, which has no positive counterpart,
    // takes the third.
    for (const auto& c : cases)
        EXPECT_EQ(russianWordForm(c.n, "тайл", "тайла", "тайлов"), QString::fromUtf8(c.form)) << c.n;
}

TEST(RussianText, TileCount)
{
    // The count, a space, then the form that matches it.
    EXPECT_EQ(tileCountText(1), QString("1 тайл"));
    EXPECT_EQ(tileCountText(3), QString("3 тайла"));
    EXPECT_EQ(tileCountText(11), QString("11 тайлов"));
}
