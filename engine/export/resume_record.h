#pragma once
// What lets a killed export go on where it stopped: a file at the top of the
// tile folder that names the job (a fingerprint of everything that decides
// the tiles' names and bytes) and lists each tile the run is about to create.
// A tile file is renamed into place whole, and a name the run creates did not
// exist when it started, so a listed name that exists afterwards is a tile
// that run completed. The file goes when the run is done.
#include "engine/export/export_job.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <mutex>
#include <optional>

namespace tessaryx {

// The job's fingerprint: the picture (path, size, time of change), the
// points and their system, the transformation, frame, levels, format,
// quality, tile size, grid, names, resampling and skipEmpty, and the
// program's version. Not the threads, the page or overwrite.
QByteArray jobFingerprint(const ExportJob& job);

class ResumeRecord {
public:
    ResumeRecord() = default;
    ~ResumeRecord();
    ResumeRecord(const ResumeRecord&) = delete;
    ResumeRecord& operator=(const ResumeRecord&) = delete;

    // ".tessaryx-resume", at the folder's top.
    static const QString& fileName();
    // The names (relative to the folder) an unfinished run of the job with
    // this fingerprint listed; nothing when the folder holds no record or
    // one of another job.
    static std::optional<QSet<QString>> read(const QString& folder, const QByteArray& fingerprint);

    // Begins a new record for the run (the names carried over from the run it
    // resumes first); the file is written with the first name. Throws
    // ExportError.
    void start(const QString& folder, const QByteArray& fingerprint, const QSet<QString>& carried);
    // Lists a name before its file is written. Thread-safe; a failed write
    // only costs a later resume that tile.
    void add(const QString& relativeName);
    // The run is done: the record goes.
    void finish();

private:
    int open();

    std::mutex m_mutex;
    int m_fd = -1;
    bool m_failed = false;
    QString m_path;
    QByteArray m_header;
};

}  // namespace tessaryx
