// EC key objects over OpenSSL's groups, points and EC keys. OpenSSL 3.0 keeps
// the EC_KEY and ECDSA interfaces only as deprecated ones; this file and the
// SM2 core are the only users.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <cstring>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>

#include "common/base/core.h"
#include "common/base/strings.h"
#include "common/crypto/digest.h"
#include "common/crypto/ec_internal.h"
#include "common/crypto/random.h"
#include "common/crypto/random_internal.h"
#include "common/crypto/sm2.h"

void EcFreeBn::operator()(BIGNUM* p) const { BN_clear_free(p); }
void EcFreeBnCtx::operator()(BN_CTX* p) const { BN_CTX_free(p); }
void EcFreePoint::operator()(EC_POINT* p) const { EC_POINT_clear_free(p); }
void EcFreeGroup::operator()(EC_GROUP* p) const { EC_GROUP_free(p); }
void EcFreeLibKey::operator()(EC_KEY* p) const { EC_KEY_free(p); }
void EcFreeSig::operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }

EcBn EcBnFromBytes(const uint8_t* bytes, uint32_t size) {
    return EcBn(BN_bin2bn(bytes, int(size), nullptr));
}

EcBn EcSecretFromBytes(const uint8_t* bytes, uint32_t size) {
    EcBn n(BN_secure_new());
    if (!n || !BN_bin2bn(bytes, int(size), n.get())) return nullptr;
    BN_set_flags(n.get(), BN_FLG_CONSTTIME);
    return n;
}

void EcRecordOpenSslError() { RandRecordOpenSslError(); }

void EcUseLibraryRandom() { RandGlobalPool(); }

