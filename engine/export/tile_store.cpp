/*
 * Writes an export's tiles into one SQLite file, a GeoPackage or an MBTiles database.
 * SqliteTileStore creates a new file under a temporary name beside the target and builds the
 * format's tables in a first transaction. It then inserts tiles in batched transactions, either
 * straight from put under a mutex or through a bounded queue drained by a writer thread. commit
 * stops the writer, commits, syncs the file and renames it onto the target. undo, which also runs
 * on any failure and from the destructor of an unfinished store, stops the writer, closes the
 * database and removes the temporary file.
 */
#include "engine/export/tile_store.h"

#include "engine/export/export_error.h"
#include "engine/io/file_system.h"
#include "engine/io/gdal_handles.h"
#include "engine/io/system_errors.h"
#include "engine/text/messages.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaryx {

namespace {

constexpr int kGeoPackageApplicationId = 0x47504B47;  // "GPKG"
constexpr int kGeoPackageVersion = 10300;             // 1.3.0
constexpr int kMbTilesApplicationId = 0x4D504258;     // "MPBX"
// Tiles that may wait for the writer thread: bounds the memory the queue takes
// while the encoders run ahead of the disk.
constexpr size_t kQueueLimit = 256;

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// The MBTiles metadata name of the tile format; PNG and any value not listed give png.
const char* formatName(TileFormat format)
{
    switch (format) {
    case TileFormat::Jpeg:
        return "jpg";
    case TileFormat::Webp:
        return "webp";
    case TileFormat::Png:
        break;
    }
    return "png";
}

// Easting of a longitude, the same on both grids.
double mercatorX(double lon) { return lon / 180.0 * kWorldHalf; }

// The WKT of an EPSG code as GDAL writes it into a GeoPackage.
QByteArray wktOf(int epsg)
{
    const SpatialRefPtr srs(OSRNewSpatialReference(nullptr));
    char* wkt = nullptr;
    // Any text the export allocated before failing is freed before the throw; the spatial
    // reference and the returned text are released by their wrappers.
    if (!srs || OSRImportFromEPSG(srs.get(), epsg) != OGRERR_NONE || OSRExportToWkt(srs.get(), &wkt) != OGRERR_NONE) {
        VSIFree(wkt);
        throw ExportError(msg::NoEPSGData);
    }
    const CplString owned(wkt);
    return QByteArray(owned.get());
}

// Owns one prepared statement: out gives SQLite the slot to prepare into, and reset finalizes it
// early so the connection can close.
class Statement {
public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt** out() { return &m_statement; }
    sqlite3_stmt* get() const { return m_statement; }
    void reset()
    {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }

private:
    sqlite3_stmt* m_statement = nullptr;
};

// A tile between put and insert: its level, column, row counted from the north, and its encoded
// bytes.
struct PendingTile {
    int zoom;
    int64_t x;
    int64_t y;
    QByteArray bytes;
};

class SqliteTileStore final : public TileStore {
public:
    SqliteTileStore(TileStoreKind kind, const QString& path, const TileStoreLayout& layout, bool overwrite,
                    const TileStoreTuning& tuning);
    ~SqliteTileStore() override;

    void put(int zoom, int64_t x, int64_t y, const QByteArray& bytes) override;
    void commit() override;
    bool undo() override;

private:
    void createTemporary();
    void exec(const char* sql);
    void exec(const QByteArray& sql) { exec(sql.constData()); }
    void createGeoPackage();
    void createMbTiles();
    void insert(const PendingTile& tile);
    void writeLoop();
    void stopWriter();
    void rethrowWriterFailure();
    ExportError failure(const QString& reason) const;
    ExportError sqliteFailure(int code) const;
    ExportError systemFailure(int error) const { return failure(systemErrorText(error)); }
    void closeDatabase();
    QByteArray tableName() const;

