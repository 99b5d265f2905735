#pragma once
// Helpers shared by the tests of the installed tree: where the sources and the
// build are, and running a program to its end.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <ostream>

// Texts readable in GoogleTest's failure messages (found through QString's namespace).
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace tessaryx::install_test {

inline QString buildDir()
{
    const QString env = qEnvironmentVariable("TESSARYX_BUILD_DIR");
    // Run by hand: the test binaries live in <build>/tests.
    return env.isEmpty() ? QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section('/', 0, -3) : env;
}

inline QString sourceDir()
{
    const QString env = qEnvironmentVariable("TESSARYX_SOURCE_DIR");
    return env.isEmpty() ? QDir::cleanPath(buildDir() + QStringLiteral("/..")) : env;
}

inline const QString kAppId = QStringLiteral(TESSARYX_APP_ID);

struct ProcessResult {
    int exitCode = -1;
    bool finished = false;
    QString out;
    QString err;
};

// Runs program to its end; env replaces the environment when given.
inline ProcessResult run(const QString& program, const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), int timeoutMs = 240000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    ProcessResult r;
    if (!p.waitForStarted(30000)) {
        r.err = QStringLiteral("could not start ") + program;
        return r;
    }
    r.finished = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit;
    if (!r.finished) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace tessaryx::install_test
