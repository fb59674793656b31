/*
 * Repeats the system write until the whole buffer is out, since one call may take only part.
 */
#include "Mortise/WholeWrite.h"

#include <cerrno>
#include <unistd.h>

bool mortise::WriteWhole(int fd, const char *text, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop could spin forever; earlier bytes stay written.
        if (written <= 0)
            return false;
        text += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}
