// The scale box arithmetic without a window.
#include <gtest/gtest.h>

#include "app/view/zoom_rules.h"

namespace tessaryx {

// Each case pairs a zoom with its exact box text: 33.333333 keeps five significant digits as
// "33.333%", 1234.56 rounds its fifth digit to "1234.6%", and zero and negative zooms print
// plainly.
TEST(ZoomRules, FormatsWithFiveSignificantDigitsAndPercent)
{
    const struct {
        double zoom;
        const char* text;
    } cases[] = {
        {110, "110%"}, {12.5, "12.5%"}, {100, "100%"}, {10, "10%"}, {0, "0%"}, {-20, "-20%"},
        {33.333333, "33.333%"}, {1234.56, "1234.6%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatZoomText(c.zoom), QString::fromUtf8(c.text)) << c.zoom;
    // Large zooms keep 5 significant digits whatever notation the general form picks.
    const QString big = formatZoomText(123456);
    EXPECT_TRUE(big.endsWith('%'));
    EXPECT_FALSE(big.contains("123456"));
}

// From 10 up the text is a whole percent (312.7 gives 313, 9.6 rounds up to 10); below that two
// significant digits stay, so 9.43 gives 9.4 and 0.8123 gives 0.81.
TEST(ZoomRules, FittedZoomInWholePercentOrTwoDigits)
{
    const struct {
        double zoom;
        const char* text;
    } cases[] = {
        {41.237, "41%"}, {41.5, "42%"}, {100, "100%"}, {312.7, "313%"}, {9.6, "10%"}, {9.43, "9.4%"},
        {0.8123, "0.81%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatFittedZoomText(c.zoom), QString::fromUtf8(c.text)) << c.zoom;
}

// Percent signs anywhere are dropped ("%1%5%0%" reads as 150) and spaces around the number are
// allowed; a comma decimal, text, an empty string, infinity, NaN and the overflowing 1e400 are
// refused.
TEST(ZoomRules, ParsesTypedText)
{
    const struct {
        const char* text;
        bool ok;
        double zoom;
    } cases[] = {
        {"150", true, 150},   {"150%", true, 150}, {"%1%5%0%", true, 150}, {"12.5", true, 12.5},
        {" 75 %", true, 75},  {"0", true, 0},      {"-20", true, -20},     {"abc", false, 0},
        {"abc%", false, 0},   {"", false, 0},      {"%", false, 0},        {"12,5", false, 0},
        {"inf", false, 0},    {"nan", false, 0},   {"1e400", false, 0},
    };
    for (const auto& c : cases) {
        // -1 marks an untouched value, so a failed parse that wrote anything shows up.
        double zoom = -1;
        EXPECT_EQ(parseZoomText(QString::fromUtf8(c.text), zoom), c.ok) << c.text;
        EXPECT_EQ(zoom, c.ok ? c.zoom : -1) << c.text;   // a failure leaves the value alone
    }
}

// A step in adds 10 with no ceiling; a step out takes 10 away but goes no lower than 10, so -20
// gives 10, and 27.5 gives 17.5 with no snapping to tens.
TEST(ZoomRules, InAndOutSteps)
{
    EXPECT_EQ(zoomInValue(200), 210);
    EXPECT_EQ(zoomInValue(90), 100);
    EXPECT_EQ(zoomInValue(-20), -10);
    EXPECT_EQ(zoomInValue(5000), 5010);   // no upper bound
    EXPECT_EQ(zoomOutValue(15), 10);
    EXPECT_EQ(zoomOutValue(10), 10);
    EXPECT_EQ(zoomOutValue(110), 100);
    EXPECT_EQ(zoomOutValue(-20), 10);
    EXPECT_EQ(zoomOutValue(27.5), 17.5);
}

TEST(ZoomRules, WheelStepRoundsHalfToEvenAndIsAtLeastOne)
{
    const struct {
        double zoom;
        double step;
    } cases[] = {
        {100, 8}, {108, 9}, {117, 9}, {6.25, 1} /* 0.5 rounds to 0, then at least 1 */, {1, 1},
        {12.5, 1}, {18.75, 2} /* 1.5 -> 2 */, {31.25, 2} /* 2.5 -> 2 */, {43.75, 4} /* 3.5 -> 4 */, {1000, 80},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wheelZoomStep(c.zoom), c.step) << c.zoom;
}

// Each preset item's text equals formatZoomText of its zoom, so a chosen item and the same zoom
// typed read alike; the fit item and -1 carry no zoom.
TEST(ZoomRules, ScaleItems)
{
    const double zooms[] = {10, 25, 50, 75, 100, 150, 200};
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(scaleItemZoom(i).has_value());
        EXPECT_EQ(*scaleItemZoom(i), zooms[i]);
        EXPECT_EQ(formatZoomText(zooms[i]), QString::fromUtf8(kScaleItems[i]));
    }
    EXPECT_FALSE(scaleItemZoom(kScaleItemFit).has_value());
    EXPECT_FALSE(scaleItemZoom(-1).has_value());
    EXPECT_EQ(QString::fromUtf8(kScaleItems[kScaleItemFit]), QString::fromUtf8("Изображение полностью"));
    EXPECT_EQ(QString::fromUtf8(kScaleItems[kScaleItem100]), "100%");
}

// The zoom is the smaller size ratio as a percent: 400/800 = 0.5 against 300/400 = 0.75 gives 50,
// and 400/100 = 4 against 300/100 = 3 gives 300; a zero size on either side gives 0.
TEST(ZoomRules, FittingZoom)
{
    EXPECT_DOUBLE_EQ(fittingZoomFor(400, 300, 800, 400), 50);     // width limits
    EXPECT_DOUBLE_EQ(fittingZoomFor(400, 300, 400, 600), 50);     // height limits
    EXPECT_DOUBLE_EQ(fittingZoomFor(400, 300, 100, 100), 300);    // small pictures are enlarged
    EXPECT_EQ(fittingZoomFor(400, 300, 0, 100), 0);
    EXPECT_EQ(fittingZoomFor(0, 300, 100, 100), 0);
}

}  // namespace tessaryx
