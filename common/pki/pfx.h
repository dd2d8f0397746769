// PKCS#12 (PFX) import and the password-based decryption it needs: the
// PKCS#12 key derivation and PBE schemes, PBES1 (PBKDF1), PBES2 with PBKDF2,
// PKCS#7 EncryptedData, PKCS#8 private keys and CryptoAPI RSA key blobs.
//
// Passwords are NUL-terminated texts in the system ANSI code page. The
// PKCS#12 derivations use each byte as the big-endian unit 00 b followed by
// 00 00; an empty password contributes no bytes. PBKDF1 and PBKDF2 use the
// text's bytes as they are.
//
// Iteration counts below 1 count as 1; counts above PBE_MAX_ITERATIONS are
// RESULT_BAD_DATA, so a crafted file cannot hold an import for hours.
// Derived keys, IVs, password copies and decrypted key bytes are wiped before
// release. Portable except PfxImportSystem, which needs CryptoAPI (elsewhere
// it returns RESULT_UNSUPPORTED_ALGORITHM and PfxImport goes straight to the
// library's own parser).
#pragma once

#include <cstdint>

#include "common/base/result.h"
#include "common/crypto/key_blob.h"
#include "common/pki/der.h"

#define PBE_MAX_ITERATIONS 10000000u
#define PBE_MAX_KEY_IV 256u     // room for a derived key or IV
#define PFX_MAX_AUTH_SAFES 8u   // ContentInfos read from an authenticated safe
#define PFX_MAX_MAC 64u         // bytes of a MAC
#define CAPI_MAX_KEY_BLOB 4096u // bytes of an exported PRIVATEKEYBLOB
#define CAPI_MAX_KEY_BITS 4096u // modulus bits of a CryptoAPI RSA blob

// Import flags of the SafeBag readers.
#define PFX_HAVE_KEY 1u
#define PFX_HAVE_CERT 2u

// SafeBag types.
enum : uint32_t {
    PFX_BAG_KEY = 1,
    PFX_BAG_SHROUDED_KEY = 2,
    PFX_BAG_CERT = 3,
    PFX_BAG_CRL = 4,
    PFX_BAG_SECRET = 5,
    PFX_BAG_SAFE_CONTENTS = 6,
};

// ---------------------------------------------------------------------------
// Import

// Reads the PFX file at path, fills key and delivers the certificate's DER by
// the size-query rule (null certificate: *certificateLength := its size). The
// system's import runs first; any failure of it (a wrong password included)
// hands over to the library's own parser. RESULT_INVALID_ARGUMENT for a null
// path, password, key or certificateLength; the file reader's failure;
// RESULT_BAD_DATA for an empty file, a MAC that does not match or a file that
// holds no key with its certificate. key may be partly written on failure.
ResultCode PfxImport(const char* path, const char* password, KeyBlob* key, uint8_t* certificate,
                     uint32_t* certificateLength);
// The library's own parser on PFX bytes (what PfxImport falls back to).
ResultCode PfxImportBytes(const uint8_t* pfx, uint32_t length, const char* password, KeyBlob* key,
                          uint8_t* certificate, uint32_t* certificateLength);
// The CryptoAPI import: the first certificate that is not self-signed and has
// its private key; the key is exported, then the key container and the
// certificates the import made are deleted. System error numbers on failure.
ResultCode PfxImportSystem(const uint8_t* pfx, uint32_t length, const char* password, KeyBlob* key,
                           uint8_t* certificate, uint32_t* certificateLength);

// ---------------------------------------------------------------------------
// PFX structure. Nodes are those of a decoded PFX tree.

// Checks MacData against the data that authSafe holds. passwordLength 0 (or a
// null password) is the empty password; when that does not match, the
// standard form of the empty password (00 00) is tried, and *emptyAsBmp (when
// given) tells which matched. RESULT_BAD_DATA for a missing MacData, a
// public-key integrity PFX, a malformed MacData or a MAC that does not match;
// RESULT_UNSUPPORTED_ALGORITHM for a hash the derivation cannot use.
ResultCode PfxVerifyMac(const DerNode* authSafe, const DerNode* macData, const char* password,
                        uint32_t passwordLength, int* emptyAsBmp = nullptr);
