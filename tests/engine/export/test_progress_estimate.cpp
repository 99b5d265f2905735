// The remaining time of an export run, fed with progress recorded from real
// runs: the benchmark's map with PNG tiles and its photo with JPEG tiles at
// twice their size (16000 x 12000), 7 levels (bench/bench_export_progress,
// reports thinned to one every 0.4 s; seconds, then the reading's, the warp's
// and the tiles' share done).
#include "engine/export/progress_estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>

using namespace tessaryx;

namespace {

struct Report {
    double seconds, reading, warping, tiles;
};

const Report kMapPng[] = {
    {0.000, 0.0000, 0.0000, 0.0000},
    {0.463, 1.0000, 0.0656, 0.0474},
    {0.883, 1.0000, 0.1311, 0.1218},
    {1.364, 1.0000, 0.2131, 0.1959},
    {1.832, 1.0000, 0.2900, 0.2716},
    {2.281, 1.0000, 0.3607, 0.3478},
    {2.758, 1.0000, 0.4262, 0.4235},
    {3.239, 1.0000, 0.5082, 0.4974},
    {3.737, 1.0000, 0.5902, 0.5711},
    {4.200, 1.0000, 0.6557, 0.6478},
    {4.771, 1.0000, 0.7377, 0.7219},
    {5.370, 1.0000, 0.8197, 0.7976},
    {5.879, 1.0000, 0.8852, 0.8731},
    {6.291, 1.0000, 0.9447, 0.9230},
    {6.699, 1.0000, 1.0000, 1.0000},
};

const Report kPhotoJpeg[] = {
    {0.000, 0.0000, 0.0000, 0.0000},
    {0.443, 1.0000, 0.0656, 0.0489},
    {1.010, 1.0000, 0.1639, 0.1509},
    {1.531, 1.0000, 0.2623, 0.2477},
    {2.024, 1.0000, 0.3422, 0.3234},
    {2.556, 1.0000, 0.4262, 0.4243},
    {2.972, 1.0000, 0.5082, 0.4990},
    {3.378, 1.0000, 0.5902, 0.5736},
    {3.916, 1.0000, 0.6885, 0.6738},
    {4.362, 1.0000, 0.7695, 0.7495},
    {4.763, 1.0000, 0.8361, 0.8234},
    {5.227, 1.0000, 0.9180, 0.8975},
    {5.668, 1.0000, 0.9877, 0.9722},
    {5.773, 1.0000, 1.0000, 1.0000},
};

ExportJob georeferenced(TileFormat format)
{
    ExportJob job;
    job.points = {{1, 0, 0, 37.0, 55.0}};
    job.format = format;
    return job;
}

}  // namespace

TEST(ProgressEstimate, RemainingTimeFollowsRecordedRuns)
{
    const struct {
        const char* name;
        std::span<const Report> trace;
        TileFormat format;
    } runs[] = {{"map, PNG tiles", kMapPng, TileFormat::Png}, {"photo, JPEG tiles", kPhotoJpeg, TileFormat::Jpeg}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        ProgressEstimate estimate(stageWeightsFor(georeferenced(run.format)));
        const double total = run.trace.back().seconds;
        int checked = 0;
        for (const Report& r : run.trace) {
            estimate.report(ExportStage::Reading, r.reading, r.seconds);
            estimate.report(ExportStage::Warping, r.warping, r.seconds);
            estimate.report(ExportStage::Tiles, r.tiles, r.seconds);
            const std::optional<double> left = estimate.remaining(r.seconds);
            // Nothing is said in the first two seconds.
            if (r.seconds < ProgressEstimate::kQuietSeconds) {
                EXPECT_FALSE(left.has_value()) << r.seconds;
                continue;
            }
            ASSERT_TRUE(left.has_value()) << r.seconds;
            // From a fifth of the run on, within 30 per cent of the time that was
            // really left, while there is a second or more to go.
            const double truth = total - r.seconds;
            if (r.seconds >= 0.2 * total && truth >= 1.0) {
                EXPECT_NEAR(*left, truth, 0.3 * truth) << "at " << r.seconds << " s of " << total;
                ++checked;
            }
        }
        EXPECT_GE(checked, 5);
        EXPECT_DOUBLE_EQ(estimate.fraction(), 1.0);
    }
}

TEST(ProgressEstimate, WeightsOfEveryKindOfJobAddUpToTheWholeRun)
{
    ExportJob withPage = georeferenced(TileFormat::Jpeg);
    withPage.page = PageSettings{};
    const ExportJob jobs[] = {georeferenced(TileFormat::Png), georeferenced(TileFormat::Jpeg), withPage, ExportJob()};
    for (const ExportJob& job : jobs) {
        const StageWeights w = stageWeightsFor(job);
        EXPECT_NEAR(w.reading + w.warping + w.tiles + w.page, 1.0, 1e-12);
        // A picture cut without points is not warped; a page costs only when written.
        EXPECT_EQ(w.warping == 0, job.points.empty());
        EXPECT_EQ(w.page > 0, job.page.has_value());
    }
}

TEST(ProgressEstimate, ShareDoneNeverFallsBack)
{
    ProgressEstimate estimate(stageWeightsFor(georeferenced(TileFormat::Png)));
    estimate.report(ExportStage::Warping, 0.5, 3);
    const double half = estimate.fraction();
    estimate.report(ExportStage::Warping, 0.4, 4);   // a late report of an earlier state
    EXPECT_DOUBLE_EQ(estimate.fraction(), half);
    EXPECT_FALSE(ProgressEstimate(stageWeightsFor(ExportJob())).remaining(10).has_value());   // nothing done yet
}
