// SM2 arithmetic on OpenSSL's big numbers and points: Z, signing and
// verification, the KDF, and one-shot encryption and decryption. Uses the
// deprecated EC_KEY interface, as the EC key objects do.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <cstring>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>

#include "common/base/byte_reader.h"
#include "common/base/core.h"
#include "common/crypto/ec_internal.h"
#include "common/crypto/sm2.h"
#include "common/crypto/sm2_internal.h"
#include "common/crypto/sm3.h"

namespace {

constexpr uint32_t kW = 32; // byte length of the SM2 field and order

// Writes the 32-byte coordinates of an affine point; 0 at infinity.
int PointBytes(const EC_GROUP* group, const EC_POINT* p, uint8_t* x, uint8_t* y, BN_CTX* ctx) {
    EcBn bx(BN_new()), by(BN_new());
    return bx && by && EC_POINT_get_affine_coordinates(group, p, bx.get(), by.get(), ctx) &&
           BN_bn2binpad(bx.get(), x, kW) == int(kW) && BN_bn2binpad(by.get(), y, kW) == int(kW);
}

// A library key on the SM2 group holding the public point X||Y, or null
// (also for a point off the curve).
EcLibKey Sm2KeyFromPoint(const uint8_t* xy) {
    EcLibKey key(EcNewSm2Key());
    if (!key) return nullptr;
    uint8_t oct[1 + 2 * kW];
    oct[0] = 4;
    std::memcpy(oct + 1, xy, 2 * kW);
    if (!EC_KEY_oct2key(key.get(), oct, sizeof(oct), nullptr)) {
        EcRecordOpenSslError();
        return nullptr;
    }
    return key;
}

// [k]G and [k]P with k drawn below n; C1 := x1||y1 and shared := x2||y2.
int Sm2EphemeralPoints(const EC_GROUP* group, const EC_POINT* peer, uint8_t* c1, uint8_t* shared,
                       BN_CTX* ctx) {
    EcBn k(BN_secure_new());
    EcPoint kg(EC_POINT_new(group)), kp(EC_POINT_new(group));
    if (!k || !kg || !kp) return 0;
    BN_set_flags(k.get(), BN_FLG_CONSTTIME);
    EcUseLibraryRandom();
    // A failed draw fails the encryption: no ciphertext under a fixed k.
    if (!BN_priv_rand_range(k.get(), EC_GROUP_get0_order(group)) || BN_is_zero(k.get())) return 0;
    return EC_POINT_mul(group, kg.get(), k.get(), nullptr, nullptr, ctx) &&
           EC_POINT_mul(group, kp.get(), nullptr, peer, k.get(), ctx) &&
           PointBytes(group, kg.get(), c1, c1 + kW, ctx) &&
           PointBytes(group, kp.get(), shared, shared + kW, ctx);
}

void Sm3Three(const uint8_t* a, uint32_t aSize, const uint8_t* b, uint32_t bSize, const uint8_t* c,
              uint32_t cSize, uint8_t* digest) {
    Sm3Context ctx;
    Sm3Init(&ctx);
    Sm3Update(&ctx, a, aSize);
    Sm3Update(&ctx, b, bSize);
    Sm3Update(&ctx, c, cSize);
    Sm3Final(&ctx, digest);
    MemSecureZero(&ctx, sizeof(ctx));
}

// What a signing key keeps between signatures: (1 + d)^-1 mod n for the d it
// was made from, held on the library key (freed, wiped, with it).
struct SignCache {
    uint8_t d[kW];
    BIGNUM* inverse;
};

void FreeSignCache(void* parent, void* ptr, CRYPTO_EX_DATA* ad, int idx, long argl, void* argp) {
    SignCache* c = static_cast<SignCache*>(ptr);
    if (!c) return;
    BN_clear_free(c->inverse);
    OPENSSL_clear_free(c, sizeof(*c));
}

// A copied key starts without the cache, which belongs to one key only.
int DupSignCache(CRYPTO_EX_DATA* to, const CRYPTO_EX_DATA* from, void** fromD, int idx, long argl,
                 void* argp) {
    *fromD = nullptr;
    return 1;
}

int SignCacheIndex() {
    static const int index = CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_EC_KEY, 0, nullptr, nullptr,
                                                     DupSignCache, FreeSignCache);
    return index;
}

