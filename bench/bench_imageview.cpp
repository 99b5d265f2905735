// Loading and painting a large picture in the image view.
//
//   bench_imageview [megapixels=100] [jpeg|png|tiff]
//
// Writes a synthetic picture of about that many pixels to a temporary folder,
// then measures (1) GDAL reading the file by itself, block of rows by block of
// rows into an RGB buffer, (2) readPictureBitmap, as the window's picture
// loader runs it, handed to ImageView::takeBitmap (the same reading into
// 32-bit pixels plus the pyramid of halved copies), and (3) repaints of a
// 1200 x 900 view at "Изображение полностью", 100 % and 400 %, at several
// scroll positions. Runs headless (QT_QPA_PLATFORM=offscreen unless set).
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "engine/io/gdal_setup.h"
#include "engine/io/gdal_handles.h"
#include "app/view/frame_item.h"
#include "app/view/image_view.h"
#include "app/view/picture_bitmap.h"

using namespace tessaryx;

namespace {

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Processor time of the whole process (all threads), in ms: on a busy
// machine it shows the work done when the wall clock cannot.
double CpuMs() { return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC; }

// A map-like picture: smooth colour fields, a grid of lines and some texture,
// so that the codecs have real work to do.
bool writePicture(const QString& fileName, int w, int h, const char* driver)
{
    DatasetPtr mem(GDALCreate(GDALGetDriverByName("MEM"), "", w, h, 3, GDT_Byte, nullptr));
    if (!mem)
        return false;
    std::vector<uint8_t> row(size_t(w) * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28);
            const bool line = (x % 500) < 2 || (y % 500) < 2;
            const int r = line ? 40 : 180 + int(40 * std::sin(x * 0.002)) + noise;
            const int g = line ? 40 : 170 + int(40 * std::cos(y * 0.003)) + noise;
            const int b = line ? 40 : 140 + int(30 * std::sin((x + y) * 0.001)) + noise;
            row[size_t(x) * 3 + 0] = uint8_t(std::clamp(r, 0, 255));
            row[size_t(x) * 3 + 1] = uint8_t(std::clamp(g, 0, 255));
            row[size_t(x) * 3 + 2] = uint8_t(std::clamp(b, 0, 255));
        }
        if (GDALDatasetRasterIO(mem.get(), GF_Write, 0, y, w, 1, row.data(), w, 1, GDT_Byte,
                                3, nullptr, 3, 0, 1) != CE_None)
            return false;
    }
    char quality[] = "QUALITY=85";
    char* options[] = {quality, nullptr};
    DatasetPtr out(GDALCreateCopy(GDALGetDriverByName(driver), gdalPath(fileName).constData(),
                           mem.get(), FALSE,
                           std::strcmp(driver, "JPEG") == 0 ? options : nullptr, nullptr, nullptr));
    return bool(out);
}

