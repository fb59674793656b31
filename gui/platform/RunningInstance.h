// Whether another instance of the program runs, behind a seam so tests can answer it.
// The real test holds a lock file in the user's runtime folder for the life of the process.
#pragma once

#include "Seam.h"

#include <QString>

namespace platform {

// True when another instance holds the lock named after `applicationName`; otherwise this process
// takes the lock (kept until ReleaseRunningInstance or the end of the process) and returns false.
bool IsAnotherInstanceRunning(const QString &applicationName);

// Gives the lock back, so an instance started after us does not have to find it stale.
void ReleaseRunningInstance();

using RunningInstanceSeam = Seam<bool(const QString &applicationName)>;
using RunningInstanceTest = RunningInstanceSeam::Handler;

// Replaces the real test (tests); an empty test restores it. Returns the previous test.
RunningInstanceTest SetRunningInstanceTest(RunningInstanceTest test);

} // namespace platform
