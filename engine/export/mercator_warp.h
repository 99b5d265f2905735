#pragma once
// The picture warped through its control points into the tile grid's
// Mercator, one band of world pixels at a time.
#include "engine/export/cubic_resampler.h"
#include "engine/export/stage_times.h"
#include "engine/grid/tile_grid.h"
#include "engine/io/gdal_handles.h"
#include "engine/points/transformation.h"

#include <gdal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaryx {

// The grids' systems. "+over" keeps longitudes past 180 degrees east of the
// world's edge instead of folding them back, so a picture across the 180th
// meridian stays in one piece.
inline constexpr const char* kMercatorProjection =
    "+proj=merc +lon_0=0 +k=1 +x_0=0 +y_0=0 +datum=WGS84 +units=m +over +no_defs";
// EPSG:3857: the sphere of radius a on WGS 84's longitudes and latitudes taken as they are.
inline constexpr const char* kWebMercatorProjection =
    "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +nadgrids=@null +over +no_defs";
const char* gridProjection(TileGridKind grid);

// How the warp takes a target pixel's value from the picture.
enum class WarpResampling { Cubic, Bilinear, Nearest };

class MercatorWarp {
public:
    // source: the picture's window with its control points, their degrees in
    // pointsSystem (a PROJ definition), laid through them by method. Throws
    // ExportError when the points give no transformation.
    MercatorWarp(GDALDatasetH source, bool sourceHasAlpha, const char* pointsSystem, const FitMethod& method,
                 TileGridKind grid = TileGridKind::WorldMercator);
    ~MercatorWarp();
    MercatorWarp(const MercatorWarp&) = delete;
    MercatorWarp& operator=(const MercatorWarp&) = delete;

    // Where the picture lands, in Mercator metres, and the pixel size GDAL
    // suggests for it.
    double minX() const { return m_extent[0]; }
    double minY() const { return m_extent[1]; }
    double maxX() const { return m_extent[2]; }
    double maxY() const { return m_extent[3]; }
    double pixelSize() const { return m_pixelSize; }
    // Whether the picture reaches beyond the world's top or bottom edge (or the
    // pole), so that the extent is the part inside and the pixel size its own.
    bool clipped() const { return m_clipped; }

    // Warps the world pixels [left, left + width) x [top, top + height) of the
    // level into rgba (R, G, B, A bytes, width * 4 bytes a row, zeroed before):
    // cubic unless told otherwise, GDAL's approximating transformer (0.125
    // pixel) and `threads` threads. An opaque picture's cubic warp runs our
    // own kernel over the rows it reads (GDAL's weights and edges, all bands
    // at once); anything else GDAL's warper. progress gets 0..1 and answers
    // false to stop; false when it did. Throws ExportError when GDAL fails.
    bool warp(int zoom, int64_t left, int64_t top, int width, int height, uint8_t* rgba, int threads,
              const std::function<bool(double)>& progress, WarpResampling resampling = WarpResampling::Cubic);

    // Where the kernel's reading and resampling time is added, or nullptr.
    void setStageClock(StageClock* clock) { m_clock = clock; }

    // The band the next warp() call will ask for, at the same level: the
    // picture rows it needs are read while the coming band is resampled.
    void readAhead(int zoom, int64_t left, int64_t top, int width, int height);

    // The rows of the source that warping the same world pixels reads, with
    // the cubic kernel's margin; false when none of them lands on the source.
    bool sourceRows(int zoom, int64_t left, int64_t top, int width, int height, int& first, int& last) const;

private:
    class Team;
    struct Span;
    enum class KernelRun { Done, Stopped, TooLarge };
    struct Band {
        int zoom = 0;
        int64_t left = 0;
        int64_t top = 0;
        int width = 0;
        int height = 0;
        bool operator==(const Band&) const = default;
    };
    // The picture's part a band needs: none, one to read, or one too large to hold.
    enum class WindowNeed { None, Read, TooLarge };
    struct WindowPlan {
        WindowNeed need = WindowNeed::None;
        SourceWindow window;
        ResampleScale scale;
    };
    struct Ahead {
        Band band;
        SourceWindow window;
        std::vector<uint8_t> pixels;
    };

    void setTarget(int zoom, int64_t left, int64_t top) const;
    bool clipToWorld();
    Span sourceSpan(int zoom, int64_t left, int64_t top, int width, int height) const;
    void setScale(const Span& span, char**& warpOptions) const;
    TransformerPtr makeTransformer() const;
    bool warpWithGdal(int zoom, int64_t left, int64_t top, int width, int height, uint8_t* rgba, int threads,
                      const std::function<bool(double)>& progress, WarpResampling resampling);
    WindowPlan planWindow(const Band& band) const;
    // Runs work, adding this thread's processor time to the stage.
    template <typename Work>
    auto timed(WorkStage stage, Work&& work) const
    {
        if (!m_clock)
            return work();
        const StageClock::Scope scope(*m_clock, stage);
        return work();
    }
    std::vector<uint8_t> readWindow(const SourceWindow& window) const;
    // Our own cubic kernel; TooLarge when the picture's part under the band is
    // too much to hold at once (GDAL's chunked warp takes such a band).
    KernelRun warpCubic(int zoom, int64_t left, int64_t top, int width, int height, uint8_t* rgba, int threads,
                  const std::function<bool(double)>& progress);

    GDALDatasetH m_source;
    bool m_sourceHasAlpha;
    std::vector<std::string> m_transformerOptions;
    TransformerPtr m_transformer;
    std::unique_ptr<Team> m_team;  // helper threads of our own kernel, each with its own transformer
    std::optional<Band> m_nextBand;
    std::optional<Ahead> m_ahead;  // the next band's picture rows, read early
    StageClock* m_clock = nullptr;
    double m_extent[4] = {0, 0, 0, 0};
    double m_pixelSize = 0;
    bool m_clipped = false;
};

}  // namespace tessaryx
