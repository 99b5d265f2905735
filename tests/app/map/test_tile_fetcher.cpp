// The reference map's tiles from a tile server on the loopback address.
#include "app/map/tile_fetcher.h"
#include "tile_server.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tessaryx;
using tessaryx::test::TileServer;
using tessaryx::test::tileColour;

namespace {

// Waits until every key has come back, ready or failed.
bool waitFor(TileFetcher& fetcher, int count, QSignalSpy& ready, QSignalSpy& failed, int ms = 10000)
{
    // Waits with QTest::qWait so the event loop keeps running and network replies are delivered;
    // it gives up after ms milliseconds of wall time.
    QElapsedTimer clock;
    clock.start();
    while (ready.count() + failed.count() < count && clock.elapsed() < ms)
        QTest::qWait(10);
    // Success needs both enough signals and no request still running, so nothing is left in flight
    // to disturb the next step of a test.
    return ready.count() + failed.count() >= count && fetcher.runningCount() == 0;
}

// The cases expect a template to need an http or https scheme and all three of {z}, {x} and {y}.
// The last check expects every occurrence to be replaced, so the {z} in the query string also
// becomes 3.
TEST(TileUrl, TemplatesAndAddresses)
{
    const struct {
        const char* url;
        bool valid;
    } cases[] = {
        {"https://tile.openstreetmap.org/{z}/{x}/{y}.png", true},
        {"http://127.0.0.1:8080/tiles/{z}/{y}/{x}", true},
        {"https://example.com/{z}/{x}.png", false},  // no {y}
        {"ftp://example.com/{z}/{x}/{y}.png", false},
        {"file:///tmp/{z}/{x}/{y}.png", false},
        {"{z}/{x}/{y}.png", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidTileUrlTemplate(QString::fromUtf8(c.url)), c.valid) << c.url;
    EXPECT_EQ(tileUrl(QStringLiteral("http://h/{z}/{x}/{y}.png?z={z}"), TileKey{3, 4, 5}),
              QStringLiteral("http://h/3/4/5.png?z=3"));
}

TEST(TileFetcher, FetchesTheTilesAskedForUnderItsOwnName)
{
    TileServer server;
    TileFetcher fetcher(QString{});
    fetcher.setSource(server.urlTemplate());
    QSignalSpy ready(&fetcher, &TileFetcher::tileReady);
    QSignalSpy failed(&fetcher, &TileFetcher::tileFailed);
    const QList<TileKey> keys{{2, 1, 3}, {2, 2, 1}, {5, 17, 9}};
    fetcher.request(keys);
    ASSERT_TRUE(waitFor(fetcher, 3, ready, failed));
    EXPECT_EQ(failed.count(), 0);
    for (const TileKey& k : keys) {
        const QImage tile = fetcher.cached(k);
        ASSERT_FALSE(tile.isNull());
        EXPECT_EQ(tile.size(), QSize(256, 256));
        EXPECT_EQ(tile.pixelColor(128, 128), tileColour(k.z, k.x, k.y)) << k.z << "/" << k.x << "/" << k.y;
    }
    // The three requests may reach the server in any order, so the paths are sorted before they
    // are compared.
    QList<QByteArray> sorted = server.paths;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (QList<QByteArray>{"/2/1/3.png", "/2/2/1.png", "/5/17/9.png"}));
    for (const QByteArray& agent : server.userAgents)
        EXPECT_TRUE(agent.startsWith("Tessaryx/")) << agent.constData();
    // In memory now: asking again sends nothing.
    fetcher.request(keys);
    // Any request that the repeat sent would reach the server within this wait; the count stays at
    // three.
    QTest::qWait(100);
    EXPECT_EQ(server.paths.size(), 3);
    // A tile the server does not have is asked for once, not at every repaint.
    fetcher.setSource(server.urlTemplate() + QStringLiteral("?nosuch"));
    // Three rounds of the same request give one path and one tileFailed: a key that already failed
    // is not asked for again.
    for (int round = 0; round < 3; ++round) {
        fetcher.request({TileKey{7, 7, 7}});
        QTest::qWait(100);
    }
    // The three tiles from the first request plus the single 7/7/7 attempt.
    EXPECT_EQ(server.paths.size(), 4);
    EXPECT_EQ(failed.count(), 1);
}

TEST(TileFetcher, AsksAtMostTwoAtATimeAndDropsWhatIsNoLongerWanted)
{
    TileServer server;
    server.delayMs = 150;
    TileFetcher fetcher(QString{});
    fetcher.setSource(server.urlTemplate());
    QSignalSpy ready(&fetcher, &TileFetcher::tileReady);
    QSignalSpy failed(&fetcher, &TileFetcher::tileFailed);
    QList<TileKey> first;
    for (int x = 0; x < 8; ++x)
        first << TileKey{3, x, 0};
    fetcher.request(first);
    // Right after request() only two of the eight are running; the other six wait.
    EXPECT_EQ(fetcher.runningCount(), 2);
    // The user scrolled on: the six still queued are not wanted any more.
    fetcher.request({TileKey{3, 0, 7}, TileKey{3, 1, 7}});
    // Four results: the two requests already running plus the two new keys. The six that were
    // still waiting never go out.
    ASSERT_TRUE(waitFor(fetcher, 4, ready, failed));
    // Each answer takes 150 ms, so 300 ms is long enough for any stray request to show up in the
    // server's counts.
    QTest::qWait(300);
    EXPECT_EQ(server.mostInFlight, 2);
    EXPECT_EQ(server.paths.size(), 4);
    // x = 5 was among the six dropped before they were sent.
    EXPECT_FALSE(server.paths.contains("/3/5/0.png"));
    EXPECT_FALSE(fetcher.cached({3, 1, 7}).isNull());
}

TEST(TileFetcher, TheDiskCacheKeepsToTheServersExpiry)
{
    TileServer server;
    const TileKey key{4, 3, 2};
    // With max-age=3600 the second fetcher finds the tile on disk, so the server is asked once.
    // With no-store nothing is kept, so both rounds reach the server.
    for (const QByteArray& control : {QByteArray("max-age=3600"), QByteArray("no-store")}) {
        server.cacheControl = control;
        server.paths.clear();
        // A fresh folder for each header value, so a tile stored under max-age cannot serve the
        // no-store rounds.
        QTemporaryDir dir;
        for (int round = 0; round < 2; ++round) {
            // A second fetcher: nothing in memory, the same cache folder (a new window).
            TileFetcher fetcher(dir.path());
            fetcher.setSource(server.urlTemplate());
            QSignalSpy ready(&fetcher, &TileFetcher::tileReady);
            QSignalSpy failed(&fetcher, &TileFetcher::tileFailed);
            fetcher.request({key});
            ASSERT_TRUE(waitFor(fetcher, 1, ready, failed));
            ASSERT_EQ(ready.count(), 1) << control.constData();
            EXPECT_EQ(fetcher.cached(key).pixelColor(0, 0), tileColour(4, 3, 2));
        }
        EXPECT_EQ(server.paths.size(), control == "no-store" ? 2 : 1) << control.constData();
    }
}

TEST(TileFetcher, AStoppedServerGivesOneQuietNoteAndNoHang)
{
    // Held through a unique_ptr so that reset() can destroy it partway through the test, closing
    // its listening socket.
    auto server = std::make_unique<TileServer>();
    const QString source = server->urlTemplate();
    TileFetcher fetcher(QString{});
    fetcher.setSource(source);
    QSignalSpy ready(&fetcher, &TileFetcher::tileReady);
    QSignalSpy failed(&fetcher, &TileFetcher::tileFailed);
    QSignalSpy away(&fetcher, &TileFetcher::unavailable);
    QSignalSpy back(&fetcher, &TileFetcher::available);
    fetcher.request({TileKey{1, 0, 0}});
    ASSERT_TRUE(waitFor(fetcher, 1, ready, failed));
    server.reset();  // the network is gone

    QList<TileKey> keys;
    for (int x = 0; x < 6; ++x)
        keys << TileKey{6, x, 1};
    QElapsedTimer clock;
    clock.start();
    fetcher.request(keys);
    // Seven results: the earlier ready tile plus six failures for the new keys.
    ASSERT_TRUE(waitFor(fetcher, 7, ready, failed));
    // Refused connections must fail fast; five seconds bounds the whole batch.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(failed.count(), 6);
    // Six failures produce a single unavailable signal, and it carries a non-empty message.
    EXPECT_EQ(away.count(), 1);
    EXPECT_FALSE(away.first().first().toString().isEmpty());
    EXPECT_TRUE(fetcher.cached({6, 0, 1}).isNull());

    // Within the hold-off nothing goes out at all: the failures come at once.
    fetcher.request({TileKey{6, 9, 9}});
    // Checked without waiting: the count goes from 6 to 7 before any event runs, so the failure
    // comes from within request() itself.
    EXPECT_EQ(failed.count(), 7);
    EXPECT_EQ(fetcher.runningCount(), 0);

    // The server is back and the hold-off over: tiles come again, the note goes.
    TileServer again;
    // A hold-off of zero lets the next request go out at once. The new server listens on a new
    // port, hence the new source.
    fetcher.setHoldOff(0);
    fetcher.setSource(again.urlTemplate());
    fetcher.request({TileKey{6, 9, 9}});
    // Nine results in all: 1 ready, 7 failed, then one more ready.
    ASSERT_TRUE(waitFor(fetcher, 9, ready, failed));
    EXPECT_EQ(ready.count(), 2);
    EXPECT_GE(back.count(), 1);
}

// A server that refuses (403) or fails (503) says so once, and is not asked
// again for every tile meanwhile.
TEST(TileFetcher, AServerThatRefusesIsNamedOnceAndLeftAlone)
{
    // With either status the server answers every request with that status and an empty body.
    for (const int status : {403, 503}) {
        TileServer server;
        server.answerStatus = status;
        TileFetcher fetcher(QString{});
        fetcher.setSource(server.urlTemplate());
        QSignalSpy ready(&fetcher, &TileFetcher::tileReady);
        QSignalSpy failed(&fetcher, &TileFetcher::tileFailed);
        QSignalSpy away(&fetcher, &TileFetcher::unavailable);
        QList<TileKey> keys;
        for (int x = 0; x < 6; ++x)
            keys << TileKey{5, x, 3};
        fetcher.request(keys);
        ASSERT_TRUE(waitFor(fetcher, 6, ready, failed));
        EXPECT_EQ(ready.count(), 0);
        EXPECT_EQ(away.count(), 1) << status;
        EXPECT_TRUE(away.first().first().toString().contains(QString::number(status)));
        // The first answers came back with the refusal; the rest were not asked.
        EXPECT_LE(server.paths.size(), 2) << status;
        // While the refusal holds, a new key fails at once without reaching the server.
        fetcher.request({TileKey{5, 9, 9}});
        EXPECT_EQ(failed.count(), 7);
        EXPECT_LE(server.paths.size(), 2);
    }
}

}  // namespace
