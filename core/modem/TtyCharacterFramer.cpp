#include "modem/TtyCharacterFramer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A frame is heard as a character only when this share of the band's energy over its bits lies in
// the tone each bit is heard as (each bit's two windows summed as one): noise alone puts about an
// eightieth to a twentieth there (a window of 50 Hz in a band of 4 kHz, or of 3 kHz, the stronger
// tone where either may be heard), a TTY at -12 dB signal-to-noise over the 4 kHz about 0.07.
constexpr double kToneShare = 0.065;
// Below this share, only while the tones' share over the last few characters (the windows'
// ToneShare) reaches kCarrierShare: noise alone comes near either now and then, but not to both.
constexpr double kClearToneShare = 0.15;
constexpr double kCarrierShare = 0.1;
// ... and while the frame's share is at least this part of that of the last few characters.
constexpr double kAsLoud = 0.7;
// ... and when its bits are clear: the margins of the expected tones over the others, summed, are
// this share of the tones' energy (1 for a clean frame, about a quarter for noise).
constexpr double kClearness = 0.45;
// A bit whose stronger tone has less than this share of the frame's mean tone energy per bit is
// without carrier: a TTY's tones keep one level, noise or another sound over part of a frame do not.
constexpr double kLostBit = 0.2;
// A frame with more bits than this without carrier is not a character.
constexpr int kMostBitsLost = 2;
// Nor is one with more than this many bits weaker than kWeakBit: the end of a stretch of noise
// and the beginning of a call, say.
constexpr double kWeakBit = 0.35;
constexpr int kMostBitsWeak = 3;
// Neither is a bit whose stronger tone stands this far above the noise under the tones (noise alone
// reaches it over a bit's two windows about once in ten thousand), while the tones are heard to
// carry a call (carrierHeard): a codec's tones need not keep one level, its level dips at changes
// of tone, and a start bit after a long mark may pass at a tenth of the frame's mean.
constexpr double kAboveNoise = 6;
// A start bit whose tone has less than this share of the frame's mean tone energy per bit is faint:
// a frame begun in the noise before a call, its bits on the call's first mark and character, looks
// like a character, only weaker at its start.
constexpr double kFaintStart = 0.45;
// ... while the band's energy over it is at least this share of the noise under the frame's bits.
constexpr double kAsNoisy = 0.7;
// A line on which the tones hold this share of the band over the last few characters is clean:
// a frame damaged there was damaged by a loss on the line rather than by noise.
constexpr double kCleanLine = 0.5;
// ... and the call has a pace once this many characters were heard: more than the rate of a call
// is found on, so that both rates are weighed on characters framed alike.
constexpr int kPaceCharacters = 12;
// While the tones clearly carry a call, measured against the noise beside them (the windows'
// CarrierBefore): they stand this far above the noise over the lasting stretch (noise alone
// reaches about 3 in half a minute, a TTY at -14 dB signal-to-noise over 4 kHz about 6 to 12),
// and half as far over the recent stretch (the call still goes on), over at least this many
// windows with sound (a stretch of a few windows says little)...
constexpr double kCarrierOn = 5;
constexpr double kStillOn = 2;
constexpr int kCarrierWindows = 32;
// ... with both tones sent: the weaker holds at least this share of their energy above the noise
// (a TTY's text 0.3 to 0.5; a DTMF key or a note near one tone, near none, keys near both below a
// quarter).
constexpr double kBothTones = 0.25;
// Heard to carry a call, for the bits' carrier: as clearly on, with the weaker tone holding at least
// this share (a codec may pass one tone much weaker than the other, the space after GSM 06.10 about
// a fifth at times).
constexpr double kSomeOfBothTones = 0.1;
// ... a frame may hold as little as this share of the band (a TTY at -14 dB about 0.06), where its
// tones stand above the noise at least this part as far as the call's do over the stretch: the
// noise just after a call has the noise's level, not the call's.
constexpr double kFaintToneShare = 0.04;
constexpr double kAsLoudAsCarrier = 0.5;
// Where the tones stood no further above the noise than this over a stretch with sound, the line
// held noise alone before the frame: a frame there is a character only when undamaged, and heard
// faintly, not at all (noise alone comes near either now and then; the band's share of the tones
// depends on how the noise spreads over the band).
constexpr double kNoiseOnly = 2;
// In a frame heard faintly, what the band holds beside each bit's tone is the noise under the call,
// of one level over the frame: over a bit's 20 ms, noise alone keeps the most of it within 1.9
// times the second least (the least may be a bit lost on the line). A key of two tones switched on
// and off during the frame (DTMF, 70 ms on and 70 off) puts them in some of its bits and not in
// the others: two to eight times as much.
constexpr double kEvenNoise = 2;
// Characters sent back to back follow one another at the pace of the sender's stop bits: the
// median of the last gaps between characters back to back (at least kPaceGaps of them, all within
// kPaceBlocks). While the tones carry a call faintly (their energy in a window less than kPaceSnr
// times the noise's), a character not found within half a bit of where the next one sent back to
// back would start is looked for within kPaceJitter blocks of it, on its frame alone: its tones
// as clear and as loud as a faint frame's, its start bit more space than mark, without the band's
// share or the carrier over its start bit and stop bit to pass (noise took them).
constexpr int kPaceGaps = 3;
constexpr std::int64_t kPaceBlocks = 3000;
constexpr double kPaceSnr = 4;
constexpr std::int64_t kPaceJitter = 2;
// Below this mean square (-90 dB from full scale) there is nothing to hear.
constexpr double kQuietest = 1e-9;
constexpr double kNoFit = -std::numeric_limits<double>::infinity();

} // namespace

