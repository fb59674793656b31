/* Preloaded into knotwell by the fault tests, to make opening files fail the way real machines do:
 * - QUILLSONG_VANISH_ON_OPEN names a file that is removed just before the program opens it, so the
 *   file is gone exactly between every earlier check of it and the open itself. With
 *   QUILLSONG_VANISH_WHEN_OPENING naming another file, it is removed when that one is opened
 *   instead; with QUILLSONG_VANISH_REPLACEMENT naming a third, that one is renamed over it;
 * - QUILLSONG_NO_UNNAMED_FILES makes opening an unnamed file (O_TMPFILE) fail with EOPNOTSUPP, as
 *   on the many file systems that have none.
 * It also stops the program (SIGSTOP, which its parent sees with waitpid's WUNTRACED) at an exact
 * moment, for a test to kill it or let it go on there:
 * - QUILLSONG_STOP_WHEN_OPENING names a file: the program stops just before it opens it;
 * - QUILLSONG_STOP_AT_RENAME is "before" or "after": the program stops just before, or just after,
 *   renaming a finished temporary file (one whose name ends in ".part") into place. */
#define _GNU_SOURCE // NOLINT(bugprone-reserved-identifier): for RTLD_NEXT and O_TMPFILE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Whether the open fails before it is tried; the file named to vanish goes first. */
static int FailsFirst(const char *path, int flags)
{
    const char *stopAt = getenv("QUILLSONG_STOP_WHEN_OPENING");
    if (stopAt != NULL && path != NULL && strcmp(path, stopAt) == 0)
        raise(SIGSTOP);
    const char *target = getenv("QUILLSONG_VANISH_ON_OPEN");
    const char *trigger = getenv("QUILLSONG_VANISH_WHEN_OPENING");
    if (trigger == NULL)
        trigger = target;
    if (target != NULL && path != NULL && strcmp(path, trigger) == 0) {
        const char *replacement = getenv("QUILLSONG_VANISH_REPLACEMENT");
        if (replacement != NULL)
            rename(replacement, target);
        else
            unlink(target);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE && getenv("QUILLSONG_NO_UNNAMED_FILES") != NULL) {
        errno = EOPNOTSUPP;
        return 1;
    }
    return 0;
}

#define FORWARD_OPEN(name)                                                                                             \
    int name(const char *path, int flags, ...)                                                                         \
    {                                                                                                                  \
        static int (*real)(const char *, int, ...);                                                                    \
        mode_t mode = 0;                                                                                               \
        if (flags & (O_CREAT | O_TMPFILE)) {                                                                           \
            va_list args;                                                                                              \
            va_start(args, flags);                                                                                     \
            mode = va_arg(args, mode_t);                                                                               \
            va_end(args);                                                                                              \
        }                                                                                                              \
        if (FailsFirst(path, flags))                                                                                   \
            return -1;                                                                                                 \
        if (real == NULL)                                                                                              \
            real = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, #name);                                           \
        return real(path, flags, mode);                                                                                \
    }

FORWARD_OPEN(open)
FORWARD_OPEN(open64)

static int IsTemporaryFile(const char *path)
{
    const size_t length = path == NULL ? 0 : strlen(path);
    return length > 5 && strcmp(path + length - 5, ".part") == 0;
}

int rename(const char *from, const char *to)
{
    static int (*real)(const char *, const char *);
    const char *stop = getenv("QUILLSONG_STOP_AT_RENAME");
    const int stopping = stop != NULL && IsTemporaryFile(from);
    if (stopping && strcmp(stop, "before") == 0)
        raise(SIGSTOP);
    if (real == NULL)
        real = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
    const int result = real(from, to);
    const int error = errno;
    if (stopping && strcmp(stop, "after") == 0)
        raise(SIGSTOP);
    errno = error;
    return result;
}
