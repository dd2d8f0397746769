// The library's time base: unsigned 64-bit microseconds since 1601-01-01
// 00:00:00 UTC (the file-time epoch; a file time in 100-ns units is the value
// x 10), conversions between it, local time and a broken-down DateRecord,
// checks and a pattern-driven formatter for DateRecords, and a stopwatch with
// millisecond laps.
//
// The local-time conversions apply the system's current bias (not the one in
// force at the converted date). Conversions that fail leave the caller's value
// or record unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/base/result.h"

// Largest time value whose file time (value x 10) is a valid file time
// (below 2^63); larger values are refused with RESULT_BAD_DATA.
#define TIME_MAX_VALUE (0x7FFFFFFFFFFFFFFFull / 10)

// Broken-down date. Field order is not that of SYSTEMTIME (day comes before
// weekday, and microsecond is added): never copy one into the other.
struct DateRecord {
    uint16_t year;
    uint16_t month;       // 1-12
    uint16_t day;         // 1-31
    uint16_t weekday;     // 0 = Sunday .. 6
    uint16_t hour;        // 0-23
    uint16_t minute;      // 0-59
    uint16_t second;      // 0-60
    uint16_t millisecond; // 0-999
    uint16_t microsecond; // 0-999, within the millisecond
    uint8_t reserved[8];  // always zero
};
static_assert(sizeof(DateRecord) == 26, "nine 16-bit fields and 8 zero bytes");
static_assert(offsetof(DateRecord, microsecond) == 16 && offsetof(DateRecord, reserved) == 18,
              "DateRecord field offsets");

#define STOPWATCH_TAG 0x54494D45u
#define STOPWATCH_FAILED 0xFFFFFFFFu // (uint32_t)-1

// A running stopwatch; only a record carrying the tag is used or freed.
struct Stopwatch {
    uint32_t tag;     // STOPWATCH_TAG
    uint32_t zero;    // always 0
    uint64_t start;   // time value of the start
    uint64_t lastLap; // time value of the last lap, 0 until the first
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(Stopwatch) == 24, "tag, zero word and two time values");
#endif

// ---------------------------------------------------------------------------
// Time values

// The current UTC time value.
uint64_t TimeNowMicros();
// fileTime / 10.
uint64_t TimeFileTimeToMicros(uint64_t fileTime);
// *fileTime := value x 10; returns fileTime. Null (with *fileTime left alone)
// for a null fileTime or a value above TIME_MAX_VALUE.
uint64_t* TimeMicrosToFileTime(uint64_t value, uint64_t* fileTime);

// Convert *value in place between local time and UTC. 0;
// RESULT_INVALID_ARGUMENT for null; RESULT_BAD_DATA for a value above
// TIME_MAX_VALUE or a failed system conversion (value unchanged).
ResultCode TimeLocalToUtcMicros(uint64_t* value);
ResultCode TimeUtcToLocalMicros(uint64_t* value);

// *record := the date of value, microsecond := value % 1000, the trailing
// bytes zero. RESULT_INVALID_ARGUMENT for a null record; RESULT_BAD_DATA for a
// value above TIME_MAX_VALUE or a failed conversion (record unchanged).
ResultCode TimeMicrosToDate(uint64_t value, DateRecord* record);
// *value := the time value of a valid record (the weekday is not used).
// RESULT_INVALID_ARGUMENT for an invalid or null record or a null value;
// RESULT_BAD_DATA when the system cannot convert it (second 60, for one).
ResultCode TimeDateToMicros(const DateRecord* record, uint64_t* value);

// The current UTC or local date. RESULT_INVALID_ARGUMENT for null; the
// conversion's failure (record unchanged).
ResultCode TimeNowUtcDate(DateRecord* record);
ResultCode TimeNowLocalDate(DateRecord* record);

// Converts a valid UTC record to local time in place; the microsecond stays
// and the weekday comes from the conversion. RESULT_INVALID_ARGUMENT for an
// invalid or null record; RESULT_BAD_DATA for a failed conversion (record
// unchanged).
ResultCode TimeDateUtcToLocal(DateRecord* record);

// ---------------------------------------------------------------------------
// Dates (portable)

// record itself when valid, else null: year >= 1900, month 1-12, weekday <= 6
// (not compared with the date), day within the month (February has 29 days in
// leap years), hour < 24, minute < 60, second <= 60, millisecond and
// microsecond < 1000.
const DateRecord* TimeDateIsValid(const DateRecord* record);

// Formats a valid record into out by the size-query rule (sizes count the
// NUL). Without a pattern (null or empty): "YYYY-MM-DD HH:MM:SS". A pattern is
// walked in passes; each pass takes, in this order, a run of Y, M, D, H
// (24-hour), h (12-hour), m, s, S (millisecond), u (microsecond) and t
// (AM/PM) where it stands at the current position, then copies one character
// as it is:
//   YYYY the year (its first four digits), YY or YYY its last two, a lone Y
//   stays Y; pairs of M D H h m s the 2-digit value and a single letter the
//   value without its leading zero; SSS and uuu the 3-digit value, one or two
//   left over stay letters; tt AM or PM, a single t A or P.
// RESULT_INVALID_ARGUMENT for an invalid record or a null size;
// RESULT_BUFFER_TOO_SMALL (size needed stored); RESULT_OUT_OF_MEMORY.
ResultCode TimeFormatDate(const DateRecord* record, const char* pattern, char* out, uint32_t* size);

// ---------------------------------------------------------------------------
// Stopwatch (wall clock in microseconds; millisecond results rounded up)

// A new stopwatch started now; null when memory runs out. Free it with
// StopwatchStop or StopwatchFree.
Stopwatch* StopwatchStart();
// Milliseconds since the last lap (or the start), and the lap time := now.
// STOPWATCH_FAILED for a null or foreign record or a clock before the base.
uint32_t StopwatchLap(Stopwatch* stopwatch);
// Milliseconds since the start; *lapMicros (may be null) := microseconds
// since the last lap or the start, low 32 bits. Frees the stopwatch and clears
// *stopwatch. STOPWATCH_FAILED as for StopwatchLap, nothing freed then.
uint32_t StopwatchStop(Stopwatch** stopwatch, uint32_t* lapMicros);
// Wipes and frees a record that carries the tag; clears *stopwatch always.
void StopwatchFree(Stopwatch** stopwatch);