namespace {

int CurveIndex(uint32_t curveType) {
    for (uint32_t i = 0; i < EC_CURVE_COUNT; ++i) {
        if (kEcCurves[i].type == curveType) return int(i);
    }
    return -1;
}

ResultCode Fail(ResultCode rc) {
    EcRecordOpenSslError();
    return rc;
}

uint32_t FieldBytes(const EC_GROUP* group) {
    const int degree = EC_GROUP_get_degree(group);
    return degree > 0 ? uint32_t(degree + 7) / 8 : 0;
}

// 04 || X || Y at the field's byte length from halves of n bytes: a half
// longer than the field must start with zero bytes, a shorter one is padded.
// out holds 1 + 2 x field bytes. Returns the encoding's length or 0.
uint32_t XyToOctets(const uint8_t* xy, uint32_t n, uint32_t field, uint8_t* out) {
    if (field == 0) return 0;
    out[0] = 4;
    for (uint32_t half = 0; half < 2; ++half) {
        const uint8_t* src = xy + half * n;
        uint8_t* dst = out + 1 + half * field;
        if (n >= field) {
            for (uint32_t i = 0; i < n - field; ++i) {
                if (src[i] != 0) return 0; // a coordinate wider than the field
            }
            std::memcpy(dst, src + (n - field), field);
        } else {
            std::memset(dst, 0, field - n);
            std::memcpy(dst + (field - n), src, n);
        }
    }
    return 1 + 2 * field;
}

// The largest field of any group a key can have: explicit p of 128 bytes.
constexpr uint32_t kMaxOctets = 1 + 2 * 256;

EC_POINT* PointFromXyHalves(const EC_GROUP* group, const uint8_t* xy, uint32_t n, BN_CTX* ctx) {
    const uint32_t field = FieldBytes(group);
    if (field == 0 || field > 256) return nullptr;
    uint8_t oct[kMaxOctets];
    const uint32_t len = XyToOctets(xy, n, field, oct);
    if (len == 0) return nullptr;
    EcPoint p(EC_POINT_new(group));
    if (!p || !EC_POINT_oct2point(group, p.get(), oct, len, ctx)) return nullptr;
    return p.release();
}

EcKey* WrapLibraryKey(EC_KEY* libKey, uint32_t curveType, const char* description) {
    EcLibKey owned(libKey);
    if (!owned) return nullptr;
    EcBnCtx ctx(BN_CTX_new());
    const uint32_t bits = EcGroupOrderBits(libKey);
    if (!ctx || bits == 0 || bits > 0xFFFF) return nullptr;
    void* block = nullptr;
    if (MemAlloc(&block, nullptr, sizeof(EcKey)) != RESULT_OK) return nullptr;
    EcKey* key = static_cast<EcKey*>(block);
    key->curveType = curveType;
    key->reserved = 0;
    key->keyBits = uint16_t(bits);
    key->keyBytes = uint16_t((bits + 7) / 8);
    key->bnCtx = ctx.release();
    key->key = owned.release();
    key->group = EC_KEY_get0_group(key->key);
    StrFormatA(key->description, EC_DESCRIPTION_SIZE, "%s", description ? description : "");
    return key;
}

// The ECDSA input for a key-bytes digest e. OpenSSL cuts an input longer
// than the order to the order's bit length by shifting it right; handing it
// e << (8 x key bytes - bits) in key bytes makes that shift give back e
// exactly, so a digest already cut by EcKeyDigestForSign is not cut twice.
// A value wider than the order (only possible when the order's bits are not a
// whole number of bytes) is reduced modulo the order first. out holds key
// bytes.
int EcdsaInput(const EcKey* key, const uint8_t* digest, uint8_t* out) {
    EcBn e = EcBnFromBytes(digest, key->keyBytes);
    if (!e) return 0;
    const BIGNUM* order = EC_GROUP_get0_order(key->group);
    if (uint32_t(BN_num_bits(e.get())) > key->keyBits &&
        !BN_nnmod(e.get(), e.get(), order, key->bnCtx))
        return 0;
    const int shift = int(8u * key->keyBytes - key->keyBits);
    if (shift > 0 && !BN_lshift(e.get(), e.get(), shift)) return 0;
    return BN_bn2binpad(e.get(), out, key->keyBytes) == int(key->keyBytes);
}

EcSig SigFromRaw(const uint8_t* signature, uint32_t half) {
    EcBn r = EcBnFromBytes(signature, half);
    EcBn s = EcBnFromBytes(signature + half, half);
    EcSig sig(ECDSA_SIG_new());
    if (!r || !s || !sig || !ECDSA_SIG_set0(sig.get(), r.get(), s.get())) return nullptr;
    r.release();
    s.release();
    return sig;
}

// Verifies with a library key that holds the public point.
ResultCode VerifyWithLibraryKey(EcKey* key, EC_KEY* libKey, const uint8_t* digest,
                                const uint8_t* signature) {
    const uint32_t n = key->keyBytes;
    if (key->curveType == KEY_SM2) {
        const uint8_t* e = digest;
        uint32_t eLen = n;
        EcSkipLeadingZeros(&e, &eLen);
        const int ok = Sm2VerifyRaw(e, eLen, signature, 2 * n, libKey);
        return ok == 1 ? RESULT_OK : Fail(RESULT_VERIFY_FAILED);
    }
    uint8_t input[EC_EXPLICIT_MAX_BYTES];
    EcSig sig = SigFromRaw(signature, n);
    if (!sig || !EcdsaInput(key, digest, input)) return Fail(RESULT_VERIFY_FAILED);
    const int ok = ECDSA_do_verify(input, int(n), sig.get(), libKey);
    return ok == 1 ? RESULT_OK : Fail(RESULT_VERIFY_FAILED);
}

// Matches an explicit group against the nine cached curves: p, a, b, the
// generator and the order must be equal, the cofactor too unless the record
// gave 0. The index of the match, -1 for none.
int MatchCachedCurve(const EC_GROUP* group, uint8_t cofactor, BN_CTX* ctx) {
    EcBn p(BN_new()), a(BN_new()), b(BN_new()), x(BN_new()), y(BN_new());
    EcBn p2(BN_new()), a2(BN_new()), b2(BN_new()), x2(BN_new()), y2(BN_new());
    if (!p || !a || !b || !x || !y || !p2 || !a2 || !b2 || !x2 || !y2) return -1;
    if (!EC_GROUP_get_curve(group, p.get(), a.get(), b.get(), ctx) ||
        !EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), x.get(), y.get(),
                                         ctx))
        return -1;
    for (uint32_t i = 0; i < EC_CURVE_COUNT; ++i) {
        const EC_GROUP* c = EcCurveCacheGet(kEcCurves[i].type);
        if (!c) continue;
        if (!EC_GROUP_get_curve(c, p2.get(), a2.get(), b2.get(), ctx) ||
            !EC_POINT_get_affine_coordinates(c, EC_GROUP_get0_generator(c), x2.get(), y2.get(),
                                             ctx))
            continue;
        if (BN_cmp(p.get(), p2.get()) || BN_cmp(a.get(), a2.get()) || BN_cmp(b.get(), b2.get()) ||
            BN_cmp(x.get(), x2.get()) || BN_cmp(y.get(), y2.get()) ||
            BN_cmp(EC_GROUP_get0_order(group), EC_GROUP_get0_order(c)))
            continue;
        if (cofactor != 0 && !BN_is_word(EC_GROUP_get0_cofactor(c), cofactor)) continue;
        return int(i);
    }
    return -1;
}

