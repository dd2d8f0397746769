#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include "common/crypto/digest.h"
#include "common/crypto/digest_test_support.h"
#include "tests/support/test_support.h"

namespace {

Bytes MacOneShot(uint32_t id, const Bytes& key, const Bytes& data) {
    uint32_t size = HASH_MAX_DIGEST_SIZE;
    Bytes mac(size);
    EXPECT_EQ(HmacData(id, key.empty() ? nullptr : key.data(), uint32_t(key.size()), data.data(),
                       uint32_t(data.size()), mac.data(), &size),
              RESULT_OK);
    mac.resize(size);
    return mac;
}

// Streaming HMAC, the data fed in pieces.
Bytes MacStreamed(uint32_t id, const Bytes& key, const Bytes& data, size_t piece) {
    HmacContext* h = nullptr;
    EXPECT_EQ(HmacCreate(id, nullptr, key.data(), uint32_t(key.size()), &h), RESULT_OK);
    if (!h) return {};
    for (size_t off = 0; off < data.size(); off += piece) {
        const size_t n = std::min(piece, data.size() - off);
        EXPECT_EQ(HmacUpdate(h, data.data() + off, uint32_t(n)), RESULT_OK);
    }
    uint32_t size = HASH_MAX_DIGEST_SIZE;
    Bytes mac(size);
    EXPECT_EQ(HmacFinal(h, mac.data(), &size), RESULT_OK);
    mac.resize(size);
    HmacFree(h);
    return mac;
}

Bytes EvpHmac(const EVP_MD* md, const Bytes& key, const Bytes& data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    static const uint8_t kEmpty = 0;
    HMAC(md, key.empty() ? &kEmpty : key.data(), int(key.size()), data.data(), data.size(),
         out.data(), &n);
    out.resize(n);
    return out;
}

struct Vector {
    uint32_t id;
    Bytes key;
    Bytes data;
    const char* mac; // a shorter value is a truncated output (its leading bytes)
};

std::vector<Vector> RfcVectors() {
    const Bytes k25 = FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819");
    const Bytes jefe = FromText("Jefe"), what = FromText("what do ya want for nothing?");
    const Bytes hi = FromText("Hi There"), trunc = FromText("Test With Truncation");
    const Bytes big = FromText("Test Using Larger Than Block-Size Key - Hash Key First");
    const Bytes big2202 =
        FromText("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data");
    const Bytes big4231 = FromText(
        "This is a test using a larger than block-size key and a larger than block-size data. "
        "The key needs to be hashed before being used by the HMAC algorithm.");
    return {
        // RFC 2202, HMAC-MD5
        {HASH_MD5, Bytes(16, 0x0b), hi, "9294727a3638bb1c13f48ef8158bfc9d"},
        {HASH_MD5, jefe, what, "750c783e6ab0b503eaa86e310a5db738"},
        {HASH_MD5, Bytes(16, 0xaa), Bytes(50, 0xdd), "56be34521d144c88dbb8c733f0e8b3f6"},
        {HASH_MD5, k25, Bytes(50, 0xcd), "697eaf0aca3a3aea3a75164746ffaa79"},
        {HASH_MD5, Bytes(16, 0x0c), trunc, "56461ef2342edc00f9bab995690efd4c"},
        {HASH_MD5, Bytes(80, 0xaa), big, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {HASH_MD5, Bytes(80, 0xaa), big2202, "6f630fad67cda0ee1fb1f562db3aa53e"},
        // RFC 2202, HMAC-SHA-1
        {HASH_SHA1, Bytes(20, 0x0b), hi, "b617318655057264e28bc0b6fb378c8ef146be00"},
        {HASH_SHA1, jefe, what, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {HASH_SHA1, Bytes(20, 0xaa), Bytes(50, 0xdd), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {HASH_SHA1, k25, Bytes(50, 0xcd), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {HASH_SHA1, Bytes(20, 0x0c), trunc, "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {HASH_SHA1, Bytes(80, 0xaa), big, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {HASH_SHA1, Bytes(80, 0xaa), big2202, "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        // RFC 4231, HMAC-SHA-256
        {HASH_SHA256, Bytes(20, 0x0b), hi,
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {HASH_SHA256, jefe, what,
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {HASH_SHA256, Bytes(20, 0xaa), Bytes(50, 0xdd),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {HASH_SHA256, k25, Bytes(50, 0xcd),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {HASH_SHA256, Bytes(20, 0x0c), trunc, "a3b6167473100ee06e0c796c2955552b"},
        {HASH_SHA256, Bytes(131, 0xaa), big,
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {HASH_SHA256, Bytes(131, 0xaa), big4231,
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        // RFC 4231, HMAC-SHA-384
        {HASH_SHA384, Bytes(20, 0x0b), hi,
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59c"
         "faea9ea9076ede7f4af152e8b2fa9cb6"},
        {HASH_SHA384, jefe, what,
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e"
         "8e2240ca5e69e2c78b3239ecfab21649"},
        {HASH_SHA384, Bytes(131, 0xaa), big4231,
         "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5"
         "a678cc31e799176d3860e6110c46523e"},
        // RFC 4231, HMAC-SHA-512
        {HASH_SHA512, Bytes(20, 0x0b), hi,
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
         "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {HASH_SHA512, jefe, what,
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
         "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {HASH_SHA512, Bytes(20, 0xaa), Bytes(50, 0xdd),
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"
         "bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
        {HASH_SHA512, k25, Bytes(50, 0xcd),
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3db"
         "a91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
        {HASH_SHA512, Bytes(131, 0xaa), big,
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
         "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
        {HASH_SHA512, Bytes(131, 0xaa), big4231,
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
         "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
    };
}

TEST(Hmac, RfcVectorsOneShotAndStreaming) {
    for (const Vector& v : RfcVectors()) {
        const size_t n = std::strlen(v.mac) / 2;
        EXPECT_EQ(ToHex(MacOneShot(v.id, v.key, v.data)).substr(0, 2 * n), v.mac)
            << std::hex << v.id;
        for (size_t piece : {size_t(1), size_t(13), v.data.size()})
            EXPECT_EQ(ToHex(MacStreamed(v.id, v.key, v.data, piece)).substr(0, 2 * n), v.mac)
                << std::hex << v.id << " piece " << piece;
        // HmacFinish: the last update and the final in one call.
        HmacContext* h = nullptr;
        ASSERT_EQ(HmacCreate(v.id, nullptr, v.key.data(), uint32_t(v.key.size()), &h), RESULT_OK);
        uint32_t size = HASH_MAX_DIGEST_SIZE;
        uint8_t mac[HASH_MAX_DIGEST_SIZE];
        ASSERT_EQ(HmacFinish(h, v.data.data(), uint32_t(v.data.size()), mac, &size), RESULT_OK);
        EXPECT_EQ(ToHex(mac, size).substr(0, 2 * n), v.mac);
        HmacFree(h);
    }
}

TEST(Hmac, EveryIdMatchesOpenSslAroundTheBlockSize) {
    struct Algo {
        uint32_t id;
        uint32_t block;
        const EVP_MD* (*md)();
    };
    // The SHA-3 block is the sponge rate, as OpenSSL's HMAC has it too.
    const Algo algos[] = {
        {HASH_MD5, 64, EVP_md5},
        {HASH_SHA1, 64, EVP_sha1},
        {HASH_SHA256, 64, EVP_sha256},
        {HASH_SHA384, 128, EVP_sha384},
        {HASH_SHA512, 128, EVP_sha512},
        {HASH_SM3, 64, EVP_sm3},
        {HASH_RIPEMD160, 64, EVP_ripemd160},
        {HASH_SHA3_224, 144, EVP_sha3_224},
        {HASH_SHA3_256, 136, EVP_sha3_256},
        {HASH_SHA3_384, 104, EVP_sha3_384},
        {HASH_SHA3_512, 72, EVP_sha3_512},
    };
    const Bytes data = PatternBytes(300, 5);
    for (const Algo& a : algos) {
        // Keys shorter than, exactly, and one byte longer than the block.
        for (uint32_t keyLen : {0u, 1u, a.block - 1, a.block, a.block + 1, 300u}) {
            const Bytes key = PatternBytes(keyLen, keyLen);
            const std::string want = ToHex(EvpHmac(a.md(), key, data));
            EXPECT_EQ(ToHex(MacOneShot(a.id, key, data)), want)
                << std::hex << a.id << " " << keyLen;
            EXPECT_EQ(ToHex(MacStreamed(a.id, key, data, 7)), want)
                << std::hex << a.id << " " << keyLen;
        }
    }
}

TEST(Hmac, LongKeysAreReplacedByTheirDigest) {
    for (uint32_t id : {HASH_SHA256, HASH_SM3, HASH_KECCAK_256}) {
        uint32_t block = 0;
        HashSizesById(id, &block, nullptr, nullptr);
        const Bytes key = PatternBytes(block + 1, id);
        Bytes hashed(HASH_MAX_DIGEST_SIZE);
        hashed.resize(HashData(id, key.data(), uint32_t(key.size()), hashed.data()));
        const Bytes data = FromText("some data");
        EXPECT_EQ(ToHex(MacOneShot(id, key, data)), ToHex(MacOneShot(id, hashed, data)))
            << std::hex << id;
        // A key of exactly the block size is used as it stands.
        const Bytes exact = PatternBytes(block, id);
        Bytes exactHashed(HASH_MAX_DIGEST_SIZE);
        exactHashed.resize(HashData(id, exact.data(), block, exactHashed.data()));
        EXPECT_NE(ToHex(MacOneShot(id, exact, data)), ToHex(MacOneShot(id, exactHashed, data)));
    }
}

TEST(Hmac, NullKeyIsTheEmptyKey) {
    const Bytes data = FromText("data");
    uint8_t a[32], b[32];
    uint32_t na = 32, nb = 32;
    ASSERT_EQ(HmacData(HASH_SHA256, nullptr, 0, data.data(), 4, a, &na), RESULT_OK);
    ASSERT_EQ(HmacData(HASH_SHA256, "ignored", 0, data.data(), 4, b, &nb), RESULT_OK);
    EXPECT_EQ(ToHex(a, 32), ToHex(b, 32));
    EXPECT_EQ(ToHex(a, 32), ToHex(EvpHmac(EVP_sha256(), {}, data)));
    // A null key with a non-zero size is the empty key too.
    ASSERT_EQ(HmacData(HASH_SHA256, nullptr, 10, data.data(), 4, b, &nb), RESULT_OK);
    EXPECT_EQ(ToHex(a, 32), ToHex(b, 32));
}

TEST(Hmac, SizeQueryAndShortBuffers) {
    const Bytes data = FromText("data");
    uint8_t mac[64];
    std::memset(mac, kSentinel, sizeof(mac));
    uint32_t size = 0;
    // One-shot: the size query succeeds; a short buffer is an invalid argument.
    EXPECT_EQ(HmacData(HASH_SHA256, "k", 1, data.data(), 4, nullptr, &size), RESULT_OK);
    EXPECT_EQ(size, 32u);
    size = 31;
    EXPECT_EQ(HmacData(HASH_SHA256, "k", 1, data.data(), 4, mac, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(size, 32u);
    EXPECT_TRUE(AllEqual(mac, sizeof(mac), kSentinel));

    // Streaming: the size query leaves the context usable; a short buffer is
    // RESULT_BUFFER_TOO_SMALL and also leaves it usable.
    HmacContext* h = nullptr;
    ASSERT_EQ(HmacCreate(HASH_SHA256, nullptr, "k", 1, &h), RESULT_OK);
    ASSERT_EQ(HmacUpdate(h, data.data(), 4), RESULT_OK);
    size = 0;
    EXPECT_EQ(HmacFinal(h, nullptr, &size), RESULT_OK);
    EXPECT_EQ(size, 32u);
    size = 31;
    EXPECT_EQ(HmacFinal(h, mac, &size), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 32u);
    EXPECT_TRUE(AllEqual(mac, sizeof(mac), kSentinel));
    size = 64;
    ASSERT_EQ(HmacFinal(h, mac, &size), RESULT_OK);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(ToHex(mac, 32), ToHex(EvpHmac(EVP_sha256(), FromText("k"), data)));
    EXPECT_EQ(mac[32], kSentinel);
    HmacFree(h);
}

TEST(Hmac, FinishWithoutAMacOnlyQueriesTheSize) {
    const Bytes data = FromText("the data, fed once");
    HmacContext* h = nullptr;
    ASSERT_EQ(HmacCreate(HASH_SM3, nullptr, "key", 3, &h), RESULT_OK);
    uint32_t size = 0;
    ASSERT_EQ(HmacFinish(h, data.data(), uint32_t(data.size()), nullptr, &size), RESULT_OK);
    EXPECT_EQ(size, 32u);
    uint8_t mac[32];
    ASSERT_EQ(HmacFinish(h, data.data(), uint32_t(data.size()), mac, &size), RESULT_OK);
    EXPECT_EQ(ToHex(mac, 32), ToHex(EvpHmac(EVP_sm3(), FromText("key"), data)));
    HmacFree(h);
}

TEST(Hmac, StateStartsBothDigests) {
    // A chaining value as the starting point of the inner and the outer digest.
    uint8_t state[32];
    for (int i = 0; i < 32; ++i)
        state[i] = uint8_t(i * 7);
    const Bytes key = FromText("key"), data = FromText("message");
    HmacContext* h = nullptr;
    ASSERT_EQ(HmacCreate(HASH_SHA256, state, key.data(), 3, &h), RESULT_OK);
    ASSERT_EQ(HmacUpdate(h, data.data(), uint32_t(data.size())), RESULT_OK);
    uint8_t mac[32];
    uint32_t size = 32;
    ASSERT_EQ(HmacFinal(h, mac, &size), RESULT_OK);
    HmacFree(h);

    uint8_t pad[64], inner[32], outer[32];
    DigestContext* d = nullptr;
    ASSERT_EQ(HashCreate(&d, state, HASH_SHA256), RESULT_OK);
    HmacMakePad(key.data(), 3, 64, 0x36, pad);
    HashUpdate(d, pad, 64);
    HashUpdate(d, data.data(), uint32_t(data.size()));
    HashFinal(d, inner);
    HashFree(d);
    ASSERT_EQ(HashCreate(&d, state, HASH_SHA256), RESULT_OK);
    HmacMakePad(key.data(), 3, 64, 0x5C, pad);
    HashUpdate(d, pad, 64);
    HashUpdate(d, inner, 32);
    HashFinal(d, outer);
    HashFree(d);
    EXPECT_EQ(ToHex(mac, 32), ToHex(outer, 32));
}

TEST(Hmac, RefusalTable) {
    const Bytes data = FromText("data");
    uint8_t mac[64];
    uint32_t size = 64;
    HmacContext* sentinel = reinterpret_cast<HmacContext*>(&size);
    HmacContext* h = sentinel;
    struct Row {
        const char* what;
        ResultCode got;
        ResultCode want;
    };
    const Row rows[] = {
        {"data: null", HmacData(HASH_SHA1, "k", 1, nullptr, 4, mac, &size),
         RESULT_INVALID_ARGUMENT},
        {"data: size 0", HmacData(HASH_SHA1, "k", 1, data.data(), 0, mac, &size),
         RESULT_INVALID_ARGUMENT},
        {"data: null size", HmacData(HASH_SHA1, "k", 1, data.data(), 4, mac, nullptr),
         RESULT_INVALID_ARGUMENT},
        {"data: MD5_SHA1", HmacData(HASH_MD5_SHA1, "k", 1, data.data(), 4, mac, &size),
         RESULT_INVALID_ARGUMENT},
        {"data: RAW", HmacData(HASH_RAW, "k", 1, data.data(), 4, mac, &size),
         RESULT_INVALID_ARGUMENT},
        {"data: unknown id", HmacData(0x80000011u, "k", 1, data.data(), 4, mac, &size),
         RESULT_INVALID_ARGUMENT},
        {"create: null output", HmacCreate(HASH_SHA1, nullptr, "k", 1, nullptr),
         RESULT_INVALID_ARGUMENT},
        {"create: RAW", HmacCreate(HASH_RAW, nullptr, "k", 1, &h), RESULT_INVALID_ARGUMENT},
        {"create: MD5_SHA1", HmacCreate(HASH_MD5_SHA1, nullptr, "k", 1, &h),
         RESULT_INVALID_ARGUMENT},
        {"create: unknown id", HmacCreate(0x42u, nullptr, "k", 1, &h), RESULT_INVALID_ARGUMENT},
        {"update: null context", HmacUpdate(nullptr, "x", 1), RESULT_INVALID_ARGUMENT},
        {"final: null context", HmacFinal(nullptr, mac, &size), RESULT_INVALID_ARGUMENT},
        {"finish: null context", HmacFinish(nullptr, "x", 1, mac, &size), RESULT_INVALID_ARGUMENT},
        {"free: null is accepted", HmacFree(nullptr), RESULT_OK},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.got, r.want) << r.what;
    EXPECT_EQ(h, sentinel) << "a failed create wrote its output";

    HmacContext* good = nullptr;
    ASSERT_EQ(HmacCreate(HASH_SHA1, nullptr, "k", 1, &good), RESULT_OK);
    EXPECT_EQ(HmacUpdate(good, nullptr, 1), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(HmacFinal(good, mac, nullptr), RESULT_INVALID_ARGUMENT);
    HmacFree(good);
}

TEST(Hmac, PrepareKeyAndPads) {
    uint8_t out[64];
    uint32_t size = sizeof(out);
    // Empty keys.
    EXPECT_EQ(HmacPrepareKey(nullptr, 5, HASH_SHA1, 64, out, &size), RESULT_OK);
    EXPECT_EQ(size, 0u);
    size = sizeof(out);
    EXPECT_EQ(HmacPrepareKey("abc", 0, HASH_SHA1, 64, out, &size), RESULT_OK);
    EXPECT_EQ(size, 0u);
    // Missing outputs.
    EXPECT_EQ(HmacPrepareKey("abc", 3, HASH_SHA1, 64, nullptr, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(HmacPrepareKey("abc", 3, HASH_SHA1, 64, out, nullptr), RESULT_INVALID_ARGUMENT);
    // A short key is copied as the size-query rule has it.
    size = 2;
    EXPECT_EQ(HmacPrepareKey("abc", 3, HASH_SHA1, 64, out, &size), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 3u);
    size = sizeof(out);
    EXPECT_EQ(HmacPrepareKey("abc", 3, HASH_SHA1, 64, out, &size), RESULT_OK);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(out, "abc", 3), 0);
    // A key above the block becomes its digest, at the digest's length.
    const Bytes longKey = PatternBytes(65, 1);
    size = sizeof(out);
    EXPECT_EQ(HmacPrepareKey(longKey.data(), 65, HASH_SHA1, 64, out, &size), RESULT_OK);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(ToHex(out, 20), ToHex(EvpDigest(EVP_sha1(), longKey)));

    uint8_t pad[8];
    HmacMakePad("\x01\x02\x03", 3, 8, 0x36, pad);
    EXPECT_EQ(ToHex(pad, 8), "3734353636363636");
    // A key longer than the block contributes only its first block bytes.
    HmacMakePad("\x01\x02\x03\x04", 4, 2, 0x5C, pad);
    EXPECT_EQ(ToHex(pad, 2), "5d5e");
}

#ifndef _WIN32
TEST(HmacCommandLine, MatchesOpensslDgstMacOnRandomInputs) {
    struct Cli {
        uint32_t id;
        const char* option;
    };
    const Cli clis[] = {{HASH_SHA256, "-sha256"},
                        {HASH_SM3, "-sm3"},
                        {HASH_SHA3_256, "-sha3-256"},
                        {HASH_SHA512, "-sha512"},
                        {HASH_MD5, "-md5"}};
    const uint32_t seed = std::random_device{}();
    std::mt19937 gen(seed);
    for (const Cli& c : clis) {
        for (size_t keyLen : {1u, 64u, 137u}) {
            Bytes key(keyLen), data(1 + gen() % 5000);
            for (uint8_t& b : key)
                b = uint8_t(gen());
            for (uint8_t& b : data)
                b = uint8_t(gen());
            EXPECT_EQ(ToHex(MacOneShot(c.id, key, data)),
                      OpensslDgst(std::string(c.option) + " -mac HMAC -macopt hexkey:" + ToHex(key),
                                  data))
                << c.option << " key " << keyLen << " seed " << seed;
        }
    }
}
#endif

} // namespace
