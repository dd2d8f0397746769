// Private to the thread module: the pause between the polls of ThreadStop,
// replaceable by tests to count the polls without waiting for them.
#pragma once

#include <cstdint>

typedef void (*ThreadSleepProc)(uint32_t milliseconds);

// Replaces the pause (null restores Sleep). For tests; not to be called while
// a ThreadStop runs.
void ThreadSetStopSleep(ThreadSleepProc sleep);
