#pragma once
// Helpers shared by the tests of tessaryx-tile: where things are, running the
// program, making pictures and point files, listing what was written.
#include "engine/io/gdal_setup.h"
#include "engine/io/gdal_handles.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gdal.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace tessaryx::cli_test {

inline QString buildDir()
{
    const QString env = qEnvironmentVariable("TESSARYX_BUILD_DIR");
    if (!env.isEmpty())
        return env;
    // Run by hand: the test binaries live in <build>/tests.
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section('/', 0, -3);
}

inline QString sourceDir()
{
    const QString env = qEnvironmentVariable("TESSARYX_SOURCE_DIR");
    return env.isEmpty() ? QDir::cleanPath(buildDir() + QStringLiteral("/..")) : env;
}

inline QString cliPath() { return buildDir() + QStringLiteral("/cli/tessaryx-tile"); }
inline QString samplePicture() { return sourceDir() + QStringLiteral("/samples/sample-map.png"); }
inline QString samplePoints() { return sourceDir() + QStringLiteral("/samples/sample-map.csv"); }

struct CliRun {
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

// prepare, when given, sets up the process before it starts (environment, limits).
inline CliRun runCli(const QStringList& args, const QString& workDir = QString(), int timeoutMs = 240000,
                     const std::function<void(QProcess&)>& prepare = {})
{
    QProcess p;
    if (prepare)
        prepare(p);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(cliPath(), args);
    CliRun r;
    if (!p.waitForStarted(30000)) {
        r.err = QStringLiteral("could not start ") + cliPath();
        return r;
    }
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.crashed = true;
    }
    r.crashed = r.crashed || p.exitStatus() != QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

inline void initGdalOnce()
{
    static const bool done = [] {
        initGdal(QString());
        return true;
    }();
    (void)done;
}

// Writes the in-memory picture ds to path with the driver (when filled is
// true), closes ds, and leaves no side file behind.
inline bool saveAndClose(DatasetPtr ds, GDALDriverH driver, const QString& path, bool filled)
{
    DatasetPtr copy(filled ? GDALCreateCopy(driver, gdalPath(path).constData(), ds.get(), FALSE, nullptr, nullptr,
                                            nullptr)
                           : nullptr);
    const bool written = copy != nullptr;
    copy.reset();
    ds.reset();
    QFile::remove(path + QStringLiteral(".aux.xml"));
    return written;
}

// Writes an RGB picture through GDAL (driver "PNG" or "GTiff"); pixel(x, y, band) gives each sample.
inline bool writePicture(const QString& path, const char* driver, int width, int height,
                         const std::function<uint8_t(int, int, int)>& pixel)
{
    initGdalOnce();
    GDALDriverH mem = GDALGetDriverByName("MEM");
    GDALDriverH out = GDALGetDriverByName(driver);
    if (!mem || !out)
        return false;
    DatasetPtr ds(GDALCreate(mem, "", width, height, 3, GDT_Byte, nullptr));
    if (!ds)
        return false;
    for (int b = 1; b <= 3; ++b)
        GDALSetRasterColorInterpretation(GDALGetRasterBand(ds.get(), b), static_cast<GDALColorInterp>(GCI_RedBand + b - 1));
    std::vector<uint8_t> row(static_cast<size_t>(width));
    bool ok = true;
    for (int b = 1; b <= 3 && ok; ++b)
        for (int y = 0; y < height && ok; ++y) {
            for (int x = 0; x < width; ++x)
                row[static_cast<size_t>(x)] = pixel(x, y, b);
            ok = GDALRasterIO(GDALGetRasterBand(ds.get(), b), GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Byte,
                              0, 0) == CE_None;
        }
    return saveAndClose(std::move(ds), out, path, ok);
}

// A one-band picture with a colour table of grey levels; pixel(x, y) gives the index.
inline bool writePalettePicture(const QString& path, int width, int height, const std::function<uint8_t(int, int)>& pixel,
                                const char* driver = "PNG")
{
    initGdalOnce();
    DatasetPtr ds(GDALCreate(GDALGetDriverByName("MEM"), "", width, height, 1, GDT_Byte, nullptr));
    if (!ds)
        return false;
    const ColorTablePtr table(GDALCreateColorTable(GPI_RGB));
    for (int i = 0; i < 256; ++i) {
        const GDALColorEntry e = {static_cast<short>(i), static_cast<short>(255 - i), 128, 255};
        GDALSetColorEntry(table.get(), i, &e);
    }
    GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
    GDALSetRasterColorTable(band, table.get());
    std::vector<uint8_t> buf(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            buf[static_cast<size_t>(y) * width + x] = pixel(x, y);
    bool ok = GDALRasterIO(band, GF_Write, 0, 0, width, height, buf.data(), width, height, GDT_Byte, 0, 0) == CE_None;
    return saveAndClose(std::move(ds), GDALGetDriverByName(driver), path, ok);
}

// The samples of one pixel of a picture file, band by band; empty when it cannot be read.
inline std::vector<int> pixelOf(const QString& path, int x, int y)
{
    initGdalOnce();
    std::vector<int> samples;
    const DatasetPtr ds(GDALOpen(gdalPath(path).constData(), GA_ReadOnly));
    if (!ds)
        return samples;
    for (int b = 1; b <= GDALGetRasterCount(ds.get()); ++b) {
        uint8_t v = 0;
        if (GDALRasterIO(GDALGetRasterBand(ds.get(), b), GF_Read, x, y, 1, 1, &v, 1, 1, GDT_Byte, 0, 0) != CE_None) {
            samples.clear();
            break;
        }
        samples.push_back(v);
    }
    return samples;
}

// Noise compresses badly, so tiles of it take a while to write.
inline bool writeNoisePicture(const QString& path, int width, int height)
{
    std::mt19937 rng(7);
    return writePicture(path, "GTiff", width, height, [&](int, int, int) { return static_cast<uint8_t>(rng()); });
}

inline bool writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// Files below dir, as paths relative to it ("10/tile-1-2.jpg"), sorted.
inline std::set<QString> filesBelow(const QString& dir)
{
    std::set<QString> files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(QDir(dir).relativeFilePath(it.next()));
    return files;
}

}  // namespace tessaryx::cli_test
