// A real HTTP server on 127.0.0.1 in a thread of its own, for the version check tests. It answers
// every request the same way, as the test sets it up, and records what it was asked and sent.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <chrono>

class LocalHttpServer : public QThread {
public:
    enum class Mode {
        Page,        // 200 with `page` as the body
        Status,      // `status` with `page` as the body
        NeverAnswer, // reads the request, then stays silent with the connection open
        Flood,       // 200 without a length, `floodBytes` of body, then closes
        Trickle,     // 200 without a length, then one byte every `trickleInterval`, `trickleBytes` in all, then closes
    };

    LocalHttpServer();
    ~LocalHttpServer() override;

    // Set before start().
    Mode mode = Mode::Page;
    QByteArray page;
    int status = 200;
    qint64 floodBytes = 0;
    std::chrono::milliseconds trickleInterval{1000};
    int trickleBytes = 0;

    // Starts the thread and waits until the server listens; returns the port (0 on failure).
    quint16 startListening();

    QByteArray lastRequest() const; // the request head, as received
    int requestCount() const { return m_requests.load(); }
    qint64 bytesSent() const { return m_bytesSent.load(); }

protected:
    void run() override;

private:
    mutable QMutex m_mutex;
    QWaitCondition m_listening;
    quint16 m_port = 0;
    bool m_started = false;
    QByteArray m_lastRequest;
    std::atomic<int> m_requests{0};
    std::atomic<qint64> m_bytesSent{0};
};
