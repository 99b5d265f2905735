// The option helpers of tessaryx-tile.
#include "cli/tile_args.h"

#include <gtest/gtest.h>

using namespace tessaryx;

using namespace tessaryx::cli;

// Six hex digits, optionally led by "#" and padded with spaces, are read in red, green, blue
// order; "#00ff80" shows that lower case is accepted.
TEST(TileArgs, FillColourIsReadAsRedGreenBlue)
{
    EXPECT_EQ(parseFillColor(QStringLiteral("FFFFFF")), (Rgb{255, 255, 255}));
    EXPECT_EQ(parseFillColor(QStringLiteral("FF0000")), (Rgb{255, 0, 0}));
    EXPECT_EQ(parseFillColor(QStringLiteral("#00ff80")), (Rgb{0, 255, 128}));
    EXPECT_EQ(parseFillColor(QStringLiteral(" 123456 ")), (Rgb{0x12, 0x34, 0x56}));
    // Too few or too many digits, a letter outside hex, or a sign is refused, and so is empty
    // text.
    for (const char* bad : {"", "FFF", "FFFFFFF", "GG0000", "-12345"})
        EXPECT_FALSE(parseFillColor(QString::fromUtf8(bad))) << bad;
}

TEST(TileArgs, FrameIsParsed)
{
    // Spaces after the commas are allowed, and the four numbers keep their order in the PixelRect.
    EXPECT_EQ(parseFrame(QStringLiteral("10, 20,300,400")), (PixelRect{10, 20, 300, 400}));
    EXPECT_EQ(parseFrame(QStringLiteral("-1,-1,-1,-1")), (PixelRect{-1, -1, -1, -1}));
    // Refused: three or five numbers, a letter, a value below -1 ("-2"), or a first or second
    // value above the third or fourth ("50,0,10,10" puts 50 past 10). All -1, as in the line
    // above, is accepted.
    for (const char* bad : {"1,2,3", "1,2,3,4,5", "a,2,3,4", "-2,0,10,10", "50,0,10,10", "0,50,10,10"})
        EXPECT_FALSE(parseFrame(QString::fromUtf8(bad))) << bad;
}

TEST(TileArgs, ControlsAndBackgroundNames)
{
    EXPECT_EQ(parseControls(QStringLiteral("typecontrol,minimap,toolbar,scaleline,scrollzoom")),
              MapControls(MapControl::TypeControl) | MapControl::MiniMap | MapControl::ToolBar | MapControl::ScaleLine | MapControl::ScrollZoom);
    // Control names match in any case, with spaces around each one trimmed; "none" and empty text
    // both give no controls.
    EXPECT_EQ(parseControls(QStringLiteral(" MiniMap , scrollzoom ")), MapControls(MapControl::MiniMap) | MapControl::ScrollZoom);
    EXPECT_EQ(parseControls(QStringLiteral("none")), MapControls());
    EXPECT_EQ(parseControls(QString()), MapControls());
    QString bad;
    // The first name that is not known makes the parse fail and is handed back through the second
    // argument.
    EXPECT_FALSE(parseControls(QStringLiteral("toolbar,compass"), &bad));
    EXPECT_EQ(bad, QStringLiteral("compass"));

    EXPECT_EQ(parseBackground(QStringLiteral("Satellite")), MapType::Satellite);
    EXPECT_EQ(parseBackground(QStringLiteral("hybrid")), MapType::Hybrid);
    EXPECT_FALSE(parseBackground(QStringLiteral("roads")));
    // "JPG" is taken as Jpeg, while gif is not a tile format.
    EXPECT_EQ(parseTileFormat(QStringLiteral("JPG")), TileFormat::Jpeg);
    EXPECT_FALSE(parseTileFormat(QStringLiteral("gif")));
}

TEST(TileArgs, TileGridNames)
{
    EXPECT_EQ(parseTileGrid(QStringLiteral("3395")), TileGridKind::WorldMercator);
    // The grid accepts a bare EPSG code, padded with spaces or led by "epsg:".
    EXPECT_EQ(parseTileGrid(QStringLiteral(" 3857 ")), TileGridKind::WebMercator);
    EXPECT_EQ(parseTileGrid(QStringLiteral("epsg:3857")), TileGridKind::WebMercator);
    // Other codes, a prefix with no number, and trailing characters are refused.
    for (const char* bad : {"", "3785", "900913", "EPSG:", "4326", "3857x"})
        EXPECT_FALSE(parseTileGrid(QString::fromUtf8(bad))) << bad;
}

TEST(TileArgs, RemainingTime)
{
    // Under a second gives no text. Seconds always take two digits, and hours appear only past an
    // hour: 3725 s is 1 h 2 min 5 s, giving "1:02:05".
    EXPECT_EQ(formatRemaining(0.4), QString());
    EXPECT_EQ(formatRemaining(5), QStringLiteral("0:05"));
    EXPECT_EQ(formatRemaining(125.4), QStringLiteral("2:05"));
    EXPECT_EQ(formatRemaining(3725), QStringLiteral("1:02:05"));
}
