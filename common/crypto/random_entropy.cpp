// The random pool's platform seam outside Windows: getrandom as the random
// source, the monotonic clock as the timer, sysinfo as the memory status.
#ifndef _WIN32

#include <cerrno>
#include <cstring>
#include <ctime>

#include <sys/random.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "common/crypto/random_internal.h"

uint32_t RandOsSourceCount() { return 1; }

int RandOsSourceRead(uint32_t source, uint8_t* out, uint32_t size) {
    if (source != 0) return 0;
    uint32_t got = 0;
    while (got < size) {
        const ssize_t n = getrandom(out + got, size - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        got += uint32_t(n);
    }
    return 1;
}

uint32_t RandOsReadTimer(uint8_t out[8]) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t v = uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
    std::memcpy(out, &v, 8);
    return 8;
}

uint32_t RandOsMemoryStatus(uint8_t out[32]) {
    struct sysinfo info;
    std::memset(&info, 0, sizeof(info));
    sysinfo(&info);
    const uint32_t words[8] = {uint32_t(info.uptime),    uint32_t(info.totalram),
                               uint32_t(info.freeram),   uint32_t(info.sharedram),
                               uint32_t(info.bufferram), uint32_t(info.totalswap),
                               uint32_t(info.freeswap),  uint32_t(info.procs)};
    std::memcpy(out, words, 32);
    return 32;
}

uint32_t RandOsProcessId() { return uint32_t(getpid()); }

uint32_t RandOsThreadId() { return uint32_t(gettid()); }

uint32_t RandOsTickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

uint64_t RandOsFileTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // FILETIME counts 100 ns units from 1601-01-01, 11644473600 s before 1970.
    return (uint64_t(ts.tv_sec) + 11644473600ull) * 10000000ull + uint64_t(ts.tv_nsec) / 100u;
}

#endif // !_WIN32
