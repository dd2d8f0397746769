// Private to the crypto module: the platform seam of the random pool (the
// operating system's random source and the system values mixed into the
// pool), the OpenSSL routing, and the test hooks.
#pragma once

#include <cstdint>

#include "common/crypto/random.h"

// ---------------------------------------------------------------------------
// Platform seam (random_entropy_win.cpp on Windows, random_entropy.cpp
// elsewhere)

// The number of random sources the poll asks: on Windows the default
// PROV_RSA_FULL provider and the Intel hardware provider, elsewhere getrandom.
uint32_t RandOsSourceCount();
// Fills size bytes from source number source; 1 when all were written, 0 when
// the source cannot be opened or yields less.
int RandOsSourceRead(uint32_t source, uint8_t* out, uint32_t size);
// The timer: the 8-byte performance counter while it works (on Windows its
// first failure gives it up for the process and the 4-byte tick count follows
// instead). Returns the bytes written.
uint32_t RandOsReadTimer(uint8_t out[8]);
// A 32-byte memory status record (GlobalMemoryStatus on Windows). Returns the
// bytes written.
uint32_t RandOsMemoryStatus(uint8_t out[32]);
uint32_t RandOsProcessId();
uint32_t RandOsThreadId();
uint32_t RandOsTickCount();
// The system time as a FILETIME (100 ns units since 1601).
uint64_t RandOsFileTime();

// ---------------------------------------------------------------------------
// OpenSSL routing (random_openssl.cpp): installs the front end as OpenSSL's
// random method. 1 when installed.
int RandInstallOpenSslMethod();
// Moves OpenSSL's last error into the library's error sink and clears
// OpenSSL's error queue.
void RandRecordOpenSslError();

// ---------------------------------------------------------------------------
// Test hooks

typedef int (*RandOsSourceFn)(uint32_t source, uint8_t* out, uint32_t size);
// Replaces the random source the poll reads (null restores RandOsSourceRead).
void RandSetOsSourceForTest(RandOsSourceFn source);
// Makes pool the front end's pool (null: none) and returns the previous one;
// the caller owns whichever pool is not installed. The routing and the
// run-once are not affected.
RandPool* RandGlobalReplaceForTest(RandPool* pool);
