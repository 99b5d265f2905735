#pragma once
// Pieces the tiler's step files share; not for callers outside the engine.
#include "internal/gdal_handles.h"

// The control points' system (kGCPProjection) with x as the longitude;
// nullptr when PROJ refuses it.
TSRSPtr NewGCPSystem();

// The system as WKT, in GDAL's memory.
TCPLString ExportWKT(OGRSpatialReferenceH srs);
