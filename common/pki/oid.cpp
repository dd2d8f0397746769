// Object identifiers between dotted text and DER, and the algorithm look-ups.
#include "common/pki/oid.h"

#include <cstdio>
#include <cstring>

#include "common/base/byte_reader.h"
#include "common/base/files.h"
#include "common/crypto/cipher.h"
#include "common/crypto/digest.h"
#include <openssl/ec.h>

#include "common/crypto/ec.h"
#include "common/pki/oid_internal.h"

ResultCode OidTextToDer(const char* dottedText, uint8_t* out, uint32_t* size) {
    if (!dottedText || !out || !size) return RESULT_INVALID_ARGUMENT;
    uint8_t der[OID_DER_MAX_SIZE];
    uint32_t n = 0;
    if (!oid_internal::EncodeText(dottedText, der, &n)) return RESULT_BAD_DATA;
    std::memcpy(out, der, n);
    *size = n;
    return RESULT_OK;
}

ResultCode OidContentToText(const uint8_t* content, uint32_t size, char* text, uint32_t capacity) {
    if (!content || !text || capacity == 0) return RESULT_INVALID_ARGUMENT;
    text[0] = 0;
    if (size == 0) return RESULT_BAD_DATA;
    ByteReader r(content, size);
    uint32_t used = 0;
    bool first = true;
    bool cut = false;
    while (!r.AtEnd()) {
        uint32_t arc = 0;
        uint8_t b = 0;
        do {
            // An arc cut off by the end of the content is refused.
            if (!r.ReadU8(&b)) return RESULT_BAD_DATA;
            if (arc > (0xFFFFFFFFu >> 7)) return RESULT_BAD_DATA;
            arc = arc << 7 | (b & 0x7F);
        } while (b & 0x80);
        char piece[32];
        if (first) {
            const uint32_t a = arc < 40 ? 0 : arc < 80 ? 1 : 2;
            std::snprintf(piece, sizeof piece, "%u.%u", a, arc - 40 * a);
            first = false;
        } else {
            std::snprintf(piece, sizeof piece, ".%u", arc);
        }
        const uint32_t len = static_cast<uint32_t>(std::strlen(piece));
        if (!cut) {
            if (used + len < capacity) {
                std::memcpy(text + used, piece, len + 1);
                used += len;
            } else {
                const uint32_t room = capacity - 1 - used;
                std::memcpy(text + used, piece, room);
                used += room;
                text[used] = 0;
                cut = true;
            }
        }
    }
    return cut ? RESULT_BUFFER_TOO_SMALL : RESULT_OK;
}

ResultCode OidDerToText(const uint8_t* der, uint32_t size, char* text, uint32_t capacity) {
    if (!der || !text || capacity == 0) return RESULT_INVALID_ARGUMENT;
    if (size < 2 || der[0] != DER_TAG_OID || der[1] >= 0x80 || der[1] != size - 2)
        return RESULT_BAD_DATA;
    return OidContentToText(der + 2, der[1], text, capacity);
}

ResultCode DerNodeOidText(const DerNode* node, char* text, uint32_t capacity) {
    if (!node || node->tag != DER_TAG_OID || node->constructed) return RESULT_BAD_DATA;
    if (!node->content) {
        if (text && capacity) text[0] = 0;
        return RESULT_BAD_DATA;
    }
    return OidContentToText(node->content, node->length, text, capacity);
}

