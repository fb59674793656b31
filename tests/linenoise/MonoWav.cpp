/*
 * Moves a whole recording between disk and one vector of doubles through libsndfile. Each call
 * opens and closes its own handle, and an error is printed where it occurs, so the caller only has
 * to act on the bool.
 */
#include "MonoWav.h"

#include <sndfile.h>

#include <cstdio>

namespace linenoise {

bool ReadMonoWav(const char *tool, const char *path, std::vector<double> &sound, int &sampleRate)
{
    SF_INFO info{};
    SNDFILE *in = sf_open(path, SFM_READ, &info);
    if (in == nullptr) {
        // A failed open leaves no handle to ask, so the null argument fetches the error of the
        // open itself.
        std::fprintf(stderr, "%s: %s: %s\n", tool, path, sf_strerror(nullptr));
        return false;
    }
    if (info.channels != 1) {
        std::fprintf(stderr, "%s: %s has %d channels, not one\n", tool, path, info.channels);
        sf_close(in);
        return false;
    }
    sound.assign(static_cast<std::size_t>(info.frames), 0.0);
    const sf_count_t got = sf_readf_double(in, sound.data(), info.frames);
    sf_close(in);
    // On a short read `sound` has already been replaced, with zeros in its unread tail, while
    // `sampleRate` is still the caller's old value.
    if (got != info.frames) {
        std::fprintf(stderr, "%s: %s: cannot read all of it\n", tool, path);
        return false;
    }
    sampleRate = info.samplerate;
    return true;
}

bool WriteFloatWav(const char *tool, const char *path, const std::vector<double> &sound, int sampleRate)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *out = sf_open(path, SFM_WRITE, &info);
    if (out == nullptr) {
        std::fprintf(stderr, "%s: %s: %s\n", tool, path, sf_strerror(nullptr));
        return false;
    }
    const sf_count_t written = sf_writef_double(out, sound.data(), static_cast<sf_count_t>(sound.size()));
    // The close stands first in the condition so that it also runs after a short write.
    if (sf_close(out) != 0 || written != static_cast<sf_count_t>(sound.size())) {
        std::fprintf(stderr, "%s: %s: cannot write it\n", tool, path);
        return false;
    }
    return true;
}

} // namespace linenoise
