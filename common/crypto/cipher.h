// Symmetric cipher service: the library's one entry to symmetric encryption.
//
// A cipher id (a power of two) selects the algorithm; the key is always
// exactly the id's key size. Every call is self-contained: key schedules,
// chaining values and RC4 states live for one call and are wiped before it
// returns; nothing is cached. CBC starts each call from the given IV (all
// zero when none is given) and never writes the caller's IV back; to chain a
// message over several calls, pass the last ciphertext block of one call as
// the IV of the next. The output may be the input buffer for every built-in
// cipher; partly overlapping buffers are not supported.
#pragma once

#include <cstdint>

#include "common/base/result.h"

// Cipher ids; block / key sizes in bytes and the modes the service performs.
enum : uint32_t {
    CIPHER_DES = 1,            // 8 / 8, ECB and CBC
    CIPHER_DES3_2KEY = 2,      // 8 / 16, EDE with K1, K2, K1
    CIPHER_DES3_3KEY = 4,      // 8 / 24, EDE with K1, K2, K3
    CIPHER_AES128 = 8,         // 16 / 16
    CIPHER_AES192 = 16,        // 16 / 24
    CIPHER_AES256 = 32,        // 16 / 32
    CIPHER_EXTERNAL_256 = 256, // 16 / 16, the callback registered for 256
    CIPHER_EXTERNAL_512 = 512, // 16 / 16, the callback registered for 512
    CIPHER_SM4 = 1024,         // 16 / 16
    CIPHER_RC4_128 = 2048,     // 1 / 16, a stream through the ECB entry points
    CIPHER_RC4_40 = 4096,      // 1 / 5, sizes only
    CIPHER_RC2_128 = 0x2000,   // 8 / 16, 128 effective key bits
    CIPHER_RC2_64 = 0x4000,    // 8 / 8, 64 effective key bits
    CIPHER_RC2_40 = 0x8000,    // 8 / 5, 40 effective key bits
};

// *block and *key := the id's sizes in bytes; either pointer may be null.
// An unknown id writes 0 to both and returns RESULT_INVALID_ARGUMENT.
ResultCode CipherSizesById(uint32_t id, uint32_t* block, uint32_t* key);
// The same as CipherSizesById.
ResultCode CipherGetSizes(uint32_t id, uint32_t* block, uint32_t* key);

// Encryption and decryption of whole blocks. The output is as long as the
// input; with out null, *outSize := length and 0 (size query). The checks,
// in order, each returning with nothing written:
//   unknown id                                  RESULT_INVALID_ARGUMENT
//   null key or in, length 0, null outSize      RESULT_INVALID_ARGUMENT
//   length not a multiple of the block size     RESULT_BAD_LENGTH
//   *outSize below length                       RESULT_BUFFER_TOO_SMALL, *outSize := length
// On success out holds length bytes, *outSize := length, 0. Then:
//   DES, AES and SM4 failures                   RESULT_BAD_DATA
//   RC2 failures                                the core's own code
//   RC4 with an IV (a CBC entry point)          RESULT_UNSUPPORTED_ALGORITHM
//   RC4 without an IV                           the keystream XOR, both directions
//   CIPHER_RC4_40                               RESULT_INVALID_ARGUMENT
//   external id without a callback, or CBC of a slot not registered as
//   CBC-capable                                 RESULT_UNSUPPORTED_ALGORITHM
//   external id with a callback                 the callback's result
// iv: block-size bytes, or null for an all-zero IV.
ResultCode CipherEncryptEcb(uint32_t id, const uint8_t* key, const uint8_t* in, uint32_t length,
                            uint8_t* out, uint32_t* outSize);
ResultCode CipherDecryptEcb(uint32_t id, const uint8_t* key, const uint8_t* in, uint32_t length,
                            uint8_t* out, uint32_t* outSize);
ResultCode CipherEncryptCbc(uint32_t id, const uint8_t* key, const uint8_t* iv, const uint8_t* in,
                            uint32_t length, uint8_t* out, uint32_t* outSize);
