// Keys between DER and KeyBlobs.
#include "common/pki/keyenc.h"

#include <cstring>

#include <openssl/ec.h>

#include "common/base/core.h"
#include "common/crypto/ec.h"
#include "common/pki/der_internal.h"
#include "common/pki/oid.h"
#include "common/pki/sigenc.h"

using der_internal::Header;
using der_internal::NodeHolder;

namespace {

const char kEcPublicKey[] = "1.2.840.10045.2.1";
const char kSm2Curve[] = "1.2.156.10197.1.301";

struct CurveOid {
    uint32_t type;
    const char* oid;
};
const CurveOid kCurves[] = {
    {KEY_ECC_P192, "1.2.840.10045.3.1.1"}, {KEY_ECC_P224, "1.3.132.0.33"},
    {KEY_ECC_P256, "1.2.840.10045.3.1.7"}, {KEY_ECC_P384, "1.3.132.0.34"},
    {KEY_ECC_P521, "1.3.132.0.35"},        {KEY_ECC_SECP192K1, "1.3.132.0.31"},
    {KEY_ECC_SECP224K1, "1.3.132.0.32"},   {KEY_ECC_SECP256K1, "1.3.132.0.10"},
};

// The INTEGER at the front of r without its leading zero octets; false for
// another tag or a number longer than limit.
bool ReadNumber(ByteReader* r, uint32_t limit, const uint8_t** p, uint32_t* n) {
    Header h;
    ByteReader c;
    if (!der_internal::ReadTlv(r, &h, &c) || h.tag != DER_TAG_INTEGER) return false;
    const uint8_t* q = c.Data();
    uint32_t len = static_cast<uint32_t>(c.Remaining());
    while (len > 0 && q[0] == 0) {
        ++q;
        --len;
    }
    if (len > limit) return false;
    *p = q;
    *n = len;
    return true;
}

// RSAPublicKey bytes (exactly length) into the blob's n and e.
ResultCode RsaPublicFromBytes(const uint8_t* bytes, uint32_t length, KeyBlob* key) {
    ByteReader r(bytes, length);
    Header h;
    ByteReader seq;
    if (!der_internal::ReadTlv(&r, &h, &seq) || h.tag != DER_TAG_SEQUENCE) return RESULT_BAD_DATA;
    const uint8_t *n = nullptr, *e = nullptr;
    uint32_t nLen = 0, eLen = 0;
    // Numbers above the blob's 512-byte fields are refused, not cut.
    if (!ReadNumber(&seq, RSA_MAX_MODULUS_BYTES, &n, &nLen) ||
        !ReadNumber(&seq, RSA_MAX_MODULUS_BYTES, &e, &eLen) || nLen == 0 || eLen == 0)
        return RESULT_BAD_DATA;
    key->keyType = KEY_RSA;
    key->size = nLen;
    std::memcpy(key->body.rsa.n, n, nLen);
    std::memcpy(key->body.rsa.e, e, eLen);
    key->body.rsa.exponentLength = eLen;
    return RESULT_OK;
}

// 04||x||y of c-byte coordinates.
ResultCode PointFromBytes(const uint8_t* bytes, uint32_t length, uint32_t c, uint8_t* x,
                          uint8_t* y) {
    if (c == 0 || length != 2 * c + 1 || bytes[0] != 0x04) return RESULT_BAD_DATA;
    std::memcpy(x, bytes + 1, c);
    std::memcpy(y, bytes + 1 + c, c);
    return RESULT_OK;
}

// Writes INTEGERs of the given numbers inside a SEQUENCE into out (room
// bytes); returns the size or 0.
uint32_t WriteIntegerSequence(const uint8_t* const* numbers, const uint32_t* sizes, uint32_t count,
                              uint8_t* out, uint32_t room) {
    uint32_t content = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t n = DerWriteTlvSize(DER_TAG_INTEGER, numbers[i], sizes[i]);
        if (n == 0 || !SizeAdd(content, n, &content)) return 0;
    }
    const uint32_t field = DerLengthField(content, 0, nullptr);
    if (content > room || 1 + field > room - content) return 0;
    out[0] = DER_TAG_SEQUENCE;
    uint32_t at = 1 + DerLengthField(content, 0, out + 1);
    for (uint32_t i = 0; i < count; ++i)
        at += DerWriteTlv(DER_TAG_INTEGER, numbers[i], sizes[i], out + at);
    return at;
}

