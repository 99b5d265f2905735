#pragma once
// The exported part of a picture decoded once, top to bottom, into memory or
// a temporary file, for a warp that would otherwise make a JPEG or PNG decode
// its rows again and again. The copy keeps the control points of the raster
// it was made from.
#include "engine/io/gdal_handles.h"
#include "engine/picture/picture_budget.h"

#include <QString>

#include <functional>

namespace tessaryx {

class PictureCopy {
public:
    // Reads source (8-bit bands as PictureSource::open gives them) into a MEM
    // raster (PictureStorage::Memory) or a tiled GeoTIFF in the temporary
    // folder (PictureStorage::Disk). progress gets 0..1 and answers false to
    // stop; then cancelled() is true and the copy is incomplete. Throws
    // ExportError: the picture is damaged, the temporary file cannot be
    // written (with the system's reason), or the memory ran out.
    PictureCopy(GDALDatasetH source, PictureStorage storage, const std::function<bool(double)>& progress);
    // Closes the copy and removes its temporary file.
    ~PictureCopy();
    PictureCopy(const PictureCopy&) = delete;
    PictureCopy& operator=(const PictureCopy&) = delete;

    GDALDatasetH dataset() const { return m_copy.get(); }
    bool cancelled() const { return m_cancelled; }
    // The temporary file, empty for a copy in memory.
    const QString& fileName() const { return m_fileName; }

private:
    void removeFile();

    DatasetPtr m_copy;
    QString m_fileName;
    bool m_cancelled = false;
};

}  // namespace tessaryx
