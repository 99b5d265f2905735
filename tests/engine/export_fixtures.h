#pragma once
// Pictures and georeference for the export tests: small RGBA rasters, a
// synthetic map whose longitude and latitude grow linearly with the pixel,
// and readers for the tiles that come out.
#include "engine_test_util.h"
#include "tile_exporter.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <gdal.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <vector>

namespace e2 {

using testutil::H;
using testutil::TDataset;

struct TRGBA {
    unsigned char r = 0, g = 0, b = 0, a = 0;
    bool operator==(const TRGBA&) const = default;
};
inline void PrintTo(const TRGBA& p, std::ostream* os)
{
    *os << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}
using TPixelFunc = std::function<TRGBA(int x, int y)>;

// An RGBA MEM raster filled by f.
inline TDataset MakeRGBA(int width, int height, const TPixelFunc& f)
{
    return testutil::MakeMemDataset(width, height, GDT_Byte,
                                    {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand},
                                    [&](int band, int x, int y) {
                                        const TRGBA p = f(x, y);
                                        return double(band == 1 ? p.r : band == 2 ? p.g : band == 3 ? p.b : p.a);
                                    });
}

inline TRGBA Opaque(unsigned char r, unsigned char g, unsigned char b) { return TRGBA{r, g, b, 255}; }

// Writes an RGBA picture as PNG.
inline QString SavePNG(const testutil::TTempFolder& folder, const QString& name, int width, int height,
                       const TPixelFunc& f)
{
    TDataset ds = MakeRGBA(width, height, f);
    const QString path = folder.Path(name);
    EXPECT_TRUE(testutil::SaveDataset(H(ds), path, "PNG"));
    return path;
}

inline TRGBA PixelAt(GDALDatasetH ds, int x, int y)
{
    unsigned char v[4] = {0, 0, 0, 255};
    const int bands = std::min(4, GDALGetRasterCount(ds));
    for (int b = 1; b <= bands; ++b)
        if (GDALRasterIO(GDALGetRasterBand(ds, b), GF_Read, x, y, 1, 1, &v[b - 1], 1, 1, GDT_Byte, 0, 0) != CE_None)
            ADD_FAILURE() << "cannot read pixel";
    return TRGBA{v[0], v[1], v[2], v[3]};
}

inline TDataset OpenRaster(const QString& path)
{
    return TDataset(GDALOpen(GDALPath(path).constData(), GA_ReadOnly));
}

// A map whose longitude grows by DLon a pixel to the east and whose latitude
// falls by DLat a pixel to the south, from (Lon0, Lat0) at the corner of pixel (0, 0).
struct TLinearMap {
    double Lon0 = 37.60;
    double Lat0 = 55.76;
    double DLon = 0.0001;
    double DLat = 0.0000574;  // about square pixels in the Mercator at this latitude
    int Width = 200;
    int Height = 150;

    double Lon(double px) const { return Lon0 + px * DLon; }
    double Lat(double py) const { return Lat0 - py * DLat; }

    // Four corners and the centre as control points.
    void AddGCPs(TGDTGCPList& list) const
    {
        const int xs[] = {0, Width, 0, Width, Width / 2};
        const int ys[] = {0, 0, Height, Height, Height / 2};
        for (int i = 0; i < 5; ++i)
            list.AddXY(Lon(xs[i]), Lat(ys[i]), xs[i], ys[i]);
    }
};

// Centre of the pixels that are clearly red (the test marks), or (-1, -1).
inline void RedCentroid(GDALDatasetH ds, double& cx, double& cy)
{
    const int w = GDALGetRasterXSize(ds);
    const int h = GDALGetRasterYSize(ds);
    const std::vector<unsigned char> r = testutil::ReadBand(ds, 1);
    const std::vector<unsigned char> g = testutil::ReadBand(ds, 2);
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (r[i] > 160 && g[i] < 100) {
                sx += x + 0.5;
                sy += y + 0.5;
                n += 1;
            }
        }
    cx = n > 0 ? sx / n : -1;
    cy = n > 0 ? sy / n : -1;
}

// Every file under root, as paths relative to it with "/" separators, sorted.
inline QStringList FilesUnder(const QString& root)
{
    QStringList out;
    std::function<void(const QString&)> walk = [&](const QString& dir) {
        const QDir d(dir);
        for (const QFileInfo& fi : d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (fi.isDir())
                walk(fi.filePath());
            else
                out << QDir(root).relativeFilePath(fi.filePath());
        }
    };
    walk(root);
    out.sort();
    return out;
}

}  // namespace e2
