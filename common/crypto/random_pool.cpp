// The random pool (an MD5 mixing pool) and its process-wide front end.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <openssl/crypto.h>

#include "common/base/core.h"
#include "common/crypto/digest_internal.h"
#include "common/crypto/random_internal.h"

namespace {

// The stirring text; its first 16 bytes are mixed in 64 times.
const char kStirText[] = "....................";
constexpr int kStirRounds = 64;
constexpr uint32_t kPollBytes = 64;

std::atomic<RandOsSourceFn> g_osSource{nullptr};

int ReadOsSource(uint32_t source, uint8_t* out, uint32_t size) {
    RandOsSourceFn fn = g_osSource.load();
    return fn ? fn(source, out, size) : RandOsSourceRead(source, out, size);
}

void StoreLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The two counters as the 8-byte block the digests take: the draw counter
// first, each a little-endian 32-bit word.
void CounterBlock(uint8_t out[8], uint32_t drawCount, uint32_t mixCount) {
    StoreLe32(out, drawCount);
    StoreLe32(out + 4, mixCount);
}

// MD5 over the pieces added, on a context that lives on the stack.
class Md5 {
public:
    Md5() { DigestInitContext(&ctx_, HASH_MD5); }
    ~Md5() { DigestWipe(&ctx_); }
    void Add(const void* p, uint32_t n) {
        if (n) DigestUpdate(&ctx_, p, n);
    }
    void Finish(uint8_t out[16]) { DigestFinal(&ctx_, out); }

private:
    DigestContext ctx_;
};

// n state bytes from index i, wrapping at modulus.
void GatherState(const RandPool* pool, uint32_t i, uint32_t n, uint32_t modulus, uint8_t* out) {
    for (uint32_t k = 0; k < n; ++k)
        out[k] = pool->state[(i + k) % modulus];
}

} // namespace

// ---------------------------------------------------------------------------
// Pool operations

RandPool* RandPoolCreate(int pollNow) {
    void* block = nullptr;
    if (MemAlloc(&block, nullptr, sizeof(RandPool)) != RESULT_OK) return nullptr;
    RandPool* pool = static_cast<RandPool*>(block);
    pool->lock = CRYPTO_THREAD_lock_new();
    if (!pool->lock) {
        RandRecordOpenSslError();
        MemFree(&pool);
        return nullptr;
    }
    if (pollNow) {
        RandPoolPoll(pool);
        pool->initialised = uint32_t(RandPoolStatus(pool));
    }
    return pool;
}

void RandPoolDestroy(RandPool** pool) {
    if (!pool || !*pool) return;
    RandPool* p = *pool;
    *pool = nullptr;
    if (p->lock) CRYPTO_THREAD_lock_free(static_cast<CRYPTO_RWLOCK*>(p->lock));
    MemSecureZero(p, sizeof(*p));
    MemFree(&p);
}

int RandPoolAdd(RandPool* pool, const void* bytes, int length, uint32_t credit) {
    if (length <= 0 || !bytes) return 1;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    const uint32_t len = uint32_t(length);
    uint32_t i = pool->stateIndex % RAND_POOL_STATE_SIZE;
    const uint32_t drawCount = pool->drawCount;
    uint32_t mixCount = pool->mixCount;
    uint8_t localMd[RAND_POOL_DIGEST_SIZE];
    std::memcpy(localMd, pool->md, sizeof(localMd));

    const uint64_t index = uint64_t(pool->stateIndex) + len;
    if (index >= RAND_POOL_STATE_SIZE) {
        pool->stateIndex = uint32_t(index % RAND_POOL_STATE_SIZE);
        pool->stateLength = RAND_POOL_STATE_SIZE;
    } else {
        pool->stateIndex = uint32_t(index);
        if (pool->stateLength < index) pool->stateLength = uint32_t(index);
    }
    pool->mixCount += len / 16 + (len % 16 ? 1 : 0);

    uint8_t stateBytes[16];
    uint8_t counters[8];
    for (uint32_t off = 0; off < len; off += 16) {
        const uint32_t j = len - off < 16 ? len - off : 16;
        GatherState(pool, i, j, RAND_POOL_STATE_SIZE, stateBytes);
        CounterBlock(counters, drawCount, mixCount);
        Md5 md;
        md.Add(localMd, sizeof(localMd));
        md.Add(stateBytes, j);
        md.Add(in + off, j);
        md.Add(counters, sizeof(counters));
        md.Finish(localMd);
        ++mixCount;
        for (uint32_t k = 0; k < j; ++k) {
            pool->state[i] ^= localMd[k];
            if (++i >= RAND_POOL_STATE_SIZE) i = 0;
        }
    }
    for (uint32_t k = 0; k < RAND_POOL_DIGEST_SIZE; ++k)
        pool->md[k] ^= localMd[k];
    if (pool->entropy < RAND_POOL_ENTROPY_NEEDED) pool->entropy += credit;
    MemSecureZero(localMd, sizeof(localMd));
    MemSecureZero(stateBytes, sizeof(stateBytes));
    return 1;
}

