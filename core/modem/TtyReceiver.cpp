#include "modem/TtyReceiver.h"

#include <algorithm>

namespace {

// Live, the carrier off this long ends a call: longer than a line's dropouts and a sender's hold
// of the carrier between typed characters, so the case is not lost while a call goes on. A TTY
// sends the case again after its carrier was off.
constexpr double kCallEndSeconds = 0.5;
// Off this long, what comes next is taken as a new call, whose bit rate is found afresh and whose
// sender's way with spaces is learnt afresh. Shorter pauses (a sender typing slowly, a turn in the
// conversation) keep the rate, so that the characters after them wait for nothing.
constexpr double kNewCallSeconds = 2.0;
// A call has ended, and what it held is printed, before the next one begins.
static_assert(kCallEndSeconds < kNewCallSeconds);
// From one character's start to the next's, in bits, where one between them sent back to back
// was lost: 7 to 8 bits each with their stop bits, and a sender may idle 2 bits before a shift.
constexpr double kOneLostBits[2] = {14.5, 18.5};

} // namespace

TtyReceiver::TtyReceiver(int sampleRate, TtyReceiverSettings settings)
    : m_sampleRate(sampleRate)
    , m_settings(settings)
    , m_watch(std::clamp(sampleRate, TtyDemodulator::kLowestRate, TtyDemodulator::kHighestRate))
{
    newCall();
}

void TtyReceiver::restart(TtyBitRate bitRate)
{
    m_demodulator = std::make_unique<TtyDemodulator>(m_sampleRate, bitRate, m_settings.live);
    m_callStart = m_samples;
}

void TtyReceiver::newCall()
{
    m_printer = BaudotText(m_settings.live ? BaudotSpaceCase::AtOnce : BaudotSpaceCase::LookAhead);
    restart(m_settings.bitRate);
    m_callText = m_handedOut;
    m_callPrinter = m_printer;
    m_callCharacters = m_characters;
    m_callFramingErrors = m_framingErrors;
    m_rateKnown = m_settings.bitRate != TtyBitRate::Either;
    m_rateTold = 0;
    m_callHeard = false;
    m_lastStart = -1;
}

double TtyReceiver::BitsPerSecond() const
{
    return m_demodulator->BitsPerSecond();
}

double TtyReceiver::LeadingBitsPerSecond() const
{
    return m_demodulator->LeadingBitsPerSecond();
}

void TtyReceiver::Feed(const std::int16_t *samples, std::size_t count, std::size_t stride, TtyReceived &out)
{
    feed(samples, count, stride, out);
}

void TtyReceiver::Feed(const float *samples, std::size_t count, std::size_t stride, TtyReceived &out)
{
    feed(samples, count, stride, out);
}

template <typename Sample>
void TtyReceiver::feed(const Sample *samples, std::size_t count, std::size_t stride, TtyReceived &out)
{
    if (m_settings.live) {
        feedLive(samples, count, stride, out);
        return;
    }
    m_frames.clear();
    m_demodulator->Feed(samples, count, stride, m_frames);
    m_samples += static_cast<std::int64_t>(count);
    print(out);
    noteRate(out);
}

void TtyReceiver::Mix(const std::int16_t *samples, std::size_t count, std::size_t stride,
                      std::vector<TtyBlockSums> &mixed)
{
    m_demodulator->Mix(samples, count, stride, mixed);
}

void TtyReceiver::Mix(const float *samples, std::size_t count, std::size_t stride, std::vector<TtyBlockSums> &mixed)
{
    m_demodulator->Mix(samples, count, stride, mixed);
}

void TtyReceiver::Hear(const TtyBlockSums *mixed, std::size_t count, std::size_t samples, TtyReceived &out)
{
    m_frames.clear();
    m_demodulator->Hear(mixed, count, m_frames);
    m_samples += static_cast<std::int64_t>(samples);
    print(out);
    noteRate(out);
}

void TtyReceiver::Print(const std::vector<TtyFrame> &frames, TtyReceived &out)
{
    m_frames = frames;
    print(out);
    noteRate(out);
}

template <typename Sample>
void TtyReceiver::feedLive(const Sample *samples, std::size_t count, std::size_t stride, TtyReceived &out)
{
    // In steps of the carrier watch's windows, so that a call ends, and the next begins, at the
    // sample where its silence was long enough, however the sound was cut into pieces.
    while (count > 0) {
        const std::size_t take = std::min(count, m_watch.UntilWindowEnd());
        m_frames.clear();
        m_demodulator->Feed(samples, take, stride, m_frames);
        m_samples += static_cast<std::int64_t>(take);
        m_characterInWindow = m_characterInWindow
            || std::any_of(m_frames.begin(), m_frames.end(), [](const TtyFrame &frame) { return !frame.framingError; });
        print(out);
        noteRate(out);
        if (m_watch.Hear(samples, take, stride))
            carrierJudged(out);
        if (m_printer.Unsettled() > 0
            && m_samples - m_printer.UnsettledSince() >= static_cast<std::int64_t>(kWordInDoubtSeconds * m_sampleRate))
            judgeWord(out);
        samples += take * stride;
        count -= take;
    }
    out.unsettledFrom = m_printer.Unsettled() > 0 ? m_handedOut - m_printer.Unsettled() : -1;
}

void TtyReceiver::judgeWord(TtyReceived &out)
{
    const qsizetype start = m_handedOut - out.text.size();
    m_printer.JudgeWord(out.text, out.at);
    handOut(out, start);
}