// The salt's and the expected MAC's content (length stored), or null.
const uint8_t* PfxMacSalt(const DerNode* macData, uint32_t* length);
const uint8_t* PfxMacDigest(const DerNode* macData, uint32_t* length);
// The MAC's hash id, or (uint32_t)-1.
uint32_t PfxMacHashId(const DerNode* macData);
// The authenticated safe's ContentInfos: *count gives the room on entry and
// the number stored on return; each stored node is a new tree the caller
// frees with DerNodeFree. RESULT_INVALID_ARGUMENT for null arguments or a
// room of 0; RESULT_BAD_DATA when authSafe's [0] holds no non-empty OCTET
// STRING; the decoder's failure.
ResultCode PfxReadAuthSafes(const DerNode* authSafe, DerNode** contentInfos, uint32_t* count);
// Reads every SafeBag of a SafeContents SEQUENCE (PfxParseSafeBag for each).
// A key bag sets PFX_HAVE_KEY in *flags; a certificate bag replaces
// *certificate (a HeapBlock, MemFree) and sets PFX_HAVE_CERT. Bags without a
// localKeyId attribute are passed over. Stops at the first failure.
ResultCode PfxParseSafeContents(const DerNode* safeContents, const char* password, KeyBlob* key,
                                uint8_t** certificate, uint32_t* certificateLength,
                                uint32_t* flags);
// One SafeBag SEQUENCE. RESULT_BAD_DATA for a malformed bag;
// RESULT_UNSUPPORTED_ALGORITHM for an unknown bag type; the key readers' and
// the decryption's failures.
ResultCode PfxParseSafeBag(const DerNode* safeBag, const char* password, KeyBlob* key,
                           uint8_t** certificate, uint32_t* certificateLength, uint32_t* flags);
// PFX_BAG_* of a bag OID node; RESULT_UNSUPPORTED_ALGORITHM for any other.
ResultCode PfxBagType(const DerNode* oid, uint32_t* type);

// ---------------------------------------------------------------------------
// PKCS#8 private keys

// A PrivateKeyInfo SEQUENCE to a KeyBlob (zeroed first): RSA, SM2 and EC keys
// on named curves or on explicit parameters of a curve the library knows.
// RESULT_BAD_DATA for malformed input; RESULT_UNSUPPORTED_ALGORITHM for an
// unknown curve or field type.
ResultCode KeyBlobFromPkcs8(const DerNode* privateKeyInfo, KeyBlob* key);
// The same from DER bytes (exactly one element).
ResultCode KeyBlobFromPkcs8Bytes(const uint8_t* der, uint32_t length, KeyBlob* key);
// The key type of a PrivateKeyInfo's AlgorithmIdentifier.
ResultCode KeyBlobFromPkcs8Ec(const DerNode* algorithm, uint32_t* keyType);
// An EncryptedPrivateKeyInfo (DER bytes) decrypted with the password, then as
// KeyBlobFromPkcs8Bytes.
ResultCode KeyBlobFromEncryptedPkcs8Bytes(const uint8_t* der, uint32_t length, const char* password,
                                          KeyBlob* key);

// ---------------------------------------------------------------------------
// CryptoAPI RSA key blobs (BLOBHEADER, RSAPUBKEY, little-endian numbers)

// version 2 and type PUBLICKEYBLOB (6) or PRIVATEKEYBLOB (7); NTE_BAD_VER,
// NTE_BAD_TYPE; then KeyBlobFromCapiBlob.
ResultCode KeyBlobFromCapiExport(const uint8_t* blob, uint32_t length, KeyBlob* key);
// The blob after the BLOBHEADER's version and type: its reserved word, the
// algorithm and the RSAPUBKEY with the numbers. The KeyBlob is zeroed first.
// NTE_BAD_DATA for a blob that is not RSA, a non-zero reserved word, a wrong
// magic, a bit length that is not a multiple of 16 or above CAPI_MAX_KEY_BITS,
// or fewer bytes than the numbers need.
ResultCode KeyBlobFromCapiBlob(const uint8_t* blob, uint32_t length, int isPrivate, KeyBlob* key);
// 0 when the two encoded names are equal, else -1.
int CertNameBlobsEqual(uint32_t length1, const uint8_t* bytes1, uint32_t length2,
                       const uint8_t* bytes2);

