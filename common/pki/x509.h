// X.509 certificates: parsing into a CertInfo (pointers into the caller's
// DER and the subject key as a KeyBlob) with optional verification against
// an issuer key, validity times as text, and issuing of version 3
// certificates signed by an issuer key. Portable; builds natively and for
// Windows. The library must be started (LibInitialize) for curve keys.
//
// Size-query outputs follow the library's rule: null buffer, the size is
// stored; a buffer too small, the size is stored and RESULT_BUFFER_TOO_SMALL
// returned. Text sizes count the NUL.
#pragma once

#include <cstdint>

#include "common/base/result.h"
#include "common/crypto/key_blob.h"
#include "common/pki/der.h"

#define CERT_SIGNATURE_MAX 512u

#define CERT_MODE_PARTS 0u      // names, serial, validity, public key
#define CERT_MODE_EXTENSIONS 1u // also extensions
#define CERT_MODE_SIGNATURE 2u  // (or more) also the signature fields

// The parse result. The caller sets mode; every other field is an output,
// and fields the mode does not ask for are left as the caller set them.
// Pointers point into the DER given to CertParse and stay valid with it.
struct CertInfo {
    uint32_t mode;
    const uint8_t* issuer; // the issuer Name, whole TLV
    uint32_t issuerLength;
    const uint8_t* subject; // the subject Name, whole TLV
    uint32_t subjectLength;
    const uint8_t* serialNumber; // the serialNumber INTEGER, whole TLV
    uint32_t serialNumberLength;
    const uint8_t* validity; // the Validity SEQUENCE, whole TLV
    uint32_t validityLength;
    KeyBlob publicKey;         // the subject public key (public part)
    const uint8_t* extensions; // the [3] extensions TLV, or null
    uint32_t extensionsLength;
    uint32_t signatureKeyType;             // key type of the signature
    uint32_t signatureHash;                // hash id of signatureAlgorithm
    uint8_t signature[CERT_SIGNATURE_MAX]; // RSA as stored, SM2 and ECDSA as r||s
    uint32_t signatureLength;
};

// Parses the certificate of exactly length bytes at der and fills info as
// its mode asks. With an issuer key it also verifies the signature (useZ:
// for an SM2 key with SM3, the digest covers the issuer's Z value with the
// default user id, then the TBSCertificate). Nothing past der + length is
// read. A signatureAlgorithm without its curve (ECDSA) takes the issuer
// key's type, or KEY_ECDSA without one. issuerUniqueID and subjectUniqueID
// are skipped, so the extensions after them are found.
// RESULT_INVALID_ARGUMENT for null der or info or length 0; RESULT_BAD_DATA
// for a malformed certificate or an unknown algorithm; RESULT_VERIFY_FAILED
// for a wrong signature; fields filled before a failing step stay filled.
ResultCode CertParse(const uint8_t* der, uint32_t length, const KeyBlob* issuerKey, int useZ,
                     CertInfo* info);

#define CERT_QUERY_NOT_BEFORE 0u
#define CERT_QUERY_NOT_AFTER 1u
#define CERT_QUERY_SIGNATURE_KEY_TYPE 2u
// Parses the certificate (mode 2, no issuer key) and answers by what: the
// notBefore or notAfter text in local time (14 digits and a NUL) or the
// signature key type as 4 bytes little-endian; size-query rule.
// RESULT_INVALID_ARGUMENT for another what.
ResultCode CertQueryInfo(const uint8_t* der, uint32_t length, uint32_t what, uint8_t* out,
                         uint32_t* outLength);

// The Validity SEQUENCE's notBefore and notAfter as local-time text, each only
// where its length pointer is given. RESULT_INVALID_ARGUMENT for null input
// or length 0; RESULT_BAD_DATA for a Validity that is not a SEQUENCE, a
// missing element asked for, or a bad time.
ResultCode CertValidityText(const uint8_t* validityDer, uint32_t length, char* notBefore,
                            uint32_t* notBeforeLength, char* notAfter, uint32_t* notAfterLength);

