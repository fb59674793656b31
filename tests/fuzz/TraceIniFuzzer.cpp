// Any bytes as "trace.ini": read the way the trace facility reads it, then one key written and read
// back. A write must change that key only, and a level set through the trace facility must be the
// level it reads again.
#include "FuzzCheck.h"
#include "ScratchFolder.h"

#include "Profile.h"
#include <Mortise/Trace.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

std::string g_path;

const char *const kSections[] = {"TRACE", "trace", "Settings", "Other Section"};
const char *const kKeys[] = {"Level", "LEVEL", "OutputTo", "EXEPath"};
struct Value {
    const char *written;
    const char *read;
};
const Value kValues[] = {{"7", "7"},     {"", ""},     {"log file.txt", "log file.txt"}, {"a=b", "a=b"},
                         {"[x]", "[x]"}, {";x", ";x"}, {"\"quoted\"", "quoted"},         {"Console", "Console"}};
const char *const kMissing = "\x01missing";

template <typename T, std::size_t N> constexpr std::size_t Count(const T (&)[N])
{
    return N;
}

void WriteFile(const std::uint8_t *data, std::size_t size)
{
    const int fd = open(g_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0, "cannot create %s", g_path.c_str());
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0, "cannot write %s", g_path.c_str());
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

std::string Read(const char *section, const char *key)
{
    return mortise::ProfileGetString(section, key, kMissing, 4096, g_path);
}

// A trace.ini with an unknown output target makes every start say so on standard error; the
// fuzzer would print that for most inputs, so the start runs with standard error silenced.
HTRACE QuietTraceInit()
{
    static int module;
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDERR_FILENO);
    HTRACE trace = TraceInit(TRACE_VERSION, &module);
    dup2(saved, STDERR_FILENO);
    close(null);
    close(saved);
    return trace;
}

int Quiet(TRACEUSER, int, intptr_t, intptr_t)
{
    return 1;
}
int Swallow(TRACEUSER, int, const char *, intptr_t, intptr_t)
{
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Before the first input; the fuzzer runs inputs on this one thread.
    setenv("XDG_CONFIG_HOME", ScratchFolder().c_str(), 1); // NOLINT(concurrency-mt-unsafe)
    g_path = ScratchFolder() + "/trace.ini";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (g_path.empty())
        LLVMFuzzerInitialize(nullptr, nullptr);
    // The last three bytes choose the section, the key and the value to write; the rest is the file.
    std::size_t fileSize = size;
    unsigned choice[3] = {0, 0, 0};
    if (size >= 3) {
        fileSize = size - 3;
        for (int i = 0; i < 3; ++i)
            choice[i] = data[fileSize + i];
    }
    const char *section = kSections[choice[0] % Count(kSections)];
    const char *key = kKeys[choice[1] % Count(kKeys)];
    const Value &value = kValues[choice[2] % Count(kValues)];
    WriteFile(data, fileSize);

    // What the trace facility reads when it starts.
    const int level = mortise::ProfileGetInt("TRACE", "Level", 0, g_path);
    const std::string outputTo = mortise::ProfileGetString("TRACE", "OutputTo", "", 260, g_path);
    FUZZ_CHECK(outputTo.size() <= 259, "OutputTo of %zu characters", outputTo.size());

    std::string before[Count(kSections)][Count(kKeys)];
    for (std::size_t s = 0; s < Count(kSections); ++s)
        for (std::size_t k = 0; k < Count(kKeys); ++k)
            before[s][k] = Read(kSections[s], kKeys[k]);

    FUZZ_CHECK(mortise::ProfileWriteString(section, key, value.written, g_path), "writing [%s] %s failed", section,
               key);
    const std::string back = Read(section, key);
    FUZZ_CHECK(back == value.read, "[%s] %s=%s read back as \"%s\"", section, key, value.written, back.c_str());
    for (std::size_t s = 0; s < Count(kSections); ++s)
        for (std::size_t k = 0; k < Count(kKeys); ++k) {
            if (strcasecmp(kSections[s], section) == 0 && strcasecmp(kKeys[k], key) == 0)
                continue;
            const std::string now = Read(kSections[s], kKeys[k]);
            FUZZ_CHECK(now == before[s][k], "writing [%s] %s changed [%s] %s from \"%s\" to \"%s\"", section, key,
                       kSections[s], kKeys[k], before[s][k].c_str(), now.c_str());
        }

    // The same file through the trace facility: it starts from the file's level, and a level it
    // stores is the level it reads again.
    WriteFile(data, fileSize);
    if (HTRACE trace = QuietTraceInit()) {
        TraceSetCallback(trace, 0, Quiet, Swallow, 0, 0);
        FUZZ_CHECK(TraceGetLevel(trace) == level, "trace level %d, file level %d", TraceGetLevel(trace), level);
        const int wanted = static_cast<int>(choice[2] % 10);
        FUZZ_CHECK(TraceSetLevel(trace, wanted) == 0 && TraceSetLevel(trace, -1) == 0, "setting the level failed");
        FUZZ_CHECK(TraceGetLevel(trace) == wanted, "level %d read again as %d", wanted, TraceGetLevel(trace));
        FUZZ_CHECK(TraceTerm(trace) == 0, "ending the trace instance failed");
    }
    return 0;
}
