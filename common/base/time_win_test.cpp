// Time conversions through the system against known dates, local time, the
// current date and the clock's resolution.
#include "common/base/time.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/test_support.h"

namespace {

struct Known {
    uint64_t value;
    uint16_t year, month, day, weekday, hour, minute, second, ms, us;
    const char* what;
};

// Values worked out independently of the system (microseconds since 1601).
const Known kKnown[] = {
    {0, 1601, 1, 1, 1, 0, 0, 0, 0, 0, "the epoch, a Monday"},
    {1, 1601, 1, 1, 1, 0, 0, 0, 0, 1, "one microsecond after the epoch"},
    {11644473600000000ull, 1970, 1, 1, 4, 0, 0, 0, 0, 0, "Unix epoch, a Thursday"},
    {9440582400000000ull, 1900, 3, 1, 4, 0, 0, 0, 0, 0, "1900 has no February 29"},
    {12596299200000000ull, 2000, 2, 29, 2, 12, 0, 0, 0, 0, "2000 is a leap year"},
    {13353724799999999ull, 2024, 2, 29, 4, 23, 59, 59, 999, 999, "last microsecond of a leap day"},
    {13791957248000000ull, 2038, 1, 19, 2, 3, 14, 8, 0, 0, "past the 32-bit Unix time"},
    {265046774399999999ull, 9999, 12, 31, 5, 23, 59, 59, 999, 999, "last microsecond of 9999"},
    {TIME_MAX_VALUE, 30828, 9, 14, 4, 2, 48, 5, 477, 580, "the largest value"},
};

TEST(TimeConversion, KnownDatesBothWays) {
    for (const Known& k : kKnown) {
        DateRecord r;
        std::memset(&r, kSentinel, sizeof(r));
        ASSERT_EQ(TimeMicrosToDate(k.value, &r), RESULT_OK) << k.what;
        EXPECT_EQ(r.year, k.year) << k.what;
        EXPECT_EQ(r.month, k.month) << k.what;
        EXPECT_EQ(r.day, k.day) << k.what;
        EXPECT_EQ(r.weekday, k.weekday) << k.what;
        EXPECT_EQ(r.hour, k.hour) << k.what;
        EXPECT_EQ(r.minute, k.minute) << k.what;
        EXPECT_EQ(r.second, k.second) << k.what;
        EXPECT_EQ(r.millisecond, k.ms) << k.what;
        EXPECT_EQ(r.microsecond, k.us) << k.what;
        for (uint8_t b : r.reserved)
            EXPECT_EQ(b, 0) << k.what << ": trailing bytes zero";

        if (k.year < 1900) continue; // not a valid record, by the record's rules
        uint64_t back = 0;
        ASSERT_EQ(TimeDateToMicros(&r, &back), RESULT_OK) << k.what;
        EXPECT_EQ(back, k.value) << k.what;
    }
}

TEST(TimeConversion, DaysAcrossFebruary) {
    struct Case {
        uint16_t year;
        uint64_t days;
        const char* what;
    };
    const Case cases[] = {
        {2024, 2, "leap year"},
        {2023, 1, "common year"},
        {2000, 2, "year divisible by 400"},
        {1900, 1, "century"},
    };
    for (const Case& c : cases) {
        DateRecord feb28{}, mar1{};
        feb28.year = mar1.year = c.year;
        feb28.month = 2;
        feb28.day = 28;
        mar1.month = 3;
        mar1.day = 1;
        uint64_t a = 0, b = 0;
        ASSERT_EQ(TimeDateToMicros(&feb28, &a), RESULT_OK) << c.what;
        ASSERT_EQ(TimeDateToMicros(&mar1, &b), RESULT_OK) << c.what;
        EXPECT_EQ(b - a, c.days * 86400000000ull) << c.what;
    }
}

TEST(TimeConversion, RefusalsLeaveOutputsAlone) {
    DateRecord r;
    std::memset(&r, kSentinel, sizeof(r));
    // A value whose file time would leave the file-time range is refused
    // before the system sees it (scaled, it would wrap to a plausible date).
    EXPECT_EQ(TimeMicrosToDate(TIME_MAX_VALUE + 1, &r), RESULT_BAD_DATA);
    EXPECT_EQ(TimeMicrosToDate(0xFFFFFFFFFFFFFFFFull / 10 + 1, &r), RESULT_BAD_DATA);
    for (size_t i = 0; i < sizeof(r); ++i) {
        ASSERT_EQ(reinterpret_cast<uint8_t*>(&r)[i], kSentinel) << "record unchanged";
    }
    EXPECT_EQ(TimeMicrosToDate(0, nullptr), RESULT_INVALID_ARGUMENT);

    // Second 60 passes the record check but no file time holds it.
    DateRecord leap{};
    leap.year = 2016;
    leap.month = 12;
    leap.day = 31;
    leap.hour = 23;
    leap.minute = 59;
    leap.second = 60;
    ASSERT_NE(TimeDateIsValid(&leap), nullptr);
    uint64_t value = 0x5A5A;
    EXPECT_EQ(TimeDateToMicros(&leap, &value), RESULT_BAD_DATA);
    EXPECT_EQ(value, 0x5A5Au);

    DateRecord invalid{};
    invalid.year = 2023;
    invalid.month = 2;
    invalid.day = 29;
    EXPECT_EQ(TimeDateToMicros(&invalid, &value), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(TimeDateToMicros(nullptr, &value), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(TimeDateToMicros(&leap, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(value, 0x5A5Au);

    uint64_t big = TIME_MAX_VALUE + 1;
    EXPECT_EQ(TimeUtcToLocalMicros(&big), RESULT_BAD_DATA);
    EXPECT_EQ(TimeLocalToUtcMicros(&big), RESULT_BAD_DATA);
    EXPECT_EQ(big, TIME_MAX_VALUE + 1);
    EXPECT_EQ(TimeUtcToLocalMicros(nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(TimeLocalToUtcMicros(nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(TimeNowUtcDate(nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(TimeNowLocalDate(nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(TimeDateUtcToLocal(nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(TimeDateUtcToLocal(&invalid), RESULT_INVALID_ARGUMENT);
}

// The system's current bias in microseconds (local = UTC - bias).
int64_t CurrentBiasMicros() {
    TIME_ZONE_INFORMATION tz;
    DWORD id = GetTimeZoneInformation(&tz);
    LONG minutes = tz.Bias;
    if (id == TIME_ZONE_ID_DAYLIGHT) minutes += tz.DaylightBias;
    if (id == TIME_ZONE_ID_STANDARD) minutes += tz.StandardBias;
    return static_cast<int64_t>(minutes) * 60 * 1000000;
}

// The zone the test run set up for the Wine process (TZ), as the offset of
// local time from UTC in microseconds, told by KT_TEST_UTC_OFFSET_MINUTES;
// false when the run named none. It does not come from the system, so a
// conversion that is swapped or missing fails against it.
bool ExpectedOffsetMicros(int64_t* micros) {
    char text[16] = {};
    const DWORD n = GetEnvironmentVariableA("KT_TEST_UTC_OFFSET_MINUTES", text, sizeof text);
    if (n == 0 || n >= sizeof text) return false;
    *micros = static_cast<int64_t>(std::atoi(text)) * 60 * 1000000;
    return true;
}

TEST(TimeConversion, LocalTimeUsesTheCurrentBias) {
    const uint64_t utc = 13353724799999999ull; // 2024-02-29 23:59:59.999999
    uint64_t value = utc;
    ASSERT_EQ(TimeUtcToLocalMicros(&value), RESULT_OK);
    EXPECT_EQ(static_cast<int64_t>(utc - value), CurrentBiasMicros());
    int64_t offset = 0;
    if (ExpectedOffsetMicros(&offset)) {
        ASSERT_NE(offset, 0) << "a zone of offset 0 cannot show a mix-up";
        EXPECT_EQ(static_cast<int64_t>(value - utc), offset) << "local time is UTC + the offset";
    }
    ASSERT_EQ(TimeLocalToUtcMicros(&value), RESULT_OK);
    EXPECT_EQ(value, utc);

    // The record form keeps the microsecond and takes the weekday from the
    // conversion.
    DateRecord record{};
    ASSERT_EQ(TimeMicrosToDate(utc, &record), RESULT_OK);
    record.weekday = 0; // wrong on purpose
    DateRecord expected{};
    uint64_t local = utc;
    ASSERT_EQ(TimeUtcToLocalMicros(&local), RESULT_OK);
    ASSERT_EQ(TimeMicrosToDate(local, &expected), RESULT_OK);
    ASSERT_EQ(TimeDateUtcToLocal(&record), RESULT_OK);
    EXPECT_EQ(std::memcmp(&record, &expected, sizeof(record)), 0);
    EXPECT_EQ(record.microsecond, 999);
}

TEST(TimeNow, DatesLieBetweenTwoReadingsOfTheClock) {
    const uint64_t before = TimeNowMicros();
    DateRecord utc{}, local{};
    ASSERT_EQ(TimeNowUtcDate(&utc), RESULT_OK);
    ASSERT_EQ(TimeNowLocalDate(&local), RESULT_OK);
    const uint64_t after = TimeNowMicros();
    ASSERT_NE(TimeDateIsValid(&utc), nullptr);
    ASSERT_NE(TimeDateIsValid(&local), nullptr);

    uint64_t utcValue = 0, localValue = 0;
    ASSERT_EQ(TimeDateToMicros(&utc, &utcValue), RESULT_OK);
    EXPECT_GE(utcValue, before);
    EXPECT_LE(utcValue, after);
    ASSERT_EQ(TimeDateToMicros(&local, &localValue), RESULT_OK);
    int64_t offset = 0;
    if (ExpectedOffsetMicros(&offset)) {
        // The local date is the clock's reading moved by the zone's offset.
        EXPECT_GE(static_cast<int64_t>(localValue), static_cast<int64_t>(before) + offset);
        EXPECT_LE(static_cast<int64_t>(localValue), static_cast<int64_t>(after) + offset);
    }
    ASSERT_EQ(TimeLocalToUtcMicros(&localValue), RESULT_OK);
    EXPECT_GE(localValue, before);
    EXPECT_LE(localValue, after);
    EXPECT_GT(before, 13353724799999999ull) << "the clock is after 2024";
}

TEST(TimeNow, ClockResolutionAndStopwatchOnTheRealClock) {
    // The clock moves in steps no coarser than the system tick (15.6 ms).
    uint64_t first = TimeNowMicros(), next = first;
    for (int i = 0; i < 10000000 && next == first; ++i)
        next = TimeNowMicros();
    ASSERT_GT(next, first) << "the clock moves";
    EXPECT_LE(next - first, 16000u);

    // A lap spans at least the time slept; only the lower bound is checked.
    Stopwatch* sw = StopwatchStart();
    ASSERT_NE(sw, nullptr);
    Sleep(20);
    EXPECT_GE(StopwatchLap(sw), 19u);
    uint32_t lapMicros = 0;
    EXPECT_GE(StopwatchStop(&sw, &lapMicros), 19u);
    EXPECT_EQ(sw, nullptr);
}

} // namespace
