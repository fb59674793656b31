// Plays a sound file on an output device, with its position; ends by itself at the end of the file.
// A device that refuses the sound, disappears or stops taking it is reported, never waited for.
#pragma once

#include "StreamWatch.h"

#include <QAudioDevice>
#include <QObject>
#include <QTimer>

#include <memory>

class QAudioSink;
class SoundFileStream;

class SoundPlayer : public QObject {
    Q_OBJECT

public:
    explicit SoundPlayer(QObject *parent = nullptr);
    ~SoundPlayer() override;

    // Starts playing; false, after failed(), when the file or the device cannot be used.
    bool Play(const QString &fileName, const QAudioDevice &device);
    // Stops at once; nothing is emitted.
    void Stop();
    bool Playing() const { return m_sink != nullptr; }
    qint64 DurationMs() const { return m_durationMs; }

signals:
    void position(qint64 milliseconds, qint64 totalMilliseconds);
    void finished();
    void failed(const QString &message);

private:
    void check();
    void fail(const QString &message);

    std::unique_ptr<SoundFileStream> m_stream;
    std::unique_ptr<QAudioSink> m_sink;
    QAudioDevice m_device;
    QTimer m_ticker;
    qint64 m_durationMs = 0;
    StreamWatch m_watch;
};