    TileStoreKind m_kind;
    TileStoreLayout m_layout;
    bool m_overwrite;
    TileStoreTuning m_tuning;
    std::map<int, TileStoreLevel> m_levels;
    sqlite3* m_db = nullptr;
    Statement m_insert;
    int m_inTransaction = 0;  // tiles inserted since the last COMMIT
    // Set once the file is renamed into place or undone; after that, commit and undo return at
    // once.
    bool m_finished = false;

    // Inserting: under m_mutex without a writer thread; the writer thread's own otherwise.
    std::mutex m_mutex;
    // The writer thread's queue.
    std::condition_variable m_queued;
    std::condition_variable m_taken;
    std::deque<PendingTile> m_queue;
    // Set by stopWriter or by a failed insert on the writer thread; put refuses tiles once it is
    // set.
    bool m_stop = false;
    // The first failed insert, rethrown by put and by commit.
    std::exception_ptr m_writerFailure;
    std::thread m_writer;
};

SqliteTileStore::SqliteTileStore(TileStoreKind kind, const QString& path, const TileStoreLayout& layout,
                                 bool overwrite, const TileStoreTuning& tuning)
    : m_kind(kind), m_layout(layout), m_overwrite(overwrite), m_tuning(tuning)
{
    // A layout the store could not describe is refused before any file exists.
    checkTileStoreLayout(kind, layout);
    for (const TileStoreLevel& level : layout.levels)
        m_levels[level.zoom] = level;
    // A batch of at least one tile, so a zero or negative setting commits after every tile.
    m_tuning.tilesPerTransaction = std::max(1, m_tuning.tilesPerTransaction);
    // Backslashes count as separators, and the path is made absolute from the current folder, so
    // the temporary file, the sweep and the final rename all use the same folder.
    m_path = QDir::cleanPath(QDir::current().absoluteFilePath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))));
    // An empty name falls back to the file's complete base name, e.g. old.map for
    // /maps/old.map.gpkg, and to tiles if that is empty too.
    if (m_layout.name.isEmpty())
        m_layout.name = QFileInfo(m_path).completeBaseName();
    if (m_layout.name.isEmpty())
        m_layout.name = QStringLiteral("tiles");
    if (isDirectoryAt(m_path))
        throw ExportError(msg::CannotWriteFileBecause.arg(native(m_path), msg::NameIsAFolder));
    // Checked here to fail early; commit checks again with a rename that does not replace without
    // overwrite.
    if (!m_overwrite && fileSizeAt(m_path) >= 0)
        throw ExportError(msg::TileStoreExists.arg(native(m_path)));
    createTemporary();
    try {
        // The file is new and the run's alone: no journal, no syncs and no
        // locks until commit, which syncs the finished file once.
        // Tiles of up to 64 KB fit in a page of their own size, several to a
        // page: fewer writes and less room lost than with the 4 KB default
        // (bench_tile_store: 20000 JPEG tiles of 6 KB, 2.5 times faster and
        // a tenth smaller).
        exec("PRAGMA page_size = 65536");
        exec("PRAGMA journal_mode = OFF");
        exec("PRAGMA synchronous = OFF");
        exec("PRAGMA locking_mode = EXCLUSIVE");
        // The format's tables go in a transaction of their own; a second one is then opened for
        // the tiles, which insert commits in batches.
        exec("BEGIN");
        if (kind == TileStoreKind::GeoPackage)
            createGeoPackage();
        else
            createMbTiles();
        exec("COMMIT");
        exec("BEGIN");
        m_inTransaction = 0;
        // The writer thread starts only after the schema and the insert statement exist.
        if (m_tuning.writerThread)
            m_writer = std::thread([this] { writeLoop(); });
    } catch (...) {
        // undo stops a writer if one started, closes the database and removes the temporary file
        // before the error goes on.
        undo();
        throw;
    }
}

// A store dropped without commit leaves no temporary file behind.
SqliteTileStore::~SqliteTileStore()
{
    if (!m_finished)
        undo();
}