// An RSA blob whose modulus and exponent lengths fit their fields.
bool RsaSizesUsable(const KeyBlob* key) {
    const RsaPrivateRecord& r = key->body.rsa;
    return key->size > 0 && key->size <= RSA_MAX_MODULUS_BYTES && r.exponentLength > 0 &&
           r.exponentLength <= RSA_MAX_MODULUS_BYTES;
}

} // namespace

ResultCode EcCurveOidByType(uint32_t curveType, char* out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    for (const CurveOid& c : kCurves) {
        if (c.type == curveType) {
            std::memcpy(out, c.oid, std::strlen(c.oid) + 1);
            return RESULT_OK;
        }
    }
    return RESULT_INVALID_ARGUMENT;
}

ResultCode DerBuildSpki(uint32_t keyType, uint32_t hashId, DerNode** algorithm) {
    if (!algorithm) return RESULT_INVALID_ARGUMENT;
    char oid[OID_TEXT_SIZE];
    const char* algOid = kEcPublicKey;
    const char* paramOid = nullptr;
    ResultCode rc = RESULT_OK;
    if (keyType == KEY_RSA) {
        rc = CertSigAlgOid(KEY_RSA, hashId, oid, sizeof oid);
        if (rc != 0) return rc;
        algOid = oid;
    } else if (keyType == KEY_SM2) {
        paramOid = kSm2Curve;
    } else {
        rc = EcCurveOidByType(keyType, oid);
        if (rc != 0) return rc;
        paramOid = oid;
    }
    NodeHolder param;
    if (paramOid) {
        rc = DerNewOid(paramOid, param.out());
        if (rc != 0) return rc;
    }
    DerNode* seq = nullptr;
    rc = DerNewAlgorithmId(algOid, param.get(), &seq);
    if (rc != 0) {
        DerNodeFree(seq);
        return rc;
    }
    param.release();
    *algorithm = seq;
    return RESULT_OK;
}

ResultCode DerBuildPublicKey(const KeyBlob* key, DerNode** node) {
    if (!key || !node) return RESULT_INVALID_ARGUMENT;
    if (key->keyType == KEY_RSA) {
        const RsaPrivateRecord& r = key->body.rsa;
        if (!RsaSizesUsable(key)) return RESULT_INVALID_ARGUMENT;
        NodeHolder seq, n, e;
        ResultCode rc = DerNewSequence(seq.out());
        if (rc == 0) rc = DerNewInteger(r.n, key->size, n.out());
        if (rc == 0) rc = DerNewInteger(r.e, r.exponentLength, e.out());
        if (rc == 0) rc = der_internal::AppendOrFree(seq.get(), n.release());
        if (rc == 0) rc = der_internal::AppendOrFree(seq.get(), e.release());
        if (rc != 0) return rc;
        *node = seq.release();
        return RESULT_OK;
    }
    const uint8_t* x = nullptr;
    const uint8_t* y = nullptr;
    uint32_t c = 0;
    if (key->keyType == KEY_SM2) {
        x = key->body.sm2.x, y = key->body.sm2.y, c = KEY_BLOB_SM2_BYTES;
    } else if (key->keyType & KEY_ECC) {
        if (key->size == 0 || key->size > KEY_BLOB_ECC_ROOM) return RESULT_INVALID_ARGUMENT;
        x = key->body.ecc.x, y = key->body.ecc.y, c = key->size;
    } else {
        return RESULT_INVALID_ARGUMENT;
    }
    uint8_t point[1 + 2 * KEY_BLOB_ECC_ROOM];
    point[0] = 0x04;
    std::memcpy(point + 1, x, c);
    std::memcpy(point + 1 + c, y, c);
    return DerNewBitString(point, 1 + 2 * c, node);
}

ResultCode KeyBlobFromPublicBytes(const uint8_t* bytes, uint32_t length, uint32_t keyType,
                                  KeyBlob* key) {
    if (!bytes || length == 0 || !key) return RESULT_INVALID_ARGUMENT;
    std::memset(key, 0, sizeof(*key));
    if (keyType == KEY_SM2) {
        const ResultCode rc =
            PointFromBytes(bytes, length, KEY_BLOB_SM2_BYTES, key->body.sm2.x, key->body.sm2.y);
        if (rc != 0) return rc;
        key->keyType = KEY_SM2;
        key->size = KEY_BLOB_SM2_BYTES;
        return RESULT_OK;
    }
    if (keyType & KEY_ECC) {
        const uint32_t c = EccKeyBytes(keyType);
        if (c == 0 || c > KEY_BLOB_ECC_ROOM) return RESULT_BAD_DATA;
        const ResultCode rc = PointFromBytes(bytes, length, c, key->body.ecc.x, key->body.ecc.y);
        if (rc != 0) return rc;
        key->keyType = keyType;
        key->size = c;
        return RESULT_OK;
    }
    if (keyType == KEY_RSA) return RsaPublicFromBytes(bytes, length, key);
    return RESULT_BAD_DATA;
}

