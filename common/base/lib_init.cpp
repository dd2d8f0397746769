// Reference-counted library start and stop, the init lock and the version.
#include "common/base/core.h"
#include "common/base/core_internal.h"

#ifdef _WIN32
#include <windows.h>

#include "common/base/win_handles.h"
#endif

#include <atomic>

namespace {

const char kBanner[] = "KtCommon lib version " LIB_VERSION_STRING;

uint32_t g_initLock = 0;
uint32_t g_refCount = 0; // read and written under g_initLock only

const LibModuleHooks* g_hooks = &kLibModuleSteps;

// GetTickCount64 look-up: 0 not looked up, 1 being looked up, 2 done.
enum : uint32_t { kTickUnknown = 0, kTickLooking = 1, kTickDone = 2 };
uint32_t g_tickState = kTickUnknown;
std::atomic<TickCount64Proc> g_tickProc{nullptr};

} // namespace

void LibSetModuleHooks(const LibModuleHooks* hooks) { g_hooks = hooks ? hooks : &kLibModuleSteps; }

uint32_t LibReferenceCount() {
    LibLock();
    uint32_t n = g_refCount;
    LibUnlock();
    return n;
}

void LibLock() { SpinLockAcquire(&g_initLock); }
void LibUnlock() { SpinLockRelease(&g_initLock); }

ResultCode LibInitialize() {
    ResultCode rc = RESULT_OK;
    LibLock();
    if (g_refCount > 0) {
        ++g_refCount;
    } else {
        // Keeps the banner in the image and touches it once, as the first
        // start always has.
        volatile const char* banner = kBanner;
        (void)banner[0];
        rc = g_hooks->curveCacheInit();
        if (rc == RESULT_OK) {
            // This module's own step first, then those of the modules above.
            SysGetTickCount64Proc();
            g_hooks->initModules();
            g_refCount = 1;
        }
    }
    LibUnlock();
    return rc;
}

int LibUninitialize() {
    LibLock();
    if (g_refCount == 0) {
        LibUnlock();
        return -1;
    }
    if (--g_refCount == 0) {
        g_hooks->uninitModules();
        // The pointer stays; the next use looks it up again.
        __atomic_store_n(&g_tickState, kTickUnknown, __ATOMIC_SEQ_CST);
        g_hooks->curveCacheFree();
    }
    LibUnlock();
    return 0;
}

uint32_t LibGetVersionNumber() { return LIB_VERSION_NUMBER; }
const char* LibGetVersionString() { return LIB_VERSION_STRING; }

TickCount64Proc SysGetTickCount64Proc() {
    for (;;) {
        if (__atomic_load_n(&g_tickState, __ATOMIC_ACQUIRE) == kTickDone) {
            return g_tickProc.load();
        }
        if (AtomicCompareAndSet(&g_tickState, kTickUnknown, kTickLooking)) {
            TickCount64Proc proc = nullptr;
#ifdef _WIN32
            proc = WinLookup<TickCount64Proc>(L"kernel32.dll", "GetTickCount64");
#endif
            g_tickProc.store(proc);
            __atomic_store_n(&g_tickState, kTickDone, __ATOMIC_RELEASE);
            return proc;
        }
        // Another thread is looking it up (state 1): try again at once.
    }
}