int RandPoolSeed(RandPool* pool, const void* bytes, int length) {
    // A caller's seed is mixed in but not counted as entropy: only the
    // operating system's random source seeds the pool.
    return RandPoolAdd(pool, bytes, length, 0);
}

int RandPoolGenerate(RandPool* pool, uint8_t* output, int length, int pseudo) {
    (void)pseudo;
    const uint32_t pid = RandOsProcessId();
    const uint32_t now = uint32_t(std::time(nullptr));
    const uint64_t fileTime = RandOsFileTime();
    if (length <= 0) return 1;
    const uint32_t n = uint32_t(length);

    if (!pool->initialised) {
        RandPoolPoll(pool);
        pool->initialised = uint32_t(RandPoolStatus(pool));
    }
    if (!pool->initialised) pool->entropy = pool->entropy > n ? pool->entropy - n : 0;
    if (!pool->stirred) {
        for (int r = 0; r < kStirRounds; ++r)
            RandPoolAdd(pool, kStirText, 16, 0);
        pool->stirred = pool->initialised;
    }

    // The state index moves by the length rounded up to whole 8-byte steps.
    const uint32_t steps = n / 8 + (n % 8 ? 1 : 0);
    const uint32_t modulus = pool->stateLength ? pool->stateLength : RAND_POOL_STATE_SIZE;
    // A draw leaves the index at the modulus when it lands there exactly.
    uint32_t i = pool->stateIndex % modulus;
    uint8_t counters[8];
    CounterBlock(counters, pool->drawCount, pool->mixCount);
    uint8_t localMd[RAND_POOL_DIGEST_SIZE];
    std::memcpy(localMd, pool->md, sizeof(localMd));
    const uint64_t advanced = uint64_t(pool->stateIndex) + uint64_t(steps) * 8;
    pool->stateIndex = advanced > modulus ? uint32_t(advanced % modulus) : uint32_t(advanced);
    ++pool->drawCount;

    uint8_t first[16];
    StoreLe32(first, pid);
    StoreLe32(first + 4, now);
    StoreLe32(first + 8, uint32_t(fileTime));
    StoreLe32(first + 12, uint32_t(fileTime >> 32));
    uint8_t stateBytes[8];
    uint32_t written = 0;
    for (uint32_t step = 0; step < steps; ++step) {
        const uint32_t j = n - written < 8 ? n - written : 8;
        GatherState(pool, i, 8, modulus, stateBytes);
        Md5 md;
        if (step == 0) md.Add(first, sizeof(first)); // process id, time and FILETIME
        md.Add(localMd, sizeof(localMd));
        md.Add(counters, sizeof(counters));
        md.Add(stateBytes, sizeof(stateBytes));
        md.Finish(localMd);
        for (uint32_t k = 0; k < 8; ++k) {
            pool->state[i] ^= localMd[k];
            if (++i >= modulus) i = 0;
        }
        std::memcpy(output + written, localMd + 8, j);
        written += j;
    }
    {
        Md5 md;
        md.Add(counters, sizeof(counters));
        md.Add(localMd, sizeof(localMd));
        md.Add(pool->md, sizeof(pool->md));
        md.Finish(pool->md);
    }
    MemSecureZero(localMd, sizeof(localMd));
    MemSecureZero(stateBytes, sizeof(stateBytes));
    return pool->initialised ? 1 : 0;
}

int RandPoolBytes(RandPool* pool, uint8_t* output, int length) {
    return RandPoolGenerate(pool, output, length, 0);
}

int RandPoolPseudoBytes(RandPool* pool, uint8_t* output, int length) {
    return RandPoolGenerate(pool, output, length, 1);
}

int RandPoolStatus(const RandPool* pool) {
    return pool->entropy >= RAND_POOL_ENTROPY_NEEDED ? 1 : 0;
}

