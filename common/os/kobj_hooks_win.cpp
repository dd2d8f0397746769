// Start and stop steps of kernel-object naming. Placeholder until the
// namespace block and the private namespace are built.
#include "common/base/core_internal.h"

ResultCode KobjOpenNamespaceBlock(void** block) {
    if (block) *block = nullptr;
    return RESULT_OK;
}
void KobjInitHook() {}
void KobjUninitHook() {}
void KobjCloseNamespace() {}
