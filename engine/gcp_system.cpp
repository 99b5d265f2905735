// The control points' coordinate system and their GDAL form.
#include "internal/gcp_system.h"

#include <cpl_conv.h>
#include <ogr_srs_api.h>

namespace tessaryx {

SpatialRefPtr newGcpSystem()
{
    // Returns null when the reference cannot be created or kGcpProjection does not import, so
    // callers must check the result.
    SpatialRefPtr srs(OSRNewSpatialReference(nullptr));
    if (!srs || OSRImportFromProj4(srs.get(), kGcpProjection) != OGRERR_NONE)
        return nullptr;
    // Traditional GIS order keeps the axes as longitude then latitude, which is how gdalGcps fills
    // X and Y.
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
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
    // The id and info fields all point at one static buffer, so the returned GCPs own no strings.
    std::vector<GDAL_GCP> gcps;
    gcps.reserve(points.size());
    for (const ControlPoint& p : points) {
        GDAL_GCP g{};
        g.pszId = empty;
        g.pszInfo = empty;
        g.dfGCPPixel = p.x;
        g.dfGCPLine = p.y;
        // A point with no longitude or latitude gets 0.0 for that coordinate rather than being
        // left out.
        g.dfGCPX = p.lon.value_or(0.0);
        g.dfGCPY = p.lat.value_or(0.0);
        g.dfGCPZ = 0;
        gcps.push_back(g);
    }
    return gcps;
}

}  // namespace tessaryx
