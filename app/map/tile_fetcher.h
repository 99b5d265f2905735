#pragma once
// TileFetcher: the reference map's raster tiles from an XYZ tile server, as
// the services' terms ask — the program's own User-Agent, at most two
// requests at a time, a disk cache that keeps to the server's expiry — and
// quiet when the server cannot be reached: failures come back as one signal
// per tile and one note while the server is unavailable, and no request goes
// out for a while after the network failed.
#include <QCache>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QObject>
#include <QString>

#include <cstdint>

class QNetworkAccessManager;
class QNetworkReply;

namespace tessaryx {

struct TileKey {
    int z = 0;
    int x = 0;
    int y = 0;
    bool operator==(const TileKey&) const = default;
};

inline size_t qHash(const TileKey& k, size_t seed = 0)
{
    return ::qHash((quint64(quint32(k.z)) << 56) ^ (quint64(quint32(k.x)) << 28) ^ quint64(quint32(k.y)), seed);
}

// Whether a tile address template can be used: http or https with {z}, {x}
// and {y} each present.
bool isValidTileUrlTemplate(const QString& urlTemplate);
// The address of one tile: {z}, {x} and {y} replaced.
QString tileUrl(const QString& urlTemplate, const TileKey& key);

class TileFetcher : public QObject {
    Q_OBJECT
public:
    // cacheDir: the disk cache's folder (created when missing); empty for no
    // disk cache (tests).
    explicit TileFetcher(const QString& cacheDir, QObject* parent = nullptr);
    ~TileFetcher() override;

    // Sets the tile address template; an invalid one fetches nothing. Drops
    // the tiles in memory and the queue.
    void setSource(const QString& urlTemplate);
    QString source() const { return m_source; }

    // "Tessaryx/1.0.0.0 (+address)" unless set otherwise.
    void setUserAgent(const QByteArray& userAgent) { m_userAgent = userAgent; }
    QByteArray userAgent() const { return m_userAgent; }
    int maxParallel() const { return m_maxParallel; }
    // How long no request goes out after the server could not be reached.
    void setHoldOff(int milliseconds) { m_holdOffMs = milliseconds; }

    // A tile already in memory, or a null image.
    QImage cached(const TileKey& key) const;
    // The tiles the view wants now, the most wanted first: what is in memory
    // is not asked for again; queued tiles no longer wanted are dropped
    // (running requests finish and land in memory).
    void request(const QList<TileKey>& wanted);
    int pendingCount() const { return static_cast<int>(m_queue.size()); }
    int runningCount() const { return static_cast<int>(m_running.size()); }

signals:
    void tileReady(const tessaryx::TileKey& key);
    void tileFailed(const tessaryx::TileKey& key);
    // The server became unavailable (reason in Russian) or answered again.
    void unavailable(const QString& reason);
    void available();

private:
    void startNext();
    void finished(QNetworkReply* reply);
    bool holdingOff() const;

    QNetworkAccessManager* m_network = nullptr;
    QString m_source;
    QByteArray m_userAgent;
    int m_maxParallel = 2;
    int m_holdOffMs = 15000;
    QList<TileKey> m_queue;
    QHash<QNetworkReply*, TileKey> m_running;
    QCache<TileKey, QImage> m_memory;
    QSet<TileKey> m_missing;  // the server has no such tile: not asked again

    bool m_unavailable = false;
    QElapsedTimer m_failedAt;
    uint64_t m_generation = 0;  // a new source ignores the old one's replies
};

}  // namespace tessaryx
