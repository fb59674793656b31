// A second receiver of trace messages, beside the instance's own output: it gets every message at
// levels 1 up to the level it asks for, whatever "trace.ini" sets as level or output, even when no
// instance can be made. Not part of the exported C interface; knotwell's report is built on it.
#ifndef MORTISE_TRACE_TAP_H
#define MORTISE_TRACE_TAP_H

namespace mortise {

// Receives one message as formatted (cut at the instance's buffer size, like the instance's
// output). Called on the thread that traced it, possibly several at once.
using TraceTap = void (*)(int level, const char *text);

// Installs `tap` for the messages of levels 1 to `upToLevel`; a null `tap` removes it.
void SetTraceTap(TraceTap tap, int upToLevel);

} // namespace mortise

#endif
