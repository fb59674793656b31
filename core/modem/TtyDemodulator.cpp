#include "modem/TtyDemodulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>
#include <type_traits>

namespace {

constexpr int kMarkHz = 1400;
constexpr int kSpaceHz = 1800;
// Where the noise under the tones is measured: one frequency below the mark and one above the space,
// far enough out that a tone 4% off and a 10 ms window's leakage stay out, on no DTMF frequency,
// and with short periods at the common sample rates (multiples of 50 Hz and of 3, 7 or 9).
constexpr int kBelowHz = 1050;
constexpr int kAboveHz = 2250;
constexpr double kUsBitsPerSecond = 909.0 / 20.0; // 45.45
constexpr double kFiftyBitsPerSecond = 50;
// Characters of the two rates whose starts lie within this many bits of each other are the same
// character heard two ways (or framed two ways: a wrong rate can find its starts elsewhere).
constexpr std::int64_t kPairBits = 3;
// How much better one rate must fit for the lead to be clear: a character with one change of tone
// (the letters shift) fits both within a few percent.
constexpr double kClearly = 0.05;
// How much better 50 bit/s must fit a call's characters than 45.45 to lead.
constexpr double kLean = 0.015;
// The evidence of the changes of tone (TtyToneChangeSpacing) that settles the rate by itself:
// a few changes that fit one bit length and not the other. The opening words of the rate test,
// clean, in noise, with packets lost and from clocks 1% off, gave 0.48 or more either way.
constexpr double kSpacingClear = 0.25;
// Characters of the two rates whose starts lie within this many bits of 50 bit/s of each other
// begin at the same moment: both framers found the start bit there.
constexpr double kSameStartBits = 0.4;
// A US character with its stop bits takes 7 to 8 bits of 45.45 bit/s (one stop bit to two); one
// sent at 50 bit/s with 1.5 stop bits takes 6.8 of them.
constexpr double kShortestUsCharacterBits = 6.9;
// Characters one after another this many times sooner than a US character can follow the one
// before make the call's rate 50 bit/s: one such gap can be a character framed late after a
// loss on the line, the next one then coming early.
constexpr int kFiftyGaps = 2;
constexpr int kBlocksPerSecond = 1000;
// Parts a block is summed in for its in-band energy: 8000 a second, so what lies above 4 kHz
// mostly cancels within a part.
constexpr int kPartsPerBlock = 8;

// Longest table of a tone's whole period; longer periods (odd sample rates) turn a rebased phasor.
constexpr int kLongestPeriod = 1 << 14;
// Largest lane-by-lane table of a tone, in floats (256 KiB); beyond it blocks are mixed one by one.
constexpr std::size_t kLargestLaneTable = 1 << 16;
// Samples mixed before they are heard: small enough to stay in the cache.
constexpr std::size_t kBatchSamples = 8192;
// 16-bit samples are heard as value / 32768: a power of two, so summing the values as they are and
// scaling the sums gives exactly the sums of the scaled values.
constexpr float kInt16Scale = 1.0f / 32768;

int blockLength(int sampleRate)
{
    return std::max(
        1, std::clamp(sampleRate, TtyDemodulator::kLowestRate, TtyDemodulator::kHighestRate) / kBlocksPerSecond);
}

// Sample rates are whole numbers, so the phase of a tone at any sample is exact in integers.
void phasorAt(int hz, int rate, std::int64_t sample, double &re, double &im)
{
    const std::int64_t index = ((sample % rate) * hz) % rate;
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(index) / rate;
    re = std::cos(angle);
    im = std::sin(angle);
}

// Values that are not finite are heard as silence.
float toFloat(float sample)
{
    return std::isfinite(sample) ? sample : 0.0f;
}

float toFloat(std::int16_t sample)
{
    return static_cast<float>(sample) * kInt16Scale;
}

bool allFinite(const float *samples, std::size_t count)
{
    // On the bits, so that it runs as one pass over the buffer.
    std::uint32_t notFinite = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        notFinite |= (bits & 0x7f800000u) == 0x7f800000u;
    }
    return notFinite == 0;
}

} // namespace

