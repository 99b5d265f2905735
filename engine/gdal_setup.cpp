// Starting GDAL, its error messages, and questions about picture files.
#include "gdal_setup.h"

#include "internal/gdal_handles.h"
#include "internal/raster_utils.h"

#include <cpl_conv.h>
#include <cpl_error.h>

#include <mutex>
#include <string>

namespace tessaryx {

namespace {

std::mutex gErrorMutex;
std::string gLastError;

// GDAL may report from its worker threads during a warp, hence the lock.
void CPL_STDCALL captureGdalError(CPLErr cls, CPLErrorNum, const char* msg)
{
    if (cls < CE_Failure)
        return;  // warnings are not what we show the user
    std::lock_guard<std::mutex> lock(gErrorMutex);
    gLastError = msg ? msg : "";
}

}  // namespace

void initGdal(const QString& dataDir)
{
    if (!dataDir.isEmpty())
        CPLSetConfigOption("GDAL_DATA", dataDir.toLocal8Bit().constData());
    GDALAllRegister();
    CPLSetErrorHandler(captureGdalError);
}

QString lastGdalError()
{
    std::lock_guard<std::mutex> lock(gErrorMutex);
    return QString::fromUtf8(gLastError.c_str());
}

QByteArray gdalPath(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p.toUtf8();
}

bool isSupportedImageFile(const QString& fileName)
{
    DatasetPtr ds(
        GDALOpenEx(gdalPath(fileName).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!ds)
        return false;
    return isSupportedDataset(ds.get());
}

bool rasterSize(const QString& fileName, int& width, int& height)
{
    const DatasetPtr ds(GDALOpen(gdalPath(fileName).constData(), GA_ReadOnly));
    if (!ds)
        return false;
    width = GDALGetRasterXSize(ds.get());
    height = GDALGetRasterYSize(ds.get());
    return true;
}

}  // namespace tessaryx
