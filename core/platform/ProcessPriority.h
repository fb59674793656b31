// The priority class of the program's own process.
#pragma once

#include <cstdint>

// The priority classes by the numbers callers pass.
enum PriorityClass : int32_t {
    IDLE_PRIORITY_CLASS = 0x40,
    BELOW_NORMAL_PRIORITY_CLASS = 0x4000,
    NORMAL_PRIORITY_CLASS = 0x20,
    ABOVE_NORMAL_PRIORITY_CLASS = 0x8000,
    HIGH_PRIORITY_CLASS = 0x80,
    REALTIME_PRIORITY_CLASS = 0x100,
};

// The nice value a class stands for; false for a number that names no class.
bool NiceValueOfPriorityClass(int32_t priorityClass, int *niceValue);

// Sets every thread of the process (and so the threads it starts later) to the class's nice value.
// True when that worked; false for an unknown class or when the system refused (raising the
// priority needs privileges), and the priority then stays as it was.
bool SetOwnPriority(int32_t priorityClass);

// Keeps the calling thread out of SetOwnPriority from now on: the thread that feeds a sound device
// runs at the priority sound needs, whatever the rest of the process runs at.
void ExemptThisThreadFromOwnPriority();
// Undoes that when the thread ends.
void EndExemptionOfThisThread();