// (1 + d)^-1 mod n into out, from the key's cache when it holds this d. The
// constant-time flag selects OpenSSL's branch-free inversion.
int OnePlusDInverse(EC_KEY* key, const BIGNUM* d, const BIGNUM* n, BIGNUM* out, BN_CTX* ctx) {
    uint8_t dBytes[kW];
    if (BN_bn2binpad(d, dBytes, kW) != int(kW)) return 0;
    const int index = SignCacheIndex();
    SignCache* cache =
        index >= 0 ? static_cast<SignCache*>(EC_KEY_get_ex_data(key, index)) : nullptr;
    int ok = 0;
    if (cache && CRYPTO_memcmp(cache->d, dBytes, kW) == 0) {
        ok = BN_copy(out, cache->inverse) != nullptr;
    } else {
        ok = BN_copy(out, d) && BN_add_word(out, 1) && BN_mod_inverse(out, out, n, ctx);
        if (ok && index >= 0) {
            if (!cache) {
                cache = static_cast<SignCache*>(OPENSSL_zalloc(sizeof(SignCache)));
                if (cache && !EC_KEY_set_ex_data(key, index, cache)) {
                    OPENSSL_free(cache);
                    cache = nullptr;
                }
            }
            BIGNUM* kept = cache ? BN_dup(out) : nullptr;
            if (kept) {
                BN_set_flags(kept, BN_FLG_CONSTTIME);
                BN_clear_free(cache->inverse);
                cache->inverse = kept;
                std::memcpy(cache->d, dBytes, kW);
            }
        }
    }
    OPENSSL_cleanse(dBytes, sizeof(dBytes));
    return ok;
}

} // namespace

// ---------------------------------------------------------------------------
// Z and the message digest

int Sm2ComputeZDigest(const EC_KEY* key, const char* id, uint32_t idLength, uint8_t* z) {
    if (!key || !z) return 0;
    if (!id || idLength == 0) {
        id = SM2_DEFAULT_ID;
        idLength = sizeof(SM2_DEFAULT_ID) - 1;
    }
    if (idLength >= SM2_ID_LIMIT) return 0;
    const EC_GROUP* group = EC_KEY_get0_group(key);
    const EC_POINT* pub = EC_KEY_get0_public_key(key);
    EcBnCtx ctx(BN_CTX_new());
    EcBn p(BN_new()), a(BN_new()), b(BN_new());
    if (!group || !pub || !ctx || !p || !a || !b ||
        !EC_GROUP_get_curve(group, p.get(), a.get(), b.get(), ctx.get()))
        return 0;
    const int w = BN_num_bytes(p.get());
    if (w <= 0 || w > int(kW)) return 0;
    // a, b, xG, yG, xA, yA at the field's width.
    uint8_t fields[6 * kW];
    if (BN_bn2binpad(a.get(), fields, w) != w || BN_bn2binpad(b.get(), fields + w, w) != w)
        return 0;
    EcBn x(BN_new()), y(BN_new());
    if (!x || !y) return 0;
    const EC_POINT* points[2] = {EC_GROUP_get0_generator(group), pub};
    for (int i = 0; i < 2; ++i) {
        if (!EC_POINT_get_affine_coordinates(group, points[i], x.get(), y.get(), ctx.get()) ||
            BN_bn2binpad(x.get(), fields + (2 + 2 * i) * w, w) != w ||
            BN_bn2binpad(y.get(), fields + (3 + 2 * i) * w, w) != w)
            return 0;
    }
    const uint8_t entl[2] = {uint8_t(idLength >> 5), uint8_t((idLength << 3) & 0xFF)};
    Sm3Three(entl, 2, reinterpret_cast<const uint8_t*>(id), idLength, fields, uint32_t(6 * w), z);
    return 1;
}

