// Private to the time module: the clock the stopwatch reads, replaceable by
// tests.
#pragma once

#include <cstdint>

typedef uint64_t (*TimeClockProc)();

// Replaces the stopwatch's clock (null restores TimeNowMicros). For tests.
void TimeSetStopwatchClock(TimeClockProc clock);
