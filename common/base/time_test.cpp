// Date checks, the date formatter, file-time scaling and the stopwatch (with
// its clock replaced).
#include "common/base/time.h"
#include "common/base/time_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/base/core.h"
#include "tests/support/test_support.h"

namespace {

DateRecord Date(uint16_t year, uint16_t month, uint16_t day, uint16_t hour = 0, uint16_t minute = 0,
                uint16_t second = 0, uint16_t ms = 0, uint16_t us = 0, uint16_t weekday = 0) {
    DateRecord r{};
    r.year = year;
    r.month = month;
    r.day = day;
    r.weekday = weekday;
    r.hour = hour;
    r.minute = minute;
    r.second = second;
    r.millisecond = ms;
    r.microsecond = us;
    return r;
}

TEST(TimeDateIsValid, Table) {
    struct Case {
        DateRecord record;
        bool valid;
        const char* what;
    };
    const Case cases[] = {
        {Date(2024, 2, 29), true, "leap year divisible by 4"},
        {Date(2023, 2, 29), false, "February 29 in a common year"},
        {Date(1900, 2, 29), false, "century not divisible by 400 is no leap year"},
        {Date(2000, 2, 29), true, "century divisible by 400 is a leap year"},
        {Date(2023, 2, 28), true, "last day of a common February"},
        {Date(2024, 4, 31), false, "April has 30 days"},
        {Date(2024, 12, 31, 23, 59, 60, 999, 999, 6), true, "leap second and every maximum"},
        {Date(2024, 1, 1, 0, 0, 61), false, "second 61"},
        {Date(1899, 12, 31), false, "year before 1900"},
        {Date(1900, 1, 1), true, "first valid year"},
        {Date(2024, 0, 1), false, "month 0"},
        {Date(2024, 13, 1), false, "month 13"},
        {Date(2024, 1, 0), false, "day 0"},
        {Date(2024, 1, 1, 0, 0, 0, 0, 0, 7), false, "weekday 7"},
        {Date(2024, 1, 1, 0, 0, 0, 0, 0, 3), true, "weekday not compared with the date"},
        {Date(2024, 1, 1, 24), false, "hour 24"},
        {Date(2024, 1, 1, 0, 60), false, "minute 60"},
        {Date(2024, 1, 1, 0, 0, 0, 1000), false, "millisecond 1000"},
        {Date(2024, 1, 1, 0, 0, 0, 0, 1000), false, "microsecond 1000"},
    };
    for (const Case& c : cases) {
        const DateRecord* result = TimeDateIsValid(&c.record);
        EXPECT_EQ(result, c.valid ? &c.record : nullptr) << c.what;
    }
    EXPECT_EQ(TimeDateIsValid(nullptr), nullptr);
}

std::string Format(const DateRecord& record, const char* pattern) {
    uint32_t size = 0;
    EXPECT_EQ(TimeFormatDate(&record, pattern, nullptr, &size), RESULT_OK);
    std::string text(size, '\x7f');
    EXPECT_EQ(TimeFormatDate(&record, pattern, text.data(), &size), RESULT_OK);
    EXPECT_EQ(size, text.size());
    EXPECT_EQ(text.back(), '\0') << "the size counts the NUL";
    text.pop_back();
    return text;
}

TEST(TimeFormatDate, PatternTable) {
    const DateRecord afternoon = Date(2026, 12, 21, 13, 5, 9, 7, 8, 1);
    const DateRecord early = Date(2026, 3, 4, 0, 0, 0, 0, 0);
    struct Case {
        DateRecord record;
        const char* pattern;
        const char* expected;
        const char* what;
    };
    const Case cases[] = {
        {afternoon, "YYYY-MM-DD hh:mm:ss.SSS tt", "2026-12-21 01:05:09.007 PM", "full pattern"},
        {afternoon, "YYYY-MM-DD hh:mm:ss.SSS t", "2026-12-21 01:05:09.007 P", "single t"},
        {afternoon, "HH:mm:ss", "13:05:09", "24-hour clock"},
        {afternoon, "h:m", "1:5", "single letters drop the leading zero"},
        {afternoon, "D/M", "21/12", "single letter keeps a value without leading zero"},
        {early, "D.M", "4.3", "single day and month"},
        {afternoon, "YY", "26", "two Y give the last two digits"},
        {afternoon, "YYY", "26", "three Y give the last two digits"},
        {afternoon, "Y", "Y", "a single Y stays a letter"},
        {afternoon, "YYYYY", "2026Y", "four Y and a letter left over"},
        {afternoon, "YYYYYY", "202626", "four Y and two left over"},
        {afternoon, "MMM", "1212", "a pair and a single letter"},
        {afternoon, "DDMM", "21M12", "a run out of order is a literal"},
        {afternoon, "tY", "PY", "Y after t in the same pass is a literal"},
        {afternoon, "S", "S", "one S stays a letter"},
        {afternoon, "SS", "SS", "two S stay letters"},
        {afternoon, "SSSS", "007S", "three S and one left over"},
        {afternoon, "uuu", "008", "microsecond"},
        {afternoon, "uu", "uu", "two u stay letters"},
        {afternoon, "tt tt", "PM PM", "marker twice"},
        {afternoon, "[x] %d", "[x] %d", "other characters are copied as they are"},
        {Date(2026, 1, 1, 0), "hh tt", "12 AM", "midnight is 12 AM"},
        {Date(2026, 1, 1, 12), "hh tt", "12 PM", "noon is 12 PM"},
        {Date(2026, 1, 1, 11), "hh tt", "11 AM", "last morning hour"},
        {Date(2026, 1, 1, 23), "h t", "11 P", "last evening hour"},
        {Date(12345, 1, 1), "YYYY", "1234", "a year above 9999 keeps its first four digits"},
        {Date(12345, 1, 1), "YY", "45", "and its own last two"},
        {afternoon, nullptr, "2026-12-21 13:05:09", "no pattern"},
        {afternoon, "", "2026-12-21 13:05:09", "empty pattern"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Format(c.record, c.pattern), c.expected) << c.what << " / " << c.pattern;
    }
}

TEST(TimeFormatDate, SizeQueryAndRefusals) {
    const DateRecord record = Date(2026, 12, 21, 13, 5, 9);
    uint32_t size = 0;
    ASSERT_EQ(TimeFormatDate(&record, nullptr, nullptr, &size), RESULT_OK);
    EXPECT_EQ(size, 20u) << "19 characters and the NUL";

    char out[32];
    std::memset(out, kSentinel, sizeof(out));
    size = 19;
    EXPECT_EQ(TimeFormatDate(&record, nullptr, out, &size), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(MemIsFilledWith(out, kSentinel, sizeof(out)), 0) << "buffer untouched";

    size = 5;
    EXPECT_EQ(TimeFormatDate(&record, "hh tt", out, &size), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 6u) << "exactly 5 characters and the NUL fit";
    EXPECT_EQ(TimeFormatDate(&record, "hh tt", out, &size), RESULT_OK);
    EXPECT_STREQ(out, "01 PM");
    EXPECT_EQ(static_cast<uint8_t>(out[6]), kSentinel) << "nothing past the NUL";

    const DateRecord invalid = Date(2023, 2, 29);
    size = sizeof(out);
    EXPECT_EQ(TimeFormatDate(&invalid, nullptr, out, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(TimeFormatDate(nullptr, nullptr, out, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(TimeFormatDate(&record, nullptr, out, nullptr), RESULT_INVALID_ARGUMENT);
}

TEST(TimeFileTime, ScalingRefusesOverflow) {
    uint64_t fileTime = 0x1234;
    EXPECT_EQ(TimeMicrosToFileTime(TIME_MAX_VALUE, &fileTime), &fileTime);
    EXPECT_EQ(fileTime, TIME_MAX_VALUE * 10);
    EXPECT_LE(fileTime, 0x7FFFFFFFFFFFFFFFull);

    // The next value would leave the file-time range (and a little later wrap).
    fileTime = 0x1234;
    EXPECT_EQ(TimeMicrosToFileTime(TIME_MAX_VALUE + 1, &fileTime), nullptr);
    EXPECT_EQ(TimeMicrosToFileTime(0xFFFFFFFFFFFFFFFFull, &fileTime), nullptr);
    EXPECT_EQ(fileTime, 0x1234u) << "left alone";
    EXPECT_EQ(TimeMicrosToFileTime(1, nullptr), nullptr);

    EXPECT_EQ(TimeFileTimeToMicros(19), 1u);
    EXPECT_EQ(TimeFileTimeToMicros(0xFFFFFFFFFFFFFFFFull), 0xFFFFFFFFFFFFFFFFull / 10);
}

// ---------------------------------------------------------------------------
// Stopwatch with a clock the test sets.

uint64_t g_now = 0;
uint64_t FakeClock() { return g_now; }

class StopwatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 1000000;
        TimeSetStopwatchClock(FakeClock);
    }
    void TearDown() override { TimeSetStopwatchClock(nullptr); }
};

TEST_F(StopwatchTest, LapsRoundUpToWholeMilliseconds) {
    struct Case {
        uint64_t advance;
        uint32_t expected;
        const char* what;
    };
    const Case cases[] = {
        {1, 1, "one microsecond rounds up to 1 ms"},
        {2000, 2, "exactly 2000 microseconds is 2 ms"},
        {2001, 3, "2001 microseconds rounds up to 3 ms"},
        {0, 0, "no time passed"},
        {999, 1, "just below a millisecond"},
    };
    Stopwatch* sw = StopwatchStart();
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw->tag, STOPWATCH_TAG);
    EXPECT_EQ(sw->start, 1000000u);
    EXPECT_EQ(sw->lastLap, 0u);
    for (const Case& c : cases) {
        g_now += c.advance;
        EXPECT_EQ(StopwatchLap(sw), c.expected) << c.what << ": measured from the last lap";
    }
    StopwatchFree(&sw);
    EXPECT_EQ(sw, nullptr);
}

TEST_F(StopwatchTest, StopReportsTotalAndLastLap) {
    Stopwatch* sw = StopwatchStart();
    ASSERT_NE(sw, nullptr);
    g_now += 1500;
    EXPECT_EQ(StopwatchLap(sw), 2u);
    g_now += 2250;
    uint32_t lapMicros = 0;
    EXPECT_EQ(StopwatchStop(&sw, &lapMicros), 4u) << "3750 microseconds since the start";
    EXPECT_EQ(lapMicros, 2250u) << "since the last lap";
    EXPECT_EQ(sw, nullptr) << "freed and cleared";

    // Without a lap the base is the start; lapMicros may be null.
    sw = StopwatchStart();
    ASSERT_NE(sw, nullptr);
    g_now += 7;
    lapMicros = 0;
    EXPECT_EQ(StopwatchStop(&sw, &lapMicros), 1u);
    EXPECT_EQ(lapMicros, 7u);
    sw = StopwatchStart();
    EXPECT_EQ(StopwatchStop(&sw, nullptr), 0u);
    EXPECT_EQ(sw, nullptr);
}

TEST_F(StopwatchTest, BackwardClockAndForeignRecordsFail) {
    Stopwatch* sw = StopwatchStart();
    ASSERT_NE(sw, nullptr);
    g_now += 5000;
    EXPECT_EQ(StopwatchLap(sw), 5u);
    g_now -= 1; // before the last lap
    EXPECT_EQ(StopwatchLap(sw), STOPWATCH_FAILED);
    EXPECT_EQ(sw->lastLap, 1005000u) << "a failed lap keeps the lap time";
    uint32_t lapMicros = 0x5A5A;
    EXPECT_EQ(StopwatchStop(&sw, &lapMicros), STOPWATCH_FAILED);
    EXPECT_NE(sw, nullptr) << "nothing freed";
    EXPECT_EQ(lapMicros, 0x5A5Au);
    StopwatchFree(&sw);

    // A record without the tag is never used nor freed (freeing this stack
    // record would fault); the pointer is cleared anyway.
    Stopwatch foreign{0x12345678u, 0, 1, 0};
    Stopwatch* p = &foreign;
    EXPECT_EQ(StopwatchLap(p), STOPWATCH_FAILED);
    EXPECT_EQ(StopwatchStop(&p, nullptr), STOPWATCH_FAILED);
    EXPECT_EQ(p, &foreign);
    StopwatchFree(&p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(foreign.tag, 0x12345678u);

    EXPECT_EQ(StopwatchLap(nullptr), STOPWATCH_FAILED);
    Stopwatch* none = nullptr;
    EXPECT_EQ(StopwatchStop(&none, nullptr), STOPWATCH_FAILED);
    EXPECT_EQ(StopwatchStop(nullptr, nullptr), STOPWATCH_FAILED);
    StopwatchFree(nullptr);
}

} // namespace
