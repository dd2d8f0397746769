// pkitool: a command-line front end of the DER, name, certificate, PKCS#7 and
// text-codec functions, used by the tests to compare their answers with the
// openssl tool on material made fresh on each run. Built natively and as a
// Windows program. Prints "key=value" lines; exits 0 on success.
//
//   pkitool reencode IN OUT            decode IN and encode it again into OUT
//   pkitool cert IN [ISSUER|self]      fields of a certificate; verify against
//                                      the issuer certificate's key (Z on)
//   pkitool name2der TEXT OUT          DN text to Name DER
//   pkitool der2name IN                Name DER (or a certificate's subject) to text
//   pkitool issue CAKEY CACERT KEY DN TYPE OUT
//                                      issue for KEY's public key with the CA
//   pkitool selfissue KEY DN TYPE OUT  set KEY as the issuer and issue for it
//   pkitool p7sign KEY CERT CONTENT OUT [detached]
//   pkitool p7parse IN [CONTENT]       fields of a SignedData; verify the signer
//   pkitool enc|dec CODEC IN OUT       CODEC: b64 b64lenient b64url b64urlpad b32 b58
//
// Keys are RSAPrivateKey DER or SEC1 ECPrivateKey DER (named curve, SM2 included).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/ec.h>

#include "common/base/core.h"
#include "common/crypto/digest.h"
#include "common/crypto/ec.h"
#include "common/crypto/key_blob.h"
#include "common/pki/codec.h"
#include "common/pki/der.h"
#include "common/pki/keyenc.h"
#include "common/pki/keyenc_internal.h"
#include "common/pki/name.h"
#include "common/pki/oid.h"
#include "common/pki/pkcs7.h"
#include "common/pki/x509.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool ReadFile(const char* path, Bytes* out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    out->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out->insert(out->end(), buf, buf + n);
    std::fclose(f);
    return true;
}

