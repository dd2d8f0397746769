// Private to the shared-memory module and its tests: the calls behind the
// machine-wide path (the privilege test and the shared-memory service), which
// tests replace to reach that path and to see which of them ran.
#pragma once

#include "common/os/shm.h"

struct ShmServiceApi {
    int (*hasCreateGlobalPrivilege)();
    ResultCode (*create)(const char* serviceChannel, uint32_t total, const char* name,
                         uint64_t* cookie);
    ResultCode (*release)(const char* serviceChannel, uint64_t cookie);
};

// The library's own calls: the privilege test and the shared-memory service's
// client. The service is reached over the call channel, a module above this
// one, so the table is defined there (common/channel/shm_service_win.cpp).
extern const ShmServiceApi kShmLibraryServiceApi;

// Replaces the calls (null restores the library's own). For tests; not to be
// called while another thread opens or closes blocks.
void ShmSetServiceApi(const ShmServiceApi* api);

// ShmRead and ShmWrite for a caller that already holds the guard (ShmLock):
// the same checks in the same order, without taking the mutex again (each
// wait and release of it is a call into the kernel).
ResultCode ShmReadLocked(SharedMemoryBlock* block, uint32_t offset, void* destination,
                         uint32_t length);
ResultCode ShmWriteLocked(SharedMemoryBlock* block, uint32_t offset, const void* source,
                          uint32_t length);
