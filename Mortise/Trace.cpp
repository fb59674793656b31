// Leveled trace facility: messages at or below the instance's level reach the output callback, by
// default the debugger output (standard error) or the console (the controlling terminal, else
// standard output), as "trace.ini" chooses. A tap, when one is installed, gets them as well.
#include "Mortise/Trace.h"
#include "Mortise/TraceTap.h"
#include "Mortise/WholeWrite.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <optional>
#include <pwd.h>
#include <set>
#include <string>
#include <strings.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Lock.h"
#include "Mortise/STR.h"
#include "Profile.h"

struct TRACE_INSTANCE {
    uint32_t dwVersion;
    void *hInst;
    intptr_t hProcess;
    int32_t nLevel;
    int32_t nOutputTo;
    int hConsole;       // descriptor written for the console target; -1 when none
    bool bConsoleOwned; // the descriptor was opened here (the terminal), not borrowed (standard output)
    intptr_t hSpare;
    char *lpszBuffer;
    TRACELEVELPROC pfnLevel;
    TRACEOUTPUTPROC pfnOutput;
    TRACEUSER lpUser;
    mortise::CriticalSectionLock csTrace;
};

namespace {

constexpr size_t kBufferSize = 1024;
constexpr size_t kOutputToSize = 260;
constexpr size_t kUnknownMessageSize = 256;
const char kSection[] = "TRACE";

// Lifetime bookkeeping: the shared instance, its reference count and every live instance, so that a
// handle is accepted only when it names one. Never destroyed, so a late trace call at process exit
// still finds them.
struct Registry {
    std::recursive_mutex lock;
    std::set<TRACE_INSTANCE *> live;
    TRACE_INSTANCE *shared = nullptr;
    int count = 0;
};

Registry &TheRegistry()
{
    static Registry *registry = new Registry;
    return *registry;
}

std::atomic<mortise::TraceTap> g_tap{nullptr};
std::atomic<int> g_tapUpToLevel{0};

// The tap's receiver when the message's level is one it asked for, else null.
mortise::TraceTap TapFor(int nLevel)
{
    const mortise::TraceTap tap = g_tap.load();
    return tap != nullptr && nLevel > 0 && nLevel <= g_tapUpToLevel.load() ? tap : nullptr;
}

// The home folder the user database gives for this user, if it gives one.
std::optional<std::string> HomeFolderOfUser()
{
    std::vector<char> buffer(4096);
    for (;;) {
        passwd entry{};
        passwd *found = nullptr;
        const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_dir == nullptr)
            return std::nullopt;
        return std::string(found->pw_dir);
    }
}

std::string ConfigPath()
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/trace.ini";
    const char *home = std::getenv("HOME");
    std::string base;
    if (home != nullptr && home[0] != '\0')
        base = home;
    else if (std::optional<std::string> folder = HomeFolderOfUser())
        base = *folder;
    else
        base = ".";
    return base + "/.config/trace.ini";
}

void DebuggerOutput(const char *text)
{
    mortise::WriteWhole(STDERR_FILENO, text, std::strlen(text));
}

// The module handle of the running executable: the base address the loader mapped it at.
void *ExecutableModuleHandle()
{
    static char anchor;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&TraceInit), &info) != 0 && info.dli_fbase != nullptr)
        return info.dli_fbase;
    return &anchor;
}

int BuiltinLevel(TRACEUSER lpUser, int nLevel, intptr_t, intptr_t)
{
    const auto *trace = reinterpret_cast<const TRACE_INSTANCE *>(lpUser);
    return trace != nullptr && nLevel > 0 && nLevel <= trace->nLevel;
}

int BuiltinOutput(TRACEUSER lpUser, int, const char *lpszText, intptr_t, intptr_t)
{
    const auto *trace = reinterpret_cast<const TRACE_INSTANCE *>(lpUser);
    if (trace == nullptr)
        return -1;
    if (trace->nOutputTo == TRACE_OUT_DEBUGGER)
        DebuggerOutput(lpszText);
    else if (trace->nOutputTo == TRACE_OUT_CONSOLE && trace->hConsole >= 0)
        mortise::WriteWhole(trace->hConsole, lpszText, std::strlen(lpszText));
    return 0;
}

void InstallBuiltins(TRACE_INSTANCE *trace)
{
    trace->pfnLevel = BuiltinLevel;
    trace->pfnOutput = BuiltinOutput;
    trace->lpUser = reinterpret_cast<TRACEUSER>(trace);
}

