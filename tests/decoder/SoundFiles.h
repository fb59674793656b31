// Sound files for the decoder tests, through libsndfile: read whole, written whole, repeated.
#pragma once

#include <QFile>
#include <QString>

#include <sndfile.h>

#include <vector>

struct Sound {
    int rate = 0;
    int channels = 1;
    std::vector<float> samples; // interleaved
};

// The whole file; a rate of 0 when it cannot be read.
inline Sound ReadSound(const QString &path)
{
    Sound sound;
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (file == nullptr)
        return sound;
    sound.rate = info.samplerate;
    sound.channels = info.channels;
    sound.samples.resize(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, sound.samples.data(), info.frames);
    sf_close(file);
    return sound;
}

// `sound` `times` over into `path`, in `format` (SF_FORMAT_...).
inline bool WriteSound(const QString &path, const Sound &sound, int format, int times = 1)
{
    SF_INFO info{};
    info.samplerate = sound.rate;
    info.channels = sound.channels;
    info.format = format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    const auto frames = static_cast<sf_count_t>(sound.samples.size() / static_cast<size_t>(sound.channels));
    bool written = true;
    for (int i = 0; i < times; ++i)
        written = written && sf_writef_float(file, sound.samples.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}