bool TtyCharacterFramer::carrierOn(const TtyToneWindows::Carrier &carrier)
{
    return carrierHeard(carrier) && carrier.weakerShare >= kBothTones;
}

bool TtyCharacterFramer::carrierHeard(const TtyToneWindows::Carrier &carrier)
{
    return carrier.windows >= kCarrierWindows && carrier.lasting >= kCarrierOn && carrier.recent >= kStillOn
        && carrier.weakerShare >= kSomeOfBothTones;
}

bool TtyCharacterFramer::noiseOnly(const TtyToneWindows::Carrier &carrier)
{
    return carrier.windows >= kCarrierWindows && carrier.lasting < kNoiseOnly;
}

bool TtyCharacterFramer::under(const Bits &bits, double energy, double share)
{
    return energy < share * bits.tonesApart / 7 && energy < bits.carried;
}

int TtyCharacterFramer::bitsUnder(const Bits &bits, double share)
{
    const double least = share * bits.tonesApart / 7;
    int count = 0;
    for (int k = 0; k < 7; ++k) {
        const double tone = std::max(bits.markApart[k], bits.spaceApart[k]);
        count += tone < least && tone < bits.carried ? 1 : 0;
    }
    return count;
}

bool TtyCharacterFramer::tooFewCarried(const Bits &bits)
{
    // Both counts of bitsUnder in one pass: this is asked of nearly every start tried.
    const double lost = kLostBit * bits.tonesApart / 7, weak = kWeakBit * bits.tonesApart / 7;
    int lostBits = 0, weakBits = 0;
    for (int k = 0; k < 7; ++k) {
        const double tone = std::max(bits.markApart[k], bits.spaceApart[k]);
        if (tone < bits.carried) {
            lostBits += tone < lost ? 1 : 0;
            weakBits += tone < weak ? 1 : 0;
        }
    }
    return lostBits > kMostBitsLost || weakBits > kMostBitsWeak;
}

bool TtyCharacterFramer::evenNoise(const Bits &bits)
{
    double beside[7];
    for (int k = 0; k < 7; ++k)
        beside[k] = std::max(0.0, bits.bitBand[k] - std::max(bits.markApart[k], bits.spaceApart[k]));
    std::sort(std::begin(beside), std::end(beside));
    return beside[6] <= kEvenNoise * beside[1];
}

TtyCharacterFramer::Weighed TtyCharacterFramer::weigh(const Bits &bits)
{
    Weighed weighed;
    weighed.margin = bits.space[0] - bits.mark[0] + bits.mark[6] - bits.space[6];
    weighed.heard = bits.space[0] + bits.mark[6];
    for (int k = 0; k < 7; ++k)
        weighed.tones += bits.mark[k] + bits.space[k];
    for (int k = 1; k <= 5; ++k) {
        weighed.margin += std::fabs(bits.mark[k] - bits.space[k]);
        weighed.heard += std::max(bits.mark[k], bits.space[k]);
    }
    return weighed;
}

bool TtyCharacterFramer::framingError(const Bits &bits)
{
    return bitsUnder(bits, kLostBit) > 0 || bits.mark[6] <= bits.space[6];
}

