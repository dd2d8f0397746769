// The big-number helpers: thin wrappers of OpenSSL's BIGNUM arithmetic with
// the library's conventions (a result number made when none is given and
// freed again on failure, null or a result code for failures).
#include <memory>

#include <openssl/bn.h>

#include "common/crypto/random_internal.h"
#include "common/crypto/rsa.h"

namespace {

// A result number: the caller's, or a new one that Release frees unless the
// operation succeeded and Keep handed it out.
class ResultNumber {
public:
    explicit ResultNumber(BIGNUM* given)
        : bn_(given ? given : BN_new()), owned_(given == nullptr) {}
    ~ResultNumber() {
        if (owned_) BN_clear_free(bn_);
    }
    ResultNumber(const ResultNumber&) = delete;
    ResultNumber& operator=(const ResultNumber&) = delete;
    BIGNUM* get() const { return bn_; }
    BIGNUM* Keep() {
        owned_ = false;
        return bn_;
    }

private:
    BIGNUM* bn_;
    bool owned_;
};

struct CtxDeleter {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

// Ends a wrapper: the result on success, null (with OpenSSL's error moved
// into the library's sink) on failure.
BIGNUM* Finish(ResultNumber& r, int ok) {
    if (!ok) {
        RandRecordOpenSslError();
        return nullptr;
    }
    return r.Keep();
}

template <class Op> BIGNUM* WithContext(BIGNUM* given, Op op) {
    ResultNumber r(given);
    if (!r.get()) return nullptr;
    BN_CTX* ctx = BN_CTX_new();
    if (!ctx) return Finish(r, 0);
    const int ok = op(r.get(), ctx);
    BN_CTX_free(ctx);
    return Finish(r, ok);
}

} // namespace

BIGNUM* BnNew() { return BN_new(); }

void BnFree(BIGNUM* a) { BN_clear_free(a); }

BIGNUM* BnFromBytes(const uint8_t* bytes, uint32_t length, BIGNUM* r) {
    if (!bytes || length == 0 || length > 0x7FFFFFFFu) return nullptr;
    BIGNUM* out = BN_bin2bn(bytes, int(length), r);
    if (!out) RandRecordOpenSslError();
    return out;
}

ResultCode BnToBytesFixed(const BIGNUM* a, uint8_t* output, uint32_t width) {
    if (!a || !output || width == 0 || width > 0x7FFFFFFFu / 8) return RESULT_INVALID_ARGUMENT;
    for (uint32_t i = 0; i < width; ++i)
        output[i] = 0;
    if (uint32_t(BN_num_bytes(a)) <= width) {
        if (BN_bn2binpad(a, output, int(width)) != int(width)) return RESULT_BAD_DATA;
        return RESULT_OK;
    }
    // A longer number keeps its low-order width bytes (mod 2^(8 x width)).
    BIGNUM* low = BN_dup(a);
    if (!low) {
        RandRecordOpenSslError();
        return RESULT_OUT_OF_MEMORY;
    }
    ResultCode rc = RESULT_OK;
    if (!BN_mask_bits(low, int(width * 8)) || BN_bn2binpad(low, output, int(width)) != int(width))
        rc = RESULT_BAD_DATA;
    BN_clear_free(low);
    return rc;
}

uint32_t BnBitCount(const BIGNUM* a) { return a ? uint32_t(BN_num_bits(a)) : 0; }

uint32_t BnByteCount(const BIGNUM* a) { return (BnBitCount(a) + 7) / 8; }

int BnCompare(const BIGNUM* a, const BIGNUM* b) {
    if (a && b) return BN_cmp(a, b);
    if (a) return 1;
    if (b) return -1;
    return 0;
}

BIGNUM* BnAddWord(BIGNUM* a, uint32_t w) {
    if (!a) return nullptr;
    if (!BN_add_word(a, w)) {
        RandRecordOpenSslError();
        return nullptr;
    }
    return a;
}

BIGNUM* BnAdd(const BIGNUM* a, const BIGNUM* b, BIGNUM* r) {
    if (!a || !b) return nullptr;
    ResultNumber out(r);
    if (!out.get()) return nullptr;
    return Finish(out, BN_add(out.get(), a, b));
}

BIGNUM* BnMul(const BIGNUM* a, const BIGNUM* b, BIGNUM* r) {
    if (!a || !b) return nullptr;
    return WithContext(r, [&](BIGNUM* out, BN_CTX* ctx) { return BN_mul(out, a, b, ctx); });
}

ResultCode BnDivMod(BIGNUM* quotient, BIGNUM* remainder, const BIGNUM* a, const BIGNUM* d) {
    if (!quotient || !remainder || !a || !d || BN_is_zero(d)) return RESULT_INVALID_ARGUMENT;
    BN_CTX* ctx = BN_CTX_new();
    if (!ctx) return RESULT_OUT_OF_MEMORY;
    const int ok = BN_div(quotient, remainder, a, d, ctx);
    BN_CTX_free(ctx);
    if (!ok) {
        RandRecordOpenSslError();
        return RESULT_BAD_DATA;
    }
    return RESULT_OK;
}

BIGNUM* BnMod(const BIGNUM* a, const BIGNUM* m, BIGNUM* r) {
    if (!a || !m) return nullptr;
    return WithContext(r,
                       [&](BIGNUM* out, BN_CTX* ctx) { return BN_div(nullptr, out, a, m, ctx); });
}

BIGNUM* BnModAdd(const BIGNUM* a, const BIGNUM* b, const BIGNUM* m, BIGNUM* r) {
    if (!a || !b || !m) return nullptr;
    return WithContext(r, [&](BIGNUM* out, BN_CTX* ctx) { return BN_mod_add(out, a, b, m, ctx); });
}

BIGNUM* BnModMul(const BIGNUM* a, const BIGNUM* b, const BIGNUM* m, BIGNUM* r) {
    if (!a || !b || !m) return nullptr;
    return WithContext(r, [&](BIGNUM* out, BN_CTX* ctx) { return BN_mod_mul(out, a, b, m, ctx); });
}

BIGNUM* BnModExp(const BIGNUM* a, const BIGNUM* e, const BIGNUM* m, BIGNUM* r) {
    if (!a || !e || !m) return nullptr;
    return WithContext(r, [&](BIGNUM* out, BN_CTX* ctx) { return BN_mod_exp(out, a, e, m, ctx); });
}

BIGNUM* BnModInverse(const BIGNUM* a, const BIGNUM* m, BIGNUM* r) {
    if (!a || !m) return nullptr;
    return WithContext(r, [&](BIGNUM* out, BN_CTX* ctx) {
        return BN_mod_inverse(out, a, m, ctx) != nullptr ? 1 : 0;
    });
}

BIGNUM* BnSubFixed(const BIGNUM* a, uint32_t widthA, const BIGNUM* b, uint32_t widthB, BIGNUM* r,
                   uint8_t* borrow) {
    if (!a || !b || !borrow) return nullptr;
    uint32_t w = widthA > widthB ? widthA : widthB;
    if (BnByteCount(a) > w) w = BnByteCount(a);
    if (BnByteCount(b) > w) w = BnByteCount(b);
    if (w > 0x7FFFFFFFu / 8) return nullptr;
    ResultNumber out(r);
    if (!out.get()) return nullptr;
    if (BN_cmp(a, b) >= 0) {
        *borrow = 0;
        return Finish(out, BN_sub(out.get(), a, b));
    }
    // a + 2^(8w) - b, built as 2^(8w) - b + a so that a and b may be r.
    BIGNUM* wrap = BN_new();
    int ok = wrap != nullptr && BN_set_bit(wrap, int(w * 8)) && BN_sub(wrap, wrap, b) &&
             BN_add(out.get(), wrap, a);
    BN_free(wrap);
    if (ok) *borrow = 1;
    return Finish(out, ok);
}

BIGNUM* BnModSub(const BIGNUM* a, uint32_t widthA, const BIGNUM* b, uint32_t widthB,
                 const BIGNUM* m, BIGNUM* r) {
    if (!m) return nullptr;
    uint8_t borrow = 0;
    BIGNUM* diff = BnSubFixed(a, widthA, b, widthB, nullptr, &borrow);
    if (!diff) return nullptr;
    BIGNUM* out = BnMod(diff, m, r);
    BN_clear_free(diff);
    return out;
}

int BnIsZero(const BIGNUM* a) { return a && BN_is_zero(a) ? 1 : 0; }

BIGNUM* BnExtendedGcd(const BIGNUM* a, const BIGNUM* b, BIGNUM* g, BIGNUM* s, BIGNUM* t) {
    if (!a || !b || !s || !t) return nullptr;
    ResultNumber gcd(g);
    if (!gcd.get()) return nullptr;
    std::unique_ptr<BN_CTX, CtxDeleter> ctx(BN_CTX_new());
    if (!ctx) return Finish(gcd, 0);
    BN_CTX_start(ctx.get());
    BIGNUM* ag = BN_CTX_get(ctx.get());
    BIGNUM* bg = BN_CTX_get(ctx.get());
    BIGNUM* rem = BN_CTX_get(ctx.get());
    BIGNUM* num = BN_CTX_get(ctx.get());
    int ok = num != nullptr && BN_gcd(gcd.get(), a, b, ctx.get()) && !BN_is_zero(gcd.get()) &&
             BN_div(ag, nullptr, a, gcd.get(), ctx.get()) &&
             BN_div(bg, nullptr, b, gcd.get(), ctx.get());
    // s = (a/g)^-1 mod (b/g); t = (1 - (a/g) s) / (b/g), an exact division.
    // OpenSSL has no inverse modulo 1, where s = 0 (and t = 1) is the answer.
    if (ok && BN_is_one(bg)) {
        BN_zero(s);
    } else if (ok) {
        ok = BN_mod_inverse(s, ag, bg, ctx.get()) != nullptr;
    }
    ok = ok && BN_mul(num, ag, s, ctx.get()) && BN_sub(num, BN_value_one(), num) &&
         BN_div(t, rem, num, bg, ctx.get()) && BN_is_zero(rem);
    BN_CTX_end(ctx.get());
    return Finish(gcd, ok);
}