ResultCode KeyBlobFromPublicDer(const uint8_t* bytes, uint32_t length, KeyBlob* key) {
    if (!bytes || length == 0 || !key) return RESULT_INVALID_ARGUMENT;
    std::memset(key, 0, sizeof(*key));
    const uint32_t total = DerTlvTotalLength(bytes, length, nullptr);
    if (length == 1 + 2 * KEY_BLOB_SM2_BYTES || total != length)
        return KeyBlobFromPublicBytes(bytes, length, KEY_SM2, key);
    if (bytes[0] != DER_TAG_SEQUENCE) return RESULT_BAD_DATA;
    return RsaPublicFromBytes(bytes, length, key);
}

ResultCode KeyBlobFromPublicKeyBits(const DerNode* bitString, uint32_t keyType, KeyBlob* key) {
    if (!bitString || !key) return RESULT_INVALID_ARGUMENT;
    uint8_t bits[SPKI_MAX_KEY_BITS];
    uint32_t size = 0;
    ResultCode rc = DerBitStringBytes(bitString, nullptr, &size);
    if (rc != 0) return rc;
    if (size == 0 || size > sizeof bits) return RESULT_BAD_DATA;
    rc = DerBitStringBytes(bitString, bits, &size);
    if (rc != 0) return rc;
    return KeyBlobFromPublicBytes(bits, size, keyType, key);
}

ResultCode KeyBlobFromSpki(const DerNode* spki, KeyBlob* key) {
    if (!spki || !key) return RESULT_INVALID_ARGUMENT;
    if (spki->tag != DER_TAG_SEQUENCE) return RESULT_BAD_DATA;
    DerNode* parts[2] = {};
    uint32_t count = 2;
    ResultCode rc = DerGetChildren(spki, parts, &count);
    if (rc != 0) return rc;
    if (count < 2) return RESULT_BAD_DATA;
    uint32_t keyType = 0, hash = 0;
    rc = DerAlgIdKeyType(parts[0], &keyType, &hash);
    if (rc != 0) return rc;
    rc = KeyBlobFromPublicKeyBits(parts[1], keyType, key);
    if (rc != 0) return rc;
    return key->keyType == keyType ? RESULT_OK : RESULT_BAD_DATA;
}

ResultCode SpkiKeyType(const DerNode* algorithm, uint32_t* keyType) {
    if (!algorithm || !keyType) return RESULT_INVALID_ARGUMENT;
    if (algorithm->tag != DER_TAG_SEQUENCE || !algorithm->firstChild) return RESULT_BAD_DATA;
    uint32_t type = 0, hash = 0;
    ResultCode rc = OidGetKeyAndHash(algorithm->firstChild, &type, &hash);
    if (rc != 0) return rc;
    if (type == KEY_ECDSA) {
        const DerNode* param = algorithm->firstChild->next;
        if (!param) return RESULT_BAD_DATA;
        rc = OidGetKeyAndHash(param, &type, &hash);
        if (rc != 0) return rc;
    }
    *keyType = type;
    return RESULT_OK;
}

ResultCode SpkiKeyTypeOfBytes(const uint8_t* der, uint32_t length, uint32_t* keyType) {
    if (!der || !keyType) return RESULT_INVALID_ARGUMENT;
    ByteReader r(der, length);
    Header h;
    ByteReader c;
    ByteReader start = r;
    if (!der_internal::ReadTlv(&r, &h, &c) || h.tag != DER_TAG_SEQUENCE) return RESULT_BAD_DATA;
    const uint32_t tlv = static_cast<uint32_t>(start.Remaining() - r.Remaining());
    DerNode* alg = nullptr;
    ResultCode rc = DerDecode(der, tlv, &alg);
    if (rc != 0) return rc;
    rc = SpkiKeyType(alg, keyType);
    DerNodeFree(alg);
    return rc;
}

