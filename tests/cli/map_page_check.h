#pragma once
// The exported map page opened from disk in headless Chromium, for the tests
// that check that a page's tiles really load (the command-line tool's and the
// installed tool's).
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <set>
#include <string>

namespace tessaryx::cli_test {

inline const QString kChromium = QStringLiteral("/usr/bin/chromium");

// Loads the page headless and returns the DOM as the page's scripts left it.
inline QString dumpDom(const QString& page, QString* err)
{
    QTemporaryDir profile;
    QProcess p;
    p.start(kChromium, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                        "--disable-background-networking", "--disable-component-update", "--disable-sync",
                        "--user-data-dir=" + profile.path(), "--virtual-time-budget=5000",
                        // large enough for the whole sample layer at its start zoom
                        "--window-size=1600,1400", "--dump-dom", QUrl::fromLocalFile(page).toString()});
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
    }
    *err = QString::fromUtf8(p.readAllStandardError()).right(2000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The lines of the page's <pre id="id"> list; the template's test hooks list the
// tiles that loaded in "tx-loaded-tiles" and every tile asked for in
// "tx-requested-tiles".
inline std::set<QString> listedIn(const QString& dom, const QString& id)
{
    const QRegularExpression re(QStringLiteral("<pre id=\"%1\"[^>]*>([^<]*)</pre>").arg(id));
    const QRegularExpressionMatch m = re.match(dom);
    std::set<QString> names;
    if (m.hasMatch())
        for (QString line : m.captured(1).split('\n', Qt::SkipEmptyParts)) {
            // The dump writes the list's text as HTML: a tile folder may hold < > &.
            line.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
                .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
                .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            names.insert(line);
        }
    return names;
}

// The tiles the page asked for ("tx-requested-tiles") that are not among the
// files written; empty when the page kept to what the export wrote.
inline std::set<QString> requestedButNotWritten(const QString& dom, const std::set<QString>& written)
{
    std::set<QString> extra;
    for (const QString& tile : listedIn(dom, QStringLiteral("tx-requested-tiles")))
        if (!written.count(tile))
            extra.insert(tile);
    return extra;
}

// A list of tiles as one readable line, for a failed comparison.
inline std::string joined(const std::set<QString>& tiles)
{
    QStringList list(tiles.begin(), tiles.end());
    return list.join(QStringLiteral(" ")).toStdString();
}

// Whether the browser is there; the page checks skip without it.
inline bool haveChromium() { return QFileInfo(kChromium).isExecutable(); }

}  // namespace tessaryx::cli_test
