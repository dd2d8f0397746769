// Certificate parsing, validity texts and the small certificate readers.
#include "common/pki/x509.h"
#include "common/pki/x509_internal.h"

#include <cstdio>
#include <cstring>

#include "common/base/core.h"
#include "common/base/time.h"
#include "common/pki/der_internal.h"
#include "common/pki/keyenc.h"
#include "common/pki/name.h"
#include "common/pki/oid.h"
#include "common/pki/sigenc.h"

using der_internal::NodeHolder;

namespace {

uint32_t Encoded(const DerNode* n) { return n->headerLength + n->length; }

bool IsContextTag(const DerNode* n, uint8_t number) {
    // [n] primitive (0x80 | n) or constructed (0xA0 | n).
    return n && (n->tag == (0x80u | number) || n->tag == (0xA0u | number));
}

} // namespace

ResultCode CertParse(const uint8_t* der, uint32_t length, const KeyBlob* issuerKey, int useZ,
                     CertInfo* info) {
    if (!der || length == 0 || !info) return RESULT_INVALID_ARGUMENT;
    NodeHolder root;
    ResultCode rc = DerDecode(der, length, root.out());
    if (rc != 0) return rc;
    const DerNode* cert = root.get();
    const DerNode* tbs = cert->firstChild;
    if (cert->tag != DER_TAG_SEQUENCE || !tbs || tbs->tag != DER_TAG_SEQUENCE)
        return RESULT_BAD_DATA;
    const DerNode* sigAlg = tbs->next;
    if (!sigAlg || sigAlg->tag != DER_TAG_SEQUENCE) return RESULT_BAD_DATA;
    const DerNode* sigValue = sigAlg->next;
    if (!sigValue) return RESULT_BAD_DATA;

    uint32_t keyType = 0, hashId = 0;
    rc = DerAlgIdKeyType(sigAlg, &keyType, &hashId);
    if (rc != 0) return rc;
    if (keyType == 0 || keyType == KEY_ECDSA) keyType = issuerKey ? issuerKey->keyType : KEY_ECDSA;
    uint8_t raw[CERT_SIGNATURE_MAX];
    uint32_t rawLength = sizeof raw;
    rc = DerSignatureValueToRaw(sigValue, keyType, raw, &rawLength);
    if (rc == RESULT_BUFFER_TOO_SMALL) return RESULT_BAD_DATA;
    if (rc != 0) return rc;
    if (info->mode >= CERT_MODE_SIGNATURE) {
        info->signatureKeyType = keyType;
        info->signatureHash = hashId;
        std::memcpy(info->signature, raw, rawLength);
        info->signatureLength = rawLength;
    }

    // The decoder keeps every header's width, so positions in the input
    // follow from the nodes' sizes.
    const uint8_t* tbsStart = der + cert->headerLength;
    const uint8_t* at = tbsStart + tbs->headerLength;
    const DerNode* n = tbs->firstChild;
    auto take = [&](uint16_t tag, const uint8_t** ptr, uint32_t* len) {
        if (!n || n->tag != tag) return false;
        if (ptr) {
            *ptr = at;
            *len = Encoded(n);
        }
        at += Encoded(n);
        n = n->next;
        return true;
    };
    if (n && n->tag == 0xA0) {
        if (!n->firstChild || n->firstChild->tag != DER_TAG_INTEGER) return RESULT_BAD_DATA;
        at += Encoded(n);
        n = n->next;
    }
    if (!take(DER_TAG_INTEGER, &info->serialNumber, &info->serialNumberLength) ||
        !take(DER_TAG_SEQUENCE, nullptr, nullptr) ||
        !take(DER_TAG_SEQUENCE, &info->issuer, &info->issuerLength) ||
        !take(DER_TAG_SEQUENCE, &info->validity, &info->validityLength) ||
        !take(DER_TAG_SEQUENCE, &info->subject, &info->subjectLength))
        return RESULT_BAD_DATA;
    const DerNode* spki = n;
    if (!take(DER_TAG_SEQUENCE, nullptr, nullptr)) return RESULT_BAD_DATA;
    rc = KeyBlobFromSpki(spki, &info->publicKey);
    if (rc != 0) return rc;

    if (info->mode >= CERT_MODE_EXTENSIONS) {
        // issuerUniqueID [1] and subjectUniqueID [2] come before the extensions.
        if (IsContextTag(n, 1)) take(n->tag, nullptr, nullptr);
        if (IsContextTag(n, 2)) take(n->tag, nullptr, nullptr);
        info->extensions = nullptr;
        info->extensionsLength = 0;
        if (n && n->tag == 0xA3) take(0xA3, &info->extensions, &info->extensionsLength);
    }

    if (issuerKey)
        return KeyBlobVerify(issuerKey, useZ, hashId, tbsStart, Encoded(tbs), raw, rawLength);
    return RESULT_OK;
}