// The process id and a per-process counter keep the names of concurrent stores apart, e.g.
// .tessaryx-4242-1.part for the first store in process 4242.
QString uniqueSuffix()
{
    static std::atomic<int> counter{0};
    return QStringLiteral(".tessaryx-%1-%2.part").arg(::getpid()).arg(++counter);
}

// Removes what killed runs into the same file left beside it: files named
// <file>.tessaryx-<pid>-<n>.part whose process is gone. One of a process that
// lives (the pid used again, or a run still going) stays.
void sweepDeadRuns(const QString& path)
{
    const QFileInfo target(path);
    const QString prefix = target.fileName() + QStringLiteral(".tessaryx-");
    const QDir folder = target.absoluteDir();
    for (const QString& name : folder.entryList({prefix + QStringLiteral("*.part")}, QDir::Files | QDir::Hidden)) {
        // chopped(5) drops the .part: tiles.gpkg.tessaryx-4242-3.part leaves 4242 and 3 to parse.
        const QStringList parts = name.mid(prefix.size()).chopped(5).split(QLatin1Char('-'));
        bool pidOk = false, countOk = false;
        const qint64 pid = parts.value(0).toLongLong(&pidOk);
        parts.value(1).toInt(&countOk);
        // Names that do not parse as exactly two numbers, and this process's own files, are left
        // alone.
        if (parts.size() != 2 || !pidOk || !countOk || pid <= 0 || pid == ::getpid())
            continue;
        // Signal 0 only probes the process: a live process, or one this user may not signal, keeps
        // the file; only ESRCH, no such process, lets it go.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        const QByteArray bytes = pathToBytes(folder.filePath(name));
        struct stat st {};
        // Only a plain file of ours: unlink removes a link itself, never what it names.
        if (::lstat(bytes.constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(bytes.constData());
    }
}

void SqliteTileStore::createTemporary()
{
    sweepDeadRuns(m_path);
    // Created here, exclusively, so that nothing already carrying the name
    // (or a link planted there) is opened by SQLite.
    for (int attempt = 0;; ++attempt) {
        m_temporaryPath = m_path + uniqueSuffix();
        const int fd = ::open(pathToBytes(m_temporaryPath).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // The descriptor only claims the name; SQLite opens the empty file itself.
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        const int error = errno;
        // Any error other than a taken name, or a collision on the 102nd try, ends the attempt;
        // the path is cleared so undo removes nothing that is not this store's.
        if (error != EEXIST || attempt > 100) {
            m_temporaryPath.clear();
            throw systemFailure(error);
        }
    }
    // READWRITE without CREATE opens only the file just made; NOMUTEX leaves serialising the
    // connection to this class (the mutex, or the writer thread alone).
    const int code = sqlite3_open_v2(pathToBytes(m_temporaryPath).constData(), &m_db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        const ExportError error = sqliteFailure(code);
        undo();
        throw error;
    }
    // Extended result codes; sqliteFailure masks them down to the primary code with & 0xFF.
    sqlite3_extended_result_codes(m_db, 1);
}

ExportError SqliteTileStore::failure(const QString& reason) const
{
    return ExportError(msg::CannotWriteFileBecause.arg(native(m_path), reason));
}

ExportError SqliteTileStore::sqliteFailure(int code) const
{
    // The system's reason where there is one (a full disk, a folder made
    // read-only), SQLite's own otherwise.
    if ((code & 0xFF) == SQLITE_CONSTRAINT)
        return failure(msg::TileStoredTwice);
    // A full database is reported with the system's text for ENOSPC.
    if ((code & 0xFF) == SQLITE_FULL)
        return systemFailure(ENOSPC);
    const int error = m_db ? sqlite3_system_errno(m_db) : 0;
    if (error != 0 && hasSystemErrorText(error))
        return systemFailure(error);
    // Without a connection, only the code's generic text is available.
    const char* text = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code);
    return failure(QStringLiteral("SQLite: %1").arg(QString::fromUtf8(text)));
}

void SqliteTileStore::exec(const char* sql)
{
    const int code = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        throw sqliteFailure(code);
}

// Doubles each quote inside the text, as SQL escapes it: road's quoted with ' gives 'road''s'.
QByteArray quoted(const QString& text, char quote)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace(quote, QByteArray(2, quote));
    return quote + bytes + quote;
}

// Seventeen significant digits, so the double reads back exactly.
QByteArray number(double value) { return QByteArray::number(value, 'g', 17); }

QByteArray SqliteTileStore::tableName() const { return quoted(m_layout.name, '"'); }

void SqliteTileStore::createGeoPackage()
{
    exec(QByteArray("PRAGMA application_id = ") + QByteArray::number(kGeoPackageApplicationId));
    exec(QByteArray("PRAGMA user_version = ") + QByteArray::number(kGeoPackageVersion));
    // The tables a GeoPackage of tiles needs, as its standard defines them.
    exec("CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, srs_id INTEGER NOT NULL PRIMARY KEY, "
         "organization TEXT NOT NULL, organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL, "
         "description TEXT)");
    exec("CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL, "
         "identifier TEXT UNIQUE, description TEXT DEFAULT '', "
         "last_change DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')), "
         "min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE, srs_id INTEGER, "
         "CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id))");
    exec("CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL, column_name TEXT NOT NULL, "
         "geometry_type_name TEXT NOT NULL, srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL, "
         "CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name), "
         "CONSTRAINT uk_gc_table_name UNIQUE (table_name), "
         "CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name), "
         "CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id))");
    exec("CREATE TABLE gpkg_tile_matrix_set (table_name TEXT NOT NULL PRIMARY KEY, srs_id INTEGER NOT NULL, "
         "min_x DOUBLE NOT NULL, min_y DOUBLE NOT NULL, max_x DOUBLE NOT NULL, max_y DOUBLE NOT NULL, "
         "CONSTRAINT fk_gtms_table_name FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name), "
         "CONSTRAINT fk_gtms_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id))");
    exec("CREATE TABLE gpkg_tile_matrix (table_name TEXT NOT NULL, zoom_level INTEGER NOT NULL, "
         "matrix_width INTEGER NOT NULL, matrix_height INTEGER NOT NULL, tile_width INTEGER NOT NULL, "
         "tile_height INTEGER NOT NULL, pixel_x_size DOUBLE NOT NULL, pixel_y_size DOUBLE NOT NULL, "
         "CONSTRAINT pk_ttm PRIMARY KEY (table_name, zoom_level), "
         "CONSTRAINT fk_tmm_table_name FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name))");
    exec("CREATE TABLE gpkg_extensions (table_name TEXT, column_name TEXT, extension_name TEXT NOT NULL, "
         "definition TEXT NOT NULL, scope TEXT NOT NULL, "
         "CONSTRAINT ge_tce UNIQUE (table_name, column_name, extension_name))");

    const int epsg = epsgCode(m_layout.grid);
    const QByteArray undefined = quoted(QStringLiteral("undefined"), '\'');
    // The three rows every GeoPackage must carry: the undefined cartesian (-1) and geographic (0)
    // systems, and WGS 84 geographic.
    exec("INSERT INTO gpkg_spatial_ref_sys VALUES ('Undefined cartesian SRS', -1, 'NONE', -1, " + undefined +
         ", 'undefined cartesian coordinate reference system'), ('Undefined geographic SRS', 0, 'NONE', 0, " +
         undefined + ", 'undefined geographic coordinate reference system'), ('WGS 84 geodetic', 4326, 'EPSG', "
         "4326, " + quoted(QString::fromUtf8(wktOf(4326)), '\'') +
         ", 'longitude/latitude coordinates in decimal degrees on the WGS 84 spheroid')");
    // The grid's projected system, under the EPSG code epsgCode gives for the grid.
    const QString srsName = m_layout.grid == TileGridKind::WorldMercator ? QStringLiteral("WGS 84 / World Mercator")
                                                                         : QStringLiteral("WGS 84 / Pseudo-Mercator");
    exec("INSERT INTO gpkg_spatial_ref_sys VALUES (" + quoted(srsName, '\'') + ", " + QByteArray::number(epsg) +
         ", 'EPSG', " + QByteArray::number(epsg) + ", " + quoted(QString::fromUtf8(wktOf(epsg)), '\'') + ", NULL)");

    const QByteArray table = tableName();
    const QByteArray name = quoted(m_layout.name, '\'');
    // The layer's own bounds; the tile matrix set is the whole square world,
    // the same for both grids (for EPSG:3395 that of WorldMercatorWGS84Quad).
    const double maxLat = maxLatitude(m_layout.grid);
    // Latitudes are clamped to the grid's limit first, since Mercator y grows without bound toward
    // the poles.
    const double south = std::clamp(m_layout.south, -maxLat, maxLat);
    const double north = std::clamp(m_layout.north, -maxLat, maxLat);
    // The bounds in the grid's metres; the quoted layer name serves as both table_name and
    // identifier.
    exec("INSERT INTO gpkg_contents (table_name, data_type, identifier, description, min_x, min_y, max_x, max_y, "
         "srs_id) VALUES (" + name + ", 'tiles', " + name + ", " + quoted(m_layout.description, '\'') + ", " +
         number(mercatorX(m_layout.west)) + ", " + number(mercatorY(south, m_layout.grid)) + ", " +
         number(mercatorX(m_layout.east)) + ", " + number(mercatorY(north, m_layout.grid)) + ", " +
         QByteArray::number(epsg) + ")");
    exec("INSERT INTO gpkg_tile_matrix_set VALUES (" + name + ", " + QByteArray::number(epsg) + ", " +
         number(-kWorldHalf) + ", " + number(-kWorldHalf) + ", " + number(kWorldHalf) + ", " + number(kWorldHalf) +
         ")");
    for (const auto& [zoom, level] : m_levels) {
        // Zoom z has 2^z tiles each way on the square world: zoom 3 gives 8 by 8 and, with
        // 256-pixel tiles, a pixel of kWorldWidth / 8 / 256.
        const QByteArray tiles = QByteArray::number(qint64(1) << zoom);
        const QByteArray pixel = number(kWorldWidth / double(qint64(1) << zoom) / double(m_layout.tileSize));
        const QByteArray size = QByteArray::number(m_layout.tileSize);
        exec("INSERT INTO gpkg_tile_matrix VALUES (" + name + ", " + QByteArray::number(zoom) + ", " + tiles + ", " +
             tiles + ", " + size + ", " + size + ", " + pixel + ", " + pixel + ")");
    }
    // The UNIQUE constraint turns a tile put twice into SQLITE_CONSTRAINT, which sqliteFailure
    // reports as TileStoredTwice.
    exec("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY AUTOINCREMENT, zoom_level INTEGER NOT NULL, "
         "tile_column INTEGER NOT NULL, tile_row INTEGER NOT NULL, tile_data BLOB NOT NULL, "
         "UNIQUE (zoom_level, tile_column, tile_row))");
    // WebP is not a core GeoPackage tile format, so the gpkg_webp extension is declared for the
    // table's tile_data column.
    if (m_layout.format == TileFormat::Webp)
        exec("INSERT INTO gpkg_extensions VALUES (" + name +
             ", 'tile_data', 'gpkg_webp', 'http://www.geopackage.org/spec/#extension_tiles_webp', 'read-write')");
    const QByteArray sql =
        "INSERT INTO " + table + " (zoom_level, tile_column, tile_row, tile_data) VALUES (?, ?, ?, ?)";
    // Prepared once and reused by insert for every tile.
    const int code = sqlite3_prepare_v2(m_db, sql.constData(), -1, m_insert.out(), nullptr);
    if (code != SQLITE_OK)
        throw sqliteFailure(code);
}

void SqliteTileStore::createMbTiles()
{
    exec(QByteArray("PRAGMA application_id = ") + QByteArray::number(kMbTilesApplicationId));
    exec("CREATE TABLE metadata (name TEXT, value TEXT)");
    exec("CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB)");
    // The unique index gives MBTiles the same duplicate check the GeoPackage table has.
    exec("CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row)");
    const double maxLat = maxLatitude(m_layout.grid);
    // MBTiles bounds are in degrees, clamped to the world and to the grid's latitude limit.
    const double west = std::clamp(m_layout.west, -180.0, 180.0);
    const double east = std::clamp(m_layout.east, -180.0, 180.0);
    const double south = std::clamp(m_layout.south, -maxLat, maxLat);
    const double north = std::clamp(m_layout.north, -maxLat, maxLat);
    // m_levels is ordered by zoom and the constructor refused an empty layout, so the first and
    // last keys are the smallest and largest zoom.
    const int minZoom = m_levels.begin()->first;
    const int maxZoom = m_levels.rbegin()->first;
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("name"), m_layout.name},
        {QStringLiteral("format"), QString::fromLatin1(formatName(m_layout.format))},
        {QStringLiteral("bounds"), QStringLiteral("%1,%2,%3,%4").arg(west, 0, 'f', 8).arg(south, 0, 'f', 8)
                                       .arg(east, 0, 'f', 8).arg(north, 0, 'f', 8)},
        {QStringLiteral("center"), QStringLiteral("%1,%2,%3").arg((west + east) / 2.0, 0, 'f', 8)
                                       .arg((south + north) / 2.0, 0, 'f', 8).arg(minZoom)},
        {QStringLiteral("minzoom"), QString::number(minZoom)},
        {QStringLiteral("maxzoom"), QString::number(maxZoom)},
        // A warped picture is laid over a base map.
        {QStringLiteral("type"), QStringLiteral("overlay")},
        {QStringLiteral("description"), m_layout.description},
    };
    // Each key and value is quoted, so a name or description with an apostrophe still forms valid
    // SQL.
    for (const auto& [key, value] : rows)
        exec("INSERT INTO metadata VALUES (" + quoted(key, '\'') + ", " + quoted(value, '\'') + ")");
    const int code = sqlite3_prepare_v2(m_db, "INSERT INTO tiles VALUES (?, ?, ?, ?)", -1, m_insert.out(), nullptr);
    if (code != SQLITE_OK)
        throw sqliteFailure(code);
}

