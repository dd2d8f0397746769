// PKCS#7 ContentInfo, data and SignedData.
#include "common/pki/pkcs7.h"

#include <cstring>

#include <openssl/ec.h>

#include "common/base/core.h"
#include "common/crypto/digest.h"
#include "common/crypto/ec.h"
#include "common/pki/der_internal.h"
#include "common/pki/oid.h"
#include "common/pki/sigenc.h"
#include "common/pki/x509.h"

using der_internal::AppendOrFree;
using der_internal::NodeHolder;

namespace {

const char* const kContentTypes[6] = {
    "1.2.840.113549.1.7.1", "1.2.840.113549.1.7.2", "1.2.840.113549.1.7.3",
    "1.2.840.113549.1.7.4", "1.2.840.113549.1.7.5", "1.2.840.113549.1.7.6",
};
const char kGmData[] = "1.2.156.10197.6.1.4.2.1";
const char kGmSignedData[] = "1.2.156.10197.6.1.4.2.2";

bool OidIs(const DerNode* n, const char* a, const char* b) {
    char text[OID_TEXT_SIZE];
    if (DerNodeOidText(n, text, sizeof text) != 0) return false;
    return std::strcmp(text, a) == 0 || (b && std::strcmp(text, b) == 0);
}

// SEQUENCE { OID, [0] { inner } } of a content type. Takes inner: on
// failure it is freed.
ResultCode WrapContentInfo(const char* oid, DerNode* inner, DerNode** out) {
    NodeHolder tagged;
    ResultCode rc = DerNodeNew(0xA0, tagged.out());
    if (rc == 0) rc = DerAppendChild(tagged.get(), inner);
    if (rc != 0) {
        DerNodeFree(inner);
        return rc;
    }
    NodeHolder seq, id;
    rc = DerNewSequence(seq.out());
    if (rc == 0) rc = DerNewOid(oid, id.out());
    if (rc == 0) rc = AppendOrFree(seq.get(), id.release());
    if (rc == 0) rc = AppendOrFree(seq.get(), tagged.release());
    if (rc != 0) return rc;
    *out = seq.release();
    return RESULT_OK;
}

ResultCode AlgorithmNode(uint32_t keyType, uint32_t hashId, DerNode** node) {
    char oid[OID_TEXT_SIZE];
    ResultCode rc = CertSigAlgOid(keyType, hashId, oid, sizeof oid);
    if (rc != 0) return rc;
    DerNode* seq = nullptr;
    rc = DerNewAlgorithmId(oid, nullptr, &seq);
    if (rc != 0) {
        DerNodeFree(seq);
        return rc;
    }
    *node = seq;
    return RESULT_OK;
}

ResultCode EncodeToHeap(const DerNode* n, uint8_t** out, uint32_t* outLength) {
    return der_internal::EncodeAlloc(n, out, outLength);
}

// The [0] and the node it holds of a ContentInfo root; null when the
// structure does not match.
const DerNode* ContentOf(const DerNode* root) {
    if (!root || root->tag != DER_TAG_SEQUENCE) return nullptr;
    const DerNode* oid = root->firstChild;
    if (!oid || oid->tag != DER_TAG_OID || !oid->next || oid->next->tag != 0xA0) return nullptr;
    return oid->next;
}

} // namespace

ResultCode P7ContentType(const DerNode* oidNode, uint32_t* type) {
    if (!oidNode || !oidNode->content || !type) return RESULT_INVALID_ARGUMENT;
    char text[OID_TEXT_SIZE];
    const ResultCode rc = DerNodeOidText(oidNode, text, sizeof text);
    if (rc != 0) return RESULT_BAD_DATA;
    for (uint32_t i = 0; i < 6; ++i) {
        if (std::strcmp(text, kContentTypes[i]) == 0) {
            *type = i + 1;
            return RESULT_OK;
        }
    }
    return RESULT_BAD_DATA;
}

