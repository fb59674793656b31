// Plays a sound file on an output device of the line, with its position; ends by itself at the
// end of the file. A device that refuses the sound, disappears or stops taking it is reported,
// never waited for.
#pragma once

#include "sound/SoundLine.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

class SoundFileStream;

class SoundPlayer : public QObject {
    Q_OBJECT

public:
    // The sample rates a sound device is asked to play at all.
    static constexpr int kLowestRate = 1000;
    static constexpr int kHighestRate = 384000;

    explicit SoundPlayer(QObject *parent = nullptr);
    ~SoundPlayer() override;

    // Starts playing; false, after failed(), when the file or the device cannot be used.
    bool Play(const QString &fileName, const SoundDevice &device);
    // Stops at once; nothing is emitted.
    void Stop();
    bool Playing() const { return m_output != nullptr; }
    qint64 DurationMs() const { return m_durationMs; }
    // Where playing got to, in milliseconds.
    qint64 PositionMs();

signals:
    void position(qint64 milliseconds, qint64 totalMilliseconds);
    void finished();
    void failed(const QString &message);

private:
    void feed();
    void tick();
    void fail(const QString &message);

    std::unique_ptr<SoundFileStream> m_stream;
    std::unique_ptr<LineOutput> m_output;
    SoundDevice m_device;
    QTimer m_feeder;
    QTimer m_ticker;
    QByteArray m_buffer;
    qint64 m_written = 0; // frames handed to the device
    int m_rate = 0;
    qint64 m_durationMs = 0;
};