void SqliteTileStore::insert(const PendingTile& tile)
{
    // MBTiles numbers rows from the south (TMS); GeoPackage from the north, as the folder does.
    const int64_t row = m_kind == TileStoreKind::MbTiles ? (int64_t(1) << tile.zoom) - 1 - tile.y : tile.y;
    // For MBTiles the row bound below is flipped: at zoom 2 the northmost y 0 is stored as 3, and
    // y 3 as 0.
    sqlite3_stmt* s = m_insert.get();
    sqlite3_bind_int(s, 1, tile.zoom);
    sqlite3_bind_int64(s, 2, tile.x);
    sqlite3_bind_int64(s, 3, row);
    // SQLITE_STATIC: SQLite uses the bytes in place, and tile outlives the step; the bindings are
    // cleared right after it.
    sqlite3_bind_blob(s, 4, tile.bytes.constData(), int(tile.bytes.size()), SQLITE_STATIC);
    const int code = sqlite3_step(s);
    // Reset and cleared before the result is checked, so the statement can be reused and holds no
    // pointer to these bytes, even after a failure.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (code != SQLITE_DONE)
        throw sqliteFailure(code);
    // Every tilesPerTransaction tiles, the batch is committed and a new one begun: with 1000, the
    // 1000th insert commits tiles 1 to 1000.
    if (++m_inTransaction >= m_tuning.tilesPerTransaction) {
        exec("COMMIT");
        exec("BEGIN");
        m_inTransaction = 0;
    }
}

