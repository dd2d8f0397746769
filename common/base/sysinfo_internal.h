// Private to the system-information module: the decisions behind its
// functions, kept apart from the system calls that feed them so that they can
// be checked with any input.
#pragma once

#include <cstdint>

#include "common/base/sysinfo.h"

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
