// SHA-3 and Keccak hashing over the library's own Keccak-f[1600] sponge
// (FIPS 202).
//
// The functions take valid pointers and sizes from their callers, which check
// arguments; none of them fails except where a comment says so.
#pragma once

#include <cstddef>
#include <cstdint>

#define SHA3_STATE_SIZE 200u
#define SHA3_MAX_RATE 168u
#define SHA3_PAD_SHA3 0x06u
#define SHA3_PAD_KECCAK 0x01u

// ---------------------------------------------------------------------------
// The sponge. Lane (x, y) is state[5y + x]; the lanes are kept as
// little-endian words, so the 200 bytes in memory are FIPS 202's state string.

// The permutation, 24 rounds.
void KeccakF1600(uint64_t state[25]);
// While length >= rate: XORs the next rate bytes into the state and permutes.
// Returns the bytes left over (below rate). rate: 1 to 200.
size_t KeccakAbsorb(uint64_t state[25], const uint8_t* data, size_t length, size_t rate);
// Writes length bytes of the state, permuting between rate-sized blocks when
// more is asked than one block holds. The state is not permuted before the
// first byte (the caller has just absorbed the last block).
void KeccakSqueeze(uint64_t state[25], uint8_t* out, size_t length, size_t rate);

// ---------------------------------------------------------------------------
// SHA-3 and Keccak contexts

struct Sha3Context {
    uint64_t state[25];   // the Keccak-f[1600] state
    uint32_t bitCount[4]; // bits fed so far (pending ones included), 128 bits, low word first
    uint32_t rate;        // bytes per sponge block, 200 - 2 x digest size
    uint32_t digestSize;  // bytes of digest
    uint32_t pending;     // bytes waiting in buffer
    uint8_t buffer[168];  // pending input; the largest rate the context admits
    uint8_t padByte;      // SHA3_PAD_SHA3 or SHA3_PAD_KECCAK
};

// The rate of a digest size: 200 - 2n when 2n is below 200, else 0.
uint8_t Sha3RateBytes(uint32_t digestSize);
// Initialises ctx for a digest of digestSize bytes with the given pad byte.
// Returns 1; 0 with ctx untouched when the digest size is above 99 (no rate
// left) or below 16 (a rate beyond the buffer).
int Sha3Init(Sha3Context* ctx, uint32_t digestSize, uint8_t padByte);
// Feeds size bytes (data may be null when size is 0); whole rate blocks are
// absorbed straight from data. Returns 1.
int Sha3Update(Sha3Context* ctx, const void* data, uint32_t size);
// Pads, absorbs the last block and writes digestSize bytes. The context is
// spent afterwards. Returns 1.
int Sha3Final(Sha3Context* ctx, uint8_t* digest);

// Export format: the 200 state bytes as stored (out may be null); *count (when
// count is not null) := bits fed / 8 mod 2^32. The context is then
// re-initialised with its digest size and pad byte. Returns 1; 0 with nothing
// written or changed when input bytes are pending.
int Sha3ExportState(Sha3Context* ctx, uint8_t* out, uint32_t* count);
// The state from the 200 bytes, bit count := 8 x count, pending input dropped;
// rate, digest size and pad byte stay.
void Sha3ImportState(Sha3Context* ctx, const uint8_t state[200], uint32_t count);
