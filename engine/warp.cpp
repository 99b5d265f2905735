// Warping into the map projection.
#include "internal/gcp_system.h"
#include "tile_exporter.h"
#include "messages.h"
#include "tile_names.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_alg.h>
#include <gdalwarper.h>
#include <ogr_srs_api.h>


#include <algorithm>
#include <memory>
#include <new>
#include <vector>

int WarpBridge(double complete, const char* message, void* arg);
int PrepareBridge(double complete, const char* message, void* arg);

namespace {

// Band numbers in GDAL's own memory: destroying the warp options frees them.
int* MakeBandList(const std::vector<int>& bands)
{
    int* list = static_cast<int*>(CPLMalloc(sizeof(int) * bands.size()));
    std::copy(bands.begin(), bands.end(), list);
    return list;
}

// The frame with "the picture's edge" bounds filled in and clipped to the raster.
TKVTRect EffectiveFrame(const TKVTRect& frame, int width, int height)
{
    TKVTRect r;
    r.Left = frame.Left == -1 ? 0 : std::max(frame.Left, 0);
    r.Top = frame.Top == -1 ? 0 : std::max(frame.Top, 0);
    r.Right = frame.Right == -1 ? width - 1 : std::min(frame.Right, width - 1);
    r.Bottom = frame.Bottom == -1 ? height - 1 : std::min(frame.Bottom, height - 1);
    return r;
}

// A raster read or write that GDAL refused ends the step with GDAL's message.
void CheckIO(CPLErr err)
{
    if (err != CE_None)
        throw EKVTError(kvtstr::WarpFailed.arg(QString::fromUtf8(CPLGetLastErrorMsg())));
}

void WriteConstant(GDALRasterBandH band, int x, int y, int w, int h, unsigned char value)
{
    if (w <= 0 || h <= 0)
        return;
    // GDAL stretches the small constant buffer over a window of any size.
    unsigned char buffer[100];
    std::fill(std::begin(buffer), std::end(buffer), value);
    CheckIO(GDALRasterIO(band, GF_Write, x, y, w, h, buffer, 10, 10, GDT_Byte, 0, 0));
}

}  // namespace

int WarpBridge(double complete, const char*, void* arg)
{
    auto* tiler = static_cast<TKVTiler*>(arg);
    if (!tiler || !tiler->OnWarpProgress)
        return 1;
    bool cancel = false;
    // GDAL's chunk arithmetic can overshoot 1 a little; handlers expect 0 to 1.
    tiler->OnWarpProgress(tiler, std::clamp(complete, 0.0, 1.0), cancel);
    if (cancel) {
        tiler->FCancelRequestedOnWarp = true;
        return 0;
    }
    return 1;
}

int PrepareBridge(double complete, const char*, void* arg)
{
    auto* tiler = static_cast<TKVTiler*>(arg);
    if (!tiler || !tiler->OnPrepareProgress)
        return 1;
    bool cancel = false;
    tiler->OnPrepareProgress(tiler, std::clamp(complete, 0.0, 1.0), cancel);
    return cancel ? 0 : 1;
}

void MaskOutsideFrame(GDALDatasetH raster, const TKVTRect& frame, int alphaBand)
{
    const int w = GDALGetRasterXSize(raster);
    const int h = GDALGetRasterYSize(raster);
    if (GDALGetRasterCount(raster) < alphaBand) {
        GDALAddBand(raster, GDT_Byte, nullptr);
        alphaBand = GDALGetRasterCount(raster);
        WriteConstant(GDALGetRasterBand(raster, alphaBand), 0, 0, w, h, 255);
    }
    GDALRasterBandH alpha = GDALGetRasterBand(raster, alphaBand);
    const TKVTRect f = EffectiveFrame(frame, w, h);
    if (f.Left > f.Right || f.Top > f.Bottom) {
        // Nothing of the picture lies inside the frame.
        WriteConstant(alpha, 0, 0, w, h, 0);
        return;
    }
    WriteConstant(alpha, 0, 0, f.Left, h, 0);
    WriteConstant(alpha, 0, 0, w, f.Top, 0);
    WriteConstant(alpha, f.Right + 1, 0, w - f.Right - 1, h, 0);
    WriteConstant(alpha, 0, f.Bottom + 1, w, h - f.Bottom - 1, 0);
}

TKVTRect GetOpaqueBounds(GDALDatasetH raster, int alphaBand)
{
    const int w = GDALGetRasterXSize(raster);
    const int h = GDALGetRasterYSize(raster);
    if (GDALGetRasterCount(raster) < alphaBand)
        return TKVTRect{0, 0, w - 1, h - 1};
    std::vector<unsigned char> alpha(size_t(w) * size_t(h));
    CheckIO(GDALRasterIO(GDALGetRasterBand(raster, alphaBand), GF_Read, 0, 0, w, h, alpha.data(), w, h, GDT_Byte, 0, 0));
    TKVTRect r;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = alpha.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            if (row[x] == 0)
                continue;
            if (r.Left == -1 || x < r.Left)
                r.Left = x;
            if (r.Right == -1 || x > r.Right)
                r.Right = x;
            if (r.Top == -1)
                r.Top = y;
            r.Bottom = y;
        }
    }
    return r;
}

