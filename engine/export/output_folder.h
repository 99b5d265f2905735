#pragma once
// The files and folders one run writes under its output folder. Every name is
// checked before anything is written; then the folder is opened and locked for
// the run, and every folder and file is made relative to that open folder, one
// component at a time and never through a symbolic link, so nothing swapped in
// after the checks leads the run elsewhere. A file is written under a
// temporary name in the run's work folder and renamed into place without
// replacing anything; a file the run replaces (asked for) is first moved aside
// into the work folder and listed in a journal there, so that a cancel or a
// failure puts it back, and the next run into the folder does so after a kill.
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <vector>

namespace tessaryx {

class ExportError;

class OutputFolder {
public:
    // dir relative to the current folder or absolute; "\" and "/" separate.
    // Throws ExportError for an empty dir (it would name the current folder).
    explicit OutputFolder(const QString& dir);
    // Undoes a run that neither committed nor undid (an exception on the way).
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // The absolute, cleaned output folder.
    const QString& path() const { return m_path; }
    // The absolute, cleaned path of a name; a relative name is taken inside the
    // folder. Throws ExportError when the result lies outside the folder.
    QString fileInside(const QString& name) const;
    // Throws ExportError when an absolute path lies outside the folder.
    void checkInside(const QString& absolutePath) const;
    // Throws ExportError when a folder on the way from the output folder to the
    // file, or the file itself, is a symbolic link; otherwise tells whether the
    // file exists. Not thread-safe: for the checks before a run.
    bool checkTarget(const QString& file);
    // Whether a file (or a link) of that name exists.
    static bool exists(const QString& file);

    // For the checks before a run: when the folder exists, locks it (refused
    // with msg::FolderInUse while another run holds it) and puts back what a
    // killed run left moved aside. Creates nothing. Throws ExportError.
    void lockExisting();
    // For the run itself: creates the folder when it is missing, locks it and
    // puts back what a killed run left. overwrite: a file already carrying a
    // name the run writes is replaced (kept aside until the run ends);
    // otherwise such a file is an error. replacing: the files the checks found
    // (absolute paths), listed in the journal at once. Throws ExportError.
    void open(bool overwrite, const QStringList& replacing = {});

    // Creates the missing folders of the file's folder; throws ExportError.
    void makeFolderOf(const QString& file);
    enum class Kind { Tile, Page };
    // Writes the bytes as the file (its folders made as needed): a temporary
    // name, then renamed into place. Thread-safe; throws ExportError, whose
    // message names the file as a tile or as a file.
    void writeFile(const QString& file, const QByteArray& bytes, Kind kind = Kind::Tile);

    // The run is done: the files kept aside are dropped. False when some
    // stayed (they are removed by the next run into the folder).
    bool commit();
    // The run stops early: the replaced files are put back and what the run
    // created is removed, files first, then folders, newest first. False when
    // something stayed (a journal left behind is finished by the next run).
    bool undo();

    QStringList createdFiles() const;
    QStringList createdFolders() const;  // newest first
    // Bytes of the replaced files kept aside so far.
    qint64 keptBytes() const { return m_keptBytes.load(); }

    // The name of the work folder (at the folder's top) and its journal.
    static const QString& workFolderName();
    static const QString& journalName();

private:
    struct Target;
    Target target(const QString& file, bool create);
    int openDir(const QString& relativeDir, bool create);
    int removeEntry(const QString& path, int flags);
    void ensureWork();
    void keepAside(const Target& t, Kind kind);
    ExportError writeFailure(const QString& file, int error, Kind kind) const;
    void writeJournal(const QByteArray& records);
    bool restoreJournal(int work);
    bool cleanWork(int work, const QString& name);
    void recover();
    void writeOutside(const QString& file, const QByteArray& bytes, Kind kind);
    QString relative(const QString& file) const;
    QString absolute(const QString& relative) const;

    QString m_path;
    QByteArray m_pathBytes;
    int m_root = -1;
    bool m_overwrite = false;
    bool m_finished = false;

    mutable std::mutex m_mutex;
    int m_work = -1;
    QString m_workName;
    int m_journal = -1;
    QHash<QString, int> m_planned;       // file -> its kept name's number
    QStringList m_plannedOrder;
    QSet<QString> m_keptFiles;           // files already moved aside
    int m_nextKept = 0;
    std::atomic<qint64> m_keptBytes{0};
    std::atomic<int> m_nextTemporary{0};
    QSet<QString> m_reservedTop;         // top names the run's own files use
    QStringList m_createdFiles;          // absolute
    QStringList m_createdFolders;        // absolute, newest first
    QStringList m_madeForFolder;         // the output folder and its parents made by the run
    QSet<QString> m_checkedFolders;
};

}  // namespace tessaryx
