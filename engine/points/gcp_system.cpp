// The control points' coordinate system and their GDAL form.
#include "engine/points/gcp_system.h"

#include "engine/export/export_error.h"
#include "engine/text/messages.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <numbers>

namespace tessaryx {

namespace {

SpatialRefPtr fromEpsg(int code)
{
    SpatialRefPtr srs(OSRNewSpatialReference(nullptr));
    if (!srs || OSRImportFromEPSG(srs.get(), code) != OGRERR_NONE)
        return nullptr;
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

}  // namespace

SpatialRefPtr newGcpSystem()
{
    SpatialRefPtr srs(OSRNewSpatialReference(nullptr));
    if (!srs || OSRImportFromProj4(srs.get(), kGcpProjection) != OGRERR_NONE)
        return nullptr;
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

SpatialRefPtr newPointsSystem(const PointsCrs& crs)
{
    if (crs.kind == PointsCrs::Kind::AsTyped) {
        SpatialRefPtr srs = newGcpSystem();
        if (!srs)
            throw ExportError(msg::NoTransformer);
        return srs;
    }
    SpatialRefPtr srs;
    {
        // An unknown code is the user's answer to a question, not GDAL's news.
        const CPLErrorStateBackuper state;
        const CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        srs = fromEpsg(crs.code());
        if (!srs) {
            // Nothing can be found at all without PROJ's database.
            if (!fromEpsg(4326))
                throw ExportError(msg::NoEPSGData);
            throw ExportError(msg::UnknownPointsCrs.arg(crs.code()));
        }
    }
    if (!OSRIsGeographic(srs.get()))
        throw ExportError(msg::PointsCrsNotGeographic.arg(crs.code()).arg(QString::fromUtf8(OSRGetName(srs.get()))));
    return srs;
}

const char* warpPointsSystem(const PointsCrs& crs)
{
    return crs.kind == PointsCrs::Kind::AsTyped ? kGcpProjection : kWgs84Degrees;
}

std::vector<ControlPoint> pointsForWarp(const std::vector<ControlPoint>& points, const PointsCrs& crs)
{
    if (crs.kind == PointsCrs::Kind::AsTyped)
        return points;
    const SpatialRefPtr source = newPointsSystem(crs);
    const SpatialRefPtr wgs84 = fromEpsg(4326);
    if (!wgs84)
        throw ExportError(msg::NoEPSGData);
    const CoordTransformPtr toWgs84(OCTNewCoordinateTransformation(source.get(), wgs84.get()));
    if (!toWgs84)
        throw ExportError(msg::NoTransformer);
    // A system may count its angles in other units than degrees.
    const double toDegrees = OSRGetAngularUnits(source.get(), nullptr) * 180.0 / std::numbers::pi;

    std::vector<ControlPoint> result = points;
    for (ControlPoint& p : result) {
        if (!p.lon || !p.lat)
            continue;
        // Within half a turn of 0, where the datum shifts' areas of use are
        // drawn: 180.02 and -179.98 are one place and get one shift.
        const double turn = 360.0 / toDegrees;
        double x = *p.lon - turn * std::round(*p.lon / turn), y = *p.lat, z = 0;
        int ok = FALSE;
        if (!OCTTransformEx(toWgs84.get(), 1, &x, &y, &z, &ok) || !ok || !std::isfinite(x) || !std::isfinite(y))
            throw ExportError(msg::PointNotConverted.arg(p.number));
        p.lon = x + 360.0 * std::round((*p.lon * toDegrees - x) / 360.0);
        p.lat = y;
    }
    return result;
}

std::vector<ControlPoint> pointsInWgs84(const std::vector<ControlPoint>& points, const PointsCrs& crs)
{
    return pointsForWarp(points, crs);
}

std::pair<double, double> lonLatFromWgs84(double lon, double lat, const PointsCrs& crs)
{
    if (crs.kind == PointsCrs::Kind::AsTyped)
        return {lon, lat};
    const SpatialRefPtr target = newPointsSystem(crs);
    const SpatialRefPtr wgs84 = fromEpsg(4326);
    if (!wgs84)
        throw ExportError(msg::NoEPSGData);
    const CoordTransformPtr fromWgs84(OCTNewCoordinateTransformation(wgs84.get(), target.get()));
    if (!fromWgs84)
        throw ExportError(msg::NoTransformer);
    const double toDegrees = OSRGetAngularUnits(target.get(), nullptr) * 180.0 / std::numbers::pi;
    // Like pointsForWarp: shifted within half a turn of 0, the turns put back after.
    double x = lon - 360.0 * std::round(lon / 360.0), y = lat, z = 0;
    int ok = FALSE;
    if (!OCTTransformEx(fromWgs84.get(), 1, &x, &y, &z, &ok) || !ok || !std::isfinite(x) || !std::isfinite(y))
        throw ExportError(msg::NoTransformer);
    const double turn = 360.0 / toDegrees;
    return {x + turn * std::round((lon / toDegrees - x) / turn), y};
}

CplString exportWkt(OGRSpatialReferenceH srs)
{
    char* raw = nullptr;
    OSRExportToWkt(srs, &raw);
    return CplString(raw);
}

std::vector<GDAL_GCP> gdalGcps(const std::vector<ControlPoint>& points)
{
    static char empty[] = "";
    std::vector<GDAL_GCP> gcps;
    gcps.reserve(points.size());
    for (const ControlPoint& p : points) {
        GDAL_GCP g{};
        g.pszId = empty;
        g.pszInfo = empty;
        g.dfGCPPixel = p.x;
        g.dfGCPLine = p.y;
        g.dfGCPX = p.lon.value_or(0.0);
        g.dfGCPY = p.lat.value_or(0.0);
        g.dfGCPZ = 0;
        gcps.push_back(g);
    }
    return gcps;
}

QString describePointsCrs(const PointsCrs& crs)
{
    const SpatialRefPtr srs = newPointsSystem(crs);
    if (crs.kind == PointsCrs::Kind::AsTyped)
        return QStringLiteral("Krassowsky 1940");
    return QString::fromUtf8(OSRGetName(srs.get()));
}

}  // namespace tessaryx
