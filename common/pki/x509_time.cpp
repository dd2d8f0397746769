// The clock and the local-time conversion of the certificate code. The
// library's own time functions are Windows ones; the native build of this
// byte-oriented module takes the C library's.
#include "common/pki/x509_internal.h"

#ifndef _WIN32
#include <ctime>
#endif

namespace x509_internal {

#ifdef _WIN32

ResultCode NowUtc(DateRecord* record) { return TimeNowUtcDate(record); }
ResultCode UtcToLocal(DateRecord* record) { return TimeDateUtcToLocal(record); }

#else

namespace {

void FromTm(const std::tm& t, DateRecord* r) {
    *r = DateRecord{};
    r->year = static_cast<uint16_t>(t.tm_year + 1900);
    r->month = static_cast<uint16_t>(t.tm_mon + 1);
    r->day = static_cast<uint16_t>(t.tm_mday);
    r->weekday = static_cast<uint16_t>(t.tm_wday);
    r->hour = static_cast<uint16_t>(t.tm_hour);
    r->minute = static_cast<uint16_t>(t.tm_min);
    r->second = static_cast<uint16_t>(t.tm_sec);
}

} // namespace

ResultCode NowUtc(DateRecord* record) {
    if (!record) return RESULT_INVALID_ARGUMENT;
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    if (!gmtime_r(&now, &t)) return RESULT_BAD_DATA;
    FromTm(t, record);
    return RESULT_OK;
}

ResultCode UtcToLocal(DateRecord* record) {
    if (!record || record->month < 1 || record->month > 12 || record->day < 1 || record->day > 31 ||
        record->hour > 23 || record->minute > 59 || record->second > 60)
        return RESULT_INVALID_ARGUMENT;
    std::tm t{};
    t.tm_year = record->year - 1900;
    t.tm_mon = record->month - 1;
    t.tm_mday = record->day;
    t.tm_hour = record->hour;
    t.tm_min = record->minute;
    t.tm_sec = record->second;
    const std::time_t v = timegm(&t);
    // timegm normalises a day past the month's end: that date was invalid.
    if (v == static_cast<std::time_t>(-1) || t.tm_mday != record->day) return RESULT_BAD_DATA;
    std::tm local{};
    if (!localtime_r(&v, &local)) return RESULT_BAD_DATA;
    FromTm(local, record);
    return RESULT_OK;
}

#endif

} // namespace x509_internal
