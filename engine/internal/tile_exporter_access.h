#pragma once
// The exporter's working rasters, for its step files and the engine's tests.
#include "internal/gdal_handles.h"
#include "tile_exporter.h"

#include <gdal.h>

namespace tessaryx {

struct TileExporter::Rasters {
    WorkingRaster source;  // the picture's RGBA working copy
    WorkingRaster warped;  // the warp's output
    // Without control points and without a frame the working copy itself is
    // the output: then `warped` stays empty.
    bool warpedIsSource = false;

    GDALDatasetH output() const { return warpedIsSource ? source.get() : warped.get(); }
};

class TileExporterAccess {
public:
    static const TileExporter::Rasters& rasters(const TileExporter& exporter) { return *exporter.m_rasters; }
};

// The working copy of the picture; null while closed.
inline GDALDatasetH sourceRaster(const TileExporter& exporter)
{
    return TileExporterAccess::rasters(exporter).source.get();
}

// The raster the tiles are cut from (the working copy itself without control
// points and frame); null before it exists.
inline GDALDatasetH warpedRaster(const TileExporter& exporter)
{
    return TileExporterAccess::rasters(exporter).output();
}

}  // namespace tessaryx