ResultCode KeyBlobFromSpkiBytes(const uint8_t* der, uint32_t length, KeyBlob* key) {
    if (!der || length == 0 || !key) return RESULT_INVALID_ARGUMENT;
    ByteReader r(der, length);
    Header h;
    ByteReader spki;
    if (!der_internal::ReadTlv(&r, &h, &spki) || h.tag != DER_TAG_SEQUENCE || !r.AtEnd())
        return RESULT_BAD_DATA;
    uint32_t keyType = 0;
    ResultCode rc =
        SpkiKeyTypeOfBytes(spki.Data(), static_cast<uint32_t>(spki.Remaining()), &keyType);
    if (rc != 0) return rc;
    ByteReader alg;
    if (!der_internal::ReadTlv(&spki, &h, &alg)) return RESULT_BAD_DATA;
    ByteReader bits;
    if (!der_internal::ReadTlv(&spki, &h, &bits) || h.tag != DER_TAG_BIT_STRING || !spki.AtEnd())
        return RESULT_BAD_DATA;
    uint8_t key_bytes[SPKI_MAX_KEY_BYTES];
    uint32_t size = sizeof key_bytes;
    rc = DerBitStringUnpack(bits.Data(), static_cast<uint32_t>(bits.Remaining()), key_bytes, &size);
    if (rc == RESULT_BUFFER_TOO_SMALL) return RESULT_BAD_DATA;
    if (rc != 0) return rc;
    if (size == 0) return RESULT_BAD_DATA;
    return KeyBlobFromPublicBytes(key_bytes, size, keyType, key);
}

ResultCode KeyBlobPublicToDer(const KeyBlob* key, uint8_t* out, uint32_t* outLength) {
    if (!key || !outLength) return RESULT_INVALID_ARGUMENT;
    uint8_t work[2048];
    uint32_t size = 0;
    if (key->keyType == KEY_RSA) {
        const RsaPrivateRecord& r = key->body.rsa;
        if (!RsaSizesUsable(key)) return RESULT_INVALID_ARGUMENT;
        const uint8_t* numbers[2] = {r.n, r.e};
        const uint32_t sizes[2] = {key->size, r.exponentLength};
        size = WriteIntegerSequence(numbers, sizes, 2, work, sizeof work);
        if (size == 0) return RESULT_INVALID_ARGUMENT;
    } else if (key->keyType == KEY_SM2 || (key->keyType & KEY_ECC)) {
        const bool sm2 = key->keyType == KEY_SM2;
        const uint32_t c = sm2 ? KEY_BLOB_SM2_BYTES : key->size;
        if (c == 0 || c > KEY_BLOB_ECC_ROOM) return RESULT_INVALID_ARGUMENT;
        work[0] = 0x04;
        std::memcpy(work + 1, sm2 ? key->body.sm2.x : key->body.ecc.x, c);
        std::memcpy(work + 1 + c, sm2 ? key->body.sm2.y : key->body.ecc.y, c);
        size = 1 + 2 * c;
    } else {
        return RESULT_INVALID_ARGUMENT;
    }
    return BufCopyOut(work, size, out, outLength);
}

ResultCode KeyBlobRsaPrivateToDer(const KeyBlob* key, uint8_t* out, uint32_t* outLength) {
    if (!key || !outLength) return RESULT_INVALID_ARGUMENT;
    uint8_t work[4096];
    uint32_t size = 0;
    if (key->keyType == KEY_RSA) {
        const RsaPrivateRecord& r = key->body.rsa;
        const uint32_t m = key->size, h = key->size / 2;
        if (!RsaSizesUsable(key)) return RESULT_INVALID_ARGUMENT;
        const uint8_t zero = 0;
        const uint8_t* numbers[9] = {&zero, r.n, r.e, r.d, r.p, r.q, r.dp, r.dq, r.qinv};
        const uint32_t sizes[9] = {1, m, r.exponentLength, m, h, h, h, h, h};
        size = WriteIntegerSequence(numbers, sizes, 9, work, sizeof work);
        if (size == 0) return RESULT_INVALID_ARGUMENT;
    } else if (key->keyType == KEY_SM2) {
        size = DerWriteTlv(DER_TAG_INTEGER, key->body.sm2.d, KEY_BLOB_SM2_BYTES, work);
    } else {
        return RESULT_INVALID_ARGUMENT;
    }
    const ResultCode rc = BufCopyOut(work, size, out, outLength);
    MemSecureZero(work, sizeof work);
    return rc;
}

