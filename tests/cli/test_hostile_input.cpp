// tessaryx-tile against damaged and lying pictures, hostile page values, full
// disks and coordinates the grid cannot hold: the message each gives, the exit
// code, nothing left behind, and memory that stays bounded.
#include "cli_test_util.h"
#include "engine/text/messages.h"
#include "sanitizer.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <csignal>

#include <sys/resource.h>

using namespace tessaryx;

using namespace tessaryx::cli_test;

namespace {

// The run's limits: an address space of 1 GiB (a picture read at the size its
// header claims would need many times that) and, when given, a largest file.
struct Limits {
    int64_t addressSpace = int64_t(1) << 30;
    int64_t fileSize = -1;
};

CliRun runLimited(const QStringList& args, const QString& tempDir, const Limits& limits = {})
{
    return runCli(args, QString(), 240000, [&](QProcess& p) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tempDir);
        p.setProcessEnvironment(env);
        p.setChildProcessModifier([limits] {
            // AddressSanitizer reserves terabytes of address space: no limit there.
            if (!TESSARYX_ADDRESS_SANITIZER && limits.addressSpace > 0) {
                const rlimit as{rlim_t(limits.addressSpace), rlim_t(limits.addressSpace)};
                setrlimit(RLIMIT_AS, &as);
            }
            if (limits.fileSize >= 0) {
                // A write past the limit fails with EFBIG instead of killing the process.
                signal(SIGXFSZ, SIG_IGN);
                const rlimit fs{rlim_t(limits.fileSize), rlim_t(limits.fileSize)};
                setrlimit(RLIMIT_FSIZE, &fs);
            }
        });
    });
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The position of a JPEG's frame header (SOF0), its height at +5, width at +7.
qsizetype jpegFrame(const QByteArray& jpeg)
{
    return jpeg.indexOf(QByteArray("\xFF\xC0", 2));
}

class HostileInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(cliPath()).isExecutable()) << qPrintable(cliPath());
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(QDir().mkpath(temp()));
    }
    QString path(const QString& name) const { return tmp.filePath(name); }
    QString temp() const { return tmp.filePath(QStringLiteral("tmp")); }

    // A picture of noise, so that its compressed data fills the file.
    QByteArray noisePicture(const char* driver, const QString& name, int width, int height)
    {
        std::mt19937 rng(11);
        EXPECT_TRUE(writePicture(path(name), driver, width, height,
                                 [&](int x, int y, int) { return uint8_t((x * 7 + y * 3 + (rng() & 63)) & 255); }));
        return readAll(path(name));
    }

    QTemporaryDir tmp;
};

