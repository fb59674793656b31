// Stores trace levels through the trace facility, for the atomic-write test:
//   trace_level_writer once <level>     stores <level> in "trace.ini" and ends;
//   trace_level_writer loop <a> <b>     stores <a>, <b>, <a>, ... until it is killed.
#include <Mortise/Trace.h>

#include <cstdlib>
#include <cstring>

namespace {

int Quiet(TRACEUSER, int, intptr_t, intptr_t)
{
    return 0;
}
int Swallow(TRACEUSER, int, const char *, intptr_t, intptr_t)
{
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The level reports would go to standard error; only the file matters here.
    if (TraceSetCallback(nullptr, 0, Quiet, Swallow, 0, 0) != 0)
        return 1;
    if (argc == 3 && std::strcmp(argv[1], "once") == 0)
        return TraceSetLevel(nullptr, std::atoi(argv[2])) == 0 ? 0 : 1;
    if (argc == 4 && std::strcmp(argv[1], "loop") == 0) {
        const int levels[2] = {std::atoi(argv[2]), std::atoi(argv[3])};
        for (unsigned i = 0;; ++i)
            TraceSetLevel(nullptr, levels[i % 2]);
    }
    return 2;
}
