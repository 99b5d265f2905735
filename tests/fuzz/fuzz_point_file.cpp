// Feeds arbitrary bytes to one point-file reader (chosen at build time by
// TESSARYX_POINT_FORMAT: 1 TXT, 2 CSV, 3 XML). The readers take a file name,
// so every input is written to the same file in a private folder first.
// A reader may refuse the input with std::runtime_error; anything else it
// does wrong (a crash, a sanitizer report, a leak) stops the fuzzer.
#include "engine/points/control_point.h"
#include "engine/points/point_files.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#ifndef TESSARYX_POINT_FORMAT
#error "TESSARYX_POINT_FORMAT must be 1 (TXT), 2 (CSV) or 3 (XML)"
#endif

using namespace tessaryx;

namespace {

// The picture the points are checked against, and where the input goes.
constexpr int kPictureWidth = 640;
constexpr int kPictureHeight = 480;

const QString& inputFile()
{
    static QTemporaryDir dir;
    static const QString name = [] {
        if (!dir.isValid())
            std::abort();
        return dir.filePath(QStringLiteral("points"));
    }();
    return name;
}

void writeInput(const uint8_t* data, size_t size)
{
    QFile f(inputFile());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    if (size && f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    writeInput(data, size);

    // Like the window: every point is checked against the picture, and the
    // answer to "move it onto the border?" alternates so both ways are taken.
    int asked = 0;
    int appended = 0;
    PointFileSink sink;
    sink.clear = [&] { appended = 0; };
    sink.onRecord = [] {};
    sink.testPoint = [&](int& x, int& y) {
        const bool moveToBorder = (asked++ & 1) == 0;
        return applyOutsideAnswer(x, y, kPictureWidth, kPictureHeight, moveToBorder);
    };
    sink.append = [&](const ControlPoint& p) {
        // What was accepted lies inside the picture, is numbered in order and
        // carries finite coordinates.
        if (!isPointInside(p.x, p.y, kPictureWidth, kPictureHeight) || p.number <= appended)
            std::abort();
        if (!p.lon || !p.lat || !std::isfinite(*p.lon) || !std::isfinite(*p.lat))
            std::abort();
        appended = p.number;
    };

    try {
#if TESSARYX_POINT_FORMAT == 1
        loadPointsTxt(inputFile(), sink);
#elif TESSARYX_POINT_FORMAT == 2
        loadPointsCsv(inputFile(), sink);
#elif TESSARYX_POINT_FORMAT == 3
        loadPointsXml(inputFile(), sink);
#else
#error "unknown TESSARYX_POINT_FORMAT"
#endif
    } catch (const std::runtime_error&) {
        // A refused file: what the window reports to the user.
    }
    return 0;
}
