// pkitool's commands for PKCS#8 and PFX files, the key derivations and the
// key envelopes. Keys are printed as name=HEX lines (big-endian numbers).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/base/core.h"
#include "common/crypto/cipher.h"
#include "common/crypto/digest.h"
#include "common/crypto/key_blob.h"
#include "common/crypto/padding.h"
#include "common/pki/envelope.h"
#include "common/pki/keyenc.h"
#include "common/pki/pfx.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool Load(const char* path, Bytes* out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    out->clear();
    uint8_t buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out->insert(out->end(), buf, buf + n);
    std::fclose(f);
    return true;
}

bool Store(const char* path, const uint8_t* p, size_t n) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(p, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

std::string Hex(const uint8_t* p, size_t n) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

Bytes Unhex(const char* text) {
    Bytes b;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2)
        b.push_back(uint8_t(std::strtoul(std::string(text + i, 2).c_str(), nullptr, 16)));
    return b;
}

int Fail(const char* what, ResultCode rc) {
    std::printf("error=%s\nrc=%08X\n", what, unsigned(rc));
    return 1;
}

void PrintKey(const KeyBlob& k) {
    std::printf("type=%u\nsize=%u\n", k.keyType, k.size);
    const uint32_t s = k.size;
    if (k.keyType == KEY_RSA) {
        const RsaPrivateRecord& r = k.body.rsa;
        std::printf("n=%s\ne=%s\nd=%s\np=%s\nq=%s\n", Hex(r.n, s).c_str(),
                    Hex(r.e, r.exponentLength).c_str(), Hex(r.d, s).c_str(),
                    Hex(r.p, s / 2).c_str(), Hex(r.q, s / 2).c_str());
    } else if (k.keyType == KEY_SM2) {
        std::printf("d=%s\nx=%s\ny=%s\n", Hex(k.body.sm2.d, s).c_str(),
                    Hex(k.body.sm2.x, s).c_str(), Hex(k.body.sm2.y, s).c_str());
    } else {
        std::printf("d=%s\nx=%s\ny=%s\n", Hex(k.body.ecc.d, s).c_str(),
                    Hex(k.body.ecc.x, s).c_str(), Hex(k.body.ecc.y, s).c_str());
    }
}

bool ReadPkcs8(const char* path, const char* password, KeyBlob* key, ResultCode* rc) {
    Bytes der;
    if (!Load(path, &der) || der.empty()) return false;
    *rc = password ? KeyBlobFromEncryptedPkcs8Bytes(der.data(), uint32_t(der.size()), password, key)
                   : KeyBlobFromPkcs8Bytes(der.data(), uint32_t(der.size()), key);
    return true;
}

// pkcs8 FILE [PASSWORD]
int CmdPkcs8(int argc, char** argv) {
    KeyBlob key;
    ResultCode rc = 0;
    if (!ReadPkcs8(argv[2], argc == 4 ? argv[3] : nullptr, &key, &rc)) return Fail("read", 0);
    if (rc != 0) return Fail("pkcs8", rc);
    PrintKey(key);
    return 0;
}

// pfx own|system|import FILE PASSWORD CERTOUT
int CmdPfx(char** argv) {
    const std::string how = argv[2];
    Bytes pfx;
    if (!Load(argv[3], &pfx)) return Fail("read", 0);
    KeyBlob key;
    std::memset(&key, 0, sizeof key);
    static uint8_t cert[65536];
    uint32_t certLength = sizeof cert;
    ResultCode rc = 0;
    if (how == "own")
        rc = PfxImportBytes(pfx.data(), uint32_t(pfx.size()), argv[4], &key, cert, &certLength);
    else if (how == "system")
        rc = PfxImportSystem(pfx.data(), uint32_t(pfx.size()), argv[4], &key, cert, &certLength);
    else if (how == "import")
        rc = PfxImport(argv[3], argv[4], &key, cert, &certLength);
    else
        return Fail("usage", 0);
    if (rc != 0) return Fail("pfx", rc);
    PrintKey(key);
    return Store(argv[5], cert, certLength) ? 0 : Fail("write", 0);
}

uint32_t HashByName(const std::string& name) {
    if (name == "md5") return HASH_MD5;
    if (name == "sha1") return HASH_SHA1;
    if (name == "sha256") return HASH_SHA256;
    if (name == "sha384") return HASH_SHA384;
    if (name == "sha512") return HASH_SHA512;
    return 0;
}