// GDAL alone: the file read in blocks of whole GDAL blocks (about 8 MiB of
// RGB each) into one pixel-interleaved buffer.
double GdalReadMs(const QString& fileName)
{
    QElapsedTimer t;
    t.start();
    DatasetPtr ds(GDALOpenEx(gdalPath(fileName).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!ds)
        return -1;
    GDALDatasetH h = ds.get();
    const int w = GDALGetRasterXSize(h), ht = GDALGetRasterYSize(h);
    std::vector<uint8_t> buf(size_t(w) * size_t(ht) * 3);
    int bx = 0, by = 0;
    GDALGetBlockSize(GDALGetRasterBand(h, 1), &bx, &by);
    by = std::max(1, by);
    const int rows = std::max(by, int((8 << 20) / (int64_t(w) * 4) / by * by));
    for (int y = 0; y < ht; y += rows) {
        const int n = std::min(rows, ht - y);
        if (GDALDatasetRasterIO(h, GF_Read, 0, y, w, n, buf.data() + size_t(y) * size_t(w) * 3, w, n, GDT_Byte, 3,
                                nullptr, 3, w * 3, 1) != CE_None)
            return -1;
    }
    return Ms(t);
}

struct Stats {
    double min = 1e9, max = 0, sum = 0;
    int n = 0;
    void Add(double v)
    {
        min = std::min(min, v);
        max = std::max(max, v);
        sum += v;
        ++n;
    }
};

Stats repaints(ImageView& view, int rounds)
{
    Stats s;
    QScrollBar* hs = view.horizontalScrollBar();
    QScrollBar* vs = view.verticalScrollBar();
    for (int i = 0; i < rounds; ++i) {
        // Spread the scroll positions over the picture; the first paint after a
        // jump is the expensive one, so every round jumps.
        const double f = rounds > 1 ? double(i) / (rounds - 1) : 0.5;
        view.setViewXY(int(hs->maximum() * f), int(vs->maximum() * (1 - f)));
        QElapsedTimer t;
        t.start();
        view.viewport()->repaint();
        s.Add(Ms(t));
    }
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initGdal(QString());

    const double megapixels = argc > 1 ? std::atof(argv[1]) : 100.0;
    const QString format = argc > 2 ? QString::fromLatin1(argv[2]).toLower() : QStringLiteral("jpeg");
    const char* driver = format == "png" ? "PNG" : format == "tiff" ? "GTiff" : "JPEG";
    const char* ext = format == "png" ? "png" : format == "tiff" ? "tif" : "jpg";
    // A 4:3 picture: 100 megapixels give 11547 x 8660.
    const int w = int(std::lround(std::sqrt(megapixels * 1e6 * 4.0 / 3.0)));
    const int h = int(std::lround(megapixels * 1e6 / w));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.%1").arg(QLatin1String(ext)));
    std::printf("picture: %d x %d (%.1f Mpx), %s\n", w, h, w * double(h) / 1e6, driver);
    QElapsedTimer t;
    t.start();
    if (!writePicture(file, w, h, driver)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    std::printf("written in %.0f ms\n", Ms(t));

    // Warm the file cache once so that both readings see the same disk.
    GdalReadMs(file);
    double cpu = CpuMs();
    const double gdalMs = GdalReadMs(file);
    const double gdalCpu = CpuMs() - cpu;

    ImageView view;
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(1200, 900);
    view.show();
    QCoreApplication::processEvents();
    t.restart();
    cpu = CpuMs();
    PictureBitmap read = readPictureBitmap(file);
    const bool ok = read.isRead();
    if (ok)
        view.takeBitmap(std::move(read.bitmap), std::move(read.half), std::move(read.smaller));
    const double loadMs = Ms(t);
    const double loadCpu = CpuMs() - cpu;
    if (!ok) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(read.error));
        return 1;
    }
    std::printf("GDAL read alone:      %8.0f ms  (processor %6.0f ms)\n", gdalMs, gdalCpu);
    std::printf("readPictureBitmap:    %8.0f ms  (processor %6.0f ms)  %.2f x GDAL; goal <= 1.50\n", loadMs, loadCpu,
                loadMs / gdalMs);
    std::printf("pyramid levels:       %d\n", view.pyramidLevelCount());

    // The export frame as the window sets it up, so that painting includes
    // the overlay; it counts its paints to prove they happened.
    struct CountedFrame : FrameItem {
        int painted = 0;
        void drawOverlay(QPainter& p, const QRect& r, double zoom) override
        {
            ++painted;
            FrameItem::drawOverlay(p, r, zoom);
        }
    };
    auto* frame = new CountedFrame;
    frame->setCorners(QRect(QPoint(0, 0), QPoint(view.bitmapWidth(), view.bitmapHeight())));
    frame->setPenColor(QColor(48, 140, 198));
    frame->setPenWidth(2);
    view.overlays()->addOverlay(frame);
    frame->setChosen(true);
    const int& painted = frame->painted;

    struct ZoomCase {
        const char* name;
        double zoom;
    };
    const ZoomCase zooms[] = {{"fit", view.fittingZoom()}, {"100%", 100}, {"400%", 400}};
    bool within = true;
    for (const auto& z : zooms) {
        view.setZoom(z.zoom);
        view.viewport()->repaint();   // the first paint at a zoom is measured with the rest below
        const Stats s = repaints(view, 20);
        std::printf("repaint %-5s (%.2f%%): min %6.2f  mean %6.2f  max %6.2f ms  (goal < 30)\n", z.name,
                    view.zoom(), s.min, s.sum / s.n, s.max);
        within = within && s.max < 30;
    }
    if (painted == 0) {
        std::fprintf(stderr, "the view was never painted\n");
        return 1;
    }
    std::printf("%s\n", within && loadMs <= 1.5 * gdalMs ? "all goals met" : "some goal missed");
    return 0;
}
