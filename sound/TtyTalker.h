// Talks on a TTY line: each character typed goes out as its prompt recordings, with the sequencer's
// shifts, so what is sent live is the very signal a converted file holds. The device is fed from a
// thread of its own (TalkFeeder.h); this side takes what is typed and tells what happened.
#pragma once

#include "sound/SoundLine.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

class TalkFeeder;

class TtyTalker : public QObject {
    Q_OBJECT

public:
    explicit TtyTalker(QObject *parent = nullptr);
    ~TtyTalker() override;

    // Loads the prompt recordings of `promptFolder` and opens the device. False, after failed(),
    // when a recording is missing or the device cannot be used.
    bool Start(const SoundDevice &device, const QString &promptFolder);
    void Stop();
    bool Talking() const { return m_feeder != nullptr; }

    // Queues what was typed, character by character; a line break is sent as a blank, as in a
    // file. Gives the diagnostic line of every character that cannot be sent.
    QStringList Type(const QString &typed);

    // True while something typed is still to be heard: queued, or the carrier still on, or not yet
    // played out by the device.
    bool Busy() const;
    // Characters typed that have not gone on the line; after Stop, those it cut off.
    int Unsent() const;
    // Less than about a second of sound is waiting: the time to read more of a long input.
    bool WantsMore() const;

signals:
    void carrierChanged(bool on);
    // Everything typed has been played and the carrier is off.
    void drained();
    // Characters that went on the line, as they start to sound: what the far end gets, in order.
    void sent(const QString &text);
    // The line went silent inside a burst (the feeder fell behind the device): `characters` are
    // those whose sound may have been cut, so the far end may have read them wrongly.
    void underrun(const QString &characters);
    // Less than about a second of sound is waiting (see WantsMore).
    void wantsMore();
    void failed(const QString &message);

private:
    void fail(const QString &message);
    void watchFeeder();

    // On the heap: a feeder stuck in the sound library (its server gone) is left behind with its
    // thread rather than waited for.
    QThread *m_thread = nullptr;
    QTimer m_watch;
    TalkFeeder *m_feeder = nullptr; // lives in m_thread
    SoundDevice m_device;
    int m_unsentAtStop = 0;
};
