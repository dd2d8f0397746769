// PKCS#7 (RFC 2315) ContentInfo, data and SignedData, built and parsed. With
// the SM3 digest the SignedData uses the GM/T 0010 content types. Portable;
// builds natively and for Windows. HeapBlock outputs are freed with MemFree.
#pragma once

#include <cstdint>

#include "common/base/result.h"
#include "common/pki/der.h"

#define P7_DATA 1u
#define P7_SIGNED_DATA 2u
#define P7_ENVELOPED_DATA 3u
#define P7_SIGNED_AND_ENVELOPED_DATA 4u
#define P7_DIGESTED_DATA 5u
#define P7_ENCRYPTED_DATA 6u

#define P7_CERTIFICATES_MAX 32768u // room the parser's certificates output needs
#define P7_SIGNATURE_MAX 512u      // the largest signature the parser hands out

// The content-type number of a ContentInfo's OID node (1.2.840.113549.1.7.1
// to .6). RESULT_INVALID_ARGUMENT for a node without content or a null type;
// RESULT_BAD_DATA for any other OID.
ResultCode P7ContentType(const DerNode* oidNode, uint32_t* type);
// The same from ContentInfo bytes, which must hold an OID and a [0].
ResultCode P7ContentTypeOfBytes(const uint8_t* der, uint32_t length, uint32_t* type);

// ContentInfo(data) of the bytes into a new HeapBlock. RESULT_INVALID_ARGUMENT
// for a null argument or length 0.
ResultCode P7WrapData(const uint8_t* data, uint32_t length, uint8_t** out, uint32_t* outLength);
// The bytes inside a ContentInfo(data) into a new HeapBlock (null for empty
// content). RESULT_INVALID_ARGUMENT for a wrong structure; RESULT_BAD_DATA
// for another content type.
ResultCode P7DataContent(const DerNode* contentInfo, uint8_t** out, uint32_t* outLength);
ResultCode P7DataContentOfBytes(const uint8_t* der, uint32_t length, uint8_t** out,
                                uint32_t* outLength);
// A second entry point of P7DataContentOfBytes.
ResultCode P7GetDataContent(const uint8_t* der, uint32_t length, uint8_t** out,
                            uint32_t* outLength);

// A ContentInfo(signedData) into a new HeapBlock: the content (detached when
// content is null or contentLength 0), the signer's certificate (exactly
// signerCertLength bytes) and, when a signature is given, one SignerInfo
// without attributes: the digest algorithm of hashId, the signature
// algorithm of keyType (RSA rsaEncryption, SM2 its own OID, a curve
// ecdsa-with-<hash>) and the signature (RSA as given; SM2 and curve keys
// given as r||s and written as ECDSA-Sig-Value DER). RESULT_INVALID_ARGUMENT
// for missing arguments or a certificate that is not a SEQUENCE; the
// certificate parser's and the encoders' codes otherwise.
ResultCode P7SignedDataBuild(uint32_t keyType, uint32_t hashId, const uint8_t* content,
                             uint32_t contentLength, const uint8_t* signerCert,
                             uint32_t signerCertLength, const uint8_t* signature,
                             uint32_t signatureLength, uint8_t** out, uint32_t* outLength);

// Reads a ContentInfo(signedData) of exactly length bytes. content follows
// the size-query rule (contentLength is required when content is present; 0
// when detached); certificates, when given, receives the certificates' DER
// one after another (P7_CERTIFICATES_MAX bytes of room; more is
// RESULT_BAD_DATA); with a signer, keyType and hashId where given, then the
// signature by the size-query rule (signatureLength required): SM2 and ECDSA
// signatures as r||s (ECDSA halves of the first certificate's curve when it
// has one). Only the first SignerInfo is read; signed attributes are
// RESULT_INVALID_ARGUMENT. A SignedData without signer is accepted only with
// detached content (keyType, hashId and signatureLength then 0).
ResultCode P7SignedDataParse(const uint8_t* der, uint32_t length, uint8_t* content,
                             uint32_t* contentLength, uint8_t* certificates,
                             uint32_t* certificateCount, uint32_t* keyType, uint32_t* hashId,
                             uint8_t* signature, uint32_t* signatureLength);