void OpenConsole(TRACE_INSTANCE *trace)
{
    trace->hConsole = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    trace->bConsoleOwned = trace->hConsole >= 0;
    if (!trace->bConsoleOwned)
        trace->hConsole = STDOUT_FILENO;
}

void CloseConsole(TRACE_INSTANCE *trace)
{
    if (trace->hConsole >= 0 && trace->bConsoleOwned)
        close(trace->hConsole);
    trace->hConsole = -1;
    trace->bConsoleOwned = false;
}

// "COM" and a decimal digit, whatever follows: a serial port name, traced to the debugger output.
bool IsSerialPortName(const std::string &value)
{
    return value.size() >= 4 && strncasecmp(value.c_str(), "COM", 3) == 0 && value[3] >= '0' && value[3] <= '9';
}

void ReleasePartial(TRACE_INSTANCE *trace)
{
    CloseConsole(trace);
    delete[] trace->lpszBuffer;
    delete trace;
}

// Fills a new zero-filled instance from "trace.ini"; false when the output target is unknown or the
// buffer cannot be had.
bool Build(TRACE_INSTANCE *trace, void *hInst)
{
    const std::string path = ConfigPath();
    trace->dwVersion = TRACE_VERSION;
    trace->hInst = hInst;
    trace->hProcess = static_cast<intptr_t>(getpid());
    trace->nLevel = mortise::ProfileGetInt(kSection, "Level", 0, path);
    trace->nOutputTo = 0;
    trace->hConsole = -1;
    trace->hSpare = -1;
    trace->lpszBuffer = nullptr;
    InstallBuiltins(trace);

    const std::string outputTo = mortise::ProfileGetString(kSection, "OutputTo", "", kOutputToSize, path);
    if (outputTo.empty() || IsSerialPortName(outputTo)) {
        trace->nOutputTo = TRACE_OUT_DEBUGGER;
    } else if (strcasecmp(outputTo.c_str(), "Console") == 0) {
        trace->nOutputTo = TRACE_OUT_CONSOLE;
        OpenConsole(trace);
    } else {
        char message[kUnknownMessageSize];
        std::snprintf(message, sizeof message, "Unknown trace OutputTo (%s)\n", outputTo.c_str());
        DebuggerOutput(message);
        return false;
    }
    trace->lpszBuffer = new (std::nothrow) char[kBufferSize]();
    return trace->lpszBuffer != nullptr;
}

// A null handle stands for the shared instance, created on first use; any other handle must name a
// live instance.
TRACE_INSTANCE *Resolve(HTRACE hTrace)
{
    Registry &registry = TheRegistry();
    std::lock_guard<std::recursive_mutex> guard(registry.lock);
    if (hTrace == nullptr)
        return registry.shared != nullptr ? registry.shared : TraceInit(TRACE_VERSION, ExecutableModuleHandle());
    return registry.live.count(hTrace) != 0 ? hTrace : nullptr;
}

// The text to the instance's output when its level is enabled there; the tap had it already.
int Deliver(HTRACE hTrace, int nLevel, const char *lpszText)
{
    TRACE_INSTANCE *trace = Resolve(hTrace);
    if (trace == nullptr || lpszText == nullptr)
        return -1;
    if (!trace->pfnLevel(trace->lpUser, nLevel, 0, 0))
        return 0;
    return trace->pfnOutput(trace->lpUser, nLevel, lpszText, 0, 0) == 0 ? 0 : -1;
}

} // namespace

void mortise::SetTraceTap(TraceTap tap, int upToLevel)
{
    g_tapUpToLevel.store(upToLevel);
    g_tap.store(tap);
}

