#pragma once
// Owners of GDAL, OGR and CPL handles: one type per kind of handle, each
// releasing it with its own destroy function and handing out the handle in its
// own type. WorkingRaster owns the engine's scratch rasters.
#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdal_utils.h>
#include <gdalwarper.h>
#include <ogr_srs_api.h>

#include <memory>
#include <string>
#include <type_traits>

namespace tessaryx {

template <typename Handle, auto Release>
struct HandleDeleter {
    using pointer = Handle;
    void operator()(Handle handle) const { Release(handle); }
};

// A unique owner of a handle; get() gives the handle in its own type.
template <typename Handle, auto Release>
using HandleOwner = std::unique_ptr<std::remove_pointer_t<Handle>, HandleDeleter<Handle, Release>>;

// Closes a dataset; its file stays (a user's picture, a written tile).
using DatasetPtr = HandleOwner<GDALDatasetH, &GDALClose>;
using SpatialRefPtr = HandleOwner<OGRSpatialReferenceH, &OSRDestroySpatialReference>;
using CoordTransformPtr = HandleOwner<OGRCoordinateTransformationH, &OCTDestroyCoordinateTransformation>;
// A string GDAL allocated (WKT and the like).
using CplString = HandleOwner<char*, &VSIFree>;
using TransformerPtr = HandleOwner<void*, &GDALDestroyGenImgProjTransformer>;
// An approximating transformer over another one it does not own.
using ApproxTransformerPtr = HandleOwner<void*, &GDALDestroyApproxTransformer>;
using WarpOptionsPtr = HandleOwner<GDALWarpOptions*, &GDALDestroyWarpOptions>;
using WarpOperationPtr = HandleOwner<GDALWarpOperationH, &GDALDestroyWarpOperation>;
// A NULL-terminated list of strings (CSL).
using StringListPtr = HandleOwner<char**, &CSLDestroy>;
using ColorTablePtr = HandleOwner<GDALColorTableH, &GDALDestroyColorTable>;
using TranslateOptionsPtr = HandleOwner<GDALTranslateOptions*, &GDALTranslateOptionsFree>;

// A raster of the engine's own: in memory, or in a temporary GeoTIFF that is
// deleted (with the ".aux.xml" GDAL may have put beside it) when the raster is
// released. Only a file given as temporary is ever deleted.
class WorkingRaster {
public:
    WorkingRaster() = default;
    explicit WorkingRaster(GDALDatasetH dataset, std::string temporaryFile = {});
    WorkingRaster(WorkingRaster&& other) noexcept;
    WorkingRaster& operator=(WorkingRaster&& other) noexcept;
    ~WorkingRaster();

    GDALDatasetH get() const { return m_dataset.get(); }
    explicit operator bool() const { return m_dataset != nullptr; }
    const std::string& temporaryFile() const { return m_temporaryFile; }
    void reset();

private:
    DatasetPtr m_dataset;
    std::string m_temporaryFile;
};

}  // namespace tessaryx