TtyDemodulator::Tone::Tone(int hz, int rate, int blockLength)
    : m_hz(hz)
    , m_rate(rate)
    , m_blockLength(blockLength)
{
    const int period = rate / std::gcd(hz, rate);
    const int length = period <= kLongestPeriod ? period + blockLength : blockLength;
    m_period = period <= kLongestPeriod ? period : 0;
    m_re.resize(static_cast<std::size_t>(length));
    m_im.resize(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        double re, im;
        phasorAt(hz, rate, i, re, im);
        m_re[i] = static_cast<float>(re);
        m_im[i] = static_cast<float>(im);
    }
    if (m_period == 0) {
        m_blockRe.resize(static_cast<std::size_t>(blockLength));
        m_blockIm.resize(static_cast<std::size_t>(blockLength));
        return;
    }
    const std::size_t periodLength = static_cast<std::size_t>(m_period);
    const std::size_t block = static_cast<std::size_t>(blockLength);
    // Blocks start at multiples of the block length, taken within the period: positions are
    // counted in units of their greatest common divisor.
    m_phaseUnit = static_cast<std::size_t>(std::gcd(m_period, blockLength));
    m_periodUnits = periodLength / m_phaseUnit;
    m_step = block % periodLength / m_phaseUnit;
    m_lanesStep = kLanes * block % periodLength / m_phaseUnit;
    const std::size_t starts = m_periodUnits;
    const std::size_t perStart = block * 2 * kLanes;
    m_lanesPerStart = perStart;
    if (starts * perStart > kLargestLaneTable)
        return;
    m_lanes.resize(starts * perStart);
    for (std::size_t s = 0; s < starts; ++s) {
        float *lanes = m_lanes.data() + s * perStart;
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            const std::size_t at = (s * m_phaseUnit + lane * block) % periodLength;
            for (std::size_t i = 0; i < block; ++i) {
                lanes[i * 2 * kLanes + lane] = m_re[at + i];
                lanes[i * 2 * kLanes + kLanes + lane] = m_im[at + i];
            }
        }
    }
}

void TtyDemodulator::Tone::advance(std::size_t step)
{
    // A block may be longer than several periods of the tone: the step is taken within one.
    m_at += step;
    if (m_at >= m_periodUnits)
        m_at -= m_periodUnits;
}

void TtyDemodulator::Tone::next(const float *&re, const float *&im)
{
    if (m_period != 0) {
        re = m_re.data() + m_at * m_phaseUnit;
        im = m_im.data() + m_at * m_phaseUnit;
        advance(m_step);
        return;
    }
    double baseRe, baseIm;
    phasorAt(m_hz, m_rate, m_sample, baseRe, baseIm);
    for (int i = 0; i < m_blockLength; ++i) {
        m_blockRe[i] = static_cast<float>(baseRe * m_re[i] - baseIm * m_im[i]);
        m_blockIm[i] = static_cast<float>(baseRe * m_im[i] + baseIm * m_re[i]);
    }
    m_sample += m_blockLength;
    re = m_blockRe.data();
    im = m_blockIm.data();
}

const float *TtyDemodulator::Tone::nextLanes()
{
    const float *lanes = m_lanes.data() + m_at * m_lanesPerStart;
    advance(m_lanesStep);
    return lanes;
}

