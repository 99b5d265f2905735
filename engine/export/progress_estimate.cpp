// The run's share done, weighted by what each stage costs, and the time left.
#include "engine/export/progress_estimate.h"

#include <algorithm>

namespace tessaryx {

StageWeights stageWeightsFor(const ExportJob& job)
{
    // Measured with bench/bench_export_progress on the pictures of
    // bench/tile_compare.sh (8000 x 6000) and at twice their size, 7 levels.
    // Warp and tiles go on side by side, so their shares mostly tell where the
    // last tiles wait: the warp takes about half of the time with PNG tiles,
    // more with JPEG ones, which are cheaper to make, and a WebP tile costs
    // several JPEG ones, so there the tiles outweigh it. Reading is the plan
    // and the checks before the first band.
    StageWeights w;
    w.reading = 0.02;
    if (job.points.empty()) {
        // Nothing is warped: the picture's rows are read as the tiles are cut.
        w.tiles = 0.98;
    } else if (job.format == TileFormat::Png) {
        w.warping = 0.47;
        w.tiles = 0.51;
    } else if (job.format == TileFormat::Webp) {
        w.warping = 0.15;
        w.tiles = 0.83;
    } else {
        w.warping = 0.58;
        w.tiles = 0.40;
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
