#include "gui/TtyRecordingJob.h"

#include <QMetaObject>
#include <QPointer>

#include <chrono>

namespace {
// Text goes to the window at most this often, so a fast reading does not flood its event queue.
constexpr auto kTextInterval = std::chrono::milliseconds(50);
} // namespace

TtyRecordingJob::TtyRecordingJob(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<TtyReading>("TtyReading");
}

TtyRecordingJob::~TtyRecordingJob()
{
    Stop();
}

void TtyRecordingJob::stopThread()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TtyRecordingJob::Stop()
{
    m_cancel = true;
    stopThread();
}

bool TtyRecordingJob::Start(const QString &fileName)
{
    if (m_running)
        return false;
    // A reading that has ended may still have an unjoined thread, and assigning over a joinable
    // std::thread ends the program.
    stopThread();
    m_cancel = false;
    m_running = true;
    m_thread = std::thread([this, fileName] {
        int lastPercent = -1;
        QString unsent;
        auto lastSent = std::chrono::steady_clock::now();
        TtyReadCallbacks callbacks;
        callbacks.text = [&](const QString &piece) {
            unsent += piece;
            const auto now = std::chrono::steady_clock::now();
            if (now - lastSent >= kTextInterval) {
                emit heard(unsent);
                unsent.clear();
                lastSent = now;
            }
        };
        callbacks.progress = [&](double share) {
            const int percent = static_cast<int>(share * 100);
            // Shares of 0.421 and 0.428 both give 42 and make one signal.
            if (percent != lastPercent) {
                lastPercent = percent;
                emit progressed(percent);
            }
            return !m_cancel.load();
        };
        const TtyReading reading = ReadTtyRecording(fileName, callbacks);
        // The last pieces may have come within 50 ms of the previous signal and would otherwise be
        // lost.
        if (!unsent.isEmpty())
            emit heard(unsent);
        // Ends on the window's thread, after every signal sent before it.
        QMetaObject::invokeMethod(
            this,
            [this, reading, fileName] {
                m_running = false;
                emit finished(reading, fileName);
            },
            Qt::QueuedConnection);
    });
    return true;
}