TtyDemodulator::TtyDemodulator(int sampleRate, TtyBitRate bitRate, bool atOnce, std::int64_t firstSample)
    : m_mark(kMarkHz, std::clamp(sampleRate, kLowestRate, kHighestRate), blockLength(sampleRate))
    , m_space(kSpaceHz, std::clamp(sampleRate, kLowestRate, kHighestRate), blockLength(sampleRate))
    , m_below(kBelowHz, std::clamp(sampleRate, kLowestRate, kHighestRate), blockLength(sampleRate))
    , m_above(kAboveHz, std::clamp(sampleRate, kLowestRate, kHighestRate), blockLength(sampleRate))
    , m_blockLength(blockLength(sampleRate))
    , m_blockScale(1.0f / static_cast<float>(m_blockLength))
    , m_repeats(std::clamp(sampleRate, kLowestRate, kHighestRate), m_blockLength, firstSample)
    , m_windows(m_blockLength, firstSample / m_blockLength)
    , m_spacing(std::clamp(sampleRate, kLowestRate, kHighestRate) / double(m_blockLength) / kUsBitsPerSecond,
                std::clamp(sampleRate, kLowestRate, kHighestRate) / double(m_blockLength) / kFiftyBitsPerSecond)
    , m_atOnce(atOnce)
{
    m_pending.reserve(static_cast<std::size_t>(m_blockLength));
    const int parts = std::min(m_blockLength, kPartsPerBlock);
    for (int part = 0; part < parts; ++part) {
        const int begin = part * m_blockLength / parts, end = (part + 1) * m_blockLength / parts;
        m_partEnds.push_back(end);
        m_partScale.push_back(1.0f / static_cast<float>(end - begin));
    }
    const double blocksPerSecond = std::clamp(sampleRate, kLowestRate, kHighestRate) / double(m_blockLength);
    if (bitRate != TtyBitRate::Fifty)
        m_trials.push_back(Trial{TtyCharacterFramer(m_blockLength, blocksPerSecond, kUsBitsPerSecond), {}});
    if (bitRate != TtyBitRate::Us45)
        m_trials.push_back(Trial{TtyCharacterFramer(m_blockLength, blocksPerSecond, kFiftyBitsPerSecond), {}});
}

std::int64_t TtyDemodulator::AlignedStartSamples(int sampleRate)
{
    const int rate = std::clamp(sampleRate, kLowestRate, kHighestRate);
    std::int64_t aligned = blockLength(sampleRate);
    for (const int hz : {kMarkHz, kSpaceHz, kBelowHz, kAboveHz})
        aligned = std::lcm(aligned, static_cast<std::int64_t>(rate / std::gcd(hz, rate)));
    return aligned;
}

double TtyDemodulator::BitsPerSecond() const
{
    return m_trials.size() == 1 ? m_trials.front().framer.BitsPerSecond() : 0.0;
}

bool TtyDemodulator::TakeReread()
{
    const bool reread = m_reread;
    m_reread = false;
    return reread;
}

void TtyDemodulator::hear(const Mixed *mixed, std::size_t count, std::vector<Frame> &frames)
{
    for (std::size_t n = 0; n < count; ++n) {
        m_windows.Hear(mixed[n]);
        if (m_trials.size() == 1) {
            m_trials.front().framer.Hear(m_windows, frames);
            continue;
        }
        m_spacing.Hear(m_windows);
        for (Trial &trial : m_trials)
            trial.framer.Hear(m_windows, trial.heard);
        if (m_weighing || m_trials.front().counted < m_trials.front().heard.size()
            || m_trials.back().counted < m_trials.back().heard.size())
            weigh(frames);
    }
}

void TtyDemodulator::weigh(std::vector<Frame> &frames)
{
    // A character counts to its rate's fit once both framers have decided every start up to a bit
    // after its own; the rates are compared only where neither has a character counted whose
    // counterpart at the other rate (a start within kPairBits of it) is not: each rate weighed on the
    // same characters, and the same choice however the sound was cut into pieces.
    std::int64_t delay = 0, bit = 0;
    for (const Trial &trial : m_trials) {
        delay = std::max(delay, trial.framer.Delay());
        bit = std::max(bit, trial.framer.BitBlocks());
    }
    const std::int64_t pair = kPairBits * bit;
    const std::int64_t decided = m_windows.Blocks() - 1 - delay - pair;
    for (Trial &trial : m_trials)
        for (; trial.counted < trial.heard.size() && trial.heard[trial.counted].startBlock <= decided; ++trial.counted)
            m_weighing = true;
    if (!m_weighing)
        return;
    for (const Trial &trial : m_trials)
        if (trial.counted < trial.heard.size() && trial.heard[trial.counted].startBlock <= decided + pair)
            return; // weighed again at the next block
    m_weighing = false;
    compare(frames, false);
}

