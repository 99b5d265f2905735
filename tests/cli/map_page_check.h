#pragma once
// The exported map page opened from disk in headless Chromium, for the tests
// that check that a page's tiles really load (the command-line tool's and the
// installed tool's).
#include <QFileInfo>
#include <QProcess>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <set>
#include <string>

namespace tessaryx::cli_test {

inline const QString kChromium = QStringLiteral("/usr/bin/chromium");

// Loads the page headless and returns the DOM as the page's scripts left it.
// Every host name but the loopback's resolves to nothing: a page's base maps
// on the internet are asked for, never reached.
inline const QString kNoInternet = QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1");
// The browser's window, large enough for the whole sample layer at its start zoom.
inline constexpr int kWindowWidth = 1600;
inline constexpr int kWindowHeight = 1400;

// Loads the page headless and returns the DOM as the page's scripts left it;
// with a screenshot file, saves the window as PNG there instead.
inline QString dumpDom(const QString& page, QString* err, const QString& screenshot = QString())
{
    QTemporaryDir profile;
    QProcess p;
    p.setWorkingDirectory(profile.path());
    p.start(kChromium, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                        "--disable-background-networking", "--disable-component-update", "--disable-sync",
                        kNoInternet, "--user-data-dir=" + profile.path(), "--virtual-time-budget=5000",
                        QStringLiteral("--window-size=%1,%2").arg(kWindowWidth).arg(kWindowHeight),
                        screenshot.isEmpty() ? QStringLiteral("--dump-dom") : QStringLiteral("--screenshot=") + screenshot,
                        QUrl::fromLocalFile(page).toString()});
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

// A tile server on 127.0.0.1 standing in for a base map: every GET is
// answered with a 256 x 256 PNG (pale blue or pale green in a chequer of x + y,
// a darker line along its top and left edges) and its path noted.
class LoopbackTileServer {
public:
    LoopbackTileServer()
    {
        static const char* const kScript = R"PY(
import http.server, struct, sys, zlib
log = open(sys.argv[1], 'a', buffering=1)
def png(r, g, b):
    line = lambda y: b'\x00' + b''.join(bytes((r * 3 // 4, g * 3 // 4, b * 3 // 4) if x < 2 or y < 2 else (r, g, b))
                                         for x in range(256))
    raw = b''.join(line(y) for y in range(256))
    chunk = lambda t, d: struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 256, 256, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
TILES = [png(196, 222, 240), png(214, 236, 200)]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        log.write(self.path + '\n')
        parts = [p for p in self.path.split('?')[0].split('/') if p]
        try:
            body = TILES[(int(parts[-2]) + int(parts[-1].split('.')[0])) % 2]
        except (ValueError, IndexError):
            body = TILES[0]
        self.send_response(200)
        self.send_header('Content-Type', 'image/png')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        if (python.isEmpty() || !m_dir.isValid())
            return;
        m_log = m_dir.filePath(QStringLiteral("requests.log"));
        m_process.start(python, {QStringLiteral("-c"), QString::fromUtf8(kScript), m_log});
        if (!m_process.waitForStarted(10000))
            return;
        while (m_port == 0 && m_process.state() == QProcess::Running && m_process.waitForReadyRead(10000))
            if (m_process.canReadLine())
                m_port = m_process.readLine().trimmed().toInt();
    }
    ~LoopbackTileServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    LoopbackTileServer(const LoopbackTileServer&) = delete;
    LoopbackTileServer& operator=(const LoopbackTileServer&) = delete;

    int port() const { return m_port; }  // 0: not running
    QString tileUrl() const { return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(m_port); }
    // The paths asked for so far, as "z/x/y" for the tile paths.
    std::set<QString> requests() const
    {
        std::set<QString> paths;
        QFile f(m_log);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    paths.insert(QString::fromUtf8(line).mid(1).remove(QStringLiteral(".png")));
        return paths;
    }
    // Forgets the paths asked for so far (the server appends to the same file).
    void clear() const
    {
        QFile f(m_log);
        if (f.exists())
            f.resize(0);
    }

private:
    QTemporaryDir m_dir;
    QString m_log;
    QProcess m_process;
    int m_port = 0;
};

// Whether the browser is there; the page checks skip without it.
inline bool haveChromium() { return QFileInfo(kChromium).isExecutable(); }

}  // namespace tessaryx::cli_test
