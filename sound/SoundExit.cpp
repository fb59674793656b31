/*
 * A process-wide flag, set once and never cleared, decides whether EndIfSoundWasUsed ends the
 * process.
 */
#include "sound/SoundExit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<bool> g_soundUsed{false};

} // namespace

bool SoundWasUsed()
{
    return g_soundUsed.load();
}

void NoteSoundUsed()
{
    g_soundUsed.store(true);
}

void EndIfSoundWasUsed(int status)
{
    if (!SoundWasUsed())
        return;
    // _Exit flushes no stdio buffers; unwritten output would be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
