// PFX import by the library's own parser: MAC check, the authenticated safe,
// SafeContents and SafeBags, and the key with its certificate.
#include <cstring>

#include "common/base/core.h"
#include "common/base/files.h"
#include "common/crypto/digest.h"
#include "common/pki/oid.h"
#include "common/pki/pfx.h"
#include "common/pki/pfx_internal.h"
#include "common/pki/pkcs7.h"

using namespace pfx;

namespace {

const char kOidData[] = "1.2.840.113549.1.7.1";
const char kOidLocalKeyId[] = "1.2.840.113549.1.9.21";
const char kOidX509Cert[] = "1.2.840.113549.1.9.22.1";
const char kBagPrefix[] = "1.2.840.113549.1.12.10.1.";
#define PFX_MAX_KEY_ID 64u

// What the bag readers collect across the ContentInfos of one import. The
// certificate taken is the one whose localKeyId is the key's.
struct Collected {
    KeyBlob* key;
    uint8_t* cert = nullptr; // HeapBlock
    uint32_t certLength = 0;
    uint32_t flags = 0;
    uint8_t keyId[PFX_MAX_KEY_ID];
    uint32_t keyIdLength = 0;
    uint8_t certId[PFX_MAX_KEY_ID];
    uint32_t certIdLength = 0;
    explicit Collected(KeyBlob* k) : key(k) {}
    Collected(const Collected&) = delete;
    Collected& operator=(const Collected&) = delete;
    ~Collected() { MemFree(&cert); }
    bool IdsMatch() const {
        return keyIdLength == certIdLength && std::memcmp(keyId, certId, keyIdLength) == 0;
    }
};

// The localKeyId value's content among bagAttributes, or null.
const DerNode* FindLocalKeyId(const DerNode* attributes) {
    if (!attributes || attributes->tag != DER_TAG_SET) return nullptr;
    for (const DerNode* a = attributes->firstChild; a; a = a->next) {
        if (a->tag != DER_TAG_SEQUENCE || !OidIs(a->firstChild, kOidLocalKeyId)) continue;
        const DerNode* values = a->firstChild->next;
        const DerNode* v = values && values->tag == DER_TAG_SET ? values->firstChild : nullptr;
        if (v && v->tag == DER_TAG_OCTET_STRING && !v->constructed) return v;
        return nullptr;
    }
    return nullptr;
}

void StoreId(const DerNode* id, uint8_t* out, uint32_t* length) {
    *length = id->length < PFX_MAX_KEY_ID ? id->length : PFX_MAX_KEY_ID;
    if (*length) std::memcpy(out, id->content, *length);
}

ResultCode ParseContents(const DerNode* safeContents, const Password& pw, Collected* c,
                         uint32_t depth);

ResultCode ParseBag(const DerNode* bag, const Password& pw, Collected* c, uint32_t depth) {
    const DerNode* oid = bag && bag->tag == DER_TAG_SEQUENCE ? bag->firstChild : nullptr;
    const DerNode* value = oid ? oid->next : nullptr;
    if (!oid || oid->tag != DER_TAG_OID || !value || value->tag != 0xA0 || !value->firstChild)
        return RESULT_BAD_DATA;
    uint32_t type = 0;
    ResultCode rc = PfxBagType(oid, &type);
    if (rc != 0) return rc;
    const DerNode* id = FindLocalKeyId(value->next);
    const DerNode* inner = value->firstChild;
    switch (type) {
    case PFX_BAG_KEY:
    case PFX_BAG_SHROUDED_KEY: {
        if (!id) return RESULT_OK; // a key nobody refers to
        if (type == PFX_BAG_KEY) {
            rc = KeyBlobFromPkcs8(inner, c->key);
        } else {
            if (inner->tag != DER_TAG_SEQUENCE || !inner->firstChild) return RESULT_BAD_DATA;
            uint8_t* plain = nullptr;
            uint32_t plainLength = 0;
            rc = PbeDecryptWith(inner->firstChild, pw, &plain, &plainLength);
            if (rc != 0) return rc;
            rc = plainLength ? KeyBlobFromPkcs8Bytes(plain, plainLength, c->key) : RESULT_BAD_DATA;
            MemSecureZero(plain, plainLength);
            MemFree(&plain);
        }
        if (rc != 0) return rc;
        c->flags |= PFX_HAVE_KEY;
        StoreId(id, c->keyId, &c->keyIdLength);
        if ((c->flags & PFX_HAVE_CERT) && !c->IdsMatch()) c->flags &= ~PFX_HAVE_CERT;
        return RESULT_OK;
    }
    case PFX_BAG_CERT: {
        if (inner->tag != DER_TAG_SEQUENCE || !inner->firstChild ||
            inner->firstChild->tag != DER_TAG_OID)
            return RESULT_BAD_DATA;
        if (!OidIs(inner->firstChild, kOidX509Cert)) return RESULT_OK;
        const DerNode* wrap = inner->firstChild->next;
        const DerNode* octets = wrap && wrap->tag == 0xA0 ? wrap->firstChild : nullptr;
        if (!octets || octets->tag != DER_TAG_OCTET_STRING || octets->constructed ||
            octets->length == 0 || !octets->content)
            return RESULT_BAD_DATA;
        if (!id) return RESULT_OK; // a chain certificate
        if (c->flags & PFX_HAVE_KEY) {
            uint8_t certId[PFX_MAX_KEY_ID];
            uint32_t certIdLength = 0;
            StoreId(id, certId, &certIdLength);
            if (certIdLength != c->keyIdLength || std::memcmp(certId, c->keyId, certIdLength) != 0)
                return RESULT_OK; // another key's certificate
        }
        uint8_t* copy = nullptr;
        rc = MemAlloc(reinterpret_cast<void**>(&copy), octets->content, octets->length);
        if (rc != 0) return rc;
        MemFree(&c->cert);
        c->cert = copy;
        c->certLength = octets->length;
        StoreId(id, c->certId, &c->certIdLength);
        c->flags |= PFX_HAVE_CERT;
        return RESULT_OK;
    }
    case PFX_BAG_SAFE_CONTENTS:
        return ParseContents(inner, pw, c, depth + 1);
    default: // CRLs and secrets are of no use here
        return RESULT_OK;
    }
}

ResultCode ParseContents(const DerNode* safeContents, const Password& pw, Collected* c,
                         uint32_t depth) {
    if (depth > DER_MAX_DEPTH) return RESULT_BAD_DATA;
    if (!safeContents || safeContents->tag != DER_TAG_SEQUENCE) return RESULT_BAD_DATA;
    for (const DerNode* bag = safeContents->firstChild; bag; bag = bag->next) {
        const ResultCode rc = ParseBag(bag, pw, c, depth);
        if (rc != 0) return rc;
    }
    return RESULT_OK;
}

// Hands the collected certificate to the caller's outputs of the public
// SafeBag readers.
ResultCode HandOver(Collected* c, uint8_t** certificate, uint32_t* certificateLength,
                    uint32_t* flags) {
    if (c->flags & PFX_HAVE_CERT) {
        MemFree(certificate);
        *certificate = c->cert;
        *certificateLength = c->certLength;
        c->cert = nullptr;
    }
    *flags |= c->flags;
    return RESULT_OK;
}

const DerNode* MacDigestInfo(const DerNode* macData) {
    const DerNode* d = macData && macData->tag == DER_TAG_SEQUENCE ? macData->firstChild : nullptr;
    return d && d->tag == DER_TAG_SEQUENCE ? d : nullptr;
}

// The MAC over data for one form of the password.
ResultCode ComputeMac(const DerNode* macData, const Password& pw, const uint8_t* data,
                      uint32_t dataLength, uint8_t* mac, uint32_t* macLength) {
    uint32_t saltLength = 0;
    const uint8_t* salt = PfxMacSalt(macData, &saltLength);
    if (!salt) return RESULT_BAD_DATA;
    uint32_t iterations = 1;
    const DerNode* saltNode = MacDigestInfo(macData)->next;
    if (saltNode->next) {
        const ResultCode rc = ReadIterations(saltNode->next, &iterations);
        if (rc != 0) return rc;
    }
    const uint32_t hashId = PfxMacHashId(macData);
    if (hashId == static_cast<uint32_t>(-1)) return RESULT_BAD_DATA;
    uint32_t u = 0;
    ResultCode rc = HashSizesById(hashId, nullptr, nullptr, &u);
    if (rc != 0) return rc;
    if (u > PFX_MAX_MAC) return RESULT_UNSUPPORTED_ALGORITHM;
    SecretBlock bmp;
    rc = PasswordBmp(pw, &bmp);
    if (rc != 0) return rc;
    uint8_t key[PFX_MAX_MAC];
    WipeOnExit wk(key, sizeof key);
    rc = Pkcs12KdfRaw(bmp.Data(), bmp.Size(), salt, saltLength, 3, iterations, hashId, key, u);
    if (rc != 0) return rc;
    *macLength = PFX_MAX_MAC;
    return HmacData(hashId, key, u, data, dataLength, mac, macLength);
}

int ConstantTimeEqual(const uint8_t* a, const uint8_t* b, uint32_t n) {
    uint8_t diff = 0;
    for (uint32_t i = 0; i < n; ++i)
        diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

} // namespace

namespace pfx {

ResultCode ParseSafeContentsWith(const DerNode* safeContents, const Password& pw, KeyBlob* key,
                                 uint8_t** certificate, uint32_t* certificateLength,
                                 uint32_t* flags) {
    if (!key || !certificate || !certificateLength || !flags) return RESULT_INVALID_ARGUMENT;
    Collected c(key);
    c.flags = *flags & PFX_HAVE_KEY;
    const ResultCode rc = ParseContents(safeContents, pw, &c, 0);
    if (rc != 0) return rc;
    return HandOver(&c, certificate, certificateLength, flags);
}

} // namespace pfx

ResultCode PfxBagType(const DerNode* oid, uint32_t* type) {
    if (!type) return RESULT_INVALID_ARGUMENT;
    char text[OID_TEXT_SIZE];
    if (!oid || DerNodeOidText(oid, text, sizeof text) != 0) return RESULT_UNSUPPORTED_ALGORITHM;
    const size_t prefix = sizeof kBagPrefix - 1;
    if (std::strncmp(text, kBagPrefix, prefix) != 0 || text[prefix] < '1' || text[prefix] > '6' ||
        text[prefix + 1] != 0)
        return RESULT_UNSUPPORTED_ALGORITHM;
    *type = static_cast<uint32_t>(text[prefix] - '0');
    return RESULT_OK;
}

ResultCode PfxParseSafeContents(const DerNode* safeContents, const char* password, KeyBlob* key,
                                uint8_t** certificate, uint32_t* certificateLength,
                                uint32_t* flags) {
    return ParseSafeContentsWith(safeContents, MakePassword(password), key, certificate,
                                 certificateLength, flags);
}

ResultCode PfxParseSafeBag(const DerNode* safeBag, const char* password, KeyBlob* key,
                           uint8_t** certificate, uint32_t* certificateLength, uint32_t* flags) {
    if (!key || !certificate || !certificateLength || !flags) return RESULT_INVALID_ARGUMENT;
    Collected c(key);
    const ResultCode rc = ParseBag(safeBag, MakePassword(password), &c, 0);
    if (rc != 0) return rc;
    return HandOver(&c, certificate, certificateLength, flags);
}

const uint8_t* PfxMacSalt(const DerNode* macData, uint32_t* length) {
    const DerNode* info = MacDigestInfo(macData);
    const DerNode* salt = info ? info->next : nullptr;
    if (!length || !salt || salt->tag != DER_TAG_OCTET_STRING || salt->constructed) return nullptr;
    *length = salt->length;
    return salt->content ? salt->content : reinterpret_cast<const uint8_t*>("");
}

const uint8_t* PfxMacDigest(const DerNode* macData, uint32_t* length) {
    const DerNode* info = MacDigestInfo(macData);
    const DerNode* algorithm = info ? info->firstChild : nullptr;
    const DerNode* digest = algorithm ? algorithm->next : nullptr;
    if (!length || !digest || digest->tag != DER_TAG_OCTET_STRING || digest->constructed ||
        !digest->content)
        return nullptr;
    *length = digest->length;
    return digest->content;
}

uint32_t PfxMacHashId(const DerNode* macData) {
    const DerNode* info = MacDigestInfo(macData);
    const DerNode* algorithm = info ? info->firstChild : nullptr;
    if (!algorithm || algorithm->tag != DER_TAG_SEQUENCE) return static_cast<uint32_t>(-1);
    uint32_t keyType = 0, hashId = 0;
    if (OidGetKeyAndHash(algorithm->firstChild, &keyType, &hashId) != 0 || hashId == 0)
        return static_cast<uint32_t>(-1);
    return hashId;
}

ResultCode PfxVerifyMac(const DerNode* authSafe, const DerNode* macData, const char* password,
                        uint32_t passwordLength, int* emptyAsBmp) {
    const DerNode* type =
        authSafe && authSafe->tag == DER_TAG_SEQUENCE ? authSafe->firstChild : nullptr;
    if (!type || type->tag != DER_TAG_OID || !macData) return RESULT_BAD_DATA;
    // Only password integrity: a public-key integrity PFX has another type.
    if (!OidIs(type, kOidData)) return RESULT_BAD_DATA;
    const DerNode* wrap = type->next;
    const DerNode* octets = wrap && wrap->tag == 0xA0 ? wrap->firstChild : nullptr;
    if (!octets || octets->tag != DER_TAG_OCTET_STRING || octets->constructed ||
        octets->length == 0 || !octets->content)
        return RESULT_BAD_DATA;
    uint32_t expectedLength = 0;
    const uint8_t* expected = PfxMacDigest(macData, &expectedLength);
    if (!expected) return RESULT_BAD_DATA;
    Password pw{password, password ? passwordLength : 0, 0};
    // An empty password is tried as no bytes, then as the two-byte form.
    for (int form = 0; form < (pw.length == 0 ? 2 : 1); ++form) {
        pw.emptyAsBmp = form;
        uint8_t mac[PFX_MAX_MAC];
        uint32_t macLength = 0;
        const ResultCode rc =
            ComputeMac(macData, pw, octets->content, octets->length, mac, &macLength);
        if (rc != 0) return rc;
        if (macLength == expectedLength && ConstantTimeEqual(mac, expected, macLength)) {
            if (emptyAsBmp) *emptyAsBmp = form;
            return RESULT_OK;
        }
    }
    return RESULT_BAD_DATA;
}

ResultCode PfxReadAuthSafes(const DerNode* authSafe, DerNode** contentInfos, uint32_t* count) {
    if (!authSafe || !contentInfos || !count || *count == 0) return RESULT_INVALID_ARGUMENT;
    const DerNode* type = authSafe->constructed ? authSafe->firstChild : nullptr;
    const DerNode* wrap = type ? type->next : nullptr;
    const DerNode* octets = wrap && wrap->tag == 0xA0 ? wrap->firstChild : nullptr;
    if (!octets || octets->tag != DER_TAG_OCTET_STRING || octets->constructed ||
        octets->length == 0 || !octets->content)
        return RESULT_BAD_DATA;
    DerNode* root = nullptr;
    ResultCode rc = DerDecode(octets->content, octets->length, &root);
    if (rc != 0) return rc;
    if (root->tag != DER_TAG_SEQUENCE) {
        DerNodeFree(root);
        return RESULT_BAD_DATA;
    }
    uint32_t n = 0;
    while (root->firstChild && n < *count) {
        DerNode* child = root->firstChild;
        root->firstChild = child->next;
        child->next = nullptr;
        child->parent = nullptr;
        contentInfos[n++] = child;
    }
    DerNodeFree(root);
    *count = n;
    return RESULT_OK;
}

ResultCode PfxImportBytes(const uint8_t* pfx, uint32_t length, const char* password, KeyBlob* key,
                          uint8_t* certificate, uint32_t* certificateLength) {
    if (!pfx || !password || !key || !certificateLength) return RESULT_INVALID_ARGUMENT;
    if (length == 0) return RESULT_BAD_DATA;
    DerTree tree;
    ResultCode rc = DerDecode(pfx, length, tree.Out());
    if (rc != 0) return rc;
    const DerNode* root = tree.Get();
    const DerNode* version = root->tag == DER_TAG_SEQUENCE ? root->firstChild : nullptr;
    const DerNode* authSafe = version ? version->next : nullptr;
    if (!version || version->tag != DER_TAG_INTEGER || !authSafe ||
        authSafe->tag != DER_TAG_SEQUENCE)
        return RESULT_BAD_DATA;
    Password pw = MakePassword(password);
    rc = PfxVerifyMac(authSafe, authSafe->next, pw.text, pw.length, &pw.emptyAsBmp);
    if (rc != 0) return rc;
    DerNode* infos[PFX_MAX_AUTH_SAFES] = {};
    uint32_t count = PFX_MAX_AUTH_SAFES;
    rc = PfxReadAuthSafes(authSafe, infos, &count);
    if (rc != 0) return rc;
    if (count == 0) return RESULT_NOT_FOUND;
    Collected c(key);
    rc = RESULT_BAD_DATA;
    bool done = false;
    for (uint32_t i = 0; i < count && !done; ++i) {
        uint8_t* bytes = nullptr;
        uint32_t bytesLength = 0;
        bool secret = false;
        if (P7DataContent(infos[i], &bytes, &bytesLength) != 0) {
            MemFree(&bytes);
            if (P7EncryptedDataDecryptWith(infos[i], pw, &bytes, &bytesLength) != 0) continue;
            secret = true;
        }
        DerTree contents;
        ResultCode step =
            bytes && bytesLength ? DerDecode(bytes, bytesLength, contents.Out()) : RESULT_BAD_DATA;
        if (secret) MemSecureZero(bytes, bytesLength);
        MemFree(&bytes);
        if (step == 0) step = ParseContents(contents.Get(), pw, &c, 0);
        if (step != 0) {
            rc = step;
            done = true;
            break;
        }
        if ((c.flags & (PFX_HAVE_KEY | PFX_HAVE_CERT)) == (PFX_HAVE_KEY | PFX_HAVE_CERT)) {
            rc = BufCopyOut(c.cert, c.certLength, certificate, certificateLength);
            done = true;
        }
    }
    for (uint32_t i = 0; i < count; ++i)
        DerNodeFree(infos[i]);
    return rc;
}

#if !defined(_WIN32)
ResultCode PfxImportSystem(const uint8_t*, uint32_t, const char*, KeyBlob*, uint8_t*, uint32_t*) {
    return RESULT_UNSUPPORTED_ALGORITHM; // no system store here
}
#endif

ResultCode PfxImport(const char* path, const char* password, KeyBlob* key, uint8_t* certificate,
                     uint32_t* certificateLength) {
    if (!path || !password || !key || !certificateLength) return RESULT_INVALID_ARGUMENT;
    void* block = nullptr;
    uint32_t size = 0;
    ResultCode rc = FileReadAllA(path, &block, &size);
    if (rc != 0) return rc;
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    if (size == 0) {
        rc = RESULT_BAD_DATA;
    } else {
        rc = PfxImportSystem(bytes, size, password, key, certificate, certificateLength);
        if (rc != 0)
            rc = PfxImportBytes(bytes, size, password, key, certificate, certificateLength);
    }
    MemFree(&block);
    return rc;
}
