// Writing the same encoded tiles into a folder of tile files, a GeoPackage and
// an MBTiles file: wall time and bytes on the disk.
//
//   bench_tile_store OUTDIR [TILES=2000] [THREADS=2] [png|jpeg|webp]
//
// Encodes 64 different map-like tiles once (noise enough that they do not
// shrink to nothing), then puts TILES of them, as tiles of level 12, from
// THREADS threads as the encoders do: into OUTDIR/folder through OutputFolder
// (one file per tile, renamed into place), and into OUTDIR/tiles.gpkg and
// OUTDIR/tiles.mbtiles through TileStore, each with the writer thread and with
// a mutex, and with a few transaction sizes. The time includes the commit;
// a store's commit syncs its file to the disk, the folder syncs no tile. Bytes are those the files take on the
// disk (blocks), and their own sizes. OUTDIR is emptied of these names first.
#include "engine/export/output_folder.h"
#include "engine/export/tile_encoder.h"
#include "engine/export/tile_store.h"
#include "engine/io/gdal_setup.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace tessaryx;

namespace {

constexpr int kZoom = 12;

struct DiskUse {
    qint64 bytes = 0;   // the files' sizes
    qint64 blocks = 0;  // what they take on the disk
    int files = 0;
};

// Sums the regular files under a folder, recursing and including hidden ones, or the single file a
// path names. lstat does not follow links, so a symlink fails S_ISREG and is not counted. A
// missing path counts zero files and zero bytes, because lstat fails.
DiskUse diskUse(const QString& path)
{
    DiskUse use;
    const auto add = [&](const QString& file) {
        struct stat st {};
        if (::lstat(QFile::encodeName(file).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
            use.bytes += st.st_size;
            // st_blocks counts 512-byte units whatever the file system's block size, so a
            // 3000-byte tile on a file system with 4096-byte blocks shows as 8 × 512 = 4096 bytes
            // on disk.
            use.blocks += qint64(st.st_blocks) * 512;
            ++use.files;
        }
    };
    if (QFileInfo(path).isDir()) {
        QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            add(it.next());
    } else {
        add(path);
    }
    return use;
}

// Builds 64 distinct tiles in one RGBA buffer. The buffer is overwritten for each tile only after
// the previous tile has been encoded, so one buffer serves all 64.
std::vector<QByteArray> encodedTiles(TileFormat format)
{
    std::vector<QByteArray> tiles;
    std::vector<uint8_t> rgba(size_t(kTileSize) * kTileSize * 4);
    for (int n = 0; n < 64; ++n) {
        // Each tile gets its own seed. The multiplier is odd and n + 1 is at most 64, so the
        // product is never zero. That matters because a xorshift state of zero would stay zero and
        // give flat tiles.
        uint32_t state = 0x9E3779B1u * uint32_t(n + 1);
        for (int y = 0; y < kTileSize; ++y)
            for (int x = 0; x < kTileSize; ++x) {
                // A 32-bit xorshift step with shifts 13, 17 and 5 advances the noise once per
                // pixel.
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                uint8_t* p = rgba.data() + (size_t(y) * kTileSize + size_t(x)) * 4;
                // Dark stripes two pixels wide, every 41 columns and every 53 rows. They are
                // shifted by n so no two tiles are alike; for n = 0 the columns 0, 1, 41, 42 and
                // so on are striped.
                const bool line = (x + n * 7) % 41 < 2 || (y + n * 11) % 53 < 2;
                // A checker of 32-pixel squares in three shades, 0, 30 or 60, also shifted by n.
                const int shade = ((x / 32 + y / 32 + n) % 3) * 30;
                // The noise adds 0..7 to each channel so the encoder cannot shrink the tile to
                // nothing. With shade 60 and noise 7, red is 200 − 60 + 7 = 147 and green is 190 −
                // 30 + noise.
                p[0] = uint8_t(line ? 40 : 200 - shade + (state & 7));
                p[1] = uint8_t(line ? 40 : 190 - shade / 2 + ((state >> 3) & 7));
                p[2] = uint8_t(line ? 160 : 150 + ((state >> 6) & 7));
                p[3] = 255;
            }
        TileEncoding encoding;
        encoding.format = format;
        // The row stride is kTileSize × 4 bytes, one RGBA quadruple per pixel.
        tiles.push_back(encodeTile(rgba.data(), size_t(kTileSize) * 4, encoding));
    }
    return tiles;
}

// The tiles' places: a block about as wide as high.
struct Place {
    int64_t x, y;
};

// Picks the smallest column count whose square covers count. For 2000 tiles: 44² = 1936 is too
// few, so 45 columns, and rows run up to 1999 / 45 = 44. Places start at 1000 on both axes. A
// count of 0 gives one column and no places.
std::vector<Place> places(int count, int64_t& columns)
{
    columns = 1;
    while (columns * columns < count)
        ++columns;
    std::vector<Place> result;
    for (int i = 0; i < count; ++i)
        result.push_back(Place{1000 + i % columns, 1000 + i / columns});
    return result;
}

// Thread t takes places t, t + threads, t + 2·threads and so on, so the places are split evenly
// with no shared counter. Place i gets tile i mod 64, so the same 64 arrays are written again and
// again. Every thread calls the same put at once, so put must tolerate concurrent calls. The time
// covers thread start-up and the joins.
template <typename Put>
double putAll(const std::vector<Place>& at, const std::vector<QByteArray>& tiles, int threads, const Put& put)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (size_t i = size_t(t); i < at.size(); i += size_t(threads))
                put(at[i], tiles[i % tiles.size()]);
        });
    for (std::thread& w : workers)
        w.join();
    return double(clock.nsecsElapsed()) / 1e9;
}

