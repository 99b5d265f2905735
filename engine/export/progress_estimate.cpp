// The run's share done, weighted by what each stage costs, and the time left.
#include "engine/export/progress_estimate.h"

#include <algorithm>

namespace tessaryx {

StageWeights stageWeightsFor(const ExportJob& job)
{
    // Measured with bench/bench_export_progress on the 8000 x 6000 pictures of
    // bench/tile_compare.sh, 7 levels: the warp takes most of the time, the
    // more so with JPEG tiles, which are cheaper to make than PNG ones (a PNG
    // of a noisy photo costs twice a map's: the PNG weights sit between the
    // two). Reading is the plan and the checks before the first band.
    StageWeights w;
    w.reading = 0.02;
    if (job.points.empty()) {
        // Nothing is warped: the picture's rows are read as the tiles are cut.
        w.tiles = 0.98;
    } else if (job.format == TileFormat::Png) {
        w.warping = 0.65;
        w.tiles = 0.33;
    } else if (job.format == TileFormat::Webp) {
        // bench_tile_encoding: a lossy WebP tile costs about 8 JPEG ones, a
        // lossless one of a photo about 4 PNG ones (the same as PNG for a
        // map): the tiles outweigh the warp.
        if (job.lossless) {
            w.warping = 0.35;
            w.tiles = 0.63;
        } else {
            w.warping = 0.45;
            w.tiles = 0.53;
        }
    } else {
        w.warping = 0.80;
        w.tiles = 0.18;
    }
    // The page is a template filled in: next to nothing, but not nothing.
    if (job.page) {
        w.page = 0.005;
        w.tiles -= 0.005;
    }
    return w;
}

ProgressEstimate::ProgressEstimate(const StageWeights& weights) : m_weights(weights) {}

void ProgressEstimate::report(ExportStage stage, double fraction, double)
{
    double& done = m_done[int(stage)];
    done = std::max(done, std::clamp(fraction, 0.0, 1.0));
}

double ProgressEstimate::fraction() const
{
    const double f = m_weights.reading * m_done[0] + m_weights.warping * m_done[1] + m_weights.tiles * m_done[2] +
                     m_weights.page * m_done[3];
    return std::clamp(f, 0.0, 1.0);
}

std::optional<double> ProgressEstimate::remaining(double seconds) const
{
    const double f = fraction();
    if (seconds < kQuietSeconds || f < 0.001)
        return std::nullopt;
    return seconds * (1 - f) / f;
}

}  // namespace tessaryx