// A UTCTime (YYMMDDhhmm[ss]Z, years below 50 in the 2000s) or GeneralizedTime
// (YYYYMMDDhhmmssZ) node as 14 digits and a NUL, in local time when toLocal
// is 1 (an invalid date keeps the UTC text). RESULT_BAD_DATA for another
// tag, length or form; RESULT_INVALID_ARGUMENT for a null outLength.
ResultCode DerTimeToText(const DerNode* timeNode, int toLocal, char* out, uint32_t* outLength);

// The content of a DER INTEGER (a certificate's serialNumber TLV) of at most
// length bytes; size-query rule. RESULT_INVALID_ARGUMENT for null or empty
// input; RESULT_BAD_DATA for anything but a primitive INTEGER with content.
ResultCode CertSerialNumberBytes(const uint8_t* der, uint32_t length, uint8_t* out,
                                 uint32_t* outLength);
// The keyUsage mask of a certificate's [3] extensions TLV (CertInfo::extensions).
ResultCode CertKeyUsageMask(const uint8_t* der, uint32_t length, uint16_t* mask);

// DN text (its whole NUL-terminated length) to Name DER, and Name DER to
// text; size-query rule. RESULT_INVALID_ARGUMENT for a null text, null or
// empty DER or a null outLength.
ResultCode DnTextToDer(const char* text, uint8_t* out, uint32_t* outLength);
ResultCode DnDerToText(const uint8_t* der, uint32_t length, char* out, uint32_t* outLength);

#define CERT_ISSUER_TEXT_MAX 255u
// Stores the process's issuer: a copy of the key and the DN text (the first
// textLength characters). Refused with RESULT_INVALID_ARGUMENT, leaving the
// stored issuer as it was, when issuing could not use it: a null key or
// text, an empty text, a textLength shorter than the text, a text longer than
// CERT_ISSUER_TEXT_MAX, a text that gives no Name, a key type that cannot
// sign certificates or a key without its private value. Not thread-safe with
// itself or CertIssue.
ResultCode CertSetIssuer(const KeyBlob* issuerKey, const char* issuerDnText, uint32_t textLength);

// Issues a certificate for subjectKey's public key, named by subjectDnText,
// signed with the stored issuer. certType picks the keyUsage (1: 03 02 03 38,
// 2: 03 02 04 C0, 3: 03 02 03 F8, other: 03 02 00 F8). out is required;
// *outLength is its capacity and becomes the certificate's length (a
// certificate that does not fit: RESULT_BUFFER_TOO_SMALL, size stored,
// nothing written). RESULT_NO_ISSUER before a usable CertSetIssuer.
ResultCode CertIssue(const KeyBlob* subjectKey, const char* subjectDnText, const void* reserved,
                     uint32_t certType, uint8_t* out, uint32_t* outLength);
// The same with the issuer's name taken from the issuer's certificate (its subject).
ResultCode CertIssueFromIssuerCert(const KeyBlob* issuerKey, const uint8_t* issuerCert,
                                   uint32_t issuerCertLength, const KeyBlob* subjectKey,
                                   const uint8_t* subjectNameDer, uint32_t subjectNameLength,
                                   uint32_t certType, uint8_t* out, uint32_t* outLength);
// Builds, signs and encodes the certificate (validity now to 30 years on,
// serial from the MD5 of the subject Name, keyUsage and subjectKeyIdentifier
// extensions). RESULT_INVALID_ARGUMENT for missing arguments or an issuer
// key type other than RSA, SM2 or a curve.
ResultCode CertBuildTbs(const KeyBlob* issuerKey, const uint8_t* issuerNameDer,
                        uint32_t issuerNameLength, const KeyBlob* subjectKey,
                        const uint8_t* subjectNameDer, uint32_t subjectNameLength,
                        uint32_t certType, uint8_t* out, uint32_t* outLength);
