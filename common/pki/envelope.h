// Private-key envelopes: a private key wrapped for the holder of a public
// key, in two DER forms of the library's own, and the fields of an SM2
// enveloped key given as a flat run of TLVs.
//
// RSA recipient: SEQUENCE { INTEGER 1, OID rsaEncryption, OID of the session
// cipher, OCTET STRING the session key (PKCS#1 v1.5 type 2, raw RSA public
// operation), OCTET STRING the protected key's RSAPrivateKey DER, PKCS#5
// padded and encrypted in ECB mode under the session key }.
// SM2 recipient: OCTET STRING { SM2 encryption (C1 || C3 || C2) of the
// protected SM2 key's x || y || d }.
//
// Byte outputs are HeapBlocks the caller frees with MemFree; none is handed
// out on failure. Session keys and plaintext work blocks are wiped before
// release. Portable; builds natively and for Windows.
#pragma once

#include <cstdint>

#include "common/base/result.h"
#include "common/crypto/key_blob.h"

#define KEY_ENVELOPE_CIPHER_OID_SIZE 32u
#define SM2_ENVELOPED_CIPHERTEXT_ROOM 512u

// The envelope of protectedKey for recipientKey's public key. RSA recipients
// take cipherId CIPHER_DES3_3KEY only; SM2 recipients an SM2 protected key
// (cipherId is not used). RESULT_INVALID_ARGUMENT for null arguments, another
// cipher, an SM2 recipient with a key of another type or a recipient of
// another type; RESULT_RANDOM_FAILED when no session key can be drawn; the
// failing step's code otherwise.
ResultCode KeyEnvelopeBuild(const KeyBlob* recipientKey, uint32_t cipherId,
                            const KeyBlob* protectedKey, uint8_t** out, uint32_t* outLength);
// The session cipher's OID text into out (KEY_ENVELOPE_CIPHER_OID_SIZE bytes)
// for CIPHER_DES3_3KEY; any other id leaves out untouched. Always 0.
ResultCode KeyEnvelopeCipherOid(uint32_t cipherId, char* out);
// Splits an envelope. The RSA form gives the recipient's key type
// (id-ecPublicKey reads as KEY_SM2), the cipher id (triple DES only) and both
// encrypted parts; the SM2 form KEY_SM2, cipher id 0 and no session key
// (null, length 0). RESULT_INVALID_ARGUMENT for null arguments, length 0, a
// missing element or a wrong tag; RESULT_BAD_DATA for malformed DER, trailing
// bytes or an unknown OID.
ResultCode KeyEnvelopeParse(const uint8_t* der, uint32_t length, uint32_t* keyType,
                            uint32_t* cipherId, uint8_t** encryptedSessionKey,
                            uint32_t* encryptedSessionKeyLength, uint8_t** encryptedKey,
                            uint32_t* encryptedKeyLength);
// Reads an SM2 enveloped key: OID, INTEGER x, INTEGER y, OCTET STRING C3,
// OCTET STRING C2, BIT STRING public key, BIT STRING encrypted private key.
// *ciphertext (SM2_ENVELOPED_CIPHERTEXT_ROOM bytes) := x || y || C2 || C3,
// *publicKey := the 64 bytes x || y, *encryptedPrivateKey := 32 bytes.
// RESULT_INVALID_ARGUMENT for null arguments; RESULT_BAD_DATA for a wrong
// tag, a bad header or a part that does not fit its field; the OID look-up's
// failure.
ResultCode Sm2EnvelopedKeyParse(const uint8_t* data, uint32_t length, uint32_t* keyType,
                                uint8_t** ciphertext, uint32_t* ciphertextLength,
                                uint8_t** publicKey, uint32_t* publicKeyLength,
                                uint8_t** encryptedPrivateKey, uint32_t* encryptedPrivateKeyLength);