void TtyReceiver::handOut(TtyReceived &out, qsizetype start)
{
    // `start`: where out.text began, over all text handed out, before the printer printed into it.
    if (const qsizetype withdrawn = m_printer.TakeWithdrawn(); withdrawn > 0) {
        start -= withdrawn;
        out.replaceFrom = start;
    }
    m_handedOut = start + out.text.size();
}

void TtyReceiver::noteLapse()
{
    const std::int64_t window = m_sampleRate / 100 + 1;
    if (!m_watch.WindowHeldTones()) {
        if (!m_lapses.empty() && m_lapses.back().last >= m_samples - 2 * window)
            m_lapses.back().last = m_samples;
        else
            m_lapses.push_back({m_samples, m_samples});
    }
    // No gap taken for a lost character reaches further back than this.
    const double bit = m_sampleRate / m_demodulator->LeadingBitsPerSecond();
    const auto reach = static_cast<std::int64_t>((kOneLostBits[1] + 8) * bit);
    const auto stale = std::find_if(m_lapses.begin(), m_lapses.end(),
                                    [&](const Lapse &lapse) { return lapse.last >= m_samples - reach; });
    m_lapses.erase(m_lapses.begin(), stale);
}

bool TtyReceiver::lapsedBetween(std::int64_t after, std::int64_t upTo) const
{
    return std::any_of(m_lapses.begin(), m_lapses.end(),
                       [&](const Lapse &lapse) { return lapse.last > after && lapse.first <= upTo; });
}

void TtyReceiver::carrierJudged(TtyReceived &out)
{
    noteLapse();
    // A character heard whole is carrier, whatever lies under the tones.
    const bool carrier = m_watch.Carrier() || m_characterInWindow;
    m_characterInWindow = false;
    if (carrier) {
        m_lastCarrier = m_samples;
        m_carrierOn = m_callHeard = true;
        return;
    }
    // Nothing more of a word in doubt comes while the carrier is off: it is put right before a
    // listener tells that the other side stopped.
    if (m_printer.Unsettled() > 0)
        judgeWord(out);
    const std::int64_t off = m_samples - m_lastCarrier;
    if (m_carrierOn && off >= static_cast<std::int64_t>(kCallEndSeconds * m_sampleRate)) {
        m_carrierOn = false;
        // The rate leading now is the call's: nothing heard of this call is read again.
        if (!m_rateKnown) {
            m_frames.clear();
            m_demodulator->Settle(m_frames);
            print(out);
            noteRate(out);
        }
        const qsizetype start = m_handedOut - out.text.size();
        m_printer.CarrierEnded(out.text, out.at);
        handOut(out, start);
    }
    if (m_callHeard && off >= static_cast<std::int64_t>(kNewCallSeconds * m_sampleRate))
        newCall();
}

void TtyReceiver::reread(TtyReceived &out)
{
    // The call from its start again: what was handed out of it is taken back.
    const qsizetype inOut = out.text.size();
    const qsizetype firstInOut = m_handedOut - inOut;
    if (m_callText >= firstInOut) {
        out.text.truncate(m_callText - firstInOut);
        out.at.resize(static_cast<std::size_t>(m_callText - firstInOut));
    } else {
        out.text.clear();
        out.at.clear();
        out.replaceFrom = out.replaceFrom < 0 ? m_callText : std::min(out.replaceFrom, m_callText);
        out.readAgain = true;
    }
    m_handedOut = m_callText;
    m_printer = m_callPrinter;
    m_lastStart = -1;
    m_characters = m_callCharacters;
    m_framingErrors = m_callFramingErrors;
}

void TtyReceiver::print(TtyReceived &out)
{
    if (m_demodulator->TakeReread())
        reread(out);
    const qsizetype start = m_handedOut - out.text.size();
    // A character lost between two sent back to back leaves a gap of about two characters.
    const double bit = m_sampleRate / m_demodulator->LeadingBitsPerSecond();
    for (const TtyFrame &frame : m_frames) {
        ++m_characters;
        if (frame.framingError)
            ++m_framingErrors;
        const std::int64_t at = m_callStart + frame.startSample;
        const std::int64_t previous = m_lastStart;
        const double gap = previous < 0 ? 0 : static_cast<double>(at - previous) / bit;
        m_lastStart = at;
        // Live, where the tones lapsed between them; a recording has no carrier watch.
        const bool oneLost =
            gap >= kOneLostBits[0] && gap <= kOneLostBits[1] && (!m_settings.live || lapsedBetween(previous, at));
        if (frame.framingError || oneLost)
            m_printer.ReceiveAfterDoubt(frame.code, at, out.text, out.at);
        else
            m_printer.Receive(frame.code, at, out.text, out.at);
    }
    handOut(out, start);
}

void TtyReceiver::noteRate(TtyReceived &out)
{
    if (m_rateKnown)
        return;
    // The rate is told with the call's text, as soon as its characters favour one rate clearly (the
    // rate they are shown at), and again should the rate settled on be the other one.
    const double settled = m_demodulator->BitsPerSecond();
    double told = settled;
    if (told == 0 && m_handedOut > m_callText && m_demodulator->LeadIsClear())
        told = m_demodulator->LeadingBitsPerSecond();
    if (told > 0 && told != m_rateTold) {
        m_rateTold = told;
        out.rateFound = told;
    }
    m_rateKnown = settled > 0;
}

void TtyReceiver::Finish(TtyReceived &out)
{
    m_frames.clear();
    m_demodulator->Finish(m_frames);
    print(out);
    noteRate(out);
    const qsizetype start = m_handedOut - out.text.size();
    if (m_settings.live)
        m_printer.CarrierEnded(out.text, out.at);
    else
        m_printer.Finish(out.text, out.at);
    handOut(out, start);
    out.unsettledFrom = -1;
}