// Tiles per second divides by the whole time, commit included, not by the put phase alone.
void report(const char* label, double seconds, double commitSeconds, const DiskUse& use, int count)
{
    std::printf("%-44s %7.3f s (commit %6.3f s) %8.0f tiles/s  %10lld bytes  %10lld on disk  %5d files\n", label,
                seconds, commitSeconds, count / seconds, static_cast<long long>(use.bytes),
                static_cast<long long>(use.blocks), use.files);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    initGdal(QString());
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_tile_store OUTDIR [TILES=2000] [THREADS=2] [png|jpeg|webp]\n");
        return 2;
    }
    const QString out = QDir(args[1]).absolutePath();
    const int count = args.size() > 2 ? args[2].toInt() : 2000;
    // At least one thread, even for 0 or for an argument that is not a number.
    const int threads = args.size() > 3 ? std::max(1, args[3].toInt()) : 2;
    const QString formatName = args.size() > 4 ? args[4] : QStringLiteral("jpeg");
    // Any format name other than png or webp selects JPEG.
    const TileFormat format = formatName == QLatin1String("png")    ? TileFormat::Png
                              : formatName == QLatin1String("webp") ? TileFormat::Webp
                                                                    : TileFormat::Jpeg;
    QDir().mkpath(out);
    const std::vector<QByteArray> tiles = encodedTiles(format);
    qint64 sum = 0;
    for (const QByteArray& t : tiles)
        sum += t.size();
    std::printf("%d %s tiles (%lld bytes each on average), %d threads\n\n", count, qPrintable(formatName),
                static_cast<long long>(sum / qint64(tiles.size())), threads);
    int64_t columns = 0;
    // columns is returned here so the stores' layout below can declare exactly the block of places
    // used.
    const std::vector<Place> at = places(count, columns);

    {
        const QString dir = out + QStringLiteral("/folder");
        // Removes the previous run's tiles so they neither count in the disk use nor stand in the
        // way of the new files.
        QDir(dir).removeRecursively();
        double seconds = 0;
        double commitSeconds = 0;
        {
            // The folder lives in this scope so that its destructor has run before the disk use is
            // measured. The clock starts before open, so opening is timed too.
            OutputFolder folder(dir);
            QElapsedTimer clock;
            clock.start();
            folder.open(false);
            const QString extension = QString::fromLatin1(format == TileFormat::Png    ? ".png"
                                                          : format == TileFormat::Webp ? ".webp"
                                                                                       : ".jpg");
            putAll(at, tiles, threads, [&](const Place& p, const QByteArray& bytes) {
                // For example OUTDIR/folder/12/1000/1000.jpg: level, column folder, then the row
                // as the file name.
                const QString path = QStringLiteral("%1/%2/%3/%4%5").arg(dir).arg(kZoom).arg(p.x).arg(p.y).arg(extension);
                // The tile's folder is made before each write because any thread may be first to
                // write into a given column.
                folder.makeFolderOf(path);
                folder.writeFile(path, bytes);
            });
            // The time at the end of the puts. Whatever follows, up to the end, is reported as the
            // commit share.
            const qint64 put = clock.nsecsElapsed();
            folder.commit();
            seconds = double(clock.nsecsElapsed()) / 1e9;
            commitSeconds = seconds - double(put) / 1e9;
        }
        report("folder (OutputFolder)", seconds, commitSeconds, diskUse(dir), count);
    }

    TileStoreLayout layout;
    layout.grid = TileGridKind::WebMercator;
    layout.format = format;
    // The single level's bounds match places(). For 2000 tiles, x runs 1000..1044 and y runs
    // 1000..1000 + 1999 / 45 = 1044.
    layout.levels = {TileStoreLevel{kZoom, 1000, 1000, 1000 + columns - 1, 1000 + (count - 1) / columns}};
    // Fixed longitude and latitude bounds; they are not derived from the tiles' places.
    layout.west = 1.0;
    layout.east = 2.0;
    layout.south = 50.0;
    layout.north = 51.0;
    // GeoPackage is tried with both locking modes and with 64, 512 and 4096 tiles per transaction.
    // MBTiles is tried with both modes at 512.
    const struct {
        TileStoreKind kind;
        bool writerThread;
        int perTransaction;
    } stores[] = {
        {TileStoreKind::GeoPackage, true, 512},  {TileStoreKind::GeoPackage, false, 512},
        {TileStoreKind::GeoPackage, true, 64},   {TileStoreKind::GeoPackage, true, 4096},
        {TileStoreKind::MbTiles, true, 512},     {TileStoreKind::MbTiles, false, 512},
    };
    for (const auto& s : stores) {
        const QString path = out + QStringLiteral("/tiles") + tileStoreExtension(s.kind);
        // The old file is removed so each store starts from an empty file and its size reflects
        // this run alone.
        QFile::remove(path);
        TileStoreTuning tuning;
        tuning.writerThread = s.writerThread;
        tuning.tilesPerTransaction = s.perTransaction;
        // The clock starts before createTileStore, so creating the file is part of the measured
        // time.
        QElapsedTimer clock;
        clock.start();
        qint64 put = 0;
        {
            const auto store = createTileStore(s.kind, path, layout, true, tuning);
            putAll(at, tiles, threads,
                   [&](const Place& p, const QByteArray& bytes) { store->put(kZoom, p.x, p.y, bytes); });
            put = clock.nsecsElapsed();
            store->commit();
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        const std::string label = std::string(s.kind == TileStoreKind::GeoPackage ? "GeoPackage" : "MBTiles") +
                                  (s.writerThread ? ", writer thread" : ", mutex") + ", " +
                                  std::to_string(s.perTransaction) + "/transaction";
        report(label.c_str(), seconds, seconds - double(put) / 1e9, diskUse(path), count);
    }
    return 0;
}