void TtyDemodulator::compare(std::vector<Frame> &frames, bool settling)
{
    // Each rate is weighed on the characters both heard (a start within kPairBits of each other),
    // whole at one rate at least: a frame damaged at one rate only is evidence too (at the wrong
    // rate the stop bit often falls on a change of tone), and on a short call with packets lost
    // the frames both heard whole may be only a space, which fits both. A character damaged at
    // both was lost on the line, which says nothing of the rate. At the wrong rate the bits
    // straddle the changes of tone; a character with few changes fits both rates, so near a tie
    // the US rate leads.
    const Trial &us = m_trials.front(), &fifty = m_trials.back();
    const std::int64_t bit = us.framer.BitBlocks(), pair = kPairBits * bit;
    m_ratios.clear();
    std::size_t j = 0;
    for (std::size_t i = 0; i < us.counted; ++i) {
        const Frame &a = us.heard[i];
        while (j < fifty.counted && fifty.heard[j].startBlock < a.startBlock - pair)
            ++j;
        if (j < fifty.counted && fifty.heard[j].startBlock <= a.startBlock + pair) {
            if ((!a.framingError || !fifty.heard[j].framingError) && a.fit > 0)
                m_ratios.push_back(fifty.heard[j].fit / a.fit);
            ++j;
        }
    }
    // The middle of the characters' verdicts (of an even number, the mean of the two middle ones:
    // the lower alone is often a shift, which fits both): one character misread after a loss on
    // the line (a start bit found in the wrong place, say) does not turn the call.
    double ratio = 1;
    if (!m_ratios.empty()) {
        const std::size_t middle = (m_ratios.size() - 1) / 2;
        std::nth_element(m_ratios.begin(), m_ratios.begin() + static_cast<std::ptrdiff_t>(middle), m_ratios.end());
        ratio = m_ratios[middle];
        if (m_ratios.size() % 2 == 0) {
            const double above =
                *std::min_element(m_ratios.begin() + static_cast<std::ptrdiff_t>(middle) + 1, m_ratios.end());
            ratio = (ratio + above) / 2;
        }
    }
    // Settling with no character heard at both, the rate that heard any.
    const bool fiftyAlone = settling && m_ratios.empty() && us.counted == 0 && fifty.counted > 0;
    const bool backToBack = sentBackToBackAtFifty();
    // Where the changes of tone since the first character heard say clearly how long a bit is,
    // they decide: they hold where a run is framed out of step, or a character lost on the line
    // leaves the fits a near tie, and they tell a US call with one stop bit from a run at 50.
    std::int64_t from = std::numeric_limits<std::int64_t>::max();
    for (const Trial &trial : m_trials)
        if (!trial.heard.empty())
            from = std::min(from, trial.heard.front().startBlock - bit);
    const double spacing = from == std::numeric_limits<std::int64_t>::max() ? 0.0 : m_spacing.Evidence(from);
    const bool spacingClear = std::fabs(spacing) >= kSpacingClear;
    const bool fiftyFits = ratio > 1 + kLean || fiftyAlone || backToBack;
    // Settling, a rate whose framer heard no character at all is not the call's, whatever the
    // changes of tone say: the rate that heard any.
    const bool usAlone = settling && fifty.counted == 0 && us.counted > 0;
    const std::size_t leading = fiftyAlone ? 1 : usAlone ? 0 : (spacingClear ? spacing > 0 : fiftyFits) ? 1 : 0;
    m_leadClear = spacingClear || backToBack || (!m_ratios.empty() && std::fabs(ratio - 1) > kClearly);
    if (leading != m_leading) {
        const std::vector<Frame> &shown = m_trials[m_leading].heard, &now = m_trials[leading].heard;
        m_leading = leading;
        if (m_atOnce && m_handedOut > 0) {
            // What was handed out stands where the new rate heard the same codes in the same places.
            std::size_t same = 0;
            const std::int64_t last = shown[m_handedOut - 1].startBlock;
            while (same < now.size() && now[same].startBlock <= last + bit)
                ++same;
            bool alike = same == m_handedOut;
            for (std::size_t i = 0; alike && i < same; ++i)
                alike = now[i].code == shown[i].code && now[i].framingError == shown[i].framingError
                    && std::llabs(now[i].startBlock - shown[i].startBlock) <= bit;
            if (alike) {
                m_handedOut = same;
            } else {
                frames.resize(m_feedStart);
                m_handedOut = 0;
                m_reread = true;
            }
        }
    }
    // Live, a character is handed out once it has been weighed, at the rate leading then: a bit
    // after its frame was decided, well before anything later could be shown.
    const Trial &lead = m_trials[m_leading];
    if (m_atOnce) {
        frames.insert(frames.end(), lead.heard.begin() + static_cast<std::ptrdiff_t>(m_handedOut),
                      lead.heard.begin() + static_cast<std::ptrdiff_t>(lead.counted));
        m_handedOut = lead.counted;
    }
    if (lead.counted >= kSettleCharacters)
        settle(frames);
}