ResultCode Sm2ComputeZFromPoint(const char* id, const uint8_t* xy, uint8_t* z) {
    if (!xy || !z) return RESULT_INVALID_ARGUMENT;
    // Ids are bounded before anything is read past the limit.
    const uint32_t idLength = id ? uint32_t(strnlen(id, SM2_ID_LIMIT)) : 0;
    EcLibKey probe(EcNewSm2Key());
    if (!probe) return RESULT_INVALID_ARGUMENT;
    probe.reset();
    EcLibKey key = Sm2KeyFromPoint(xy);
    if (!key) return RESULT_BAD_DATA;
    if (!Sm2ComputeZDigest(key.get(), id, idLength, z)) {
        EcRecordOpenSslError();
        return RESULT_BAD_DATA;
    }
    return RESULT_OK;
}

ResultCode Sm2HashMessage(const uint8_t* xy, int zFlag, const void* data, uint32_t size,
                          uint8_t* e) {
    if (!e || (!data && size != 0) || (zFlag && !xy)) return RESULT_INVALID_ARGUMENT;
    uint8_t z[kW];
    uint32_t zSize = 0;
    if (zFlag) {
        const ResultCode rc = Sm2ComputeZFromPoint(nullptr, xy, z);
        if (rc != RESULT_OK) return rc;
        zSize = kW;
    }
    Sm3Three(z, zSize, static_cast<const uint8_t*>(data), size, nullptr, 0, e);
    return RESULT_OK;
}

// ---------------------------------------------------------------------------
// Signatures

ECDSA_SIG* Sm2SignCore(EC_KEY* key, const BIGNUM* e) {
    const EC_GROUP* group = key ? EC_KEY_get0_group(key) : nullptr;
    const BIGNUM* d = key ? EC_KEY_get0_private_key(key) : nullptr;
    if (!group || !d || !e || !EcScalarInPrivateRange(group, d, 1)) return nullptr;
    const BIGNUM* n = EC_GROUP_get0_order(group);
    EcBnCtx ctx(BN_CTX_new());
    EcBn k(BN_secure_new()), dInv(BN_secure_new()), t(BN_secure_new());
    EcBn r(BN_new()), s(BN_new()), x1(BN_new());
    EcPoint kg(group ? EC_POINT_new(group) : nullptr);
    if (!ctx || !k || !dInv || !t || !r || !s || !x1 || !kg) return nullptr;
    BN_set_flags(k.get(), BN_FLG_CONSTTIME);
    BN_set_flags(dInv.get(), BN_FLG_CONSTTIME);
    if (!OnePlusDInverse(key, d, n, dInv.get(), ctx.get())) return nullptr;
    EcUseLibraryRandom();
    for (;;) {
        // A failed draw ends the signing: never a signature under a fixed k.
        if (!BN_priv_rand_range(k.get(), n)) return nullptr;
        if (!EC_POINT_mul(group, kg.get(), k.get(), nullptr, nullptr, ctx.get()) ||
            !EC_POINT_get_affine_coordinates(group, kg.get(), x1.get(), nullptr, ctx.get()) ||
            !BN_mod_add(r.get(), e, x1.get(), n, ctx.get()))
            return nullptr;
        if (BN_is_zero(r.get())) continue;
        if (!BN_add(t.get(), r.get(), k.get())) return nullptr;
        if (BN_cmp(t.get(), n) == 0) continue;
        // s = (1 + d)^-1 (k - r d) mod n
        if (!BN_mod_mul(t.get(), r.get(), d, n, ctx.get()) ||
            !BN_mod_sub(t.get(), k.get(), t.get(), n, ctx.get()) ||
            !BN_mod_mul(s.get(), t.get(), dInv.get(), n, ctx.get()))
            return nullptr;
        if (BN_is_zero(s.get())) continue;
        break;
    }
    EcSig sig(ECDSA_SIG_new());
    if (!sig || !ECDSA_SIG_set0(sig.get(), r.get(), s.get())) return nullptr;
    r.release();
    s.release();
    return sig.release();
}

