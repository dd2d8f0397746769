// Password-based decryption: the PKCS#12 key derivation and PBE schemes,
// PBES1 with PBKDF1, PBES2 with PBKDF2, and PKCS#7 EncryptedData.
#include <cstring>

#include "common/base/byte_reader.h"
#include "common/base/core.h"
#include "common/crypto/cipher.h"
#include "common/crypto/digest.h"
#include "common/crypto/padding.h"
#include "common/pki/oid.h"
#include "common/pki/pfx.h"
#include "common/pki/pfx_internal.h"
#include "common/pki/pkcs7.h"

namespace pfx {

namespace {

const char kOidPbes2[] = "1.2.840.113549.1.5.13";
const char kOidPbkdf2[] = "1.2.840.113549.1.5.12";
const char kOidData[] = "1.2.840.113549.1.7.1";

// PBES1 schemes: PBKDF1 gives 16 bytes, the first 8 the DES or RC2 key, the
// last 8 the IV; RC2 runs with 64 effective key bits.
struct Pbes1Row {
    const char* oid;
    uint32_t hashId;
    uint32_t cipherId;
};
const Pbes1Row kPbes1[] = {
    {"1.2.840.113549.1.5.3", HASH_MD5, CIPHER_DES},
    {"1.2.840.113549.1.5.6", HASH_MD5, CIPHER_RC2_64},
    {"1.2.840.113549.1.5.10", HASH_SHA1, CIPHER_DES},
    {"1.2.840.113549.1.5.11", HASH_SHA1, CIPHER_RC2_64},
};

struct PrfRow {
    const char* oid;
    uint32_t hashId;
    uint32_t length;
};
const PrfRow kPrfs[] = {
    {"1.2.840.113549.2.6", HASH_MD5, 16},     {"1.2.840.113549.2.7", HASH_SHA1, 20},
    {"1.2.840.113549.2.9", HASH_SHA256, 32},  {"1.2.840.113549.2.10", HASH_SHA384, 48},
    {"1.2.840.113549.2.11", HASH_SHA512, 64},
};

bool IsStream(uint32_t cipherId) { return cipherId == CIPHER_RC4_128 || cipherId == CIPHER_RC4_40; }

// One digest context reused for many short messages: each message starts
// from the saved chaining state of its prefix (the empty one, or an HMAC pad
// block), which avoids an allocation per iteration.
class Hasher {
public:
    Hasher() = default;
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    ~Hasher() {
        if (ctx_) HashFree(ctx_);
        MemSecureZero(inner_, sizeof inner_);
        MemSecureZero(outer_, sizeof outer_);
    }
    ResultCode Init(uint32_t hashId) {
        ResultCode rc = HashSizesById(hashId, &block_, nullptr, &digest_);
        if (rc != 0) return RESULT_UNSUPPORTED_ALGORITHM;
        if (block_ == 0 || block_ > 128 || digest_ == 0 || digest_ > HASH_MAX_DIGEST_SIZE)
            return RESULT_UNSUPPORTED_ALGORITHM;
        rc = HashCreate(&ctx_, nullptr, hashId);
        if (rc != 0) return rc == RESULT_INVALID_ARGUMENT ? RESULT_UNSUPPORTED_ALGORITHM : rc;
        return HashExportState(ctx_, inner_, &innerCount_);
    }
    // HMAC keying: the inner and outer pad blocks hashed once.
    ResultCode InitHmac(uint32_t hashId, const uint8_t* key, uint32_t keySize) {
        ResultCode rc = Init(hashId);
        if (rc != 0) return rc;
        uint8_t fresh[HASH_MAX_STATE_SIZE];
        uint8_t k[128];
        uint8_t pad[128];
        WipeOnExit wk(k, sizeof k), wp(pad, sizeof pad);
        std::memcpy(fresh, inner_, sizeof fresh);
        uint32_t kn = sizeof k;
        rc = HmacPrepareKey(key, keySize, hashId, block_, k, &kn);
        if (rc != 0) return rc;
        HmacMakePad(k, kn, block_, 0x36, pad);
        rc = HashUpdate(ctx_, pad, block_);
        if (rc == 0) rc = HashExportState(ctx_, inner_, &innerCount_);
        if (rc == 0) rc = HashImportState(ctx_, fresh, 0);
        HmacMakePad(k, kn, block_, 0x5C, pad);
        if (rc == 0) rc = HashUpdate(ctx_, pad, block_);
        if (rc == 0) rc = HashExportState(ctx_, outer_, &outerCount_);
        return rc;
    }
    uint32_t Block() const { return block_; }
    uint32_t Digest() const { return digest_; }
    // digest(prefix || a || b), where prefix is the inner pad for HMAC.
    ResultCode Hash(const uint8_t* a, uint32_t an, const uint8_t* b, uint32_t bn, uint8_t* out) {
        ResultCode rc = HashImportState(ctx_, inner_, innerCount_);
        if (rc == 0 && an) rc = HashUpdate(ctx_, a, an);
        if (rc == 0 && bn) rc = HashUpdate(ctx_, b, bn);
        if (rc == 0) rc = HashFinal(ctx_, out);
        return rc;
    }
    ResultCode Hmac(const uint8_t* a, uint32_t an, const uint8_t* b, uint32_t bn, uint8_t* out) {
        uint8_t t[HASH_MAX_DIGEST_SIZE];
        WipeOnExit wt(t, sizeof t);
        ResultCode rc = Hash(a, an, b, bn, t);
        if (rc == 0) rc = HashImportState(ctx_, outer_, outerCount_);
        if (rc == 0) rc = HashUpdate(ctx_, t, digest_);
        if (rc == 0) rc = HashFinal(ctx_, out);
        return rc;
    }

private:
    DigestContext* ctx_ = nullptr;
    uint32_t block_ = 0;
    uint32_t digest_ = 0;
    uint8_t inner_[HASH_MAX_STATE_SIZE] = {};
    uint8_t outer_[HASH_MAX_STATE_SIZE] = {};
    uint32_t innerCount_ = 0;
    uint32_t outerCount_ = 0;
};

// The first INTEGER node at or after n, or null.
const DerNode* FirstInteger(const DerNode* n) {
    for (; n; n = n->next)
        if (n->tag == DER_TAG_INTEGER) return n;
    return nullptr;
}

const DerNode* NthChild(const DerNode* n, uint32_t index) {
    if (!n || !n->constructed) return nullptr;
    const DerNode* c = n->firstChild;
    while (c && index--)
        c = c->next;
    return c;
}

bool IsNonEmptyOctets(const DerNode* n) {
    return n && n->tag == DER_TAG_OCTET_STRING && !n->constructed && n->length > 0 && n->content;
}

// Writes a derived key and IV out by the size-query rule.
ResultCode PutKeyIv(const uint8_t* k, uint32_t kn, const uint8_t* v, uint32_t vn, uint8_t* key,
                    uint32_t* keyLength, uint8_t* iv, uint32_t* ivLength) {
    if (key && *keyLength < kn) {
        *keyLength = kn;
        return RESULT_BUFFER_TOO_SMALL;
    }
    if (iv && *ivLength < vn) {
        *ivLength = vn;
        return RESULT_BUFFER_TOO_SMALL;
    }
    if (key) std::memcpy(key, k, kn);
    if (iv && vn) std::memcpy(iv, v, vn);
    *keyLength = kn;
    *ivLength = vn;
    return RESULT_OK;
}

} // namespace

Password MakePassword(const char* text) {
    Password pw{text, 0, 0};
    if (text) pw.length = static_cast<uint32_t>(std::strlen(text));
    return pw;
}

int OidIs(const DerNode* node, const char* dotted) {
    char text[OID_TEXT_SIZE];
    if (!node || node->tag != DER_TAG_OID) return 0;
    if (DerNodeOidText(node, text, sizeof text) != 0) return 0;
    return std::strcmp(text, dotted) == 0 ? 1 : 0;
}

ResultCode ReadIterations(const DerNode* node, uint32_t* iterations) {
    if (!node || node->tag != DER_TAG_INTEGER || node->constructed) return RESULT_BAD_DATA;
    ByteReader r(node->content, node->length);
    uint8_t first = 0;
    if (!r.PeekU8(&first)) {
        *iterations = 1; // an empty INTEGER reads as 0
        return RESULT_OK;
    }
    if (first & 0x80) {
        *iterations = 1; // negative
        return RESULT_OK;
    }
    uint32_t value = 0;
    uint8_t b = 0;
    while (r.ReadU8(&b)) {
        if (value > (PBE_MAX_ITERATIONS >> 8)) return RESULT_BAD_DATA;
        value = value << 8 | b;
    }
    if (value > PBE_MAX_ITERATIONS) return RESULT_BAD_DATA;
    *iterations = value < 1 ? 1 : value;
    return RESULT_OK;
}

ResultCode PasswordBmp(const Password& pw, SecretBlock* bmp) {
    bmp->Reset();
    if (pw.length == 0) {
        if (!pw.emptyAsBmp) return RESULT_OK;
        return bmp->Allocate(2); // 00 00, zero-filled
    }
    uint32_t size = 0;
    if (!SizeMul<uint32_t>(pw.length, 2, &size) || !SizeAdd<uint32_t>(size, 2, &size))
        return RESULT_BAD_DATA;
    ResultCode rc = bmp->Allocate(size);
    if (rc != 0) return rc;
    for (uint32_t i = 0; i < pw.length; ++i) {
        bmp->Data()[2 * i] = 0;
        bmp->Data()[2 * i + 1] = static_cast<uint8_t>(pw.text[i]);
    }
    return RESULT_OK;
}

ResultCode Pkcs12KdfRaw(const uint8_t* p, uint32_t pLength, const uint8_t* salt,
                        uint32_t saltLength, uint32_t id, uint32_t iterations, uint32_t hashId,
                        uint8_t* out, uint32_t outLength) {
    if (!out || (saltLength && !salt) || (pLength && !p)) return RESULT_INVALID_ARGUMENT;
    if (iterations > PBE_MAX_ITERATIONS) return RESULT_BAD_DATA;
    if (iterations < 1) iterations = 1;
    Hasher h;
    ResultCode rc = h.Init(hashId);
    if (rc != 0) return rc;
    const uint32_t v = h.Block();
    const uint32_t u = h.Digest();
    // S and P each repeated to a whole number of v-byte blocks.
    const uint32_t sLen = saltLength ? ((saltLength + v - 1) / v) * v : 0;
    const uint32_t pLen = pLength ? ((pLength + v - 1) / v) * v : 0;
    uint32_t iLen = 0;
    if (saltLength > 0xFFFFFF || pLength > 0xFFFFFF || !SizeAdd(sLen, pLen, &iLen))
        return RESULT_BAD_DATA;
    SecretBlock block;
    rc = block.Allocate(iLen);
    if (rc != 0) return rc;
    uint8_t* I = block.Data();
    for (uint32_t i = 0; i < sLen; ++i)
        I[i] = salt[i % saltLength];
    for (uint32_t i = 0; i < pLen; ++i)
        I[sLen + i] = p[i % pLength];
    uint8_t d[128];
    std::memset(d, static_cast<int>(id), v);
    uint8_t a[HASH_MAX_DIGEST_SIZE];
    uint8_t b[128];
    WipeOnExit wa(a, sizeof a), wb(b, sizeof b);
    uint32_t done = 0;
    for (;;) {
        rc = h.Hash(d, v, I, iLen, a);
        for (uint32_t j = 1; rc == 0 && j < iterations; ++j)
            rc = h.Hash(a, u, nullptr, 0, a);
        if (rc != 0) return rc;
        const uint32_t take = outLength - done < u ? outLength - done : u;
        std::memcpy(out + done, a, take);
        done += take;
        if (done >= outLength) break;
        for (uint32_t i = 0; i < v; ++i)
            b[i] = a[i % u];
        // Each block of I := (block + B + 1) mod 2^(8v), big-endian.
        for (uint32_t off = 0; off < iLen; off += v) {
            uint32_t carry = 1;
            for (uint32_t k = v; k-- > 0;) {
                carry += static_cast<uint32_t>(I[off + k]) + b[k];
                I[off + k] = static_cast<uint8_t>(carry);
                carry >>= 8;
            }
        }
    }
    return RESULT_OK;
}

namespace {

// Key and IV of a PKCS#12 PBE scheme or of PBES1.
ResultCode Pkcs12Derive(const DerNode* algorithm, const Password& pw, uint32_t* cipherId,
                        uint32_t* cbc, uint8_t* key, uint32_t* keyLength, uint8_t* iv,
                        uint32_t* ivLength) {
    if (!cipherId || !cbc || !keyLength || !ivLength) return RESULT_INVALID_ARGUMENT;
    const DerNode* oid = algorithm ? algorithm->firstChild : nullptr;
    if (!oid || oid->tag != DER_TAG_OID) return RESULT_BAD_DATA;
    const Pbes1Row* pbes1 = nullptr;
    for (const Pbes1Row& row : kPbes1)
        if (OidIs(oid, row.oid)) pbes1 = &row;
    uint32_t hashId = 0, cipher = 0, mode = 1;
    ResultCode rc = RESULT_OK;
    if (pbes1) {
        hashId = pbes1->hashId;
        cipher = pbes1->cipherId;
    } else {
        rc = OidToCipherParams(oid, &hashId, &cipher, &mode);
        if (rc != 0) return rc;
        if (hashId == 0) return RESULT_UNSUPPORTED_ALGORITHM; // a bare cipher, not a PBE scheme
    }
    uint32_t blockSize = 0, keySize = 0;
    rc = CipherGetSizes(cipher, &blockSize, &keySize);
    if (rc != 0) return rc;
    const uint32_t ivSize = IsStream(cipher) ? 0 : blockSize;
    if ((key && *keyLength < keySize) || (iv && *ivLength < ivSize)) {
        if (key && *keyLength < keySize) *keyLength = keySize;
        if (iv && *ivLength < ivSize) *ivLength = ivSize;
        return RESULT_BUFFER_TOO_SMALL;
    }
    const DerNode* params = oid->next;
    const DerNode* salt = params && params->constructed ? params->firstChild : nullptr;
    if (!IsNonEmptyOctets(salt)) return RESULT_BAD_DATA;
    uint32_t iterations = 1;
    if (const DerNode* count = FirstInteger(salt->next)) {
        rc = ReadIterations(count, &iterations);
        if (rc != 0) return rc;
    }
    uint8_t k[PBE_MAX_KEY_IV], v[PBE_MAX_KEY_IV];
    WipeOnExit wk(k, sizeof k), wv(v, sizeof v);
    if (pbes1) {
        uint8_t dk[16];
        WipeOnExit wd(dk, sizeof dk);
        rc = Pbkdf1(pw.length ? pw.text : nullptr, salt->content, salt->length,
                    static_cast<int32_t>(iterations), hashId, dk, sizeof dk);
        if (rc != 0) return rc;
        std::memcpy(k, dk, 8);
        std::memcpy(v, dk + 8, 8);
    } else {
        SecretBlock bmp;
        rc = PasswordBmp(pw, &bmp);
        if (rc != 0) return rc;
        rc = Pkcs12KdfRaw(bmp.Data(), bmp.Size(), salt->content, salt->length, 1, iterations,
                          hashId, k, keySize);
        if (rc == 0 && ivSize)
            rc = Pkcs12KdfRaw(bmp.Data(), bmp.Size(), salt->content, salt->length, 2, iterations,
                              hashId, v, ivSize);
        if (rc != 0) return rc;
    }
    rc = PutKeyIv(k, keySize, v, ivSize, key, keyLength, iv, ivLength);
    if (rc == 0) {
        *cipherId = cipher;
        *cbc = mode;
    }
    return rc;
}

ResultCode Pbes2Derive(const DerNode* algorithm, const Password& pw, uint32_t* cipherId,
                       uint32_t* cbc, uint8_t* key, uint32_t* keyLength, uint8_t* iv,
                       uint32_t* ivLength) {
    if (!cipherId || !cbc || !keyLength || !ivLength) return RESULT_INVALID_ARGUMENT;
    const DerNode* oid = algorithm ? algorithm->firstChild : nullptr;
    if (!oid || oid->tag != DER_TAG_OID) return RESULT_BAD_DATA;
    if (!OidIs(oid, kOidPbes2)) return RESULT_UNSUPPORTED_ALGORITHM;
    const DerNode* params = oid->next;
    if (!params || params->tag != DER_TAG_SEQUENCE) return RESULT_BAD_DATA;
    const DerNode* kdf = NthChild(params, 0);
    const DerNode* scheme = NthChild(params, 1);
    if (!kdf || !scheme || kdf->tag != DER_TAG_SEQUENCE) return RESULT_BAD_DATA;
    if (!OidIs(kdf->firstChild, kOidPbkdf2)) return RESULT_BAD_DATA;
    const DerNode* kp = kdf->firstChild->next;
    if (!kp || kp->tag != DER_TAG_SEQUENCE) return RESULT_BAD_DATA;
    const DerNode* salt = kp->firstChild;
    if (!IsNonEmptyOctets(salt)) return RESULT_BAD_DATA;
    uint32_t iterations = 1;
    ResultCode rc = ReadIterations(salt->next, &iterations);
    if (rc != 0) return rc;
    const DerNode* n = salt->next->next;
    int32_t wantedKeyLength = -1;
    if (n && n->tag == DER_TAG_INTEGER) {
        rc = DerIntegerToInt(n, &wantedKeyLength);
        if (rc != 0) return rc;
        if (wantedKeyLength <= 0) return RESULT_BAD_DATA;
        n = n->next;
    }
    // The PRF defaults to hmacWithSHA1 when absent.
    uint32_t prfHash = HASH_SHA1, prfLength = 20;
    if (n) {
        if (n->tag != DER_TAG_SEQUENCE) return RESULT_BAD_DATA;
        rc = Pbes2PrfHash(n->firstChild, &prfHash, &prfLength);
        if (rc != 0) return rc;
    }
    if (scheme->tag != DER_TAG_SEQUENCE || !scheme->firstChild) return RESULT_BAD_DATA;
    uint32_t hashId = 0, cipher = 0, mode = 1;
    rc = OidToCipherParams(scheme->firstChild, &hashId, &cipher, &mode);
    if (rc == RESULT_BAD_DATA) return RESULT_UNSUPPORTED_ALGORITHM; // a cipher we do not have
    if (rc != 0) return rc;
    uint32_t blockSize = 0, keySize = 0;
    rc = CipherGetSizes(cipher, &blockSize, &keySize);
    if (rc != 0) return rc;
    if (wantedKeyLength >= 0 && static_cast<uint32_t>(wantedKeyLength) != keySize)
        return RESULT_BAD_DATA;
    const DerNode* ivNode = scheme->firstChild->next;
    if (!ivNode || ivNode->tag != DER_TAG_OCTET_STRING || ivNode->constructed)
        return RESULT_BAD_DATA;
    if (ivNode->length > PBE_MAX_KEY_IV) return RESULT_BAD_DATA;
    if (mode == 1 && ivNode->length != blockSize) return RESULT_BAD_DATA;
    uint8_t k[PBE_MAX_KEY_IV];
    WipeOnExit wk(k, sizeof k);
    if (key && *keyLength >= keySize) {
        rc = Pbkdf2(pw.length ? pw.text : nullptr, salt->content, salt->length,
                    static_cast<int32_t>(iterations), prfHash, keySize, k);
        if (rc != 0) return rc;
    }
    rc = PutKeyIv(k, keySize, ivNode->content, ivNode->length, key, keyLength, iv, ivLength);
    if (rc == 0) {
        *cipherId = cipher;
        *cbc = mode;
    }
    return rc;
}

} // namespace

ResultCode PbeDecryptWith(const DerNode* algorithm, const Password& pw, uint8_t** out,
                          uint32_t* outLength) {
    if (!out || !outLength) return RESULT_INVALID_ARGUMENT;
    *out = nullptr;
    uint8_t key[PBE_MAX_KEY_IV], iv[PBE_MAX_KEY_IV];
    WipeOnExit wk(key, sizeof key), wv(iv, sizeof iv);
    std::memset(iv, 0, sizeof iv);
    uint32_t cipher = 0, cbc = 0, keyLength = sizeof key, ivLength = sizeof iv;
    ResultCode rc = Pkcs12Derive(algorithm, pw, &cipher, &cbc, key, &keyLength, iv, &ivLength);
    if (rc != 0) {
        keyLength = sizeof key;
        ivLength = sizeof iv;
        rc = Pbes2Derive(algorithm, pw, &cipher, &cbc, key, &keyLength, iv, &ivLength);
    }
    if (rc != 0) return rc;
    if (cbc > 1) return RESULT_UNSUPPORTED_ALGORITHM;
    const DerNode* data = algorithm->next;
    if (!data || data->constructed || data->length == 0 || !data->content) return RESULT_BAD_DATA;
    SecretBlock plain;
    rc = plain.Allocate(data->length);
    if (rc != 0) return rc;
    if (IsStream(cipher)) {
        // RC4 schemes: a stream with no IV and no padding.
        rc = Rc4Crypt(key, keyLength, data->content, data->length, plain.Data());
        if (rc != 0) return rc;
        *outLength = data->length;
        *out = plain.Release();
        return RESULT_OK;
    }
    uint32_t blockSize = 0;
    rc = CipherGetSizes(cipher, &blockSize, nullptr);
    if (rc != 0) return rc;
    uint32_t n = data->length;
    rc = CipherCrypt(cipher, static_cast<int>(cbc), 1, key, cbc ? iv : nullptr, data->content,
                     data->length, plain.Data(), &n);
    if (rc == RESULT_BAD_LENGTH) return RESULT_BAD_DATA;
    if (rc != 0) return rc;
    uint32_t left = n;
    rc = UnpadBlock(plain.Data(), n, PAD_PKCS5, blockSize, plain.Data(), &left);
    if (rc != 0) return rc == RESULT_INVALID_ARGUMENT ? RESULT_BAD_DATA : rc;
    *outLength = left;
    *out = plain.Release();
    return RESULT_OK;
}

ResultCode P7EncryptedDataDecryptWith(const DerNode* contentInfo, const Password& pw, uint8_t** out,
                                      uint32_t* outLength) {
    if (!contentInfo || !out || !outLength) return RESULT_INVALID_ARGUMENT;
    *out = nullptr;
    const DerNode* type = contentInfo->constructed ? contentInfo->firstChild : nullptr;
    const DerNode* explicit0 = type ? type->next : nullptr;
    if (contentInfo->tag != DER_TAG_SEQUENCE || !type || type->tag != DER_TAG_OID || !explicit0 ||
        explicit0->tag != 0xA0)
        return RESULT_INVALID_ARGUMENT;
    uint32_t p7type = 0;
    ResultCode rc = P7ContentType(type, &p7type);
    if (rc != 0) return rc;
    if (p7type != P7_ENCRYPTED_DATA || !explicit0->firstChild) return RESULT_BAD_DATA;
    const DerNode* encryptedData = explicit0->firstChild;
    if (encryptedData->tag != DER_TAG_SEQUENCE) return RESULT_INVALID_ARGUMENT;
    const DerNode* version = encryptedData->firstChild;
    const DerNode* eci = version ? version->next : nullptr;
    if (!eci || eci->tag != DER_TAG_SEQUENCE || !OidIs(eci->firstChild, kOidData) ||
        !eci->firstChild->next || eci->firstChild->next->tag != DER_TAG_SEQUENCE)
        return RESULT_BAD_DATA;
    return PbeDecryptWith(eci->firstChild->next, pw, out, outLength);
}

} // namespace pfx

