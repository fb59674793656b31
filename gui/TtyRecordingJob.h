// Reads a TTY recording on a thread of its own, so the window keeps drawing and answering while
// an hour of sound is heard. Progress and text arrive as signals on the window's thread.
#pragma once

#include "conversion/TtyRecordingReader.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <thread>

class TtyRecordingJob : public QObject {
    Q_OBJECT

public:
    explicit TtyRecordingJob(QObject *parent = nullptr);
    ~TtyRecordingJob() override; // stops a reading still running and waits for its thread

    // Starts reading `fileName`; false while a reading is still running.
    bool Start(const QString &fileName);
    // Asks the running reading to stop; it then finishes as Cancelled.
    void Cancel() { m_cancel = true; }
    // Stops the running reading and waits for its thread, so nothing is posted to the window after.
    // Its `finished` still arrives, as Cancelled, if the event loop runs again.
    void Stop();
    bool Running() const { return m_running; }
    // Whether a reading thread is there still to be waited for: running, or ended and not joined.
    bool HasThread() const { return m_thread.joinable(); }

signals:
    void progressed(int percent);
    void heard(const QString &piece);
    void finished(const TtyReading &reading, const QString &fileName);

private:
    void stopThread();

    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    bool m_running = false;
};
