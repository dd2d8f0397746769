// The random pool's platform seam on Windows: the CryptoAPI random source
// (the default full RSA provider and the Intel hardware provider), the
// performance counter or tick count, GlobalMemoryStatus.
#include <windows.h>
#include <wincrypt.h>

#include <atomic>
#include <cstring>

#include "common/crypto/random_internal.h"

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(MEMORYSTATUS) == 32, "MEMORYSTATUS is eight 32-bit words");
#endif

namespace {

// PROV_INTEL_SEC, the provider type of the Intel hardware provider.
constexpr DWORD kProvIntelSec = 22;
const wchar_t kIntelProvider[] = L"Intel Hardware Cryptographic Service Provider";

// Set for good after the first failure of QueryPerformanceCounter.
std::atomic<bool> g_counterGivenUp{false};

} // namespace

uint32_t RandOsSourceCount() { return 2; }

int RandOsSourceRead(uint32_t source, uint8_t* out, uint32_t size) {
    if (source > 1) return 0;
    HCRYPTPROV provider = 0;
    const BOOL opened =
        source == 0 ? CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL,
                                           CRYPT_VERIFYCONTEXT | CRYPT_SILENT)
                    : CryptAcquireContextW(&provider, nullptr, kIntelProvider, kProvIntelSec,
                                           CRYPT_VERIFYCONTEXT | CRYPT_SILENT);
    if (!opened) return 0;
    const BOOL ok = CryptGenRandom(provider, size, out);
    CryptReleaseContext(provider, 0);
    return ok ? 1 : 0;
}

uint32_t RandOsReadTimer(uint8_t out[8]) {
    if (!g_counterGivenUp.load()) {
        LARGE_INTEGER counter;
        if (QueryPerformanceCounter(&counter)) {
            std::memcpy(out, &counter.QuadPart, 8);
            return 8;
        }
        g_counterGivenUp.store(true);
    }
    const DWORD tick = GetTickCount();
    std::memcpy(out, &tick, 4);
    return 4;
}

uint32_t RandOsMemoryStatus(uint8_t out[32]) {
    MEMORYSTATUS status;
    std::memset(&status, 0, sizeof(status));
    status.dwLength = sizeof(status);
    GlobalMemoryStatus(&status);
    const uint32_t n = sizeof(status) < 32 ? uint32_t(sizeof(status)) : 32;
    std::memcpy(out, &status, n);
    return n;
}

uint32_t RandOsProcessId() { return GetCurrentProcessId(); }

uint32_t RandOsThreadId() { return GetCurrentThreadId(); }

uint32_t RandOsTickCount() { return GetTickCount(); }

uint64_t RandOsFileTime() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