using namespace pfx;

ResultCode Pkcs12PasswordBmp(const char* password, int32_t length, uint8_t** bmp,
                             uint32_t* bmpLength) {
    if (!bmp || !bmpLength) return RESULT_INVALID_ARGUMENT;
    *bmp = nullptr;
    if (length < 0) length = password ? static_cast<int32_t>(std::strlen(password)) : 0;
    if (length > 0 && !password) return RESULT_INVALID_ARGUMENT;
    Password pw{password, static_cast<uint32_t>(length), 1};
    SecretBlock block;
    const ResultCode rc = PasswordBmp(pw, &block);
    if (rc != 0) return rc;
    *bmpLength = block.Size();
    *bmp = block.Release();
    return RESULT_OK;
}

ResultCode Pkcs12Kdf(const char* password, uint32_t passwordLength, const uint8_t* salt,
                     uint32_t saltLength, uint32_t id, int32_t iterations, uint32_t hashId,
                     uint8_t* out, uint32_t outLength) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    if (iterations > static_cast<int32_t>(PBE_MAX_ITERATIONS)) return RESULT_BAD_DATA;
    Password pw{password, password ? passwordLength : 0, 0};
    SecretBlock bmp;
    if (PasswordBmp(pw, &bmp) != 0) return RESULT_BAD_DATA;
    return Pkcs12KdfRaw(bmp.Data(), bmp.Size(), salt, saltLength, id,
                        iterations < 1 ? 1u : static_cast<uint32_t>(iterations), hashId, out,
                        outLength);
}

