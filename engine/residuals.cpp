// The control points' errors under the polynomial the export fits through them.
#include "residuals.h"

#include "export_error.h"
#include "internal/gcp_system.h"
#include "internal/gdal_handles.h"

#include <cpl_error.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaryx {

namespace {

using GcpTransformerPtr = HandleOwner<void*, &GDALDestroyGCPTransformer>;

// EPSG:3395's x is the longitude times the WGS 84 semi-major axis: one turn of the world.
constexpr double kWorldWidth = 2 * std::numbers::pi * 6378137.0;

// GDAL's messages about points it cannot fit are no news to anyone: the grid
// simply shows no errors. They go neither to the terminal nor into the last
// error the export reports.
struct QuietGdal {
    CPLErrorStateBackuper state;   // restored last, after the handler is gone
    CPLErrorHandlerPusher handler{CPLQuietErrorHandler};
};

SpatialRefPtr fromProj(const char* definition)
{
    SpatialRefPtr srs(OSRNewSpatialReference(nullptr));
    if (!srs || OSRImportFromProj4(srs.get(), definition) != OGRERR_NONE)
        return nullptr;
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

SpatialRefPtr mapSystem()
{
    SpatialRefPtr srs(OSRNewSpatialReference(nullptr));
    if (!srs || OSRImportFromEPSG(srs.get(), 3395) != OGRERR_NONE)
        return nullptr;
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

// A longitude moved by whole turns to lie within half a turn of reference, so
// that points on both sides of the antimeridian fit one polynomial.
double besides(double longitude, double reference)
{
    return longitude - 360.0 * std::round((longitude - reference) / 360.0);
}

}  // namespace

int polynomialOrderFor(int pointCount)
{
    // GDAL would take order 3 from 10 points on, but holds back to 2 as the
    // third order is numerically unstable.
    if (pointCount < 3)
        return 0;
    return pointCount < 6 ? 1 : 2;
}

std::optional<PointResiduals> computeResiduals(const std::vector<ControlPoint>& points, const PointsCrs& crs)
{
    std::vector<ControlPoint> complete;
    std::vector<size_t> where;   // the position of each complete point among the points given
    for (size_t i = 0; i < points.size(); ++i) {
        if (points[i].lon && points[i].lat) {
            complete.push_back(points[i]);
            where.push_back(i);
        }
    }
    const int order = polynomialOrderFor(int(complete.size()));
    if (order == 0)
        return std::nullopt;

    const QuietGdal quiet;
    // The points as the export's warp reads them.
    try {
        complete = pointsForWarp(complete, crs);
    } catch (const ExportError&) {
        return std::nullopt;
    }

    const double reference = *complete.front().lon;
    for (ControlPoint& p : complete)
        p.lon = besides(*p.lon, reference);

    const std::vector<GDAL_GCP> gcps = gdalGcps(complete);
    // Order 0 lets GDAL choose, exactly as the export's transformer does.
    GcpTransformerPtr fit(GDALCreateGCPTransformer(int(gcps.size()), gcps.data(), 0, FALSE));
    if (!fit)
        return std::nullopt;
    const SpatialRefPtr source = fromProj(warpPointsSystem(crs));
    const SpatialRefPtr target = mapSystem();
    if (!source || !target)
        return std::nullopt;
    const CoordTransformPtr toMap(OCTNewCoordinateTransformation(source.get(), target.get()));
    if (!toMap)
        return std::nullopt;

    PointResiduals result;
    result.order = order;
    result.points.resize(points.size());
    double sumPixels = 0, sumMetres = 0, largest = 0;
    for (size_t k = 0; k < complete.size(); ++k) {
        const ControlPoint& p = complete[k];
        // The picture is placed through the inverse polynomial: map to pixel.
        double px = *p.lon, py = *p.lat, pz = 0;
        int ok = FALSE;
        GDALGCPTransform(fit.get(), TRUE, 1, &px, &py, &pz, &ok);
        if (!ok)
            return std::nullopt;
        const double pixels = std::hypot(px - p.x, py - p.y);

        // Where the point's pixel lands, against its own coordinates, in map metres.
        double lon[2] = {double(p.x), *p.lon}, lat[2] = {double(p.y), *p.lat}, z[2] = {0, 0};
        GDALGCPTransform(fit.get(), FALSE, 1, &lon[0], &lat[0], &z[0], &ok);
        if (!ok)
            return std::nullopt;
        int mapped[2] = {FALSE, FALSE};
        if (!OCTTransformEx(toMap.get(), 2, lon, lat, z, mapped) || !mapped[0] || !mapped[1])
            return std::nullopt;
        double dx = std::fabs(lon[0] - lon[1]);
        dx = std::min(dx, std::fabs(kWorldWidth - dx));   // the short way round the antimeridian
        const double metres = std::hypot(dx, lat[0] - lat[1]);

        result.points[where[k]] = PointResidual{pixels, metres};
        sumPixels += pixels * pixels;
        sumMetres += metres * metres;
        if (pixels > largest) {
            largest = pixels;
            result.worst = int(where[k]);
        }
    }
    const double n = double(complete.size());
    result.rmsPixels = std::sqrt(sumPixels / n);
    result.rmsMetres = std::sqrt(sumMetres / n);
    // Rounding leaves traces of a pixel's millionth on an exact fit: no point is worst there.
    if (largest < 1e-6)
        result.worst = -1;
    return result;
}

std::vector<int> outlyingPoints(const PointResiduals& residuals)
{
    double sum = 0;
    int count = 0;
    for (const auto& r : residuals.points) {
        if (r) {
            sum += r->pixels * r->pixels;
            ++count;
        }
    }
    std::vector<int> outliers;
    if (count < 2)
        return outliers;
    for (size_t i = 0; i < residuals.points.size(); ++i) {
        const auto& r = residuals.points[i];
        if (!r || r->pixels <= 2)
            continue;
        const double others = std::sqrt(std::max(0.0, sum - r->pixels * r->pixels) / (count - 1));
        if (r->pixels > 3 * others)
            outliers.push_back(int(i));
    }
    return outliers;
}

}  // namespace tessaryx
