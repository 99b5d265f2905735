// The option helpers of tessaryx-tile.
#include "../../cli/tile_args.h"

#include <gtest/gtest.h>

using namespace tiletool;

TEST(TileArgs, FillColourBecomesTheTilersBgrValue)
{
    EXPECT_EQ(ParseFillColor(QStringLiteral("FFFFFF")), 0xFFFFFFu);
    EXPECT_EQ(ParseFillColor(QStringLiteral("FF0000")), 0x0000FFu);  // red goes into the low byte
    EXPECT_EQ(ParseFillColor(QStringLiteral("#00ff80")), 0x80FF00u);
    for (const char* bad : {"", "FFF", "FFFFFFF", "GG0000", "-12345"})
        EXPECT_FALSE(ParseFillColor(QString::fromUtf8(bad))) << bad;
}

TEST(TileArgs, FrameIsParsedAndFittedToThePicture)
{
    EXPECT_EQ(ParseFrame(QStringLiteral("10, 20,300,400")), (TKVTRect{10, 20, 300, 400}));
    EXPECT_EQ(ParseFrame(QStringLiteral("-1,-1,-1,-1")), (TKVTRect{-1, -1, -1, -1}));
    for (const char* bad : {"1,2,3", "1,2,3,4,5", "a,2,3,4", "-2,0,10,10", "50,0,10,10", "0,50,10,10"})
        EXPECT_FALSE(ParseFrame(QString::fromUtf8(bad))) << bad;

    EXPECT_EQ(FitFrame({-1, -1, -1, -1}, 100, 50), (TKVTRect{0, 0, 99, 49}));
    EXPECT_EQ(FitFrame({10, 5, 500, 500}, 100, 50), (TKVTRect{10, 5, 99, 49}));
    EXPECT_FALSE(FitFrame({100, 0, 200, 10}, 100, 50));  // starts right of the picture
    EXPECT_FALSE(FitFrame({0, 60, 10, 70}, 100, 50));    // starts below it
}

TEST(TileArgs, ControlsAndBackgroundNames)
{
    EXPECT_EQ(ParseControls(QStringLiteral("typecontrol,minimap,toolbar,scaleline,scrollzoom")),
              TKVTMapControls(mcTypeControl) | mcMiniMap | mcToolBar | mcScaleLine | mcScrollZoom);
    EXPECT_EQ(ParseControls(QStringLiteral(" MiniMap , scrollzoom ")), TKVTMapControls(mcMiniMap) | mcScrollZoom);
    EXPECT_EQ(ParseControls(QStringLiteral("none")), TKVTMapControls());
    EXPECT_EQ(ParseControls(QString()), TKVTMapControls());
    QString bad;
    EXPECT_FALSE(ParseControls(QStringLiteral("toolbar,compass"), &bad));
    EXPECT_EQ(bad, QStringLiteral("compass"));

    EXPECT_EQ(ParseBackground(QStringLiteral("Satellite")), mtSatellite);
    EXPECT_EQ(ParseBackground(QStringLiteral("hybrid")), mtHybrid);
    EXPECT_FALSE(ParseBackground(QStringLiteral("roads")));
    EXPECT_EQ(ParseTileFormat(QStringLiteral("JPG")), ktfJPEG);
    EXPECT_FALSE(ParseTileFormat(QStringLiteral("gif")));
}

TEST(TileArgs, RemainingTime)
{
    EXPECT_EQ(FormatRemaining(0.4), QString());
    EXPECT_EQ(FormatRemaining(5), QStringLiteral("0:05"));
    EXPECT_EQ(FormatRemaining(125.4), QStringLiteral("2:05"));
    EXPECT_EQ(FormatRemaining(3725), QStringLiteral("1:02:05"));
}
