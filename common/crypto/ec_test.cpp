#include "common/crypto/ec.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include <openssl/err.h>

#include "common/base/strings.h"
#include "common/crypto/digest.h"
#include "common/crypto/ec_internal.h"
#include "common/crypto/ec_test_support.h"
#include "common/crypto/sm2.h"
#include "tests/support/test_support.h"

namespace {

struct KeyDeleter {
    void operator()(EcKey* k) const { EccKeyDestroy(&k); }
};
using Key = std::unique_ptr<EcKey, KeyDeleter>;

Key Make(uint32_t type) {
    EcKey* k = nullptr;
    EccKeyCreate(type, &k);
    return Key(k);
}

struct EvpKeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using EvpKeyPtr = std::unique_ptr<EVP_PKEY, EvpKeyDeleter>;

class Ec : public testing::Test {
protected:
    static void SetUpTestSuite() { EnsureCurveCache(); }
};

TEST_F(Ec, CurveTableSizesAndDescriptions) {
    for (const CurveCase& c : kCurveCases) {
        EXPECT_EQ(c.bytes, EccKeyBytes(c.type)) << c.name;
        EXPECT_EQ(c.bits, EccKeyBits(c.type)) << c.name;
        EXPECT_NE(nullptr, EcCurveCacheGet(c.type)) << c.name;
    }
    // No cached curve: explicit, RSA, the unknown-curve type and others.
    for (uint32_t t : {KEY_ECC_EXPLICIT, 1u, 3u, 0u, 0x100u, 0x106u}) {
        EXPECT_EQ(0u, EccKeyBytes(t)) << t;
        EXPECT_EQ(0u, EccKeyBits(t)) << t;
        EcKey* k = reinterpret_cast<EcKey*>(&t);
        EXPECT_EQ(RESULT_INVALID_ARGUMENT, EccKeyCreate(t, &k));
        EXPECT_EQ(nullptr, k);
    }
    Key p256 = Make(KEY_ECC_P256);
    ASSERT_TRUE(p256);
    EXPECT_STREQ("X9.62/SECG curve over a 256 bit prime field", p256->description);
    EXPECT_EQ(0u, p256->reserved);
    EXPECT_EQ(KEY_ECC_P256, uint32_t(EcCurveTypeFromNid(NID_X9_62_prime256v1)));
    EXPECT_EQ(-1, EcCurveTypeFromNid(NID_sect163k1));
}

// Every curve: a generated pair, the public point of d, the public-key check,
// signatures both ways against OpenSSL's own ECDSA/SM2, ECDH and the explicit
// parameters' round trip.
TEST_F(Ec, EveryCurveRoundTrips) {
    const Bytes data = FromText("round trip message");
    for (const CurveCase& c : kCurveCases) {
        SCOPED_TRACE(c.name);
        Key key = Make(c.type);
        ASSERT_TRUE(key);
        const RawKeyPair a = GenerateRaw(c.type), b = GenerateRaw(c.type);
        ASSERT_EQ(c.bytes, a.d.size());

        Bytes xy(2 * c.bytes);
        ASSERT_EQ(RESULT_OK, EccPublicFromPrivate(key.get(), a.d.data(), xy.data()));
        EXPECT_EQ(a.xy, xy);
        EXPECT_EQ(RESULT_OK, EccCheckPublicKey(key.get(), a.xy.data(), uint32_t(a.xy.size())));

        // SM2's digest needs the signer's point.
        ASSERT_EQ(RESULT_OK, EcKeySetPrivate(key.get(), a.d.data(), 1));
        const uint32_t hash = c.type == KEY_SM2 ? HASH_SM3 : HASH_SHA256;
        Bytes sig(2 * c.bytes, kSentinel);
        ASSERT_EQ(RESULT_OK, EccSignData(key.get(), a.d.data(), hash, data.data(),
                                         uint32_t(data.size()), sig.data()));
        EXPECT_EQ(RESULT_OK, EccVerifyData(key.get(), a.xy.data(), hash, data.data(),
                                           uint32_t(data.size()), sig.data()));
        EXPECT_EQ(RESULT_VERIFY_FAILED, EccVerifyData(key.get(), b.xy.data(), hash, data.data(),
                                                      uint32_t(data.size()), sig.data()));

        // OpenSSL verifies ours and we verify OpenSSL's (SM2 with the default id).
        EvpKeyPtr evp(EvpKey(c, a.xy, &a.d));
        ASSERT_TRUE(evp);
        const bool sm2 = c.type == KEY_SM2;
        EXPECT_TRUE(EvpVerify(evp.get(), sm2, EvpDigestOf(c.type), data, RawToDer(sig)));
        const Bytes theirs = EvpSign(evp.get(), sm2, EvpDigestOf(c.type), data);
        ASSERT_FALSE(theirs.empty());
        EXPECT_EQ(RESULT_OK,
                  EccVerifyData(key.get(), a.xy.data(), hash, data.data(), uint32_t(data.size()),
                                DerToRaw(theirs, c.bytes).data()));

        // ECDH: dA x QB = dB x QA.
        Bytes s1(2 * c.bytes), s2(2 * c.bytes);
        ASSERT_EQ(RESULT_OK, EccEcdh(key.get(), a.d.data(), b.xy.data(), s1.data()));
        ASSERT_EQ(RESULT_OK, EccEcdh(key.get(), b.d.data(), a.xy.data(), s2.data()));
        EXPECT_EQ(s1, s2);

        // Explicit parameters: the export imports as the same named curve,
        // and exports again identically.
        uint32_t type = 0;
        EcCurveParams params;
        ASSERT_EQ(RESULT_OK, EccKeyExportExplicit(key.get(), &type, &params));
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(c.bits, params.bits);
        EXPECT_EQ(c.bytes, params.bytes);
        EXPECT_EQ(2 * c.bytes, std::strlen(params.p));
        EXPECT_EQ(2 * c.bytes, std::strlen(params.gx));
        EXPECT_EQ(2 * c.bytes, std::strlen(params.order));
        EXPECT_EQ(1, params.cofactor);
        EcKey* imported = nullptr;
        ASSERT_EQ(RESULT_OK, EccKeyCreateExplicit(&params, &imported));
        Key owned(imported);
        EXPECT_EQ(c.type, imported->curveType);
        EXPECT_STREQ(key->description, imported->description);
        EcCurveParams again;
        ASSERT_EQ(RESULT_OK, EccKeyExportExplicit(imported, nullptr, &again));
        EXPECT_EQ(0, std::memcmp(&params, &again, sizeof(params)));
        // A key on the imported curve verifies the signature too.
        EXPECT_EQ(RESULT_OK, EccVerifyData(imported, a.xy.data(), hash, data.data(),
                                           uint32_t(data.size()), sig.data()));
    }
}

TEST_F(Ec, ExplicitCurveThatMatchesNoCachedCurve) {
    Key p256 = Make(KEY_ECC_P256);
    EcCurveParams params;
    ASSERT_EQ(RESULT_OK, EccKeyExportExplicit(p256.get(), nullptr, &params));
    // P-256 with 2G as its generator: the same group, but no cached curve.
    Bytes two(32, 0), g2(64);
    two[31] = 2;
    ASSERT_EQ(RESULT_OK, EccPublicFromPrivate(p256.get(), two.data(), g2.data()));
    char hex[65];
    uint32_t size = sizeof(hex);
    ASSERT_EQ(RESULT_OK, HexEncodeA(g2.data(), 32, hex, &size));
    std::memcpy(params.gx, hex, 65);
    size = sizeof(hex);
    ASSERT_EQ(RESULT_OK, HexEncodeA(g2.data() + 32, 32, hex, &size));
    std::memcpy(params.gy, hex, 65);
    std::strcpy(params.name, "my own curve");
    EcKey* key = nullptr;
    ASSERT_EQ(RESULT_OK, EccKeyCreateExplicit(&params, &key));
    Key owned(key);
    EXPECT_EQ(KEY_ECC_EXPLICIT, key->curveType);
    EXPECT_STREQ("my own curve", key->description);
    // A name that fills its field without a NUL is cut to 64 characters.
    std::memset(params.name, 'N', sizeof(params.name));
    EcKey* cut = nullptr;
    ASSERT_EQ(RESULT_OK, EccKeyCreateExplicit(&params, &cut));
    Key cutOwned(cut);
    EXPECT_EQ(64u, std::strlen(cut->description));
}

TEST_F(Ec, ExplicitRecordsRefused) {
    Key p256 = Make(KEY_ECC_P256);
    EcCurveParams good;
    ASSERT_EQ(RESULT_OK, EccKeyExportExplicit(p256.get(), nullptr, &good));
    struct Case {
        const char* fault;
        void (*mutate)(EcCurveParams*);
    };
    const Case cases[] = {
        {"bytes 33 for 256 bits", [](EcCurveParams* p) { p->bytes = 33; }},
        {"bytes 257", [](EcCurveParams* p) { p->bytes = 257, p->bits = 2049; }},
        {"bytes 0", [](EcCurveParams* p) { p->bytes = 0, p->bits = 0; }},
        {"non-zero first word", [](EcCurveParams* p) { p->zero = 1; }},
        {"binary field", [](EcCurveParams* p) { p->fieldType = 2; }},
        {"unknown field type", [](EcCurveParams* p) { p->fieldType = 0; }},
        {"generator off the curve", [](EcCurveParams* p) { p->gy[63] ^= 1; }},
        {"not hex", [](EcCurveParams* p) { p->a[5] = 'G'; }},
        {"empty b", [](EcCurveParams* p) { p->b[0] = 0; }},
        {"negative order", [](EcCurveParams* p) { p->order[0] = '-'; }},
        {"p without a NUL in its field",
         [](EcCurveParams* p) { std::memset(p->p, 'F', EC_HEX_FIELD_SIZE); }},
        {"even p", [](EcCurveParams* p) { p->p[63] = 'E'; }},
        {"order shorter than its bytes", [](EcCurveParams* p) { std::strcpy(p->order, "01"); }},
    };
    for (const Case& c : cases) {
        EcCurveParams params = good;
        c.mutate(&params);
        EcKey* key = nullptr;
        EXPECT_EQ(RESULT_INVALID_ARGUMENT, EccKeyCreateExplicit(&params, &key)) << c.fault;
        EXPECT_EQ(nullptr, key) << c.fault;
        EXPECT_EQ(0u, ERR_peek_error()) << c.fault;
    }
    EcKey* key = nullptr;
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, EccKeyCreateExplicit(nullptr, &key));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, EccKeyCreateExplicit(&good, nullptr));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, EccKeyExportExplicit(nullptr, nullptr, &good));
}

