// A shift lost on the line, for the live tests: a recording with the frame of one shift zeroed.
#pragma once

#include "modem/TtyDemodulator.h"

#include <QFile>
#include <QString>

#include <sndfile.h>

#include <algorithm>
#include <vector>

// Zeroes, in the WAV `wav`, the frame of the first code `shift` that follows a code `after` (-1:
// the first of the call): the shift is lost on the line. False when there is none, or the file
// cannot be rewritten.
inline bool LoseShift(const QString &wav, int after, int shift)
{
    SF_INFO info{};
    SNDFILE *in = sf_open(QFile::encodeName(wav).constData(), SFM_READ, &info);
    if (in == nullptr)
        return false;
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    const bool read = info.channels == 1 && sf_readf_float(in, samples.data(), info.frames) == info.frames;
    sf_close(in);
    if (!read)
        return false;
    TtyDemodulator demodulator(info.samplerate, TtyBitRate::Us45);
    std::vector<TtyFrame> frames;
    demodulator.Feed(samples.data(), samples.size(), 1, frames);
    demodulator.Finish(frames);
    const auto before = after < 0
        ? frames.begin()
        : std::find_if(frames.begin(), frames.end(), [&](const TtyFrame &f) { return f.code == after; });
    const auto lost = std::find_if(before, frames.end(), [&](const TtyFrame &f) { return f.code == shift; });
    if (lost == frames.end())
        return false;
    const auto start = static_cast<std::size_t>(lost->startSample);
    const auto end = std::min(samples.size(), start + static_cast<std::size_t>(7 * info.samplerate / 45.45));
    std::fill(samples.begin() + static_cast<std::ptrdiff_t>(start), samples.begin() + static_cast<std::ptrdiff_t>(end),
              0.0f);
    const auto frameCount = static_cast<sf_count_t>(samples.size());
    SNDFILE *out = sf_open(QFile::encodeName(wav).constData(), SFM_WRITE, &info);
    if (out == nullptr)
        return false;
    const bool written = sf_writef_float(out, samples.data(), frameCount) == frameCount;
    return sf_close(out) == 0 && written;
}
