// SM3 (GB/T 32905): the library's own implementation, used by the digest
// service and directly by the SM2 code (its KDF, C3, Z and message digests).
//
// The functions take valid pointers and sizes from their callers, which check
// arguments; none of them fails except where a comment says so.
#pragma once

#include <cstdint>

#define SM3_DIGEST_SIZE 32u
#define SM3_BLOCK_SIZE 64u
#define SM3_STATE_SIZE 32u

struct Sm3Context {
    uint32_t v[8];       // chaining value, V0 first
    uint64_t blockCount; // whole 64-byte blocks compressed so far (64 bits, so
                         // messages of 4 GiB and more are padded correctly)
    uint8_t block[64];   // the pending input bytes
    uint32_t pending;    // bytes waiting in block, 0 to 63
};

// Zero-fills ctx and loads the initial value. Returns 1.
int Sm3Init(Sm3Context* ctx);
// Feeds size bytes (data may be null when size is 0). Whole blocks are
// compressed straight from data. Returns 1.
int Sm3Update(Sm3Context* ctx, const void* data, uint32_t size);
// Applies the compression function to n whole 64-byte blocks in turn,
// updating ctx->v only (the block count is the caller's business).
void Sm3Compress(Sm3Context* ctx, const uint8_t* blocks, uint32_t n);
// Sm3Compress of one block.
void Sm3CompressBlock(Sm3Context* ctx, const uint8_t block[64]);
// Pads, writes the 32-byte digest and wipes the block buffer. The context is
// spent afterwards (V is not reset). Returns 1.
int Sm3Final(Sm3Context* ctx, uint8_t digest[32]);

// Export format: V0..V7 as big-endian words (32 bytes); *count (when count is
// not null) := 64 x block count mod 2^32, the bytes fed so far. The context is
// then re-initialised. Returns 1; 0 with nothing written or changed when
// input bytes are pending (the format has no room for them).
int Sm3ExportState(Sm3Context* ctx, uint8_t out[32], uint32_t* count);
// V from the 32 bytes, block count := count / 64, pending input dropped.
void Sm3ImportState(Sm3Context* ctx, const uint8_t state[32], uint32_t count);