ResultCode CipherDecryptCbc(uint32_t id, const uint8_t* key, const uint8_t* iv, const uint8_t* in,
                            uint32_t length, uint8_t* out, uint32_t* outSize);
// What the four above forward to; cbc and decrypt are flags.
ResultCode CipherCrypt(uint32_t id, int cbc, int decrypt, const uint8_t* key, const uint8_t* iv,
                       const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outSize);

// A 4-byte CBC MAC with ISO/IEC 9797-1 padding method 2 (80 00 .., a whole
// extra block when length is a multiple of the block size). For the triple
// DES ids the chain runs with single DES under K1 and the last block goes
// through the full triple DES (MAC algorithm 3); every other id chains and
// ends with its own cipher. iv is the block size's bytes and is required.
// *mac[0..3] and *macSize := 4 on success. RESULT_INVALID_ARGUMENT for an
// unknown id, a null key, iv, data, mac or macSize, or length 0 (there is no
// size query); RESULT_BUFFER_TOO_SMALL with *macSize := 4 when *macSize < 4;
// RESULT_OUT_OF_MEMORY; otherwise the code of a failing encryption step
// (RESULT_UNSUPPORTED_ALGORITHM for RC4, which has no CBC).
ResultCode CipherMac(uint32_t id, const uint8_t* key, const uint8_t* iv, const uint8_t* data,
                     uint32_t length, uint8_t* mac, uint32_t* macSize);

// An outside implementation for CIPHER_EXTERNAL_256 or _512. Arguments: the
// id; cbc 1 for CBC, 0 for ECB; encrypt 1 to encrypt, 0 to decrypt; the key
// (16 bytes); the IV (16 bytes, or null); the input; its length (a non-zero
// multiple of 16); the output, known to hold length bytes; &outSize, which the
// callback sets to length itself. Its result is returned unchanged.
typedef ResultCode (*ExternalCipherCallback)(uint32_t id, int cbc, int encrypt, const uint8_t* key,
                                             const uint8_t* iv, const uint8_t* in, uint32_t length,
                                             uint8_t* out, uint32_t* outSize);

// One of the two slots, in the library's static data.
struct ExternalCipherSlot {
    uint32_t id;                     // 256 or 512
    uint32_t flags;                  // bit 0: the callback also performs CBC
    ExternalCipherCallback callback; // null: nothing registered
};
#define EXTERNAL_CIPHER_CBC 1u

// Fills the slot of id 256 or 512 with the flags and the callback (null
// empties it); 0. RESULT_INVALID_ARGUMENT for any other id. The slots are
// not locked: do not register while another thread encrypts with that id.
ResultCode CipherRegister(uint32_t id, uint32_t flags, ExternalCipherCallback callback);

// ---------------------------------------------------------------------------
// RC4

struct Rc4State {
    uint32_t i;
    uint32_t j;
    uint32_t s[256]; // each 0 to 255
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(Rc4State) == 1032, "Rc4State is 258 32-bit words");
#endif

// The standard key schedule into *state. RESULT_INVALID_ARGUMENT for a null
// pointer or keyLength 0 or above 256. The caller wipes a state it keeps.
ResultCode Rc4SetKey(Rc4State* state, const uint8_t* key, uint32_t keyLength);
// XORs length bytes of the keystream into buffer, going on from where the
// state stands. RESULT_INVALID_ARGUMENT for a null state, or a null buffer
// with a length.
ResultCode Rc4Process(Rc4State* state, uint8_t* buffer, uint32_t length);
// out := in XOR the keystream of key, from its start (out may be in; the
// input is copied first). RESULT_INVALID_ARGUMENT for a null key, keyLength
// 0 or above 256, a null in or out, or length 0.
ResultCode Rc4Crypt(const uint8_t* key, uint32_t keyLength, const uint8_t* in, uint32_t length,
                    uint8_t* out);