// A number from a hex field of the record: the text must end within the
// field, be non-empty and consist of hex digits only.
EcBn HexField(const char* text, uint32_t capacity) {
    const void* nul = std::memchr(text, 0, capacity);
    if (!nul) return nullptr;
    const size_t len = static_cast<const char*>(nul) - text;
    if (len == 0) return nullptr;
    for (size_t i = 0; i < len; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return nullptr;
    }
    BIGNUM* n = nullptr;
    if (BN_hex2bn(&n, text) != int(len)) {
        BN_free(n);
        return nullptr;
    }
    return EcBn(n);
}

} // namespace

// ---------------------------------------------------------------------------
// Helpers

void EcSkipLeadingZeros(const uint8_t** digest, uint32_t* length) {
    if (!digest || !*digest || !length || *length == 0) return;
    while (*length > 1 && **digest == 0) {
        ++*digest;
        --*length;
    }
}

int32_t EcCurveTypeFromNid(int nid) {
    for (const EcCurveInfo& c : kEcCurves) {
        if (c.nid == nid) return int32_t(c.type);
    }
    return -1;
}

int EcCheckExplicitSizes(uint32_t bytes, uint32_t bits) {
    return bytes >= 1 && bytes <= EC_EXPLICIT_MAX_BYTES && bytes == (bits + 7) / 8 ? 0 : -1;
}

int EcBnToHexFixed(const BIGNUM* number, uint32_t width, char* text, uint32_t capacity) {
    if (!number || !text || width == 0 || width > EC_EXPLICIT_MAX_BYTES) return 0;
    uint8_t buf[EC_EXPLICIT_MAX_BYTES];
    if (BN_is_negative(number) || BN_bn2binpad(number, buf, int(width)) != int(width)) return 0;
    uint32_t size = capacity;
    return HexEncodeA(buf, width, text, &size) == RESULT_OK;
}

uint32_t EcGroupOrderBits(const EC_KEY* key) {
    const EC_GROUP* g = key ? EC_KEY_get0_group(key) : nullptr;
    const int bits = g ? EC_GROUP_order_bits(g) : 0;
    return bits > 0 ? uint32_t(bits) : 0;
}

uint32_t EcGroupOrderBytes(const EC_KEY* key) { return (EcGroupOrderBits(key) + 7) / 8; }

uint32_t EcRawSignatureSize(const EC_KEY* key) { return 2 * EcGroupOrderBytes(key); }

int EcScalarInPrivateRange(const EC_GROUP* group, const BIGNUM* d, int sm2) {
    const BIGNUM* order = group ? EC_GROUP_get0_order(group) : nullptr;
    if (!order || !d || BN_is_negative(d) || BN_is_zero(d)) return 0;
    // SM2 signing divides by 1 + d, so d = n - 1 is no key either.
    EcBn limit(BN_dup(order));
    if (!limit || !BN_sub_word(limit.get(), sm2 ? 2 : 1)) return 0;
    return BN_cmp(d, limit.get()) <= 0;
}

void EcSplitXY(const uint8_t* xy, uint32_t n, uint8_t* x, uint8_t* y) {
    if (x) MemCopyBounded(x, n, xy, n);
    if (y) MemCopyBounded(y, n, xy ? xy + n : nullptr, n);
}

