// Object identifiers: dotted text to DER and back, the table of named OIDs
// and the algorithm look-ups that turn an OID into the library's key type,
// hash id and cipher parameters. Portable; builds natively and for Windows.
//
// Dotted text has at most OID_TEXT_MAX characters; every arc fits 32 bits.
// The first two arcs share the first subidentifier as 40 x first + second
// (first 0 or 1 with second below 40, or first 2 with any second).
#pragma once

#include <cstdint>

#include "common/base/result.h"
#include "common/pki/der.h"

#define OID_TEXT_MAX 63u
#define OID_TEXT_SIZE 64u    // OID_TEXT_MAX characters and a NUL
#define OID_DER_MAX_SIZE 33u // what OidTextToDer writes at most

// Key types given by the look-ups (the values of the key blobs).
#ifndef KEY_RSA
#define KEY_RSA 1u
#endif
#ifndef KEY_SM2
#define KEY_SM2 2u
#endif
#ifndef KEY_ECDSA
#define KEY_ECDSA 3u // an EC key whose curve is not known yet
#endif

// One row of the named-OID table: {name, dotted text, DER form}.
struct OidTableRow {
    char name[32];
    char text[32];
    uint8_t der[32];
};
static_assert(sizeof(OidTableRow) == 96, "OidTableRow is 96 bytes");

// The table, ended by a row with an empty name.
extern const OidTableRow OidTable[];

// DER form (06, length, content) of dotted text into out, which must hold
// OID_DER_MAX_SIZE bytes; *size := bytes written (*size is not read).
// RESULT_INVALID_ARGUMENT for null pointers; RESULT_BAD_DATA for fewer than
// two arcs, text longer than OID_TEXT_MAX, an arc that is not a decimal
// number or does not fit 32 bits, a first arc above 2, a second arc of 40 or
// more under a first arc of 0 or 1, or an encoding longer than OID_DER_MAX_SIZE.
ResultCode OidTextToDer(const char* dottedText, uint8_t* out, uint32_t* size);

// Dotted text of OID content, NUL-terminated in text. RESULT_INVALID_ARGUMENT
// for null pointers or capacity 0; RESULT_BAD_DATA for empty content, an arc
// cut off by the end of the content or an arc above 32 bits;
// RESULT_BUFFER_TOO_SMALL when the text does not fit (what fits is written).
ResultCode OidContentToText(const uint8_t* content, uint32_t size, char* text, uint32_t capacity);
// The same for a whole OID TLV of size bytes: 06, a short length and exactly
// that much content (else RESULT_BAD_DATA).
ResultCode OidDerToText(const uint8_t* der, uint32_t size, char* text, uint32_t capacity);
// The same for an OBJECT IDENTIFIER node (another node: RESULT_BAD_DATA).
ResultCode DerNodeOidText(const DerNode* node, char* text, uint32_t capacity);

// Key type and hash id of an algorithm OID node (0 where the OID names none).
// RESULT_INVALID_ARGUMENT for null outputs; RESULT_BAD_DATA for an OID the
// table does not know (outputs untouched).
ResultCode OidGetKeyAndHash(const DerNode* oid, uint32_t* keyType, uint32_t* hashId);
// Key type and hash id of an AlgorithmIdentifier SEQUENCE; for id-ecPublicKey
// an OID parameter gives the curve type (the SM2 curve gives KEY_SM2).
ResultCode DerAlgIdKeyType(const DerNode* algorithm, uint32_t* keyType, uint32_t* hashId);
// Hash id, cipher id and CBC flag of an encryption OID. *cbc is set to 1
// before the look-up; RESULT_BAD_DATA for an unknown OID.
ResultCode OidToCipherParams(const DerNode* oid, uint32_t* hashId, uint32_t* cipherId,
                             uint32_t* cbc);

// Writes the table as source lines into the file at path. Developer tool.
ResultCode OidTableDump(const char* path);
// Writes "\xHH" for each byte and a NUL into out (4 x size + 1 bytes); returns 4 x size.
uint32_t OidDumpHexBytes(const uint8_t* bytes, uint32_t size, char* out);
