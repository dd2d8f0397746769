// Block-cipher cores behind the cipher service (cipher.h): DES and triple DES,
// AES, SM4 and RC2. Module-internal: the service is the library's entry to
// symmetric encryption; these are for it and for the tests.
//
// Every core runs one whole call on its own: the key schedule, the chaining
// value and the IV copy live on the stack and are wiped before the call
// returns. The caller's IV is only read. Output and input may be the same
// buffer (partly overlapping buffers are not supported).
#pragma once

#include <cstdint>

#include "common/base/result.h"

// ---------------------------------------------------------------------------
// DES and triple DES (EDE). Key bytes: K1 = 0-7, K2 = 8-15, K3 = 16-23 for
// three-key and K3 = K1 for two-key triple DES. Parity bits are ignored.

// The sixteen 48-bit round keys, K1 first, each in the low 48 bits with the
// first of its eight 6-bit groups highest.
struct DesRoundKeys {
    uint64_t k[16];
};

// Builds the round keys of an 8-byte key.
void DesKeySchedule(const uint8_t* key, DesRoundKeys* rounds);

// ECB over a whole buffer with a key of keyLength bytes: a shorter key is
// padded with zero bytes, a longer one cut to 8. A partial last block is
// padded with zero bytes, so out must hold length rounded up to a multiple
// of 8. RESULT_INVALID_ARGUMENT for a null pointer or keyLength 0; length 0
// does nothing.
ResultCode DesEncrypt(const uint8_t* key, uint32_t keyLength, const uint8_t* in, uint32_t length,
                      uint8_t* out);
ResultCode DesDecrypt(const uint8_t* key, uint32_t keyLength, const uint8_t* in, uint32_t length,
                      uint8_t* out);

// id 1 single DES, 2 two-key, 4 three-key triple DES; cbc and decrypt are
// flags; iv (8 bytes) may be null for an all-zero IV. Writes length bytes to
// out and *outSize := length; 0. RESULT_INVALID_ARGUMENT (nothing written) for
// another id, a null key, in, out or outSize, or a length that is 0 or not a
// multiple of 8.
ResultCode DesCrypt(uint32_t id, int cbc, int decrypt, const uint8_t* key, const uint8_t* iv,
                    const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outSize);

// ---------------------------------------------------------------------------
// AES (FIPS 197), 128, 192 or 256 key bits.

// Round keys as big-endian words of the key bytes; the decryption schedule
// holds them in reverse order with InvMixColumns applied to all but the first
// and the last round key.
struct AesKeySchedule {
    uint32_t rk[60];
    uint32_t rounds; // 10, 12 or 14
};

// RESULT_INVALID_ARGUMENT (schedule untouched) for bits other than 128, 192
// and 256 or a null pointer.
ResultCode AesSetEncryptKey(const uint8_t* key, uint32_t bits, AesKeySchedule* schedule);
ResultCode AesSetDecryptKey(const uint8_t* key, uint32_t bits, AesKeySchedule* schedule);
// decrypt chooses the decryption schedule.
ResultCode AesSetKey(const uint8_t* key, AesKeySchedule* schedule, uint32_t bits, int decrypt);

// One 16-byte block with the table form; out may equal in.
void AesEncryptBlock(const uint8_t* in, uint8_t* out, const AesKeySchedule* schedule);
void AesDecryptBlock(const uint8_t* in, uint8_t* out, const AesKeySchedule* schedule);
void AesCryptBlock(uint8_t* out, const uint8_t* in, const AesKeySchedule* schedule, int decrypt);

// The mode functions process length / 16 whole blocks from the first to the
// last (a partial tail is left alone). The CBC pair reads the IV from iv and
// writes the final chaining value back into it: pass a copy to keep the
// caller's IV. RESULT_INVALID_ARGUMENT for a null pointer or bad bits.
ResultCode AesEcbEncrypt(uint8_t* out, const uint8_t* in, uint32_t length, const uint8_t* key,
                         uint32_t bits);
ResultCode AesEcbDecrypt(uint8_t* out, const uint8_t* in, uint32_t length, const uint8_t* key,
                         uint32_t bits);
ResultCode AesCbcEncrypt(uint8_t* out, const uint8_t* in, uint32_t length, uint8_t* iv,
                         const uint8_t* key, uint32_t bits);
ResultCode AesCbcDecrypt(uint8_t* out, const uint8_t* in, uint32_t length, uint8_t* iv,
                         const uint8_t* key, uint32_t bits);

