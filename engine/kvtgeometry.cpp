// Zoom levels, the tile grid and Prepare. (Not built yet.)
#include "kvtools.h"

static EKVTError NotImplemented() { return EKVTError(QStringLiteral("Не реализовано: геометрия тайлов")); }

// The pixel width of the whole map at a zoom level, 256 doubling with each level: zoom 0 gives
// 256, zoom 3 gives 2048.
int64_t MapSize(int zoom) { return int64_t(256) << zoom; }
// Each function below that throws uses the error made above, so a caller sees one Russian message
// for all of tile geometry.
double WorldWidth(OGRSpatialReferenceH) { throw NotImplemented(); }
int ZoomForResolution(OGRSpatialReferenceH, double) { throw NotImplemented(); }
double ResolutionAtZoom(int, OGRSpatialReferenceH) { throw NotImplemented(); }
void LonLatToWorldPixel(int, OGRSpatialReferenceH, double, double, int64_t&, int64_t&) { throw NotImplemented(); }
void LonLatToTile(int, OGRSpatialReferenceH, double, double, int&, int&, int&, int&) { throw NotImplemented(); }
void PixelToLonLat(int64_t, int64_t, int, double&, double&) { throw NotImplemented(); }
void GetTileRange(GDALDatasetH, int, int, int&, int&, int&, int&, int&, int&) { throw NotImplemented(); }
void FitGeoTransform(double[6], int&, int&, double, double) { throw NotImplemented(); }
// True only when all six coefficients equal zero; -0.0 compares equal to zero and counts as empty
// too.
bool IsEmptyGeoTransform(const double gt[6])
{
    for (int i = 0; i < 6; ++i)
        if (gt[i] != 0)
            return false;
    return true;
}
void TKVTiler::Prepare() { throw NotImplemented(); }
// Reports no tiles.
int TKVTiler::TileCount() const { return 0; }
