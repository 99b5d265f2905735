#pragma once
// A picture file read into the image view's pixels: the bitmap and its first
// halved copy, made while the rows are fresh. Plain functions, free of any
// widget, so that the reading can run on a worker thread.
#include <QImage>
#include <QString>

#include <functional>
#include <vector>

#include "engine/picture/picture_reader.h"

namespace tessaryx {

struct PictureBitmap {
    // Format_ARGB32, or Format_RGB32 for a picture without alpha (same memory
    // layout); null when the picture was not read.
    QImage bitmap;
    // The first halved copy; null for a picture too small to halve, or when
    // the reading failed.
    QImage half;
    // The halved copies of half, each of the one before, down to the
    // smallest level; made on the reading thread too.
    std::vector<QImage> smaller;
    // What the reader found out about the file, whether it was read or not.
    PictureInfo info;
    // The reader's reason when the bitmap is null.
    QString error;

    bool isRead() const { return !bitmap.isNull(); }
};

// Reads a picture file (PNG, JPEG, TIFF, GIF, BMP) in row blocks. progress
// gets 0..100 on the calling thread and returns false to stop the reading,
// which then fails. A picture that would not fit in the memory still
// available is refused before its bitmap is allocated (info.outOfMemory).
PictureBitmap readPictureBitmap(const QString& fileName, const std::function<bool(int percent)>& progress = {});

// Halved copies: every pixel the mean of a 2x2 block, channel by channel; an
// odd last column or row is paired with itself.
// Fills rows firstRow .. lastRow - 1 of dst, the halved copy of src.
void halveRows(const QImage& src, QImage& dst, int firstRow, int lastRow);
// The whole halved copy of src; null when there is no memory for it.
QImage halveImage(const QImage& src);
// The halved copies of top, each of the one before, until the smaller side is
// kSmallestLevel or less (or memory runs out); top itself is not among them.
std::vector<QImage> halvedLevels(const QImage& top);

// Halved copies are made until the smaller side is this small.
constexpr int kSmallestLevel = 64;

}  // namespace tessaryx