ResultCode DerTimeToText(const DerNode* timeNode, int toLocal, char* out, uint32_t* outLength) {
    if (!outLength) return RESULT_INVALID_ARGUMENT;
    if (!timeNode || !timeNode->content || timeNode->constructed) return RESULT_BAD_DATA;
    const char* t = reinterpret_cast<const char*>(timeNode->content);
    const uint32_t n = timeNode->length;
    char text[17];
    std::memset(text, '0', 16);
    text[16] = 0;
    if (timeNode->tag == DER_TAG_UTC_TIME) {
        if ((n != 11 && n != 13) || t[n - 1] != 'Z') return RESULT_BAD_DATA;
        if (t[0] < '0' || t[0] > '9' || t[1] < '0' || t[1] > '9') return RESULT_BAD_DATA;
        const int yy = (t[0] - '0') * 10 + (t[1] - '0');
        std::memcpy(text, yy < 50 ? "20" : "19", 2);
        std::memcpy(text + 2, t, n - 1);
    } else if (timeNode->tag == DER_TAG_GENERALIZED_TIME) {
        if (n != 15 || t[14] != 'Z') return RESULT_BAD_DATA;
        std::memcpy(text, t, 14);
    } else {
        return RESULT_BAD_DATA;
    }
    text[14] = 0;
    for (int i = 0; i < 14; ++i) {
        if (text[i] < '0' || text[i] > '9') return RESULT_BAD_DATA;
    }
    if (toLocal == 1) {
        auto num = [&](int from, int count) {
            uint16_t v = 0;
            for (int i = 0; i < count; ++i)
                v = static_cast<uint16_t>(v * 10 + (text[from + i] - '0'));
            return v;
        };
        DateRecord d{};
        d.year = num(0, 4);
        d.month = num(4, 2);
        d.day = num(6, 2);
        d.hour = num(8, 2);
        d.minute = num(10, 2);
        d.second = num(12, 2);
        if (x509_internal::UtcToLocal(&d) == 0) {
            char local[32];
            std::snprintf(local, sizeof local, "%04u%02u%02u%02u%02u%02u", unsigned(d.year),
                          unsigned(d.month), unsigned(d.day), unsigned(d.hour), unsigned(d.minute),
                          unsigned(d.second));
            if (std::strlen(local) == 14) std::memcpy(text, local, 15);
        }
    }
    return BufCopyOutString(text, 14, out, outLength);
}

ResultCode CertValidityText(const uint8_t* validityDer, uint32_t length, char* notBefore,
                            uint32_t* notBeforeLength, char* notAfter, uint32_t* notAfterLength) {
    if (!validityDer || length == 0) return RESULT_INVALID_ARGUMENT;
    NodeHolder root;
    ResultCode rc = DerDecode(validityDer, length, root.out());
    if (rc != 0) return rc;
    if (root.get()->tag != DER_TAG_SEQUENCE) return RESULT_BAD_DATA;
    const DerNode* first = root.get()->firstChild;
    if (notBeforeLength) {
        rc = DerTimeToText(first, 1, notBefore, notBeforeLength);
        if (rc != 0) return rc;
    }
    if (notAfterLength) {
        rc = DerTimeToText(first ? first->next : nullptr, 1, notAfter, notAfterLength);
        if (rc != 0) return rc;
    }
    return RESULT_OK;
}

