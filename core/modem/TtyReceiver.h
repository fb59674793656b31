// The TTY receiver: sound in, text out as a TTY prints it, with where each character began and a
// count of the characters and of those that came garbled. It joins the demodulator (which finds
// the bit rate and the characters) and the Baudot printer behind one set of settings, for reading a
// recording and for listening to a live line alike.
#pragma once

#include "modem/BaudotText.h"
#include "modem/TtyCarrierWatch.h"
#include "modem/TtyDemodulator.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct TtyReceiverSettings {
    TtyBitRate bitRate = TtyBitRate::Either; // Either: found for each call; or fixed
    // Listening to a live line: every character is printed as its frame ends, the case after a
    // space in figures decided at once; a call ends with its carrier (the case goes back to
    // letters), and after a longer silence the next call's bit rate is found afresh.
    bool live = false;
};

struct TtyReceived {              // Feed and Finish append to it
    QString text;                 // what a TTY prints (BaudotText's notation)
    std::vector<std::int64_t> at; // for each QChar of text: the start sample of its code
    double rateFound = 0;         // set to 45.45 or 50 with a call's first text (the rate it is shown at), and again
                                  // should the rate it settles on differ (the last call's, should one Feed hold
                                  // several calls); left as it is otherwise
    // Live, a call is shown at the rate leading while its rate is found; should the lead go to the
    // other rate, the call is read again. Then this is the position, counted over all the text the
    // receiver has handed out, from which what was handed out in earlier TtyReceiveds no longer
    // stands: the listener drops its text from there on, then appends `text` (which begins with
    // the call read again). Text of this same TtyReceived is put right in place, without it. -1: nothing to drop.
    // A word put right (below) that was handed out in earlier TtyReceiveds sets it too.
    qsizetype replaceFrom = -1;
    bool readAgain = false; // replaceFrom was set by a call read again at its other rate
    // Live, a word begun in doubt (a character damaged, or one lost before it) is handed out as it
    // comes and judged when it ends, when the carrier goes, or at most kWordInDoubtSeconds after it
    // began (see BaudotText); read in the other case, it is put right. This is the position, over
    // all the text handed out, from which text may yet be put right so, as of the last Feed or
    // Finish; -1: everything handed out stands (but for a call read again at its other rate).
    qsizetype unsettledFrom = -1;
};

class TtyReceiver {
public:
    // Live, the longest a word begun in doubt waits to be judged, from the start of its first code:
    // shorter than a listener waits, after the last text, before it presents a pause.
    static constexpr double kWordInDoubtSeconds = 1.0;

    // `sampleRate` must lie within TtyDemodulator::kLowestRate..kHighestRate.
    TtyReceiver(int sampleRate, TtyReceiverSettings settings = {});

    // Hears `count` samples, every `stride`-th value of `samples` (the first channel of interleaved
    // frames); what they complete is appended to `out`. Sample positions count from the first
    // sample ever fed.
    void Feed(const std::int16_t *samples, std::size_t count, std::size_t stride, TtyReceived &out);
    void Feed(const float *samples, std::size_t count, std::size_t stride, TtyReceived &out);
    // Feed in two halves, for reading a recording on two threads (not for a live line): Mix turns
    // `count` samples into the sums of their blocks, appended to `mixed`; Hear hears the sums that
    // Mix made of the next `samples` samples, in order. Mix and then Hear is Feed, exactly; Mix
    // touches only the mixing, so it may run on a thread of its own, one call at a time.
    void Mix(const std::int16_t *samples, std::size_t count, std::size_t stride, std::vector<TtyBlockSums> &mixed);
    void Mix(const float *samples, std::size_t count, std::size_t stride, std::vector<TtyBlockSums> &mixed);
    void Hear(const TtyBlockSums *mixed, std::size_t count, std::size_t samples, TtyReceived &out);
    // For a recording heard in parts, each by a TtyDemodulator of its own of this receiver's sample
    // rate and fixed bit rate (not for a live line): prints `frames`, the parts' characters in the
    // order of their starts, as if this receiver's demodulator had heard them. Their start samples
    // count from the first sample of the recording; nothing else of them is used but their codes
    // and whether they came damaged.
    void Print(const std::vector<TtyFrame> &frames, TtyReceived &out);

    // The end of the sound: nothing held back is lost.
    void Finish(TtyReceived &out);

    double BitsPerSecond() const;                         // of the call being heard; 0 while not known
    double LeadingBitsPerSecond() const;                  // the rate it is shown at while that is being found
    int Characters() const { return m_characters; }       // codes received, shifts included
    int FramingErrors() const { return m_framingErrors; } // codes that came damaged: printed as their best guess

private:
    template <typename Sample>
    void feed(const Sample *samples, std::size_t count, std::size_t stride, TtyReceived &out);
    template <typename Sample>
    void feedLive(const Sample *samples, std::size_t count, std::size_t stride, TtyReceived &out);
    void print(TtyReceived &out);
    void handOut(TtyReceived &out, qsizetype start);
    void judgeWord(TtyReceived &out);
    void noteLapse();
    bool lapsedBetween(std::int64_t after, std::int64_t upTo) const;
    void reread(TtyReceived &out);
    void noteRate(TtyReceived &out);
    void carrierJudged(TtyReceived &out);
    void restart(TtyBitRate bitRate);
    void newCall();

    int m_sampleRate;
    TtyReceiverSettings m_settings;
    std::unique_ptr<TtyDemodulator> m_demodulator; // the call being heard
    std::int64_t m_callStart = 0;                  // the sample its demodulator began at
    BaudotText m_printer;
    std::vector<TtyFrame> m_frames;
    // Where the call being heard began, should it be read again: the text handed out by then, the
    // printer then, the counts then.
    qsizetype m_handedOut = 0; // text handed out, over all calls
    qsizetype m_callText = 0;
    BaudotText m_callPrinter;
    int m_callCharacters = 0, m_callFramingErrors = 0;
    std::int64_t m_samples = 0;    // fed so far
    std::int64_t m_lastStart = -1; // the start sample of the call's last character printed
    bool m_rateKnown = false;      // the call's rate was settled (or fixed)
    double m_rateTold = 0;         // the call's rate as last told in TtyReceived::rateFound
    int m_characters = 0;
    int m_framingErrors = 0;

    // Live: the carrier, and how long it has been off.
    TtyCarrierWatch m_watch;
    std::int64_t m_lastCarrier = 0;   // the sample at which it was last heard
    bool m_characterInWindow = false; // a character was heard whole in the window being heard
    bool m_carrierOn = false;         // heard since the call last ended
    bool m_callHeard = false;         // the call's demodulator heard a carrier: a new call needs a new one
    // Live: the runs of the watch's windows without the tones lately (where each run's first and
    // last window ended). A gap in the characters as long as one lost is taken for one only where
    // the tones lapsed in it: a sender typing slowly holds its carrier between characters.
    struct Lapse {
        std::int64_t first, last;
    };
    std::vector<Lapse> m_lapses;
};
