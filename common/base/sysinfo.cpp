// System information: the decisions behind the release code, the language,
// the clock and the service and console tests, the slot file's name, and the
// thread id of the native build.
#include "common/base/sysinfo.h"
#include "common/base/strings.h"
#include "common/base/sysinfo_internal.h"

#ifndef _WIN32
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

const char* const kServiceAccounts[] = {"SYSTEM", "LOCAL SERVICE", "NETWORK SERVICE"};

} // namespace

OsVersionCode SysVersionCodeFrom(uint32_t major, uint32_t minor, uint32_t build,
                                 uint32_t platformId, uint32_t productType) {
    const bool workstation = productType == 1;
    switch (major) {
    case 4:
        if (minor == 0) {
            if (platformId == 1) return OS_VERSION_WIN95;
            if (platformId == 2) return OS_VERSION_NT4;
            return OS_VERSION_UNKNOWN;
        }
        return minor == 10 ? OS_VERSION_WIN98 : OS_VERSION_UNKNOWN;
    case 5:
        switch (minor) {
        case 0:
            return OS_VERSION_WIN2000;
        case 1:
            return OS_VERSION_WINXP;
        case 2:
            return workstation ? OS_VERSION_WINXP : OS_VERSION_SERVER2003;
        default:
            return OS_VERSION_UNKNOWN;
        }
    case 6:
        switch (minor) {
        case 0:
            return workstation ? OS_VERSION_VISTA : OS_VERSION_SERVER2008;
        case 1:
            return workstation ? OS_VERSION_WIN7 : OS_VERSION_SERVER2008R2;
        case 2:
            return workstation ? OS_VERSION_WIN8 : OS_VERSION_SERVER2012;
        case 3:
            return workstation ? OS_VERSION_WIN81 : OS_VERSION_SERVER2012R2;
        default:
            return OS_VERSION_UNKNOWN;
        }
    case 10:
        if (minor != 0) return OS_VERSION_UNKNOWN;
        if (workstation) return build >= 21996 ? OS_VERSION_WIN11 : OS_VERSION_WIN10;
        if (build == 14393) return OS_VERSION_SERVER2016;
        if (build == 17763) return OS_VERSION_SERVER2019;
        return OS_VERSION_SERVER10;
    default:
        return OS_VERSION_UNKNOWN;
    }
}

LanguageIndex SysLanguageIndexFrom(uint16_t langId) {
    const uint32_t primary = langId & 0x3FFu;
    const uint32_t sub = static_cast<uint32_t>(langId) >> 10;
    switch (primary) {
    case 0x04:
        if (sub == 2) return LANGUAGE_CHINESE_SIMPLIFIED;
        if (sub == 1 || sub == 3 || sub == 4 || sub == 5) return LANGUAGE_CHINESE_TRADITIONAL;
        return LANGUAGE_ENGLISH;
    case 0x0C:
        return LANGUAGE_FRENCH;
    case 0x19:
        return LANGUAGE_RUSSIAN;
    case 0x11:
        return LANGUAGE_JAPANESE;
    case 0x21:
        return LANGUAGE_INDONESIAN;
    case 0x07:
        return LANGUAGE_GERMAN;
    case 0x01:
        return LANGUAGE_ARABIC;
    case 0x12:
        return LANGUAGE_KOREAN;
    case 0x3F:
        return LANGUAGE_KAZAKH;
    default:
        return LANGUAGE_ENGLISH;
    }
}

uint64_t SysCounterToMilliseconds(uint64_t counter, uint64_t frequency) {
    // counter * 1000 overflows after a few weeks at a 10 MHz counter; whole
    // seconds and the remainder are scaled apart.
    const uint64_t seconds = counter / frequency;
    const uint64_t rest = counter - seconds * frequency;
    return seconds * 1000 + (rest * 1000) / frequency;
}

int SysServiceContextFrom(int sessionKnown, uint32_t session, OsVersionCode version,
                          const char* accountName) {
    if (!sessionKnown) return 2;
    // Services run in session 0 from Vista on; before that session 0 is
    // also the console.
    if (static_cast<uint32_t>(version) >= static_cast<uint32_t>(OS_VERSION_VISTA) && session == 0)
        return 1;
    if (!accountName) return 2;
    for (const char* service : kServiceAccounts) {
        if (StrCompareNoCaseA(accountName, service) == 0) return 1;
    }
    return 0;
}

int SysConsoleSessionUserFrom(int serviceState, const char* accountName, int consoleSessionKnown,
                              uint32_t consoleSession, const char* consoleUser, int ownSessionKnown,
                              uint32_t ownSession) {
    if (serviceState == 1) return 1;
    if (!accountName || !accountName[0]) return 1;
    if (!consoleSessionKnown || consoleSession == 0xFFFFFFFFu) return 1;
    if (!consoleUser || !consoleUser[0] || StrCompareNoCaseA(consoleUser, accountName) == 0)
        return 1;
    if (!ownSessionKnown) return 1;
    return consoleSession == ownSession ? 1 : 0;
}

int SysSlotFilePath(const char* folder, const char* name, char* path, uint32_t capacity) {
    if (!folder || !name || !name[0] || !path || capacity == 0) return 0;
    // The hex text is built in 260 bytes with its NUL: up to 129 name bytes.
    char hex[260];
    const uint32_t nameLength = StrLengthBoundedA(name, 130);
    if (nameLength > 129) return 0;
    HexEncodeUpper(name, nameLength, hex);
    // A path cut short would name another slot file: every piece must fit.
    char built[260];
    const uint32_t room = capacity < sizeof(built) ? capacity : sizeof(built);
    if (!StrCopyA(built, room, folder) || !StrAppendA(built, room, hex) ||
        !StrAppendA(built, room, ".bin"))
        return 0;
    StrCopyA(path, capacity, built);
    return 1;
}

#ifndef _WIN32
uint64_t SysGetCurrentThreadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }
#endif
