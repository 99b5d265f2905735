#pragma once
// Owners of GDAL, OGR and CPL handles for the engine's own use, one per kind
// of destroy function. TDatasetPtr (gdtools.h) is the owner for working
// rasters; TGDALPtr only closes, so a user's file is never deleted with it.
#include <cpl_conv.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdalwarper.h>
#include <ogr_srs_api.h>

#include <memory>

namespace tessaryx {

struct TGDALCloser {
    void operator()(void* ds) const { GDALClose(static_cast<GDALDatasetH>(ds)); }
};
using TGDALPtr = std::unique_ptr<void, TGDALCloser>;

struct TSRSDeleter {
    void operator()(void* h) const { OSRDestroySpatialReference(static_cast<OGRSpatialReferenceH>(h)); }
};
using TSRSPtr = std::unique_ptr<void, TSRSDeleter>;

struct TCTDeleter {
    void operator()(void* h) const { OCTDestroyCoordinateTransformation(static_cast<OGRCoordinateTransformationH>(h)); }
};
using TCTPtr = std::unique_ptr<void, TCTDeleter>;

// A string GDAL allocated (WKT and the like).
struct TCPLDeleter {
    void operator()(char* p) const { CPLFree(p); }
};
using TCPLString = std::unique_ptr<char, TCPLDeleter>;

struct TTransformerDeleter {
    void operator()(void* h) const { GDALDestroyGenImgProjTransformer(h); }
};
using TTransformerPtr = std::unique_ptr<void, TTransformerDeleter>;

struct TWarpOptionsDeleter {
    void operator()(GDALWarpOptions* o) const { GDALDestroyWarpOptions(o); }
};
using TWarpOptionsPtr = std::unique_ptr<GDALWarpOptions, TWarpOptionsDeleter>;

struct TWarpOperationDeleter {
    void operator()(void* h) const { GDALDestroyWarpOperation(static_cast<GDALWarpOperationH>(h)); }
};
using TWarpOperationPtr = std::unique_ptr<void, TWarpOperationDeleter>;

}  // namespace tessaryx