extern "C" {

HTRACE TraceInit(uint32_t dwVersion, void *hInst)
{
    if (dwVersion != TRACE_VERSION || hInst == nullptr)
        return nullptr;
    Registry &registry = TheRegistry();
    std::lock_guard<std::recursive_mutex> guard(registry.lock);
    if (registry.count > 0 && registry.shared != nullptr) {
        ++registry.count;
        return registry.shared;
    }

    auto *trace = new (std::nothrow) TRACE_INSTANCE{};
    if (trace == nullptr)
        return nullptr;
    try {
        if (!Build(trace, hInst)) {
            ReleasePartial(trace);
            return nullptr;
        }
        registry.live.insert(trace);
    } catch (...) {
        ReleasePartial(trace);
        return nullptr;
    }
    if (++registry.count == 1)
        registry.shared = trace;
    return trace;
}

int TraceTerm(HTRACE hTrace)
{
    Registry &registry = TheRegistry();
    TRACE_INSTANCE *trace = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(registry.lock);
        trace = Resolve(hTrace);
        if (trace == nullptr)
            return -1;
        if (trace == registry.shared) {
            if (--registry.count > 0)
                return 0;
            registry.shared = nullptr;
        }
        registry.live.erase(trace);
    }
    CloseConsole(trace);
    // Another thread may still be formatting or writing through this instance.
    while (!trace->csTrace.TryLock())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    trace->csTrace.Unlock();
    delete[] trace->lpszBuffer;
    trace->lpszBuffer = nullptr;
    trace->nOutputTo = 0;
    delete trace;
    return 0;
}

int TraceLevelIsEnabled(HTRACE hTrace, int nLevel)
{
    TRACE_INSTANCE *trace = Resolve(hTrace);
    if (trace == nullptr)
        return 0;
    return trace->pfnLevel(trace->lpUser, nLevel, 0, 0);
}

int TraceGetLevel(HTRACE hTrace)
{
    const TRACE_INSTANCE *trace = Resolve(hTrace);
    return trace != nullptr ? trace->nLevel : -1;
}

int TraceSetLevel(HTRACE hTrace, int nLevel)
{
    TRACE_INSTANCE *trace = Resolve(hTrace);
    if (trace == nullptr)
        return -1;
    if (nLevel == -1) {
        trace->nLevel = mortise::ProfileGetInt(kSection, "Level", 0, ConfigPath());
        return 0;
    }
    if (nLevel < 0 || nLevel > 9)
        return -1;
    trace->nLevel = nLevel;
    char szLevel[34];
    StrItoA(nLevel, szLevel, 10);
    // A failed write is ignored: the level still holds for this instance.
    mortise::ProfileWriteString(kSection, "Level", szLevel, ConfigPath());
    TracePrintf(hTrace, 1, "TraceLevel=%d\n", nLevel);
    return 0;
}

int TraceOutput(HTRACE hTrace, int nLevel, const char *lpszText)
{
    if (const mortise::TraceTap tap = TapFor(nLevel); tap != nullptr && lpszText != nullptr)
        tap(nLevel, lpszText);
    return Deliver(hTrace, nLevel, lpszText);
}

int TraceVPrintf(HTRACE hTrace, int nLevel, const char *lpszFormat, va_list args)
{
    if (const mortise::TraceTap tap = TapFor(nLevel); tap != nullptr && lpszFormat != nullptr) {
        // A buffer of its own: the tap hears the message also where the instance does not.
        char text[kBufferSize];
        va_list tapArgs;
        va_copy(tapArgs, args);
        std::vsnprintf(text, sizeof text, lpszFormat, tapArgs);
        va_end(tapArgs);
        tap(nLevel, text);
    }
    TRACE_INSTANCE *trace = Resolve(hTrace);
    if (trace == nullptr || lpszFormat == nullptr)
        return -1;
    if (!trace->pfnLevel(trace->lpUser, nLevel, 0, 0))
        return 0;
    // The one buffer is filled and handed on under the lock, so messages never interleave.
    mortise::LockGuard guard(trace->csTrace, true);
    std::vsnprintf(trace->lpszBuffer, kBufferSize, lpszFormat, args);
    return Deliver(hTrace, nLevel, trace->lpszBuffer);
}

int TracePrintf(HTRACE hTrace, int nLevel, const char *lpszFormat, ...)
{
    va_list args;
    va_start(args, lpszFormat);
    const int result = TraceVPrintf(hTrace, nLevel, lpszFormat, args);
    va_end(args);
    return result;
}

int TraceSetCallback(HTRACE hTrace, TRACEUSER lpUser, TRACELEVELPROC pfnLevel, TRACEOUTPUTPROC pfnOutput, intptr_t,
                     intptr_t)
{
    TRACE_INSTANCE *trace = Resolve(hTrace);
    if (trace == nullptr)
        return -1;
    InstallBuiltins(trace);
    if (pfnLevel != nullptr && pfnOutput != nullptr) {
        trace->pfnLevel = pfnLevel;
        trace->pfnOutput = pfnOutput;
        trace->lpUser = lpUser;
    }
    return 0;
}

} // extern "C"
