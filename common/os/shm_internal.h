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

// Replaces the calls (null restores the library's own). For tests; not to be
// called while another thread opens or closes blocks.
void ShmSetServiceApi(const ShmServiceApi* api);
