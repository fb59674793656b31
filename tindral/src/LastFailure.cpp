// Why the last operation failed, kept for the caller to tell its user in its own words.
#include <cstring>

#include "WavHandles.h"

namespace tindral {
namespace {

    struct LastFailure {
        HWAVFILE file = nullptr;
        char reason[256] = "";
    };

    thread_local LastFailure t_last;

} // namespace

void ForgetFailure()
{
    t_last.file = nullptr;
    t_last.reason[0] = '\0';
}

void NoteFailure(WAV_FILE *file, const char *reason)
{
    // The first reason is the cause; what fails after it (closing, a header) only follows from it.
    if (t_last.reason[0] != '\0')
        return;
    t_last.file = file;
    std::strncpy(t_last.reason, reason != nullptr ? reason : "", sizeof t_last.reason - 1);
}

} // namespace tindral

extern "C" const char *WavLastFailure(HWAVFILE *phFile)
{
    if (phFile != nullptr)
        *phFile = tindral::t_last.file;
    return tindral::t_last.reason;
}
