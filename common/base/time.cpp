// Time values, date checks and formats, and the stopwatch: the parts that
// need no system call.
#include "common/base/time.h"
#include "common/base/time_internal.h"

#include <atomic>

#include "common/base/core.h"
#include "common/base/strings.h"

#ifndef _WIN32
#include <chrono>
#endif

namespace {

std::atomic<TimeClockProc> g_stopwatchClock{TimeNowMicros};

bool IsLeapYear(uint32_t year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

uint32_t DaysInMonth(uint32_t year, uint32_t month) {
    static const uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The formatted pieces of one record.
struct DatePieces {
    char year[5];  // first four digits
    char year2[3]; // last two digits
    char month[3], day[3], hour24[3], hour12[3], minute[3], second[3];
    char millisecond[4], microsecond[4];
    bool pm;
};

void Format2(char (&out)[3], unsigned value) { StrFormatA(out, sizeof(out), "%02u", value); }
void Format3(char (&out)[4], unsigned value) { StrFormatA(out, sizeof(out), "%03u", value); }

void MakePieces(const DateRecord& r, DatePieces* p) {
    // A year above 9999 keeps its first four digits (the buffer cuts it).
    StrFormatA(p->year, sizeof(p->year), "%04u", static_cast<unsigned>(r.year));
    Format2(p->year2, r.year % 100u);
    Format2(p->month, r.month);
    Format2(p->day, r.day);
    Format2(p->hour24, r.hour);
    unsigned hour12 = r.hour % 12;
    Format2(p->hour12, hour12 == 0 ? 12 : hour12);
    Format2(p->minute, r.minute);
    Format2(p->second, r.second);
    Format3(p->millisecond, r.millisecond);
    Format3(p->microsecond, r.microsecond);
    p->pm = r.hour >= 12;
}

// The output of one pattern walk; the first failed append sticks.
class DateText {
public:
    ~DateText() { ByteBufFree(&buf_); }
    void Add(const char* text, uint32_t length) {
        if (rc_ == RESULT_OK) rc_ = ByteBufEnsure(&buf_);
        if (rc_ == RESULT_OK) rc_ = ByteBufAppend(buf_, text, length);
    }
    void Add(const char* text) { Add(text, StrLengthA(text)); }
    void AddChar(char c) { Add(&c, 1); }
    ResultCode CopyOut(char* out, uint32_t* size) const {
        if (rc_ != RESULT_OK) return rc_;
        return BufCopyOutString(reinterpret_cast<const char*>(ByteBufData(buf_)),
                                ByteBufLength(buf_), out, size);
    }

private:
    ByteBuf* buf_ = nullptr;
    ResultCode rc_ = RESULT_OK;
};

// A run of a 2-digit field: each pair the two digits, a single letter left
// over the value without its leading zero.
void AddPairs(DateText& text, const char* digits, uint32_t run) {
    for (; run >= 2; run -= 2)
        text.Add(digits, 2);
    if (run == 1) text.Add(digits[0] == '0' ? digits + 1 : digits);
}

// A run of a 3-digit field: each three letters the digits, one or two left
// over stay letters.
void AddTriples(DateText& text, const char* digits, char letter, uint32_t run) {
    for (; run >= 3; run -= 3)
        text.Add(digits, 3);
    for (; run > 0; --run)
        text.AddChar(letter);
}

void AddRun(DateText& text, const DatePieces& p, char letter, uint32_t run) {
    switch (letter) {
    case 'Y':
        for (; run >= 4; run -= 4)
            text.Add(p.year);
        if (run >= 2) {
            text.Add(p.year2);
        } else if (run == 1) {
            text.AddChar('Y');
        }
        break;
    case 'M':
        AddPairs(text, p.month, run);
        break;
    case 'D':
        AddPairs(text, p.day, run);
        break;
    case 'H':
        AddPairs(text, p.hour24, run);
        break;
    case 'h':
        AddPairs(text, p.hour12, run);
        break;
    case 'm':
        AddPairs(text, p.minute, run);
        break;
    case 's':
        AddPairs(text, p.second, run);
        break;
    case 'S':
        AddTriples(text, p.millisecond, 'S', run);
        break;
    case 'u':
        AddTriples(text, p.microsecond, 'u', run);
        break;
    case 't':
        for (; run >= 2; run -= 2)
            text.Add(p.pm ? "PM" : "AM");
        if (run == 1) text.AddChar(p.pm ? 'P' : 'A');
        break;
    }
}

// Whole milliseconds, rounded up, of elapsed microseconds.
uint32_t RoundUpMillis(uint64_t elapsed) {
    return static_cast<uint32_t>((elapsed % 1000 != 0 ? elapsed + 1000 : elapsed) / 1000);
}

bool IsStopwatch(const Stopwatch* stopwatch) {
    return stopwatch && stopwatch->tag == STOPWATCH_TAG;
}

uint64_t LapBase(const Stopwatch* stopwatch) {
    return stopwatch->lastLap != 0 ? stopwatch->lastLap : stopwatch->start;
}

void WipeAndFree(Stopwatch* stopwatch) {
    MemSecureZero(stopwatch, sizeof(*stopwatch));
    MemFree(&stopwatch);
}

} // namespace

#ifndef _WIN32
uint64_t TimeNowMicros() {
    // Microseconds between 1601-01-01 and 1970-01-01.
    const uint64_t kUnixEpoch = 11644473600000000ull;
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return kUnixEpoch + static_cast<uint64_t>(
                            std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}
#endif

void TimeSetStopwatchClock(TimeClockProc clock) {
    g_stopwatchClock.store(clock ? clock : TimeNowMicros);
}

uint64_t TimeFileTimeToMicros(uint64_t fileTime) { return fileTime / 10; }

uint64_t* TimeMicrosToFileTime(uint64_t value, uint64_t* fileTime) {
    if (!fileTime || value > TIME_MAX_VALUE) return nullptr;
    *fileTime = value * 10;
    return fileTime;
}

const DateRecord* TimeDateIsValid(const DateRecord* r) {
    if (!r) return nullptr;
    if (r->year < 1900 || r->month < 1 || r->month > 12 || r->weekday > 6) return nullptr;
    if (r->day < 1 || r->day > DaysInMonth(r->year, r->month)) return nullptr;
    if (r->hour >= 24 || r->minute >= 60 || r->second > 60) return nullptr;
    if (r->millisecond >= 1000 || r->microsecond >= 1000) return nullptr;
    return r;
}

ResultCode TimeFormatDate(const DateRecord* record, const char* pattern, char* out,
                          uint32_t* size) {
    if (!TimeDateIsValid(record) || !size) return RESULT_INVALID_ARGUMENT;
    if (!pattern || !*pattern) {
        char text[32];
        StrFormatA(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u",
                   static_cast<unsigned>(record->year), static_cast<unsigned>(record->month),
                   static_cast<unsigned>(record->day), static_cast<unsigned>(record->hour),
                   static_cast<unsigned>(record->minute), static_cast<unsigned>(record->second));
        return BufCopyOutString(text, StrLengthA(text), out, size);
    }

    DatePieces pieces;
    MakePieces(*record, &pieces);
    static const char kOrder[] = "YMDHhmsSut";
    DateText text;
    const char* at = pattern;
    for (;;) {
        // One pass: each step in turn takes the run of its letter that stands
        // at the current position.
        for (const char* step = kOrder; *step; ++step) {
            uint32_t run = 0;
            while (at[run] == *step)
                ++run;
            if (run > 0) {
                AddRun(text, pieces, *step, run);
                at += run;
            }
        }
        if (!*at) break;
        text.AddChar(*at++);
    }
    return text.CopyOut(out, size);
}

Stopwatch* StopwatchStart() {
    void* block = nullptr;
    if (MemAlloc(&block, nullptr, sizeof(Stopwatch)) != RESULT_OK) return nullptr;
    Stopwatch* stopwatch = static_cast<Stopwatch*>(block);
    stopwatch->tag = STOPWATCH_TAG;
    stopwatch->zero = 0;
    stopwatch->start = g_stopwatchClock.load()();
    stopwatch->lastLap = 0;
    return stopwatch;
}

uint32_t StopwatchLap(Stopwatch* stopwatch) {
    if (!IsStopwatch(stopwatch)) return STOPWATCH_FAILED;
    const uint64_t now = g_stopwatchClock.load()();
    const uint64_t base = LapBase(stopwatch);
    if (now < base) return STOPWATCH_FAILED;
    stopwatch->lastLap = now;
    return RoundUpMillis(now - base);
}

uint32_t StopwatchStop(Stopwatch** stopwatch, uint32_t* lapMicros) {
    if (!stopwatch || !IsStopwatch(*stopwatch)) return STOPWATCH_FAILED;
    Stopwatch* sw = *stopwatch;
    const uint64_t now = g_stopwatchClock.load()();
    const uint64_t base = LapBase(sw);
    if (now < sw->start || now < base) return STOPWATCH_FAILED;
    const uint32_t total = RoundUpMillis(now - sw->start);
    if (lapMicros) *lapMicros = static_cast<uint32_t>(now - base);
    WipeAndFree(sw);
    *stopwatch = nullptr;
    return total;
}

void StopwatchFree(Stopwatch** stopwatch) {
    if (!stopwatch) return;
    if (IsStopwatch(*stopwatch)) WipeAndFree(*stopwatch);
    *stopwatch = nullptr;
}
