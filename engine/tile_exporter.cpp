// The tiler's lifecycle: construction, Open, Close, Unprepare, the Execute
// wrapper, CleanUp and the MaxZoom setter.
#include "internal/gdal_handles.h"
#include "tile_exporter.h"
#include "messages.h"
#include "tile_names.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {

QString FileSystemPath(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

}  // namespace

TKVTiler::TKVTiler(QObject* AOwner) : QObject(AOwner) {}

TKVTiler::~TKVTiler()
{
    // Rasters and their temporary files must not outlive the tiler.
    try {
        TKVTiler::Close();
    } catch (...) {
    }
}

void TKVTiler::Open()
{
    if (FState != ktsClosed)
        throw EKVTError(kvtstr::AlreadyOpen.arg(Name()));

    TGDALPtr image(GDALOpenEx(GDALPath(FFileName).constData(),
                                                        GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!image)
        throw EKVTError(kvtstr::CannotOpenFile.arg(NameFilePart(FFileName)));
    GDALDatasetH img = static_cast<GDALDatasetH>(image.get());

    GDALDatasetH raster = nullptr;
    bool copied = false;
    if (FOptions.testFlag(ktoFastOpen)) {
        // The copy is made later by Warp; a picture it could not convert is
        // refused now, so that Warp's False never hides this error.
        if (IsSupportedDataset(img))
            raster = CreateRGBADataset(GDALGetRasterXSize(img), GDALGetRasterYSize(img));
    } else {
        raster = ConvertToRGBA(img, nullptr, nullptr, nullptr);
        copied = true;
    }
    if (!raster)
        throw EKVTError(kvtstr::CannotConvertToRGBA);

    FSrcDSH = raster;
    FRasterDataCopied = copied;
    if (FFrameBounds.Left == -1)
        FFrameBounds.Left = 0;
    if (FFrameBounds.Top == -1)
        FFrameBounds.Top = 0;
    if (FFrameBounds.Right == -1)
        FFrameBounds.Right = GDALGetRasterXSize(raster) - 1;
    if (FFrameBounds.Bottom == -1)
        FFrameBounds.Bottom = GDALGetRasterYSize(raster) - 1;
    FState = ktsOpen;
}

void TKVTiler::Unprepare()
{
    if (FWarpedDSH && FWarpedDSH != FSrcDSH)
        ReleaseDataset(FWarpedDSH);
    FWarpedDSH = nullptr;
    FState = ktsOpen;
}

void TKVTiler::Close()
{
    if (FState == ktsClosed)
        return;
    if (FState >= ktsPrepared)
        Unprepare();
    // A warped raster left behind by a failed step would otherwise leak.
    if (FWarpedDSH && FWarpedDSH != FSrcDSH)
        ReleaseDataset(FWarpedDSH);
    FWarpedDSH = nullptr;
    if (FSrcDSH)
        ReleaseDataset(FSrcDSH);
    FSrcDSH = nullptr;
    FRasterDataCopied = false;
    FState = ktsClosed;
}

bool TKVTiler::Execute()
{
    if (FState < ktsWarped && !Warp())
        return false;
    FCreatedDirs.clear();
    FCreatedFiles.clear();
    const bool done = CutTiles(FWarpedDSH, FSrcZoom, FMaxZoom, FZoomCount, FTileNameTemplate, FTileFormat,
                               OnCreateTile, this, FTileFormat == ktfJPEG, FTileTransparentColor, FCreatedDirs,
                               FCreatedFiles);
    if (!done && FOptions.testFlag(ktoCleanUpOnCancel))
        CleanUp();
    return done;
}

bool TKVTiler::CleanUp()
{
    bool ok = true;
    for (qsizetype i = 0; i < FCreatedFiles.size();) {
        const QString path = FileSystemPath(FCreatedFiles[i]);
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink()) {
            ++i;  // someone else removed it already
            continue;
        }
        if (QFile::remove(path)) {
            FCreatedFiles.removeAt(i);
        } else {
            ok = false;
            ++i;
        }
    }
    if (!RemoveDirs(FCreatedDirs))
        ok = false;
    return ok;
}

void TKVTiler::SetMaxZoom(int v)
{
    FMaxZoom = v;
    if (FGCPs.Count() == 0)
        FSrcZoom = v;
}
