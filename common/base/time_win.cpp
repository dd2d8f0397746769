// Time conversions through the system's file-time functions.
#include "common/base/time.h"

#include <windows.h>

namespace {

FILETIME ToFileTime(uint64_t fileTime) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(fileTime);
    ft.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
    return ft;
}

uint64_t FromFileTime(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

SYSTEMTIME ToSystemTime(const DateRecord& r) {
    SYSTEMTIME st;
    st.wYear = r.year;
    st.wMonth = r.month;
    st.wDayOfWeek = r.weekday;
    st.wDay = r.day;
    st.wHour = r.hour;
    st.wMinute = r.minute;
    st.wSecond = r.second;
    st.wMilliseconds = r.millisecond;
    return st;
}

DateRecord FromSystemTime(const SYSTEMTIME& st, uint16_t microsecond) {
    DateRecord r{};
    r.year = st.wYear;
    r.month = st.wMonth;
    r.day = st.wDay;
    r.weekday = st.wDayOfWeek;
    r.hour = st.wHour;
    r.minute = st.wMinute;
    r.second = st.wSecond;
    r.millisecond = st.wMilliseconds;
    r.microsecond = microsecond;
    return r;
}

typedef BOOL(WINAPI* FileTimeConversion)(const FILETIME* in, FILETIME* out);

ResultCode ConvertInPlace(uint64_t* value, FileTimeConversion convert) {
    if (!value) return RESULT_INVALID_ARGUMENT;
    uint64_t fileTime = 0;
    if (!TimeMicrosToFileTime(*value, &fileTime)) return RESULT_BAD_DATA;
    FILETIME in = ToFileTime(fileTime);
    FILETIME out;
    if (!convert(&in, &out)) return RESULT_BAD_DATA;
    *value = TimeFileTimeToMicros(FromFileTime(out));
    return RESULT_OK;
}

} // namespace

uint64_t TimeNowMicros() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return TimeFileTimeToMicros(FromFileTime(ft));
}

ResultCode TimeLocalToUtcMicros(uint64_t* value) {
    return ConvertInPlace(value, LocalFileTimeToFileTime);
}

ResultCode TimeUtcToLocalMicros(uint64_t* value) {
    return ConvertInPlace(value, FileTimeToLocalFileTime);
}

ResultCode TimeMicrosToDate(uint64_t value, DateRecord* record) {
    if (!record) return RESULT_INVALID_ARGUMENT;
    uint64_t fileTime = 0;
    if (!TimeMicrosToFileTime(value, &fileTime)) return RESULT_BAD_DATA;
    FILETIME ft = ToFileTime(fileTime);
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(&ft, &st)) return RESULT_BAD_DATA;
    *record = FromSystemTime(st, static_cast<uint16_t>(value % 1000));
    return RESULT_OK;
}

ResultCode TimeDateToMicros(const DateRecord* record, uint64_t* value) {
    if (!TimeDateIsValid(record) || !value) return RESULT_INVALID_ARGUMENT;
    SYSTEMTIME st = ToSystemTime(*record);
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft)) return RESULT_BAD_DATA;
    *value = TimeFileTimeToMicros(FromFileTime(ft) + record->microsecond * 10u);
    return RESULT_OK;
}

ResultCode TimeNowUtcDate(DateRecord* record) {
    if (!record) return RESULT_INVALID_ARGUMENT;
    return TimeMicrosToDate(TimeNowMicros(), record);
}

ResultCode TimeNowLocalDate(DateRecord* record) {
    if (!record) return RESULT_INVALID_ARGUMENT;
    uint64_t value = TimeNowMicros();
    ResultCode rc = TimeUtcToLocalMicros(&value);
    if (rc != RESULT_OK) return rc;
    return TimeMicrosToDate(value, record);
}

ResultCode TimeDateUtcToLocal(DateRecord* record) {
    if (!TimeDateIsValid(record)) return RESULT_INVALID_ARGUMENT;
    SYSTEMTIME st = ToSystemTime(*record);
    FILETIME utc, local;
    SYSTEMTIME converted;
    if (!SystemTimeToFileTime(&st, &utc) || !FileTimeToLocalFileTime(&utc, &local) ||
        !FileTimeToSystemTime(&local, &converted)) {
        return RESULT_BAD_DATA;
    }
    *record = FromSystemTime(converted, record->microsecond);
    return RESULT_OK;
}
