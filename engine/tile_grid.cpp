// Zoom levels, the tile grid and prepare.
#include "tile_grid.h"

#include "gdal_setup.h"
#include "internal/gcp_system.h"
#include "internal/gdal_handles.h"
#include "internal/raster_utils.h"
#include "internal/tile_exporter_access.h"
#include "internal/tile_exporter_steps.h"
#include "messages.h"
#include "number_format.h"
#include "tile_exporter.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_alg.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace tessaryx {

namespace {

// Eccentricity of the ellipsoid behind the tile grid's Mercator. The value is
// neither WGS 84's (0.0818191908) nor Krassowsky's (0.0818133).
constexpr double kMapEccentricity = 0.081819790992;

// GDAL's last error text when there is one, else fallback.
QString lastErrorOr(const QString& fallback)
{
    const QString msg = QString::fromUtf8(CPLGetLastErrorMsg());
    return msg.isEmpty() ? fallback : msg;
}

// Doubles far outside any world are clamped before they become integers.
int64_t roundToInt64(double v)
{
    // 4e15 is far inside int64_t's range. NaN becomes 0.
    constexpr double kLimit = 4.0e15;
    if (std::isnan(v))
        return 0;
    if (v > kLimit)
        v = kLimit;
    if (v < -kLimit)
        v = -kLimit;
    return roundHalfEven(v);
}

}  // namespace

// World width in pixels at a level: 256 × 2^zoom, e.g. 65536 at level 8.
int64_t mapSize(int zoom)
{
    if (zoom >= 0 && zoom < 62)
        return int64_t(256) << zoom;
    // Only reached by nonsense levels; keeps the arithmetic defined.
    return static_cast<int64_t>(std::floor(std::ldexp(256.0, std::min(zoom, 61))));
}

// Gives the world's width in target units by transforming the equator's ends at −180 and 180 from
// the control-point system and subtracting them. Any failure gives NaN. It also switches target to
// traditional GIS axis order.
double worldWidth(OGRSpatialReferenceH target)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    SpatialRefPtr source = newGcpSystem();
    if (!source || !target)
        return nan;
    OSRSetAxisMappingStrategy(target, OAMS_TRADITIONAL_GIS_ORDER);
    CoordTransformPtr ct(OCTNewCoordinateTransformation(source.get(), target));
    if (!ct)
        return nan;
    double x[2] = {-180.0, 180.0};
    double y[2] = {0.0, 0.0};
    if (!OCTTransform(ct.get(), 2, x, y, nullptr))
        return nan;
    return x[1] - x[0];
}

// Picks the level whose tile size in target units is nearest in log2 to pixelSize × kTileSize.
// Example: pixelSize = W / (kTileSize × 1024), with W the world width, gives z = 10. A bad
// pixelSize or a NaN world width gives −1.
int zoomForResolution(OGRSpatialReferenceH target, double pixelSize)
{
    if (!(pixelSize > 0) || !std::isfinite(pixelSize))
        return -1;
    const double width = worldWidth(target);
    const double z = std::log(width / (pixelSize * kTileSize)) / std::log(2.0);
    if (!std::isfinite(z))
        return -1;
    // Far beyond any level; kept finite so the caller's checks decide.
    if (z > 1000)
        return 1000;
    if (z < -1000)
        return -1000;
    return static_cast<int>(roundHalfEven(z));
}

// Target units per pixel at a level; NaN when worldWidth fails.
double resolutionAtZoom(int zoom, OGRSpatialReferenceH target)
{
    return worldWidth(target) / static_cast<double>(mapSize(zoom));
}

// Turns a point into whole-world pixel coordinates on the ellipsoidal Mercator grid: x comes
// linearly from longitude and y from the isometric latitude. With a null source, x and y are
// already longitude and latitude; otherwise they are transformed first. Example: zoom 0, longitude
// 90 gives px = 64 + 128 = 192.
void lonLatToWorldPixel(int zoom, OGRSpatialReferenceH source, double x, double y, int64_t& px, int64_t& py)
{
    double lon = x;
    double lat = y;
    if (source) {
        SpatialRefPtr target = newGcpSystem();
        if (!target)
            throw ExportError(lastErrorOr(msg::NoTransformer));
        OSRSetAxisMappingStrategy(source, OAMS_TRADITIONAL_GIS_ORDER);
        CoordTransformPtr ct(OCTNewCoordinateTransformation(source, target.get()));
        if (!ct || !OCTTransform(ct.get(), 1, &lon, &lat, nullptr))
            throw ExportError(msg::NoTransformer);
    }
    const double n = static_cast<double>(mapSize(zoom));
    px = roundToInt64(n * lon / 360.0 + n / 2.0);
    const double s = std::sin(lat * 0.017453292519943295);
    const double yMerc = std::atanh(s) - kMapEccentricity * std::atanh(kMapEccentricity * s);
    // Latitude 0 gives yMerc 0 and py = n/2.
    py = roundToInt64(n / 2.0 - yMerc * n / (2.0 * M_PI));
}

