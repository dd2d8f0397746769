// Certificate issuing: the process's issuer, the TBSCertificate builder and
// its signature.
#include <cstdio>
#include <cstring>

#include <openssl/ec.h>

#include "common/base/core.h"
#include "common/base/time.h"
#include "common/crypto/digest.h"
#include "common/crypto/ec.h"
#include "common/pki/der_internal.h"
#include "common/pki/keyenc.h"
#include "common/pki/keyenc_internal.h"
#include "common/pki/name.h"
#include "common/pki/oid.h"
#include "common/pki/sigenc.h"
#include "common/pki/x509.h"
#include "common/pki/x509_internal.h"

using der_internal::AppendOrFree;
using der_internal::NodeHolder;

namespace {

struct IssuerState {
    KeyBlob key;
    char name[CERT_ISSUER_TEXT_MAX + 1];
    uint32_t length;
};
IssuerState g_issuer;

bool IsLeapYear(uint32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The signature algorithm and hash of an issuer key; false for a type that
// cannot sign certificates.
bool IssuerAlgorithm(uint32_t keyType, const char** oid, uint32_t* hashId) {
    if (keyType == KEY_RSA) {
        *oid = "1.2.840.113549.1.1.11";
        *hashId = HASH_SHA256;
    } else if (keyType == KEY_SM2) {
        *oid = "1.2.156.10197.1.501";
        *hashId = HASH_SM3;
    } else if ((keyType & KEY_ECC)) {
        *oid = "1.2.840.10045.4.3.2";
        *hashId = HASH_SHA256;
    } else {
        return false;
    }
    return true;
}

bool HasPrivateValue(const KeyBlob& key) {
    const uint8_t* d = nullptr;
    uint32_t n = 0;
    if (key.keyType == KEY_RSA) {
        d = key.body.rsa.d, n = key.size;
    } else if (key.keyType == KEY_SM2) {
        d = key.body.sm2.d, n = KEY_BLOB_SM2_BYTES;
    } else {
        d = key.body.ecc.d, n = key.size;
    }
    if (n == 0 || n > RSA_MAX_MODULUS_BYTES) return false;
    for (uint32_t i = 0; i < n; ++i) {
        if (d[i]) return true;
    }
    return false;
}

ResultCode NewExtension(const char* oid, const uint8_t* value, uint32_t size, DerNode** ext) {
    NodeHolder seq, id, octets;
    ResultCode rc = DerNewSequence(seq.out());
    if (rc == 0) rc = DerNewOid(oid, id.out());
    if (rc == 0) rc = DerNewOctetString(value, size, octets.out());
    if (rc == 0) rc = der_internal::AppendOrFree(seq.get(), id.release());
    if (rc == 0) rc = der_internal::AppendOrFree(seq.get(), octets.release());
    if (rc != 0) return rc;
    *ext = seq.release();
    return RESULT_OK;
}

// A node made from DER bytes (a Name given by the caller).
ResultCode NodeFromDer(const uint8_t* der, uint32_t length, DerNode** node) {
    return DerDecode(der, length, node);
}

} // namespace

namespace x509_internal {

ResultCode BuildValidity(const DateRecord& now, DerNode** validity) {
    DateRecord end = now;
    end.year = static_cast<uint16_t>(now.year + 30);
    if (end.month == 2 && end.day == 29 && !IsLeapYear(end.year)) {
        end.month = 3;
        end.day = 1;
    }
    const bool generalized = now.year >= 2050 || end.year >= 2050;
    char a[32], b[32];
    auto format = [&](const DateRecord& d, char* out) {
        if (generalized)
            std::snprintf(out, 32, "%04d%02d%02d%02d%02d%02dZ", d.year, d.month, d.day, d.hour,
                          d.minute, d.second);
        else
            std::snprintf(out, 32, "%02d%02d%02d%02d%02d%02dZ", d.year % 100, d.month, d.day,
                          d.hour, d.minute, d.second);
    };
    format(now, a);
    format(end, b);
    NodeHolder seq, from, to;
    ResultCode rc = DerNewSequence(seq.out());
    if (rc == 0)
        rc = generalized ? DerNewGeneralizedTime(a, from.out()) : DerNewUtcTime(a, from.out());
    if (rc == 0) rc = generalized ? DerNewGeneralizedTime(b, to.out()) : DerNewUtcTime(b, to.out());
    if (rc == 0) rc = der_internal::AppendOrFree(seq.get(), from.release());
    if (rc == 0) rc = der_internal::AppendOrFree(seq.get(), to.release());
    if (rc != 0) return rc;
    *validity = seq.release();
    return RESULT_OK;
}

ResultCode BuildSerial(const uint8_t* subjectName, uint32_t length, DerNode** serial) {
    uint8_t md5[16];
    if (HashData(HASH_MD5, subjectName, length, md5) != 16) return RESULT_BAD_DATA;
    const uint32_t v = static_cast<uint32_t>(md5[0]) | static_cast<uint32_t>(md5[1]) << 8 |
                       static_cast<uint32_t>(md5[2]) << 16 | static_cast<uint32_t>(md5[3]) << 24;
    return DerNewIntegerU32(v, serial);
}

const uint8_t* KeyUsageFor(uint32_t certType) {
    static const uint8_t kType1[4] = {0x03, 0x02, 0x03, 0x38};
    static const uint8_t kType2[4] = {0x03, 0x02, 0x04, 0xC0};
    static const uint8_t kType3[4] = {0x03, 0x02, 0x03, 0xF8};
    static const uint8_t kOther[4] = {0x03, 0x02, 0x00, 0xF8};
    return certType == 1 ? kType1 : certType == 2 ? kType2 : certType == 3 ? kType3 : kOther;
}

ResultCode BuildTbsAt(const KeyBlob* issuerKey, const uint8_t* issuerNameDer,
                      uint32_t issuerNameLength, const KeyBlob* subjectKey,
                      const uint8_t* subjectNameDer, uint32_t subjectNameLength, uint32_t certType,
                      const DateRecord& now, uint8_t* out, uint32_t* outLength) {
    if (!issuerKey || issuerKey->keyType == 0 || !issuerNameDer || issuerNameLength == 0 ||
        !subjectKey || !subjectNameDer || subjectNameLength == 0 || !out || !outLength)
        return RESULT_INVALID_ARGUMENT;
    const char* algOid = nullptr;
    uint32_t hashId = 0;
    if (!IssuerAlgorithm(issuerKey->keyType, &algOid, &hashId)) return RESULT_INVALID_ARGUMENT;

    NodeHolder tbs;
    ResultCode rc = DerNewSequence(tbs.out());
    // version [0] INTEGER 2
    DerNode* node = nullptr;
    if (rc == 0) rc = DerNewIntegerU32(2, &node);
    if (rc == 0 && (rc = DerWrapOne(0xA0, &node)) != 0) DerNodeRelease(&node);
    if (rc == 0) rc = AppendOrFree(tbs.get(), node);
    if (rc == 0) rc = BuildSerial(subjectNameDer, subjectNameLength, &node);
    if (rc == 0) rc = AppendOrFree(tbs.get(), node);
    if (rc == 0) {
        node = nullptr;
        rc = DerNewAlgorithmId(algOid, nullptr, &node);
        if (rc == 0)
            rc = AppendOrFree(tbs.get(), node);
        else
            DerNodeFree(node);
    }
    if (rc == 0) rc = NodeFromDer(issuerNameDer, issuerNameLength, &node);
    if (rc == 0) rc = AppendOrFree(tbs.get(), node);
    if (rc == 0) rc = BuildValidity(now, &node);
    if (rc == 0) rc = AppendOrFree(tbs.get(), node);
    if (rc == 0) rc = NodeFromDer(subjectNameDer, subjectNameLength, &node);
    if (rc == 0) rc = AppendOrFree(tbs.get(), node);
    if (rc != 0) return rc;

    // subjectPublicKeyInfo, and the subjectKeyIdentifier: SHA-1 of its
    // subjectPublicKey bits.
    NodeHolder spki;
    rc = keyenc_internal::BuildSpkiNode(subjectKey, spki.out());
    if (rc != 0) return rc;
    const DerNode* keyBits = spki.get()->firstChild->next;
    uint8_t ski[22] = {0x04, 0x14};
    if (HashData(HASH_SHA1, keyBits->content + 1, keyBits->length - 1, ski + 2) != 20)
        return RESULT_BAD_DATA;
    rc = der_internal::AppendOrFree(tbs.get(), spki.release());
    if (rc != 0) return rc;

    // extensions [3] { SEQUENCE { keyUsage, subjectKeyIdentifier } }
    NodeHolder exts;
    rc = DerNewSequence(exts.out());
    if (rc == 0) rc = NewExtension("2.5.29.15", KeyUsageFor(certType), 4, &node);
    if (rc == 0) rc = AppendOrFree(exts.get(), node);
    if (rc == 0) rc = NewExtension("2.5.29.14", ski, sizeof ski, &node);
    if (rc == 0) rc = AppendOrFree(exts.get(), node);
    if (rc != 0) return rc;
    node = exts.release();
    rc = DerWrapOne(0xA3, &node);
    if (rc != 0) {
        DerNodeFree(node);
        return rc;
    }
    rc = AppendOrFree(tbs.get(), node);
    if (rc != 0) return rc;

    // Sign the encoded TBSCertificate.
    uint8_t* tbsDer = nullptr;
    uint32_t tbsSize = 0;
    rc = der_internal::EncodeAlloc(tbs.get(), &tbsDer, &tbsSize);
    if (rc != 0) return rc;
    uint8_t sig[4096];
    uint32_t sigSize = sizeof sig;
    rc = KeyBlobSign(issuerKey, hashId, tbsDer, tbsSize, sig, &sigSize);
    MemFree(&tbsDer);
    if (rc != 0) return rc;
    if (sigSize > sizeof sig) return RESULT_BAD_DATA;
    if (issuerKey->keyType == KEY_SM2 || (issuerKey->keyType & KEY_ECC)) {
        uint8_t ecdsa[528];
        uint32_t ecdsaSize = sizeof ecdsa;
        rc = EcSigEncodeDer(sig, sigSize, ecdsa, &ecdsaSize);
        if (rc != 0) return rc;
        std::memcpy(sig, ecdsa, ecdsaSize);
        sigSize = ecdsaSize;
    }

    NodeHolder cert, certAlg, bits;
    rc = DerNewSequence(cert.out());
    if (rc == 0) rc = DerNewAlgorithmId(algOid, nullptr, certAlg.out());
    if (rc == 0) rc = DerNewBitString(sig, sigSize, bits.out());
    if (rc == 0) rc = der_internal::AppendOrFree(cert.get(), tbs.release());
    if (rc == 0) rc = der_internal::AppendOrFree(cert.get(), certAlg.release());
    if (rc == 0) rc = der_internal::AppendOrFree(cert.get(), bits.release());
    if (rc != 0) return rc;
    uint32_t size = 0;
    rc = DerEncode(cert.get(), nullptr, &size);
    if (rc != 0) return rc;
    // A certificate larger than the caller's buffer is refused whole.
    if (*outLength < size) {
        *outLength = size;
        return RESULT_BUFFER_TOO_SMALL;
    }
    rc = DerEncode(cert.get(), out, &size);
    if (rc != 0) return rc;
    *outLength = size;
    return RESULT_OK;
}

} // namespace x509_internal

ResultCode CertBuildTbs(const KeyBlob* issuerKey, const uint8_t* issuerNameDer,
                        uint32_t issuerNameLength, const KeyBlob* subjectKey,
                        const uint8_t* subjectNameDer, uint32_t subjectNameLength,
                        uint32_t certType, uint8_t* out, uint32_t* outLength) {
    DateRecord now{};
    const ResultCode rc = x509_internal::NowUtc(&now);
    if (rc != 0) return rc;
    return x509_internal::BuildTbsAt(issuerKey, issuerNameDer, issuerNameLength, subjectKey,
                                     subjectNameDer, subjectNameLength, certType, now, out,
                                     outLength);
}

ResultCode CertSetIssuer(const KeyBlob* issuerKey, const char* issuerDnText, uint32_t textLength) {
    if (!issuerKey || !issuerDnText) return RESULT_INVALID_ARGUMENT;
    const size_t full = std::strlen(issuerDnText);
    // A length shorter than the text, an empty or an over-long text would
    // leave an issuer that CertIssue cannot use: refuse it here, where the
    // caller can still see why.
    if (full == 0 || textLength < full || full > CERT_ISSUER_TEXT_MAX)
        return RESULT_INVALID_ARGUMENT;
    const char* oid = nullptr;
    uint32_t hashId = 0;
    if (!IssuerAlgorithm(issuerKey->keyType, &oid, &hashId) || !HasPrivateValue(*issuerKey))
        return RESULT_INVALID_ARGUMENT;
    if ((issuerKey->keyType & KEY_ECC) && EccKeyBytes(issuerKey->keyType) != issuerKey->size)
        return RESULT_INVALID_ARGUMENT;
    uint32_t nameSize = 0;
    if (DnTextToDer(issuerDnText, nullptr, &nameSize) != 0 || nameSize <= 2)
        return RESULT_INVALID_ARGUMENT;
    MemSecureZero(&g_issuer.key, sizeof g_issuer.key);
    g_issuer.key = *issuerKey;
    std::memset(g_issuer.name, 0, sizeof g_issuer.name);
    std::memcpy(g_issuer.name, issuerDnText, full);
    g_issuer.length = static_cast<uint32_t>(full);
    return RESULT_OK;
}

ResultCode CertIssue(const KeyBlob* subjectKey, const char* subjectDnText, const void* reserved,
                     uint32_t certType, uint8_t* out, uint32_t* outLength) {
    (void)reserved;
    if (!subjectDnText) return RESULT_INVALID_ARGUMENT;
    if (g_issuer.length == 0 || g_issuer.length != std::strlen(g_issuer.name) ||
        g_issuer.key.keyType == 0)
        return RESULT_NO_ISSUER;
    uint8_t issuerName[4096], subjectName[4096];
    uint32_t issuerSize = sizeof issuerName, subjectSize = sizeof subjectName;
    ResultCode rc = DnTextToDer(g_issuer.name, issuerName, &issuerSize);
    if (rc != 0) return rc;
    rc = DnTextToDer(subjectDnText, subjectName, &subjectSize);
    if (rc != 0) return rc;
    return CertBuildTbs(&g_issuer.key, issuerName, issuerSize, subjectKey, subjectName, subjectSize,
                        certType, out, outLength);
}

ResultCode CertIssueFromIssuerCert(const KeyBlob* issuerKey, const uint8_t* issuerCert,
                                   uint32_t issuerCertLength, const KeyBlob* subjectKey,
                                   const uint8_t* subjectNameDer, uint32_t subjectNameLength,
                                   uint32_t certType, uint8_t* out, uint32_t* outLength) {
    if (!issuerKey || !issuerCert || issuerCertLength == 0) return RESULT_INVALID_ARGUMENT;
    CertInfo* info = nullptr;
    if (MemAlloc(reinterpret_cast<void**>(&info), nullptr, sizeof(CertInfo)) != 0)
        return RESULT_OUT_OF_MEMORY;
    info->mode = CERT_MODE_SIGNATURE;
    ResultCode rc = CertParse(issuerCert, issuerCertLength, nullptr, 1, info);
    if (rc == 0)
        rc = CertBuildTbs(issuerKey, info->subject, info->subjectLength, subjectKey, subjectNameDer,
                          subjectNameLength, certType, out, outLength);
    MemFree(&info);
    return rc;
}
