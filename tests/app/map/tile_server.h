/*
 * Runs a small HTTP server on the loopback address for tests, drawing each tile in a single colour
 * so a test can tell which tile it received. Connections accepted by the QTcpServer feed read(),
 * which gathers one request header per socket, records its path and User-Agent, and counts the
 * requests in flight. A single-shot timer of delayMs then calls answer(), which writes either a
 * 200 with the PNG, or a 404 or answerStatus reply with an empty body. The public fields serve
 * both as settings read when answering and as records the tests inspect afterwards.
 */
#pragma once
// A tile server on the loopback address for the tests: answers
// GET /<z>/<x>/<y>.png with a 256 x 256 PNG of the colour tileColour(z, x, y),
// counts what it was asked and how many requests it held at once, and can
// answer slowly or with any Cache-Control header.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace tessaryx::test {

inline QColor tileColour(int z, int x, int y)
{
    // Each channel depends on one coordinate; for example, (4, 3, 2) gives red 180, green 220 and
    // blue 210.
    return QColor((z * 40 + 20) % 256, (x * 70 + 10) % 256, (y * 90 + 30) % 256);
}

class TileServer : public QObject {
public:
    TileServer()
    {
        // No port is given, so the system picks a free one; urlTemplate reads it back.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        });
    }
    QString urlTemplate() const
    {
        return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(m_server.serverPort());
    }
    void stop()
    {
        m_server.close();
        // Sockets returned by nextPendingConnection are children of the server, which is how they
        // are found here.
        for (QTcpSocket* s : m_server.findChildren<QTcpSocket*>())
            s->abort();
    }

    int delayMs = 0;
    int answerStatus = 200;  // answered to every request when not 200
    QByteArray cacheControl = "max-age=3600";
    QList<QByteArray> paths;        // in the order asked
    QList<QByteArray> userAgents;
    int inFlight = 0;
    int mostInFlight = 0;

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        // Only the header block matters for a GET. Until its blank line arrives, the bytes wait in
        // the buffer for this socket.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        buffer.remove(0, end + 4);
        const QList<QByteArray> lines = head.split('\n');
        // The path is the second word of the request line, for example /2/1/3.png.
        const QByteArray path = lines.value(0).split(' ').value(1);
        QByteArray agent;
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("user-agent:"))
                agent = line.mid(11).trimmed();
        paths << path;
        userAgents << agent;
        // inFlight rises on arrival and falls when the delayed reply fires, so mostInFlight
        // records the largest number of overlapping requests.
        mostInFlight = std::max(mostInFlight, ++inFlight);
        // The reply is skipped if the socket has been destroyed before the timer fires.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(delayMs, this, [this, guard, path] {
            --inFlight;
            if (guard)
                answer(guard, path);
        });
    }
    void answer(QTcpSocket* socket, const QByteArray& path)
    {
        static const QRegularExpression tile(QStringLiteral("^/(\\d+)/(\\d+)/(\\d+)\\.png$"));
        const auto m = tile.match(QString::fromLatin1(path));
        QByteArray body;
        // Any status other than 200 is sent for every request; otherwise a path not of the form
        // /z/x/y.png gets 404.
        QByteArray status = answerStatus != 200 ? QByteArray::number(answerStatus) + " Refused" : "404 Not Found";
        if (m.hasMatch() && answerStatus == 200) {
            QImage image(256, 256, QImage::Format_RGB32);
            image.fill(tileColour(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()));
            QBuffer out(&body);
            out.open(QIODevice::WriteOnly);
            image.save(&out, "PNG");
            status = "200 OK";
        }
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: image/png\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nCache-Control: " + cacheControl +
                      "\r\nLast-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\n\r\n" + body);
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

}  // namespace tessaryx::test
