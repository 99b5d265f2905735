// Starting GDAL, its error messages, and questions about picture files.
#include "engine/io/gdal_setup.h"

#include "engine/export/export_error.h"
#include "engine/io/file_system.h"
#include "engine/io/gdal_handles.h"
#include "engine/picture/picture_file.h"
#include "engine/picture/raster_utils.h"

#include <QDir>
#include <QFile>

#include <cpl_conv.h>
#include <cpl_error.h>


namespace tessaryx {

namespace {

// GDAL's messages stay off the terminal. Whoever needs the reason for a
// failure watches its own thread's messages for the operation
// (engine/io/gdal_read_watch.h): a process-wide "last error" would mix up
// the warp's threads, the window's reader and the export.
void CPL_STDCALL silenceGdal(CPLErr, CPLErrorNum, const char*) {}

}  // namespace

void initGdal(const QString& dataDir)
{
    if (!dataDir.isEmpty())
        CPLSetConfigOption("GDAL_DATA", dataDir.toLocal8Bit().constData());
    GDALAllRegister();
    CPLSetErrorHandler(silenceGdal);
    // GDAL's own temporary files (a large GIF read twice keeps its rows in
    // one) go to the temporary folder rather than the current one.
    if (!CPLGetConfigOption("CPL_TMPDIR", nullptr))
        CPLSetConfigOption("CPL_TMPDIR", QFile::encodeName(QDir::tempPath()).constData());
    // GDAL's default block cache, a twentieth of the memory, would keep a big
    // picture's rows beside the window's own copy of them; an export sets its
    // own cache for the run.
    if (!CPLGetConfigOption("GDAL_CACHEMAX", nullptr))
        GDALSetCacheMax64(int64_t(64) << 20);
}

QByteArray gdalPath(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return pathToBytes(p);  // the name's own bytes, UTF-8 or not
}

bool isSupportedImageFile(const QString& fileName)
{
    DatasetPtr ds(
        GDALOpenEx(gdalPath(fileName).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!ds)
        return false;
    return isSupportedDataset(ds.get());
}

bool rasterSize(const QString& fileName, int& width, int& height, QString* error)
{
    try {
        const DatasetPtr ds = openPictureFile(fileName);
        width = GDALGetRasterXSize(ds.get());
        height = GDALGetRasterYSize(ds.get());
        return true;
    } catch (const ExportError& e) {
        if (error)
            *error = e.message();
        return false;
    }
}

}  // namespace tessaryx
