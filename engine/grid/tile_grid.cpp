// The tile grid's arithmetic.
#include "engine/grid/tile_grid.h"

#include "engine/text/number_format.h"

#include <algorithm>
#include <cmath>

namespace tessaryx {

namespace {

// Doubles far outside any world are clamped before they become integers.
int64_t roundToInt64(double v)
{
    constexpr double kLimit = 4.0e15;
    // NaN becomes 0. Other values are clamped before roundHalfEven, so infinities land on the
    // clamp bounds instead of overflowing the integer.
    if (std::isnan(v))
        return 0;
    return roundHalfEven(std::clamp(v, -kLimit, kLimit));
}

}  // namespace

int64_t mapSize(int zoom)
{
    // Levels 0 to 61 take the exact shift. Other levels go through ldexp with the level clamped,
    // and the result is floored, so negative levels give small sizes or zero.
    if (zoom >= 0 && zoom < 62)
        return int64_t(kTileSize) << zoom;
    // Only reached by nonsense levels; keeps the arithmetic defined.
    return static_cast<int64_t>(std::floor(std::ldexp(double(kTileSize), std::clamp(zoom, -1000, 61))));
}

double resolutionAtZoom(int zoom)
{
    return kWorldWidth / static_cast<double>(mapSize(zoom));
}

int zoomForResolution(double pixelSize)
{
    if (!(pixelSize > 0) || !std::isfinite(pixelSize))
        return -1;
    // This inverts resolutionAtZoom: it gives the level whose map size, kWorldWidth / pixelSize,
    // is nearest in log2, rounding ties to even. A pixel size equal to resolutionAtZoom(5) gives
    // 5.
    const double z = std::log2(kWorldWidth / (pixelSize * kTileSize));
    if (!std::isfinite(z))
        return -1;
    // Far beyond any level; kept finite so the caller's checks decide.
    return static_cast<int>(roundHalfEven(std::clamp(z, -1000.0, 1000.0)));
}

int epsgCode(TileGridKind grid)
{
    return grid == TileGridKind::WebMercator ? 3857 : 3395;
}

double maxLatitude(TileGridKind grid)
{
    // The latitude whose y reaches kWorldHalf, the top edge of the square world, on the chosen
    // grid.
    return latitudeOfMercatorY(kWorldHalf, grid);
}

double mercatorY(double lat, TileGridKind grid)
{
    const double s = std::sin(lat * M_PI / 180.0);
    if (grid == TileGridKind::WebMercator)
        return kEarthRadius * std::atanh(s);
    // The ellipsoidal grid subtracts an eccentricity term, so for a northern latitude its y is
    // smaller than the spherical one.
    return kEarthRadius * (std::atanh(s) - kEccentricity * std::atanh(kEccentricity * s));
}

double latitudeOfMercatorY(double y, TileGridKind grid)
{
    if (grid == TileGridKind::WebMercator)
        return std::atan(std::sinh(y / kEarthRadius)) * 180.0 / M_PI;
    // Fixed-point iteration from the spherical latitude; it contracts at every latitude.
    const double t = std::exp(-y / kEarthRadius);
    // The loop stops once a step falls below 1e-14 radians or after 100 steps. A NaN step keeps
    // the last finite value.
    double phi = M_PI / 2.0 - 2.0 * std::atan(t);
    for (int i = 0; i < 100; ++i) {
        const double es = kEccentricity * std::sin(phi);
        const double next = M_PI / 2.0 - 2.0 * std::atan(t * std::pow((1.0 - es) / (1.0 + es), kEccentricity / 2.0));
        if (std::isnan(next))
            break;
        const bool done = std::fabs(next - phi) < 1e-14;
        phi = next;
        if (done)
            break;
    }
    return phi * 180.0 / M_PI;
}

void lonLatToWorldPixel(int zoom, double lon, double lat, int64_t& px, int64_t& py, TileGridKind grid)
{
    const double n = static_cast<double>(mapSize(zoom));
    // x grows east from the west edge at -180 degrees. y grows south from the top edge, so the
    // equator lies at n / 2.
    px = roundToInt64(n * lon / 360.0 + n / 2.0);
    py = roundToInt64(n / 2.0 - mercatorY(lat, grid) * n / kWorldWidth);
}

void lonLatToTile(int zoom, double lon, double lat, int& xTile, int& yTile, int& xOffset, int& yOffset,
                  TileGridKind grid)
{
    int64_t px = 0;
    int64_t py = 0;
    lonLatToWorldPixel(zoom, lon, lat, px, py, grid);
    // C++ division truncates toward zero and % keeps the dividend's sign.
    xTile = static_cast<int>(px / kTileSize);
    yTile = static_cast<int>(py / kTileSize);
    // Truncation gives a negative pixel tile 0 and a negative offset: px = -10 gives xTile 0 and
    // xOffset -10, not tile -1.
    xOffset = static_cast<int>(px % kTileSize);
    yOffset = static_cast<int>(py % kTileSize);
}

void pixelToLonLat(int64_t px, int64_t py, int zoom, double& lon, double& lat, TileGridKind grid)
{
    const double n = static_cast<double>(mapSize(zoom));
    // This is lonLatToWorldPixel in reverse, without rounding. px = n / 2 gives longitude 0, and a
    // pixel past the east edge gives a longitude past 180.
    lon = 360.0 / n * (static_cast<double>(px) - n / 2.0);
    lat = latitudeOfMercatorY((n / 2.0 - static_cast<double>(py)) * kWorldWidth / n, grid);
}

}  // namespace tessaryx
