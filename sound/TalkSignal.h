// The signal a talking TTY puts on the line, for a sound device to pull: the prompt recordings of the
// characters as they are typed, a carrier of mark before the first one once the carrier was off, a
// carrier of mark after the last one before it goes off, and silence in between bursts. Samples are
// 16-bit mono at the prompts' rate.
#pragma once

#include <QIODevice>

#include <cstdint>
#include <deque>
#include <vector>

class TalkSignal : public QIODevice {
    Q_OBJECT

public:
    // Mark before a burst and after it, as telephony-grade TTY transmitters send it.
    static constexpr int kLeadMs = 150;
    static constexpr int kHoldMs = 300;

    // `markPeriod`: one whole number of mark cycles at the sample rate, starting at phase zero, as
    // every prompt recording starts and ends, so the carrier joins them without a click.
    TalkSignal(int sampleRate, std::vector<std::int16_t> markPeriod, QObject *parent = nullptr);

    // Queues the sound of one character (its prompts, joined); the lead mark first when the carrier
    // is off. True when the carrier had been off: the receiver's case is then in doubt.
    bool Queue(const std::vector<std::int16_t> &sound);

    bool CarrierOn() const { return m_carrier; }
    // Samples handed to the device so far.
    qint64 SamplesOut() const { return m_samplesOut; }
    // Where the carrier last went off, in samples handed out.
    qint64 CarrierOffAt() const { return m_carrierOffAt; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

signals:
    void carrierChanged(bool on);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::size_t wholePeriods(std::size_t samples) const;
    void queueMark(std::size_t samples);

    int m_rate;
    std::vector<std::int16_t> m_markPeriod;
    std::deque<std::int16_t> m_queue;
    std::size_t m_markAt = 0;   // where the mark held after a burst has got to in its period
    std::size_t m_holdLeft = 0; // mark samples still to send before the carrier goes off
    bool m_carrier = false;
    qint64 m_samplesOut = 0;
    qint64 m_carrierOffAt = 0;
};
