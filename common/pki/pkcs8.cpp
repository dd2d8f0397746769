// PKCS#8 private keys (RSA, SM2 and EC keys on named or explicit curves) and
// CryptoAPI RSA key blobs to KeyBlobs.
#include <cstring>

#include "common/base/byte_reader.h"
#include "common/base/core.h"
#include "common/base/strings.h"
#include "common/crypto/ec.h"
#include "common/pki/keyenc.h"
#include "common/pki/oid.h"
#include "common/pki/pfx.h"
#include "common/pki/pfx_internal.h"

#ifndef NTE_BAD_DATA
#define NTE_BAD_DATA static_cast<ResultCode>(0x80090005u)
#define NTE_BAD_VER static_cast<ResultCode>(0x80090007u)
#define NTE_BAD_TYPE static_cast<ResultCode>(0x8009000Au)
#endif

using namespace pfx;

namespace {

const char kOidPrimeField[] = "1.2.840.10045.1.1";

// Big-endian content of an INTEGER or OCTET STRING node without its leading
// zero octets.
void Trimmed(const DerNode* n, const uint8_t** p, uint32_t* size) {
    *p = n->content;
    *size = n->length;
    while (*size > 0 && (*p)[0] == 0) {
        ++*p;
        --*size;
    }
}

bool IsPrimitive(const DerNode* n, uint16_t tag) {
    return n && n->tag == tag && !n->constructed && n->length > 0 && n->content;
}

// Explicit ECParameters of a prime curve to the curve type the library
// knows them by. Sizes come from the values themselves: a field element is
// as wide as the prime, the key as wide as the group order (the order can be
// wider than the field, as on secp224k1).
ResultCode ExplicitCurveType(const DerNode* params, uint32_t* keyType) {
    const DerNode* version = params->firstChild;
    const DerNode* field = version ? version->next : nullptr;
    const DerNode* curve = field ? field->next : nullptr;
    const DerNode* base = curve ? curve->next : nullptr;
    const DerNode* order = base ? base->next : nullptr;
    const DerNode* cofactor = order ? order->next : nullptr;
    if (!field || field->tag != DER_TAG_SEQUENCE || !field->firstChild) return RESULT_BAD_DATA;
    if (!OidIs(field->firstChild, kOidPrimeField)) return RESULT_UNSUPPORTED_ALGORITHM;
    const DerNode* prime = field->firstChild->next;
    if (!IsPrimitive(prime, DER_TAG_INTEGER)) return RESULT_BAD_DATA;
    const uint8_t* p = nullptr;
    uint32_t n = 0;
    Trimmed(prime, &p, &n);
    if (n < 1) return RESULT_BAD_DATA;
    if (n > (EC_HEX_FIELD_SIZE - 1) / 2) return RESULT_UNSUPPORTED_ALGORITHM;
    const DerNode* a = curve && curve->tag == DER_TAG_SEQUENCE ? curve->firstChild : nullptr;
    const DerNode* b = a ? a->next : nullptr;
    if (!a || !b || a->tag != DER_TAG_OCTET_STRING || b->tag != DER_TAG_OCTET_STRING ||
        a->length != n || b->length != n || !a->content || !b->content)
        return RESULT_BAD_DATA;
    if (!IsPrimitive(base, DER_TAG_OCTET_STRING) || base->length != 2 * n + 1 ||
        base->content[0] != 0x04)
        return RESULT_BAD_DATA;
    if (!IsPrimitive(order, DER_TAG_INTEGER) || (order->content[0] & 0x80)) return RESULT_BAD_DATA;
    const uint8_t* q = nullptr;
    uint32_t qn = 0;
    Trimmed(order, &q, &qn);
    if (qn < 1 || qn > 256) return RESULT_BAD_DATA;
    uint32_t cof = 1;
    if (cofactor) {
        if (!IsPrimitive(cofactor, DER_TAG_INTEGER) || cofactor->length != 1)
            return RESULT_BAD_DATA;
        cof = cofactor->content[0];
    }
    EcCurveParams rec;
    std::memset(&rec, 0, sizeof rec);
    uint32_t bits = qn * 8;
    for (uint8_t top = q[0]; !(top & 0x80); top = static_cast<uint8_t>(top << 1))
        --bits;
    rec.bits = static_cast<uint16_t>(bits);
    rec.bytes = static_cast<uint16_t>((bits + 7) / 8);
    rec.fieldType = 1;
    rec.cofactor = static_cast<uint8_t>(cof);
    HexEncodeUpper(p, n, rec.p);
    HexEncodeUpper(a->content, n, rec.a);
    HexEncodeUpper(b->content, n, rec.b);
    HexEncodeUpper(base->content + 1, n, rec.gx);
    HexEncodeUpper(base->content + 1 + n, n, rec.gy);
    HexEncodeUpper(q, qn, rec.order);
    EcKey* key = nullptr;
    if (EccKeyCreateExplicit(&rec, &key) != 0) return RESULT_UNSUPPORTED_ALGORITHM;
    uint32_t type = 0;
    const ResultCode rc = EccKeyExportExplicit(key, &type, nullptr);
    EccKeyDestroy(&key);
    if (rc != 0 || type == KEY_ECC_EXPLICIT || type == 0) return RESULT_UNSUPPORTED_ALGORITHM;
    *keyType = type;
    return RESULT_OK;
}

// ECPrivateKey { version, privateKey OCTET STRING, ... } of a known curve.
ResultCode EcPrivateToBlob(const uint8_t* der, uint32_t length, uint32_t type, KeyBlob* key) {
    const uint32_t c = type == KEY_SM2 ? KEY_BLOB_SM2_BYTES : EccKeyBytes(type);
    EcKey* ec = nullptr;
    if (c == 0 || c > KEY_BLOB_ECC_ROOM || EccKeyCreate(type, &ec) != 0)
        return RESULT_UNSUPPORTED_ALGORITHM;
    DerTree tree;
    ResultCode rc = DerDecode(der, length, tree.Out());
    const DerNode* root = tree.Get();
    const DerNode* d = root && root->tag == DER_TAG_SEQUENCE && root->firstChild
                           ? root->firstChild->next
                           : nullptr;
    if (rc == 0 && (!d || root->firstChild->tag != DER_TAG_INTEGER ||
                    !IsPrimitive(d, DER_TAG_OCTET_STRING) || d->length != c))
        rc = RESULT_BAD_DATA;
    uint8_t xy[2 * KEY_BLOB_ECC_ROOM];
    WipeOnExit wxy(xy, sizeof xy);
    if (rc == 0) rc = EccPublicFromPrivate(ec, d->content, xy);
    EccKeyDestroy(&ec);
    if (rc != 0) return rc;
    key->keyType = type;
    key->size = c;
    if (type == KEY_SM2) {
        std::memcpy(key->body.sm2.d, d->content, c);
        std::memcpy(key->body.sm2.x, xy, c);
        std::memcpy(key->body.sm2.y, xy + c, c);
    } else {
        std::memcpy(key->body.ecc.d, d->content, c);
        std::memcpy(key->body.ecc.x, xy, c);
        std::memcpy(key->body.ecc.y, xy + c, c);
    }
    return RESULT_OK;
}

// Reads n little-endian bytes into a big-endian field.
bool ReadReversed(ByteReader* r, uint32_t n, uint8_t* field) {
    const uint8_t* p = nullptr;
    if (!r->ReadBytes(n, &p)) return false;
    MemReverseCopy(p, field, n);
    return true;
}

} // namespace