namespace {

struct KeyHashRow {
    const char* oid;
    uint32_t keyType;
    uint32_t hashId;
};

const KeyHashRow kKeyHash[] = {
    {"1.2.840.113549.1.1.1", KEY_RSA, 0},
    {"1.3.14.3.2.26", 0, HASH_SHA1},
    {"1.2.156.10197.1.301", KEY_SM2, 0},
    {"1.2.156.10197.1.301.1", KEY_SM2, 0},
    {"1.2.156.10197.1.301.3", KEY_SM2, 0},
    {"1.2.156.10197.1.301.2", KEY_SM2, 0},
    {"1.2.156.10197.1.401", 0, HASH_SM3},
    {"1.2.840.113549.1.1.5", KEY_RSA, HASH_SHA1},
    {"1.3.14.3.2.29", KEY_RSA, HASH_SHA1},
    {"1.2.840.113549.1.1.4", KEY_RSA, HASH_MD5},
    {"1.2.840.113549.1.1.11", KEY_RSA, HASH_SHA256},
    {"1.2.840.113549.1.1.12", KEY_RSA, HASH_SHA384},
    {"1.2.840.113549.1.1.13", KEY_RSA, HASH_SHA512},
    {"1.2.156.10197.1.501", KEY_SM2, HASH_SM3},
    {"1.2.156.10197.1.504", KEY_RSA, HASH_SM3},
    {"1.3.6.1.4.1.4929.1.7", CIPHER_DES3_3KEY, 0},
    {"1.2.840.113549.2.5", KEY_RSA, HASH_MD5},
    {"2.16.840.1.101.3.4.2.1", 0, HASH_SHA256},
    {"2.16.840.1.101.3.4.2.2", 0, HASH_SHA384},
    {"2.16.840.1.101.3.4.2.3", 0, HASH_SHA512},
    {"1.2.840.10045.2.1", KEY_ECDSA, 0},
    {"1.3.132.0.31", KEY_ECC_SECP192K1, 0},
    {"1.2.840.10045.3.1.1", KEY_ECC_P192, 0},
    {"1.3.132.0.32", KEY_ECC_SECP224K1, 0},
    {"1.3.132.0.33", KEY_ECC_P224, 0},
    {"1.3.132.0.10", KEY_ECC_SECP256K1, 0},
    {"1.2.840.10045.3.1.7", KEY_ECC_P256, 0},
    {"1.3.132.0.34", KEY_ECC_P384, 0},
    {"1.3.132.0.35", KEY_ECC_P521, 0},
    {"1.2.840.10045.4.1", KEY_ECDSA, HASH_SHA1},
    {"1.2.840.10045.4.3.2", KEY_ECDSA, HASH_SHA256},
    {"1.2.840.10045.4.3.3", KEY_ECDSA, HASH_SHA384},
    {"1.2.840.10045.4.3.4", KEY_ECDSA, HASH_SHA512},
};

struct CipherRow {
    const char* oid;
    uint32_t hashId;
    uint32_t cipherId;
    uint32_t cbc;
};

const CipherRow kCiphers[] = {
    {"1.2.840.113549.1.12.1.1", HASH_SHA1, CIPHER_RC4_128, 1},
    {"1.2.840.113549.1.12.1.2", HASH_SHA1, CIPHER_RC4_40, 1},
    {"1.2.840.113549.1.12.1.3", HASH_SHA1, CIPHER_DES3_3KEY, 1},
    {"1.2.840.113549.1.12.1.4", HASH_SHA1, CIPHER_DES3_2KEY, 1},
    {"1.2.840.113549.1.12.1.5", HASH_SHA1, CIPHER_RC2_128, 1},
    {"1.2.840.113549.1.5.11", HASH_SHA1, CIPHER_RC2_128, 1},
    {"1.2.840.113549.1.12.1.6", HASH_SHA1, CIPHER_RC2_40, 1},
    {"1.2.840.113549.1.5.3", HASH_MD5, CIPHER_DES, 1},
    {"1.2.840.113549.1.5.6", HASH_MD5, CIPHER_RC2_128, 1},
    {"1.2.840.113549.1.5.10", HASH_SHA1, CIPHER_DES, 1},
    {"2.16.840.1.101.3.4.1.2", 0, CIPHER_AES128, 1},
    {"2.16.840.1.101.3.4.1.1", 0, CIPHER_AES128, 0},
    {"2.16.840.1.101.3.4.1.22", 0, CIPHER_AES192, 1},
    {"2.16.840.1.101.3.4.1.21", 0, CIPHER_AES192, 0},
    {"2.16.840.1.101.3.4.1.42", 0, CIPHER_AES256, 1},
    {"2.16.840.1.101.3.4.1.41", 0, CIPHER_AES256, 0},
    {"1.3.14.3.2.7", 0, CIPHER_DES, 1},
    {"1.3.14.3.2.6", 0, CIPHER_DES, 0},
    {"1.2.840.113549.3.7", 0, CIPHER_DES3_3KEY, 1},
};

// The row of a table whose oid equals the node's dotted text; null with *rc
// set when the node is no OID or the table does not know it.
template <typename Row, size_t N>
const Row* FindRow(const Row (&rows)[N], const DerNode* oid, ResultCode* rc) {
    char text[OID_TEXT_SIZE];
    *rc = DerNodeOidText(oid, text, sizeof text);
    if (*rc != 0) {
        // An OID too long for the text is none of the table's.
        if (*rc == RESULT_BUFFER_TOO_SMALL) *rc = RESULT_BAD_DATA;
        return nullptr;
    }
    for (const Row& row : rows) {
        if (std::strcmp(text, row.oid) == 0) return &row;
    }
    *rc = RESULT_BAD_DATA;
    return nullptr;
}

} // namespace