GDALDatasetH CopyWindow(GDALDatasetH raster, const TKVTRect& rect, const QString& driverName, const QString& datasetName)
{
    const int w = rect.Right - rect.Left + 1;
    const int h = rect.Bottom - rect.Top + 1;
    // An empty window or one outside the raster has nothing to copy.
    if (w < 1 || h < 1 || rect.Left < 0 || rect.Top < 0 || rect.Right >= GDALGetRasterXSize(raster) ||
        rect.Bottom >= GDALGetRasterYSize(raster))
        return nullptr;
    const int bands = GDALGetRasterCount(raster);
    const GDALDataType type = GDALGetRasterDataType(GDALGetRasterBand(raster, 1));
    GDALDatasetH out = nullptr;
    if (driverName == QLatin1String("GDT_TEMP")) {
        out = CreateRGBADataset(w, h);
    } else {
        GDALDriverH drv = GDALGetDriverByName(driverName.toUtf8().constData());
        if (drv)
            out = GDALCreate(drv, GDALPath(datasetName).constData(), w, h, bands, type, nullptr);
    }
    if (!out)
        return nullptr;
    const int copyBands = std::min(bands, GDALGetRasterCount(out));
    std::vector<unsigned char> buffer(size_t(w) * size_t(h) * size_t(GDALGetDataTypeSizeBytes(type)));
    for (int b = 1; b <= copyBands; ++b) {
        if (GDALRasterIO(GDALGetRasterBand(raster, b), GF_Read, rect.Left, rect.Top, w, h, buffer.data(), w, h, type, 0,
                         0) != CE_None ||
            GDALRasterIO(GDALGetRasterBand(out, b), GF_Write, 0, 0, w, h, buffer.data(), w, h, type, 0, 0) != CE_None) {
            ReleaseDataset(out);
            return nullptr;
        }
    }
    GDALSetProjection(out, GDALGetProjectionRef(raster));
    double gt[6] = {0, 0, 0, 0, 0, 0};
    if (GDALGetGeoTransform(raster, gt) != CE_None)
        std::fill(std::begin(gt), std::end(gt), 0.0);
    const double x0 = gt[0] + rect.Left * gt[1] + rect.Top * gt[2];
    const double y0 = gt[3] + rect.Left * gt[4] + rect.Top * gt[5];
    gt[0] = x0;
    gt[3] = y0;
    GDALSetGeoTransform(out, gt);
    return out;
}

void ApplyTransparency(GDALDatasetH raster, int amount, int alphaBand)
{
    const int w = GDALGetRasterXSize(raster);
    const int h = GDALGetRasterYSize(raster);
    amount = std::clamp(amount, 0, 255);
    if (GDALGetRasterCount(raster) < alphaBand) {
        GDALAddBand(raster, GDT_Byte, nullptr);
        WriteConstant(GDALGetRasterBand(raster, GDALGetRasterCount(raster)), 0, 0, w, h,
                      static_cast<unsigned char>(255 - amount));
        return;
    }
    std::vector<unsigned char> alpha(size_t(w) * size_t(h));
    GDALRasterBandH band = GDALGetRasterBand(raster, alphaBand);
    CheckIO(GDALRasterIO(band, GF_Read, 0, 0, w, h, alpha.data(), w, h, GDT_Byte, 0, 0));
    for (unsigned char& v : alpha)
        v = v < amount ? 0 : static_cast<unsigned char>(v - amount);
    CheckIO(GDALRasterIO(band, GF_Write, 0, 0, w, h, alpha.data(), w, h, GDT_Byte, 0, 0));
}

bool TKVTiler::HasFrame() const
{
    if (FFrameBounds.Left == -1 && FFrameBounds.Top == -1 && FFrameBounds.Right == -1 && FFrameBounds.Bottom == -1)
        return false;
    if (!FSrcDSH)
        return false;
    const TKVTRect whole{0, 0, GDALGetRasterXSize(FSrcDSH) - 1, GDALGetRasterYSize(FSrcDSH) - 1};
    return EffectiveFrame(FFrameBounds, whole.Right + 1, whole.Bottom + 1) != whole;
}

