// RSA keys built from raw numbers for the length of one call, key generation,
// the records, and the four raw operations without padding. OpenSSL 3.0 keeps
// the RSA key object and its raw operations only as deprecated interfaces;
// this is the one file that uses them.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <cstring>
#include <memory>

#include <openssl/bn.h>
#include <openssl/rsa.h>

#include "common/base/core.h"
#include "common/crypto/key_blob.h"
#include "common/crypto/random_internal.h"
#include "common/crypto/rsa.h"

namespace {

struct RsaDeleter {
    void operator()(RSA* r) const { RSA_free(r); } // clears the private values
};
struct BnDeleter {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct CtxDeleter {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using RsaPtr = std::unique_ptr<RSA, RsaDeleter>;
using BnPtr = std::unique_ptr<BIGNUM, BnDeleter>;
using CtxPtr = std::unique_ptr<BN_CTX, CtxDeleter>;

// A number of width big-endian bytes; secret ones take OpenSSL's
// constant-time paths.
BnPtr Number(const uint8_t* bytes, uint32_t width, bool secret) {
    BnPtr bn(BN_bin2bn(bytes, int(width), nullptr));
    if (!bn) {
        RandRecordOpenSslError();
        return bn;
    }
    if (secret) BN_set_flags(bn.get(), BN_FLG_CONSTTIME);
    return bn;
}

BnPtr Word(uint32_t w) {
    BnPtr bn(BN_new());
    if (bn && !BN_set_word(bn.get(), w)) bn.reset();
    if (!bn) RandRecordOpenSslError();
    return bn;
}

// A private exponent must lie in [1, n - 1]: a public key's zero d would
// otherwise "sign" with the value 0.
bool PrivateExponentInRange(const BIGNUM* d, const BIGNUM* n) {
    return !BN_is_zero(d) && !BN_is_negative(d) && BN_cmp(d, n) < 0;
}

// Hands n, e and d (d may be null) to a new key, which then owns them.
RsaPtr KeyFromParts(BnPtr& n, BnPtr& e, BnPtr& d) {
    RsaPtr rsa(RSA_new());
    if (!rsa || !RSA_set0_key(rsa.get(), n.get(), e.get(), d.get())) {
        RandRecordOpenSslError();
        return nullptr;
    }
    n.release();
    e.release();
    d.release();
    return rsa;
}

bool SetFactors(RSA* rsa, BnPtr& p, BnPtr& q, BnPtr& dp, BnPtr& dq, BnPtr& qinv) {
    if (!RSA_set0_factors(rsa, p.get(), q.get())) {
        RandRecordOpenSslError();
        return false;
    }
    p.release();
    q.release();
    if (!RSA_set0_crt_params(rsa, dp.get(), dq.get(), qinv.get())) {
        RandRecordOpenSslError();
        return false;
    }
    dp.release();
    dq.release();
    qinv.release();
    return true;
}

// d := e^-1 mod (p - 1)(q - 1), with the secret inputs on constant-time paths.
BnPtr InverseModPhi(const BIGNUM* e, const BIGNUM* p, const BIGNUM* q, BN_CTX* ctx) {
    BnPtr p1(BN_dup(p)), q1(BN_dup(q)), phi(BN_new()), d(BN_new());
    if (!p1 || !q1 || !phi || !d || !BN_sub_word(p1.get(), 1) || !BN_sub_word(q1.get(), 1) ||
        !BN_mul(phi.get(), p1.get(), q1.get(), ctx)) {
        RandRecordOpenSslError();
        return nullptr;
    }
    BN_set_flags(phi.get(), BN_FLG_CONSTTIME);
    if (!BN_mod_inverse(d.get(), e, phi.get(), ctx)) {
        RandRecordOpenSslError();
        return nullptr;
    }
    BN_set_flags(d.get(), BN_FLG_CONSTTIME);
    return d;
}

// r := a mod (m - 1) in constant time.
BnPtr ModMinusOne(const BIGNUM* a, const BIGNUM* m, BN_CTX* ctx) {
    BnPtr m1(BN_dup(m)), r(BN_new());
    if (!m1 || !r || !BN_sub_word(m1.get(), 1)) {
        RandRecordOpenSslError();
        return nullptr;
    }
    BN_set_flags(m1.get(), BN_FLG_CONSTTIME);
    if (!BN_mod(r.get(), a, m1.get(), ctx)) {
        RandRecordOpenSslError();
        return nullptr;
    }
    BN_set_flags(r.get(), BN_FLG_CONSTTIME);
    return r;
}

// The key of p, q, the CRT values and e, with n = p q and d computed from e.
RsaPtr KeyFromFactors(BnPtr p, BnPtr q, BnPtr dp, BnPtr dq, BnPtr qinv, BnPtr e) {
    CtxPtr ctx(BN_CTX_new());
    BnPtr n(BN_new());
    if (!ctx || !n || !p || !q || !dp || !dq || !qinv || !e) return nullptr;
    if (BN_is_zero(p.get()) || BN_is_one(p.get()) || BN_is_zero(q.get()) || BN_is_one(q.get()) ||
        BN_is_zero(dp.get()) || BN_is_zero(dq.get()) || BN_is_zero(qinv.get()))
        return nullptr;
    if (!BN_mul(n.get(), p.get(), q.get(), ctx.get())) {
        RandRecordOpenSslError();
        return nullptr;
    }
    BnPtr d = InverseModPhi(e.get(), p.get(), q.get(), ctx.get());
    if (!d) return nullptr;
    RsaPtr rsa = KeyFromParts(n, e, d);
    if (!rsa || !SetFactors(rsa.get(), p, q, dp, dq, qinv)) return nullptr;
    return rsa;
}

enum class RawOp { PublicEncrypt, PublicDecrypt, PrivateEncrypt, PrivateDecrypt };

// One raw operation on a size-byte block: exactly size bytes must come out.
ResultCode RunRaw(RSA* key, RawOp op, uint32_t size, const uint8_t* in, uint8_t* out) {
    if (!key) return RESULT_INVALID_ARGUMENT;
    // Blinding draws from the library's pool once it is routed there.
    if (op == RawOp::PrivateEncrypt || op == RawOp::PrivateDecrypt) (void)RandGlobalPool();
    if (uint32_t(RSA_size(key)) != size) return RESULT_BAD_DATA; // n shorter than its field
    uint8_t result[RSA_MAX_MODULUS_BYTES];
    int n = -1;
    switch (op) {
    case RawOp::PublicEncrypt:
        n = RSA_public_encrypt(int(size), in, result, key, RSA_NO_PADDING);
        break;
    case RawOp::PublicDecrypt:
        n = RSA_public_decrypt(int(size), in, result, key, RSA_NO_PADDING);
        break;
    case RawOp::PrivateEncrypt:
        n = RSA_private_encrypt(int(size), in, result, key, RSA_NO_PADDING);
        break;
    case RawOp::PrivateDecrypt:
        n = RSA_private_decrypt(int(size), in, result, key, RSA_NO_PADDING);
        break;
    }
    ResultCode rc = RESULT_OK;
    if (n != int(size)) {
        RandRecordOpenSslError();
        rc = RESULT_BAD_DATA;
    } else {
        std::memcpy(out, result, size);
    }
    MemSecureZero(result, sizeof(result));
    return rc;
}

bool HalvesGiven(const uint8_t* p, const uint8_t* q, const uint8_t* dp, const uint8_t* dq,
                 const uint8_t* qinv) {
    return p && q && dp && dq && qinv;
}

ResultCode RawWithNed(uint32_t size, const uint8_t* d, const uint8_t* n, uint32_t e, RawOp op,
                      const uint8_t* in, uint8_t* out) {
    if (!d || !n || !in || !out || e == 0 || !RsaIsSupportedSize(size))
        return RESULT_INVALID_ARGUMENT;
    RsaPtr key(RsaNewFromNed(size, d, n, e));
    return RunRaw(key.get(), op, size, in, out);
}

ResultCode RawWithCrt(uint32_t size, const uint8_t* p, const uint8_t* q, const uint8_t* dp,
                      const uint8_t* dq, const uint8_t* qinv, RawOp op, const uint8_t* in,
                      uint8_t* out) {
    if (!HalvesGiven(p, q, dp, dq, qinv) || !in || !out || !RsaIsSupportedSize(size))
        return RESULT_INVALID_ARGUMENT;
    RsaPtr key(RsaNewFromCrt(size, p, q, dp, dq, qinv));
    return RunRaw(key.get(), op, size, in, out);
}

ResultCode RawWithRecord(uint32_t size, const RsaPrivateRecord* record, RawOp op, const uint8_t* in,
                         uint8_t* out) {
    if (!record || !in || !out || !RsaIsSupportedSize(size)) return RESULT_INVALID_ARGUMENT;
    RsaPtr key(RsaRecordImport(size, record));
    return RunRaw(key.get(), op, size, in, out);
}

// Writes a number left-padded to width bytes at the start of a field of room
// bytes; false when it does not fit.
bool PutNumber(const BIGNUM* bn, uint32_t width, uint32_t room, uint8_t* field) {
    return width <= room && BN_bn2binpad(bn, field, int(width)) == int(width);
}

RsaPtr GenerateWith(uint32_t bits, const BIGNUM* e) {
    // Route OpenSSL's draws to the pool first: its primes come from there, and
    // a failed draw fails the generation.
    if (!RandGlobalPool()) return nullptr;
    RsaPtr rsa(RSA_new());
    if (!rsa) return nullptr;
    if (!RSA_generate_key_ex(rsa.get(), int(bits), const_cast<BIGNUM*>(e), nullptr)) {
        RandRecordOpenSslError();
        return nullptr;
    }
    return rsa;
}

} // namespace

int RsaIsSupportedSize(uint32_t size) { return size == 128 || size == 256 || size == 512 ? 1 : 0; }

uint32_t BytesToUint32(const uint8_t* bytes, uint32_t length) {
    if (!bytes) return 0;
    uint32_t i = 0;
    while (i < length && bytes[i] == 0)
        ++i;
    if (length - i > 4) return 0;
    uint32_t v = 0;
    for (; i < length; ++i)
        v = (v << 8) | bytes[i];
    return v;
}

// ---------------------------------------------------------------------------
// Key generation and records

RSA* RsaNewGenerated(uint32_t bits, uint32_t e) {
    BnPtr ebn = Word(e);
    if (!ebn) return nullptr;
    return GenerateWith(bits, ebn.get()).release();
}

ResultCode RsaRecordGenerate(uint32_t size, uint32_t e, RsaPrivateRecord* record) {
    if (!record || !RsaIsSupportedSize(size) || e < 3 || (e & 1) == 0)
        return RESULT_INVALID_ARGUMENT;
    MemSecureZero(record, sizeof(*record));
    BnPtr ebn = Word(e);
    if (!ebn) return RESULT_OUT_OF_MEMORY;
    RsaPtr rsa = GenerateWith(size * 8, ebn.get());
    if (!rsa) return RESULT_FAILED;
    if (!RsaRecordExport(rsa.get(), 4, record)) return RESULT_BAD_DATA;
    return RESULT_OK;
}

ResultCode RsaGenerateKeyParts(uint32_t bits, uint8_t* n, uint8_t* e, uint8_t* d, uint8_t* p,
                               uint8_t* q, uint8_t* dp, uint8_t* dq, uint8_t* qinv) {
    if (bits > 4096 || !n || !e || !d || !HalvesGiven(p, q, dp, dq, qinv) ||
        !RsaIsSupportedSize(bits / 8) || bits % 8 != 0)
        return RESULT_INVALID_ARGUMENT;
    RsaPrivateRecord* record = new (std::nothrow) RsaPrivateRecord;
    if (!record) return RESULT_OUT_OF_MEMORY;
    const ResultCode rc = RsaRecordGenerate(bits / 8, RSA_DEFAULT_EXPONENT, record);
    if (rc == RESULT_OK) {
        const uint32_t size = bits / 8, half = bits / 16;
        std::memcpy(n, record->n, size);
        std::memcpy(d, record->d, size);
        std::memcpy(e, record->e, 4);
        std::memcpy(p, record->p, half);
        std::memcpy(q, record->q, half);
        std::memcpy(dp, record->dp, half);
        std::memcpy(dq, record->dq, half);
        std::memcpy(qinv, record->qinv, half);
    }
    MemSecureZero(record, sizeof(*record));
    delete record;
    return rc;
}

int RsaRecordExport(const RSA* key, uint32_t exponentLength, RsaPrivateRecord* record) {
    if (!key || !record) return 0;
    MemSecureZero(record, sizeof(*record));
    const BIGNUM *n = nullptr, *e = nullptr, *d = nullptr, *p = nullptr, *q = nullptr;
    const BIGNUM *dp = nullptr, *dq = nullptr, *qinv = nullptr;
    RSA_get0_key(key, &n, &e, &d);
    RSA_get0_factors(key, &p, &q);
    RSA_get0_crt_params(key, &dp, &dq, &qinv);
    if (!n || !e || !d || !p || !q || !dp || !dq || !qinv) return 0;
    const uint32_t nBytes = uint32_t(BN_num_bytes(n));
    const uint32_t eBytes = uint32_t(BN_num_bytes(e));
    if (nBytes > RSA_MAX_MODULUS_BYTES) return 0;
    uint32_t eLength = exponentLength;
    if (exponentLength == 255 || eBytes > eLength) eLength = eBytes;
    const uint32_t half = (uint32_t(BN_num_bits(n)) + 7) / 16;
    const bool ok = PutNumber(e, eLength, RSA_MAX_MODULUS_BYTES, record->e) &&
                    PutNumber(n, nBytes, RSA_MAX_MODULUS_BYTES, record->n) &&
                    PutNumber(d, nBytes, RSA_MAX_MODULUS_BYTES, record->d) &&
                    PutNumber(p, half, RSA_MAX_HALF_BYTES, record->p) &&
                    PutNumber(q, half, RSA_MAX_HALF_BYTES, record->q) &&
                    PutNumber(dp, half, RSA_MAX_HALF_BYTES, record->dp) &&
                    PutNumber(dq, half, RSA_MAX_HALF_BYTES, record->dq) &&
                    PutNumber(qinv, half, RSA_MAX_HALF_BYTES, record->qinv);
    if (!ok) {
        MemSecureZero(record, sizeof(*record));
        return 0;
    }
    record->exponentLength = eLength;
    return 1;
}

RSA* RsaRecordImport(uint32_t size, const RsaPrivateRecord* record) {
    if (!record || !RsaIsSupportedSize(size) || record->exponentLength == 0 ||
        record->exponentLength > 4)
        return nullptr;
    const uint32_t e = BytesToUint32(record->e, record->exponentLength);
    if (e == 0) return nullptr;
    const uint32_t half = size / 2;
    BnPtr n = Number(record->n, size, false), ebn = Word(e), d = Number(record->d, size, true);
    BnPtr p = Number(record->p, half, true), q = Number(record->q, half, true);
    BnPtr dp = Number(record->dp, half, true), dq = Number(record->dq, half, true);
    BnPtr qinv = Number(record->qinv, half, true);
    if (!n || !ebn || !d || !p || !q || !dp || !dq || !qinv) return nullptr;
    if (BN_is_zero(n.get()) || !PrivateExponentInRange(d.get(), n.get())) return nullptr;
    if (BN_is_zero(p.get()) || BN_is_zero(q.get()) || BN_is_zero(dp.get()) ||
        BN_is_zero(dq.get()) || BN_is_zero(qinv.get()))
        return nullptr;
    RsaPtr rsa = KeyFromParts(n, ebn, d);
    if (!rsa || !SetFactors(rsa.get(), p, q, dp, dq, qinv)) return nullptr;
    return rsa.release();
}

RSA* RsaNewFromPrimes(const BIGNUM* p, const BIGNUM* q, const BIGNUM* e, uint32_t bits) {
    if (!p || !q || !e || !BN_is_odd(e) || BN_is_one(e)) return nullptr;
    if (bits != 2 * uint32_t(BN_num_bits(p)) || bits != 2 * uint32_t(BN_num_bits(q)))
        return nullptr;
    CtxPtr ctx(BN_CTX_new());
    if (!ctx) return nullptr;
    if (BN_check_prime(p, ctx.get(), nullptr) != 1 || BN_check_prime(q, ctx.get(), nullptr) != 1) {
        RandRecordOpenSslError();
        return nullptr;
    }
    BnPtr pc(BN_dup(p)), qc(BN_dup(q)), ec(BN_dup(e));
    if (!pc || !qc || !ec) return nullptr;
    BN_set_flags(pc.get(), BN_FLG_CONSTTIME);
    BN_set_flags(qc.get(), BN_FLG_CONSTTIME);
    BnPtr d = InverseModPhi(ec.get(), pc.get(), qc.get(), ctx.get());
    if (!d) return nullptr;
    BnPtr dp = ModMinusOne(d.get(), pc.get(), ctx.get());
    BnPtr dq = ModMinusOne(d.get(), qc.get(), ctx.get());
    BnPtr qinv(BN_new());
    if (!dp || !dq || !qinv || !BN_mod_inverse(qinv.get(), qc.get(), pc.get(), ctx.get())) {
        RandRecordOpenSslError();
        return nullptr;
    }
    BN_set_flags(qinv.get(), BN_FLG_CONSTTIME);
    return KeyFromFactors(std::move(pc), std::move(qc), std::move(dp), std::move(dq),
                          std::move(qinv), std::move(ec))
        .release();
}

ResultCode RsaRecordFromPrimes(uint32_t size, const uint8_t* p, const uint8_t* q, uint32_t e,
                               RsaPrivateRecord* record) {
    if (!p || !q || !record || !RsaIsSupportedSize(size)) return RESULT_INVALID_ARGUMENT;
    BnPtr pbn = Number(p, size / 2, true), qbn = Number(q, size / 2, true), ebn = Word(e);
    if (!pbn || !qbn || !ebn) return RESULT_OUT_OF_MEMORY;
    RsaPtr rsa(RsaNewFromPrimes(pbn.get(), qbn.get(), ebn.get(), size * 8));
    if (!rsa || !RsaRecordExport(rsa.get(), 4, record)) return RESULT_BAD_DATA;
    return RESULT_OK;
}

ResultCode RsaKeyBlobFromPrimes(uint32_t e, const uint8_t* p, const uint8_t* q, uint32_t size,
                                KeyBlob* blob) {
    if (!p || !q || !blob || !RsaIsSupportedSize(size)) return RESULT_INVALID_ARGUMENT;
    MemSecureZero(blob, sizeof(*blob));
    const ResultCode rc = RsaRecordFromPrimes(size, p, q, e, &blob->body.rsa);
    if (rc != RESULT_OK) return rc;
    blob->keyType = KEY_RSA;
    blob->size = size;
    return RESULT_OK;
}

// ---------------------------------------------------------------------------
// Library keys from raw numbers

RSA* RsaNewFromNe(uint32_t size, const uint8_t* n, uint32_t e) {
    if (!n || e == 0 || !RsaIsSupportedSize(size)) return nullptr;
    BnPtr nbn = Number(n, size, false), ebn = Word(e), none;
    if (!nbn || !ebn || BN_is_zero(nbn.get())) return nullptr;
    return KeyFromParts(nbn, ebn, none).release();
}

RSA* RsaNewFromNed(uint32_t size, const uint8_t* d, const uint8_t* n, uint32_t e) {
    if (!d || !n || e == 0 || !RsaIsSupportedSize(size)) return nullptr;
    BnPtr nbn = Number(n, size, false), ebn = Word(e), dbn = Number(d, size, true);
    if (!nbn || !ebn || !dbn || !PrivateExponentInRange(dbn.get(), nbn.get())) return nullptr;
    return KeyFromParts(nbn, ebn, dbn).release();
}

RSA* RsaNewFromCrt(uint32_t size, const uint8_t* p, const uint8_t* q, const uint8_t* dp,
                   const uint8_t* dq, const uint8_t* qinv) {
    if (!HalvesGiven(p, q, dp, dq, qinv) || !RsaIsSupportedSize(size)) return nullptr;
    const uint32_t half = size / 2;
    return KeyFromFactors(Number(p, half, true), Number(q, half, true), Number(dp, half, true),
                          Number(dq, half, true), Number(qinv, half, true),
                          Word(RSA_DEFAULT_EXPONENT))
        .release();
}

// ---------------------------------------------------------------------------
// Raw operations

ResultCode RsaPublicRaw(uint32_t size, const uint8_t* n, const uint8_t* e, uint32_t exponentLength,
                        const uint8_t* in, uint8_t* out) {
    if (!n || !e || exponentLength == 0 || !in || !out || !RsaIsSupportedSize(size))
        return RESULT_INVALID_ARGUMENT;
    const uint32_t value = BytesToUint32(e, exponentLength);
    if (value == 0) return RESULT_INVALID_ARGUMENT;
    return RsaPublicEncryptNe(size, n, value, in, out);
}

ResultCode RsaPublicRawAlt(uint32_t size, const uint8_t* n, const uint8_t* e,
                           uint32_t exponentLength, const uint8_t* in, uint8_t* out) {
    return RsaPublicRaw(size, n, e, exponentLength, in, out);
}

ResultCode RsaPublicEncryptNe(uint32_t size, const uint8_t* n, uint32_t e, const uint8_t* in,
                              uint8_t* out) {
    if (!n || !in || !out || e == 0 || !RsaIsSupportedSize(size)) return RESULT_INVALID_ARGUMENT;
    RsaPtr key(RsaNewFromNe(size, n, e));
    return RunRaw(key.get(), RawOp::PublicEncrypt, size, in, out);
}

ResultCode RsaPublicDecryptNe(uint32_t size, const uint8_t* n, uint32_t e, const uint8_t* in,
                              uint8_t* out) {
    if (!n || !in || !out || e == 0 || !RsaIsSupportedSize(size)) return RESULT_INVALID_ARGUMENT;
    RsaPtr key(RsaNewFromNe(size, n, e));
    return RunRaw(key.get(), RawOp::PublicDecrypt, size, in, out);
}

ResultCode RsaPrivateEncryptNed(uint32_t size, const uint8_t* d, const uint8_t* n, uint32_t e,
                                const uint8_t* in, uint8_t* out) {
    return RawWithNed(size, d, n, e, RawOp::PrivateEncrypt, in, out);
}

ResultCode RsaPrivateDecryptNed(uint32_t size, const uint8_t* d, const uint8_t* n, uint32_t e,
                                const uint8_t* in, uint8_t* out) {
    return RawWithNed(size, d, n, e, RawOp::PrivateDecrypt, in, out);
}

ResultCode RsaPrivateEncryptCrt(uint32_t size, const uint8_t* p, const uint8_t* q,
                                const uint8_t* dp, const uint8_t* dq, const uint8_t* qinv,
                                const uint8_t* in, uint8_t* out) {
    return RawWithCrt(size, p, q, dp, dq, qinv, RawOp::PrivateEncrypt, in, out);
}

ResultCode RsaPrivateDecryptCrt(uint32_t size, const uint8_t* p, const uint8_t* q,
                                const uint8_t* dp, const uint8_t* dq, const uint8_t* qinv,
                                const uint8_t* in, uint8_t* out) {
    return RawWithCrt(size, p, q, dp, dq, qinv, RawOp::PrivateDecrypt, in, out);
}

ResultCode RsaPrivateEncryptRecord(uint32_t size, const RsaPrivateRecord* record, const uint8_t* in,
                                   uint8_t* out) {
    return RawWithRecord(size, record, RawOp::PrivateEncrypt, in, out);
}

ResultCode RsaPrivateDecryptRecord(uint32_t size, const RsaPrivateRecord* record, const uint8_t* in,
                                   uint8_t* out) {
    return RawWithRecord(size, record, RawOp::PrivateDecrypt, in, out);
}

ResultCode RsaPrivateRawNd(uint32_t size, const uint8_t* n, const uint8_t* d, const uint8_t* in,
                           uint8_t* out) {
    return RsaPrivateDecryptNed(size, d, n, RSA_DEFAULT_EXPONENT, in, out);
}

ResultCode RsaPrivateRawCrt(uint32_t size, const uint8_t* p, const uint8_t* q, const uint8_t* dp,
                            const uint8_t* dq, const uint8_t* qinv, const uint8_t* in,
                            uint8_t* out) {
    return RsaPrivateDecryptCrt(size, p, q, dp, dq, qinv, in, out);
}
