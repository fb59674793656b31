/* Preloaded into knotwell by the fault tests: a file system that cannot make unnamed files
 * (open with O_TMPFILE fails with EOPNOTSUPP, as on many file systems), so the named temporary
 * files are what the run falls back to. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stddef.h>

#define REFUSE_UNNAMED(name)                                                     \
    int name(const char *path, int flags, ...)                                   \
    {                                                                            \
        static int (*real)(const char *, int, ...);                              \
        mode_t mode = 0;                                                         \
        if (flags & (O_CREAT | O_TMPFILE)) {                                     \
            va_list args;                                                        \
            va_start(args, flags);                                               \
            mode = va_arg(args, mode_t);                                         \
            va_end(args);                                                        \
        }                                                                        \
        if ((flags & O_TMPFILE) == O_TMPFILE) {                                  \
            errno = EOPNOTSUPP;                                                  \
            return -1;                                                           \
        }                                                                        \
        if (real == NULL)                                                        \
            real = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, #name);     \
        return real(path, flags, mode);                                          \
    }

REFUSE_UNNAMED(open)
REFUSE_UNNAMED(open64)
