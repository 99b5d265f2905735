#pragma once
// Control points, the point list and the raster utilities over the GDAL C API.
#include <QString>
#include <QStringList>

#include <gdal.h>

#include <memory>
#include <vector>

namespace tessaryx {

// ---------------------------------------------------------------------------
// Control points

// Splits a text into fields at any of the delimiter characters (codes above
// 255 never delimit). Each field is trimmed of white space and control
// characters; empty fields between delimiters are kept, an empty last field is
// not, and an empty text gives no field.
QStringList splitByDelimiters(const QString& text, const QString& delimiters);

// One control point: a picture pixel tied to a longitude (X) and latitude (Y).
class TGDTGCP {
public:
    TGDTGCP() = default;
    TGDTGCP(double AX, double AY, int APixel, int ALine);

    static std::unique_ptr<TGDTGCP> CreateFromXY(double AX, double AY, int APixel, int ALine);
    // Throws std::runtime_error "Can't create a GCP. Wrong CSV-string: <line>"
    // for fewer than four fields.
    static std::unique_ptr<TGDTGCP> CreateFromCSVString(const QString& ALine);

    void Assign(const TGDTGCP& Source);
    QString CSVString() const;  // "%d, %d, %g, %g"

    double X() const { return FX; }
    double Y() const { return FY; }
    int Pixel() const { return m_pixel; }
    int Line() const { return m_line; }
    void SetX(double v) { FX = v; }
    void SetY(double v) { FY = v; }
    void SetPixel(int v) { m_pixel = v; }
    void SetLine(int v) { m_line = v; }

private:
    double FX = 0;
    double FY = 0;
    int m_pixel = 0;
    int m_line = 0;
};

// Releases an array made by GetGDALGCPSet.
struct TGDALGCPSetDeleter {
    int count = 0;
    void operator()(GDAL_GCP* gcps) const;
};
using TGDALGCPSet = std::unique_ptr<GDAL_GCP[], TGDALGCPSetDeleter>;

// The ordered list of control points; it owns its points.
class TGDTGCPList {
public:
    TGDTGCPList() = default;
    TGDTGCPList(const TGDTGCPList&) = delete;
    TGDTGCPList& operator=(const TGDTGCPList&) = delete;

    int Count() const { return static_cast<int>(m_points.size()); }
    // Index outside 0..Count-1 throws std::out_of_range.
    TGDTGCP& Items(int index);
    const TGDTGCP& Items(int index) const;

    void Assign(const TGDTGCPList& Source);
    void Add(std::unique_ptr<TGDTGCP> AGCP);
    void AddXY(double AX, double AY, int APixel, int ALine);
    void Clear();
    void Delete(int index);
    void Move(int CurIndex, int NewIndex);

    QString XML() const;
    // Throws std::runtime_error "Can't read XML. Wrong XML format" (list
    // unchanged) or a conversion/parse error (list left empty).
    void SetXML(const QString& text);

    void LoadFromCSV(const QString& FileName);
    void SaveToCSV(const QString& FileName) const;
    void LoadFromIniFile(const QString& FileName);
    void SaveToIniFile(const QString& FileName) const;
    void LoadFromXMLFile(const QString& FileName);
    void SaveToXMLFile(const QString& FileName) const;

    // A new array of Count() records; the caller owns it.
    TGDALGCPSet GetGDALGCPSet() const;

private:
    std::vector<std::unique_ptr<TGDTGCP>> m_points;
};

// ---------------------------------------------------------------------------
// Raster utilities

enum class ColorModel { Unknown, G, GA, RGB, RGBA, CMY, CMYK, CMYA, CMYKA, Paletted };
QString colorModelName(ColorModel model);  // "Unknown", "G", "GA", ...

// Registers the drivers, sets GDAL_DATA to dataDir when it is not empty, and
// captures GDAL's messages instead of letting them reach the terminal.
void initGdal(const QString& dataDir);
// GDAL's last captured error message (failures only; empty when none).
QString lastGdalError();
// A path as GDAL wants it: "\" turned into "/", UTF-8 bytes.
QByteArray gdalPath(const QString& path);

ColorModel colorModel(GDALDatasetH ds);
bool isSupportedDataset(GDALDatasetH ds);
bool isSupportedImageFile(const QString& fileName);

// Working rasters: 4 Byte bands R, G, B, A, all zero. createRgbaRaster keeps
// it in memory when width*height*5 + 10 MiB fits in MemAvailable, otherwise in
// a temporary GeoTIFF "GDT…" that releaseDataset deletes. nullptr on failure.
GDALDatasetH createRgbaRaster(int width, int height);
GDALDatasetH createMemRgbaRaster(int width, int height);
// The same raster always in a new temporary GeoTIFF "GDT…".
GDALDatasetH createTempRgbaRaster(int width, int height);
// Releases a dataset; a temporary GeoTIFF made by the functions above is
// deleted with it. Files of other datasets are never deleted.
void releaseDataset(GDALDatasetH ds);

// Owns a dataset and releases it with releaseDataset.
struct TDatasetReleaser {
    void operator()(void* ds) const { releaseDataset(static_cast<GDALDatasetH>(ds)); }
};
using TDatasetPtr = std::unique_ptr<void, TDatasetReleaser>;

// Copies any G/GA/RGB/RGBA picture into an RGBA working raster (dst, or a new
// memory raster when dst is null). Returns dst, or nullptr when the colour
// model is not supported, a progress report answered "stop" or GDAL failed to
// read or write a band (lastGdalError tells why); a raster it made
// itself is then released. Throws std::bad_alloc when the band buffer cannot
// be allocated.
GDALDatasetH convertToRgba(GDALDatasetH src, GDALDatasetH dst, GDALProgressFunc progress, void* progressArg);
void* convertSamplesToBytes(void* buffer, size_t sizeInBytes, GDALDataType type);

// Creates every missing directory of path ("/" and "\" both separate; a
// relative path is taken from the current directory). New directories are
// put at the front of *created (innermost first).
bool createDirs(const QString& path, QStringList* created);
// Removes the (empty) directories in list order; removed ones leave the list.
bool removeDirs(QStringList& dirs);

}  // namespace tessaryx
