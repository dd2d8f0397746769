// Private to the system-information module: the decisions behind its
// functions, kept apart from the system calls that feed them so that they can
// be checked with any input.
#pragma once

#include <cstdint>

#include "common/base/sysinfo.h"

#ifdef _WIN32
#include <windows.h>
#include <wtsapi32.h>

#include "common/base/core.h"
#endif

// The release code of a version record's numbers. productType 1 is
// workstation, anything else server.
OsVersionCode SysVersionCodeFrom(uint32_t major, uint32_t minor, uint32_t build,
                                 uint32_t platformId, uint32_t productType);

// The LanguageIndex of a language id.
LanguageIndex SysLanguageIndexFrom(uint16_t langId);

// Counter ticks at frequency ticks per second as milliseconds, without the
// overflow of counter * 1000. frequency must not be 0.
uint64_t SysCounterToMilliseconds(uint64_t counter, uint64_t frequency);

// The service answer of SysGetServiceContext once its facts are known:
// sessionKnown 0 gives 2; Vista or later (unsigned compare) in session 0
// gives 1; otherwise a null accountName gives 2, one of the service accounts
// (ignoring ASCII case) 1, any other 0.
int SysServiceContextFrom(int sessionKnown, uint32_t session, OsVersionCode version,
                          const char* accountName);

// The answer of SysIsConsoleSessionUser once its facts are known; null texts
// and ownSessionKnown 0 stand for what could not be found.
int SysConsoleSessionUserFrom(int serviceState, const char* accountName, int consoleSessionKnown,
                              uint32_t consoleSession, const char* consoleUser, int ownSessionKnown,
                              uint32_t ownSession);

// The slot file's name: the upper-case hex of name + ".bin" appended to
// folder, into path (capacity bytes). 1, or 0 (path untouched) when name is
// null or empty, its hex does not fit 260 bytes, or the path does not fit 260
// bytes or capacity.
int SysSlotFilePath(const char* folder, const char* name, char* path, uint32_t capacity);

#ifdef _WIN32
// ---------------------------------------------------------------------------
// The system functions behind the version record, the clock and the console
// question, passed in so that tests can stand in for each of them (a null
// function is one the system lacks).

struct SysVersionSources {
    LONG(WINAPI* rtlGetVersion)(OSVERSIONINFOEXW* record);
    BOOL(WINAPI* getVersionEx)(OSVERSIONINFOW* record);
    void(WINAPI* ntVersionNumbers)(DWORD* major, DWORD* minor, DWORD* build);
};
// SysRtlGetVersion and SysGetVersionInfo over the given functions.
int SysRtlGetVersionFrom(const SysVersionSources& sources, OSVERSIONINFOEXW* record);
void SysGetVersionInfoFrom(const SysVersionSources& sources, OSVERSIONINFOEXW* record);

struct SysClockSources {
    TickCount64Proc tickCount64;
    BOOL(WINAPI* counterFrequency)(LARGE_INTEGER* frequency);
    BOOL(WINAPI* counter)(LARGE_INTEGER* counter);
    DWORD(WINAPI* tickCount)();
};
// SysGetMilliseconds over the given functions; *cachedFrequency is the
// counter frequency, 0 until it has been queried successfully.
uint64_t SysGetMillisecondsFrom(const SysClockSources& sources, uint64_t* cachedFrequency);

struct SysConsoleSources {
    int (*serviceContext)();      // SysGetServiceContext(nullptr)
    const char* (*accountName)(); // SysGetAccountName
    DWORD(WINAPI* activeConsoleSession)();
    BOOL(WINAPI* sessionUserName)
    (HANDLE server, DWORD session, WTS_INFO_CLASS what, LPSTR* text,
     DWORD* bytes);                                            // WTSQuerySessionInformationA
    void(WINAPI* freeText)(PVOID text);                        // WTSFreeMemory
    BOOL(WINAPI* ownSession)(DWORD processId, DWORD* session); // ProcessIdToSessionId
};
// SysIsConsoleSessionUser over the given functions; *cachedServiceState is
// the service state kept between calls (2 until determined).
int SysIsConsoleSessionUserFrom(const SysConsoleSources& sources, int* cachedServiceState);
#endif