bool TKVTiler::Warp()
{
    // A second warp starts from a fresh output raster, so the frame and the
    // transparency are never applied twice.
    if (FState == ktsWarped) {
        // Prepare resets MaxZoom of a georeferenced picture; the caller's choice stays.
        const int maxZoom = FMaxZoom;
        Prepare();
        FMaxZoom = maxZoom;
    } else if (FState < ktsPrepared) {
        Prepare();
    }

    if (!FRasterDataCopied) {
        TGDALPtr image(GDALOpen(GDALPath(FFileName).constData(), GA_ReadOnly));
        if (!image)
            throw EKVTError(kvtstr::CannotOpenFile.arg(NameFilePart(FFileName)));
        GDALDatasetH copied = nullptr;
        try {
            copied = ConvertToRGBA(static_cast<GDALDatasetH>(image.get()), FSrcDSH, PrepareBridge, this);
        } catch (const std::bad_alloc&) {
            throw EKVTOutOfMemory();
        }
        if (!copied)
            return false;
    }

    const bool frame = HasFrame();
    if (frame) {
        MaskOutsideFrame(FSrcDSH, FFrameBounds, 4);
        // The working copy now lacks the pixels outside the frame; a later
        // warp with another frame must copy them afresh.
        FRasterDataCopied = false;
    }

    bool result = true;
    if (IsGeoReferenced()) {
        TSRSPtr source = NewGCPSystem();
        if (!source)
            throw EKVTError(QString::fromUtf8(CPLGetLastErrorMsg()));
        TCPLString sourceWKT = ExportWKT(static_cast<OGRSpatialReferenceH>(source.get()));

        TTransformerPtr transformer(GDALCreateGenImgProjTransformer(FSrcDSH, sourceWKT.get(), FWarpedDSH,
                                                                    GDALGetProjectionRef(FWarpedDSH), TRUE, 0, 0));
        if (!transformer)
            throw EKVTError(kvtstr::NoTransformer);

        TWarpOptionsPtr options(GDALCreateWarpOptions());
        options->hSrcDS = FSrcDSH;
        options->hDstDS = FWarpedDSH;
        const int bandCount = GDALGetRasterCount(FSrcDSH) > 3 ? 4 : 3;
        std::vector<int> bands(bandCount);
        for (int i = 0; i < bandCount; ++i)
            bands[i] = i + 1;
        options->nBandCount = bandCount;
        options->panSrcBands = MakeBandList(bands);
        options->panDstBands = MakeBandList(bands);
        options->nDstAlphaBand = 4;
        options->eResampleAlg = GRA_Cubic;
        options->pfnProgress = WarpBridge;
        options->pProgressArg = this;
        options->pfnTransformer = GDALGenImgProjTransform;
        options->pTransformerArg = transformer.get();
        // A warp after a cancelled one must not see the old partial result.
        options->papszWarpOptions = CSLSetNameValue(options->papszWarpOptions, "INIT_DEST", "0");

        FCancelRequestedOnWarp = false;
        CPLErrorReset();
        CPLErr err = CE_Failure;
        {
            TWarpOperationPtr operation(GDALCreateWarpOperation(options.get()));
            if (operation)
                err = GDALChunkAndWarpImage(static_cast<GDALWarpOperationH>(operation.get()), 0, 0,
                                            GDALGetRasterXSize(FWarpedDSH), GDALGetRasterYSize(FWarpedDSH));
        }
        if (FCancelRequestedOnWarp) {
            FCancelRequestedOnWarp = false;
            result = false;
        } else if (err != CE_None) {
            // A half-warped layer must not be cut as if it were complete.
            QString message = QString::fromUtf8(CPLGetLastErrorMsg());
            if (message.isEmpty())
                message = kvtstr::NoWarpOutput;
            throw EKVTError(kvtstr::WarpFailed.arg(message));
        }
    } else {
        FWarpedDSH = FSrcDSH;
        GDALSetProjection(FWarpedDSH, "");
        double gt[6] = {0, 0, 0, 0, 0, 0};
        GDALSetGeoTransform(FWarpedDSH, gt);
        FSrcZoom = FMaxZoom;
        if (OnWarpProgress) {
            bool ignored = false;
            OnWarpProgress(this, 1.0, ignored);
        }
    }

    if (!result)
        return false;

    if (frame) {
        const TKVTRect bounds = GetOpaqueBounds(FWarpedDSH, 4);
        GDALDatasetH crop = bounds.Left < 0 ? nullptr : CopyWindow(FWarpedDSH, bounds, QStringLiteral("GDT_TEMP"), QString());
        if (!crop) {
            // Back to the prepared state: without control points there is no output raster yet.
            if (FWarpedDSH == FSrcDSH)
                FWarpedDSH = nullptr;
            if (bounds.Left < 0)
                throw EKVTError(kvtstr::EmptyFrame);
            throw EKVTError(kvtstr::CannotCreateRaster.arg(bounds.Right - bounds.Left + 1).arg(bounds.Bottom - bounds.Top + 1));
        }
        if (FWarpedDSH != FSrcDSH)
            ReleaseDataset(FWarpedDSH);
        FWarpedDSH = crop;
    }

    if (FTileTransparency > 0) {
        ApplyTransparency(FWarpedDSH, FTileTransparency, 4);
        if (FWarpedDSH == FSrcDSH)
            FRasterDataCopied = false;
    }
    FState = ktsWarped;
    return true;
}