// CBC-MAC. mac holds the 16-byte IV on entry and the MAC on return.
// AesCbcMacCore: each whole block is chained; with pad 1 the remaining
// length % 16 bytes, then 0x80, are chained as one more block (so whole-block
// input gets a block 80 00 .. 00). AesCbcMac: mode 0 always pads as above;
// mode 2 takes whole blocks only (-1, mac unchanged, for a partial block) and
// never pads; any other mode pads only a partial last block.
// RESULT_INVALID_ARGUMENT for a null mac or key, null in with a length, or
// bad bits.
ResultCode AesCbcMacCore(uint8_t* mac, const uint8_t* in, uint32_t length, const uint8_t* key,
                         int pad, uint32_t bits);
ResultCode AesCbcMac(uint8_t* mac, const uint8_t* in, uint32_t length, const uint8_t* key,
                     uint32_t bits, int mode);

// id 8, 16 or 32 selects 128, 192 or 256 key bits; iv (16 bytes) may be null
// for an all-zero IV. Writes length bytes and *outSize := length; 0.
// RESULT_INVALID_ARGUMENT (nothing written) for another id, a null pointer,
// or a length that is 0 or not a multiple of 16.
ResultCode AesCrypt(uint32_t id, int cbc, int decrypt, const uint8_t* key, const uint8_t* iv,
                    const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outSize);

// Which AES engine runs the mode functions. AUTO takes the processor's AES
// instructions when CPUID reports them (with SSE4.1), else the tables; the
// other two exist so that tests can hold both engines against each other.
enum AesEngine : int { AES_ENGINE_AUTO = 0, AES_ENGINE_TABLES = 1, AES_ENGINE_NI = 2 };
// 1 when this processor has AES-NI and SSE4.1 (and this build has the code).
int AesNiAvailable();
// ECB or CBC over length / 16 whole blocks with the given engine; iv as in
// the CBC mode functions (may be null for ECB). RESULT_UNSUPPORTED_ALGORITHM
// for AES_ENGINE_NI on a processor without it; RESULT_INVALID_ARGUMENT as the
// mode functions.
ResultCode AesModeCrypt(AesEngine engine, int cbc, int decrypt, uint8_t* out, const uint8_t* in,
                        uint32_t length, uint8_t* iv, const uint8_t* key, uint32_t bits);

// ---------------------------------------------------------------------------
// SM4 (GB/T 32907).

// The 32 round keys; decrypt gives them in reverse order.
void Sm4SetKey(const uint8_t* key, int decrypt, uint32_t* roundKeys);

// iv (16 bytes) may be null for an all-zero IV. Writes length bytes and
// *outSize := length; 0. RESULT_INVALID_ARGUMENT (nothing written) for a null
// key, in, out or outSize, or a length that is 0 or not a multiple of 16.
ResultCode Sm4Crypt(int cbc, int decrypt, const uint8_t* key, const uint8_t* iv, const uint8_t* in,
                    uint32_t length, uint8_t* out, uint32_t* outSize);

// ---------------------------------------------------------------------------
// RC2 (RFC 2268).

// 64 16-bit subkeys K[i] = L[2i] + 256 * L[2i+1], one per 32-bit entry.
struct Rc2KeySchedule {
    uint32_t k[64];
};

// Rc2ExpandKey with effective bits = 8 x keyLength; a key above 128 bytes is
// cut to 128 (1024 effective bits). RESULT_INVALID_ARGUMENT for a null key or
// schedule or keyLength 0 or below.
ResultCode Rc2SetKey(const uint8_t* key, int32_t keyLength, Rc2KeySchedule* schedule);
// The RFC's key expansion with T = keyLength (1 to 128; above is cut to 128)
// and T1 = effectiveBits (outside 1 to 1024 counts as 1024).
// RESULT_INVALID_ARGUMENT for a null pointer or keyLength 0 or below.
ResultCode Rc2ExpandKey(Rc2KeySchedule* schedule, int32_t keyLength, const uint8_t* key,
                        int32_t effectiveBits);

// ECB and CBC over whole 8-byte blocks; iv (8 bytes) may be null for an
// all-zero IV and is only read. RESULT_INVALID_ARGUMENT (nothing written) for
// a null schedule, in or out, or a length that is 0 or not a multiple of 8.
ResultCode Rc2EncryptEcb(const Rc2KeySchedule* schedule, const uint8_t* in, uint32_t length,
                         uint8_t* out);
ResultCode Rc2DecryptEcb(const Rc2KeySchedule* schedule, const uint8_t* in, uint32_t length,
                         uint8_t* out);
ResultCode Rc2EncryptCbc(const Rc2KeySchedule* schedule, const uint8_t* in, uint32_t length,
                         const uint8_t* iv, uint8_t* out);
ResultCode Rc2DecryptCbc(const Rc2KeySchedule* schedule, const uint8_t* in, uint32_t length,
                         const uint8_t* iv, uint8_t* out);
