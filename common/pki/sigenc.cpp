// ECDSA-Sig-Value, signature values, keyUsage and algorithm OIDs.
#include "common/pki/sigenc.h"

#include <cstring>

#include <openssl/ec.h>

#include "common/base/core.h"
#include "common/base/strings.h"
#include "common/crypto/digest.h"
#include "common/crypto/ec.h"
#include "common/pki/der_internal.h"
#include "common/pki/oid.h"

using der_internal::Header;

namespace {

// The INTEGER content at the front of r without one leading 00.
bool ReadSigInteger(ByteReader* r, const uint8_t** p, uint32_t* n) {
    Header h;
    ByteReader c;
    if (!der_internal::ReadTlv(r, &h, &c) || h.tag != DER_TAG_INTEGER) return false;
    uint32_t len = static_cast<uint32_t>(c.Remaining());
    const uint8_t* q = c.Data();
    if (len < 1 || len > EC_SIG_MAX_HALF + 1) return false;
    if (q[0] == 0 && len > 1) {
        ++q;
        --len;
    }
    // A 257-byte INTEGER without its leading zero does not fit a half.
    if (len > EC_SIG_MAX_HALF) return false;
    *p = q;
    *n = len;
    return true;
}

} // namespace

ResultCode EcSigEncodeDer(const uint8_t* raw, uint32_t rawLength, uint8_t* out,
                          uint32_t* outLength) {
    if (!outLength) return RESULT_INVALID_ARGUMENT;
    if (!raw || rawLength == 0 || rawLength % 2 || rawLength > EC_SIG_MAX_RAW)
        return RESULT_BAD_DATA;
    const uint32_t half = rawLength / 2;
    // Two INTEGERs of at most half + 1 content bytes with 3-byte headers,
    // and the SEQUENCE's 3-byte header.
    uint8_t work[EC_SIG_MAX_RAW + 16];
    uint32_t at = 4;
    at += DerWriteTlv(DER_TAG_INTEGER, raw, half, work + at);
    at += DerWriteTlv(DER_TAG_INTEGER, raw + half, half, work + at);
    const uint32_t content = at - 4;
    const uint32_t field = DerLengthField(content, 0, nullptr);
    const uint32_t start = 4 - 1 - field;
    work[start] = DER_TAG_SEQUENCE;
    DerLengthField(content, 0, work + start + 1);
    return BufCopyOut(work + start, at - start, out, outLength);
}

ResultCode EcSigRawToDer(const uint8_t* raw, uint32_t rawLength, uint8_t* out,
                         uint32_t* outLength) {
    return EcSigEncodeDer(raw, rawLength, out, outLength);
}

ResultCode EcSigDecodeDer(const uint8_t* der, uint32_t derLength, uint8_t* out,
                          uint32_t* outLength) {
    if (!outLength) return RESULT_INVALID_ARGUMENT;
    if (!der) return RESULT_BAD_DATA;
    ByteReader r(der, derLength);
    Header h;
    ByteReader seq;
    if (!der_internal::ReadTlv(&r, &h, &seq) || h.tag != DER_TAG_SEQUENCE || !r.AtEnd())
        return RESULT_BAD_DATA;
    const uint8_t *rp = nullptr, *sp = nullptr;
    uint32_t rn = 0, sn = 0;
    if (!ReadSigInteger(&seq, &rp, &rn) || !ReadSigInteger(&seq, &sp, &sn) || !seq.AtEnd())
        return RESULT_BAD_DATA;
    const uint32_t n = rn > sn ? rn : sn;
    uint8_t raw[2 * EC_SIG_MAX_HALF];
    std::memset(raw, 0, 2 * n);
    std::memcpy(raw + n - rn, rp, rn);
    std::memcpy(raw + 2 * n - sn, sp, sn);
    return BufCopyOut(raw, 2 * n, out, outLength);
}