// kdf pkcs12 HASH PASSWORD SALTHEX ITER ID LEN | kdf pbkdf2 HASH PASSWORD SALTHEX ITER LEN
int CmdKdf(int argc, char** argv) {
    const std::string kind = argv[2];
    const uint32_t hash = HashByName(argv[3]);
    const char* password = argv[4];
    const Bytes salt = Unhex(argv[5]);
    const int32_t iterations = int32_t(std::strtol(argv[6], nullptr, 10));
    ResultCode rc = RESULT_INVALID_ARGUMENT;
    Bytes out;
    if (kind == "pkcs12" && argc == 9) {
        out.resize(std::strtoul(argv[8], nullptr, 10));
        rc = Pkcs12Kdf(password, uint32_t(std::strlen(password)), salt.data(),
                       uint32_t(salt.size()), uint32_t(std::strtoul(argv[7], nullptr, 10)),
                       iterations, hash, out.data(), uint32_t(out.size()));
    } else if (kind == "pbkdf2" && argc == 8) {
        out.resize(std::strtoul(argv[7], nullptr, 10));
        rc = Pbkdf2(password, salt.data(), uint32_t(salt.size()), iterations, hash,
                    uint32_t(out.size()), out.data());
    }
    if (rc != 0) return Fail("kdf", rc);
    std::printf("out=%s\n", Hex(out.data(), out.size()).c_str());
    return 0;
}

// envelope build RECIPIENT.p8 PROTECTED.p8 OUT | envelope parse IN |
// envelope open RECIPIENT.p8 IN (prints the protected key)
int CmdEnvelope(int argc, char** argv) {
    const std::string how = argv[2];
    ResultCode rc = 0;
    if (how == "build" && argc == 6) {
        KeyBlob recipient, key;
        if (!ReadPkcs8(argv[3], nullptr, &recipient, &rc) || rc != 0) return Fail("recipient", rc);
        if (!ReadPkcs8(argv[4], nullptr, &key, &rc) || rc != 0) return Fail("key", rc);
        uint8_t* out = nullptr;
        uint32_t n = 0;
        rc = KeyEnvelopeBuild(&recipient, CIPHER_DES3_3KEY, &key, &out, &n);
        if (rc != 0) return Fail("build", rc);
        const bool ok = Store(argv[5], out, n);
        MemFree(&out);
        return ok ? 0 : Fail("write", 0);
    }
    Bytes env;
    const char* envPath = how == "parse" && argc == 4  ? argv[3]
                          : how == "open" && argc == 5 ? argv[4]
                                                       : nullptr;
    if (!envPath || !Load(envPath, &env)) return Fail("usage", 0);
    uint32_t type = 0, cipher = 0, sn = 0, kn = 0;
    uint8_t *s = nullptr, *k = nullptr;
    rc = KeyEnvelopeParse(env.data(), uint32_t(env.size()), &type, &cipher, &s, &sn, &k, &kn);
    if (rc != 0) return Fail("parse", rc);
    int result = 0;
    if (how == "parse") {
        std::printf("type=%u\ncipher=%u\nsession=%u\nkey=%u\n", type, cipher, sn, kn);
    } else {
        KeyBlob recipient, key;
        std::memset(&key, 0, sizeof key);
        Bytes plain(kn + 512), session(1024);
        uint32_t n = uint32_t(plain.size());
        if (!ReadPkcs8(argv[3], nullptr, &recipient, &rc) || rc != 0) {
            result = Fail("recipient", rc);
        } else if (type == KEY_SM2) {
            rc = KeyBlobDecrypt(&recipient, k, kn, plain.data(), &n);
            if (rc != 0 || n != 96) {
                result = Fail("decrypt", rc);
            } else {
                key.keyType = KEY_SM2;
                key.size = 32;
                std::memcpy(&key.body.sm2, plain.data(), 96);
                PrintKey(key);
            }
        } else {
            uint32_t padded = uint32_t(session.size()), sessionLength = 0, left = 0;
            rc = KeyBlobDecrypt(&recipient, s, sn, session.data(), &padded);
            if (rc == 0) {
                sessionLength = padded;
                rc = UnpadBlock(session.data(), padded, PAD_TYPE2, padded, session.data(),
                                &sessionLength);
            }
            if (rc == 0) rc = CipherDecryptEcb(cipher, session.data(), k, kn, plain.data(), &n);
            if (rc == 0) rc = UnpadBlock(plain.data(), n, PAD_PKCS5, 8, plain.data(), &left);
            if (rc == 0) rc = KeyBlobFromRsaPrivateDer(plain.data(), left, &key);
            if (rc != 0)
                result = Fail("open", rc);
            else
                PrintKey(key);
        }
    }
    MemFree(&s);
    MemFree(&k);
    return result;
}

} // namespace

bool PfxToolHandles(const std::string& cmd) {
    return cmd == "pkcs8" || cmd == "pfx" || cmd == "kdf" || cmd == "envelope";
}

int PfxToolRun(int argc, char** argv) {
    const std::string cmd = argv[1];
    if (cmd == "pkcs8" && (argc == 3 || argc == 4)) return CmdPkcs8(argc, argv);
    if (cmd == "pfx" && argc == 6) return CmdPfx(argv);
    if (cmd == "kdf" && argc >= 8) return CmdKdf(argc, argv);
    if (cmd == "envelope" && argc >= 4) return CmdEnvelope(argc, argv);
    std::fprintf(stderr,
                 "usage: pkitool pkcs8 FILE [PASSWORD] | pfx own|system|import FILE "
                 "PASSWORD CERTOUT | kdf pkcs12|pbkdf2 ... | envelope build|parse|open ...\n");
    return 2;
}
