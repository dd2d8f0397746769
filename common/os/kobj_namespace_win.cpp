// The library's private namespace: looked up at run time (the functions exist
// from Vista on, and not at all under some compatibility layers), opened under
// the shared boundary and alias, or created with the open security.
#include "common/os/kobj.h"
#include "common/os/kobj_internal.h"

#include <atomic>

#include "common/base/result.h"
#include "common/base/sysinfo.h"

namespace {

HMODULE SystemGetModule(const char* name) { return GetModuleHandleA(name); }

void* SystemGetProc(HMODULE module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}

const KobjSystemApi kSystemApi = {SystemGetModule, SystemGetProc, SysGetOsVersionCode};
std::atomic<const KobjSystemApi*> g_api{&kSystemApi};

template <class T> T Lookup(HMODULE module, const char* name) {
    return reinterpret_cast<T>(KobjGetSystemApi()->getProc(module, name));
}

uint32_t HandleBits(HANDLE handle) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
}
HANDLE BitsHandle(uint32_t bits) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(bits)); }

} // namespace

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(HANDLE) == 4, "the block keeps handles in 32 bits");
#endif

void KobjSetSystemApi(const KobjSystemApi* api) { g_api.store(api ? api : &kSystemApi); }

const KobjSystemApi* KobjGetSystemApi() { return g_api.load(); }

int KobjFindNamespaceFunctions(HMODULE* module, KobjNamespaceFunctions* functions) {
    HMODULE kernel = KobjGetSystemApi()->getModule("kernel32.dll");
    KobjNamespaceFunctions found{};
    if (kernel) {
        found.createBoundary = Lookup<KobjCreateBoundaryProc>(kernel, "CreateBoundaryDescriptorA");
        found.deleteBoundary = Lookup<KobjDeleteBoundaryProc>(kernel, "DeleteBoundaryDescriptor");
        found.addSid = Lookup<KobjAddSidProc>(kernel, "AddSIDToBoundaryDescriptor");
        found.createNamespace =
            Lookup<KobjCreatePrivateNamespaceProc>(kernel, "CreatePrivateNamespaceA");
        found.openNamespace = Lookup<KobjOpenPrivateNamespaceProc>(kernel, "OpenPrivateNamespaceA");
    }
    if (module) *module = kernel;
    if (functions) *functions = found;
    if (!found.createBoundary || !found.deleteBoundary || !found.addSid || !found.createNamespace ||
        !found.openNamespace) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return 0;
    }
    return 1;
}

int KobjCreateNamespace(NamespaceBlock* block) {
    if (!block) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (block->privateNamespace != 0 && block->boundary != 0) return 1;
    // The texts come from a mapping that other modules write: never read
    // past their fields.
    block->boundaryName[KOBJ_BLOCK_TEXT_CAPACITY - 1] = '\0';
    block->alias[KOBJ_BLOCK_TEXT_CAPACITY - 1] = '\0';

    unsigned char packageBuffer[SECURITY_MAX_SID_SIZE];
    DWORD packageSize = sizeof(packageBuffer);
    PSID package = CreateWellKnownSid(WinBuiltinAnyPackageSid, nullptr, packageBuffer, &packageSize)
                       ? static_cast<PSID>(packageBuffer)
                       : nullptr;
    PSID everyone = AllocateEveryoneSid();
    if (!everyone) return 0;

    DWORD error = 0;
    HANDLE boundary = nullptr;
    HANDLE opened = nullptr;
    HMODULE kernel = nullptr;
    KobjNamespaceFunctions fn{};
    const int found = KobjFindNamespaceFunctions(&kernel, &fn);
    block->kernelModule = HandleBits(kernel);
    if (!found) {
        error = ERROR_PROC_NOT_FOUND;
    } else if (!(boundary = fn.createBoundary(block->boundaryName, 0))) {
        error = GetLastError();
    } else if (!fn.addSid(&boundary, everyone) || (package && !fn.addSid(&boundary, package))) {
        // The add may have moved the descriptor: boundary holds its latest address.
        error = GetLastError();
    } else {
        block->boundary = HandleBits(boundary);
        opened = fn.openNamespace(boundary, block->alias);
        if (!opened) {
            KobjOpenSecurity security;
            opened = fn.createNamespace(security.Attributes(FALSE), boundary, block->alias);
            if (opened) {
                KobjSetLowIntegrityLabel(opened);
            } else {
                error = GetLastError();
                // Another process created it between our open and create.
                if (error == ERROR_ALREADY_EXISTS) {
                    opened = fn.openNamespace(boundary, block->alias);
                    if (!opened) error = GetLastError();
                }
            }
        }
    }
    FreeSid(everyone);

    if (opened) {
        block->privateNamespace = HandleBits(opened);
        return 1;
    }
    // Nothing is recorded that is not backed by an open namespace.
    if (boundary) fn.deleteBoundary(boundary);
    block->boundary = 0;
    block->privateNamespace = 0;
    SetLastError(error);
    return 0;
}

// The close steps, run by KobjCloseNamespace on the mapped block under the
// block mutex.
void KobjCloseBlockNamespace(NamespaceBlock* block) {
    HMODULE kernel = static_cast<HMODULE>(BitsHandle(block->kernelModule));
    auto closeNamespace = Lookup<KobjClosePrivateNamespaceProc>(kernel, "ClosePrivateNamespace");
    auto deleteBoundary = Lookup<KobjDeleteBoundaryProc>(kernel, "DeleteBoundaryDescriptor");
    if (!closeNamespace || !deleteBoundary) return;
    if (block->privateNamespace != 0) {
        closeNamespace(BitsHandle(block->privateNamespace), 0);
        block->privateNamespace = 0;
    }
    if (block->boundary != 0) {
        deleteBoundary(BitsHandle(block->boundary));
        block->boundary = 0;
    }
}