void EcJoinXY(const uint8_t* x, const uint8_t* y, uint32_t n, uint8_t* xy) {
    if (!xy) return;
    MemCopyBounded(xy, n, x, n);
    MemCopyBounded(xy + n, n, y, n);
}

// ---------------------------------------------------------------------------
// Key objects

EC_KEY* EcNewKeyByType(uint32_t curveType) {
    const EC_GROUP* group = EcCurveCacheGet(curveType);
    if (!group) return nullptr;
    EcLibKey key(EC_KEY_new());
    if (!key || !EC_KEY_set_group(key.get(), group)) {
        EcRecordOpenSslError();
        return nullptr;
    }
    return key.release();
}

EC_KEY* EcNewSm2Key() { return EcNewKeyByType(KEY_SM2); }

EcKey* EcKeyCreate(uint32_t curveType) {
    const int i = CurveIndex(curveType);
    if (i < 0) return nullptr;
    return WrapLibraryKey(EcNewKeyByType(curveType), curveType, kEcCurves[i].description);
}

EcKey* EcKeyCreateExplicit(const EcCurveParams* params) {
    if (!params || EcCheckExplicitSizes(params->bytes, params->bits) != 0) return nullptr;
    if (params->fieldType != 1) return nullptr; // binary fields make no key
    EcBnCtx ctx(BN_CTX_new());
    EcBn p = HexField(params->p, EC_HEX_FIELD_SIZE);
    EcBn a = HexField(params->a, EC_HEX_FIELD_SIZE);
    EcBn b = HexField(params->b, EC_HEX_FIELD_SIZE);
    EcBn gx = HexField(params->gx, EC_HEX_FIELD_SIZE);
    EcBn gy = HexField(params->gy, EC_HEX_FIELD_SIZE);
    EcBn order = HexField(params->order, EC_HEX_ORDER_SIZE);
    EcBn cofactor(BN_new());
    if (!ctx || !p || !a || !b || !gx || !gy || !order || !cofactor ||
        !BN_set_word(cofactor.get(), params->cofactor))
        return nullptr;
    // OpenSSL's prime-field arithmetic needs an odd prime above 3; refusing
    // others here keeps hostile records away from its slow paths.
    if (BN_num_bits(p.get()) < 3 || !BN_is_odd(p.get())) {
        EcRecordOpenSslError();
        return nullptr;
    }
    EcGroup group(EC_GROUP_new_curve_GFp(p.get(), a.get(), b.get(), ctx.get()));
    EcPoint g(group ? EC_POINT_new(group.get()) : nullptr);
    // The generator from its coordinates as numbers: a point off the curve
    // is refused, and coordinates of any width read the same.
    if (!g ||
        !EC_POINT_set_affine_coordinates(group.get(), g.get(), gx.get(), gy.get(), ctx.get()) ||
        !EC_GROUP_set_generator(group.get(), g.get(), order.get(), cofactor.get())) {
        EcRecordOpenSslError();
        return nullptr;
    }
    // The raw formats of the key are sized by the record's bytes, which
    // must therefore be those of the order it gives.
    if ((uint32_t(BN_num_bits(order.get())) + 7) / 8 != params->bytes) return nullptr;
    EcLibKey key(EC_KEY_new());
    if (!key || !EC_KEY_set_group(key.get(), group.get())) {
        EcRecordOpenSslError();
        return nullptr;
    }
    const int match = MatchCachedCurve(group.get(), params->cofactor, ctx.get());
    EcRecordOpenSslError();
    if (match >= 0)
        return WrapLibraryKey(key.release(), kEcCurves[match].type, kEcCurves[match].description);
    char name[EC_DESCRIPTION_SIZE];
    std::memcpy(name, params->name, EC_DESCRIPTION_SIZE - 1);
    name[EC_DESCRIPTION_SIZE - 1] = 0;
    return WrapLibraryKey(key.release(), KEY_ECC_EXPLICIT, name);
}

