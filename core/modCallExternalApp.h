// Waiting for a child process to end.
#pragma once

#include <cstdint>

// How a process that WaitForProcess reaped ended.
struct ProcessExit {
    bool reaped = false;   // true when the process was our own child and its status was collected
    bool exited = false;   // ended through exit(); false: ended by a signal
    int exitCode = 0;      // exit status (0 to 255) when exited
    int signal = 0;        // the ending signal otherwise
};

// Blocks until the process `processId` has ended or `timeoutMs` milliseconds have passed
// (-1: no limit). True when the wait itself worked (the process ended, or the time ran out);
// false when the process cannot be watched, e.g. because it is gone already.
// When the process was our own child and has ended, it is reaped and `exit` (if given) says how.
bool WaitForProcess(int32_t processId, int32_t timeoutMs, ProcessExit *exit = nullptr);
