/*
 * Runs a small HTTP server on a thread of its own and answers each connection's first request in
 * the way `mode` selects. startListening() starts the thread and blocks until run() has published
 * the port; run() then stays in its event loop until the destructor ends it. The server, its
 * sockets and their handlers live on that thread, while the port, the started flag and the last
 * request pass to callers under m_mutex.
 */
#include "LocalHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <mutex>

namespace {
constexpr qint64 kFloodChunk = qint64{64} * 1024;
}

LocalHttpServer::LocalHttpServer() = default;

LocalHttpServer::~LocalHttpServer()
{
    // quit() ends the exec() in run(), and wait() holds destruction back until the thread no
    // longer uses the members.
    quit();
    wait();
}

quint16 LocalHttpServer::startListening()
{
    start();
    QMutexLocker lock(&m_mutex);
    // The flag is tested under the mutex, so a wake-up sent before this wait begins is not missed.
    // A failed listen also sets it, and the result is then port 0.
    while (!m_started)
        m_listening.wait(&m_mutex);
    return m_port;
}

QByteArray LocalHttpServer::lastRequest() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastRequest;
}

void LocalHttpServer::run()
{
    QTcpServer server;
    // Port 0 lets the system choose a free port.
    const bool listening = server.listen(QHostAddress::LocalHost, 0);
    {
        QMutexLocker lock(&m_mutex);
        m_port = listening ? server.serverPort() : 0;
        m_started = true;
        m_listening.wakeAll();
    }
    if (!listening)
        return;

    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this](qint64 n) { m_bytesSent += n; });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head = QByteArray()]() mutable {
                // After the first request, head is cut to end exactly at the blank line, so this
                // test holds for whatever arrives later on the connection.
                if (head.endsWith("\r\n\r\n"))
                    return; // already answered (or deliberately silent)
                head += socket->readAll();
                if (!head.contains("\r\n\r\n"))
                    return;
                head.truncate(head.indexOf("\r\n\r\n") + 4);
                {
                    // A guard that takes the mutex by reference: QMutexLocker's check for a null
                    // mutex makes the analyzer believe this server may be null.
                    const std::lock_guard<QMutex> lock(m_mutex);
                    m_lastRequest = head;
                }
                ++m_requests;
                switch (mode) {
                case Mode::NeverAnswer:
                    return;
                case Mode::Page:
                case Mode::Status: {
                    const int code = mode == Mode::Page ? 200 : status;
                    socket->write("HTTP/1.1 " + QByteArray::number(code)
                                  + " X\r\nContent-Type: text/html\r\n"
                                    "Content-Length: "
                                  + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
                    socket->disconnectFromHost();
                    return;
                }
                case Mode::Trickle: {
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n");
                    auto *timer = new QTimer(socket);
                    auto sent = std::make_shared<int>(0);
                    QObject::connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent] {
                        // With trickleBytes at 3, three ticks send a byte each and the fourth
                        // closes the connection, which marks the end of a body sent without a
                        // length.
                        if (*sent >= trickleBytes) {
                            timer->stop();
                            socket->disconnectFromHost();
                            return;
                        }
                        socket->write("x");
                        ++*sent;
                    });
                    timer->start(trickleInterval);
                    return;
                }
                case Mode::Flood: {
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n");
                    auto queued = std::make_shared<qint64>(0);
                    // Runs once directly, then each time bytes have left the socket. At most two
                    // chunks of body wait at once, and the state check stops refills once closing
                    // has begun. A floodBytes of 150000 goes out as 65536, 65536 and 18928.
                    auto more = [this, socket, queued] {
                        // Keep only a little queued, so the server's memory stays small too.
                        if (socket->bytesToWrite() > kFloodChunk || socket->state() != QAbstractSocket::ConnectedState)
                            return;
                        if (*queued >= floodBytes) {
                            socket->disconnectFromHost();
                            return;
                        }
                        const qint64 n = std::min(kFloodChunk, floodBytes - *queued);
                        socket->write(QByteArray(n, 'x'));
                        *queued += n;
                    };
                    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
                    more();
                    return;
                }
                }
            });
        }
    });
    exec();
}
