/*
 * Fetches map tiles over HTTP for one URL template at a time, with an optional disk cache under
 * the network manager and an in-memory cache of decoded images counted one per tile. request
 * replaces the queue with the tiles a view still lacks, and startNext keeps at most m_maxParallel
 * replies running. finished decodes each reply into memory and emits tileReady, or emits
 * tileFailed. Each reply carries the generation it was started under, so replies for a template
 * replaced by setSource are dropped. A network failure or a refusing server marks the source
 * unavailable, emits one note and holds requests off for m_holdOffMs, while a tile that is merely
 * missing is remembered and not asked for again.
 */
#include "app/map/tile_fetcher.h"

#include "app/main/app_info.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace tessaryx {

namespace {

// Tiles a view may still want to go back to; about 64 MB of 256 x 256 ARGB.
constexpr int kMemoryTiles = 256;
// Disk cache limit: 256 MiB.
constexpr qint64 kDiskCacheBytes = 256LL * 1024 * 1024;
// Status-bar notes for the two kinds of outage; the second takes the HTTP status as %1.
const QString kUnavailable = QStringLiteral("Подложка недоступна: нет связи с сервером тайлов");
const QString kServerRefuses = QStringLiteral("Подложка недоступна: сервер тайлов отвечает ошибкой %1");
// A tile that does not come within this time counts as failed: no hang.
constexpr int kTransferTimeoutMs = 15000;

bool isNetworkFailure(QNetworkReply::NetworkError error)
{
    // The server or the network, not one tile: stop asking for a while.
    return error == QNetworkReply::ConnectionRefusedError || error == QNetworkReply::RemoteHostClosedError ||
           error == QNetworkReply::HostNotFoundError || error == QNetworkReply::TimeoutError ||
           error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TemporaryNetworkFailureError ||
           error == QNetworkReply::NetworkSessionFailedError || error == QNetworkReply::UnknownNetworkError ||
           error == QNetworkReply::ProxyConnectionRefusedError || error == QNetworkReply::ProxyNotFoundError ||
           error == QNetworkReply::ProxyTimeoutError || error == QNetworkReply::SslHandshakeFailedError;
}

}  // namespace

