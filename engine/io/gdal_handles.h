#pragma once
// Owners of GDAL, OGR and CPL handles: one type per kind of handle, each
// releasing it with its own destroy function and handing out the handle in its
// own type.
#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdalwarper.h>
#include <ogr_srs_api.h>

#include <memory>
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

}  // namespace tessaryx
