#pragma once
// Runs one export job: reads the picture, warps it into the map's Mercator in
// bands of tile rows, writes the tiles of every level on all cores and the map
// page. Failures throw ExportError with the Russian message for the user.
#include "engine/export/cancel_token.h"
#include "engine/export/export_error.h"
#include "engine/export/export_job.h"
#include "engine/export/stage_times.h"

#include <QString>
#include <QStringList>

namespace tessaryx {

enum class ExportStage {
    Reading,  // opening the picture and planning the layer
    Warping,  // the picture into the map's Mercator (tiles are written meanwhile)
    Tiles,    // the tiles left once the warp has finished
    Page,     // the map page
};

// Hears how a run goes. The runner calls it from its own threads, one call at
// a time.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void stageStarted(ExportStage) {}
    // 0..1, never falling within a stage. Tiles: tiles done (written or left
    // out as empty) of the planned total; it may be reported before
    // stageStarted(Tiles), because tiles are written while the warp goes on.
    virtual void stageProgress(ExportStage, double) {}
    // After each tile file: its path, level and numbers, the tiles written so
    // far and the planned total.
    virtual void tileWritten(const QString&, int, int, int, int, int) {}
    // Files carry names the run would write (absolute paths) and the job does
    // not say to replace them. Called once, from the run's thread, before
    // anything is written; true replaces them. A sink that asks the user may
    // pause the run through its CancelToken meanwhile. False ends the run: as
    // cancelled when the CancelToken was cancelled, else with the error that
    // names the files.
    virtual bool replaceExisting(const QStringList&) { return false; }
};

struct ExportResult {
    bool cancelled = false;  // a cancelled run has removed exactly what it created
    int tilesWritten = 0;
    QString pagePath;        // empty when no page was written
    StageTimes times;        // where the processor time went, for benchmarks
};

// What a run of the job would do; for the dialog and tessaryx-tile before a run.
struct ExportPlan {
    int sourceZoom = -1;   // the level matching the picture's detail; maxZoom without points
    int maxZoom = -1;      // the most detailed level cut
    int levelCount = 0;    // levels cut from maxZoom down
    int tileCount = 0;     // tiles of those levels; skipEmpty may leave some out
    int pictureWidth = 0;  // the whole picture, before the frame
    int pictureHeight = 0;
};

// Throws ExportError when the job cannot run (picture, points, levels, names, size).
ExportPlan planExport(const ExportJob& job);
// The files that already carry a name the run would write (tiles and page),
// as absolute paths; a run replaces them only with job.overwrite or when its
// sink says so (ProgressSink::replaceExisting).
QStringList existingTileFiles(const ExportJob& job);
// Whether the job's tile folder holds what a killed or crashed run of this
// same job left (see resume_record.h): job.resume then keeps the tiles it
// completed. Reads a small file; throws nothing.
bool hasUnfinishedRun(const ExportJob& job);
// Runs the job. On failure it removes exactly the files and folders it created
// and throws ExportError (std::bad_alloc when memory ran out); after a cancel
// it does the same and returns cancelled = true.
ExportResult runExport(const ExportJob& job, ProgressSink& sink, CancelToken& cancel);

}  // namespace tessaryx
