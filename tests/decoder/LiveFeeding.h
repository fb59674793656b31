// A sound fed to a live receiver as a sound card gives it: 16-bit samples, a block at a time.
#pragma once

#include "SoundFiles.h"
#include "modem/TtyReceiver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Feeds `sound` (one channel) to `receiver` in blocks of `block` samples, then finishes it. After
// each Feed and after the Finish, `take(fed)` is called with the samples fed so far, to take what
// `out` then holds (and empty it).
template <typename Take>
void FeedLive(TtyReceiver &receiver, const Sound &sound, std::size_t block, TtyReceived &out, Take take)
{
    std::vector<std::int16_t> samples(sound.samples.size());
    std::transform(sound.samples.begin(), sound.samples.end(), samples.begin(),
                   [](float s) { return static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767)); });
    for (std::size_t at = 0; at < samples.size(); at += block) {
        const std::size_t count = std::min(block, samples.size() - at);
        receiver.Feed(samples.data() + at, count, 1, out);
        take(static_cast<std::int64_t>(at + count));
    }
    receiver.Finish(out);
    take(static_cast<std::int64_t>(samples.size()));
}