void lonLatToTile(int zoom, OGRSpatialReferenceH source, double x, double y,
                  int& xTile, int& yTile, int& xOffset, int& yOffset)
{
    int64_t px = 0;
    int64_t py = 0;
    lonLatToWorldPixel(zoom, source, x, y, px, py);
    // C++ division truncates toward zero and % keeps the dividend's sign.
    xTile = static_cast<int>(px / kTileSize);
    yTile = static_cast<int>(py / kTileSize);
    xOffset = static_cast<int>(px % kTileSize);
    yOffset = static_cast<int>(py % kTileSize);
}

// Inverse of lonLatToWorldPixel without a source system: pixel to degrees at a level; px = n/2
// gives longitude 0.
void pixelToLonLat(int64_t px, int64_t py, int zoom, double& lon, double& lat)
{
    const double n = static_cast<double>(mapSize(zoom));
    lon = 360.0 / n * (static_cast<double>(px) - n / 2.0);
    const double t = (static_cast<double>(py) - n / 2.0) / (-n / (2.0 * M_PI));
    const double lat0 = (2.0 * std::atan(std::exp(t)) - M_PI / 2.0) * 180.0 / M_PI;
    const double e = kMapEccentricity;
    // Inverse ellipsoidal Mercator by fixed-point iteration from the spherical
    // guess. This form contracts at every latitude; the arcsine form
    // 1 - A / (E * C) drifts away south of the equator.
    const double expMinusY = std::exp(-t);
    double phi = lat0 / 57.29577951308232;
    double next = phi;
    // The loop runs at most 100 rounds, stopping once two estimates differ by under 1e-12 radians.
    // A NaN falls back to the spherical latitude.
    for (int i = 0; i < 100; ++i) {
        const double es = e * std::sin(phi);
        next = M_PI / 2.0 - 2.0 * std::atan(expMinusY * std::pow((1.0 - es) / (1.0 + es), e / 2.0));
        if (std::isnan(next) || std::fabs(phi - next) < 1e-12)
            break;
        phi = next;
    }
    lat = std::isnan(next) ? lat0 : next * 180.0 / M_PI;
}

// Finds the tile and tile-pixel offset of the raster's top-left corner at a level, and the columns
// and rows covering the raster scaled down by 2^(srcZoom − zoom). Example: scale 1, xOffset 100,
// width 500 gives columns = ceil(600 / kTileSize).
void tileRange(GDALDatasetH raster, int srcZoom, int zoom,
                  int& xTile, int& yTile, int& xOffset, int& yOffset, int& columns, int& rows)
{
    double gt[6] = {0, 0, 0, 0, 0, 0};
    // A raster without a geotransform counts as one with an empty geotransform.
    if (GDALGetGeoTransform(raster, gt) != CE_None)
        for (double& v : gt)
            v = 0;
    xTile = yTile = xOffset = yOffset = 0;
    // An empty geotransform puts the raster at tile 0, 0 with no offset: the world's corner.
    if (!isEmptyGeoTransform(gt)) {
        const char* wkt = GDALGetProjectionRef(raster);
        SpatialRefPtr srs;
        // An empty projection leaves srs null, so the corner is read as longitude and latitude.
        if (wkt && *wkt) {
            srs.reset(OSRNewSpatialReference(wkt));
            if (!srs)
                throw ExportError(lastErrorOr(msg::NoTransformer));
        }
        lonLatToTile(zoom, srs.get(), gt[0], gt[3], xTile, yTile, xOffset, yOffset);
    }
    const double scale = std::ldexp(1.0, srcZoom - zoom);
    const double w = GDALGetRasterXSize(raster);
    const double h = GDALGetRasterYSize(raster);
    columns = static_cast<int>(std::ceil((scale * xOffset + w) / (scale * kTileSize)));
    rows = static_cast<int>(std::ceil((scale * yOffset + h) / (scale * kTileSize)));
}

// Resizes width and height to cover the same extent at pixel sizes rx and ry, rounding to the
// nearest pixel count, and sets gt's pixel sizes with gt[5] = −ry. Example: an extent of 1000
// units at rx 3 gives floor(1001.5 / 3) = 333.
void fitGeoTransform(double gt[6], int& width, int& height, double ry, double rx)
{
    const double right = gt[0] + width * gt[1];
    const double bottom = gt[3] + height * gt[5];
    const double w = std::floor((right - gt[0] + rx / 2.0) / rx);
    const double h = std::floor((gt[3] - bottom + ry / 2.0) / ry);
    // A raster of no pixel, or of more than a raster can hold, cannot be made.
    constexpr double kMax = std::numeric_limits<int>::max();
    if (!(w >= 1 && w <= kMax && h >= 1 && h <= kMax))
        throw ExportError(msg::NoScale);
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    gt[1] = rx;
    gt[5] = -ry;
}

bool isEmptyGeoTransform(const double gt[6])
{
    for (int i = 0; i < 6; ++i)
        if (gt[i] != 0)
            return false;
    return true;
}