ResultCode KeyBlobFromPkcs8Ec(const DerNode* algorithm, uint32_t* keyType) {
    if (!keyType) return RESULT_INVALID_ARGUMENT;
    if (!algorithm || algorithm->tag != DER_TAG_SEQUENCE || !algorithm->firstChild ||
        algorithm->firstChild->tag != DER_TAG_OID)
        return RESULT_BAD_DATA;
    uint32_t type = 0, hash = 0;
    ResultCode rc = OidGetKeyAndHash(algorithm->firstChild, &type, &hash);
    if (rc != 0) return rc;
    if (type == KEY_RSA) {
        *keyType = KEY_RSA;
        return RESULT_OK;
    }
    const DerNode* params = algorithm->firstChild->next;
    if (!params) return RESULT_BAD_DATA;
    if (params->tag == DER_TAG_OID) {
        rc = OidGetKeyAndHash(params, &type, &hash);
        if (rc != 0) return rc;
        if (type != KEY_SM2 && !(type & KEY_ECC)) return RESULT_UNSUPPORTED_ALGORITHM;
        *keyType = type;
        return RESULT_OK;
    }
    if (params->tag == DER_TAG_SEQUENCE) return ExplicitCurveType(params, keyType);
    return RESULT_BAD_DATA;
}

ResultCode KeyBlobFromPkcs8(const DerNode* privateKeyInfo, KeyBlob* key) {
    if (!key) return RESULT_INVALID_ARGUMENT;
    const DerNode* version = privateKeyInfo && privateKeyInfo->tag == DER_TAG_SEQUENCE
                                 ? privateKeyInfo->firstChild
                                 : nullptr;
    const DerNode* algorithm = version ? version->next : nullptr;
    const DerNode* privateKey = algorithm ? algorithm->next : nullptr;
    if (!version || version->tag != DER_TAG_INTEGER ||
        !IsPrimitive(privateKey, DER_TAG_OCTET_STRING))
        return RESULT_BAD_DATA;
    std::memset(key, 0, sizeof *key);
    uint32_t type = 0;
    ResultCode rc = KeyBlobFromPkcs8Ec(algorithm, &type);
    if (rc != 0) return rc;
    if (type == KEY_RSA) {
        // An RSAPrivateKey is a SEQUENCE; the RSA reader would take an
        // INTEGER as an SM2 scalar.
        if (privateKey->content[0] != DER_TAG_SEQUENCE) return RESULT_BAD_DATA;
        rc = KeyBlobFromRsaPrivateDer(privateKey->content, privateKey->length, key);
        return rc == RESULT_INVALID_ARGUMENT ? RESULT_BAD_DATA : rc;
    }
    return EcPrivateToBlob(privateKey->content, privateKey->length, type, key);
}