TEST_F(Ec, DigestForSignCutsToTheOrder) {
    const Bytes data = FromText("abc");
    const Bytes sha256 = EvpDigest(EVP_sha256(), data);
    const Bytes sha1 = EvpDigest(EVP_sha1(), data);
    // P-192: the first 24 bytes.
    Bytes d(24);
    ASSERT_EQ(RESULT_OK, EccDigestForSign(KEY_ECC_P192, HASH_SHA256, nullptr, nullptr, data.data(),
                                          3, d.data()));
    EXPECT_EQ(Bytes(sha256.begin(), sha256.begin() + 24), d);
    // secp224k1: the first 29 bytes shifted right by 7 bits, the leftmost
    // 225 bits of the hash.
    Bytes k(29);
    ASSERT_EQ(RESULT_OK, EccDigestForSign(KEY_ECC_SECP224K1, HASH_SHA256, nullptr, nullptr,
                                          data.data(), 3, k.data()));
    BIGNUM* h = BN_bin2bn(sha256.data(), 32, nullptr);
    BN_rshift(h, h, 256 - 225);
    Bytes want(29);
    BN_bn2binpad(h, want.data(), 29);
    BN_free(h);
    EXPECT_EQ(want, k);
    // SHA-1 for P-256: left-padded with 12 zero bytes.
    Bytes p(32);
    ASSERT_EQ(RESULT_OK, EccDigestForSign(KEY_ECC_P256, HASH_SHA1, nullptr, nullptr, data.data(), 3,
                                          p.data()));
    Bytes padded(12, 0);
    padded.insert(padded.end(), sha1.begin(), sha1.end());
    EXPECT_EQ(padded, p);
    // Hashes the one-shot digest does not take, and missing data.
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, EccDigestForSign(KEY_ECC_P256, HASH_MD5_SHA1, nullptr,
                                                        nullptr, data.data(), 3, p.data()));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT,
              EccDigestForSign(KEY_ECC_P256, 0x1234, nullptr, nullptr, data.data(), 3, p.data()));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, EccDigestForSign(KEY_ECC_P256, HASH_SHA1, nullptr, nullptr,
                                                        data.data(), 0, p.data()));
    EXPECT_EQ(RESULT_OUT_OF_MEMORY, EccDigestForSign(KEY_ECC_EXPLICIT, HASH_SHA1, nullptr, nullptr,
                                                     data.data(), 3, p.data()));
    // An SM2 key without a public point cannot make SM2's digest.
    Key sm2 = Make(KEY_SM2);
    const RawKeyPair kp = GenerateRaw(KEY_SM2);
    Bytes sig(64);
    EXPECT_EQ(RESULT_INVALID_ARGUMENT,
              EccSignData(sm2.get(), kp.d.data(), HASH_SM3, data.data(), 3, sig.data()));
}