ResultCode EcKeyExportExplicit(EcKey* key, uint32_t* curveType, EcCurveParams* params) {
    if (!key || !curveType || !params) return RESULT_INVALID_ARGUMENT;
    EcBn p(BN_new()), a(BN_new()), b(BN_new()), x(BN_new()), y(BN_new());
    if (!p || !a || !b || !x || !y) return Fail(RESULT_OUT_OF_MEMORY);
    const BIGNUM* order = EC_GROUP_get0_order(key->group);
    const BIGNUM* cofactor = EC_GROUP_get0_cofactor(key->group);
    const EC_POINT* g = EC_GROUP_get0_generator(key->group);
    if (!EC_GROUP_get_curve(key->group, p.get(), a.get(), b.get(), key->bnCtx) || !order ||
        !cofactor || !g ||
        !EC_POINT_get_affine_coordinates(key->group, g, x.get(), y.get(), key->bnCtx))
        return Fail(RESULT_BAD_DATA);
    // Values are written at key bytes; a field wider than the order (a
    // curve with a large cofactor) is written at its own width so that the
    // record still imports.
    const uint32_t field = FieldBytes(key->group);
    const uint32_t width = field > key->keyBytes ? field : key->keyBytes;
    EcCurveParams out;
    std::memset(&out, 0, sizeof(out));
    out.bits = key->keyBits;
    out.bytes = key->keyBytes;
    out.fieldType = 1;
    if (!EcBnToHexFixed(p.get(), width, out.p, EC_HEX_FIELD_SIZE) ||
        !EcBnToHexFixed(a.get(), width, out.a, EC_HEX_FIELD_SIZE) ||
        !EcBnToHexFixed(b.get(), width, out.b, EC_HEX_FIELD_SIZE) ||
        !EcBnToHexFixed(x.get(), width, out.gx, EC_HEX_FIELD_SIZE) ||
        !EcBnToHexFixed(y.get(), width, out.gy, EC_HEX_FIELD_SIZE) ||
        !EcBnToHexFixed(order, key->keyBytes, out.order, EC_HEX_ORDER_SIZE))
        return Fail(RESULT_BAD_DATA);
    out.cofactor = uint8_t(BN_get_word(cofactor) & 0xFF);
    StrCopyA(out.name, EC_DESCRIPTION_SIZE, key->description);
    *params = out;
    *curveType = key->curveType;
    return RESULT_OK;
}

void EcKeyDestroy(EcKey** key) {
    if (!key || !*key) return;
    EcKey* k = *key;
    BN_CTX_free(k->bnCtx);
    EC_KEY_free(k->key);
    MemSecureZero(k, sizeof(*k));
    MemFree(key);
}

uint32_t EcKeyGetBytes(const EcKey* key) { return key ? key->keyBytes : 0; }
uint32_t EcKeyGetBits(const EcKey* key) { return key ? key->keyBits : 0; }

ResultCode EcPointToXY(EcKey* key, const EC_POINT* point, uint8_t* xy) {
    if (!key || !point || !xy) return RESULT_INVALID_ARGUMENT;
    const uint32_t n = key->keyBytes;
    EcBn x(BN_new()), y(BN_new());
    if (!x || !y) return Fail(RESULT_OUT_OF_MEMORY);
    // The point at infinity has no affine coordinates and fails here.
    if (!EC_POINT_get_affine_coordinates(key->group, point, x.get(), y.get(), key->bnCtx) ||
        BN_bn2binpad(x.get(), xy, int(n)) != int(n) ||
        BN_bn2binpad(y.get(), xy + n, int(n)) != int(n))
        return Fail(RESULT_BAD_DATA);
    return RESULT_OK;
}

ResultCode EcKeyGetPublicXY(EcKey* key, const EC_POINT* point, uint8_t* xy) {
    return EcPointToXY(key, point, xy);
}

EC_POINT* EcPointFromXY(EcKey* key, const uint8_t* xy, uint32_t length) {
    if (!key || !xy || length != 2u * key->keyBytes) return nullptr;
    EC_POINT* p = PointFromXyHalves(key->group, xy, key->keyBytes, key->bnCtx);
    if (!p) EcRecordOpenSslError();
    return p;
}

