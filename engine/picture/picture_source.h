#pragma once
// The picture as an export reads it: 8-bit red, green and blue (and alpha when
// the picture has any) through a VRT over the file, limited to the exported
// part, with the control points attached. No pixel is copied: what is not
// 8-bit grey or colour already is converted as GDAL reads it, by the window's
// own conversion (rgbaConversion).
#include "engine/points/control_point.h"
#include "engine/export/export_job.h"
#include "engine/io/gdal_handles.h"
#include "engine/picture/picture_file.h"
#include "engine/picture/raster_utils.h"

#include <QString>

#include <vector>

namespace tessaryx {

class PictureSource {
public:
    // Opens the picture and finds the part to export: the frame (-1 bounds are
    // the edges), cut to its pixels with alpha above 0 when the picture has
    // alpha and the frame restricts it. Throws ExportError: the file cannot be
    // opened or is damaged (openPictureFile, pictureFacts), its colour model
    // is not read, or the frame holds no such pixel.
    PictureSource(const QString& path, const PixelRect& frame);

    const QString& path() const { return m_path; }
    int pictureWidth() const { return m_pictureWidth; }
    int pictureHeight() const { return m_pictureHeight; }
    // The exported part in picture pixels, inclusive.
    const PixelRect& window() const { return m_window; }
    int width() const { return m_window.right - m_window.left + 1; }
    int height() const { return m_window.bottom - m_window.top + 1; }
    // Band 4 of the opened window is alpha; otherwise there are 3 bands.
    bool hasAlpha() const { return m_hasAlpha; }
    // What the file's header says of its reading.
    const PictureFacts& facts() const { return m_facts; }

    // The window as a raster of its own, its pixel (0, 0) the window's corner;
    // the points (in picture pixels) are attached as GDAL control points
    // without a coordinate system.
    DatasetPtr open(const std::vector<ControlPoint>& points = {}) const;

private:
    QString vrtXml(const PixelRect& window) const;
    DatasetPtr openXml(const QString& xml) const;
    PixelRect opaqueBounds(const PixelRect& frame) const;

    QString m_path;
    QString m_gdalName;  // the name GDAL opens the picture by
    PictureFacts m_facts;
    int m_pictureWidth = 0;
    int m_pictureHeight = 0;
    RgbaConversion m_conversion;  // the same the window's bitmap is made with
    bool m_hasAlpha = false;
    PixelRect m_window;
};

}  // namespace tessaryx
