// Whether another instance of the program runs, behind a seam so tests can answer it.
// The real test holds a lock file in the user's runtime folder for the life of the process.
#pragma once

#include <QString>
#include <functional>

namespace platform {

// True when another instance holds the lock named after `applicationName`; otherwise this process
// takes the lock (kept until ReleaseRunningInstance or the end of the process) and returns false.
bool IsAnotherInstanceRunning(const QString &applicationName);

// Gives the lock back, so an instance started after us does not have to find it stale.
void ReleaseRunningInstance();

using RunningInstanceTest = std::function<bool(const QString &applicationName)>;

// Replaces the real test (tests); an empty test restores it. Returns the previous test.
RunningInstanceTest SetRunningInstanceTest(RunningInstanceTest test);

} // namespace platform