ResultCode CertQueryInfo(const uint8_t* der, uint32_t length, uint32_t what, uint8_t* out,
                         uint32_t* outLength) {
    if (!der || length == 0 || !outLength) return RESULT_INVALID_ARGUMENT;
    if (what > CERT_QUERY_SIGNATURE_KEY_TYPE) return RESULT_INVALID_ARGUMENT;
    CertInfo* info = nullptr;
    if (MemAlloc(reinterpret_cast<void**>(&info), nullptr, sizeof(CertInfo)) != 0)
        return RESULT_OUT_OF_MEMORY;
    info->mode = CERT_MODE_SIGNATURE;
    ResultCode rc = CertParse(der, length, nullptr, 1, info);
    if (rc == 0) {
        if (what == CERT_QUERY_SIGNATURE_KEY_TYPE) {
            const uint32_t t = info->signatureKeyType;
            const uint8_t le[4] = {static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8),
                                   static_cast<uint8_t>(t >> 16), static_cast<uint8_t>(t >> 24)};
            rc = BufCopyOut(le, 4, out, outLength);
        } else if (what == CERT_QUERY_NOT_BEFORE) {
            rc = CertValidityText(info->validity, info->validityLength,
                                  reinterpret_cast<char*>(out), outLength, nullptr, nullptr);
        } else {
            rc = CertValidityText(info->validity, info->validityLength, nullptr, nullptr,
                                  reinterpret_cast<char*>(out), outLength);
        }
    }
    MemFree(&info);
    return rc;
}

ResultCode CertSerialNumberBytes(const uint8_t* der, uint32_t length, uint8_t* out,
                                 uint32_t* outLength) {
    if (!der || length == 0) return RESULT_INVALID_ARGUMENT;
    DerItem item;
    const ResultCode rc = DerParseHeader(der, length, &item);
    if (rc != 0) return rc;
    if (item.tag != DER_TAG_INTEGER || item.constructed || item.length == 0) return RESULT_BAD_DATA;
    return BufCopyOut(der + item.headerLength, item.length, out, outLength);
}

ResultCode CertKeyUsageMask(const uint8_t* der, uint32_t length, uint16_t* mask) {
    if (!der || length == 0 || !mask) return RESULT_INVALID_ARGUMENT;
    NodeHolder root;
    const ResultCode rc = DerDecode(der, length, root.out());
    if (rc != 0) return rc;
    return DerKeyUsageToMask(root.get(), mask);
}

ResultCode DnTextToDer(const char* text, uint8_t* out, uint32_t* outLength) {
    if (!text || !outLength) return RESULT_INVALID_ARGUMENT;
    const size_t n = std::strlen(text);
    if (n > 0xFFFFFFF0u) return RESULT_INVALID_ARGUMENT;
    NodeHolder name;
    ResultCode rc = DnTextToName(text, static_cast<uint32_t>(n), name.out());
    if (rc != 0) return rc;
    uint32_t size = 0;
    rc = DerEncode(name.get(), nullptr, &size);
    if (rc != 0) return rc;
    if (!out) {
        *outLength = size;
        return RESULT_OK;
    }
    if (*outLength < size) {
        *outLength = size;
        return RESULT_BUFFER_TOO_SMALL;
    }
    return DerEncode(name.get(), out, outLength);
}

ResultCode DnDerToText(const uint8_t* der, uint32_t length, char* out, uint32_t* outLength) {
    if (!der || length == 0 || !outLength) return RESULT_INVALID_ARGUMENT;
    NodeHolder name;
    const ResultCode rc = DerDecode(der, length, name.out());
    if (rc != 0) return rc;
    return DnNameToText(name.get(), out, outLength);
}
