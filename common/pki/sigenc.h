// Signature and algorithm encodings: ECDSA-Sig-Value DER to and from the raw
// r||s form of the signing code, a certificate's signature value in raw
// form, the keyUsage extension as a bit mask, and the OID text of a
// signature, key or digest algorithm. Portable; builds natively and for
// Windows. Byte outputs follow the size-query rule.
#pragma once

#include <cstdint>

#include "common/base/result.h"
#include "common/pki/der.h"

#define EC_SIG_MAX_RAW 1024u // r||s of at most two 512-byte halves
#define EC_SIG_MAX_HALF 256u // the largest half a decoded INTEGER may give
#define SIG_VALUE_MAX 1024u  // the largest signatureValue content read

// r||s (even length, at most EC_SIG_MAX_RAW) to SEQUENCE { INTEGER r, INTEGER s }.
// RESULT_BAD_DATA for null, empty, odd or oversized raw; RESULT_INVALID_ARGUMENT
// for a null outLength.
ResultCode EcSigEncodeDer(const uint8_t* raw, uint32_t rawLength, uint8_t* out,
                          uint32_t* outLength);
ResultCode EcSigRawToDer(const uint8_t* raw, uint32_t rawLength, uint8_t* out, uint32_t* outLength);
// ECDSA-Sig-Value (exactly derLength bytes) to r||s with halves of the longer
// INTEGER's length after one leading 00 is dropped (at most EC_SIG_MAX_HALF).
// RESULT_INVALID_ARGUMENT for a null outLength; RESULT_BAD_DATA otherwise.
ResultCode EcSigDecodeDer(const uint8_t* der, uint32_t derLength, uint8_t* out,
                          uint32_t* outLength);
// r||s to halves of halfSize bytes each, right-aligned.
// RESULT_INVALID_ARGUMENT for halfSize 0 or null raw or outLength;
// RESULT_BAD_DATA for an empty, odd or too long raw.
ResultCode EcSigPadHalves(uint32_t halfSize, const uint8_t* raw, uint32_t rawLength, uint8_t* out,
                          uint32_t* outLength);
// EcSigDecodeDer, then EcSigPadHalves; EcSigDerToRaw uses 32-byte halves.
ResultCode EcSigDerToFixed(const uint8_t* der, uint32_t derLength, uint32_t halfSize, uint8_t* out,
                           uint32_t* outLength);
ResultCode EcSigDerToRaw(const uint8_t* der, uint32_t derLength, uint8_t* out, uint32_t* outLength);

// A certificate's signatureValue BIT STRING node to raw form: RSA as stored;
// SM2 and the named curves r||s with halves of the curve's key bytes; any
// other type r||s as EcSigDecodeDer gives it. RESULT_BAD_DATA for content
// above SIG_VALUE_MAX bytes or that does not decode.
ResultCode DerSignatureValueToRaw(const DerNode* signatureBitString, uint32_t keyType, uint8_t* out,
                                  uint32_t* outLength);

// The keyUsage mask (bit i is KeyUsage bit i) from a certificate's [3]
// extensions node. No keyUsage extension, or an empty [3]: 0 with *mask
// unchanged. RESULT_BAD_DATA for malformed extensions (an empty SEQUENCE
// among them); RESULT_BUFFER_TOO_SMALL for an Extension of more than three
// elements or a keyUsage of more than two bytes.
ResultCode DerKeyUsageToMask(const DerNode* extensions, uint16_t* mask);

// Dotted OID text of a signature algorithm (key type and hash), a key
// algorithm (hash 0) or a digest (key type 0, KEY_ECDSA or another type
// without a table row), cut to capacity - 1 characters.
// RESULT_INVALID_ARGUMENT for null out, capacity 0, or KEY_RSA, KEY_SM2 or a
// curve type with a hash it has no OID for; RESULT_NOT_FOUND for a digest
// without an OID.
ResultCode CertSigAlgOid(uint32_t keyType, uint32_t hashId, char* out, uint32_t capacity);