ResultCode P7ContentTypeOfBytes(const uint8_t* der, uint32_t length, uint32_t* type) {
    if (!der || length == 0 || !type) return RESULT_INVALID_ARGUMENT;
    NodeHolder root;
    const ResultCode rc = DerDecode(der, length, root.out());
    if (rc != 0) return rc;
    if (!ContentOf(root.get())) return RESULT_INVALID_ARGUMENT;
    return P7ContentType(root.get()->firstChild, type);
}

ResultCode P7WrapData(const uint8_t* data, uint32_t length, uint8_t** out, uint32_t* outLength) {
    if (!data || length == 0 || !out || !outLength) return RESULT_INVALID_ARGUMENT;
    DerNode* octets = nullptr;
    ResultCode rc = DerNewOctetString(data, length, &octets);
    if (rc != 0) return rc;
    DerNode* info = nullptr;
    rc = WrapContentInfo(kContentTypes[0], octets, &info);
    if (rc != 0) return rc;
    NodeHolder holder(info);
    return EncodeToHeap(info, out, outLength);
}

ResultCode P7DataContent(const DerNode* contentInfo, uint8_t** out, uint32_t* outLength) {
    if (!out || !outLength) return RESULT_INVALID_ARGUMENT;
    const DerNode* tagged = ContentOf(contentInfo);
    if (!tagged) return RESULT_INVALID_ARGUMENT;
    uint32_t type = 0;
    ResultCode rc = P7ContentType(contentInfo->firstChild, &type);
    if (rc != 0) return rc;
    if (type != P7_DATA) return RESULT_BAD_DATA;
    const DerNode* octets = tagged->firstChild;
    if (!octets || octets->tag != DER_TAG_OCTET_STRING) return RESULT_INVALID_ARGUMENT;
    uint8_t* copy = nullptr;
    if (octets->length > 0) {
        rc = MemAlloc(reinterpret_cast<void**>(&copy), octets->content, octets->length);
        if (rc != 0) return rc;
    }
    *out = copy;
    *outLength = octets->length;
    return RESULT_OK;
}

ResultCode P7DataContentOfBytes(const uint8_t* der, uint32_t length, uint8_t** out,
                                uint32_t* outLength) {
    if (!der || length == 0 || !out || !outLength) return RESULT_INVALID_ARGUMENT;
    *out = nullptr;
    NodeHolder root;
    const ResultCode rc = DerDecode(der, length, root.out());
    if (rc != 0) return rc;
    return P7DataContent(root.get(), out, outLength);
}

ResultCode P7GetDataContent(const uint8_t* der, uint32_t length, uint8_t** out,
                            uint32_t* outLength) {
    return P7DataContentOfBytes(der, length, out, outLength);
}

