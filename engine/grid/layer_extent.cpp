/*
 * Turns a layer's pixel rectangle at its source level into tile ranges for each lower level, and
 * counts the tile files those ranges need. tiles doubles the tile's pixel span for each level
 * below the source and floor-divides the rectangle's edges by it. tileFiles caps the columns at
 * the world's width when the layer wraps. unwrapLongitudes fits least-squares planes from picture
 * pixels to longitude and latitude, and uses their orientation to decide whether longitudes should
 * cross the 180th meridian.
 */
#include "engine/grid/layer_extent.h"

#include "engine/points/solve3.h"

#include "engine/grid/tile_grid.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tessaryx {

namespace {

int64_t floorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    // Rounds toward negative infinity, unlike C++ division: floorDiv(-1, 256) is -1, not 0, so a
    // layer reaching past the west edge gets tile -1.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Least-squares plane v = c0 + c1 x + c2 y through the points; false when the
// points do not fix one (fewer than three, or all on a line).
bool fitPlane(const std::vector<ControlPoint>& points, const std::vector<double>& v, std::array<double, 3>& c)
{
    // Accumulates the 3x3 normal equations, with the right-hand side held as the fourth column for
    // solve3.
    double m[3][4] = {};
    for (size_t i = 0; i < points.size(); ++i) {
        const double row[3] = {1.0, double(points[i].x), double(points[i].y)};
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b)
                m[a][b] += row[a] * row[b];
            m[a][3] += row[a] * v[i];
        }
    }
    return solve3(m, c.data(), 1e-12);
}

// The sign of the picture-to-map mapping: a picture the right way round (x to
// the east, y to the south, in any rotation) has a negative determinant.
bool isMirrored(const std::vector<ControlPoint>& points, const std::vector<double>& lons)
{
    std::vector<double> lats;
    for (const ControlPoint& p : points)
        lats.push_back(p.lat.value_or(0.0));
    std::array<double, 3> lon{};
    std::array<double, 3> lat{};
    if (!fitPlane(points, lons, lon) || !fitPlane(points, lats, lat))
        return false;
    // This is the determinant of the planes' linear parts, dlon/dx * dlat/dy - dlon/dy * dlat/dx.
    // With x running east (dlon/dx > 0) and y south (dlat/dy < 0) it is negative. If either fit
    // fails, the picture counts as not mirrored.
    return lon[1] * lat[2] - lon[2] * lat[1] > 0;
}

}  // namespace

TileSpan LayerExtent::tiles(int zoom) const
{
    TileSpan span;
    if (zoom > sourceZoom || zoom < 0 || right <= left || bottom <= top)
        return span;
    // A tile at zoom spans kTileSize source pixels doubled once per level below the source; two
    // levels down it spans 4 * kTileSize.
    const int64_t size = int64_t(kTileSize) << (sourceZoom - zoom);
    span.firstX = floorDiv(left, size);
    // right and bottom are exclusive, hence the -1 when finding the last tile.
    span.lastX = floorDiv(right - 1, size);
    span.firstY = floorDiv(top, size);
    span.lastY = floorDiv(bottom - 1, size);
    return span;
}

int64_t LayerExtent::wrapX(int zoom, int64_t x) const
{
    if (!onWorld)
        return x;
    const int64_t n = int64_t(1) << zoom;
    // The double modulo keeps the result in [0, n) for negative x too: at zoom 2, x = -1 becomes 3
    // and x = 5 becomes 1.
    return ((x % n) + n) % n;
}

int64_t LayerExtent::tileFiles(int zoom) const
{
    const TileSpan span = tiles(zoom);
    if (span.columns() <= 0 || span.rows() <= 0)
        return 0;
    // A layer wider than the world is capped at 2^zoom columns, because tiles a world apart share
    // one file.
    const int64_t columns = onWorld ? std::min(span.columns(), int64_t(1) << zoom) : span.columns();
    return columns * span.rows();
}

int64_t LayerExtent::tileFiles(int maxZoom, int lowestZoom) const
{
    int64_t n = 0;
    for (int z = maxZoom; z >= std::max(0, lowestZoom); --z)
        n += tileFiles(z);
    return n;
}

std::vector<ControlPoint> unwrapLongitudes(const std::vector<ControlPoint>& points)
{
    std::vector<double> typed;
    for (const ControlPoint& p : points)
        typed.push_back(p.lon.value_or(0.0));
    if (typed.empty())
        return points;
    const auto [low, high] = std::minmax_element(typed.begin(), typed.end());
    // A spread of 180 degrees or less is never shifted.
    if (*high - *low <= 180.0)
        return points;
    std::vector<double> moved = typed;
    for (double& lon : moved)
        if (lon < 0)
            lon += 360.0;
    const auto [movedLow, movedHigh] = std::minmax_element(moved.begin(), moved.end());
    // The points stay as typed unless adding 360 to the negative longitudes narrows the spread,
    // the typed points are mirrored, and the shifted ones are not. For 179.8 and -179.8, the
    // spread of 359.6 shrinks to 0.4.
    if (*movedHigh - *movedLow >= *high - *low || !isMirrored(points, typed) || isMirrored(points, moved))
        return points;
    std::vector<ControlPoint> result = points;
    for (size_t i = 0; i < result.size(); ++i)
        if (result[i].lon)
            result[i].lon = moved[i];
    return result;
}

}  // namespace tessaryx