namespace {

// The INTEGER at the front of r, right-aligned with zeros in front into
// width bytes of field; false when it is longer.
bool ReadPadded(ByteReader* r, uint8_t* field, uint32_t width) {
    const uint8_t* p = nullptr;
    uint32_t n = 0;
    if (!ReadNumber(r, width, &p, &n)) return false;
    std::memset(field, 0, width - n);
    std::memcpy(field + width - n, p, n);
    return true;
}

} // namespace

ResultCode KeyBlobFromRsaPrivateDer(const uint8_t* der, uint32_t length, KeyBlob* key) {
    if (!der || length == 0 || !key) return RESULT_INVALID_ARGUMENT;
    ByteReader r(der, length);
    Header h;
    ByteReader c;
    if (!der_internal::ReadTlv(&r, &h, &c)) return RESULT_BAD_DATA;
    if (h.tag == DER_TAG_INTEGER) {
        const uint8_t* p = c.Data();
        uint32_t n = static_cast<uint32_t>(c.Remaining());
        if (n > 0 && p[0] == 0) {
            ++p;
            --n;
        }
        // A scalar longer than the 32-byte field is refused, not cut.
        if (n > KEY_BLOB_SM2_BYTES) return RESULT_BAD_DATA;
        key->keyType = KEY_SM2;
        key->size = KEY_BLOB_SM2_BYTES;
        std::memset(key->body.sm2.d, 0, KEY_BLOB_SM2_BYTES);
        std::memcpy(key->body.sm2.d + KEY_BLOB_SM2_BYTES - n, p, n);
        return RESULT_OK;
    }
    if (h.tag != DER_TAG_SEQUENCE) return RESULT_BAD_DATA;
    RsaPrivateRecord& rec = key->body.rsa;
    key->keyType = KEY_RSA;
    ByteReader version;
    if (!der_internal::ReadTlv(&c, &h, &version) || h.tag != DER_TAG_INTEGER)
        return RESULT_BAD_DATA;
    const uint8_t *n = nullptr, *e = nullptr;
    uint32_t nLen = 0, eLen = 0;
    if (!ReadNumber(&c, RSA_MAX_MODULUS_BYTES, &n, &nLen) || nLen == 0) return RESULT_BAD_DATA;
    std::memcpy(rec.n, n, nLen);
    key->size = nLen;
    if (!ReadNumber(&c, RSA_MAX_MODULUS_BYTES, &e, &eLen)) return RESULT_BAD_DATA;
    std::memcpy(rec.e, e, eLen);
    rec.exponentLength = eLen;
    if (!ReadPadded(&c, rec.d, nLen)) return RESULT_BAD_DATA;
    const uint32_t half = nLen / 2;
    uint8_t* halves[5] = {rec.p, rec.q, rec.dp, rec.dq, rec.qinv};
    for (uint8_t* field : halves) {
        if (half > RSA_MAX_HALF_BYTES || !ReadPadded(&c, field, half)) return RESULT_BAD_DATA;
    }
    return RESULT_OK;
}

namespace keyenc_internal {

ResultCode BuildSpkiNode(const KeyBlob* key, DerNode** spki) {
    if (!key || !spki) return RESULT_INVALID_ARGUMENT;
    NodeHolder seq, alg, bits;
    ResultCode rc = DerNewSequence(seq.out());
    if (rc == 0) rc = DerBuildSpki(key->keyType, 0, alg.out());
    if (rc == 0) rc = DerBuildPublicKey(key, bits.out());
    if (rc != 0) return rc;
    if (key->keyType == KEY_RSA) {
        // The RSAPublicKey goes into the BIT STRING as its encoding.
        uint8_t* rsa = nullptr;
        uint32_t rsaSize = 0;
        rc = der_internal::EncodeAlloc(bits.get(), &rsa, &rsaSize);
        if (rc != 0) return rc;
        rc = DerNewBitString(rsa, rsaSize, bits.out());
        MemFree(&rsa);
        if (rc != 0) return rc;
    }
    rc = der_internal::AppendOrFree(seq.get(), alg.release());
    if (rc == 0) rc = der_internal::AppendOrFree(seq.get(), bits.release());
    if (rc != 0) return rc;
    *spki = seq.release();
    return RESULT_OK;
}

} // namespace keyenc_internal
