// The library start's and stop's steps of the modules above the library core,
// gathered here, above all of them, so that the core reaches them only through
// its table (core_internal.h).
#include "common/base/core_internal.h"
#include "common/crypto/ec_internal.h"
#include "common/crypto/random.h"

#ifdef _WIN32
#include "common/channel/channel_hooks.h"
#include "common/os/kobj.h"
#endif

namespace {

// Every step here ignores its failure: naming and the channel then report
// their own errors when used.
void InitModules() {
    // The random pool's front end is also OpenSSL's random method; making it
    // here routes every OpenSSL draw through the pool from the first start on.
    RandGlobalPool();
#ifdef _WIN32
    KobjOpenNamespaceBlock(nullptr);
    KobjInitHook();
    ChannelManagerCreate();
#endif
}

// Natively there are no kernel objects or channels to tear down.
void UninitModules() {
#ifdef _WIN32
    ChannelManagerDestroy();
    KobjUninitHook();
    KobjCloseNamespace();
#endif
}

} // namespace

const LibModuleHooks kLibModuleSteps = {EcCurveCacheInit, EcCurveCacheFree, InitModules,
                                        UninitModules};