void SqliteTileStore::writeLoop()
{
    for (;;) {
        PendingTile tile;
        {
            std::unique_lock lock(m_mutex);
            // Wakes for a new tile or for the stop; a stop with tiles still queued lets them be
            // inserted before the loop returns.
            m_queued.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty())
                return;  // stopped and drained
            tile = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // A queue slot is free, so a producer blocked at kQueueLimit may go on.
        m_taken.notify_all();
        try {
            insert(tile);
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_writerFailure = std::current_exception();
            m_queue.clear();
            m_stop = true;
            m_taken.notify_all();
            return;
        }
    }
}

void SqliteTileStore::put(int zoom, int64_t x, int64_t y, const QByteArray& bytes)
{
    // A zoom the layout does not list, or a tile outside its level's column and row range, is
    // refused before it is inserted or queued.
    const auto level = m_levels.find(zoom);
    if (level == m_levels.end() || x < level->second.firstX || x > level->second.lastX || y < level->second.firstY ||
        y > level->second.lastY)
        throw failure(msg::TileOutsideStore.arg(zoom).arg(x).arg(y));
    // Without a writer thread the caller inserts the tile itself, one caller at a time under
    // m_mutex.
    if (!m_tuning.writerThread) {
        std::lock_guard lock(m_mutex);
        if (m_writerFailure)
            std::rethrow_exception(m_writerFailure);
        if (m_stop || !m_db)
            throw failure(msg::UnknownError);
        try {
            insert(PendingTile{zoom, x, y, bytes});
        } catch (...) {
            // A tile that did not go in fails the commit too, whatever the caller does with this.
            m_writerFailure = std::current_exception();
            throw;
        }
        return;
    }
    std::unique_lock lock(m_mutex);
    // Blocks while kQueueLimit tiles wait, until the writer takes one or stops.
    m_taken.wait(lock, [this] { return m_stop || m_queue.size() < kQueueLimit; });
    if (m_writerFailure)
        std::rethrow_exception(m_writerFailure);
    if (m_stop)
        throw failure(msg::UnknownError);
    m_queue.push_back(PendingTile{zoom, x, y, bytes});
    lock.unlock();
    // Notified after unlocking, so the writer does not wake only to block on the mutex.
    m_queued.notify_one();
}

