#pragma once
// The control points' coordinate system, shared by the exporter's steps; not
// for callers outside the engine.
#include "control_point.h"
#include "internal/gdal_handles.h"

#include <gdal.h>

#include <vector>

namespace tessaryx {

// The control points' system: Krassowsky ellipsoid, no datum shift.
inline constexpr const char* kGcpProjection = "+proj=longlat +ellps=krass +no_defs";

// The control points' system (kGcpProjection) with x as the longitude;
// nullptr when PROJ refuses it.
SpatialRefPtr newGcpSystem();

// The system as WKT, in GDAL's memory.
CplString exportWkt(OGRSpatialReferenceH srs);

// GDAL's records of the points: pixel and line from x and y, X and Y from the
// longitude and latitude (0 when empty), no id. The id and info strings are
// GDAL's own empty text, which GDALSetGCPs copies.
std::vector<GDAL_GCP> gdalGcps(const std::vector<ControlPoint>& points);

}  // namespace tessaryx