// secp224k1's order has 225 bits: OpenSSL's own verifier must accept our
// signatures of SHA-256 digests, whatever the top bit of the cut digest.
TEST_F(Ec, Secp224k1DigestIsCutOnce) {
    const CurveCase& c = kCurveCases[7];
    ASSERT_EQ(KEY_ECC_SECP224K1, c.type);
    Key key = Make(c.type);
    const RawKeyPair kp = GenerateRaw(c.type);
    EvpKeyPtr evp(EvpKey(c, kp.xy, &kp.d));
    ASSERT_TRUE(evp);
    int topSet = 0;
    for (int i = 0; i < 40; ++i) {
        const Bytes data = PatternBytes(20, uint32_t(i));
        if (EvpDigest(EVP_sha256(), data)[0] & 0x80) ++topSet;
        Bytes sig(58);
        ASSERT_EQ(RESULT_OK, EccSignData(key.get(), kp.d.data(), HASH_SHA256, data.data(),
                                         uint32_t(data.size()), sig.data()));
        EXPECT_TRUE(EvpVerify(evp.get(), false, EVP_sha256(), data, RawToDer(sig))) << i;
        const Bytes theirs = EvpSign(evp.get(), false, EVP_sha256(), data);
        EXPECT_EQ(RESULT_OK, EccVerifyData(key.get(), kp.xy.data(), HASH_SHA256, data.data(),
                                           uint32_t(data.size()), DerToRaw(theirs, 29).data()))
            << i;
    }
    EXPECT_GT(topSet, 5); // both kinds of digest were seen
}

