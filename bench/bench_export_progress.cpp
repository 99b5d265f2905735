// Where an export run's time goes, stage by stage, and how well the window's
// remaining-time estimate follows it.
//
//   bench_export_progress PICTURE POINTS OUTDIR [png|jpeg|webp|webp-lossless] [levels=7] [page]
//
// Runs the export of PICTURE with its point file into OUTDIR (emptied first)
// and records every progress report with its time. Prints:
//  - the trace, thinned to about 40 lines (TRACE=all: every report): seconds
//    and each stage's share done;
//  - each stage's share of the time, fitted to the trace by least squares
//    (seconds = sum of weight x share done over the stages), next to the
//    weights the program uses (stageWeightsFor);
//  - the estimate of the remaining time against the truth at each report from
//    20 % of the run on: its worst error, in per cent of the truth.
// Use the pictures of bench/tile_compare.sh (KEEP=1 keeps them).
#include "engine/export/export_runner.h"
#include "engine/io/gdal_setup.h"
#include "engine/points/point_files.h"
#include "engine/export/progress_estimate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

using namespace tessaryx;

namespace {

struct Sample {
    double seconds;
    std::array<double, 4> done;   // reading, warping, tiles, page
    ExportStage stage;
    double fraction;
};

class TraceSink : public ProgressSink {
public:
    TraceSink() { m_clock.start(); }
    void stageProgress(ExportStage stage, double fraction) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done[size_t(stage)] = fraction;
        m_samples.push_back({double(m_clock.nsecsElapsed()) / 1e9, m_done, stage, fraction});
    }
    std::vector<Sample> samples() const { return m_samples; }
    double seconds() const { return double(m_clock.nsecsElapsed()) / 1e9; }

private:
    std::mutex m_mutex;
    QElapsedTimer m_clock;
    std::array<double, 4> m_done{0, 0, 0, 0};
    std::vector<Sample> m_samples;
};

// Least squares without a constant: seconds = sum of w[i] * done[i]; stages
// that never moved get 0. Gaussian elimination on the normal equations.
std::array<double, 4> fitWeights(const std::vector<Sample>& samples)
{
    std::array<std::array<double, 5>, 4> m{};
    for (const Sample& s : samples)
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j)
                m[size_t(i)][size_t(j)] += s.done[size_t(i)] * s.done[size_t(j)];
            m[size_t(i)][4] += s.done[size_t(i)] * s.seconds;
        }
    for (int i = 0; i < 4; ++i)
        if (m[size_t(i)][size_t(i)] == 0)
            m[size_t(i)][size_t(i)] = 1;   // a stage without reports: its weight stays 0
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(m[size_t(r)][size_t(c)]) > std::fabs(m[size_t(pivot)][size_t(c)]))
                pivot = r;
        std::swap(m[size_t(c)], m[size_t(pivot)]);
        for (int r = 0; r < 4; ++r) {
            if (r == c)
                continue;
            const double f = m[size_t(r)][size_t(c)] / m[size_t(c)][size_t(c)];
            for (int k = c; k < 5; ++k)
                m[size_t(r)][size_t(k)] -= f * m[size_t(c)][size_t(k)];
        }
    }
    std::array<double, 4> w{};
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        w[size_t(i)] = std::max(0.0, m[size_t(i)][4] / m[size_t(i)][size_t(i)]);
        sum += w[size_t(i)];
    }
    for (double& x : w)
        x = sum > 0 ? x / sum : 0;
    return w;
}

// The worst error of the remaining time from 20 % of the run on, in per cent.
double worstError(const std::vector<Sample>& samples, double total, const StageWeights& weights, double* at)
{
    ProgressEstimate estimate(weights);
    double worst = 0;
    for (const Sample& s : samples) {
        estimate.report(s.stage, s.fraction, s.seconds);
        const double truth = total - s.seconds;
        if (s.seconds < 0.2 * total || truth < 1.0)
            continue;
        const auto left = estimate.remaining(s.seconds);
        if (!left)
            continue;
        const double error = std::fabs(*left - truth) / truth * 100;
        if (error > worst) {
            worst = error;
            *at = s.seconds / total * 100;
        }
    }
    return worst;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: bench_export_progress PICTURE POINTS OUTDIR [png|jpeg|webp|webp-lossless] [levels=7] [page]\n");
        return 2;
    }
    initGdal(QString());
    ExportJob job;
    job.picturePath = args[1];
    PointFileSink sink;
    sink.clear = [&] { job.points.clear(); };
    sink.onRecord = [] {};
    sink.append = [&](const ControlPoint& p) { job.points.push_back(p); };
    if (!loadPoints(args[2], sink)) {
        std::fprintf(stderr, "cannot read the points %s\n", qPrintable(args[2]));
        return 1;
    }
    job.outputDir = QDir(args[3]).absolutePath();
    QDir(job.outputDir).removeRecursively();
    const QString format = args.size() > 4 ? args[4] : QString();
    job.format = format == QLatin1String("jpeg")            ? TileFormat::Jpeg
                 : format.startsWith(QLatin1String("webp")) ? TileFormat::Webp
                                                            : TileFormat::Png;
    job.lossless = format == QLatin1String("webp-lossless");
    job.levelCount = args.size() > 5 ? args[5].toInt() : 7;
    job.nameMask = QStringLiteral("%z/%x/%y");
    if (args.size() > 6 && args[6] == QLatin1String("page")) {
        const QString page = QCoreApplication::applicationDirPath() + QStringLiteral("/../app/map-template.html");
        job.page = PageSettings{job.outputDir + QStringLiteral("/map.html"), page, QStringLiteral("bench"), {},
                                MapType::None, {}};
    }

    TraceSink trace;
    CancelToken token;
    try {
        runExport(job, trace, token);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export failed: %s\n", e.what());
        return 1;
    }
    const double total = trace.seconds();
    const std::vector<Sample> samples = trace.samples();

    std::printf("# seconds reading warping tiles page  (%zu reports, %.2f s in all)\n", samples.size(), total);
    // TRACE=all prints every report.
    const bool all = qEnvironmentVariable("TRACE") == QLatin1String("all");
    const size_t step = all ? 1 : std::max<size_t>(1, samples.size() / 40);
    for (size_t i = 0; i < samples.size(); i += step) {
        const Sample& s = samples[i];
        std::printf("%.3f %.4f %.4f %.4f %.4f\n", s.seconds, s.done[0], s.done[1], s.done[2], s.done[3]);
    }
    const std::array<double, 4> fitted = fitWeights(samples);
    const StageWeights used = stageWeightsFor(job);
    std::printf("# weights   reading warping tiles page\n");
    std::printf("# fitted    %.3f   %.3f   %.3f %.3f\n", fitted[0], fitted[1], fitted[2], fitted[3]);
    std::printf("# program   %.3f   %.3f   %.3f %.3f\n", used.reading, used.warping, used.tiles, used.page);
    double at = 0;
    const double worst = worstError(samples, total, used, &at);
    std::printf("# remaining time from 20 %% on, program's weights: worst error %.1f %% (at %.0f %% of the run)\n",
                worst, at);
    const double fittedWorst =
        worstError(samples, total, StageWeights{fitted[0], fitted[1], fitted[2], fitted[3]}, &at);
    std::printf("# remaining time from 20 %% on, fitted weights:  worst error %.1f %% (at %.0f %% of the run)\n",
                fittedWorst, at);
    return 0;
}
