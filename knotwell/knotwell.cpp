// knotwell: joins WAV files. Creates the destination (the last argument) in the format of the first
// source and appends the sound of every source to it, in order. All text goes through the trace
// facility, whose output knotwell sends to standard output, and to the report when the program that
// runs knotwell asks for one.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "Mortise/ErrorText.h"
#include "Mortise/FileReplacement.h"
#include "Mortise/SignalSafeTemporary.h"
#include "Mortise/Trace.h"
#include "knotwell/ContentHandoff.h"
#include "knotwell/Report.h"
#include "knotwell/SameFile.h"
#include "tindral/Wav.h"

// Where in the source a failure was seen: for the person at the console, not for the report.
#define TRACE_KNOTWELL_POSITION()                                                                                      \
    do {                                                                                                               \
        const knotwell::OffTheReport offTheReport;                                                                     \
        TRACE_POSITION(nullptr);                                                                                       \
    } while (false)

// The ELF header of the executable: the base the loader mapped it at, its module handle.
// The linker gives it this name.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char __ehdr_start[];

namespace {

constexpr int kFailure = -1;

void *OwnModuleHandle()
{
    return const_cast<char *>(__ehdr_start);
}

bool g_stdoutIsTerminal = false;
// A progress report ends without a line feed, so that the next one overwrites it; any other text
// starts on a line of its own.
bool g_lineOpen = false;

int LevelFilter(TRACEUSER, int nLevel, intptr_t, intptr_t)
{
    return nLevel > 0 && nLevel <= TraceGetLevel(nullptr) ? 1 : 0;
}

// The text is written as it is, never used as a format again. A terminal gets it at once, so the
// progress line moves; a file or pipe gets it buffered, which keeps joining many files cheap.
int OutputWriter(TRACEUSER, int, const char *lpszText, intptr_t, intptr_t)
{
    if (lpszText[0] == '\0')
        return 0;
    if (g_lineOpen && lpszText[0] != '\r' && lpszText[0] != '\n')
        std::fputc('\n', stdout);
    std::fputs(lpszText, stdout);
    g_lineOpen = lpszText[std::strlen(lpszText) - 1] != '\n';
    if (g_stdoutIsTerminal)
        std::fflush(stdout);
    return 0;
}

int Progress(intptr_t, int nPercent)
{
    const knotwell::OffTheReport offTheReport;
    // Each copy reports, thousands of times in a long join: each line is formatted once.
    static std::array<std::string, 101> lines;
    if (nPercent < 0 || nPercent >= static_cast<int>(lines.size())) {
        TracePrintf(nullptr, 1, "\rknotwell: %d percent complete", nPercent);
        return 0;
    }
    std::string &line = lines[static_cast<size_t>(nPercent)];
    if (line.empty())
        line = "\rknotwell: " + std::to_string(nPercent) + " percent complete";
    TraceOutput(nullptr, 1, line.c_str());
    return 0;
}

HWAVFILE OpenSource(const char *lpszFileName)
{
    return WavOpen(WAV_VERSION, OwnModuleHandle(), lpszFileName, nullptr, 0, 0, WAV_MODE_READ);
}

struct NamedFile {
    HWAVFILE handle;
    const char *name;
};

// Why the WAV layer's last operation failed, for the user: the file it concerns named as the user
// gave it (one of `files`, or `opening` for a file being opened or created) and the reason, the
// system's own text where the system refused. Empty when it gave none. Handles may be closed
// already: they are only compared.
std::string WhyItFailed(const char *opening, std::initializer_list<NamedFile> files)
{
    HWAVFILE concerned = nullptr;
    const char *reason = WavLastFailure(&concerned);
    const char *name = opening;
    for (const NamedFile &file : files)
        if (concerned != nullptr && file.handle == concerned)
            name = file.name;
    if (reason[0] == '\0' || name == nullptr)
        return {};
    return std::string("knotwell: ") + name + ": " + reason + "\n";
}

// A failure's reason goes to the user (level 1) between its position line and its message.
void TellWhy(const std::string &why)
{
    if (!why.empty())
        TracePrintf(nullptr, 1, "%s", why.c_str());
}

// The destination's temporary file whenever it has a name (from the start, or once it is whole and
// waits to be renamed), removed when a signal ends the run before the rename. An unnamed one needs
// nothing: it goes with the process.
mortise::SignalSafeTemporary g_temporary;

void RemoveTemporaryAndDie(int signalNumber)
{
    g_temporary.RemoveFromSignalHandler();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Creates the destination. A regular file, or a name where nothing is yet, is written as a new
// temporary file beside it that replaces it only once the join is whole, so a failed run leaves an
// existing file as it was. A device, FIFO or socket is opened as it is: renaming over it would
// replace the special file itself. Null, with `why` set, when it cannot be created.
HWAVFILE CreateDestination(const char *lpszFileName, HWAVFORMAT format, mortise::FileReplacement &replacement,
                           std::string &why)
{
    if (mortise::KindOfTarget(lpszFileName) == mortise::ReplacementTarget::Special) {
        HWAVFILE destination = WavOpen(WAV_VERSION, OwnModuleHandle(), lpszFileName, format, 0, 0, WAV_MODE_CREATE);
        if (destination == nullptr)
            why = WhyItFailed(lpszFileName, {});
        return destination;
    }
    replacement.TellSignalHandler(&g_temporary);
    if (!replacement.Begin(lpszFileName)) {
        // Writing it in place instead would leave it incomplete after a failure.
        if (replacement.FolderClosed())
            why = std::string("knotwell: cannot replace ") + lpszFileName + " safely: its folder is not writable\n";
        else
            why = std::string("knotwell: cannot create ") + lpszFileName + ": " + mortise::ErrorText(errno) + "\n";
        return nullptr;
    }
    HWAVFILE destination =
        WavOpen(WAV_VERSION, OwnModuleHandle(), replacement.TemporaryPath().c_str(), format, 0, 0, WAV_MODE_CREATE);
    if (destination == nullptr) {
        why = WhyItFailed(lpszFileName, {});
        replacement.Discard();
        return nullptr;
    }
    // The temporary file is an inner matter: details call it by the name the user gave.
    WavSetName(destination, lpszFileName);
    return destination;
}

} // namespace

int main(int argc, char *argv[])
{
    // A file size limit must end the copy with its message and leave the destination closed as a
    // valid WAV; by default its signal would kill the program half way through a write instead.
    signal(SIGXFSZ, SIG_IGN);
    // A reader of standard output that goes away ends the progress reports, not the join: the exit
    // code still tells how the join went.
    signal(SIGPIPE, SIG_IGN);
    for (int signalNumber : {SIGHUP, SIGINT, SIGTERM})
        signal(signalNumber, RemoveTemporaryAndDie);
    g_stdoutIsTerminal = isatty(STDOUT_FILENO) == 1;
    // Thousands of progress reports go to a file or pipe in a few large writes.
    static char outputBuffer[64 * 1024];
    if (!g_stdoutIsTerminal)
        std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    const bool reporting = knotwell::StartReport();
    TraceSetCallback(nullptr, 1, LevelFilter, OutputWriter, 0, 0);
    // A program that reads the report needs no level stored for it: the user's trace.ini stays as it is.
    if (!reporting && TraceGetLevel(nullptr) < 1)
        TraceSetLevel(nullptr, 1);

    if (argc < 3) {
        TracePrintf(nullptr, 1, "%s", "usage: knotwell <srcfile1> [<srcfile2>...] <dstfile>\n");
        return kFailure;
    }
    char *const *sources = argv + 1;
    const int sourceCount = argc - 2;
    const char *destinationName = argv[argc - 1];

    HWAVFILE first = nullptr;
    HWAVFORMAT format = nullptr;
    HWAVFILE destination = nullptr;
    mortise::FileReplacement replacement;
    bool ok = true;

    first = OpenSource(sources[0]);
    if (first == nullptr) {
        TRACE_KNOTWELL_POSITION();
        TellWhy(WhyItFailed(sources[0], {}));
        TracePrintf(nullptr, 1, "knotwell: unable to open file: %s\n", sources[0]);
        ok = false;
    }
    if (ok) {
        format = WavGetFormat(first, WAV_FORMAT_SOUND);
        if (format == nullptr) {
            TRACE_KNOTWELL_POSITION();
            ok = false;
        }
    }
    if (ok) {
        // Creating a destination that is also a source would truncate that source before it is read.
        std::string why;
        if (knotwell::DestinationIsASource(destinationName, sources, sourceCount))
            why = std::string("knotwell: ") + destinationName + " is also a source\n";
        else
            destination = CreateDestination(destinationName, format, replacement, why);
        if (destination == nullptr) {
            TRACE_KNOTWELL_POSITION();
            TellWhy(why);
            TracePrintf(nullptr, 1, "knotwell: unable to create file: %s\n", destinationName);
            ok = false;
        }
    }
    if (ok) {
        if (WavCopy(first, destination, 0, -1, Progress, 0, 0) != 0) {
            TRACE_KNOTWELL_POSITION();
            TellWhy(WhyItFailed(nullptr, {{first, sources[0]}, {destination, destinationName}}));
            TracePrintf(nullptr, 1, "knotwell: unable to copy file: %s\n", sources[0]);
            ok = false;
        }
    }
    if (ok) {
        TracePrintf(nullptr, 1, "%s", "\n");
        // Each source is opened, copied and closed in turn; the WAV layer serves a name that comes
        // again from what it read the first time.
        for (int i = 1; i < sourceCount && ok; ++i) {
            HWAVFILE source = OpenSource(sources[i]);
            if (source == nullptr) {
                TRACE_KNOTWELL_POSITION();
                TellWhy(WhyItFailed(sources[i], {}));
                TracePrintf(nullptr, 1, "knotwell: unable to open file: %s\n", sources[i]);
                ok = false;
                break;
            }
            if (WavCopy(source, destination, 0, -1, Progress, 0, 0) != 0) {
                TRACE_KNOTWELL_POSITION();
                TellWhy(WhyItFailed(nullptr, {{source, sources[i]}, {destination, destinationName}}));
                TracePrintf(nullptr, 1, "knotwell: unable to copy file: %s\n", sources[i]);
                ok = false;
            }
            if (WavClose(source) != 0) {
                TRACE_KNOTWELL_POSITION();
                TellWhy(WhyItFailed(nullptr, {{source, sources[i]}}));
                ok = false;
            }
        }
    }

    if (format != nullptr && WavFormatFree(format) != 0) {
        TRACE_KNOTWELL_POSITION();
        ok = false;
    }
    if (first != nullptr && WavClose(first) != 0) {
        TRACE_KNOTWELL_POSITION();
        TellWhy(WhyItFailed(nullptr, {{first, sources[0]}}));
        ok = false;
    }
    // A reason seen only now (the last buffer or the header not written) is told only when the
    // failure is news: after a failed copy it merely follows from that one.
    const bool failedBefore = !ok;
    if (destination != nullptr && WavClose(destination) != 0) {
        TRACE_KNOTWELL_POSITION();
        if (!failedBefore)
            TellWhy(WhyItFailed(nullptr, {{destination, destinationName}}));
        ok = false;
    }
    // Only a whole join replaces the destination; anything less leaves it as it was.
    if (replacement.Active()) {
        // Whole now: the runner may read it while the disk takes it.
        if (ok)
            knotwell::HandOffContent(replacement.TemporaryPath().c_str());
        // Taken before the rename, from the file itself: the name may stand for another file by now.
        struct stat written { };
        const bool identified = ok && fstat(replacement.Descriptor(), &written) == 0;
        // A name where no file stood is not replaced but created, and a failure leaves no file there.
        const bool existed = replacement.ReplacesExisting();
        if (ok && !replacement.Commit()) {
            const int error = errno;
            TRACE_KNOTWELL_POSITION();
            TracePrintf(nullptr, 1, "knotwell: cannot %s %s: %s\n", existed ? "replace" : "create", destinationName,
                        mortise::ErrorText(error).c_str());
            ok = false;
        } else if (identified) {
            knotwell::ReportWritten(written);
        }
        // The reasons above may name the temporary file; this says what became of the destination.
        if (!ok)
            TracePrintf(nullptr, 3, existed ? "knotwell: %s is left as it was\n" : "knotwell: %s was not created\n",
                        destinationName);
        replacement.Discard();
    }
    return ok ? 0 : kFailure;
}
