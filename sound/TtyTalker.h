// Talks on a TTY line: each character typed goes out at once as its prompt recordings, with the
// sequencer's shifts, so what is sent live is the very signal a converted file holds.
#pragma once

#include "PromptSequencer.h"
#include "StreamWatch.h"

#include <QAudioDevice>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

class QAudioSink;
class TalkSignal;

class TtyTalker : public QObject {
    Q_OBJECT

public:
    explicit TtyTalker(QObject *parent = nullptr);
    ~TtyTalker() override;

    // Loads the prompt recordings of `promptFolder` and opens the device. False, after failed(),
    // when a recording is missing or the device cannot be used.
    bool Start(const QAudioDevice &device, const QString &promptFolder);
    void Stop();
    bool Talking() const { return m_sink != nullptr; }

    // Sends what was typed, character by character; a line break is sent as a blank, as in a file.
    // Gives the diagnostic line of every character that cannot be sent.
    QStringList Type(const QString &typed);

    // True while something typed is still to be heard: queued, or the carrier still on, or not yet
    // played out by the device.
    bool Busy() const;

signals:
    void carrierChanged(bool on);
    // Everything typed has been played and the carrier is off.
    void drained();
    // Characters that went on the line, as they start to sound: what the far end gets, in order.
    void sent(const QString &text);
    // The line went silent inside a burst (the feeder fell behind the device): `characters` are
    // those whose sound may have been cut, so the far end may have read them wrongly.
    void underrun(const QString &characters);
    void failed(const QString &message);

private:
    bool loadPrompts(const QString &folder, QString &problem);
    void feed();
    void check();
    void fail(const QString &message);

    QHash<QString, std::vector<std::int16_t>> m_prompts;
    int m_rate = 0;
    std::vector<std::int16_t> m_markPeriod;
    std::unique_ptr<TalkSignal> m_signal;
    std::unique_ptr<QAudioSink> m_sink;
    QPointer<QIODevice> m_output; // the sink's, deleted by it when the server goes away
    QTimer m_feeder;
    QByteArray m_pushBuffer;
    QAudioDevice m_device;
    QTimer m_ticker;
    ShiftState m_shift = ShiftUnknown;
    bool m_busy = false;
    StreamWatch m_watch;
};
