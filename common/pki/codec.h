// Binary-to-text codecs: base64 and base64url (RFC 4648) with a strict and a
// lenient decoder, base58 encoding with the alphabet of Bitcoin addresses,
// and base32 (RFC 4648) both ways. 8-bit text on caller buffers. Sizes are
// worked out in 64 bits; a result that would not fit 32 bits is refused.
// Portable; builds natively and for Windows.
#pragma once

#include <cstdint>

#include "common/base/result.h"

// Decoding-table values besides 0-63.
#define B64_PAD 254u
#define B64_SPACE 253u
#define B64_INVALID 255u

extern const char kBase64Alphabet[65];
extern const char kBase64UrlAlphabet[65];
extern const uint8_t kBase64DecodeTable[256];
extern const uint8_t kBase64UrlDecodeTable[256];

// Encodes length bytes with the 64-character alphabet, with "=" padding when
// pad is non-zero, and a NUL. Returns the characters written (NUL not
// counted); 0 for a null pointer, length 0, or a capacity below
// ((length + 2) / 3) * 4 + 1 (room for padding is required either way), in
// which case only a NUL is written (when capacity > 0).
uint32_t Base64EncodeAlphabet(const uint8_t* data, uint32_t length, const char* alphabet, int pad,
                              char* out, uint32_t capacity);
uint32_t Base64Encode(const uint8_t* data, uint32_t length, char* out, uint32_t capacity);
uint32_t Base64UrlEncode(const uint8_t* data, uint32_t length, int pad, char* out,
                         uint32_t capacity);

// Decodes length characters with the table; strict 1 refuses white space,
// foreign bytes, data after a pad and (base64 table only) missing padding;
// strict 0 skips white space and foreign bytes and a last NUL. Returns the
// bytes written, 0 for failure or an empty result; never writes past capacity.
uint32_t Base64DecodeTable(const char* text, uint32_t length, uint8_t* out, uint32_t capacity,
                           const uint8_t* table, int strict);
// Strict decoding; out must hold ((length + 3) / 4) * 3 bytes.
uint32_t Base64Decode(const char* text, uint32_t length, uint8_t* out);
uint32_t Base64UrlDecode(const char* text, uint32_t length, uint8_t* out);

// Base58 text and a NUL into out; *outLength is the capacity on entry and the
// text length including the NUL on success. RESULT_INVALID_ARGUMENT for null
// pointers or length 0; RESULT_BUFFER_TOO_SMALL (*outLength unchanged) when
// the capacity is below the bound (length - zeros) * 138 / 100 + zeros + 2;
// RESULT_OUT_OF_MEMORY.
ResultCode Base58Encode(const uint8_t* data, uint32_t length, char* out, uint32_t* outLength);

// Base32 text with "=" padding and a NUL, size-query rule (the size counts
// the NUL). RESULT_INVALID_ARGUMENT for null data or outLength or length 0;
// RESULT_BAD_LENGTH when the text would not fit 32 bits.
ResultCode Base32Encode(const uint8_t* data, uint32_t length, char* out, uint32_t* outLength);
// Decodes NUL-terminated base32 text (trailing "=" dropped), size-query rule
// with the bound ((characters + 7) / 8) * 5; on success *outLength := bytes
// written. RESULT_INVALID_ARGUMENT for null or empty text or only padding;
// RESULT_BAD_DATA for a character outside the alphabet (lower case too) or
// no complete byte; RESULT_BUFFER_TOO_SMALL with the bound stored.
ResultCode Base32Decode(const char* text, uint8_t* out, uint32_t* outLength);
