#pragma once
// Russian grammar the program's texts need.
#include <QString>

#include <cstdint>

namespace tessaryx {

// The word form that goes with a count: one for 1, 21, 101…; few for 2–4,
// 22–24…; many for 0, 5–20, 25–30… and every count ending in 11–14. The sign
// does not matter.
QString russianWordForm(int64_t count, const QString& one, const QString& few, const QString& many);

// "1 тайл", "3 тайла", "11 тайлов".
QString tileCountText(int64_t count);
// "1 пиксель", "3 пикселя", "11 пикселей".
QString pixelCountText(int64_t count);

}  // namespace tessaryx