bool TtyDemodulator::sentBackToBackAtFifty() const
{
    // The fits alone can mislead where the first character of a run sent back to back was lost:
    // both framers then frame the run out of step until the next pause, and a run framed out of
    // step fits the US rate's longer bits about as a US call does. Where a character starts is
    // plainer: the framers of both rates find the same starts for the characters framed in step,
    // and characters that follow one another sooner than a US character with its stop bits lasts
    // were sent at 50 bit/s. A character damaged on the line may be framed a few milliseconds off
    // its start at either rate, and then not at the same start: the run goes on over it where both
    // framers heard as many characters between the starts they share, and those starts lie closer
    // than that many US characters, as either framer found them (each may be a few blocks off
    // on a damaged frame, not often both the same way).
    const Trial &us = m_trials.front(), &fifty = m_trials.back();
    const double usBit = kBlocksPerSecond / kUsBitsPerSecond;
    const auto same = static_cast<std::int64_t>(std::lround(kSameStartBits * kBlocksPerSecond / kFiftyBitsPerSecond));
    const double shortest = kShortestUsCharacterBits * usBit;
    int gaps = 0;
    std::size_t j = 0;
    bool anyShared = false;
    std::size_t lastUs = 0, lastFifty = 0; // the characters of the last start both framers found
    for (std::size_t i = 0; i < us.counted; ++i) {
        const std::int64_t start = us.heard[i].startBlock;
        while (j < fifty.counted && fifty.heard[j].startBlock < start - same)
            ++j;
        if (j >= fifty.counted || fifty.heard[j].startBlock > start + same)
            continue;
        const std::size_t between = i - lastUs;
        const double within = static_cast<double>(between) * shortest;
        const bool soon = anyShared && j - lastFifty == between
            && (static_cast<double>(start - us.heard[lastUs].startBlock) < within
                || static_cast<double>(fifty.heard[j].startBlock - fifty.heard[lastFifty].startBlock) < within);
        gaps = soon ? gaps + static_cast<int>(between) : 0;
        if (gaps >= kFiftyGaps)
            return true;
        anyShared = true;
        lastUs = i;
        lastFifty = j;
    }
    return false;
}