// Brings the exporter to Prepared, opening it if needed and dropping any earlier preparation.
// Without control points nothing is warped, and the source level comes from maxZoom. With them,
// the GCPs go onto the source, and GDAL suggests an output in EPSG 3395. The nearest level to its
// pixel size, capped at kMaxZoomLevel, becomes both the source and maximum level. An empty RGBA
// raster is then made at that level's exact resolution.
void TileExporter::prepare()
{
    if (m_state == State::Closed)
        open();
    if (m_state >= State::Prepared)
        unprepare();

    if (!isGeoreferenced()) {
        m_rasters->warped.reset();
        m_rasters->warpedIsSource = false;
        m_sourceZoom = m_maxZoom;
        m_state = State::Prepared;
        return;
    }

    {
        const std::vector<GDAL_GCP> gcps = gdalGcps(m_controlPoints);
        // The GCPs replace any on the working raster. Their projection stays empty; the source
        // system goes to the transformer instead.
        GDALSetGCPs(m_rasters->source.get(), static_cast<int>(gcps.size()), gcps.data(), "");
    }

    SpatialRefPtr target(OSRNewSpatialReference(nullptr));
    CPLErrorReset();
    const OGRErr epsgErr = OSRImportFromEPSG(target.get(), 3395);
    if (epsgErr != OGRERR_NONE) {
        // EPSG 3395 always exists, so a refusal means PROJ's database was not found.
        if (epsgErr == OGRERR_FAILURE || epsgErr == OGRERR_UNSUPPORTED_SRS)
            throw ExportError(msg::NoEPSGData);
        throw ExportError(lastErrorOr(msg::NoEPSGData));
    }
    OSRSetAxisMappingStrategy(target.get(), OAMS_TRADITIONAL_GIS_ORDER);
    CplString targetWKT = exportWkt(target.get());

    CPLErrorReset();
    SpatialRefPtr source = newGcpSystem();
    if (!source || CPLGetLastErrorType() >= CE_Failure)
        throw ExportError(lastErrorOr(msg::NoTransformer));
    CplString sourceWKT = exportWkt(source.get());

    double gt[6] = {0, 0, 0, 0, 0, 0};
    int width = 0;
    int height = 0;
    {
        // TRUE allows a GCP-based transformer, and order 0 lets GDAL choose the polynomial order
        // from the point count.
        TransformerPtr transformer(
            GDALCreateGenImgProjTransformer(m_rasters->source.get(), sourceWKT.get(), nullptr, targetWKT.get(), TRUE, 0, 0));
        if (!transformer)
            throw ExportError(msg::NoTransformer);
        if (GDALSuggestedWarpOutput(m_rasters->source.get(), GDALGenImgProjTransform, transformer.get(), gt, &width, &height) != CE_None)
            throw ExportError(msg::NoWarpOutput);
    }

    // gt[1] is the suggested pixel width in target units.
    int zoom = zoomForResolution(target.get(), gt[1]);
    if (zoom < 0)
        throw ExportError(msg::NoSourceZoom);
    if (zoom > kMaxZoomLevel)
        zoom = kMaxZoomLevel;
    // maxZoom is overwritten here, so a maximum meant to apply must be set after prepare().
    m_sourceZoom = zoom;
    m_maxZoom = zoom;

    const double r = resolutionAtZoom(m_sourceZoom, target.get());
    if (!(r > 0) || !std::isfinite(r))
        throw ExportError(msg::NoScale);
    // One output pixel becomes one world pixel of the source level.
    fitGeoTransform(gt, width, height, r, r);

    // Without the output raster there is nothing to warp into: stop here
    // rather than report a preparation that cannot be used.
    WorkingRaster out = createRgbaRaster(width, height);
    if (!out)
        throw ExportError(msg::CannotCreateRaster.arg(width).arg(height));
    GDALSetProjection(out.get(), targetWKT.get());
    GDALSetGeoTransform(out.get(), gt);
    m_rasters->warped = std::move(out);
    m_state = State::Prepared;
}

// Sums columns × rows over the levels execute would cut, using the same tileRange. The result is 0
// when unprepared, when no level is asked for, or when maxZoom is outside what cutTiles accepts,
// and the sum saturates at INT_MAX.
int TileExporter::tileCount() const
{
    if (m_state < State::Prepared || m_zoomCount < 1)
        return 0;
    // Before the warp an image without control points has only its working copy.
    GDALDatasetH raster = m_rasters->output() ? m_rasters->output() : m_rasters->source.get();
    if (!raster || m_maxZoom < 0 || m_maxZoom > kMaxZoomLevel || m_maxZoom > m_sourceZoom)
        return 0;
    // Levels below 0 do not exist and are not cut.
    const int lowest = std::max(0, m_maxZoom - m_zoomCount + 1);
    int64_t count = 0;
    for (int z = m_maxZoom; z >= lowest; --z) {
        int xTile, yTile, xOffset, yOffset, columns, rows;
        tileRange(raster, m_sourceZoom, z, xTile, yTile, xOffset, yOffset, columns, rows);
        count += int64_t(columns) * rows;
    }
    return count > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(count);
}

}  // namespace tessaryx
