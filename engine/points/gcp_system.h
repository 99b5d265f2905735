#pragma once
// The control points' coordinate system, shared by the exporter's steps; not
// for callers outside the engine.
#include "engine/points/control_point.h"
#include "engine/io/gdal_handles.h"
#include "engine/points/points_crs.h"
#include "engine/points/transformation.h"

#include <gdal.h>

#include <vector>

namespace tessaryx {

// The points' system as typed: Krassowsky ellipsoid, no datum shift.
inline constexpr const char* kGcpProjection = "+proj=longlat +ellps=krass +no_defs";
// WGS 84 degrees, where points of every other system are moved before the warp.
inline constexpr const char* kWgs84Degrees = "+proj=longlat +datum=WGS84 +no_defs";

// The points' system as typed (kGcpProjection) with x as the longitude;
// nullptr when PROJ refuses it.
SpatialRefPtr newGcpSystem();

// The chosen system with x as the longitude. Throws ExportError when the
// code is unknown, names no geographic system, or PROJ's database is missing.
SpatialRefPtr newPointsSystem(const PointsCrs& crs);

// The system the warp and the residuals read the points of pointsForWarp in.
const char* warpPointsSystem(const PointsCrs& crs);

// The points as the warp takes them: as typed for PointsCrs::Kind::AsTyped;
// otherwise moved into WGS 84 through PROJ's datum shift, each longitude left
// on the side of the 180th meridian it was typed on (PROJ's answers lie
// within -180..180, and a system with a datum shift gives -180 and 180 the
// same x). GDAL's own warp cannot be asked to do this: from such a system to
// the grid's "+over" Mercator it leaves the datum shift out. Points without
// both coordinates are returned as they are. Throws ExportError.
std::vector<ControlPoint> pointsForWarp(const std::vector<ControlPoint>& points, const PointsCrs& crs);

// The transformation made definite for points as the warp reads them (after
// pointsForWarp and unwrapLongitudes), by chooseFit's rule (residuals.h).
// Throws ExportError when too few of them have both coordinates.
FitMethod fitForWarp(Transformation transformation, const std::vector<ControlPoint>& points);

// The system as WKT, in GDAL's memory.
CplString exportWkt(OGRSpatialReferenceH srs);

// GDAL's records of the points: pixel and line from x and y, X and Y from the
// longitude and latitude (0 when empty), no id. The id and info strings are
// GDAL's own empty text, which GDALSetGCPs copies.
std::vector<GDAL_GCP> gdalGcps(const std::vector<ControlPoint>& points);

}  // namespace tessaryx
