/* Preloaded into knotwell by the fault tests: removes the file named by QUILLSONG_VANISH_ON_OPEN
 * just before the program opens it, so the file is gone exactly between every earlier check of it
 * and the open itself. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void VanishIfNamed(const char *path)
{
    const char *target = getenv("QUILLSONG_VANISH_ON_OPEN");
    if (target != NULL && path != NULL && strcmp(path, target) == 0)
        unlink(path);
}

#define FORWARD_OPEN(name)                                                       \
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
        if (real == NULL)                                                        \
            real = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, #name);     \
        VanishIfNamed(path);                                                     \
        return real(path, flags, mode);                                          \
    }

FORWARD_OPEN(open)
FORWARD_OPEN(open64)
