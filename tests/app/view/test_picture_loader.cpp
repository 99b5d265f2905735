// Reading a picture into the view's pixels (the bitmap and its first halved
// copy) and the loader that does it on a thread of its own: its reports, its
// end, cancelling and being destroyed mid-way.
#include "app_test_util.h"
#include "app/view/image_view.h"
#include "app/view/picture_bitmap.h"
#include "app/view/picture_loader.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tessaryx {

namespace {

// The pixels of two images of one size, compared as ARGB values.
bool samePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

}  // namespace

// Lossless files come back pixel for pixel; the halved copy, made block of rows
// by block of rows during the reading, equals the one made from the whole bitmap.
TEST(ReadPictureBitmap, ReadsTheBitmapAndItsHalf)
{
    struct Case {
        const char* name;
        QSize size;
        bool alpha;
    };
    const Case cases[] = {
        {"odd.png", QSize(301, 517), false},      // odd sides: the last column and row pair with themselves
        {"alpha.png", QSize(140, 99), true},
        {"strips.tif", QSize(257, 300), false},
        {"even.bmp", QSize(130, 66), false},
        {"small.png", QSize(64, 200), false},    // too narrow to halve while reading
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage source = noisePicture(c.size, c.alpha);
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(source.save(path));
        std::vector<int> percents;
        const PictureBitmap read = readPictureBitmap(path, [&](int p) {
            percents.push_back(p);
            return true;
        });

        ASSERT_TRUE(read.isRead()) << read.error.toStdString();
        EXPECT_EQ(read.bitmap.format(), c.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        EXPECT_EQ(read.info.hasAlpha, c.alpha);
        EXPECT_EQ(read.info.width, c.size.width());
        EXPECT_TRUE(samePixels(read.bitmap, source.convertToFormat(read.bitmap.format())));
        if (std::min(c.size.width(), c.size.height()) > kSmallestLevel) {
            EXPECT_EQ(read.half.size(), QSize((c.size.width() + 1) / 2, (c.size.height() + 1) / 2));
            EXPECT_EQ(read.half.format(), read.bitmap.format());
            EXPECT_TRUE(samePixels(read.half, halveImage(read.bitmap)));
        } else {
            EXPECT_TRUE(read.half.isNull());
        }
        ASSERT_FALSE(percents.empty());
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        EXPECT_EQ(percents.back(), 100);
    }
}

// The halving rule on known pixels: the mean of each 2x2 block rounded half
// up, an odd last column paired with itself.
TEST(ReadPictureBitmap, HalvesByTheMeanOfEachBlock)
{
    QImage img(3, 2, QImage::Format_RGB32);
    img.setPixel(0, 0, qRgb(255, 0, 0));
    img.setPixel(1, 0, qRgb(0, 255, 0));
    img.setPixel(0, 1, qRgb(0, 0, 255));
    img.setPixel(1, 1, qRgb(255, 255, 255));
    img.setPixel(2, 0, qRgb(10, 20, 30));
    img.setPixel(2, 1, qRgb(11, 20, 0));
    const QImage half = halveImage(img);
    ASSERT_EQ(half.size(), QSize(2, 1));
    EXPECT_EQ(half.pixel(0, 0), qRgb(128, 128, 128));
    EXPECT_EQ(half.pixel(1, 0), qRgb(11, 20, 15));
}

// What the window needs to tell the user why a file did not open.
TEST(ReadPictureBitmap, RefusalsSayWhy)
{
    QTemporaryDir dir;
    const auto write = [&dir](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    for (const QString& path : {write("notes.png", "not a picture at all"), write("empty.jpg", ""),
                                dir.filePath("missing.png")}) {
        SCOPED_TRACE(path.toStdString());
        const PictureBitmap read = readPictureBitmap(path);
        EXPECT_FALSE(read.isRead());
        EXPECT_FALSE(read.info.outOfMemory);
        EXPECT_FALSE(read.error.isEmpty());
    }

    // Stopped by its progress: not read, and not for want of memory.
    const QString png = dir.filePath("fine.png");
    ASSERT_TRUE(noisePicture(QSize(200, 300)).save(png));
    const PictureBitmap stopped = readPictureBitmap(png, [](int) { return false; });
    EXPECT_FALSE(stopped.isRead());
    EXPECT_FALSE(stopped.info.outOfMemory);

    // A picture that would not fit in memory is refused before it is allocated,
    // instead of being read into pages the system cannot back.
    const QString huge = makeHugeSparsePicture(dir.path());
    if (huge.isEmpty())
        return;   // this machine could hold it
    const PictureBitmap tooBig = readPictureBitmap(huge);
    EXPECT_FALSE(tooBig.isRead());
    EXPECT_TRUE(tooBig.info.outOfMemory);
    EXPECT_EQ(tooBig.info.width, 100000);
}

// The view paints from the halved copy it was handed and builds the coarser levels from it.
TEST(ReadPictureBitmap, TheViewTakesTheLevelsMadeWhileReading)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.png");
    ASSERT_TRUE(noisePicture(QSize(520, 300)).save(path));
    PictureBitmap read = readPictureBitmap(path);
    ASSERT_TRUE(read.isRead());
    // 520 x 300, then 260 x 150, 130 x 75, 65 x 38: all made by the reader.
    ASSERT_EQ(read.smaller.size(), 2u);
    EXPECT_TRUE(samePixels(read.smaller[0], halveImage(read.half)));
    EXPECT_EQ(read.smaller[1].size(), QSize(65, 38));
    EXPECT_EQ(read.smaller[1].format(), read.bitmap.format());

    const QImage bitmap = read.bitmap, half = read.half, quarter = read.smaller[0];
    {
        ImageView view;
        view.takeBitmap(std::move(read.bitmap), std::move(read.half), std::move(read.smaller));
        EXPECT_EQ(view.bitmap(), bitmap);
        ASSERT_EQ(view.pyramidLevelCount(), 4);
        EXPECT_EQ(view.pyramidLevel(1).constBits(), half.constBits()) << "the copies made while reading are used";
        EXPECT_EQ(view.pyramidLevel(2).constBits(), quarter.constBits());
        EXPECT_EQ(view.pyramidLevel(3).size(), QSize(65, 38));
    }
    // Handed only the half, the view makes the rest itself.
    ImageView view;
    view.takeBitmap(bitmap, half);
    ASSERT_EQ(view.pyramidLevelCount(), 4);
    EXPECT_TRUE(samePixels(view.pyramidLevel(2), quarter));
    EXPECT_EQ(view.pyramidLevel(3).size(), QSize(65, 38));
}

// Every percent reaches the window's thread once, in order, and then the end,
// with what the reader found.
TEST(PictureLoader, ReportsInOrderOnTheWindowThreadThenEnds)
{
    PictureLoader loader;
    std::atomic<bool> offThread{false};
    loader.setReader([&offThread](const QString& name, const std::function<bool(int)>& progress) {
        offThread = QThread::currentThread() != QCoreApplication::instance()->thread();
        for (int p : {0, 10, 10, 50, 100, 100})
            progress(p);
        PictureBitmap read;
        read.bitmap = QImage(3, 2, QImage::Format_RGB32);
        read.info.driverName = name;
        return read;
    });
    std::vector<int> seen;
    bool seenOnWindowThread = true, endedAfterReports = false;
    QObject::connect(&loader, &PictureLoader::progressed, [&](int p) {
        seen.push_back(p);
        seenOnWindowThread = seenOnWindowThread && QThread::currentThread() == loader.thread();
    });
    QSignalSpy finished(&loader, &PictureLoader::finished);
    QObject::connect(&loader, &PictureLoader::finished, [&] { endedAfterReports = seen.size() == 4; });

    loader.start("plan.png");
    EXPECT_TRUE(loader.isRunning());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(offThread) << "the picture is read off the window's thread";
    EXPECT_EQ(seen, (std::vector<int>{0, 10, 50, 100}));
    EXPECT_TRUE(seenOnWindowThread);
    EXPECT_TRUE(endedAfterReports);
    EXPECT_FALSE(loader.isRunning());
    EXPECT_FALSE(loader.wasCancelled());
    const PictureBitmap read = loader.takeResult();
    EXPECT_EQ(read.bitmap.size(), QSize(3, 2));
    EXPECT_EQ(read.info.driverName, "plan.png");
}

// A real file through the loader: the same bitmap and half as read directly.
TEST(PictureLoader, ReadsAFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.png");
    const QImage source = noisePicture(QSize(333, 211));
    ASSERT_TRUE(source.save(path));
    PictureLoader loader;
    QSignalSpy finished(&loader, &PictureLoader::finished);
    loader.start(path);
    ASSERT_TRUE(finished.wait(30000));
    const PictureBitmap read = loader.takeResult();
    ASSERT_TRUE(read.isRead()) << read.error.toStdString();
    EXPECT_TRUE(samePixels(read.bitmap, source));
    EXPECT_TRUE(samePixels(read.half, halveImage(source)));
}

// cancel() stops the reading at its next report; the end still arrives.
TEST(PictureLoader, CancelStopsTheReading)
{
    EndlessReading reading;
    PictureLoader loader;
    loader.setReader(reading.reader());
    QObject::connect(&loader, &PictureLoader::progressed, &loader, &PictureLoader::cancel);
    QSignalSpy finished(&loader, &PictureLoader::finished);
    loader.start("slow.png");
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(reading.stopped);
    EXPECT_TRUE(loader.wasCancelled());
    EXPECT_FALSE(loader.isRunning());
}

// A loader destroyed mid-way stops its reading and waits for it: no thread
// outlives it, nothing it queued arrives afterwards.
TEST(PictureLoader, DestroyedWhileReadingStopsIt)
{
    EndlessReading reading;
    auto loader = std::make_unique<PictureLoader>();
    loader->setReader(reading.reader());
    bool reported = false;
    QObject::connect(loader.get(), &PictureLoader::progressed, [&] { reported = true; });
    loader->start("slow.png");
    while (!reading.started)
        QThread::msleep(1);
    loader.reset();
    EXPECT_TRUE(reading.stopped);
    QCoreApplication::processEvents();
    EXPECT_FALSE(reported);
}

// wait() leaves the result at hand and drops what the reading had queued, so
// nothing shows a progress after the loading is over.
TEST(PictureLoader, WaitDropsTheQueuedReports)
{
    PictureLoader loader;
    loader.setReader([](const QString&, const std::function<bool(int)>& progress) {
        for (int p = 0; p <= 100; p += 20)
            progress(p);
        PictureBitmap read;
        read.bitmap = QImage(5, 4, QImage::Format_RGB32);
        return read;
    });
    QSignalSpy progressed(&loader, &PictureLoader::progressed);
    QSignalSpy finished(&loader, &PictureLoader::finished);
    loader.start("quick.png");
    loader.wait();
    QCoreApplication::processEvents();
    EXPECT_EQ(progressed.count(), 0);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(loader.isRunning());
    EXPECT_EQ(loader.takeResult().bitmap.size(), QSize(5, 4));
}

}  // namespace tessaryx
