#pragma once
// One export as a plain value: the picture, its control points, the levels,
// the tile files and the page. The window and tessaryx-tile fill it in; the
// runner (export_runner.h) checks all of it again and refuses a job that is
// wrong in any part with the reason, whatever the front end checked.
#include "engine/grid/tile_grid.h"
#include "engine/points/control_point.h"
#include "engine/points/points_crs.h"
#include "engine/points/transformation.h"

#include <QFlags>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tessaryx {

enum class TileFormat { Png, Jpeg, Webp };
enum class MapType { None, Map, Satellite, Hybrid };
enum class MapControl { TypeControl = 0x1, MiniMap = 0x2, ToolBar = 0x4, ScaleLine = 0x8, ScrollZoom = 0x10 };
Q_DECLARE_FLAGS(MapControls, MapControl)
Q_DECLARE_OPERATORS_FOR_FLAGS(MapControls)

// Inclusive pixel rectangle; -1 in a bound of the frame means "the picture's edge".
struct PixelRect {
    int left = -1;
    int top = -1;
    int right = -1;
    int bottom = -1;
    bool operator==(const PixelRect&) const = default;
};

// How each level below the source level is made from the level above it.
enum class LowerLevelResampling {
    Average,  // the mean of each 2 x 2 block, alpha premultiplied
    Nearest,  // one pixel of each 2 x 2 block (the lower right one)
};

struct PageSettings {
    QString path;          // the page file; the caller has applied its naming rules
    QString templatePath;  // map-template.html to fill in
    QString title;
    QString apiKey;
    MapType background = MapType::None;  // written as None without control points
    MapControls controls = MapControls(MapControl::TypeControl) | MapControl::ToolBar;
    // The user's own background tiles, {z} {x} {y} and {key} in it; empty: none.
    // On the EPSG:3395 grid the user vouches that the service draws that grid.
    QString backgroundUrl = QString();
};

// Where the tiles go: files in a folder, or one file holding them all.
enum class TileOutput { Folder, GeoPackage, MbTiles };

// JPEG's and WebP's quality when none is chosen: GDAL's JPEG default, so that
// tiles written before the setting existed keep their bytes.
inline constexpr int kDefaultTileQuality = 75;

// A colour by its three parts.
struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

// The colour of a JPEG tile's empty pixels unless the user chooses one: white, like paper.
inline constexpr Rgb kDefaultFillColor{255, 255, 255};

struct ExportJob {
    QString picturePath;               // the file GDAL reads
    std::vector<ControlPoint> points;  // each with lon and lat; empty: the picture is cut unchanged
    PointsCrs pointsCrs;               // the system of their longitudes and latitudes; as typed by default
    Transformation transformation = Transformation::Automatic;  // laid through the points
    PixelRect frame;                   // the part to export, inclusive; -1 bounds are the picture's edges
    int maxZoom = -1;                  // -1: the source level; required (0..23) without points
    int levelCount = 1;                // at least 1: levels from maxZoom down (stops at level 0)
    TileFormat format = TileFormat::Jpeg;
    Rgb fillColor = kDefaultFillColor;  // JPEG tiles show it where alpha <= 128
    int transparency = 0;              // 0..255 taken off every alpha; PNG and WebP only
    QString outputDir;                 // the tile folder; every file of the run stays inside it
    QString nameMask = QStringLiteral("%z/tile-%x-%y");  // %z %x %y in any case; "\" or "/"; extension added when missing
    LowerLevelResampling resampling = LowerLevelResampling::Average;
    bool overwrite = false;            // replace files that already carry a tile's (or the page's) name
    bool skipEmpty = false;            // leave out tiles without a pixel of alpha above 0
    std::optional<PageSettings> page;
    TileGridKind grid = TileGridKind::WorldMercator;  // the tile grid the picture is warped onto
    int threads = 0;                   // 0: all cores
    // The tiles' encoding, size and destination.
    int quality = kDefaultTileQuality;  // 1..100: JPEG and lossy WebP
    bool lossless = false;              // WebP only: exact colours
    int tileSize = kTileSize;           // 256 or 512; a 512 tile of level z covers a 256 tile of level z
    TileOutput output = TileOutput::Folder;  // GeoPackage, MbTiles: outputDir names that file; no page
    bool resume = false;                // keep the tiles a killed run of the same job completed
};

}  // namespace tessaryx