EC_KEY* EcNewKeyFromXY(const EC_GROUP* group, const uint8_t* xy, uint32_t n, BN_CTX* ctx) {
    if (!group || !xy || n == 0) return nullptr;
    const uint32_t field = FieldBytes(group);
    if (field == 0 || n < field) return nullptr;
    EcLibKey key(EC_KEY_new());
    if (!key || !EC_KEY_set_group(key.get(), group)) {
        EcRecordOpenSslError();
        return nullptr;
    }
    EcPoint p(PointFromXyHalves(EC_KEY_get0_group(key.get()), xy, n, ctx));
    if (!p || !EC_KEY_set_public_key(key.get(), p.get())) {
        EcRecordOpenSslError();
        return nullptr;
    }
    return key.release();
}

EC_POINT* EcPointFromHex(const EC_GROUP* group, const char* xHex, const char* yHex) {
    if (!group || !xHex || !yHex) return nullptr;
    BIGNUM* x = nullptr;
    BIGNUM* y = nullptr;
    EcBn xo(BN_hex2bn(&x, xHex) ? x : nullptr);
    EcBn yo(BN_hex2bn(&y, yHex) ? y : nullptr);
    EcPoint p(EC_POINT_new(group));
    EcBnCtx ctx(BN_CTX_new());
    if (!xo || !yo || !p || !ctx ||
        !EC_POINT_set_affine_coordinates(group, p.get(), xo.get(), yo.get(), ctx.get())) {
        EcRecordOpenSslError();
        return nullptr;
    }
    return p.release();
}

EC_POINT* EcPointMulGenerator(const EC_GROUP* group, const BIGNUM* scalar, BN_CTX* ctx) {
    if (!group || !scalar) return nullptr;
    EcPoint p(EC_POINT_new(group));
    if (!p || !EC_POINT_mul(group, p.get(), scalar, nullptr, nullptr, ctx)) {
        EcRecordOpenSslError();
        return nullptr;
    }
    return p.release();
}

ResultCode EcKeyGenerate(EcKey* key, uint8_t* d, uint8_t* xy) {
    if (!key || !d || !xy) return RESULT_INVALID_ARGUMENT;
    EcUseLibraryRandom();
    const int sm2 = key->curveType == KEY_SM2;
    // OpenSSL draws d from [1, n - 1]; SM2 also excludes n - 1, which a
    // second draw replaces (it comes up with probability 2^-256).
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (!EC_KEY_generate_key(key->key)) return Fail(RESULT_BAD_DATA);
        const BIGNUM* priv = EC_KEY_get0_private_key(key->key);
        const EC_POINT* pub = EC_KEY_get0_public_key(key->key);
        if (!priv || !pub) return Fail(RESULT_BAD_DATA);
        if (!EcScalarInPrivateRange(key->group, priv, sm2)) continue;
        if (BN_bn2binpad(priv, d, key->keyBytes) != int(key->keyBytes))
            return Fail(RESULT_BAD_DATA);
        const ResultCode rc = EcPointToXY(key, pub, xy);
        if (rc != RESULT_OK) MemSecureZero(d, key->keyBytes);
        return rc;
    }
    return Fail(RESULT_BAD_DATA);
}

ResultCode EcKeySetPrivate(EcKey* key, const uint8_t* d, int derive) {
    if (!key || !d) return RESULT_INVALID_ARGUMENT;
    EcBn priv = EcSecretFromBytes(d, key->keyBytes);
    if (!priv) return Fail(RESULT_OUT_OF_MEMORY);
    if (!EcScalarInPrivateRange(key->group, priv.get(), key->curveType == KEY_SM2))
        return Fail(RESULT_INVALID_ARGUMENT);
    if (!EC_KEY_set_private_key(key->key, priv.get())) return Fail(RESULT_INVALID_ARGUMENT);
    if (!derive) return RESULT_OK;
    EcPoint pub(EcPointMulGenerator(key->group, priv.get(), key->bnCtx));
    if (!pub || !EC_KEY_set_public_key(key->key, pub.get())) return Fail(RESULT_BAD_DATA);
    return RESULT_OK;
}

ResultCode EcKeyPublicFromPrivate(EcKey* key, const uint8_t* d, uint8_t* xy) {
    if (!key || !d || !xy) return RESULT_INVALID_ARGUMENT;
    EcBn priv = EcSecretFromBytes(d, key->keyBytes);
    if (!priv) return Fail(RESULT_OUT_OF_MEMORY);
    if (!EcScalarInPrivateRange(key->group, priv.get(), key->curveType == KEY_SM2))
        return Fail(RESULT_INVALID_ARGUMENT);
    EcPoint pub(EcPointMulGenerator(key->group, priv.get(), key->bnCtx));
    if (!pub) return Fail(RESULT_BAD_DATA);
    return EcPointToXY(key, pub.get(), xy);
}