// Published signatures over "sample" (RFC 6979 A.2.5 and A.2.6): the public
// point of the published key, and the signature with and without a flipped
// bit. SHA-256 under P-384 is shorter than the order and padded.
// The RFC 6979 P-384 key.
const char kP384D[] = "6B9D3DAD2E1B8C1C05B19875B6659F4DE23C3B667BF297BA9AA47740787137D8"
                      "96D5724E4C70A825F872C9EA60D2EDF5";
const char kP384Xy[] = "EC3A4E415B4E19A4568618029F427FA5DA9A8BC4AE92E02E06AAE5286B300C64"
                       "DEF8F0EA9055866064A254515480BC13"
                       "8015D9B72D7D57244EA8EF9AC0C621896708A59367F9DFB9F54CA84B3F1C9DB1"
                       "288B231C3AE0D4FE7344FD2533264720";

TEST_F(Ec, PublishedNistSignatures) {
    struct Case {
        uint32_t type, hash;
        const char *d, *xy, *rs;
    } cases[] = {
        {KEY_ECC_P256, HASH_SHA256,
         "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721",
         "60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
         "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299",
         "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716"
         "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"},
        {KEY_ECC_P384, HASH_SHA384, kP384D, kP384Xy,
         "94EDBB92A5ECB8AAD4736E56C691916B3F88140666CE9FA73D64C4EA95AD133C"
         "81A648152E44ACF96E36DD1E80FABE46"
         "99EF4AEB15F178CEA1FE40DB2603138F130E740A19624526203B6351D0A3A94F"
         "A329C145786E679E7B82C71A38628AC8"},
        {KEY_ECC_P384, HASH_SHA256, kP384D, kP384Xy,
         "21B13D1E013C7FA1392D03C5F99AF8B30C570C6F98D4EA8E354B63A21D3DAA33"
         "BDE1E888E63355D92FA2B3C36D8FB2CD"
         "F3AA443FB107745BF4BD77CB3891674632068A10CA67E3D45DB2266FA7D1FEEB"
         "EFDC63ECCD1AC42EC0CB8668A4FA0AB0"},
    };
    const Bytes msg = FromText("sample");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rs);
        const Bytes d = FromHex(c.d), xy = FromHex(c.xy), rs = FromHex(c.rs);
        Key key = Make(c.type);
        Bytes pub(xy.size());
        ASSERT_EQ(RESULT_OK, EccPublicFromPrivate(key.get(), d.data(), pub.data()));
        EXPECT_EQ(xy, pub);
        EXPECT_EQ(RESULT_OK, EccVerifyData(key.get(), xy.data(), c.hash, msg.data(), 6, rs.data()));
        Bytes bad = rs;
        bad[bad.size() - 1] ^= 1;
        EXPECT_EQ(RESULT_VERIFY_FAILED,
                  EccVerifyData(key.get(), xy.data(), c.hash, msg.data(), 6, bad.data()));
    }
}