ResultCode EcSigPadHalves(uint32_t halfSize, const uint8_t* raw, uint32_t rawLength, uint8_t* out,
                          uint32_t* outLength) {
    if (halfSize == 0 || !raw || !outLength) return RESULT_INVALID_ARGUMENT;
    if (rawLength == 0 || rawLength % 2 || rawLength / 2 > halfSize) return RESULT_BAD_DATA;
    uint32_t total = 0;
    if (!SizeMul<uint32_t>(halfSize, 2, &total)) return RESULT_BAD_DATA;
    if (!out) {
        *outLength = total;
        return RESULT_OK;
    }
    if (*outLength < total) {
        *outLength = total;
        return RESULT_BUFFER_TOO_SMALL;
    }
    const uint32_t half = rawLength / 2;
    // raw may be the caller's out: move the halves from the back first.
    std::memmove(out + 2 * halfSize - half, raw + half, half);
    std::memmove(out + halfSize - half, raw, half);
    std::memset(out + halfSize, 0, halfSize - half);
    std::memset(out, 0, halfSize - half);
    *outLength = total;
    return RESULT_OK;
}

ResultCode EcSigDerToFixed(const uint8_t* der, uint32_t derLength, uint32_t halfSize, uint8_t* out,
                           uint32_t* outLength) {
    if (!outLength || halfSize == 0) return RESULT_INVALID_ARGUMENT;
    uint8_t raw[2 * EC_SIG_MAX_HALF];
    uint32_t rawLength = sizeof raw;
    const ResultCode rc = EcSigDecodeDer(der, derLength, raw, &rawLength);
    if (rc != 0) return rc;
    return EcSigPadHalves(halfSize, raw, rawLength, out, outLength);
}

ResultCode EcSigDerToRaw(const uint8_t* der, uint32_t derLength, uint8_t* out,
                         uint32_t* outLength) {
    return EcSigDerToFixed(der, derLength, 32, out, outLength);
}

ResultCode DerSignatureValueToRaw(const DerNode* bits, uint32_t keyType, uint8_t* out,
                                  uint32_t* outLength) {
    if (!bits || !outLength) return RESULT_INVALID_ARGUMENT;
    uint8_t value[SIG_VALUE_MAX];
    uint32_t size = 0;
    ResultCode rc = DerBitStringBytes(bits, nullptr, &size);
    if (rc != 0) return rc;
    if (size > sizeof value) return RESULT_BAD_DATA;
    size = sizeof value;
    rc = DerBitStringBytes(bits, value, &size);
    if (rc != 0) return rc;
    if (keyType == KEY_RSA) return BufCopyOut(value, size, out, outLength);
    const uint32_t curveBytes = keyType == KEY_SM2 ? 32 : EccKeyBytes(keyType);
    if (curveBytes) return EcSigDerToFixed(value, size, curveBytes, out, outLength);
    return EcSigDecodeDer(value, size, out, outLength);
}

ResultCode DerKeyUsageToMask(const DerNode* extensions, uint16_t* mask) {
    if (!extensions || !mask) return RESULT_INVALID_ARGUMENT;
    if (extensions->tag != 0xA3) return RESULT_BAD_DATA;
    const DerNode* seq = extensions->firstChild;
    if (!seq) return RESULT_OK;
    if (seq->tag != DER_TAG_SEQUENCE || !seq->firstChild) return RESULT_BAD_DATA;
    for (const DerNode* ext = seq->firstChild; ext; ext = ext->next) {
        if (ext->tag != DER_TAG_SEQUENCE) return RESULT_BAD_DATA;
        DerNode* parts[3] = {};
        uint32_t count = 3;
        ResultCode rc = DerGetChildren(ext, parts, &count);
        if (rc != 0) return rc;
        if (count < 2) return RESULT_BAD_DATA;
        const DerNode* value = parts[count - 1];
        if (parts[0]->tag != DER_TAG_OID || value->tag != DER_TAG_OCTET_STRING)
            return RESULT_BAD_DATA;
        if (count == 3 && parts[1]->tag != DER_TAG_BOOLEAN) return RESULT_BAD_DATA;
        static const uint8_t kKeyUsage[3] = {0x55, 0x1D, 0x0F};
        if (parts[0]->length != 3 || std::memcmp(parts[0]->content, kKeyUsage, 3) != 0) continue;
        uint8_t bytes[2] = {0, 0};
        uint32_t size = sizeof bytes;
        rc = DerBitStringBytesFromDer(value->content, value->length, bytes, &size);
        if (rc != 0) return rc;
        auto reverse = [](uint8_t b) {
            uint8_t r = 0;
            for (int i = 0; i < 8; ++i)
                r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
            return r;
        };
        *mask = static_cast<uint16_t>(reverse(bytes[1]) << 8 | reverse(bytes[0]));
        return RESULT_OK;
    }
    return RESULT_OK;
}