TtyCharacterFramer::TtyCharacterFramer(int blockLength, double blocksPerSecond, double bitsPerSecond)
    : m_bitsPerSecond(bitsPerSecond)
    , m_blockLength(blockLength)
    , m_bitLength(blocksPerSecond / bitsPerSecond)
{
    // Each bit is judged over two windows side by side in its middle.
    const std::int64_t whole = std::lround(m_bitLength);
    const std::int64_t margin =
        std::max<std::int64_t>(0, (whole - std::int64_t{2} * TtyToneWindows::kWindowBlocks) / 2);
    for (int k = 0; k < 7; ++k)
        m_offsets[k] = std::lround(k * m_bitLength) + margin + TtyToneWindows::kWindowBlocks - 1;
    m_extent = m_offsets[6] + TtyToneWindows::kWindowBlocks;
    m_search = std::lround(m_bitLength / 2);
    m_next = std::lround(6.5 * m_bitLength);
    m_follows = std::lround(6.8 * m_bitLength);
    m_followsUntil = std::lround(8.3 * m_bitLength);
    m_quiet = kQuietest * 14 * TtyToneWindows::kWindowBlocks * blockLength;
    std::fill(std::begin(m_fits), std::end(m_fits), kNoFit);
    static_assert((kFits & (kFits - 1)) == 0, "a power of two, for the ring's mask");
}

void TtyCharacterFramer::read(const TtyToneWindows &windows, std::int64_t start, Bits &bits) const
{
    bits.band = 0;
    for (int k = 0; k < 7; ++k) {
        const TtyToneWindows::Energies &pair = windows.Pair(start + m_offsets[k]);
        bits.mark[k] = pair.mark;
        bits.space[k] = pair.space;
        bits.bitBand[k] = pair.band;
        bits.band += pair.band;
    }
    const TtyToneWindows::Energies &before = windows.At(start - 1);
    bits.before = double(before.mark) - before.space;
}

void TtyCharacterFramer::readApart(const TtyToneWindows &windows, std::int64_t start, Bits &bits) const
{
    bits.tonesApart = 0;
    for (int k = 0; k < 7; ++k) {
        const TtyToneWindows::Energies &a = windows.At(start + m_offsets[k]);
        const TtyToneWindows::Energies &b = windows.At(start + m_offsets[k] + TtyToneWindows::kWindowBlocks);
        bits.markApart[k] = double(a.mark) + b.mark;
        bits.spaceApart[k] = double(a.space) + b.space;
        bits.tonesApart += bits.markApart[k] + bits.spaceApart[k];
    }
    const TtyToneWindows::Carrier &carrier = windows.CarrierBefore(start);
    bits.carried = carrierHeard(carrier) ? kAboveNoise * 2 * carrier.noise : std::numeric_limits<double>::infinity();
}

double TtyCharacterFramer::fit(const TtyToneWindows &windows, std::int64_t start) const
{
    // Most starts tried fail on the start bit alone: the rest is read only where it is space.
    const TtyToneWindows::Energies &first = windows.Pair(start + m_offsets[0]);
    if (first.space <= first.mark)
        return kNoFit;
    Bits bits;
    read(windows, start, bits);
    const auto [tones, margin, heard] = weigh(bits);
    const TtyToneWindows::Carrier &carrier = windows.CarrierBefore(start);
    const bool carried = carrierOn(carrier);
    if (bits.band <= m_quiet || heard < (carried ? kFaintToneShare : kToneShare) * bits.band
        || margin < kClearness * tones)
        return kNoFit;
    // A frame heard only faintly counts where the tones have carried a call for a while (a call
    // goes on, perhaps after silence), not in a moment of noise that looks like one. Nor in the
    // noise just after a call: the frame as loud as the call around it. A frame that follows the
    // last character as the next one sent after it would, or the one after that should the one
    // between be lost in noise (its stop bits just over), goes on with the call, where the line was
    // heard long enough before it to tell, and held more than noise alone.
    const bool faintFrame = heard < kClearToneShare * bits.band;
    if (faintFrame) {
        const bool follows = (start >= m_lastStart + m_follows && start <= m_lastStart + m_followsUntil)
            || (start >= m_lastStart + 2 * m_follows && start <= m_lastStart + 2 * m_followsUntil);
        const bool goesOn = carried
            || (carrier.windows >= kCarrierWindows && !noiseOnly(carrier)
                && (follows || windows.ToneShare() >= kCarrierShare));
        if (!goesOn || heard < kAsLoud * windows.ToneShare() * bits.band
            || (carried && heard / 7 - carrier.noise < kAsLoudAsCarrier * 2 * carrier.tone))
            return kNoFit;
    }
    // The carrier on over the start bit and the stop bit, and over all but a few of the others; and
    // under a frame heard faintly, noise of one level, not a key switched on or off inside it.
    readApart(windows, start, bits);
    if (under(bits, bits.spaceApart[0], kLostBit) || under(bits, bits.markApart[6], kLostBit) || tooFewCarried(bits)
        || (faintFrame && !evenNoise(bits)))
        return kNoFit;
    // What lies just before the start bit counts to where it begins, not to whether it is a character.
    return margin + bits.before;
}

