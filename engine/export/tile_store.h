#pragma once
// One file holding every tile of a run instead of a folder of tile files: a
// GeoPackage (OGC tiles, on either grid) or an MBTiles file (the web grid
// only). The file is written under a temporary name beside the target and
// takes the target's name at commit, like a tile file: an existing file stays
// whole until the run is done, and a run that fails or stops leaves it as it
// was.
#include "engine/export/export_job.h"
#include "engine/grid/tile_grid.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace tessaryx {

enum class TileStoreKind {
    GeoPackage,  // OGC GeoPackage 1.3 tiles; EPSG:3395 as the WorldMercatorWGS84Quad tile matrix set
    MbTiles,     // MBTiles 1.3; EPSG:3857 only, as MBTiles requires
};

// ".gpkg" or ".mbtiles".
QString tileStoreExtension(TileStoreKind kind);

// One level's tiles, inclusive, numbered as in a tile folder: x grows to the
// east, y to the south, both from 0 at the world's north-west corner.
struct TileStoreLevel {
    int zoom = 0;
    int64_t firstX = 0;
    int64_t firstY = 0;
    int64_t lastX = 0;
    int64_t lastY = 0;
};

// What the file says about its tiles, filled from the run's plan.
struct TileStoreLayout {
    TileGridKind grid = TileGridKind::WorldMercator;
    int tileSize = kTileSize;  // 256 or 512
    TileFormat format = TileFormat::Png;
    std::vector<TileStoreLevel> levels;  // at least one, each zoom once
    // The layer's bounds in degrees (WGS 84 longitude and latitude).
    double west = 0.0;
    double south = 0.0;
    double east = 0.0;
    double north = 0.0;
    QString name;  // the layer's name (GeoPackage table, MBTiles name); empty: the file's base name
    QString description;
};

// How tiles reach the database; the defaults are the faster ones measured
// by bench_tile_store.
struct TileStoreTuning {
    // true: put() queues the tile for one writer thread; false: put() inserts
    // it itself under a mutex (faster: the insert is short next to encoding a
    // tile, and handing it over costs more than waiting for the mutex).
    bool writerThread = false;
    int tilesPerTransaction = 512;
};

// Throws ExportError when the layout cannot be written as that kind of file
// (MBTiles on the EPSG:3395 grid, a tile size other than 256 or 512, no
// levels, a zoom twice or a tile range outside its level). For the checks
// before a run; creating a store checks the same.
void checkTileStoreLayout(TileStoreKind kind, const TileStoreLayout& layout);

class TileStore {
public:
    // Undoes a store that was neither committed nor undone.
    virtual ~TileStore() = default;
    TileStore(const TileStore&) = delete;
    TileStore& operator=(const TileStore&) = delete;

    // The target file: absolute and cleaned.
    const QString& path() const { return m_path; }
    // The temporary file the tiles go to until commit.
    const QString& temporaryPath() const { return m_temporaryPath; }

    // Stores the encoded bytes of tile (zoom, x, y). Thread-safe, for the
    // encoder threads; throws ExportError for a tile outside the layout, a
    // tile stored twice (at the latest at commit) or a failed write.
    virtual void put(int zoom, int64_t x, int64_t y, const QByteArray& bytes) = 0;
    // After the last put has returned: writes what is pending, closes the
    // file, flushes it to the disk and renames it over the target. Throws ExportError; the temporary file is
    // removed then and the target is left as it was.
    virtual void commit() = 0;
    // Drops the temporary file; the target stays as it was. False when the
    // file could not be removed.
    virtual bool undo() = 0;

    // The temporary files are "<target>.tessaryx-<pid>-<n>.part", so that one
    // a killed run left behind is recognised by its name.
    static QString temporaryPattern();

protected:
    TileStore() = default;
    QString m_path;
    QString m_temporaryPath;
};

// Creates the temporary file beside path (a relative path is taken from the
// current folder). overwrite: an existing target is replaced at commit;
// otherwise an existing target is refused here and at commit. Throws
// ExportError, for the layout as checkTileStoreLayout does, for a target that
// is a folder, or when the file cannot be created.
std::unique_ptr<TileStore> createTileStore(TileStoreKind kind, const QString& path, const TileStoreLayout& layout,
                                           bool overwrite, const TileStoreTuning& tuning = {});

}  // namespace tessaryx