// ---------------------------------------------------------------------------
// Password-based decryption

// The plaintext of a PKCS#7 EncryptedData ContentInfo as a HeapBlock (*out,
// MemFree; null on failure). RESULT_INVALID_ARGUMENT for null arguments or an
// empty password (bytes form); RESULT_BAD_DATA for malformed input.
ResultCode P7EncryptedDataDecryptBytes(const uint8_t* der, uint32_t length, const char* password,
                                       uint8_t** out, uint32_t* outLength);
ResultCode P7EncryptedDataDecrypt(const DerNode* contentInfo, const char* password, uint8_t** out,
                                  uint32_t* outLength);
// Decrypts the element after the AlgorithmIdentifier node algorithm into a
// HeapBlock (*out, MemFree; null on failure): PKCS#12 PBE, PBES1 or PBES2.
// RESULT_UNSUPPORTED_ALGORITHM for an unknown scheme or cipher; RESULT_BAD_DATA
// for malformed parameters, missing ciphertext or wrong padding.
ResultCode PbeDecrypt(const DerNode* algorithm, const char* password, uint8_t** out,
                      uint32_t* outLength);
// Cipher id, CBC flag, key and IV of a PKCS#12 PBE scheme or of PBES1 (key
// and IV by the size-query rule). RESULT_BAD_DATA for a null algorithm, an
// unknown OID or malformed parameters.
ResultCode Pkcs12PbeDeriveKeyIv(const DerNode* algorithm, const char* password, uint32_t* cipherId,
                                uint32_t* cbc, uint8_t* key, uint32_t* keyLength, uint8_t* iv,
                                uint32_t* ivLength);
// The same for PBES2: the key has the cipher's key size; keyLength, when
// present, must equal it; an absent PRF is hmacWithSHA1.
ResultCode Pbes2DeriveKeyIv(const DerNode* algorithm, const char* password, uint32_t* cipherId,
                            uint32_t* cbc, uint8_t* key, uint32_t* keyLength, uint8_t* iv,
                            uint32_t* ivLength);

// ---------------------------------------------------------------------------
// Key derivations

// RFC 7292 appendix B.2: outLength bytes for id (1 key, 2 IV, 3 MAC).
// RESULT_UNSUPPORTED_ALGORITHM for a hash with a block above 128 or a digest
// above 64 bytes; RESULT_BAD_DATA for iterations above PBE_MAX_ITERATIONS.
ResultCode Pkcs12Kdf(const char* password, uint32_t passwordLength, const uint8_t* salt,
                     uint32_t saltLength, uint32_t id, int32_t iterations, uint32_t hashId,
                     uint8_t* out, uint32_t outLength);
// *bmp := a new HeapBlock (MemFree) of 2 x length + 2 bytes: 00 b for each
// byte, then 00 00. length -1 takes the text's length. null on failure.
ResultCode Pkcs12PasswordBmp(const char* password, int32_t length, uint8_t** bmp,
                             uint32_t* bmpLength);
// Hash id and output length of a PBKDF2 PRF OID; RESULT_BAD_DATA for others.
ResultCode Pbes2PrfHash(const DerNode* oid, uint32_t* hashId, uint32_t* outputLength);
// RFC 8018 PBKDF2 with HMAC over hashId; a null password is empty.
ResultCode Pbkdf2(const char* password, const uint8_t* salt, uint32_t saltLength,
                  int32_t iterations, uint32_t hashId, uint32_t keyLength, uint8_t* out);
// RFC 8018 PBKDF1: the hash iterated over password || salt, the first
// outLength bytes (at most the digest size).
ResultCode Pbkdf1(const char* password, const uint8_t* salt, uint32_t saltLength,
                  int32_t iterations, uint32_t hashId, uint8_t* out, uint32_t outLength);
