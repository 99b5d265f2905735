// General number form, half-even rounding and locale-free parsing.
#include "engine/text/number_format.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

using namespace tessaryx;

TEST(FormatGeneral, Table)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {-0.5, "-0.5"},
        {37.5, "37.5"},
        {100.0, "100"},
        {55.7558, "55.7558"},
        {0.1, "0.1"},             // not 0.100000000000000006
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {123456789.123456789, "123456789.123457"},
        {0.00001, "0.00001"},     // lower end of the fixed form
        {0.0000123, "0.0000123"},
        {0.0000099, "9.9E-6"},
        {-0.0000015, "-1.5E-6"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1E15"},           // upper end: exponent form
        {999999999999999.9, "1E15"},  // rounds up to 15 digits, then it is 1e15
        {1.5e20, "1.5E20"},
        {12345678901234567.0, "1.23456789012346E16"},
        {-180.0, "-180"},
    };
    // At most 15 significant digits are written (1/3 gives fifteen 3s). The fixed form is used
    // from 0.00001 up to below 1e15, and otherwise an exponent with a capital E and no plus sign
    // or padding; -0.0 prints as 0. Since 999999999999999.9 prints as 1E15, the form is picked
    // after rounding.
    for (const Case& c : cases)
        EXPECT_EQ(formatGeneral(c.value), QString::fromLatin1(c.text)) << c.value;
}

TEST(FormatGeneral, FiveDigitsForTheScaleBox)
{
    // The second argument caps the significant digits: 33.333333 keeps five as 33.333, 6.666666
    // rounds to 6.6667, and no trailing zeros are added (110, 12.5).
    EXPECT_EQ(formatGeneral(110, 5), "110");
    EXPECT_EQ(formatGeneral(12.5, 5), "12.5");
    EXPECT_EQ(formatGeneral(33.333333, 5), "33.333");
    EXPECT_EQ(formatGeneral(6.666666, 5), "6.6667");
}

TEST(FormatGeneral, IgnoresTheUserLocale)
{
    QLocale::setDefault(QLocale(QLocale::Russian));
    // The Qt default locale and the C numeric locale are both switched to Russian, which uses a
    // decimal comma. setlocale returns null when the system lacks that locale, and then only the
    // Qt default changes.
    const char* old = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");
    EXPECT_EQ(formatGeneral(-0.5), "-0.5");
    EXPECT_EQ(formatGeneral(1234567.25), "1234567.25");
    double v = 0;
    EXPECT_TRUE(parseDouble("37.5", v));
    EXPECT_EQ(v, 37.5);
    // Only a successful switch is undone, back to the C locale, and the Qt default is reset to C.
    if (old)
        std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
}

TEST(FormatGeneral, RoundTripsThroughParseDouble)
{
    for (double v : {37.6173, -55.7558, 1e-7, 4187538.681, 1.0 / 7.0, 6.02e23}) {
        double back = 0;
        ASSERT_TRUE(parseDouble(formatGeneral(v), back)) << v;
        // A relative tolerance of 1e-14 fits the 15 significant digits the formatter writes.
        EXPECT_NEAR(back, v, std::fabs(v) * 1e-14) << v;
    }
}

TEST(RoundHalfEven, Table)
{
    const std::pair<double, int64_t> cases[] = {
        {0.5, 0},   {1.5, 2},   {2.5, 2},     {-0.5, 0},      {-1.5, -2},
        {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {127.5, 128},   {-3.7, -4},
        {4294967296.5, 4294967296}, {2147483648.0 * 4, 8589934592},
    };
    // Ties at .5 go to the even neighbour and all other values to the nearest, for both signs.
    // Results past 32 bits, such as 4294967296.5 → 4294967296, must come back exact in int64_t.
    for (auto [value, expected] : cases)
        EXPECT_EQ(roundHalfEven(value), expected) << value;
    // NaN gives 0.
    EXPECT_EQ(roundHalfEven(std::nan("")), 0);
}

TEST(ParseDouble, Table)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"37.5", true, 37.5},     {"  -0.25 ", true, -0.25}, {"+3", true, 3},      {"1e3", true, 1000},
        {"1.5E-6", true, 1.5e-6}, {".5", true, 0.5},        {"5.", true, 5},      {"37,5", false, 0},
        {"", false, 0},           {"   ", false, 0},        {"abc", false, 0},    {"1.5x", false, 0},
        {"1 000", false, 0},      {"--1", false, 0},        {"+-1", false, 0},    {"inf", false, 0},
        {"nan", false, 0},        {"1e400", false, 0},      {"0x10", false, 0},
    };
    // Spaces around the number, one sign, an exponent and a bare leading or trailing point are
    // accepted. A decimal comma, inner spaces, doubled signs, hex, inf, nan and the out-of-range
    // 1e400 are refused, and on failure v must keep the -999 it was given.
    for (const Case& c : cases) {
        double v = -999;
        EXPECT_EQ(parseDouble(QString::fromLatin1(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        } else {
            EXPECT_EQ(v, -999) << "value changed on failure: " << c.text;
        }
    }
}

TEST(ParseInt, Table)
{
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    const Case cases[] = {
        {"10", true, 10},          {" -20 ", true, -20},         {"+7", true, 7},
        {"2147483647", true, 2147483647}, {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},  {"1.0", false, 0},            {"", false, 0},
        {"12a", false, 0},         {"- 1", false, 0},            {"99999999999999999999", false, 0},
    };
    // The full int range, -2147483648 to 2147483647, is accepted. One past the top, decimals, a
    // space after the sign and over-long digit strings are refused; the value after a failure is
    // not checked here.
    for (const Case& c : cases) {
        int v = -999;
        EXPECT_EQ(parseInt(QString::fromLatin1(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}
