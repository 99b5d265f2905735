#pragma once
// The files and folders one run writes under its output folder: every name is
// checked before anything is written, every file is written under a temporary
// name beside it and then renamed, and what the run created is remembered so
// that a cancel or a failure removes exactly that.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <mutex>

namespace tessaryx {

class OutputFolder {
public:
    // dir relative to the current folder or absolute; "\" and "/" separate.
    explicit OutputFolder(const QString& dir);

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

    // Creates the missing folders of the file's folder; throws ExportError. The
    // first time a folder that already existed is used, the temporary files
    // that runs which were killed left in it are removed.
    void makeFolderOf(const QString& file);
    // Writes the bytes as the file: a temporary name in its folder, then
    // renamed over the name. Thread-safe; throws ExportError.
    void writeFile(const QString& file, const QByteArray& bytes);
    // Notes a file written by other means (the page) as created by the run.
    void noteCreated(const QString& file);

    // Removes what the run created, files first, then folders, newest first.
    // False when something stayed.
    bool removeCreated();
    QStringList createdFiles() const;
    QStringList createdFolders() const;

    // The temporary name a file is written under.
    static QString temporaryName(const QString& file);

private:
    void removeLeftovers(const QString& folder);

    QString m_path;
    mutable std::mutex m_mutex;
    QStringList m_createdFiles;
    QStringList m_createdFolders;  // newest first
    QSet<QString> m_checkedFolders;
    QSet<QString> m_readyFolders;
};

}  // namespace tessaryx