TEST_F(HostileInput, DamagedAndLyingPictures)
{
    QByteArray bomb = noisePicture("JPEG", "source.jpg", 64, 64);
    const qsizetype sof = jpegFrame(bomb);
    ASSERT_GT(sof, 0);
    for (int at : {5, 7}) {  // 65000 x 65000 pixels, 15,7 ГБ as a bitmap
        bomb[sof + at] = char(0xFD);
        bomb[sof + at + 1] = char(0xE8);
    }
    const QByteArray jpeg = noisePicture("JPEG", "whole.jpg", 300, 200);
    const QByteArray png = noisePicture("PNG", "whole.png", 300, 200);
    // A marker that does not belong in the middle of the compressed data.
    QByteArray flipped = jpeg;
    flipped[jpeg.size() / 3] = char(0xFF);
    flipped[jpeg.size() / 3 + 1] = char(0xD5);
    QByteArray bmp = noisePicture("BMP", "whole.bmp", 40, 30);
    qToLittleEndian<quint32>(1200, bmp.data() + 18);
    qToLittleEndian<quint32>(67109664, bmp.data() + 22);
    ASSERT_TRUE(writePalettePicture(path("whole.gif"), 300, 200, [](int x, int y) { return uint8_t((x * 5 + y * 11) & 255); },
                                    "GIF"));
    const QByteArray gif = readAll(path("whole.gif"));
    QByteArray garbledGif = gif;
    for (qsizetype i = gif.size() / 2; i < gif.size() / 2 + 256; ++i)
        garbledGif[i] = char(garbledGif[i] ^ 0x5A);

    const struct {
        const char* name;
        QByteArray bytes;
        QString message;  // part of stderr
    } cases[] = {
        {"bomb.jpg", bomb, msg::PictureDamaged.arg(QStringLiteral("заголовок обещает 65000 × 65000 точек"))},
        // The decoders' reasons in Russian, not their own English.
        {"half.jpg", jpeg.left(jpeg.size() / 2), msg::PictureDamaged.arg(msg::DecoderFileCut)},
        {"most.jpg", jpeg.left(jpeg.size() * 95 / 100), msg::PictureDamaged.arg(QString())},
        {"flipped.jpg", flipped, msg::PictureDamaged.arg(QString())},
        {"half.png", png.left(png.size() / 2), msg::PictureDamaged.arg(QString())},
        // Once reported as a colour model not supported.
        {"half.gif", gif.left(gif.size() / 2), msg::PictureDamaged.arg(QString())},
        {"garbled.gif", garbledGif, msg::PictureDamaged.arg(QString())},
        {"header.bmp", bmp, msg::PictureDamaged.arg(QStringLiteral("заголовок обещает 1200 × 67109664 точек"))},
        {"empty.png", QByteArray(), msg::CannotOpenFileBecause.arg(QStringLiteral("empty.png"), msg::FileIsEmpty)},
        {"text.png", QByteArray("not a picture at all\n"), msg::CannotOpenFile.arg(QStringLiteral("text.png")).section('\r', 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeText(path(c.name), c.bytes));
        const QString out = path(QStringLiteral("out-") + c.name);
        const CliRun r = runLimited({"-z", "3", "--html", "map", path(c.name), out}, temp());
        EXPECT_FALSE(r.crashed) << qPrintable(r.err);
        EXPECT_EQ(r.exitCode, 1) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(c.message)) << qPrintable(r.err);
        EXPECT_FALSE(r.err.contains(QStringLiteral("RGBA"))) << qPrintable(r.err);
        for (const char* english : {"libjpeg", "libpng", "DGif", "corrupt", "Error"})
            EXPECT_FALSE(r.err.contains(QLatin1String(english))) << qPrintable(r.err);
        EXPECT_FALSE(QFileInfo::exists(out)) << "the run left its folder behind";
        EXPECT_TRUE(QDir(temp()).isEmpty()) << "the run left a temporary file behind";
    }
}

TEST_F(HostileInput, UnreadablePictureSaysWhy)
{
    ASSERT_TRUE(QDir().mkpath(path("folder.png")));
    const CliRun r = runLimited({"-z", "3", path("folder.png"), path("out")}, temp());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(msg::CannotOpenFileBecause.arg(QStringLiteral("folder.png"),
                                                               QStringLiteral("Это папка, а не файл"))))
        << qPrintable(r.err);
}

TEST_F(HostileInput, KeysThePageCannotCarryAreUsageErrors)
{
    noisePicture("PNG", "plain.png", 64, 64);
    for (const char* key : {"</script><script>alert(1)</script>", "<!--<script>", "a\"b", "ключ"}) {
        const CliRun r = runCli({"-z", "1", "--html", "map", "--api-key", QString::fromUtf8(key), path("plain.png"),
                                 path("out")});
        EXPECT_EQ(r.exitCode, 2) << key;
        EXPECT_TRUE(r.err.contains(msg::ApiKeyForbiddenChars)) << qPrintable(r.err);
        EXPECT_FALSE(QFileInfo::exists(path("out"))) << key;
    }
    const CliRun good = runCli({"-z", "1", "--html", "map", "--api-key", "Ab-9_.~", path("plain.png"), path("out")});
    EXPECT_EQ(good.exitCode, 0) << qPrintable(good.err);
    EXPECT_TRUE(readAll(path("out/map.html")).contains(">Ab-9_.~<"));
}

