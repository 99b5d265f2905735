// Names of tiles and of the map page.
#include "engine/text/messages.h"
#include "engine/grid/tile_names.h"

#include <gtest/gtest.h>

using namespace tessaryx;

TEST(TileNames, NameParts)
{
    struct Case {
        const char* name;
        const char* dir;
        const char* file;
        const char* ext;
    } cases[] = {
        {"%z\\tile-%x-%y", "%z\\", "tile-%x-%y", ""},
        {"%z\\%x_%y.png", "%z\\", "%x_%y.png", ".png"},
        {"%z\\%x.%y", "%z\\", "%x.%y", ".%y"},
        {"dir.d/tile", "dir.d/", "tile", ""},  // a dot in a directory is no extension
        {"C:index", "C:", "index", ""},       // ":" ends a directory part too
        {"C:\\www\\index", "C:\\www\\", "index", ""},
        {"/var/www/map.html", "/var/www/", "map.html", ".html"},
        {"map.html", "", "map.html", ".html"},
        {"map.tar.gz", "", "map.tar.gz", ".gz"},
        {"map.", "", "map.", "."},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(nameDirPart(name), QString::fromUtf8(c.dir)) << c.name;
        EXPECT_EQ(nameFilePart(name), QString::fromUtf8(c.file)) << c.name;
        EXPECT_EQ(nameExtension(name), QString::fromUtf8(c.ext)) << c.name;
        EXPECT_EQ(nameStart(name), nameDirPart(name).size()) << c.name;
        EXPECT_EQ(hasDirectoryPart(name), *c.dir != 0) << c.name;
        EXPECT_EQ(hasExtension(name), *c.ext != 0) << c.name;
    }
}

TEST(TileNames, MaskGetsTheFormatsExtensionOnlyWhenItHasNone)
{
    EXPECT_EQ(tileExtension(TileFormat::Jpeg), ".jpg");
    EXPECT_EQ(tileExtension(TileFormat::Png), ".png");
    EXPECT_EQ(tileExtension(TileFormat::Webp), ".webp");
    struct Case {
        const char* mask;
        TileFormat format;
        const char* expected;
    } cases[] = {
        {"%z\\tile-%x-%y", TileFormat::Jpeg, "%z\\tile-%x-%y.jpg"},
        {"%z/tile-%x-%y", TileFormat::Jpeg, "%z/tile-%x-%y.jpg"},
        {"%z\\tile-%x-%y", TileFormat::Png, "%z\\tile-%x-%y.png"},
        // A mask with its own extension keeps it whatever the format.
        {"%z\\%x_%y.png", TileFormat::Jpeg, "%z\\%x_%y.png"},
        {"%z/%x_%y.png", TileFormat::Jpeg, "%z/%x_%y.png"},
        {"%z/%x.%y", TileFormat::Png, "%z/%x.%y"},
        {"v1.0/%z/%x-%y", TileFormat::Png, "v1.0/%z/%x-%y.png"},
    };
    for (const Case& c : cases) {
        const QString mask = QString::fromUtf8(c.mask);
        EXPECT_EQ(maskWithExtension(mask, c.format), QString::fromUtf8(c.expected)) << c.mask;
        EXPECT_EQ(maskWithExtension(mask, tileExtension(c.format)), QString::fromUtf8(c.expected)) << c.mask;
    }
}

TEST(TileNames, JoinPutsOneSeparatorBetweenDirectoryAndName)
{
    EXPECT_EQ(joinDirAndName("/out", "%z\\tile-%x-%y.png"), "/out/%z\\tile-%x-%y.png");
    // A directory that already ends with a separator gets no second one.
    EXPECT_EQ(joinDirAndName("/", "%x_%y.png"), "/%x_%y.png");
    EXPECT_EQ(joinDirAndName("out\\", "%x_%y.png"), "out\\%x_%y.png");
}

