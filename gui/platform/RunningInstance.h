// Whether another instance of the program runs, behind a seam so tests can answer it.
// The real test holds a lock file in a folder that only the user can reach (the session's runtime
// folder, else one of the user's own) for the life of the process, and listens beside it for later
// starts, which ask it to come to the front before they end. What another user left in a shared
// folder never counts as a running instance.
#pragma once

#include "platform/Seam.h"

#include <QString>

#include <functional>

namespace platform {

// True when another instance holds the lock named after `applicationName`, which has then been
// asked to come to the front; otherwise this process takes the lock (kept until
// ReleaseRunningInstance or the end of the process) and returns false.
bool IsAnotherInstanceRunning(const QString &applicationName);

// What the instance holding the lock does when the program is started again.
void WhenStartedAgain(std::function<void()> comeToTheFront);

// Gives the lock back, so an instance started after us does not have to find it stale.
void ReleaseRunningInstance();

using RunningInstanceSeam = Seam<bool(const QString &applicationName)>;
using RunningInstanceTest = RunningInstanceSeam::Handler;

// Replaces the real test (tests); an empty test restores it. Returns the previous test.
RunningInstanceTest SetRunningInstanceTest(RunningInstanceTest test);

} // namespace platform