void TtyDemodulator::settle(std::vector<Frame> &frames)
{
    Trial chosen = std::move(m_trials[m_leading]);
    m_trials.clear();
    frames.insert(frames.end(), chosen.heard.begin() + static_cast<std::ptrdiff_t>(m_atOnce ? m_handedOut : 0),
                  chosen.heard.end());
    chosen.heard = {};
    m_trials.push_back(std::move(chosen));
    m_leading = 0;
}

void TtyDemodulator::Settle(std::vector<Frame> &frames)
{
    m_feedStart = frames.size();
    if (m_trials.size() == 1 || (m_trials.front().heard.empty() && m_trials.back().heard.empty()))
        return; // nothing heard yet to settle on
    for (Trial &trial : m_trials)
        trial.counted = trial.heard.size();
    compare(frames, true);
    if (m_trials.size() > 1)
        settle(frames);
}

void TtyDemodulator::Finish(std::vector<Frame> &frames)
{
    m_feedStart = frames.size();
    // Silence after the end, so that the last starts are decided.
    std::int64_t delay = 0;
    for (const Trial &trial : m_trials)
        delay = std::max(delay, trial.framer.LongestDelay());
    m_repeats.Flush([&](const Mixed *mixed, std::size_t blocks) { hear(mixed, blocks, frames); });
    const std::vector<Mixed> silence(static_cast<std::size_t>(delay + 1), Mixed{});
    hear(silence.data(), silence.size(), frames);
    Settle(frames);
}

void TtyDemodulator::Feed(const float *samples, std::size_t count, std::size_t stride, std::vector<Frame> &frames)
{
    m_feedStart = frames.size();
    feed(samples, count, stride, [&](const Mixed *mixed, std::size_t blocks) { hear(mixed, blocks, frames); });
}

void TtyDemodulator::Feed(const std::int16_t *samples, std::size_t count, std::size_t stride,
                          std::vector<Frame> &frames)
{
    m_feedStart = frames.size();
    feed(samples, count, stride, [&](const Mixed *mixed, std::size_t blocks) { hear(mixed, blocks, frames); });
}

void TtyDemodulator::Mix(const float *samples, std::size_t count, std::size_t stride, std::vector<TtyBlockSums> &mixed)
{
    feed(samples, count, stride,
         [&](const Mixed *sums, std::size_t blocks) { mixed.insert(mixed.end(), sums, sums + blocks); });
}

void TtyDemodulator::Mix(const std::int16_t *samples, std::size_t count, std::size_t stride,
                         std::vector<TtyBlockSums> &mixed)
{
    feed(samples, count, stride,
         [&](const Mixed *sums, std::size_t blocks) { mixed.insert(mixed.end(), sums, sums + blocks); });
}

void TtyDemodulator::Hear(const TtyBlockSums *mixed, std::size_t count, std::vector<Frame> &frames)
{
    m_feedStart = frames.size();
    if (count > 0)
        hear(mixed, count, frames);
}

template <typename Sample, typename Heard>
void TtyDemodulator::feed(const Sample *samples, std::size_t count, std::size_t stride, const Heard &passed)
{
    // Packets a line played again are found on the samples (watched just before their blocks are
    // mixed, while they are in the cache) and erased from the blocks mixed.
    const auto heard = [&](Mixed *sums, std::size_t blocks) { m_repeats.Pass(sums, blocks, passed); };
    const std::size_t length = static_cast<std::size_t>(m_blockLength);
    std::size_t i = 0;
    // First the block that an earlier call began.
    for (; !m_pending.empty() && i < count; ++i) {
        m_pending.push_back(toFloat(samples[i * stride]));
        if (m_pending.size() == length) {
            m_repeats.Watch(m_pending.data(), length, 1);
            Mixed mixed = mixOne(m_pending.data());
            heard(&mixed, 1);
            m_pending.clear();
        }
    }
    if (stride == 1) {
        // Whole blocks straight from the caller's buffer where they lie one after another.
        const std::size_t blocks = (count - i) / length;
        mixBlocks(samples + i, blocks, heard);
        i += blocks * length;
    } else {
        // The channel gathered into whole blocks first.
        const std::size_t batch = std::max<std::size_t>(1, kBatchSamples / length) * length;
        while ((count - i) / length > 0) {
            const std::size_t take = std::min(batch, (count - i) / length * length);
            m_scratch.resize(take);
            for (std::size_t j = 0; j < take; ++j)
                m_scratch[j] = toFloat(samples[(i + j) * stride]);
            mixBlocks(m_scratch.data(), take / length, heard);
            i += take;
        }
    }
    for (; i < count; ++i)
        m_pending.push_back(toFloat(samples[i * stride]));
}

