// Listens to a TTY line on an input device: the characters as they are heard (the same demodulator
// and printer as reading a recording), the level and whether a carrier is there, and, when asked, a
// WAV recording of the line. A device that disappears or a server that ends is reported.
#pragma once

#include "sound/CarrierMeter.h"
#include "sound/LineRecording.h"
#include "sound/SoundLine.h"
#include "modem/TtyReceiver.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

class LineListener : public QObject {
    Q_OBJECT

public:
    // The rate the line is heard at: a telephone's, which the server converts any device to.
    static constexpr int kSampleRate = 8000;

    explicit LineListener(QObject *parent = nullptr);
    ~LineListener() override;

    // Starts listening; with `recordTo` set, also records into that file. False, after failed(),
    // when the device or the recording cannot be opened.
    bool Start(const SoundDevice &device, const QString &recordTo = {});
    // The bit rate heard from the next Start on: found for each call (the default), or fixed.
    void SetBitRate(TtyBitRate bitRate) { m_bitRate = bitRate; }
    // Stops; puts a recording in place (recordingDone() or failed() tell) and emits stopped().
    void Stop();
    bool Listening() const { return m_input != nullptr; }

    // Half duplex: while we send, what comes back is our own signal and is not shown. The line is
    // still recorded and metered.
    void SetDeaf(bool deaf);

    // Samples heard since the start; what the demodulator's frame positions count.
    qint64 SamplesHeard() const { return m_samples; }

signals:
    // Text as soon as it is heard, for a view that can put its end right (below).
    void heard(const QString &text);
    // The last `takenBack` characters given by heard() were heard again: the call was shown at one
    // bit rate while its rate was found and is now read at `bitsPerSecond`. They no longer stand;
    // the heard() that follows at once begins with them read again.
    void heardAgain(double bitsPerSecond, int takenBack);
    // The last `takenBack` characters given by heard() were a word begun in doubt (a character
    // damaged, or one lost before it: a shift, perhaps) and read in the other case: they no longer
    // stand; the heard() that follows at once begins with them put right.
    void putRight(int takenBack);
    // The same text as it stands, for a record that cannot take back what it shows (a terminal):
    // a word begun in doubt comes once it is judged (within a second of its start), every other
    // word as soon as heard() gives it. What heardAgain() takes back was given here too.
    void stood(const QString &text);
    // The bit rate of a call was found: 45.45 or 50; said once no word heard may yet be put right.
    void rateHeard(double bitsPerSecond);
    void level(double peakDb, bool carrier);
    void recordingDone(const QString &fileName);
    void failed(const QString &message);
    void stopped();

private:
    void readAvailable();
    void hear(const std::int16_t *samples, std::size_t count);
    void close();
    void tell(const TtyReceived &received);
    void finishCall();
    // Listening has ended, stopped or lost.
    void end();

    std::unique_ptr<LineInput> m_input;
    SoundDevice m_device;
    std::unique_ptr<TtyReceiver> m_receiver;
    TtyBitRate m_bitRate = TtyBitRate::Either;
    CarrierMeter m_meter{kSampleRate};
    LineRecording m_recording;
    QString m_recordTo;
    QTimer m_ticker;
    std::vector<std::int16_t> m_block;   // the samples just read
    std::vector<std::int16_t> m_silence; // heard in their place while deaf
    qint64 m_samples = 0;
    qint64 m_shown = 0;      // characters given by heard()
    qint64 m_stood = 0;      // of them, those given by stood()
    QString m_unsettled;     // the rest: a word that may yet be put right
    double m_rateUntold = 0; // a rate found while such a word was there
    bool m_deaf = false;
};