// ---------------------------------------------------------------------------
// Digests and signatures

ResultCode EcKeyDigestForSign(EcKey* key, const uint8_t* xy, int zFlag, uint32_t hashId,
                              const void* data, uint32_t size, uint8_t* digest) {
    if (!key || !data || size == 0 || !digest) return RESULT_INVALID_ARGUMENT;
    if (key->curveType == KEY_SM2 && hashId == HASH_SM3) {
        uint8_t own[64];
        if (!xy) {
            const EC_POINT* pub = EC_KEY_get0_public_key(key->key);
            if (!pub || EcPointToXY(key, pub, own) != RESULT_OK) return RESULT_INVALID_ARGUMENT;
            xy = own;
        }
        return Sm2HashMessage(xy, zFlag, data, size, digest);
    }
    uint32_t length = 0;
    const ResultCode rc = HashSizesById(hashId, nullptr, nullptr, &length);
    if (rc != RESULT_OK) return rc;
    uint8_t h[HASH_MAX_DIGEST_SIZE];
    if (length > sizeof(h) || HashData(hashId, data, size, h) != length)
        return RESULT_INVALID_ARGUMENT;
    const uint32_t n = key->keyBytes;
    if (8u * length > key->keyBits) {
        // The leftmost key bits of the hash.
        length = n;
        const uint32_t rem = key->keyBits % 8;
        if (rem != 0) {
            const uint32_t shift = 8 - rem;
            for (uint32_t i = length; i-- > 0;) {
                const uint32_t prev = i > 0 ? h[i - 1] : 0;
                h[i] = uint8_t((h[i] >> shift) | (prev << (8 - shift)));
            }
        }
    }
    std::memset(digest, 0, n - length);
    std::memcpy(digest + (n - length), h, length);
    return RESULT_OK;
}

ResultCode EcKeySignDigest(EcKey* key, const uint8_t* digest, uint8_t* signature) {
    if (!key || !digest || !signature) return RESULT_INVALID_ARGUMENT;
    const BIGNUM* priv = EC_KEY_get0_private_key(key->key);
    if (!priv || !EcScalarInPrivateRange(key->group, priv, key->curveType == KEY_SM2))
        return RESULT_INVALID_ARGUMENT;
    EcUseLibraryRandom();
    const uint32_t n = key->keyBytes;
    if (key->curveType == KEY_SM2) {
        const uint8_t* e = digest;
        uint32_t eLen = n;
        EcSkipLeadingZeros(&e, &eLen);
        uint32_t sigLen = 0;
        if (Sm2SignRaw(e, eLen, signature, &sigLen, key->key) != 1 || sigLen != 2 * n)
            return Fail(RESULT_BAD_DATA);
        return RESULT_OK;
    }
    uint8_t input[EC_EXPLICIT_MAX_BYTES];
    if (!EcdsaInput(key, digest, input)) return Fail(RESULT_BAD_DATA);
    EcSig sig(ECDSA_do_sign_ex(input, int(n), nullptr, nullptr, key->key));
    if (!sig) return Fail(RESULT_BAD_DATA);
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(sig.get(), &r, &s);
    if (EcRawSignatureSize(key->key) != 2 * n || BN_bn2binpad(r, signature, int(n)) != int(n) ||
        BN_bn2binpad(s, signature + n, int(n)) != int(n))
        return Fail(RESULT_BAD_DATA);
    return RESULT_OK;
}

ResultCode EcSignDigestWithScalar(uint32_t curveType, const uint8_t* d, const uint8_t* digest,
                                  uint8_t* signature) {
    if (!d || !digest || !signature) return RESULT_INVALID_ARGUMENT;
    EcKeyObject key(EcKeyCreate(curveType));
    if (!key) return RESULT_INVALID_ARGUMENT;
    const ResultCode rc = EcKeySetPrivate(key.get(), d, 0);
    if (rc != RESULT_OK) return rc;
    return EcKeySignDigest(key.get(), digest, signature);
}

