#pragma once
// Pieces the exporter's step files share; not for callers outside the engine.
#include "internal/gdal_handles.h"

namespace tessaryx {

// The control points' system (kGcpProjection) with x as the longitude;
// nullptr when PROJ refuses it.
TSRSPtr newGcpSystem();

// The system as WKT, in GDAL's memory.
TCPLString exportWkt(OGRSpatialReferenceH srs);

}  // namespace tessaryx
