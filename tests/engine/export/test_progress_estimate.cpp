// The remaining time of an export run, fed with progress recorded from real
// runs: the benchmark's 8000 x 6000 map with PNG tiles and its photo with
// JPEG tiles, 7 levels (bench/bench_export_progress, reports thinned to one
// every 0.4 s; seconds, then the reading's, the warp's and the tiles' share done).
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
    {0.401, 1.0000, 0.0645, 0.0059},
    {0.807, 1.0000, 0.1290, 0.0589},
    {1.207, 1.0000, 0.1857, 0.1276},
    {1.608, 1.0000, 0.2363, 0.1865},
    {2.009, 1.0000, 0.2807, 0.2512},
    {2.410, 1.0000, 0.3358, 0.3101},
    {2.811, 1.0000, 0.4012, 0.3631},
    {3.212, 1.0000, 0.4541, 0.4436},
    {3.614, 1.0000, 0.5291, 0.4887},
    {4.014, 1.0000, 0.5946, 0.5672},
    {4.415, 1.0000, 0.6648, 0.6359},
    {4.815, 1.0000, 0.7354, 0.6948},
    {5.216, 1.0000, 0.8043, 0.7596},
    {5.617, 1.0000, 0.8751, 0.8184},
    {6.017, 1.0000, 0.9240, 0.8852},
    {6.418, 1.0000, 1.0000, 0.9725},
    {6.458, 1.0000, 1.0000, 1.0000},
};

const Report kPhotoJpeg[] = {
    {0.000, 0.0000, 0.0000, 0.0000},
    {0.404, 1.0000, 0.0645, 0.0000},
    {0.804, 1.0000, 0.1239, 0.0589},
    {1.205, 1.0000, 0.1935, 0.1521},
    {1.610, 1.0000, 0.2581, 0.2512},
    {2.011, 1.0000, 0.3226, 0.2915},
    {2.412, 1.0000, 0.3871, 0.3288},
    {2.813, 1.0000, 0.4516, 0.4004},
    {3.228, 1.0000, 0.5161, 0.5083},
    {3.629, 1.0000, 0.5911, 0.5672},
    {4.045, 1.0000, 0.6452, 0.6359},
    {4.445, 1.0000, 0.7097, 0.6811},
    {4.846, 1.0000, 0.7742, 0.7252},
    {5.246, 1.0000, 0.8387, 0.7655},
    {5.647, 1.0000, 0.9032, 0.8891},
    {6.048, 1.0000, 0.9671, 0.8901},
    {6.247, 1.0000, 1.0000, 1.0000},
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