ResultCode Pbes2PrfHash(const DerNode* oid, uint32_t* hashId, uint32_t* outputLength) {
    if (!hashId || !outputLength) return RESULT_INVALID_ARGUMENT;
    for (const PrfRow& row : kPrfs) {
        if (OidIs(oid, row.oid)) {
            *hashId = row.hashId;
            *outputLength = row.length;
            return RESULT_OK;
        }
    }
    return RESULT_BAD_DATA;
}

ResultCode Pbkdf2(const char* password, const uint8_t* salt, uint32_t saltLength,
                  int32_t iterations, uint32_t hashId, uint32_t keyLength, uint8_t* out) {
    if (!out || (saltLength && !salt)) return RESULT_INVALID_ARGUMENT;
    if (iterations > static_cast<int32_t>(PBE_MAX_ITERATIONS)) return RESULT_BAD_DATA;
    const uint32_t count = iterations < 1 ? 1u : static_cast<uint32_t>(iterations);
    const uint32_t pLength = password ? static_cast<uint32_t>(std::strlen(password)) : 0;
    Hasher h;
    ResultCode rc = h.InitHmac(hashId, reinterpret_cast<const uint8_t*>(password), pLength);
    if (rc != 0) return rc;
    const uint32_t hLen = h.Digest();
    uint8_t u[HASH_MAX_DIGEST_SIZE], t[HASH_MAX_DIGEST_SIZE];
    WipeOnExit wu(u, sizeof u), wt(t, sizeof t);
    uint32_t done = 0;
    for (uint32_t index = 1; done < keyLength; ++index) {
        const uint8_t be[4] = {static_cast<uint8_t>(index >> 24), static_cast<uint8_t>(index >> 16),
                               static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
        rc = h.Hmac(salt, saltLength, be, 4, u);
        if (rc != 0) return rc;
        std::memcpy(t, u, hLen);
        for (uint32_t j = 1; j < count; ++j) {
            rc = h.Hmac(u, hLen, nullptr, 0, u);
            if (rc != 0) return rc;
            for (uint32_t k = 0; k < hLen; ++k)
                t[k] ^= u[k];
        }
        const uint32_t take = keyLength - done < hLen ? keyLength - done : hLen;
        std::memcpy(out + done, t, take);
        done += take;
    }
    return RESULT_OK;
}

ResultCode Pbkdf1(const char* password, const uint8_t* salt, uint32_t saltLength,
                  int32_t iterations, uint32_t hashId, uint8_t* out, uint32_t outLength) {
    if (!out || (saltLength && !salt)) return RESULT_INVALID_ARGUMENT;
    if (iterations > static_cast<int32_t>(PBE_MAX_ITERATIONS)) return RESULT_BAD_DATA;
    const uint32_t count = iterations < 1 ? 1u : static_cast<uint32_t>(iterations);
    Hasher h;
    ResultCode rc = h.Init(hashId);
    if (rc != 0) return rc;
    if (outLength > h.Digest()) return RESULT_INVALID_ARGUMENT;
    const uint32_t pLength = password ? static_cast<uint32_t>(std::strlen(password)) : 0;
    uint8_t t[HASH_MAX_DIGEST_SIZE];
    WipeOnExit wt(t, sizeof t);
    rc = h.Hash(reinterpret_cast<const uint8_t*>(password), pLength, salt, saltLength, t);
    for (uint32_t j = 1; rc == 0 && j < count; ++j)
        rc = h.Hash(t, h.Digest(), nullptr, 0, t);
    if (rc != 0) return rc;
    std::memcpy(out, t, outLength);
    return RESULT_OK;
}

ResultCode Pkcs12PbeDeriveKeyIv(const DerNode* algorithm, const char* password, uint32_t* cipherId,
                                uint32_t* cbc, uint8_t* key, uint32_t* keyLength, uint8_t* iv,
                                uint32_t* ivLength) {
    return Pkcs12Derive(algorithm, MakePassword(password), cipherId, cbc, key, keyLength, iv,
                        ivLength);
}

ResultCode Pbes2DeriveKeyIv(const DerNode* algorithm, const char* password, uint32_t* cipherId,
                            uint32_t* cbc, uint8_t* key, uint32_t* keyLength, uint8_t* iv,
                            uint32_t* ivLength) {
    return Pbes2Derive(algorithm, MakePassword(password), cipherId, cbc, key, keyLength, iv,
                       ivLength);
}

ResultCode PbeDecrypt(const DerNode* algorithm, const char* password, uint8_t** out,
                      uint32_t* outLength) {
    return PbeDecryptWith(algorithm, MakePassword(password), out, outLength);
}

ResultCode P7EncryptedDataDecrypt(const DerNode* contentInfo, const char* password, uint8_t** out,
                                  uint32_t* outLength) {
    return P7EncryptedDataDecryptWith(contentInfo, MakePassword(password), out, outLength);
}

ResultCode P7EncryptedDataDecryptBytes(const uint8_t* der, uint32_t length, const char* password,
                                       uint8_t** out, uint32_t* outLength) {
    if (!der || !length || !password || !password[0] || !out || !outLength)
        return RESULT_INVALID_ARGUMENT;
    *out = nullptr;
    DerTree tree;
    const ResultCode rc = DerDecode(der, length, tree.Out());
    if (rc != 0) return rc;
    return P7EncryptedDataDecryptWith(tree.Get(), MakePassword(password), out, outLength);
}