// Setting m_stop lets the writer drain the queue and return, and the join makes commit and undo
// wait for its last insert; without a writer, only the flag is set.
void SqliteTileStore::stopWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_queued.notify_all();
    m_taken.notify_all();
    if (m_writer.joinable())
        m_writer.join();
}

void SqliteTileStore::closeDatabase()
{
    // The statement is finalized first, as sqlite3_close refuses to close while a prepared
    // statement is outstanding.
    m_insert.reset();
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

void SqliteTileStore::commit()
{
    // A second commit, or a commit after undo, does nothing.
    if (m_finished)
        return;
    try {
        stopWriter();
        // A failure met by the writer, or by a direct insert from put, ends the commit here, and
        // the catch below undoes.
        if (m_writerFailure)
            std::rethrow_exception(m_writerFailure);
        exec("COMMIT");
        m_insert.reset();
        // Closed before the sync and the rename, so everything SQLite wrote is in the file.
        const int code = sqlite3_close(m_db);
        m_db = nullptr;
        if (code != SQLITE_OK)
            throw failure(QStringLiteral("SQLite: %1").arg(QString::fromUtf8(sqlite3_errstr(code))));
        // On the disk before it takes the target's name: a crash then leaves
        // the old file or the whole new one, never a part.
        const QByteArray temporary = pathToBytes(m_temporaryPath);
        const int fd = ::open(temporary.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 || ::fsync(fd) != 0) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            throw systemFailure(error);
        }
        ::close(fd);
        const QByteArray target = pathToBytes(m_path);
        // With overwrite the target is replaced in one step; without it, RENAME_NOREPLACE fails
        // with EEXIST if the name was taken after the constructor checked.
        const int renamed = m_overwrite ? ::rename(temporary.constData(), target.constData())
                                        : ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(),
                                                      RENAME_NOREPLACE);
        if (renamed != 0) {
            const int error = errno;
            if (error == EEXIST)
                throw ExportError(msg::TileStoreExists.arg(native(m_path)));
            throw systemFailure(error == EISDIR ? ENOTDIR : error);
        }
        // From here on the file is in place: undo in the catch returns at once, and a failed
        // folder sync goes unreported.
        m_finished = true;
        const QByteArray folder = pathToBytes(QFileInfo(m_path).absolutePath());
        const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);  // the new name on the disk too; the file is in place either way
            ::close(dir);
        }
    } catch (...) {
        undo();
        throw;
    }
}