int RandPoolPoll(RandPool* pool) {
    uint8_t buf[kPollBytes];
    for (uint32_t source = 0; source < RandOsSourceCount(); ++source) {
        // The only credited input: bytes from the system's random source.
        if (ReadOsSource(source, buf, sizeof(buf))) RandPoolAdd(pool, buf, sizeof(buf), kPollBytes);
    }
    MemSecureZero(buf, sizeof(buf));
    RandPoolReadTimer(pool);
    uint8_t memory[32];
    const uint32_t memorySize = RandOsMemoryStatus(memory);
    RandPoolAdd(pool, memory, int(memorySize), 0);
    uint8_t pid[4];
    StoreLe32(pid, RandOsProcessId());
    RandPoolAdd(pool, pid, sizeof(pid), 0);
    return 1;
}

void RandPoolReadTimer(RandPool* pool) {
    uint8_t timer[8];
    const uint32_t n = RandOsReadTimer(timer);
    RandPoolAdd(pool, timer, int(n), 0);
}

// ---------------------------------------------------------------------------
// Front end

namespace {

CRYPTO_ONCE g_once = CRYPTO_ONCE_STATIC_INIT;
int g_initResult = 0;
std::atomic<RandPool*> g_pool{nullptr};

void InitOnceThunk() { RandGlobalInitOnce(); }
void DestroyAtExit() { RandGlobalDestroy(); }

// Runs fn on the pool under its lock; 0 without a pool.
template <class Fn> int WithPool(Fn fn) {
    RandPool* pool = RandGlobalPool();
    if (!pool) return 0;
    CRYPTO_RWLOCK* lock = static_cast<CRYPTO_RWLOCK*>(pool->lock);
    if (!CRYPTO_THREAD_write_lock(lock)) return 0;
    const int result = fn(pool);
    CRYPTO_THREAD_unlock(lock);
    return result;
}

} // namespace

RandPool* RandGlobalPool() {
    if (!CRYPTO_THREAD_run_once(&g_once, InitOnceThunk) || !g_initResult) return nullptr;
    return g_pool.load();
}

int RandGlobalInitOnce() {
    g_initResult = RandGlobalCreate();
    return g_initResult;
}

int RandGlobalCreate() {
    std::atexit(DestroyAtExit);
    RandPool* pool = RandPoolCreate(0);
    if (!pool) return 0;
    g_pool.store(pool);
    // OpenSSL keeps calling the method until its own exit clean-up, which may
    // run after DestroyAtExit: the entries are plain functions that find no
    // pool then and fail the draw.
    RandInstallOpenSslMethod();
    return 1;
}

void RandGlobalDestroy() {
    RandPool* pool = g_pool.exchange(nullptr);
    if (!pool) return;
    // Let a draw that is running finish before the memory goes.
    CRYPTO_RWLOCK* lock = static_cast<CRYPTO_RWLOCK*>(pool->lock);
    if (CRYPTO_THREAD_write_lock(lock)) CRYPTO_THREAD_unlock(lock);
    RandPoolDestroy(&pool);
}

int RandGlobalSeed(const void* bytes, int length) {
    WithPool([&](RandPool* pool) { return RandPoolSeed(pool, bytes, length); });
    return 1;
}

int RandGlobalAdd(const void* bytes, int length, double credit) {
    (void)credit; // only the system's random source is credited
    WithPool([&](RandPool* pool) { return RandPoolAdd(pool, bytes, length, 0); });
    return 1;
}

int RandGlobalBytes(unsigned char* output, int length) {
    if (!output && length > 0) return 0;
    return WithPool([&](RandPool* pool) { return RandPoolBytes(pool, output, length); });
}

int RandGlobalPrivBytes(unsigned char* output, int length) {
    return RandGlobalBytes(output, length);
}

int RandGlobalPseudoBytes(unsigned char* output, int length) {
    if (!output && length > 0) return 0;
    return WithPool([&](RandPool* pool) { return RandPoolPseudoBytes(pool, output, length); });
}

int RandGlobalStatus() {
    return WithPool([](RandPool* pool) { return RandPoolStatus(pool); });
}

// ---------------------------------------------------------------------------
// Test hooks

void RandSetOsSourceForTest(RandOsSourceFn source) { g_osSource.store(source); }

RandPool* RandGlobalReplaceForTest(RandPool* pool) {
    RandGlobalPool(); // make sure the run-once has happened
    return g_pool.exchange(pool);
}
