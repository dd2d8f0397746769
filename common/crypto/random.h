// The random pool: the library's one source of random bytes, a process-wide
// entropy pool mixed with MD5, fed by the operating system's random source
// and a few system values, behind a front end that creates it once, destroys
// it at process exit and serialises every operation with the pool's lock.
//
// OpenSSL's own random draws (big-number randomness for keys, nonces and
// blinding) are routed to the front end once it exists (RandGlobalPool).
//
// Only bytes from the operating system's random source (the CryptoAPI
// providers on Windows, getrandom elsewhere) are credited as entropy; the
// timer, memory status, process id and anything seeded through the front end
// are mixed in without credit. Without a working source the pool stays
// unseeded and every draw reports failure.
#pragma once

#include <cstdint>

#define RAND_POOL_STATE_SIZE 1023u
#define RAND_POOL_DIGEST_SIZE 16u
#define RAND_POOL_ENTROPY_NEEDED 32u

struct RandPool {
    uint32_t stateLength; // part of the state filled so far (grows to 1023)
    uint32_t stateIndex;  // next position in the state
    uint8_t state[RAND_POOL_STATE_SIZE + RAND_POOL_DIGEST_SIZE]; // the first 1023 take part
    uint8_t md[RAND_POOL_DIGEST_SIZE];                           // mixing digest
    uint32_t drawCount;                                          // one per draw
    uint32_t mixCount;                                           // one per 16-byte step of input
    uint32_t entropy;     // credited entropy in bytes, counted up while below 32
    uint32_t stirred;     // set once the state was stirred after seeding
    uint32_t initialised; // 1 once a poll left the pool seeded
    void* lock;           // OpenSSL thread lock, taken by the front end only
};

// ---------------------------------------------------------------------------
// Pool operations. None of them locks; only the front end calls them on the
// process-wide pool (tests use private pools).

// A zeroed pool with a new lock, or null when memory or the lock cannot be
// had. With pollNow the system is polled at once and the pool is marked
// initialised when that seeded it.
RandPool* RandPoolCreate(int pollNow);
// Frees the lock, wipes and frees the pool and clears *pool; null is ignored.
void RandPoolDestroy(RandPool** pool);
// Mixes length bytes in and adds credit to the entropy while it is below 32.
// Returns 1.
int RandPoolAdd(RandPool* pool, const void* bytes, int length, uint32_t credit);
// Mixes length bytes in without credit (seeds from callers are not trusted as
// entropy). Returns 1.
int RandPoolSeed(RandPool* pool, const void* bytes, int length);
// Writes length bytes of output. Returns 1 when the pool is seeded, 0 when
// it is not (the output is written all the same). length <= 0: 1, nothing
// done. The pseudo flag changes nothing.
int RandPoolGenerate(RandPool* pool, uint8_t* output, int length, int pseudo);
int RandPoolBytes(RandPool* pool, uint8_t* output, int length);
int RandPoolPseudoBytes(RandPool* pool, uint8_t* output, int length);
// 1 when the credited entropy reaches 32, else 0.
int RandPoolStatus(const RandPool* pool);
// The system poll: the operating system's random source (credited), the
// timer, the memory status and the process id (not credited). Returns 1.
int RandPoolPoll(RandPool* pool);
// The timer part of the poll (not credited).
void RandPoolReadTimer(RandPool* pool);

// ---------------------------------------------------------------------------
// Front end: the one process-wide pool. Any thread may call these.

// The pool, created by the first call of the process (without a poll; the
// first draw polls), or null when that failed or the pool was destroyed at
// exit. The first call also routes OpenSSL's random draws to the front end.
RandPool* RandGlobalPool();
// Run once per process by RandGlobalPool: RandGlobalCreate's result.
int RandGlobalInitOnce();
// Registers RandGlobalDestroy with atexit, creates the pool and installs the
// routing of OpenSSL's random draws. 1, or 0 when the pool cannot be made.
int RandGlobalCreate();
// Destroys the pool; later draws return 0.
void RandGlobalDestroy();
// The pool operations under the lock. Without a pool, seeding and adding do
// nothing and the draws return 0 with the output untouched. The signatures
// are those of OpenSSL's random method, whose entries these are.
int RandGlobalSeed(const void* bytes, int length);
int RandGlobalAdd(const void* bytes, int length, double credit); // credit ignored
int RandGlobalBytes(unsigned char* output, int length);          // 1 seeded, 0 otherwise
int RandGlobalPrivBytes(unsigned char* output, int length);      // as RandGlobalBytes
int RandGlobalPseudoBytes(unsigned char* output, int length);
int RandGlobalStatus();