int Sm2SignRaw(const uint8_t* digest, uint32_t digestLength, uint8_t* signature,
               uint32_t* sigLength, EC_KEY* key) {
    if (!digest || digestLength == 0 || !signature || !sigLength || !key) return -1;
    EcBn e = EcBnFromBytes(digest, digestLength);
    EcSig sig(e ? Sm2SignCore(key, e.get()) : nullptr);
    const uint32_t size = EcRawSignatureSize(key);
    if (!sig || size == 0) {
        EcRecordOpenSslError();
        *sigLength = 0;
        return -1;
    }
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(sig.get(), &r, &s);
    const int half = int(size / 2);
    if (BN_bn2binpad(r, signature, half) != half || BN_bn2binpad(s, signature + half, half) != half)
        return -1;
    *sigLength = size;
    return 1;
}

int Sm2VerifyCore(const EC_KEY* key, const ECDSA_SIG* sig, const BIGNUM* e) {
    const EC_GROUP* group = key ? EC_KEY_get0_group(key) : nullptr;
    const EC_POINT* pub = key ? EC_KEY_get0_public_key(key) : nullptr;
    if (!group || !pub || !sig || !e) return 0;
    const BIGNUM* n = EC_GROUP_get0_order(group);
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(sig, &r, &s);
    if (BN_is_zero(r) || BN_is_negative(r) || BN_cmp(r, n) >= 0 || BN_is_zero(s) ||
        BN_is_negative(s) || BN_cmp(s, n) >= 0)
        return 0;
    EcBnCtx ctx(BN_CTX_new());
    EcBn t(BN_new()), x1(BN_new());
    EcPoint pt(EC_POINT_new(group));
    if (!ctx || !t || !x1 || !pt || !BN_mod_add(t.get(), r, s, n, ctx.get()) || BN_is_zero(t.get()))
        return 0;
    // [s]G + [t]P in one multiplication (the generator's table serves [s]G).
    if (!EC_POINT_mul(group, pt.get(), s, pub, t.get(), ctx.get()) ||
        !EC_POINT_get_affine_coordinates(group, pt.get(), x1.get(), nullptr, ctx.get()) ||
        !BN_mod_add(t.get(), e, x1.get(), n, ctx.get()))
        return 0;
    return BN_cmp(t.get(), r) == 0;
}

int Sm2VerifyRaw(const uint8_t* digest, uint32_t digestLength, const uint8_t* signature,
                 uint32_t sigLength, EC_KEY* key) {
    if (!digest || !signature || !key || sigLength == 0 || sigLength % 2 != 0) return -1;
    const uint32_t half = sigLength / 2;
    EcBn r = EcBnFromBytes(signature, half);
    EcBn s = EcBnFromBytes(signature + half, half);
    EcBn e = EcBnFromBytes(digest, digestLength);
    EcSig sig(ECDSA_SIG_new());
    if (!r || !s || !e || !sig || !ECDSA_SIG_set0(sig.get(), r.get(), s.get())) return -1;
    r.release();
    s.release();
    const int ok = Sm2VerifyCore(key, sig.get(), e.get());
    if (ok != 1) EcRecordOpenSslError();
    return ok;
}

// ---------------------------------------------------------------------------
// KDF