// A private scalar outside [1, n-1] (SM2: [1, n-2]) never signs: a key blob
// without a private key has d = 0.
TEST_F(Ec, ScalarsOutsideThePrivateRangeAreRefused) {
    const Bytes digest(32, 0x5A);
    for (uint32_t type : {KEY_ECC_P256, KEY_SM2}) {
        Key key = Make(type);
        const BIGNUM* n = EC_GROUP_get0_order(key->group);
        auto minus = [&](int k) {
            BIGNUM* v = BN_dup(n);
            BN_sub_word(v, static_cast<BN_ULONG>(k));
            Bytes out(32);
            BN_bn2binpad(v, out.data(), 32);
            BN_free(v);
            return out;
        };
        Bytes nBytes(32);
        BN_bn2binpad(n, nBytes.data(), 32);
        std::vector<Bytes> refused = {Bytes(32, 0), nBytes, Bytes(32, 0xFF)};
        if (type == KEY_SM2) refused.push_back(minus(1));
        Bytes sig(64), xy(64);
        for (const Bytes& d : refused) {
            EXPECT_EQ(RESULT_INVALID_ARGUMENT,
                      EccSignDigest(key.get(), d.data(), digest.data(), sig.data()))
                << type;
            EXPECT_EQ(RESULT_INVALID_ARGUMENT,
                      EcSignDigestWithScalar(type, d.data(), digest.data(), sig.data()));
            EXPECT_EQ(RESULT_INVALID_ARGUMENT,
                      EccPublicFromPrivate(key.get(), d.data(), xy.data()));
        }
        // The largest allowed scalar still signs.
        const Bytes top = minus(type == KEY_SM2 ? 2 : 1);
        EXPECT_EQ(RESULT_OK, EccSignDigest(key.get(), top.data(), digest.data(), sig.data()));
        // A key that never got a scalar does not sign either.
        Key fresh = Make(type);
        EXPECT_EQ(RESULT_INVALID_ARGUMENT, EcKeySignDigest(fresh.get(), digest.data(), sig.data()));
    }
}

