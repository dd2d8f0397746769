// Private to the library: the start and stop steps that belong to the modules
// above this one, reached through a table so that this module includes none of
// them and tests can replace them. Each step is declared in its own module's
// header; the table is defined with them (common/channel/lib_start_steps.cpp).
#pragma once

#include "common/base/result.h"

struct LibModuleHooks {
    ResultCode (*curveCacheInit)(); // first start; a failure stops it
    void (*curveCacheFree)();       // last stop
    void (*initModules)();          // first start, after the cache; failures ignored
    void (*uninitModules)();        // last stop, before the cache is freed
};

// The library's own table: the curve cache; then the random pool, the
// namespace block, the naming hook and the channel manager (the last three on
// Windows); at the last stop the channel manager, the naming hook and the
// private namespace.
extern const LibModuleHooks kLibModuleSteps;

// Replaces the hooks (null restores the library's own). For tests.
void LibSetModuleHooks(const LibModuleHooks* hooks);

// The library's reference count, for tests.
uint32_t LibReferenceCount();