int Sm2Kdf(uint8_t* out, uint32_t size, uint32_t* counter, const uint8_t* z, uint32_t zSize) {
    // The bound also keeps the 32-bit counter from wrapping: 2^30 bytes are
    // 2^25 blocks.
    if (size > SM2_KDF_LIMIT || zSize > SM2_KDF_LIMIT) return 0;
    if ((!out && size != 0) || (!z && zSize != 0)) return 0;
    uint32_t ct = counter ? *counter : 0;
    uint32_t done = 0;
    uint8_t block[SM3_DIGEST_SIZE];
    do {
        ++ct;
        const uint8_t be[4] = {uint8_t(ct >> 24), uint8_t(ct >> 16), uint8_t(ct >> 8), uint8_t(ct)};
        const uint32_t n = size - done < SM3_DIGEST_SIZE ? size - done : SM3_DIGEST_SIZE;
        uint8_t* dst = n == SM3_DIGEST_SIZE ? out + done : block;
        Sm3Three(z, zSize, be, 4, nullptr, 0, dst);
        if (dst == block && n > 0) std::memcpy(out + done, block, n);
        done += n;
    } while (done < size);
    MemSecureZero(block, sizeof(block));
    if (counter) *counter = ct;
    return 1;
}

// ---------------------------------------------------------------------------
// One-shot encryption and decryption

int Sm2EncryptCore(const EC_KEY* key, const uint8_t* msg, uint32_t size, uint8_t* out,
                   uint32_t* outLength) {
    if (!key || !outLength) return 0;
    const uint32_t capacity = *outLength;
    if (out) std::memset(out, 0, capacity);
    const EC_GROUP* group = EC_KEY_get0_group(key);
    const EC_POINT* peer = EC_KEY_get0_public_key(key);
    uint32_t needed = 0;
    if (!group || !peer || !out || !msg || size == 0 ||
        !SizeAdd<uint32_t>(size, SM2_CIPHER_OVERHEAD, &needed) || capacity < needed)
        return 0;
    EcBnCtx ctx(BN_CTX_new());
    if (!ctx) return 0;
    uint8_t shared[2 * kW];
    uint8_t* c2 = out + SM2_CIPHER_OVERHEAD;
    int ok = 0;
    for (;;) {
        if (!Sm2EphemeralPoints(group, peer, out, shared, ctx.get()) ||
            !Sm2Kdf(c2, size, nullptr, shared, sizeof(shared)))
            break;
        // An all-zero key stream would send the message in the clear.
        if (MemIsFilledWith(c2, 0, size) != 0) {
            ok = 1;
            break;
        }
    }
    if (ok) {
        Sm3Three(shared, kW, msg, size, shared + kW, kW, out + 2 * kW);
        MemXor(msg, c2, size);
        *outLength = needed;
    } else {
        MemSecureZero(out, capacity);
        EcRecordOpenSslError();
    }
    MemSecureZero(shared, sizeof(shared));
    return ok;
}

