// Feeds a talking TTY's signal to the output device from a thread of its own, at the priority sound
// needs whatever the rest of the process runs at. Every character goes to the device whole, so no
// stall of any thread can put a gap inside one; only about a second of characters is handed over
// ahead of what was played, so input is read as the line takes it. When the device runs dry while
// the carrier is on, the gap is seen, said (which characters may have been misread) and the next
// character goes out with its lead and shift again.
#pragma once

#include "sound/SoundLine.h"
#include "sound/TalkSignal.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

class TalkFeeder : public QObject {
    Q_OBJECT

public:
    // How far ahead of the speaker the device's buffer is kept while nothing is sent, and how much
    // of what was typed may be handed to it ahead of what it played.
    static constexpr int kBufferMs = 100;
    static constexpr int kAheadMs = 1000;

    TalkFeeder(SoundLine &line, int rate, TalkSignal signal);
    ~TalkFeeder() override;

    // The device Open opens; set before the feeder's thread starts.
    void SetDevice(const SoundDevice &device) { m_device = device; }
    // In the feeder's thread: opens the device and starts feeding; OpenResult() tells how it went.
    Q_INVOKABLE void Open();
    LineOpenResult OpenResult() const { return m_openResult; }
    // In the feeder's thread: closes the device.
    Q_INVOKABLE void Close();

    // From any thread.
    bool Queue(char32_t c, QString &notice);
    void Wake();
    // Typed characters not yet played: queued, or handed to the device and not yet out; after
    // Close, as the device had played at the close.
    int Unsent() const { return m_unsent.load(); }
    bool WantsMore() const { return m_wantsMore.load(); }
    bool Busy() const { return m_busy.load(); }
    // When the feeder last looked at its device, in milliseconds of the monotonic clock: a feeder
    // that stops looking is stuck in the sound library.
    qint64 LastLook() const { return m_lastLook.load(); }

signals:
    void carrierChanged(bool on);
    void sent(const QString &text);
    void underrun(const QString &characters);
    void drained();
    void wantsMore();
    void lost();
    // Asks the feeder's thread to look at the queue now.
    void wakeRequested();

private:
    void pump();
    void write(const TalkSignal::Piece &piece);
    void reportGap(qint64 playedAt);
    // Characters handed to the device that it has not yet played far enough to be heard.
    int unplayed(qint64 played) const;

    SoundLine &m_line;
    int m_rate;
    SoundDevice m_device;
    LineOpenResult m_openResult = LineOpenResult::OpenFailed;
    std::mutex m_lock; // the signal: queued from the typing thread, taken from here
    TalkSignal m_signal;
    std::unique_ptr<LineOutput> m_output;
    QTimer m_tick{this};  // a child, so it moves to the feeder's thread with it
    qint64 m_written = 0; // frames handed to the device
    bool m_carrier = false;
    bool m_fillSinceCharacter = false;
    struct Sent {
        qint64 from, to; // frames, as written
        QString text;
    };
    std::deque<Sent> m_recent; // the characters that may still be playing
    qint64 m_carrierOffAt = -1;
    std::atomic<int> m_unsent{0};
    std::atomic<bool> m_wantsMore{true};
    std::atomic<bool> m_busy{false};
    std::atomic<qint64> m_lastLook{0};
};
