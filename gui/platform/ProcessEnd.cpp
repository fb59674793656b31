#include "gui/platform/ProcessEnd.h"

#include "gui/platform/RunningInstance.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

namespace platform {

namespace {
    constinit ProcessEndSeam processEnd;

    [[noreturn]] void endForReal(int exitCode)
    {
        // _exit skips destructors and handlers; only what must outlive us is settled first.
        ReleaseRunningInstance();
        std::fflush(nullptr);
        // Tearing the application object down hands what we put on the clipboard to the desktop's
        // clipboard manager, so a pasted WAV outlives the program. The windows lose their native
        // windows on the way, but no handler of ours runs.
        delete QCoreApplication::instance();
        ::_exit(exitCode);
    }
} // namespace

void EndProcess(int exitCode)
{
    processEnd.Call(&endForReal, exitCode);
}

ProcessEndHandler SetProcessEndHandler(ProcessEndHandler handler)
{
    return processEnd.SetHandler(std::move(handler));
}

} // namespace platform