int Sm2DecryptCore(const EC_KEY* key, const uint8_t* cipher, uint32_t size, uint8_t* out,
                   uint32_t* outLength) {
    if (!key || !outLength) return 0;
    const uint32_t capacity = *outLength;
    if (!cipher || size < SM2_CIPHER_OVERHEAD || (!out && capacity != 0)) {
        if (out) std::memset(out, 0, capacity);
        return 0;
    }
    if (out) std::memset(out, 0xFF, capacity);
    const uint32_t length = size - SM2_CIPHER_OVERHEAD;
    const EC_GROUP* group = EC_KEY_get0_group(key);
    const BIGNUM* d = EC_KEY_get0_private_key(key);
    EcBnCtx ctx(BN_CTX_new());
    EcBn x(BN_new()), y(BN_new());
    EcPoint c1(group ? EC_POINT_new(group) : nullptr);
    EcPoint s(group ? EC_POINT_new(group) : nullptr);
    uint8_t shared[2 * kW];
    uint8_t u[SM3_DIGEST_SIZE];
    int ok = capacity >= length && d && ctx && x && y && c1 && s &&
             BN_bin2bn(cipher, kW, x.get()) && BN_bin2bn(cipher + kW, kW, y.get()) &&
             // set_affine_coordinates refuses a point off the curve.
             EC_POINT_set_affine_coordinates(group, c1.get(), x.get(), y.get(), ctx.get()) &&
             EC_POINT_mul(group, s.get(), nullptr, c1.get(), d, ctx.get()) &&
             PointBytes(group, s.get(), shared, shared + kW, ctx.get()) &&
             Sm2Kdf(out, length, nullptr, shared, sizeof(shared));
    if (ok && length > 0 && MemIsFilledWith(out, 0, length) == 0) ok = 0;
    if (ok) {
        MemXor(cipher + SM2_CIPHER_OVERHEAD, out, length);
        Sm3Three(shared, kW, out, length, shared + kW, kW, u);
        ok = CRYPTO_memcmp(u, cipher + 2 * kW, SM3_DIGEST_SIZE) == 0;
    }
    MemSecureZero(shared, sizeof(shared));
    if (!ok) {
        // Never partial plaintext: the output reads as zeros.
        if (out) MemSecureZero(out, capacity);
        EcRecordOpenSslError();
        return 0;
    }
    *outLength = length;
    return 1;
}

ResultCode Sm2EncryptWithPoint(const uint8_t* xy, const uint8_t* msg, uint32_t size, uint8_t* out,
                               uint32_t* outLength) {
    if (!xy || !outLength) return RESULT_INVALID_ARGUMENT;
    EcLibKey probe(EcNewSm2Key());
    if (!probe) return RESULT_INVALID_ARGUMENT;
    probe.reset();
    EcLibKey key = Sm2KeyFromPoint(xy);
    if (!key) return RESULT_BAD_DATA;
    return Sm2EncryptCore(key.get(), msg, size, out, outLength) ? RESULT_OK : RESULT_BAD_DATA;
}

ResultCode Sm2DecryptWithScalar(const uint8_t* d, const uint8_t* cipher, uint32_t size,
                                uint8_t* out, uint32_t* outLength) {
    if (!d || !outLength) return RESULT_INVALID_ARGUMENT;
    EcLibKey key(EcNewSm2Key());
    EcBn priv = EcSecretFromBytes(d, kW);
    // A blob without a private key (d = 0) never decrypts.
    if (!key || !priv || !EcScalarInPrivateRange(EC_KEY_get0_group(key.get()), priv.get(), 1) ||
        !EC_KEY_set_private_key(key.get(), priv.get())) {
        EcRecordOpenSslError();
        return RESULT_INVALID_ARGUMENT;
    }
    return Sm2DecryptCore(key.get(), cipher, size, out, outLength) ? RESULT_OK : RESULT_BAD_DATA;
}

ResultCode Sm2MakeC1(const uint8_t* x, const uint8_t* y, uint8_t* c1, uint8_t* shared) {
    if (!x || !y || !c1 || !shared) return RESULT_INVALID_ARGUMENT;
    EcLibKey probe(EcNewSm2Key());
    if (!probe) return RESULT_INVALID_ARGUMENT;
    probe.reset();
    EcBnCtx ctx(BN_CTX_new());
    if (!ctx) return RESULT_OUT_OF_MEMORY;
    uint8_t xy[2 * kW];
    EcJoinXY(x, y, kW, xy);
    EcLibKey key = Sm2KeyFromPoint(xy);
    if (!key) return RESULT_BAD_DATA;
    if (!Sm2EphemeralPoints(EC_KEY_get0_group(key.get()), EC_KEY_get0_public_key(key.get()), c1,
                            shared, ctx.get())) {
        MemSecureZero(shared, 2 * kW);
        EcRecordOpenSslError();
        return RESULT_BAD_DATA;
    }
    return RESULT_OK;
}
