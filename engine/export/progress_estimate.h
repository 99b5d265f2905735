#pragma once
// How far an export run has come and how long it still takes. The stages of a
// run cost very different amounts of time, and tiles are written while the
// picture is warped, so the run's share done is the stages' shares weighted by
// what each costs; the time left follows from the share done so far against
// the time spent.
#include "engine/export/export_job.h"
#include "engine/export/export_runner.h"

#include <optional>

namespace tessaryx {

// Each stage's part of a run's time, adding up to 1.
struct StageWeights {
    double reading = 0;
    double warping = 0;
    double tiles = 0;
    double page = 0;
};

// The weights measured on the benchmark pictures for a job like this one (its
// tile format, with or without control points, with or without a page).
StageWeights stageWeightsFor(const ExportJob& job);

class ProgressEstimate {
public:
    // No estimate is given before this many seconds: the first moments of a
    // run say little about the rest.
    static constexpr double kQuietSeconds = 2.0;

    explicit ProgressEstimate(const StageWeights& weights);

    // A stage's share done (as ProgressSink::stageProgress reports it), seconds
    // after the run started.
    void report(ExportStage stage, double fraction, double seconds);
    // The run's share done, 0..1.
    double fraction() const;
    // Seconds left at `seconds` after the start; nothing in the first
    // kQuietSeconds or before any measurable work was done.
    std::optional<double> remaining(double seconds) const;

private:
    StageWeights m_weights;
    double m_done[4] = {0, 0, 0, 0};
};

}  // namespace tessaryx
