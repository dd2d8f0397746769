// Block padding and random fill: the six kinds of block padding the crypto
// and PKI modules share, and the random helpers over the random pool.
#pragma once

#include <cstdint>

#include "common/base/result.h"

// ---------------------------------------------------------------------------
// Padding kinds ("block" is the whole output length for the first three and
// type 9, the block size for the last two)

#define PAD_ZERO 0x00u  // zero bytes, then the data, to exactly block bytes
#define PAD_TYPE1 0x01u // 00 01, FF..FF, 00, data (PKCS#1 v1.5 block type 1)
#define PAD_TYPE2 0x02u // 00 02, random non-zero bytes, 00, data (block type 2)
#define PAD_PKCS5 0x05u // data, then n bytes of value n, 1 <= n <= block (1..255)
#define PAD_TYPE9 0x09u // 00 09, FF..FF, 00, data
#define PAD_ISO7816                                                                                \
    0x80u // data, 80, zero bytes to the next multiple of block (always
          // added: block-aligned data gains a whole block)

// For types 1, 2 and 9 the filler is block - size - 3 bytes and may be empty.

// Writes the padded form of size bytes of data into output and stores its
// length in *paddedLength (when given). output may be data's own buffer (the
// data is moved first) and must hold the padded length: its capacity is not
// checked. With no output only the length is computed.
// RESULT_INVALID_ARGUMENT: null data with a non-zero size, block 0, an
// unknown type, or sizes the type does not take (ZERO: size above block;
// types 1, 2, 9: size 0, block below 4 or size above block - 3; PKCS5: block
// above 255; a padded length beyond 32 bits). Type 2 returns the random
// fill's failure (RESULT_RANDOM_FAILED); the output is then not a padding.
ResultCode PadBlock(const uint8_t* data, uint32_t size, uint32_t type, uint32_t block,
                    uint8_t* output, uint32_t* paddedLength);

// Checks and removes the padding of size bytes. The data left is copied to
// output when one is given (output may be data's own buffer) and its length
// stored in *length when length is given. For types other than PAD_ISO7816
// the output's capacity is not checked (it needs at most size bytes); for
// PAD_ISO7816 *length is the capacity in and the copy follows the size-query
// rule (null length RESULT_INVALID_ARGUMENT, short buffer
// RESULT_BUFFER_TOO_SMALL with the size needed). RESULT_INVALID_ARGUMENT for
// null data, size 0, block 0, an unknown type or sizes the type does not take
// (ZERO and types 1, 2, 9: size other than block, and below 4 for 1, 2, 9;
// PKCS5 and ISO7816: size not a multiple of block); RESULT_BAD_DATA for a
// padding that does not check. Nothing is written on failure.
ResultCode UnpadBlock(const uint8_t* data, uint32_t size, uint32_t type, uint32_t block,
                      uint8_t* output, uint32_t* length);

// ---------------------------------------------------------------------------
// Random fill. Lengths above 0x7FFFFFFF are drawn in two parts.

// Zero-fills output, then draws length bytes from the pool. 0;
// RESULT_RANDOM_FAILED when the pool is not seeded or does not exist (the
// output is then all zeros); RESULT_INVALID_ARGUMENT for a
// null output or length 0.
ResultCode RandomGetBytes(uint8_t* output, uint32_t length);
// Mixes a reseed (tick count, process and thread ids and 32 pool bytes) into
// the pool, then draws as RandomGetBytes. Same results.
ResultCode RandomGetBytesSeeded(uint8_t* output, uint32_t length);
// Mixes the bytes into the pool (not credited as entropy). 0, or
// RESULT_INVALID_ARGUMENT for null bytes or length 0.
ResultCode RandomSeedBuffer(const uint8_t* bytes, uint32_t length);
// RandomGetBytesSeeded over output. Length 0: 0, nothing done; null output:
// RESULT_INVALID_ARGUMENT; a failed draw: RESULT_RANDOM_FAILED.
ResultCode RandomFill(uint8_t* output, uint32_t length);
// Random bytes none of which is 0: a seeded draw, then each zero byte redrawn
// alone (a bounded number of times). Results as RandomFill; after a failure
// the output is all zeros.
ResultCode RandomFillNonZero(uint8_t* output, uint32_t length);
// The numbers 1..n in random order in n bytes. A null output or n 0: 0 with
// nothing written; a failed draw: RESULT_RANDOM_FAILED.
ResultCode RandomPermutation(uint8_t* output, uint8_t n);