TEST(TileNames, PagePathFollowsDirectoryAndExtensionRules)
{
    struct Case {
        const char* text;
        const char* tileDir;
        const char* expected;
    } cases[] = {
        {"map.html", "/srv/tiles", "/srv/tiles/map.html"},   // no directory: into the tile folder
        {"map", "/srv/tiles", "/srv/tiles/map.html"},        // no extension: .html added
        {"/var/www/index", "/srv/tiles", "/var/www/index.html"},  // own directory kept
        {"/var/www/index.htm", "/srv/tiles", "/var/www/index.htm"},  // typed as is
        {"C:\\www\\index", "/srv/tiles", "C:\\www\\index.html"},
        {"   ", "/srv/tiles", "/srv/tiles/   .html"},
        {"map.html", "/out/tiles", "/out/tiles/map.html"},
        {"map", "/out/tiles", "/out/tiles/map.html"},
        {"/www/index", "/out/tiles", "/www/index.html"},
        {"/www/index.htm", "/out/tiles", "/www/index.htm"},
        {"www\\index", "/out/tiles", "www\\index.html"},    // a backslash is a directory part too
        {"pages/map.v2", "/out/tiles", "pages/map.v2"},     // a dot in the last part is an extension
        {"my.pages/map", "/out/tiles", "my.pages/map.html"},  // a dot in a directory is not
        {"map", "/out/tiles/", "/out/tiles/map.html"},      // no doubled separator
        {"map", "/", "/map.html"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pagePath(QString::fromUtf8(c.text), QString::fromUtf8(c.tileDir)), QString::fromUtf8(c.expected))
            << c.text << " in " << c.tileDir;
}

TEST(TileMask, Check)
{
    const struct {
        const char* mask;
        bool ok;
        QString message;
    } cases[] = {
        {"%z\\tile-%x-%y", true, {}},
        {"%Z/%X/%Y", true, {}},
        {"  %x_%y  ", true, {}},
        {"C:\\tiles\\%z\\%x-%y", true, {}},
        {"c:/tiles/%x-%y", true, {}},          // the drive letter is compared in upper case
        {"Карта/%z/%x-%y", true, {}},
        {"%z\\tile?-%x-%y", false, msg::MaskForbiddenChars},
        {"tiles\\C:\\%x-%y", false, msg::MaskForbiddenChars},
        {"1:\\%x-%y", false, msg::MaskForbiddenChars},
        {"%x-%y|", false, msg::MaskForbiddenChars},
        {"\"%x-%y\"", false, msg::MaskForbiddenChars},
        {"a*<b>%x%y", false, msg::MaskForbiddenChars},
        {"%z\\tile", false, msg::MaskNoXY},
        {"%z\\tile-%x", false, msg::MaskNoY},
        {"%z\\tile-%y", false, msg::MaskNoX},
        {"", false, msg::MaskNoXY},
    };
    for (const auto& c : cases) {
        QString message = QStringLiteral("untouched");
        EXPECT_EQ(checkTileNameMask(QString::fromUtf8(c.mask), message), c.ok) << c.mask;
        EXPECT_EQ(message, c.ok ? QStringLiteral("untouched") : c.message) << c.mask;
    }
    EXPECT_TRUE(msg::MaskForbiddenChars.endsWith(QStringLiteral("\" < > | ")));
}

// Masks seen at once to give every tile its own name; the others are compared
// name by name before the run (tests/engine/test_export_runner.cpp).
TEST(TileMask, KeepsTilesApart)
{
    const struct {
        const char* mask;
        bool severalLevels;
        bool apart;
    } cases[] = {
        {"%z/%x/%y", true, true},
        {"%z/tile-%x-%y", true, true},
        {"%Z_%X_%Y", true, true},
        {"%x-%y", false, true},
        {"%x-%y", true, false},         // two levels, no %z
        {"%x%y", false, false},         // nothing but the digits between
        {"%x12%y", false, false},
        {"%z%x-%y", true, false},
        {"%x-1%y", false, true},        // "-" ends x, then a fixed "1"
        {"%z/%x/../%y", true, false},   // ".." folds x away
        {"%z\\%x\\..\\%y", true, false},
        {"%z/%x/%y/%x", true, true},
        {"%x.%y", false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(maskKeepsTilesApart(QString::fromUtf8(c.mask), c.severalLevels), c.apart) << c.mask;
}