TEST_F(Ec, PublicKeyCheckAndPointRefusals) {
    Key key = Make(KEY_ECC_P256);
    const RawKeyPair kp = GenerateRaw(KEY_ECC_P256);
    Bytes off = kp.xy;
    off[63] ^= 1;
    const Bytes zeros(64, 0);
    EXPECT_EQ(RESULT_BAD_DATA, EccCheckPublicKey(key.get(), off.data(), 64)) << "off the curve";
    // OpenSSL's complaint went to the library's error sink, its queue is empty.
    EXPECT_EQ(0u, ERR_peek_error());
    EXPECT_NE(0u, ErrGetLast());
    EXPECT_EQ(RESULT_BAD_DATA, EccCheckPublicKey(key.get(), zeros.data(), 64)) << "zeros";
    EXPECT_EQ(RESULT_BAD_DATA, EccCheckPublicKey(key.get(), kp.xy.data(), 63)) << "short";
    EXPECT_EQ(RESULT_BAD_DATA, EccCheckPublicKey(key.get(), kp.xy.data(), 65)) << "long";
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, EccCheckPublicKey(nullptr, kp.xy.data(), 64));
    Bytes out(64), sig(64, 1);
    EXPECT_EQ(RESULT_BAD_DATA, EccEcdh(key.get(), kp.d.data(), off.data(), out.data()));
    EXPECT_EQ(RESULT_BAD_DATA, EccAddPoints(key.get(), kp.xy.data(), off.data(), out.data()));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT,
              EccVerifyDigest(key.get(), off.data(), zeros.data(), sig.data()));

    // secp224k1 points have 29-byte halves over a 28-byte field: a non-zero
    // extra byte is not silently dropped.
    Key k224 = Make(KEY_ECC_SECP224K1);
    const RawKeyPair p224 = GenerateRaw(KEY_ECC_SECP224K1);
    ASSERT_EQ(0, p224.xy[0]);
    ASSERT_EQ(0, p224.xy[29]);
    EXPECT_EQ(RESULT_OK, EccCheckPublicKey(k224.get(), p224.xy.data(), 58));
    for (size_t at : {size_t(0), size_t(29)}) {
        Bytes wide = p224.xy;
        wide[at] = 1;
        EXPECT_EQ(RESULT_BAD_DATA, EccCheckPublicKey(k224.get(), wide.data(), 58)) << at;
    }
}

TEST_F(Ec, ResultsAtInfinityAreBadData) {
    Key key = Make(KEY_ECC_P256);
    const RawKeyPair kp = GenerateRaw(KEY_ECC_P256);
    // -P: the same x, y := p - y.
    BIGNUM* p = BN_new();
    EC_GROUP_get_curve(key->group, p, nullptr, nullptr, nullptr);
    BIGNUM* y = BN_bin2bn(kp.xy.data() + 32, 32, nullptr);
    BN_sub(y, p, y);
    Bytes neg = kp.xy;
    BN_bn2binpad(y, neg.data() + 32, 32);
    BN_free(y);
    BN_free(p);
    Bytes out(64, kSentinel);
    EXPECT_EQ(RESULT_BAD_DATA, EccAddPoints(key.get(), kp.xy.data(), neg.data(), out.data()));
    Bytes n(32);
    BN_bn2binpad(EC_GROUP_get0_order(key->group), n.data(), 32);
    EXPECT_EQ(RESULT_BAD_DATA, EccEcdh(key.get(), n.data(), kp.xy.data(), out.data()));
    // P + P = 2P, checked against the scalar 2.
    Bytes two(32, 0), viaAdd(64), viaMul(64);
    two[31] = 2;
    ASSERT_EQ(RESULT_OK, EccAddPoints(key.get(), kp.xy.data(), kp.xy.data(), viaAdd.data()));
    ASSERT_EQ(RESULT_OK, EccEcdh(key.get(), two.data(), kp.xy.data(), viaMul.data()));
    EXPECT_EQ(viaMul, viaAdd);
}

TEST_F(Ec, SignatureLengthsAndOddRawSignatures) {
    // P-521's order has 521 bits: r and s are always padded to 66 bytes.
    Key key = Make(KEY_ECC_P521);
    const RawKeyPair kp = GenerateRaw(KEY_ECC_P521);
    const Bytes data = FromText("x");
    for (int i = 0; i < 8; ++i) {
        Bytes sig(132, kSentinel);
        ASSERT_EQ(RESULT_OK,
                  EccSignData(key.get(), kp.d.data(), HASH_SHA512, data.data(), 1, sig.data()));
        EXPECT_EQ(RESULT_OK,
                  EccVerifyData(key.get(), kp.xy.data(), HASH_SHA512, data.data(), 1, sig.data()));
    }
    EXPECT_EQ(132u, EcRawSignatureSize(key->key));
    // The SM2 raw verifier answers -1 for a signature of odd length.
    Key sm2 = Make(KEY_SM2);
    const Bytes digest(32, 1), sig(63, 1);
    EXPECT_EQ(-1, Sm2VerifyRaw(digest.data(), 32, sig.data(), 63, sm2->key));
    EXPECT_EQ(-1, Sm2VerifyRaw(digest.data(), 32, sig.data(), 0, sm2->key));
}