ResultCode EcKeySignData(EcKey* key, uint32_t hashId, const void* data, uint32_t size,
                         uint8_t* signature) {
    uint8_t digest[EC_EXPLICIT_MAX_BYTES];
    ResultCode rc = EcKeyDigestForSign(key, nullptr, 1, hashId, data, size, digest);
    if (rc == RESULT_OK) rc = EcKeySignDigest(key, digest, signature);
    return rc;
}

ResultCode EcKeyVerifyDigest(EcKey* key, const uint8_t* digest, const uint8_t* signature) {
    if (!key || !digest || !signature) return RESULT_INVALID_ARGUMENT;
    if (!EC_KEY_get0_public_key(key->key)) return RESULT_VERIFY_FAILED;
    return VerifyWithLibraryKey(key, key->key, digest, signature);
}

ResultCode EcVerifyDigestWithPoint(EcKey* key, const uint8_t* xy, const uint8_t* digest,
                                   const uint8_t* signature) {
    if (!key || !xy || !digest || !signature) return RESULT_INVALID_ARGUMENT;
    EcLibKey pub(EcNewKeyFromXY(key->group, xy, key->keyBytes, key->bnCtx));
    if (!pub) return Fail(RESULT_INVALID_ARGUMENT);
    return VerifyWithLibraryKey(key, pub.get(), digest, signature);
}

// ---------------------------------------------------------------------------
// Points

ResultCode EcKeyCheckPublic(EcKey* key, const uint8_t* xy, uint32_t length) {
    if (!key) return RESULT_INVALID_ARGUMENT;
    EcPoint p(EcPointFromXY(key, xy, length));
    if (!p) return RESULT_BAD_DATA;
    EcPoint q(EC_POINT_new(key->group));
    EcBn x(BN_new()), y(BN_new());
    if (!q || !x || !y) return Fail(RESULT_OUT_OF_MEMORY);
    const BIGNUM* order = EC_GROUP_get0_order(key->group);
    if (!EC_POINT_get_affine_coordinates(key->group, p.get(), x.get(), y.get(), key->bnCtx) ||
        BN_cmp(x.get(), order) >= 0 || BN_cmp(y.get(), order) >= 0)
        return Fail(RESULT_BAD_DATA);
    if (!EC_POINT_mul(key->group, q.get(), nullptr, p.get(), order, key->bnCtx) ||
        !EC_POINT_is_at_infinity(key->group, q.get()))
        return Fail(RESULT_BAD_DATA);
    return RESULT_OK;
}

ResultCode EcKeyEcdh(EcKey* key, const uint8_t* d, const uint8_t* peerXy, uint8_t* xy) {
    if (!key || !d || !peerXy || !xy) return RESULT_INVALID_ARGUMENT;
    EcPoint q(EcPointFromXY(key, peerXy, 2u * key->keyBytes));
    if (!q) return RESULT_BAD_DATA;
    EcBn k = EcSecretFromBytes(d, key->keyBytes);
    EcPoint r(EC_POINT_new(key->group));
    if (!k || !r) return Fail(RESULT_OUT_OF_MEMORY);
    if (!EC_POINT_mul(key->group, r.get(), nullptr, q.get(), k.get(), key->bnCtx))
        return Fail(RESULT_BAD_DATA);
    return EcPointToXY(key, r.get(), xy);
}

ResultCode EcKeyAddPoints(EcKey* key, const uint8_t* p1, const uint8_t* p2, uint8_t* xy) {
    if (!key || !p1 || !p2 || !xy) return RESULT_INVALID_ARGUMENT;
    EcPoint a(EcPointFromXY(key, p1, 2u * key->keyBytes));
    EcPoint b(EcPointFromXY(key, p2, 2u * key->keyBytes));
    if (!a || !b) return RESULT_BAD_DATA;
    EcPoint sum(EC_POINT_new(key->group));
    if (!sum) return Fail(RESULT_OUT_OF_MEMORY);
    if (!EC_POINT_add(key->group, sum.get(), a.get(), b.get(), key->bnCtx))
        return Fail(RESULT_BAD_DATA);
    return EcPointToXY(key, sum.get(), xy);
}
