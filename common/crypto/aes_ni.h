// AES with the processor's AES instructions (aes_ni.cpp, built with -maes
// -msse4.1). Call these only when AesNiAvailable() says so. Round keys are
// (rounds + 1) blocks of 16 bytes in the byte order of the state; nothing
// here indexes a table with secret data.
#pragma once

#include <cstdint>

// 1 when the AES-NI code is built into this program (it may still be
// missing from the processor).
int AesNiCompiled();

// encKeys and, when not null, decKeys receive (rounds + 1) * 16 bytes;
// bits is 128, 192 or 256 (checked by the caller).
void AesNiExpandKey(const uint8_t* key, uint32_t bits, uint8_t* encKeys, uint8_t* decKeys);

// blocks whole blocks; out may equal in. The CBC pair reads the IV from iv
// and leaves the last chaining value there.
void AesNiEcbEncrypt(const uint8_t* encKeys, uint32_t rounds, const uint8_t* in, uint32_t blocks,
                     uint8_t* out);
void AesNiEcbDecrypt(const uint8_t* decKeys, uint32_t rounds, const uint8_t* in, uint32_t blocks,
                     uint8_t* out);
void AesNiCbcEncrypt(const uint8_t* encKeys, uint32_t rounds, uint8_t* iv, const uint8_t* in,
                     uint32_t blocks, uint8_t* out);
void AesNiCbcDecrypt(const uint8_t* decKeys, uint32_t rounds, uint8_t* iv, const uint8_t* in,
                     uint32_t blocks, uint8_t* out);
