// The signal a talking TTY puts on the line, piece by piece: each character whole (its shift and
// its own prompt recordings, joined), with a carrier of mark before the first one once the carrier
// was off, a carrier of mark after the last one before it goes off, and silence between bursts.
// Samples are 16-bit mono at the prompts' rate. Not a thread's: its owner feeds the device with it.
#pragma once

#include "modem/PromptSequencer.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <deque>
#include <vector>

class TalkSignal {
public:
    // Mark before a burst and after it, as telephony-grade TTY transmitters send it.
    static constexpr int kLeadMs = 150;
    static constexpr int kHoldMs = 300;

    // `prompts`: every prompt recording by its file name. `markPeriod`: one whole number of mark
    // cycles at the sample rate, starting at phase zero, as every prompt recording starts and ends,
    // so the carrier joins them without a click.
    TalkSignal(int sampleRate, QHash<QString, std::vector<std::int16_t>> prompts, std::vector<std::int16_t> markPeriod);

    // Queues a character to send; false, with the diagnostic line in `notice`, for one a TTY
    // cannot send. A line break goes as a blank, as in a file.
    bool Queue(char32_t c, QString &notice);
    bool HasCharacters() const { return !m_characters.empty(); }
    std::size_t CharactersQueued() const { return m_characters.size(); }

    struct Piece {
        std::vector<std::int16_t> samples;
        QString text;           // the character it sends, empty for mark or silence
        bool carrierOn = false; // the carrier is on once this piece is out
    };
    // The next queued character as one piece, whole: its lead mark when the carrier was off, its
    // shift when the receiver's case differs or is in doubt. False when none is queued.
    bool NextCharacter(Piece &piece);
    // Up to `room` samples of what follows the characters: the hold mark, in whole mark periods,
    // then silence.
    void NextFill(std::size_t room, Piece &piece);

    // The line went silent under the carrier (the device ran dry): the receiver may have taken it
    // for the end of the burst, so the next character gets its lead and its shift again.
    void CarrierLost();
    bool CarrierOn() const { return m_carrier; }

private:
    std::size_t wholePeriods(std::size_t samples) const;

    int m_rate;
    QHash<QString, std::vector<std::int16_t>> m_prompts;
    std::vector<std::int16_t> m_markPeriod;
    std::deque<char32_t> m_characters;
    ShiftState m_shift = ShiftUnknown;
    std::size_t m_holdLeft = 0; // mark samples still to send before the carrier goes off
    bool m_carrier = false;
};
