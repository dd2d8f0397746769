// Private to the library: the start and stop steps that belong to other
// modules, reached through a table so that tests can replace them.
#pragma once

#include "common/base/result.h"

struct LibModuleHooks {
    ResultCode (*curveCacheInit)(); // first start; a failure stops it
    void (*curveCacheFree)();       // last stop
    void (*initModules)();          // first start, after the cache; failures ignored
    void (*uninitModules)();        // last stop, before the cache is freed
};

// Replaces the hooks (null restores the library's own). For tests.
void LibSetModuleHooks(const LibModuleHooks* hooks);

// The library's reference count, for tests.
uint32_t LibReferenceCount();

// The module steps, defined by their modules.
ResultCode EcCurveCacheInit(); // the nine cached curve groups
void EcCurveCacheFree();
void LibInitModules();   // GetTickCount64, namespace block, channel manager
void LibUninitModules(); // channel manager, private namespace

#ifdef _WIN32
// Kernel-object naming (common/os/kobj.h) and the channel manager (Windows
// only). The start and stop ignore the results.
struct NamespaceBlock;
ResultCode KobjOpenNamespaceBlock(NamespaceBlock* out);
void KobjInitHook();
void KobjUninitHook();
ResultCode KobjCloseNamespace();
ResultCode ChannelManagerCreate();
void ChannelManagerDestroy();
#endif