namespace {

struct SigOidRow {
    uint32_t keyType; // KEY_RSA, KEY_SM2 or KEY_ECC for every curve type
    uint32_t hashId;
    const char* oid;
};

const SigOidRow kSigOids[] = {
    {KEY_RSA, 0, "1.2.840.113549.1.1.1"},
    {KEY_RSA, HASH_MD5, "1.2.840.113549.1.1.4"},
    {KEY_RSA, HASH_SHA1, "1.2.840.113549.1.1.5"},
    {KEY_RSA, HASH_SHA256, "1.2.840.113549.1.1.11"},
    {KEY_RSA, HASH_SHA384, "1.2.840.113549.1.1.12"},
    {KEY_RSA, HASH_SHA512, "1.2.840.113549.1.1.13"},
    {KEY_RSA, HASH_SM3, "1.2.156.10197.1.504"},
    {KEY_SM2, 0, "1.2.156.10197.1.301.1"},
    {KEY_SM2, HASH_SM3, "1.2.156.10197.1.501"},
    {KEY_ECC, 0, "1.2.840.10045.4.3"},
    {KEY_ECC, HASH_SHA1, "1.2.840.10045.4.1"},
    {KEY_ECC, HASH_SHA256, "1.2.840.10045.4.3.2"},
    {KEY_ECC, HASH_SHA384, "1.2.840.10045.4.3.3"},
    {KEY_ECC, HASH_SHA512, "1.2.840.10045.4.3.4"},
};

} // namespace

ResultCode CertSigAlgOid(uint32_t keyType, uint32_t hashId, char* out, uint32_t capacity) {
    if (!out || capacity == 0) return RESULT_INVALID_ARGUMENT;
    const uint32_t family = (keyType & KEY_ECC) ? KEY_ECC : keyType;
    if (family == KEY_RSA || family == KEY_SM2 || family == KEY_ECC) {
        for (const SigOidRow& r : kSigOids) {
            if (r.keyType == family && r.hashId == hashId) {
                StrCopyA(out, capacity, r.oid);
                return RESULT_OK;
            }
        }
        return RESULT_INVALID_ARGUMENT;
    }
    // The digest's own OID: the OBJECT IDENTIFIER inside its DigestInfo
    // prefix, which starts at the prefix's fifth byte.
    uint8_t prefix[HASH_DIGEST_INFO_PREFIX_MAX];
    const uint8_t n = HashDigestInfoPrefix(hashId, prefix);
    if (n < 6) return RESULT_NOT_FOUND;
    char text[OID_TEXT_SIZE];
    const uint32_t oidSize = 2u + prefix[5];
    if (4u + oidSize > n) return RESULT_NOT_FOUND;
    const ResultCode rc = OidDerToText(prefix + 4, oidSize, text, sizeof text);
    if (rc != 0) return RESULT_NOT_FOUND;
    StrCopyA(out, capacity, text);
    return RESULT_OK;
}