double TtyCharacterFramer::fitAtPace(const TtyToneWindows &windows, std::int64_t start) const
{
    const TtyToneWindows::Carrier &carrier = windows.CarrierBefore(start);
    if (!carrierOn(carrier) || carrier.tone >= kPaceSnr * carrier.noise)
        return kNoFit;
    Bits bits;
    read(windows, start, bits);
    const auto [tones, margin, heard] = weigh(bits);
    if (bits.space[0] <= bits.mark[0] || bits.band <= m_quiet || heard < kFaintToneShare * bits.band
        || margin < kClearness * tones || heard / 7 - carrier.noise < kAsLoudAsCarrier * 2 * carrier.tone)
        return kNoFit;
    readApart(windows, start, bits);
    if (tooFewCarried(bits))
        return kNoFit;
    return margin + bits.before;
}

std::int64_t TtyCharacterFramer::pace() const
{
    // Only gaps heard lately: what a reader keeps depends on the last seconds it heard.
    std::int64_t recent[kGapsKept];
    int count = 0;
    for (const Gap &gap : m_gaps)
        if (gap.blocks > 0 && gap.at >= m_lastStart - kPaceBlocks)
            recent[count++] = gap.blocks;
    if (count < kPaceGaps)
        return 0;
    // Sorted in place: a handful of them (std::sort on so short an array trips GCC's bounds warning).
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && recent[j - 1] > recent[j]; --j)
            std::swap(recent[j - 1], recent[j]);
    return recent[count / 2];
}

void TtyCharacterFramer::frameAtPace(const TtyToneWindows &windows, std::int64_t expected,
                                     std::vector<TtyFrame> &frames)
{
    double best = kNoFit;
    std::int64_t at = 0;
    for (std::int64_t s = expected - kPaceJitter; s <= expected + kPaceJitter; ++s) {
        const double fits = fitAtPace(windows, s);
        if (fits > best) {
            best = fits;
            at = s;
        }
    }
    if (best == kNoFit)
        return;
    m_fits[static_cast<std::size_t>(at) & (kFits - 1)] = best;
    decide(windows, at, frames, false);
}

bool TtyCharacterFramer::damaged(const TtyToneWindows &windows, std::int64_t start) const
{
    Bits bits;
    read(windows, start, bits);
    readApart(windows, start, bits);
    return framingError(bits);
}

bool TtyCharacterFramer::faintStart(const TtyToneWindows &windows, std::int64_t start) const
{
    Bits bits;
    readApart(windows, start, bits);
    double heard = bits.spaceApart[0] + bits.markApart[6];
    for (int k = 1; k <= 5; ++k)
        heard += std::max(bits.markApart[k], bits.spaceApart[k]);
    // Noise has as much energy in the band as the noise under the frame's other bits (the band
    // less the tone of each); a start bit partly lost on the line (a packet played as silence) has
    // less, its tone faint for that.
    double noise = 0, startBand = 0;
    for (int k = 0; k < 7; ++k) {
        const double band = windows.Pair(start + m_offsets[k]).band;
        noise += std::max(0.0, band - std::max(bits.markApart[k], bits.spaceApart[k]));
        if (k == 0)
            startBand = band;
    }
    // And the start bit mostly noise: on a clean line, a start bit partly lost is all tone.
    return bits.spaceApart[0] < kFaintStart * heard / 7 && startBand >= kAsNoisy * noise / 7
        && 2 * bits.spaceApart[0] < startBand;
}