ResultCode P7SignedDataBuild(uint32_t keyType, uint32_t hashId, const uint8_t* content,
                             uint32_t contentLength, const uint8_t* signerCert,
                             uint32_t signerCertLength, const uint8_t* signature,
                             uint32_t signatureLength, uint8_t** out, uint32_t* outLength) {
    if (!signerCert || signerCertLength == 0 || !out || !outLength ||
        signerCert[0] != DER_TAG_SEQUENCE)
        return RESULT_INVALID_ARGUMENT;
    CertInfo* info = nullptr;
    if (MemAlloc(reinterpret_cast<void**>(&info), nullptr, sizeof(CertInfo)) != 0)
        return RESULT_OUT_OF_MEMORY;
    info->mode = CERT_MODE_SIGNATURE;
    ResultCode rc = CertParse(signerCert, signerCertLength, nullptr, 1, info);
    NodeHolder issuer, serial;
    if (rc == 0) rc = DerDecode(info->issuer, info->issuerLength, issuer.out());
    if (rc == 0) rc = DerDecode(info->serialNumber, info->serialNumberLength, serial.out());
    MemFree(&info);
    if (rc != 0) return rc;

    const bool gm = hashId == HASH_SM3;
    const char* dataOid = gm ? kGmData : kContentTypes[0];
    const char* signedOid = gm ? kGmSignedData : kContentTypes[1];
    const bool signer = signature && signatureLength > 0;

    NodeHolder signerInfo, digestAlg;
    if (signer) {
        // SM2 and curve signatures come as r||s and go out as ECDSA-Sig-Value.
        uint8_t sigDer[EC_SIG_MAX_RAW + 16];
        const uint8_t* sigBytes = signature;
        uint32_t sigSize = signatureLength;
        const bool ec = keyType == KEY_SM2 || (keyType & KEY_ECC);
        if (ec) {
            sigSize = sizeof sigDer;
            rc = EcSigRawToDer(signature, signatureLength, sigDer, &sigSize);
            if (rc != 0) return rc;
            sigBytes = sigDer;
        }
        // The signature algorithm: RSA's and SM2's key OIDs, and for curve
        // keys ecdsa-with-<hash>, which other readers expect there.
        NodeHolder version, ias, sigAlg, encDigest;
        DerNode* node = nullptr;
        rc = DerNewSequence(signerInfo.out());
        if (rc == 0) rc = DerNewIntegerU32(1, version.out());
        if (rc == 0) rc = DerNewSequence(ias.out());
        if (rc == 0) rc = der_internal::AppendOrFree(ias.get(), issuer.release());
        if (rc == 0) rc = der_internal::AppendOrFree(ias.get(), serial.release());
        if (rc == 0) rc = AlgorithmNode(0, hashId, digestAlg.out());
        if (rc == 0) rc = AlgorithmNode(keyType, (keyType & KEY_ECC) ? hashId : 0, sigAlg.out());
        if (rc == 0) rc = DerNewOctetString(sigBytes, sigSize, encDigest.out());
        if (rc == 0) rc = der_internal::AppendOrFree(signerInfo.get(), version.release());
        if (rc == 0) rc = der_internal::AppendOrFree(signerInfo.get(), ias.release());
        if (rc == 0) rc = AlgorithmNode(0, hashId, &node);
        if (rc == 0) rc = AppendOrFree(signerInfo.get(), node);
        if (rc == 0) rc = der_internal::AppendOrFree(signerInfo.get(), sigAlg.release());
        if (rc == 0) rc = der_internal::AppendOrFree(signerInfo.get(), encDigest.release());
        if (rc != 0) return rc;
    }

    NodeHolder sd, version, digestAlgs, contentInfo, certs, certNode, signerInfos;
    rc = DerNewSequence(sd.out());
    if (rc == 0) rc = DerNewIntegerU32(1, version.out());
    if (rc == 0) rc = DerNewSet(digestAlgs.out());
    if (rc == 0 && signer) rc = der_internal::AppendOrFree(digestAlgs.get(), digestAlg.release());
    if (rc == 0) rc = DerNewSequence(contentInfo.out());
    if (rc == 0) {
        DerNode* oid = nullptr;
        rc = DerNewOid(dataOid, &oid);
        if (rc == 0) rc = AppendOrFree(contentInfo.get(), oid);
    }
    if (rc == 0 && content && contentLength > 0) {
        DerNode* octets = nullptr;
        rc = DerNewOctetString(content, contentLength, &octets);
        if (rc == 0 && (rc = DerWrapOne(0xA0, &octets)) != 0) DerNodeRelease(&octets);
        if (rc == 0) rc = AppendOrFree(contentInfo.get(), octets);
    }
    if (rc == 0) rc = DerDecode(signerCert, signerCertLength, certNode.out());
    if (rc == 0) rc = DerNodeNew(0xA0, certs.out());
    if (rc == 0) rc = der_internal::AppendOrFree(certs.get(), certNode.release());
    if (rc == 0) rc = DerNewSet(signerInfos.out());
    if (rc == 0 && signer) rc = der_internal::AppendOrFree(signerInfos.get(), signerInfo.release());
    if (rc == 0) rc = der_internal::AppendOrFree(sd.get(), version.release());
    if (rc == 0) rc = der_internal::AppendOrFree(sd.get(), digestAlgs.release());
    if (rc == 0) rc = der_internal::AppendOrFree(sd.get(), contentInfo.release());
    if (rc == 0) rc = der_internal::AppendOrFree(sd.get(), certs.release());
    if (rc == 0) rc = der_internal::AppendOrFree(sd.get(), signerInfos.release());
    if (rc != 0) return rc;
    DerNode* root = nullptr;
    DerNode* inner = sd.release();
    rc = WrapContentInfo(signedOid, inner, &root);
    if (rc != 0) return rc;
    NodeHolder holder(root);
    return EncodeToHeap(root, out, outLength);
}