template <typename Sample, typename Heard>
void TtyDemodulator::mixBlocks(const Sample *samples, std::size_t blocks, const Heard &heard)
{
    const std::size_t length = static_cast<std::size_t>(m_blockLength);
    const std::size_t batch = std::max<std::size_t>(kLanes, kBatchSamples / length);
    const bool lanes = m_mark.hasLanes() && m_space.hasLanes() && m_below.hasLanes() && m_above.hasLanes();
    m_batch.resize(std::min(batch, blocks));
    std::vector<float> finite;
    while (blocks > 0) {
        const std::size_t count = std::min(batch, blocks);
        const Sample *at = samples;
        if constexpr (std::is_same_v<Sample, float>) {
            // Mixed without a test per sample where none needs one.
            if (!allFinite(at, count * length)) {
                finite.resize(count * length);
                for (std::size_t i = 0; i < count * length; ++i)
                    finite[i] = toFloat(at[i]);
                at = finite.data();
            }
        }
        m_repeats.Watch(at, count * length, 1);
        std::size_t block = 0;
        if (lanes) {
            for (; block + kLanes <= count; block += kLanes)
                mixLanes(at + block * length, m_batch.data() + block);
        }
        for (; block < count; ++block)
            m_batch[block] = mixOne(at + block * length);
        heard(m_batch.data(), count);
        samples += count * length;
        blocks -= count;
    }
}

template <typename Sample> TtyDemodulator::Mixed TtyDemodulator::mixOne(const Sample *samples)
{
    // The tones and the noise references mixed down and summed over the block, in the order of the
    // samples. Float samples arrive here already finite: made so as they were gathered, or checked
    // by mixBlocks.
    const float *tables[8];
    m_mark.next(tables[0], tables[1]);
    m_space.next(tables[2], tables[3]);
    m_below.next(tables[4], tables[5]);
    m_above.next(tables[6], tables[7]);
    float sums[8] = {};
    float energy = 0, total = 0;
    const auto add = [&](float x, int i) {
        sums[0] += x * tables[0][i];
        sums[1] += x * tables[1][i];
        sums[2] += x * tables[2][i];
        sums[3] += x * tables[3][i];
        sums[4] += x * tables[4][i];
        sums[5] += x * tables[5][i];
        sums[6] += x * tables[6][i];
        sums[7] += x * tables[7][i];
    };
    int i = 0;
    if (m_partEnds.size() == static_cast<std::size_t>(m_blockLength)) {
        // Parts of one sample each (8 kHz and below): the same sums, without a loop per part.
        for (; i < m_blockLength; ++i) {
            const float x = static_cast<float>(samples[i]);
            add(x, i);
            energy += x * x;
            total += x;
        }
    }
    for (std::size_t part = 0; i < m_blockLength; ++part) {
        float sum = 0;
        for (; i < m_partEnds[part]; ++i) {
            const float x = static_cast<float>(samples[i]);
            add(x, i);
            sum += x;
        }
        energy += sum * sum * m_partScale[part];
        total += sum;
    }
    energy -= total * total * m_blockScale;
    if constexpr (!std::is_same_v<Sample, float>) {
        for (float &each : sums)
            each *= kInt16Scale;
        energy *= kInt16Scale * kInt16Scale;
    }
    return Mixed{sums[0], sums[1], sums[2], sums[3], energy, sums[4], sums[5], sums[6], sums[7]};
}