void TtyCharacterFramer::Hear(const TtyToneWindows &windows, std::vector<TtyFrame> &frames)
{
    // The start whose whole frame the newest window completes.
    const std::int64_t newest = windows.Blocks() - 1 - m_extent;
    m_fits[static_cast<std::size_t>(newest) & (kFits - 1)] = newest >= 0 ? fit(windows, newest) : kNoFit;
    // The start decided now: the best fit within half a bit either side of it, the earliest of equals.
    const std::int64_t start = newest - m_search;
    if (m_waiting && start > m_waitingStart + m_next + m_search) {
        m_waiting = false;
        decide(windows, m_waitingStart, frames, m_waitingFaint);
    }
    if (m_pace > 0 && !m_waiting && start >= m_nextStart && start == m_lastStart + m_pace + m_search + 1)
        frameAtPace(windows, m_lastStart + m_pace, frames);
    if (start < m_nextStart)
        return;
    const double here = m_fits[static_cast<std::size_t>(start) & (kFits - 1)];
    if (here == kNoFit)
        return;
    for (std::int64_t other = std::max(m_nextStart, start - m_search); other <= newest; ++other) {
        const double there = m_fits[static_cast<std::size_t>(other) & (kFits - 1)];
        if (other < start ? there >= here : there > here)
            return;
    }
    // A start overlapping one that waits counts only when it fits better, and then takes its place.
    if (m_waiting) {
        if (here <= m_fits[static_cast<std::size_t>(m_waitingStart) & (kFits - 1)])
            return;
        m_waiting = false;
    }
    // A frame begun in noise before a call overlaps the call's first character, found by the
    // starts tried up to where the next character could begin; within a call, a faint start
    // bit is one damaged on the line, and its character is heard as it is. On a clean line, a
    // damaged frame off the call's pace (after the last character, but too late to be the next one
    // sent after it and too early for the one after that) is often one begun inside a character,
    // after a packet lost: it waits the same way for a start that fits better, and the characters
    // after it are framed on their own starts again.
    const bool offPace = m_characters >= kPaceCharacters && windows.ToneShare() >= kCleanLine
        && start > m_lastStart + m_followsUntil && start < m_lastStart + 2 * m_follows && damaged(windows, start);
    const bool faint = !offPace && start > m_lastStart + m_followsUntil && faintStart(windows, start);
    if (offPace || faint) {
        m_waitingFaint = faint;
        m_waiting = true;
        m_waitingStart = start;
        return;
    }
    decide(windows, start, frames, false);
}

void TtyCharacterFramer::decide(const TtyToneWindows &windows, std::int64_t start, std::vector<TtyFrame> &frames,
                                bool faint)
{
    Bits bits;
    read(windows, start, bits);
    readApart(windows, start, bits);
    const bool damagedFrame = framingError(bits);
    // After a pause, a frame with a faint start that is damaged as well is noise before a call
    // whose last bits fell on the call's opening mark: not a character. So is one damaged after
    // noise alone, begun in the noise with its last bits on the call; and one damaged and heard
    // only faintly where the tones do not clearly carry a call (keys or notes near the tones, in
    // noise).
    if (faint && damagedFrame)
        return;
    if (damagedFrame) {
        const TtyToneWindows::Carrier &carrier = windows.CarrierBefore(start);
        if (noiseOnly(carrier) || (weigh(bits).heard < kClearToneShare * bits.band && !carrierOn(carrier)))
            return;
    }
    std::uint8_t code = 0;
    for (int k = 1; k <= 5; ++k)
        if (bits.mark[k] > bits.space[k])
            code = static_cast<std::uint8_t>(code | (1u << (k - 1)));
    if (start - m_lastStart >= m_follows && start - m_lastStart <= m_followsUntil) {
        m_gaps[m_gapAt] = Gap{start, start - m_lastStart};
        m_gapAt = (m_gapAt + 1) % m_gaps.size();
    }
    m_nextStart = start + m_next;
    m_lastStart = start;
    m_pace = pace();
    m_characters = std::min(m_characters + 1, kPaceCharacters);
    TtyFrame frame;
    frame.code = code;
    frame.framingError = damagedFrame;
    frame.startBlock = start;
    // Between blocks, where a parabola through the fits around the best one peaks: at 45.45 bit/s
    // the fit is flat for a block either side of the true start, the windows lying inside the bits.
    const double before = m_fits[static_cast<std::size_t>(start - 1) & (kFits - 1)];
    const double after = m_fits[static_cast<std::size_t>(start + 1) & (kFits - 1)];
    const double here = m_fits[static_cast<std::size_t>(start) & (kFits - 1)];
    double offset = 0;
    if (before != kNoFit && after != kNoFit && before + after < 2 * here)
        offset = std::clamp(0.5 * (before - after) / (before - 2 * here + after), -1.0, 1.0);
    frame.startSample = std::max<std::int64_t>(0, std::llround((static_cast<double>(start) + offset) * m_blockLength));
    // The rate is weighed on both ways of summing a bit's windows: as one, which holds up best in
    // noise, and their energies added, which holds up where a packet lost on the line makes the
    // phase jump in a bit at one rate and not at the other.
    double apart = bits.spaceApart[0] - bits.markApart[0] + bits.markApart[6] - bits.spaceApart[6];
    for (int k = 1; k <= 5; ++k)
        apart += std::fabs(bits.markApart[k] - bits.spaceApart[k]);
    const double together = m_fits[static_cast<std::size_t>(start) & (kFits - 1)] - bits.before;
    frame.fit = (apart + together) / 2 + bits.before;
    frames.push_back(frame);
}