bool SqliteTileStore::undo()
{
    if (m_finished)
        return true;
    // The writer is stopped before the connection closes, so no insert runs on a closed database.
    stopWriter();
    // Set before closing, so the destructor or a later commit does not undo again.
    m_finished = true;
    closeDatabase();
    if (m_temporaryPath.isEmpty())
        return true;
    // True when the temporary file is gone, also when it was already missing.
    return ::unlink(pathToBytes(m_temporaryPath).constData()) == 0 || errno == ENOENT;
}

}  // namespace

QString tileStoreExtension(TileStoreKind kind)
{
    return kind == TileStoreKind::MbTiles ? QStringLiteral(".mbtiles") : QStringLiteral(".gpkg");
}

// Throws TileStoreLayoutInvalid with the first problem found: MBTiles off the web grid, a tile
// size other than 256 or 512, no levels, or a level with a repeated or out-of-range zoom or an
// empty or outside tile range.
void checkTileStoreLayout(TileStoreKind kind, const TileStoreLayout& layout)
{
    const auto refuse = [](const QString& reason) { throw ExportError(msg::TileStoreLayoutInvalid.arg(reason)); };
    if (kind == TileStoreKind::MbTiles && layout.grid != TileGridKind::WebMercator)
        refuse(msg::MbTilesNeedsWebGrid);
    if (layout.tileSize != kTileSize && layout.tileSize != 2 * kTileSize)
        refuse(msg::TileSizeInvalid.arg(layout.tileSize));
    if (layout.levels.empty())
        refuse(msg::TileStoreNoLevels);
    std::vector<int> zooms;
    for (const TileStoreLevel& level : layout.levels) {
        const bool known = std::find(zooms.begin(), zooms.end(), level.zoom) != zooms.end();
        // Zoom 4 allows columns and rows 0 to 15; a zoom outside 0..kMaxZoomLevel gives 0 tiles,
        // which is refused below.
        const int64_t tiles = level.zoom >= 0 && level.zoom <= kMaxZoomLevel ? int64_t(1) << level.zoom : 0;
        if (known || tiles == 0 || level.firstX < 0 || level.firstY < 0 || level.firstX > level.lastX ||
            level.firstY > level.lastY || level.lastX >= tiles || level.lastY >= tiles)
            refuse(msg::TileStoreLevelInvalid.arg(level.zoom));
        zooms.push_back(level.zoom);
    }
}

// Matches the temporary names uniqueSuffix gives any target's store.
QString TileStore::temporaryPattern() { return QStringLiteral("*.tessaryx-*.part"); }

std::unique_ptr<TileStore> createTileStore(TileStoreKind kind, const QString& path, const TileStoreLayout& layout,
                                           bool overwrite, const TileStoreTuning& tuning)
{
    return std::make_unique<SqliteTileStore>(kind, path, layout, overwrite, tuning);
}

}  // namespace tessaryx
