// Spin lock and interlocked helpers on plain 32-bit words.
#include "common/base/core.h"

#include <chrono>
#include <thread>

int AtomicCompareAndSet(uint32_t* word, uint32_t expected, uint32_t value) {
    if (!word) return 0;
    return __atomic_compare_exchange_n(word, &expected, value, false, __ATOMIC_SEQ_CST,
                                       __ATOMIC_SEQ_CST)
               ? 1
               : 0;
}

void AtomicAdd(uint32_t* word, uint32_t n) {
    if (word) __atomic_fetch_add(word, n, __ATOMIC_SEQ_CST);
}

void AtomicSub(uint32_t* word, uint32_t n) {
    if (word) __atomic_fetch_sub(word, n, __ATOMIC_SEQ_CST);
}

void AtomicCompareExchange(uint32_t* word, uint32_t expected, uint32_t value) {
    AtomicCompareAndSet(word, expected, value);
}

int SpinLockAcquire(uint32_t* lock) {
    if (!lock) return 0;
    while (!AtomicCompareAndSet(lock, 0, 1)) {
        SysSleep(10);
    }
    return 1;
}

void SpinLockRelease(uint32_t* lock) { AtomicCompareAndSet(lock, 1, 0); }

ResultCode SysSleep(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return RESULT_OK;
}