TEST_F(Ec, HelpersAndReservedEntries) {
    const uint8_t zeros[3] = {0, 0, 0}, some[3] = {0, 0, 7};
    const uint8_t* p = zeros;
    uint32_t n = 3;
    EcSkipLeadingZeros(&p, &n);
    EXPECT_EQ(1u, n);
    EXPECT_EQ(zeros + 2, p);
    p = some, n = 3;
    EcSkipLeadingZeros(&p, &n);
    EXPECT_EQ(1u, n);
    EXPECT_EQ(7, *p);
    EXPECT_EQ(0, EcCheckExplicitSizes(32, 256));
    EXPECT_EQ(0, EcCheckExplicitSizes(29, 225));
    EXPECT_EQ(-1, EcCheckExplicitSizes(33, 256));
    EXPECT_EQ(-1, EcCheckExplicitSizes(257, 2050));
    EXPECT_EQ(-1, EcCheckExplicitSizes(0, 0));
    // Split and join: a missing half leaves zeros.
    const uint8_t xy[4] = {1, 2, 3, 4};
    uint8_t x[2], y[2], joined[4];
    EcSplitXY(xy, 2, x, y);
    EXPECT_EQ(3, y[0]);
    EcJoinXY(x, nullptr, 2, joined);
    EXPECT_EQ(1, joined[0]);
    EXPECT_EQ(0, joined[2]);
    EXPECT_EQ(0, joined[3]);

    // Hex coordinates of a point: P-256's generator, then a point off the curve.
    const EC_GROUP* g = EcCurveCacheGet(KEY_ECC_P256);
    const char* gx = "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296";
    EC_POINT* gen =
        EcPointFromHex(g, gx, "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5");
    ASSERT_NE(nullptr, gen);
    BN_CTX* cmpCtx = BN_CTX_new();
    EXPECT_EQ(0, EC_POINT_cmp(g, gen, EC_GROUP_get0_generator(g), cmpCtx));
    BN_CTX_free(cmpCtx);
    EC_POINT_free(gen);
    EXPECT_EQ(
        nullptr,
        EcPointFromHex(g, gx, "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F6"));
    EXPECT_EQ(nullptr, EcPointFromHex(g, gx, nullptr));

    void* a[14] = {};
    const ResultCode u = RESULT_UNSUPPORTED_ALGORITHM;
    EXPECT_EQ(u, EccReserved01());
    EXPECT_EQ(u, EccReserved02());
    EXPECT_EQ(u, EccReserved03(a[0], a[1]));
    EXPECT_EQ(u, EccReserved04(a[0], a[1], a[2], a[3]));
    EXPECT_EQ(u, EccReserved05(a[0], a[1]));
    EXPECT_EQ(u, EccReserved06(a[0], a[1], a[2], a[3]));
    EXPECT_EQ(u, EccReserved07(a[0], a[1], a[2], a[3], a[4], a[5]));
    EXPECT_EQ(u, EccReserved08(a[0], a[1], a[2], a[3], a[4], a[5], a[6]));
    EXPECT_EQ(u, EccReserved09(a[0], a[1], a[2], a[3]));
    EXPECT_EQ(u, EccReserved10(a[0], a[1], a[2], a[3], a[4], a[5]));
    EXPECT_EQ(
        u, EccReserved11(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]));
    EXPECT_EQ(u, EccReserved12(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]));
    EXPECT_EQ(u, EccReserved13(a[0], a[1], a[2], a[3], a[4], a[5]));
    EXPECT_EQ(u, EccReserved14(a[0], a[1], a[2], a[3], a[4]));
    EXPECT_EQ(u, EccReserved15(a[0], a[1], a[2], a[3], a[4]));
    EXPECT_EQ(u, EccReserved16(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                               a[11], a[12], a[13]));
    EXPECT_EQ(u, EccReserved17(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]));
    EXPECT_EQ(u, EccReserved18(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]));

    void* block = nullptr;
    ASSERT_EQ(RESULT_OK, MemAlloc(&block, nullptr, 16));
    EXPECT_EQ(RESULT_OK, CryptoFree(&block));
    EXPECT_EQ(nullptr, block);
    EXPECT_EQ(RESULT_OK, CryptoFree(nullptr));
    EcKey* none = nullptr;
    EXPECT_EQ(RESULT_OK, EccKeyDestroy(&none));
    EXPECT_EQ(RESULT_OK, EccKeyDestroy(nullptr));
}

} // namespace