ResultCode P7SignedDataParse(const uint8_t* der, uint32_t length, uint8_t* content,
                             uint32_t* contentLength, uint8_t* certificates,
                             uint32_t* certificateCount, uint32_t* keyType, uint32_t* hashId,
                             uint8_t* signature, uint32_t* signatureLength) {
    if (!der || length == 0) return RESULT_INVALID_ARGUMENT;
    uint8_t* work = nullptr;
    if (MemAlloc(reinterpret_cast<void**>(&work), nullptr, P7_CERTIFICATES_MAX) != 0)
        return RESULT_OUT_OF_MEMORY;
    struct WorkFree {
        uint8_t** p;
        ~WorkFree() { MemFree(p); }
    } freeWork{&work};
    NodeHolder root;
    ResultCode rc = DerDecode(der, length, root.out());
    if (rc != 0) return rc;

    const DerNode* oid = root.get()->tag == DER_TAG_SEQUENCE ? root.get()->firstChild : nullptr;
    if (!oid || oid->tag != DER_TAG_OID || !OidIs(oid, kContentTypes[1], kGmSignedData))
        return RESULT_INVALID_ARGUMENT;
    const DerNode* tagged = oid->next;
    if (!tagged || tagged->tag != 0xA0) return RESULT_INVALID_ARGUMENT;
    const DerNode* sd = tagged->firstChild;
    if (!sd || sd->tag != DER_TAG_SEQUENCE) return RESULT_INVALID_ARGUMENT;
    const DerNode* version = sd->firstChild;
    if (!version || version->tag != DER_TAG_INTEGER) return RESULT_INVALID_ARGUMENT;
    const DerNode* digestAlgs = version->next;
    if (!digestAlgs || digestAlgs->tag != DER_TAG_SET) return RESULT_INVALID_ARGUMENT;
    uint32_t key = 0, hash = 0;
    if (digestAlgs->firstChild) {
        const DerNode* alg = digestAlgs->firstChild;
        if (alg->tag != DER_TAG_SEQUENCE) return RESULT_INVALID_ARGUMENT;
        rc = OidGetKeyAndHash(alg->firstChild, &key, &hash);
        if (rc != 0) return rc;
    }

    const DerNode* info = digestAlgs->next;
    if (!info || info->tag != DER_TAG_SEQUENCE || !info->firstChild ||
        info->firstChild->tag != DER_TAG_OID || !OidIs(info->firstChild, kContentTypes[0], kGmData))
        return RESULT_INVALID_ARGUMENT;
    const bool detached = info->firstChild->next == nullptr;
    if (!detached) {
        const DerNode* t = info->firstChild->next;
        if (t->tag != 0xA0 || !t->firstChild || t->firstChild->tag != DER_TAG_OCTET_STRING)
            return RESULT_INVALID_ARGUMENT;
        if (!contentLength) return RESULT_INVALID_ARGUMENT;
        rc = BufCopyOut(t->firstChild->content, t->firstChild->length, content, contentLength);
        if (rc != 0) return rc;
    } else if (contentLength) {
        *contentLength = 0;
    }

    const DerNode* n = info->next;
    if (!n) return RESULT_INVALID_ARGUMENT;
    uint32_t used = 0, count = 0;
    uint32_t firstCertKey = 0;
    if (n->tag == 0xA0) {
        for (const DerNode* c = n->firstChild; c; c = c->next) {
            if (c->tag != DER_TAG_SEQUENCE) return RESULT_INVALID_ARGUMENT;
            uint32_t size = 0;
            rc = DerEncode(c, nullptr, &size);
            if (rc != 0) return rc;
            // Certificates beyond the output's room are refused, not cut.
            if (size > P7_CERTIFICATES_MAX - used) return RESULT_BAD_DATA;
            rc = DerEncode(c, work + used, &size);
            if (rc != 0) return rc;
            if (count == 0) {
                CertInfo* ci = nullptr;
                if (MemAlloc(reinterpret_cast<void**>(&ci), nullptr, sizeof(CertInfo)) != 0)
                    return RESULT_OUT_OF_MEMORY;
                ci->mode = CERT_MODE_PARTS;
                if (CertParse(work, size, nullptr, 1, ci) == 0)
                    firstCertKey = ci->publicKey.keyType;
                MemFree(&ci);
            }
            used += size;
            ++count;
        }
        n = n->next;
    }
    if (n && n->tag == 0xA1) n = n->next;
    if (!n || n->tag != DER_TAG_SET) return RESULT_INVALID_ARGUMENT;

    const DerNode* si = n->firstChild;
    const bool hasSigner = si && si->tag == DER_TAG_SEQUENCE;
    uint8_t sig[P7_SIGNATURE_MAX];
    uint32_t sigSize = 0;
    if (hasSigner) {
        DerNode* parts[6] = {};
        uint32_t partCount = 6;
        rc = DerGetChildren(si, parts, &partCount);
        if (rc != 0 || partCount != 5) return RESULT_INVALID_ARGUMENT;
        if (parts[0]->tag != DER_TAG_INTEGER || parts[1]->tag != DER_TAG_SEQUENCE ||
            parts[2]->tag != DER_TAG_SEQUENCE || parts[3]->tag != DER_TAG_SEQUENCE ||
            parts[4]->tag != DER_TAG_OCTET_STRING)
            return RESULT_INVALID_ARGUMENT;
        uint32_t ignored = 0;
        rc = OidGetKeyAndHash(parts[2]->firstChild, &ignored, &hash);
        if (rc != 0) return rc;
        rc = OidGetKeyAndHash(parts[3]->firstChild, &key, &ignored);
        if (rc != 0) return rc;
        const DerNode* enc = parts[4];
        sigSize = sizeof sig;
        if (key == KEY_SM2) {
            rc = EcSigDerToRaw(enc->content, enc->length, sig, &sigSize);
        } else if (key == KEY_ECDSA) {
            // The signer's curve, when its certificate is here, fixes the halves.
            const uint32_t c = (firstCertKey & KEY_ECC) ? EccKeyBytes(firstCertKey) : 0;
            rc = c ? EcSigDerToFixed(enc->content, enc->length, c, sig, &sigSize)
                   : EcSigDecodeDer(enc->content, enc->length, sig, &sigSize);
        } else {
            rc = BufCopyOut(enc->content, enc->length, sig, &sigSize);
        }
        if (rc == RESULT_BUFFER_TOO_SMALL) return RESULT_BAD_DATA;
        if (rc != 0) return rc;
    } else if (!detached) {
        return RESULT_INVALID_ARGUMENT;
    }

    if (certificates) std::memcpy(certificates, work, used);
    if (certificateCount) *certificateCount = count;
    if (!hasSigner) {
        if (keyType) *keyType = 0;
        if (hashId) *hashId = 0;
        if (signatureLength) *signatureLength = 0;
        return RESULT_OK;
    }
    if (keyType) *keyType = key;
    if (hashId) *hashId = hash;
    if (!signatureLength) return RESULT_INVALID_ARGUMENT;
    return BufCopyOut(sig, sigSize, signature, signatureLength);
}
