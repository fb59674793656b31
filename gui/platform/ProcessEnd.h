// Ending the process at once, behind a seam: tests record the request and carry on instead of dying.
#pragma once

#include "platform/Seam.h"

namespace platform {

// Ends the process immediately: no event loop, no further handler of any window, no destructors of
// ours. The application object, which must live on the heap, is deleted first: that hands the
// clipboard over to the desktop's clipboard manager. Returns only when a test handler is installed.
void EndProcess(int exitCode);

using ProcessEndSeam = Seam<void(int exitCode)>;
using ProcessEndHandler = ProcessEndSeam::Handler;

// Replaces the real end (tests); an empty handler restores it. Returns the previous handler.
ProcessEndHandler SetProcessEndHandler(ProcessEndHandler handler);

} // namespace platform
