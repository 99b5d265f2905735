#include "app/view/picture_bitmap.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tessaryx {

namespace {

// The mean of four pixels, two channels at a time in the halves of a 32-bit word.
inline uint32_t mean4(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    const uint32_t rb = (a & 0x00FF00FFu) + (b & 0x00FF00FFu) + (c & 0x00FF00FFu) + (d & 0x00FF00FFu) + 0x00020002u;
    const uint32_t ag = ((a >> 8) & 0x00FF00FFu) + ((b >> 8) & 0x00FF00FFu) + ((c >> 8) & 0x00FF00FFu) +
                        ((d >> 8) & 0x00FF00FFu) + 0x00020002u;
    return ((rb >> 2) & 0x00FF00FFu) | (((ag >> 2) & 0x00FF00FFu) << 8);
}

}  // namespace

void halveRows(const QImage& src, QImage& dst, int firstRow, int lastRow)
{
    const int w = src.width(), h = src.height();
    const int pairs = w / 2;
    for (int y = firstRow; y < lastRow; ++y) {
        const auto* r0 = reinterpret_cast<const uint32_t*>(src.constScanLine(2 * y));
        const auto* r1 = reinterpret_cast<const uint32_t*>(src.constScanLine(std::min(2 * y + 1, h - 1)));
        auto* out = reinterpret_cast<uint32_t*>(dst.scanLine(y));
        for (int x = 0; x < pairs; ++x)
            out[x] = mean4(r0[2 * x], r0[2 * x + 1], r1[2 * x], r1[2 * x + 1]);
        if (w & 1)
            out[pairs] = mean4(r0[w - 1], r0[w - 1], r1[w - 1], r1[w - 1]);
    }
}

QImage halveImage(const QImage& src)
{
    QImage dst((src.width() + 1) / 2, (src.height() + 1) / 2, src.format());
    if (!dst.isNull())
        halveRows(src, dst, 0, dst.height());
    return dst;
}

std::vector<QImage> halvedLevels(const QImage& top)
{
    std::vector<QImage> levels;
    const QImage* prev = &top;
    while (!prev->isNull() && std::min(prev->width(), prev->height()) > kSmallestLevel) {
        QImage next = halveImage(*prev);
        if (next.isNull())
            break;   // no memory for it: the view paints from the finer levels
        levels.push_back(std::move(next));
        prev = &levels.back();
    }
    return levels;
}

PictureBitmap readPictureBitmap(const QString& fileName, const std::function<bool(int percent)>& progress)
{
    PictureBitmap result;
    QImage image;
    QImage half;   // the first pyramid level, made while the rows are fresh
    auto allocate = [&image, &half](int w, int h, qsizetype& bytesPerLine) -> uint8_t* {
        // readPicture has budgeted the bitmap and its halved copies against
        // the memory left before it asks: a picture that does not fit is
        // refused there, not a process killed half way through the read.
        image = QImage(w, h, QImage::Format_ARGB32);
        if (image.isNull())
            return nullptr;
        if (std::min(w, h) > kSmallestLevel)
            half = QImage((w + 1) / 2, (h + 1) / 2, QImage::Format_ARGB32);
        bytesPerLine = image.bytesPerLine();
        return image.bits();
    };
    auto rowsReady = [&image, &half](int firstRow, int rowCount) {
        if (half.isNull())
            return;
        // Blocks hold whole pairs of rows; only the last block may end on a single row.
        const int end = firstRow + rowCount;
        const int last = end == image.height() ? half.height() : end / 2;
        halveRows(image, half, firstRow / 2, last);
    };
    auto report = [&progress](int percent) { return !progress || progress(percent); };
    if (!readPicture(fileName, allocate, report, &result.error, &result.info, rowsReady))
        return result;
    if (!result.info.hasAlpha) {
        image.reinterpretAsFormat(QImage::Format_RGB32);   // same bytes; drawing skips blending
        half.reinterpretAsFormat(QImage::Format_RGB32);
    }
    result.bitmap = std::move(image);
    result.half = std::move(half);
    result.smaller = halvedLevels(result.half);
    return result;
}

}  // namespace tessaryx