ResultCode OidGetKeyAndHash(const DerNode* oid, uint32_t* keyType, uint32_t* hashId) {
    if (!keyType || !hashId) return RESULT_INVALID_ARGUMENT;
    ResultCode rc = RESULT_OK;
    const KeyHashRow* row = FindRow(kKeyHash, oid, &rc);
    if (!row) return rc;
    *keyType = row->keyType;
    *hashId = row->hashId;
    return RESULT_OK;
}

ResultCode DerAlgIdKeyType(const DerNode* algorithm, uint32_t* keyType, uint32_t* hashId) {
    if (!keyType || !hashId) return RESULT_INVALID_ARGUMENT;
    if (!algorithm || algorithm->tag != DER_TAG_SEQUENCE || !algorithm->firstChild)
        return RESULT_BAD_DATA;
    uint32_t key = 0, hash = 0;
    ResultCode rc = OidGetKeyAndHash(algorithm->firstChild, &key, &hash);
    if (rc != 0) return rc;
    const DerNode* param = algorithm->firstChild->next;
    if (key == KEY_ECDSA && param && param->tag == DER_TAG_OID) {
        uint32_t curveHash = 0;
        rc = OidGetKeyAndHash(param, &key, &curveHash);
        if (rc != 0) return rc;
    }
    *keyType = key;
    *hashId = hash;
    return RESULT_OK;
}

ResultCode OidToCipherParams(const DerNode* oid, uint32_t* hashId, uint32_t* cipherId,
                             uint32_t* cbc) {
    if (!hashId || !cipherId || !cbc) return RESULT_INVALID_ARGUMENT;
    *cbc = 1;
    ResultCode rc = RESULT_OK;
    const CipherRow* row = FindRow(kCiphers, oid, &rc);
    if (!row) return rc;
    *hashId = row->hashId;
    *cipherId = row->cipherId;
    *cbc = row->cbc;
    return RESULT_OK;
}

uint32_t OidDumpHexBytes(const uint8_t* bytes, uint32_t size, char* out) {
    if (!bytes || !out) return 0;
    static const char kHex[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < size; ++i) {
        out[4 * i] = '\\';
        out[4 * i + 1] = 'x';
        out[4 * i + 2] = kHex[bytes[i] >> 4];
        out[4 * i + 3] = kHex[bytes[i] & 15];
    }
    out[4 * size] = 0;
    return 4 * size;
}

ResultCode OidTableDump(const char* path) {
    FILE* file = nullptr;
    ResultCode rc = FileOpenA(&file, path, "wt");
    if (rc != 0) return rc;
    for (const OidTableRow* row = OidTable; row->name[0]; ++row) {
        uint8_t der[OID_DER_MAX_SIZE];
        uint32_t size = 0;
        rc = OidTextToDer(row->text, der, &size);
        if (rc != 0) break;
        char line[256];
        std::memset(line, ' ', sizeof line);
        char hex[4 * OID_DER_MAX_SIZE + 1];
        OidDumpHexBytes(der, size, hex);
        char part[160];
        int n = std::snprintf(part, sizeof part, "{\"%s\",", row->name);
        std::memcpy(line, part, static_cast<size_t>(n));
        n = std::snprintf(part, sizeof part, "\"%s\",", row->text);
        std::memcpy(line + 48, part, static_cast<size_t>(n));
        n = std::snprintf(part, sizeof part, "\"%s\"},", hex);
        // The longest DER form needs 4 x 33 + 5 characters after column 96.
        const size_t room = sizeof line - 1 - 96;
        const size_t take = static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
        std::memcpy(line + 96, part, take);
        line[96 + take] = 0;
        if (std::fprintf(file, "%s\r\n", line) < 0) {
            rc = RESULT_SHORT_WRITE;
            break;
        }
    }
    FileClose(&file);
    return rc;
}