bool WriteFile(const char* path, const uint8_t* p, size_t n) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(p, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

std::string Hex(const uint8_t* p, size_t n) {
    static const char k[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += k[p[i] >> 4];
        s += k[p[i] & 15];
    }
    return s;
}

int Fail(const char* what, ResultCode rc) {
    std::printf("error=%s\nresult=%08X\n", what, unsigned(rc));
    return 1;
}

const char* HashName(uint32_t h) {
    switch (h) {
    case HASH_MD5:
        return "md5";
    case HASH_SHA1:
        return "sha1";
    case HASH_SHA256:
        return "sha256";
    case HASH_SHA384:
        return "sha384";
    case HASH_SHA512:
        return "sha512";
    case HASH_SM3:
        return "sm3";
    default:
        return "none";
    }
}

// SEC1 ECPrivateKey { 1, d, [0] curve, [1] public point } to a KeyBlob.
bool KeyFromSec1(const Bytes& der, KeyBlob* key) {
    DerNode* root = nullptr;
    if (DerDecode(der.data(), uint32_t(der.size()), &root) != 0) return false;
    bool ok = false;
    const DerNode* v = root->firstChild;
    const DerNode* d = v ? v->next : nullptr;
    const DerNode* curve = nullptr;
    const DerNode* pub = nullptr;
    for (const DerNode* n = d ? d->next : nullptr; n; n = n->next) {
        if (n->tag == 0xA0) curve = n->firstChild;
        if (n->tag == 0xA1) pub = n->firstChild;
    }
    uint32_t type = 0, hash = 0;
    if (d && d->tag == DER_TAG_OCTET_STRING && curve && pub &&
        OidGetKeyAndHash(curve, &type, &hash) == 0 &&
        KeyBlobFromPublicKeyBits(pub, type, key) == 0) {
        uint8_t* field = type == KEY_SM2 ? key->body.sm2.d : key->body.ecc.d;
        const uint32_t size = key->size;
        if (d->length <= size) {
            std::memset(field, 0, size);
            std::memcpy(field + size - d->length, d->content, d->length);
            ok = true;
        }
    }
    DerNodeFree(root);
    return ok;
}

bool ReadKey(const char* path, KeyBlob* key) {
    Bytes der;
    if (!ReadFile(path, &der) || der.empty()) return false;
    std::memset(key, 0, sizeof(*key));
    // An RSAPrivateKey starts with INTEGER 0; an ECPrivateKey with INTEGER 1.
    if (der.size() > 8 && der[0] == 0x30) {
        uint32_t header = 0;
        if (DerReadHeader(der.data(), uint32_t(der.size()), nullptr, nullptr, &header) == 0 &&
            der.size() > header + 3 && der[header] == 0x02 && der[header + 1] == 0x01 &&
            der[header + 2] == 0x01)
            return KeyFromSec1(der, key);
    }
    return KeyBlobFromRsaPrivateDer(der.data(), uint32_t(der.size()), key) == 0;
}

uint32_t SignHash(uint32_t keyType) { return keyType == KEY_SM2 ? HASH_SM3 : HASH_SHA256; }

bool ParseCert(const Bytes& der, CertInfo* info, uint32_t mode) {
    std::memset(info, 0, sizeof(*info));
    info->mode = mode;
    return CertParse(der.data(), uint32_t(der.size()), nullptr, 1, info) == 0;
}

std::string NameText(const uint8_t* der, uint32_t length) {
    uint32_t size = 0;
    if (DnDerToText(der, length, nullptr, &size) != 0) return "<error>";
    if (size == 0) return "";
    std::string s(size, '\0');
    if (DnDerToText(der, length, &s[0], &size) != 0) return "<error>";
    s.resize(size - 1);
    return s;
}

std::string TimeText(const DerNode* n) {
    char t[15];
    uint32_t size = sizeof t;
    return DerTimeToText(n, 0, t, &size) == 0 ? std::string(t) : "<error>";
}

int CmdReencode(const char* in, const char* out) {
    Bytes der;
    if (!ReadFile(in, &der) || der.empty()) return Fail("read", 0);
    DerNode* root = nullptr;
    ResultCode rc = DerDecode(der.data(), uint32_t(der.size()), &root);
    if (rc != 0) return Fail("decode", rc);
    uint32_t size = 0;
    rc = DerEncode(root, nullptr, &size);
    Bytes again(size);
    if (rc == 0) rc = DerEncode(root, again.data(), &size);
    DerNodeFree(root);
    if (rc != 0) return Fail("encode", rc);
    if (!WriteFile(out, again.data(), size)) return Fail("write", 0);
    std::printf("size=%u\n", size);
    return 0;
}

int CmdCert(const char* in, const char* issuer) {
    Bytes der;
    if (!ReadFile(in, &der)) return Fail("read", 0);
    static CertInfo info;
    std::memset(&info, 0, sizeof info);
    info.mode = CERT_MODE_SIGNATURE;
    ResultCode rc = CertParse(der.data(), uint32_t(der.size()), nullptr, 1, &info);
    if (rc != 0) return Fail("parse", rc);
    std::printf("subject=%s\n", NameText(info.subject, info.subjectLength).c_str());
    std::printf("issuer=%s\n", NameText(info.issuer, info.issuerLength).c_str());
    uint8_t serial[256];
    uint32_t serialSize = sizeof serial;
    rc = CertSerialNumberBytes(info.serialNumber, info.serialNumberLength, serial, &serialSize);
    if (rc != 0) return Fail("serial", rc);
    std::printf("serial=%s\n", Hex(serial, serialSize).c_str());
    DerNode* validity = nullptr;
    rc = DerDecode(info.validity, info.validityLength, &validity);
    if (rc != 0) return Fail("validity", rc);
    std::printf("notBefore=%s\n", TimeText(validity->firstChild).c_str());
    std::printf("notAfter=%s\n",
                TimeText(validity->firstChild ? validity->firstChild->next : nullptr).c_str());
    DerNodeFree(validity);
    const KeyBlob& k = info.publicKey;
    std::printf("keyType=%u\n", k.keyType);
    std::printf("keySize=%u\n", k.size);
    if (k.keyType == KEY_RSA) {
        std::printf("modulus=%s\n", Hex(k.body.rsa.n, k.size).c_str());
        std::printf("exponent=%s\n", Hex(k.body.rsa.e, k.body.rsa.exponentLength).c_str());
    } else if (k.keyType == KEY_SM2) {
        std::printf("point=04%s%s\n", Hex(k.body.sm2.x, 32).c_str(), Hex(k.body.sm2.y, 32).c_str());
    } else {
        std::printf("point=04%s%s\n", Hex(k.body.ecc.x, k.size).c_str(),
                    Hex(k.body.ecc.y, k.size).c_str());
    }
    DerNode* spki = nullptr;
    if (keyenc_internal::BuildSpkiNode(&k, &spki) == 0) {
        uint32_t size = 0;
        DerEncode(spki, nullptr, &size);
        Bytes b(size);
        DerEncode(spki, b.data(), &size);
        std::printf("spki=%s\n", Hex(b.data(), size).c_str());
        DerNodeFree(spki);
    }
    std::printf("sigKeyType=%u\n", info.signatureKeyType);
    std::printf("sigHash=%s\n", HashName(info.signatureHash));
    std::printf("sigLength=%u\n", info.signatureLength);
    std::printf("extensions=%u\n", info.extensionsLength);
    if (info.extensions) {
        uint16_t mask = 0xFFFF;
        if (CertKeyUsageMask(info.extensions, info.extensionsLength, &mask) == 0)
            std::printf("keyUsage=%04X\n", mask);
    }
    if (issuer) {
        KeyBlob issuerKey = info.publicKey;
        if (std::strcmp(issuer, "self") != 0) {
            Bytes issuerDer;
            static CertInfo ii;
            if (!ReadFile(issuer, &issuerDer) || !ParseCert(issuerDer, &ii, CERT_MODE_PARTS))
                return Fail("issuer", 0);
            issuerKey = ii.publicKey;
        }
        static CertInfo check;
        std::memset(&check, 0, sizeof check);
        rc = CertParse(der.data(), uint32_t(der.size()), &issuerKey, 1, &check);
        std::printf("verify=%s\n", rc == 0                      ? "ok"
                                   : rc == RESULT_VERIFY_FAILED ? "failed"
                                                                : "error");
    }
    return 0;
}

int CmdName2Der(const char* text, const char* out) {
    uint32_t size = 0;
    ResultCode rc = DnTextToDer(text, nullptr, &size);
    if (rc != 0) return Fail("name", rc);
    Bytes der(size);
    rc = DnTextToDer(text, der.data(), &size);
    if (rc != 0) return Fail("name", rc);
    if (!WriteFile(out, der.data(), size)) return Fail("write", 0);
    return 0;
}

int CmdDer2Name(const char* in) {
    Bytes der;
    if (!ReadFile(in, &der) || der.empty()) return Fail("read", 0);
    static CertInfo info;
    if (ParseCert(der, &info, CERT_MODE_PARTS)) {
        std::printf("name=%s\n", NameText(info.subject, info.subjectLength).c_str());
        return 0;
    }
    std::printf("name=%s\n", NameText(der.data(), uint32_t(der.size())).c_str());
    return 0;
}

int WriteCert(const char* out, ResultCode rc, const uint8_t* cert, uint32_t size) {
    if (rc != 0) return Fail("issue", rc);
    if (!WriteFile(out, cert, size)) return Fail("write", 0);
    std::printf("size=%u\n", size);
    return 0;
}

int CmdIssue(const char* caKey, const char* caCert, const char* keyPath, const char* dn,
             const char* type, const char* out) {
    static KeyBlob issuer, subject;
    Bytes ca;
    if (!ReadKey(caKey, &issuer) || !ReadKey(keyPath, &subject) || !ReadFile(caCert, &ca))
        return Fail("read", 0);
    uint8_t name[4096];
    uint32_t nameSize = sizeof name;
    ResultCode rc = DnTextToDer(dn, name, &nameSize);
    if (rc != 0) return Fail("name", rc);
    static uint8_t cert[16384];
    uint32_t size = sizeof cert;
    rc = CertIssueFromIssuerCert(&issuer, ca.data(), uint32_t(ca.size()), &subject, name, nameSize,
                                 uint32_t(std::atoi(type)), cert, &size);
    return WriteCert(out, rc, cert, size);
}

int CmdSelfIssue(const char* keyPath, const char* dn, const char* type, const char* out) {
    static KeyBlob key;
    if (!ReadKey(keyPath, &key)) return Fail("read", 0);
    ResultCode rc = CertSetIssuer(&key, dn, uint32_t(std::strlen(dn)));
    if (rc != 0) return Fail("issuer", rc);
    static uint8_t cert[16384];
    uint32_t size = sizeof cert;
    rc = CertIssue(&key, dn, nullptr, uint32_t(std::atoi(type)), cert, &size);
    return WriteCert(out, rc, cert, size);
}

int CmdP7Sign(const char* keyPath, const char* certPath, const char* contentPath, const char* out,
              bool detached) {
    static KeyBlob key;
    Bytes cert, content;
    if (!ReadKey(keyPath, &key) || !ReadFile(certPath, &cert) || !ReadFile(contentPath, &content))
        return Fail("read", 0);
    const uint32_t hash = SignHash(key.keyType);
    uint8_t sig[1024];
    uint32_t sigSize = sizeof sig;
    ResultCode rc =
        KeyBlobSign(&key, hash, content.data(), uint32_t(content.size()), sig, &sigSize);
    if (rc != 0) return Fail("sign", rc);
    uint8_t* p7 = nullptr;
    uint32_t p7Size = 0;
    rc = P7SignedDataBuild(key.keyType, hash, detached ? nullptr : content.data(),
                           detached ? 0 : uint32_t(content.size()), cert.data(),
                           uint32_t(cert.size()), sig, sigSize, &p7, &p7Size);
    if (rc != 0) return Fail("build", rc);
    const bool ok = WriteFile(out, p7, p7Size);
    MemFree(&p7);
    if (!ok) return Fail("write", 0);
    std::printf("size=%u\n", p7Size);
    return 0;
}

int CmdP7Parse(const char* in, const char* contentPath) {
    Bytes der;
    if (!ReadFile(in, &der) || der.empty()) return Fail("read", 0);
    uint32_t contentSize = 0;
    ResultCode rc = P7SignedDataParse(der.data(), uint32_t(der.size()), nullptr, &contentSize,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Without a signature output the parse stops at the signature; the sizes
    // before it are what this first pass is for.
    Bytes content(contentSize);
    static uint8_t certs[P7_CERTIFICATES_MAX];
    uint32_t count = 0, keyType = 0, hash = 0;
    uint8_t sig[P7_SIGNATURE_MAX];
    uint32_t sigSize = sizeof sig;
    rc = P7SignedDataParse(der.data(), uint32_t(der.size()), content.data(), &contentSize, certs,
                           &count, &keyType, &hash, sig, &sigSize);
    if (rc != 0) return Fail("parse", rc);
    if (contentPath && contentSize == 0) {
        if (!ReadFile(contentPath, &content)) return Fail("read", 0);
        contentSize = uint32_t(content.size());
    }
    std::printf("content=%s\n", Hex(content.data(), contentSize).c_str());
    std::printf("certificates=%u\n", count);
    std::printf("keyType=%u\n", keyType);
    std::printf("hash=%s\n", HashName(hash));
    std::printf("sigLength=%u\n", sigSize);
    if (count > 0 && sigSize > 0 && contentSize > 0) {
        static CertInfo info;
        std::memset(&info, 0, sizeof info);
        const uint32_t first = DerTlvTotalLength(certs, sizeof certs, nullptr);
        if (CertParse(certs, first, nullptr, 1, &info) != 0) return Fail("certificate", 0);
        rc = KeyBlobVerify(&info.publicKey, 1, hash, content.data(), contentSize, sig, sigSize);
        std::printf("verify=%s\n", rc == 0 ? "ok" : "failed");
    }
    return 0;
}

int CmdCodec(bool encode, const std::string& codec, const char* in, const char* out) {
    Bytes data;
    if (!ReadFile(in, &data)) return Fail("read", 0);
    const uint32_t n = uint32_t(data.size());
    std::vector<char> text;
    Bytes bytes;
    if (encode) {
        if (codec == "b64" || codec == "b64url" || codec == "b64urlpad") {
            text.resize((size_t(n) + 2) / 3 * 4 + 1);
            const uint32_t chars =
                codec == "b64" ? Base64Encode(data.data(), n, text.data(), uint32_t(text.size()))
                               : Base64UrlEncode(data.data(), n, codec == "b64urlpad", text.data(),
                                                 uint32_t(text.size()));
            if (chars == 0 && n) return Fail("encode", 0);
            return WriteFile(out, reinterpret_cast<uint8_t*>(text.data()), chars)
                       ? 0
                       : Fail("write", 0);
        }
        uint32_t size = 0;
        ResultCode rc = RESULT_INVALID_ARGUMENT;
        if (codec == "b32") {
            rc = Base32Encode(data.data(), n, nullptr, &size);
            text.resize(size);
            if (rc == 0) rc = Base32Encode(data.data(), n, text.data(), &size);
        } else if (codec == "b58") {
            size = n * 2 + 2;
            text.resize(size);
            rc = Base58Encode(data.data(), n, text.data(), &size);
        }
        if (rc != 0) return Fail("encode", rc);
        return WriteFile(out, reinterpret_cast<uint8_t*>(text.data()), size - 1) ? 0
                                                                                 : Fail("write", 0);
    }
    const char* t = reinterpret_cast<const char*>(data.data());
    uint32_t got = 0;
    if (codec == "b32") {
        std::string s(t, n);
        uint32_t size = 0;
        ResultCode rc = Base32Decode(s.c_str(), nullptr, &size);
        bytes.resize(size);
        if (rc == 0) rc = Base32Decode(s.c_str(), bytes.data(), &size);
        if (rc != 0) return Fail("decode", rc);
        got = size;
    } else {
        bytes.resize((size_t(n) + 3) / 4 * 3 + 3);
        const bool lenient = codec == "b64lenient";
        const uint8_t* table =
            codec.rfind("b64url", 0) == 0 ? kBase64UrlDecodeTable : kBase64DecodeTable;
        got = Base64DecodeTable(t, n, bytes.data(), uint32_t(bytes.size()), table, lenient ? 0 : 1);
        if (got == 0 && n) return Fail("decode", 0);
    }
    return WriteFile(out, bytes.data(), got) ? 0 : Fail("write", 0);
}

int Usage() {
    std::fprintf(stderr, "usage: pkitool reencode|cert|name2der|der2name|issue|selfissue|"
                         "p7sign|p7parse|enc|dec ...\n");
    return 2;
}

} // namespace

// PKCS#8, PFX, key derivation and envelope commands (pkitool_pfx.cpp).
bool PfxToolHandles(const std::string& cmd);
int PfxToolRun(int argc, char** argv);

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    if (LibInitialize() != 0) return Fail("init", 0);
    const std::string cmd = argv[1];
    int rc = 2;
    if (cmd == "reencode" && argc == 4)
        rc = CmdReencode(argv[2], argv[3]);
    else if (cmd == "cert" && (argc == 3 || argc == 4))
        rc = CmdCert(argv[2], argc == 4 ? argv[3] : nullptr);
    else if (cmd == "name2der" && argc == 4)
        rc = CmdName2Der(argv[2], argv[3]);
    else if (cmd == "der2name" && argc == 3)
        rc = CmdDer2Name(argv[2]);
    else if (cmd == "issue" && argc == 8)
        rc = CmdIssue(argv[2], argv[3], argv[4], argv[5], argv[6], argv[7]);
    else if (cmd == "selfissue" && argc == 6)
        rc = CmdSelfIssue(argv[2], argv[3], argv[4], argv[5]);
    else if (cmd == "p7sign" && (argc == 6 || argc == 7))
        rc = CmdP7Sign(argv[2], argv[3], argv[4], argv[5], argc == 7);
    else if (cmd == "p7parse" && (argc == 3 || argc == 4))
        rc = CmdP7Parse(argv[2], argc == 4 ? argv[3] : nullptr);
    else if ((cmd == "enc" || cmd == "dec") && argc == 5)
        rc = CmdCodec(cmd == "enc", argv[2], argv[3], argv[4]);
    else if (PfxToolHandles(cmd))
        rc = PfxToolRun(argc, argv);
    else
        rc = Usage();
    std::fflush(stdout);
    LibUninitialize();
    return rc;
}
