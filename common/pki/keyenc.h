// Public and private keys between DER and KeyBlobs: SubjectPublicKeyInfo
// building and reading, public key bytes (RSAPublicKey DER or an
// uncompressed point 04||x||y), RSAPrivateKey DER and the SM2 private scalar.
// Portable; builds natively and for Windows. Byte outputs follow the
// size-query rule. The curve sizes come from the curve cache, so the library
// must be started (LibInitialize) for curve keys.
#pragma once

#include <cstdint>

#include "common/base/result.h"
#include "common/crypto/key_blob.h"
#include "common/pki/der.h"

#define SPKI_MAX_KEY_BITS 4096u  // the largest subjectPublicKey content read from a tree
#define SPKI_MAX_KEY_BYTES 1024u // the same for SubjectPublicKeyInfo bytes

// AlgorithmIdentifier of a subjectPublicKeyInfo: RSA (hash 0:
// rsaEncryption) with NULL; SM2 and the named curves id-ecPublicKey with the
// curve OID. RESULT_INVALID_ARGUMENT for another type.
ResultCode DerBuildSpki(uint32_t keyType, uint32_t hashId, DerNode** algorithm);
// The named-curve OID text of a curve type into out (OID_TEXT_SIZE bytes).
ResultCode EcCurveOidByType(uint32_t curveType, char* out);
// RSA: the RSAPublicKey SEQUENCE (the caller puts its encoding into a BIT
// STRING); SM2 and curves: the BIT STRING of 04||x||y.
// RESULT_INVALID_ARGUMENT for a null key or node, another type or sizes
// outside the blob's fields.
ResultCode DerBuildPublicKey(const KeyBlob* key, DerNode** node);

// A subjectPublicKeyInfo node to a public KeyBlob. RESULT_BAD_DATA for a
// malformed SPKI, explicit curve parameters, a key that does not match its
// algorithm or numbers larger than the blob's fields; RESULT_BUFFER_TOO_SMALL
// for more than two elements.
ResultCode KeyBlobFromSpki(const DerNode* spki, KeyBlob* key);
// A subjectPublicKey BIT STRING node of a known key type to a public KeyBlob.
ResultCode KeyBlobFromPublicKeyBits(const DerNode* bitString, uint32_t keyType, KeyBlob* key);
// The same from SubjectPublicKeyInfo bytes (exactly length bytes).
ResultCode KeyBlobFromSpkiBytes(const uint8_t* der, uint32_t length, KeyBlob* key);
// The key type of the AlgorithmIdentifier at the front of der.
ResultCode SpkiKeyTypeOfBytes(const uint8_t* der, uint32_t length, uint32_t* keyType);
// The key type of an AlgorithmIdentifier node (a curve OID is required for
// id-ecPublicKey).
ResultCode SpkiKeyType(const DerNode* algorithm, uint32_t* keyType);

// Public key bytes of a known type to a KeyBlob (zeroed first).
// RESULT_INVALID_ARGUMENT for null bytes or key or length 0; RESULT_BAD_DATA
// for a wrong form, a number above 512 bytes or another type.
ResultCode KeyBlobFromPublicBytes(const uint8_t* bytes, uint32_t length, uint32_t keyType,
                                  KeyBlob* key);
// Public key bytes whose type is taken from their form: 65 bytes 04||x||y
// are SM2, one RSAPublicKey TLV is RSA.
ResultCode KeyBlobFromPublicDer(const uint8_t* bytes, uint32_t length, KeyBlob* key);
// A KeyBlob's public key bytes. RESULT_INVALID_ARGUMENT for a null key or
// outLength or another type.
ResultCode KeyBlobPublicToDer(const KeyBlob* key, uint8_t* out, uint32_t* outLength);
// RSA: RSAPrivateKey DER; SM2: the INTEGER d alone. RESULT_INVALID_ARGUMENT
// for a null key or outLength or another type.
ResultCode KeyBlobRsaPrivateToDer(const KeyBlob* key, uint8_t* out, uint32_t* outLength);
// RSAPrivateKey DER, or an SM2 private scalar as an INTEGER, to a KeyBlob
// (not cleared first; fields are written in order). RESULT_BAD_DATA for
// malformed DER or numbers larger than their fields.
ResultCode KeyBlobFromRsaPrivateDer(const uint8_t* der, uint32_t length, KeyBlob* key);