ResultCode KeyBlobFromPkcs8Bytes(const uint8_t* der, uint32_t length, KeyBlob* key) {
    if (!der || !length || !key) return RESULT_INVALID_ARGUMENT;
    DerTree tree;
    const ResultCode rc = DerDecode(der, length, tree.Out());
    if (rc != 0) return rc;
    return KeyBlobFromPkcs8(tree.Get(), key);
}

ResultCode KeyBlobFromEncryptedPkcs8Bytes(const uint8_t* der, uint32_t length, const char* password,
                                          KeyBlob* key) {
    if (!der || !length || !key) return RESULT_INVALID_ARGUMENT;
    DerTree tree;
    ResultCode rc = DerDecode(der, length, tree.Out());
    if (rc != 0) return rc;
    const DerNode* root = tree.Get();
    if (root->tag != DER_TAG_SEQUENCE || !root->firstChild ||
        root->firstChild->tag != DER_TAG_SEQUENCE)
        return RESULT_BAD_DATA;
    SecretBlock plain;
    uint8_t* out = nullptr;
    uint32_t outLength = 0;
    rc = PbeDecrypt(root->firstChild, password, &out, &outLength);
    if (rc != 0) return rc;
    // Adopt the block so that it is wiped when we are done.
    rc = plain.Allocate(outLength);
    if (rc == 0) std::memcpy(plain.Data(), out, outLength);
    MemSecureZero(out, outLength);
    MemFree(&out);
    if (rc != 0) return rc;
    return KeyBlobFromPkcs8Bytes(plain.Data(), plain.Size(), key);
}

ResultCode KeyBlobFromCapiBlob(const uint8_t* blob, uint32_t length, int isPrivate, KeyBlob* key) {
    if (!blob || !key) return RESULT_INVALID_ARGUMENT;
    std::memset(key, 0, sizeof *key);
    ByteReader r(blob, length);
    uint16_t reserved = 0;
    uint32_t alg = 0, magic = 0, bits = 0, exponent = 0;
    if (!r.Skip(2) || !r.ReadU16Le(&reserved) || !r.ReadU32Le(&alg)) return NTE_BAD_DATA;
    // Only RSA blobs carry a key this reader can take; anything else is
    // refused so that the caller can try another way.
    if (alg != 0x2400u && alg != 0xA400u) return NTE_BAD_TYPE;
    if (reserved != 0) return NTE_BAD_DATA;
    if (!r.ReadU32Le(&magic) || !r.ReadU32Le(&bits) || !r.ReadU32Le(&exponent)) return NTE_BAD_DATA;
    if (magic != (isPrivate ? 0x32415352u : 0x31415352u)) return NTE_BAD_DATA;
    if (bits == 0 || bits % 16 != 0 || bits > CAPI_MAX_KEY_BITS || exponent == 0)
        return NTE_BAD_DATA;
    const uint32_t size = bits / 8;
    const uint32_t half = size / 2;
    // modulus, then (private) five halves and the private exponent.
    const uint32_t needed = isPrivate ? size + 5 * half + size : size;
    if (r.Remaining() < needed) return NTE_BAD_DATA;
    RsaPrivateRecord& rec = key->body.rsa;
    uint32_t eLength = 4;
    while (eLength > 1 && (exponent >> (8 * (eLength - 1))) == 0)
        --eLength;
    for (uint32_t i = 0; i < eLength; ++i)
        rec.e[i] = static_cast<uint8_t>(exponent >> (8 * (eLength - 1 - i)));
    rec.exponentLength = eLength;
    bool ok = ReadReversed(&r, size, rec.n);
    if (isPrivate) {
        uint8_t* halves[5] = {rec.p, rec.q, rec.dp, rec.dq, rec.qinv};
        for (uint8_t* field : halves)
            ok = ok && ReadReversed(&r, half, field);
        ok = ok && ReadReversed(&r, size, rec.d);
    }
    if (!ok) {
        MemSecureZero(key, sizeof *key);
        return NTE_BAD_DATA;
    }
    key->keyType = KEY_RSA;
    key->size = size;
    return RESULT_OK;
}

ResultCode KeyBlobFromCapiExport(const uint8_t* blob, uint32_t length, KeyBlob* key) {
    if (!blob || !key) return RESULT_INVALID_ARGUMENT;
    std::memset(key, 0, sizeof *key);
    if (length < 2) return NTE_BAD_DATA;
    if (blob[1] != 2) return NTE_BAD_VER;
    if (blob[0] != 6 && blob[0] != 7) return NTE_BAD_TYPE;
    return KeyBlobFromCapiBlob(blob, length, blob[0] == 7, key);
}

int CertNameBlobsEqual(uint32_t length1, const uint8_t* bytes1, uint32_t length2,
                       const uint8_t* bytes2) {
    if (length1 != length2) return -1;
    if (length1 == 0) return 0;
    if (!bytes1 || !bytes2) return -1;
    return std::memcmp(bytes1, bytes2, length1) == 0 ? 0 : -1;
}