namespace {

using Lanes = float __attribute__((vector_size(4 * sizeof(float))));
using Whole = std::int32_t __attribute__((vector_size(4 * sizeof(std::int32_t))));

} // namespace

template <typename Sample> void TtyDemodulator::mixLanes(const Sample *samples, Mixed *out)
{
    // kLanes blocks side by side, one block in each lane: every lane sums its block in the order of
    // its samples, exactly as mixOne does, and the lanes run at once.
    static_assert(kLanes == 4);
    const float *tables[4] = {m_mark.nextLanes(), m_space.nextLanes(), m_below.nextLanes(), m_above.nextLanes()};
    const std::size_t length = static_cast<std::size_t>(m_blockLength);
    const Sample *a = samples, *b = samples + length, *c = samples + 2 * length, *d = samples + 3 * length;
    Lanes sums[8] = {};
    Lanes energy{}, total{};
    Lanes sum{};
    const auto add = [&](Lanes x, std::size_t i) {
        // Written out, tone by tone: the loads and products of one tone interleave with the next's.
        Lanes re0, im0, re1, im1, re2, im2, re3, im3;
        const std::size_t at = i * 2 * kLanes;
        std::memcpy(&re0, tables[0] + at, sizeof re0);
        std::memcpy(&im0, tables[0] + at + kLanes, sizeof im0);
        std::memcpy(&re1, tables[1] + at, sizeof re1);
        std::memcpy(&im1, tables[1] + at + kLanes, sizeof im1);
        std::memcpy(&re2, tables[2] + at, sizeof re2);
        std::memcpy(&im2, tables[2] + at + kLanes, sizeof im2);
        std::memcpy(&re3, tables[3] + at, sizeof re3);
        std::memcpy(&im3, tables[3] + at + kLanes, sizeof im3);
        sums[0] += x * re0;
        sums[1] += x * im0;
        sums[2] += x * re1;
        sums[3] += x * im1;
        sums[4] += x * re2;
        sums[5] += x * im2;
        sums[6] += x * re3;
        sums[7] += x * im3;
        sum += x;
    };
    std::size_t i = 0;
    if (m_partEnds.size() == length) {
        // Parts of one sample each (8 kHz and below): the same sums, without a loop per part.
        for (; i < length; ++i) {
            Lanes x;
            if constexpr (std::is_same_v<Sample, float>)
                x = Lanes{a[i], b[i], c[i], d[i]};
            else
                x = __builtin_convertvector((Whole{a[i], b[i], c[i], d[i]}), Lanes);
            add(x, i);
            energy += x * x;
            total += x;
        }
    }
    for (std::size_t part = 0; i < length; ++part) {
        sum = Lanes{};
        for (; i < static_cast<std::size_t>(m_partEnds[part]); ++i) {
            if constexpr (std::is_same_v<Sample, float>)
                add(Lanes{a[i], b[i], c[i], d[i]}, i);
            else
                add(__builtin_convertvector((Whole{a[i], b[i], c[i], d[i]}), Lanes), i);
        }
        energy += sum * sum * m_partScale[part];
        total += sum;
    }
    energy -= total * total * m_blockScale;
    if constexpr (!std::is_same_v<Sample, float>) {
        for (Lanes &each : sums)
            each *= kInt16Scale;
        energy *= kInt16Scale * kInt16Scale;
    }
    for (std::size_t lane = 0; lane < kLanes; ++lane)
        out[lane] = Mixed{sums[0][lane], sums[1][lane], sums[2][lane], sums[3][lane], energy[lane],
                          sums[4][lane], sums[5][lane], sums[6][lane], sums[7][lane]};
}
