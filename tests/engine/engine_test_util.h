#pragma once
// Small helpers for the engine tests: GDAL started once per test binary,
// tiny in-memory and on-disk rasters, and byte-exact file access.
#include "engine/io/gdal_setup.h"
#include "engine/io/gdal_handles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace tessaryx::test_util {

// Starts GDAL once for the whole test binary.
class GdalEnvironment : public ::testing::Environment {
public:
    void SetUp() override { initGdal(QString()); }
};
inline ::testing::Environment* const gGdalEnvironment =
    ::testing::AddGlobalTestEnvironment(new GdalEnvironment);

// A MEM dataset with one colour interpretation per band (GCI_Undefined for
// none); pixel values come from value(band, x, y), stored in the band's type.
inline DatasetPtr makeMemDataset(int width, int height, GDALDataType type, std::initializer_list<GDALColorInterp> bands,
                               const std::function<double(int, int, int)>& value = nullptr)
{
    DatasetPtr ds(GDALCreate(GDALGetDriverByName("MEM"), "", width, height, int(bands.size()), type, nullptr));
    int b = 1;
    for (GDALColorInterp ci : bands) {
        GDALRasterBandH band = GDALGetRasterBand(ds.get(), b);
        GDALSetRasterColorInterpretation(band, ci);
        if (value) {
            std::vector<double> buf(size_t(width) * size_t(height));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    buf[size_t(y) * size_t(width) + size_t(x)] = value(b, x, y);
            if (GDALRasterIO(band, GF_Write, 0, 0, width, height, buf.data(), width, height, GDT_Float64, 0, 0) !=
                CE_None)
                ADD_FAILURE() << "cannot fill test band " << b;
        }
        ++b;
    }
    return ds;
}

// Writes a copy of ds to fileName with the given driver ("PNG", "GTiff", ...).
inline bool saveDataset(GDALDatasetH ds, const QString& fileName, const char* driver)
{
    const DatasetPtr out(GDALCreateCopy(GDALGetDriverByName(driver), gdalPath(fileName).constData(), ds, FALSE,
                                        nullptr, nullptr, nullptr));
    return out != nullptr;
}

// One whole band read as bytes.
inline std::vector<unsigned char> readBand(GDALDatasetH ds, int band)
{
    const int w = GDALGetRasterXSize(ds);
    const int h = GDALGetRasterYSize(ds);
    std::vector<unsigned char> buf(size_t(w) * size_t(h));
    if (GDALRasterIO(GDALGetRasterBand(ds, band), GF_Read, 0, 0, w, h, buf.data(), w, h, GDT_Byte, 0, 0) != CE_None)
        ADD_FAILURE() << "cannot read band " << band;
    return buf;
}

inline bool writeBytes(const QString& fileName, const QByteArray& bytes)
{
    QFile f(fileName);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString& fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A temporary folder removed with everything in it; path("a/b") is inside it.
class TempFolder {
public:
    TempFolder() { EXPECT_TRUE(m_dir.isValid()); }
    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }

private:
    QTemporaryDir m_dir;
};

}  // namespace tessaryx::test_util