bool isValidTileUrlTemplate(const QString& urlTemplate)
{
    // The template is filled with a sample key and parsed strictly. It also needs an http or https
    // scheme, a host and all three placeholders, so a template that parses but lacks {y} is
    // refused.
    const QUrl url(tileUrl(urlTemplate, TileKey{1, 2, 3}), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty() && urlTemplate.contains(QLatin1String("{z}")) &&
           urlTemplate.contains(QLatin1String("{x}")) && urlTemplate.contains(QLatin1String("{y}"));
}

QString tileUrl(const QString& urlTemplate, const TileKey& key)
{
    // Every occurrence of each placeholder is replaced; all other text is kept as is.
    QString url = urlTemplate;
    url.replace(QLatin1String("{z}"), QString::number(key.z));
    url.replace(QLatin1String("{x}"), QString::number(key.x));
    url.replace(QLatin1String("{y}"), QString::number(key.y));
    return url;
}

TileFetcher::TileFetcher(const QString& cacheDir, QObject* parent)
    : QObject(parent),
      m_network(new QNetworkAccessManager(this)),
      m_userAgent(QStringLiteral("Tessaryx/%1 (+%2)").arg(programVersion(), kCompanyUrl).toUtf8())
{
    // Each tile costs 1 in the memory cache, so this cap is a tile count.
    m_memory.setMaxCost(kMemoryTiles);
    m_network->setTransferTimeout(kTransferTimeoutMs);
    // An empty cacheDir means no disk cache. Otherwise the directory is created if missing, and
    // the cache goes to the network manager as its parent.
    if (!cacheDir.isEmpty()) {
        QDir().mkpath(cacheDir);
        auto* cache = new QNetworkDiskCache(m_network);
        cache->setCacheDirectory(cacheDir);
        cache->setMaximumCacheSize(kDiskCacheBytes);
        m_network->setCache(cache);
    }
    // Every reply of this manager ends in finished, which looks it up in m_running.
    connect(m_network, &QNetworkAccessManager::finished, this, &TileFetcher::finished);
}

TileFetcher::~TileFetcher()
{
    // Replies still running would report into a half-destroyed object.
    const auto running = m_running.keys();
    // m_running is emptied before aborting, so a finished call that still arrives finds no entry
    // and returns.
    m_running.clear();
    for (QNetworkReply* reply : running) {
        reply->disconnect(this);
        reply->abort();
    }
}

void TileFetcher::setSource(const QString& urlTemplate)
{
    // Setting the same template keeps the caches and the running work.
    if (urlTemplate == m_source)
        return;
    m_source = urlTemplate;
    // A new generation empties the queue, the memory and the set of missing tiles, all of which
    // belong to the old template.
    ++m_generation;
    m_queue.clear();
    m_memory.clear();
    m_missing.clear();
    // Running replies of the old source finish unseen.
    for (auto it = m_running.begin(); it != m_running.end(); ++it)
        it.key()->setProperty("generation", QVariant::fromValue<qulonglong>(0));
    // The new source starts out available, which ends any hold-off.
    if (m_unavailable) {
        m_unavailable = false;
        emit available();
    }
}

QImage TileFetcher::cached(const TileKey& key) const
{
    const QImage* image = m_memory.object(key);
    // Gives a null image when the tile is not in memory; QImage copies share their data.
    return image ? *image : QImage();
}

void TileFetcher::request(const QList<TileKey>& wanted)
{
    // The previous queue is dropped, so only the tiles of the latest call are wanted, in its
    // order. Tiles in memory, already queued, known missing or running are skipped; the running
    // check scans the tile keys of the running replies.
    m_queue.clear();
    if (!isValidTileUrlTemplate(m_source))
        return;
    for (const TileKey& key : wanted) {
        if (m_memory.contains(key) || m_queue.contains(key) || m_missing.contains(key))
            continue;
        bool running = false;
        for (const TileKey& r : std::as_const(m_running))
            running = running || r == key;
        if (!running)
            m_queue.append(key);
    }
    startNext();
}

bool TileFetcher::holdingOff() const
{
    // Holding off lasts m_holdOffMs from the latest failure, and only while the source is marked
    // unavailable.
    return m_unavailable && m_failedAt.isValid() && m_failedAt.elapsed() < m_holdOffMs;
}

void TileFetcher::startNext()
{
    if (holdingOff()) {
        // Quiet while the server is away: the view keeps its grey tiles.
        const QList<TileKey> dropped = m_queue;
        m_queue.clear();
        for (const TileKey& key : dropped)
            emit tileFailed(key);
        return;
    }
    // At most m_maxParallel replies run at once; the rest wait in queue order.
    while (m_running.size() < m_maxParallel && !m_queue.isEmpty()) {
        const TileKey key = m_queue.takeFirst();
        QNetworkRequest request{QUrl(tileUrl(m_source, key))};
        request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
        // A tile on disk is served from the cache rather than the network, and fetched tiles are
        // saved to it.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, true);
        QNetworkReply* reply = m_network->get(request);
        // The generation tag lets finished tell this template's replies from older ones.
        reply->setProperty("generation", QVariant::fromValue<qulonglong>(m_generation));
        m_running.insert(reply, key);
    }
}

void TileFetcher::finished(QNetworkReply* reply)
{
    // The reply is freed later on every path through this method.
    reply->deleteLater();
    const auto it = m_running.find(reply);
    // A reply not in m_running is ignored.
    if (it == m_running.end())
        return;
    const TileKey key = it.value();
    m_running.erase(it);
    // A stale reply still frees a slot, so the queue moves on.
    if (reply->property("generation").toULongLong() != m_generation) {
        startNext();
        return;
    }
    const QNetworkReply::NetworkError error = reply->error();
    QImage image;
    if (error == QNetworkReply::NoError)
        image.loadFromData(reply->readAll());
    if (!image.isNull()) {
        // Stored in premultiplied ARGB, the format QPainter draws fastest, at cost 1.
        m_memory.insert(key, new QImage(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)), 1);
        if (m_unavailable) {
            m_unavailable = false;
            emit available();
        }
        emit tileReady(key);
    } else {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A refusal or a server error is the server's answer to every tile, not
        // to this one: said once and not asked again for a while, like a
        // network that is away. A tile the server lacks (404) is only that tile.
        const bool serverRefuses = status == 401 || status == 403 || status == 429 || status >= 500;
        // Each such failure restarts the hold-off clock; the note is emitted only on the change to
        // unavailable.
        if (isNetworkFailure(error) || serverRefuses) {
            m_failedAt.start();
            if (!m_unavailable) {
                m_unavailable = true;
                emit unavailable(serverRefuses ? kServerRefuses.arg(status) : kUnavailable);
            }
        } else {
            m_missing.insert(key);  // 404 and the like, or no picture in the answer
        }
        // Every failure, of either kind, emits tileFailed.
        emit tileFailed(key);
    }
    // A finished reply frees a slot for the next queued tile.
    startNext();
}

}  // namespace tessaryx