// Points the grid cannot hold are refused, each named; none is cut away.
TEST_F(HostileInput, PointsBeyondTheGridsLatitudeAreRefused)
{
    noisePicture("PNG", "plain.png", 64, 64);
    const struct {
        const char* points;
        const char* named;  // part of the message: the points beyond the limit, and no other
    } cases[] = {
        {"0,0,37,90\r\n63,0,38,90\r\n0,63,37,84\r\n63,63,38,84\r\n", "точек привязки 1 (90°), 2 (90°) лежит"},
        {"0,0,37,-85.1\r\n63,0,38,-84\r\n0,63,37,-85.1\r\n63,63,38,-84\r\n",
         "точек привязки 1 (-85.1°), 3 (-85.1°) лежит"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(writeText(path("points.csv"), c.points));
        const CliRun r = runCli({"-p", path("points.csv"), path("plain.png"), path("out")});
        EXPECT_EQ(r.exitCode, 1) << c.points;
        EXPECT_TRUE(r.err.contains(QStringLiteral("за пределами проекции EPSG:3395"))) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.named))) << qPrintable(r.err);
        EXPECT_FALSE(QFileInfo::exists(path("out")));
    }
    // Up to the limit the points are taken.
    ASSERT_TRUE(writeText(path("points.csv"), "0,0,37,85\r\n63,0,38,85\r\n0,63,37,84.9\r\n63,63,38,84.9\r\n"));
    const CliRun r = runCli({"-p", path("points.csv"), "-n", "1", path("plain.png"), path("out")});
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
}

// A file size limit stands in for a full disk: each write that meets it names
// its file and the system's reason, and the run takes back what it wrote.
TEST_F(HostileInput, WritesThatFailNameTheFileAndTheReason)
{
    noisePicture("GTiff", "noise.tif", 600, 600);
    Limits tiles;
    tiles.fileSize = 4096;  // a PNG tile of noise is larger
    const CliRun tileRun = runLimited({"-z", "2", "-f", "png", path("noise.tif"), path("out")}, temp(), tiles);
    EXPECT_EQ(tileRun.exitCode, 1) << qPrintable(tileRun.err);
    EXPECT_TRUE(tileRun.err.contains(QStringLiteral("Превышен допустимый размер файла"))) << qPrintable(tileRun.err);
    EXPECT_TRUE(tileRun.err.contains(path("out"))) << qPrintable(tileRun.err);
    EXPECT_FALSE(tileRun.err.contains(QStringLiteral("No IDATs"))) << qPrintable(tileRun.err);
    EXPECT_FALSE(QFileInfo::exists(path("out")));

    // The page alone passes the limit: its failure undoes the tiles too.
    noisePicture("PNG", "small.png", 64, 64);
    ASSERT_TRUE(writeText(path("big.html"), QByteArray(64 * 1024, 'x') + "%%START_ZOOM%%\n"));
    Limits page;
    page.fileSize = 32 * 1024;
    const CliRun pageRun = runLimited({"-z", "1", "--template", path("big.html"), "--html", "map", path("small.png"),
                                       path("out")},
                                      temp(), page);
    EXPECT_EQ(pageRun.exitCode, 1) << qPrintable(pageRun.err);
    EXPECT_TRUE(pageRun.err.contains(QStringLiteral("Не удалось записать файл %1: Превышен допустимый размер файла")
                                         .arg(path("out/map.html"))))
        << qPrintable(pageRun.err);
    EXPECT_FALSE(pageRun.err.contains(QStringLiteral("Cannot"))) << qPrintable(pageRun.err);
    EXPECT_FALSE(QFileInfo::exists(path("out"))) << "the tiles stayed after the page failed";
}

}  // namespace
