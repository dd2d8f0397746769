#include <gtest/gtest.h>

#include <cstring>

#include "common/crypto/block_cores.h"
#include "common/crypto/cipher_test_support.h"
#include "tests/support/test_support.h"

using namespace cipher_test;

namespace {

struct DesVector {
    const char* name;
    uint32_t id;
    const char* key;
    int cbc;
    const char* iv;
    const char* plain;
    const char* cipher;
};

const DesVector kDesVectors[] = {
    // FIPS 81 appendix B, "Now is the time for all " in ECB and CBC.
    {"FIPS 81 ECB", 1, "0123456789abcdef", 0, nullptr,
     "4e6f772069732074 68652074696d6520 666f7220616c6c20",
     "3fa40e8a984d4815 6a271787ab8883f9 893d51ec4b563b53"},
    {"FIPS 81 CBC", 1, "0123456789abcdef", 1, "1234567890abcdef",
     "4e6f772069732074 68652074696d6520 666f7220616c6c20",
     "e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6"},
    // The worked example of the FIPS 46 key schedule.
    {"FIPS 46 example", 1, "133457799bbcdff1", 0, nullptr, "0123456789abcdef", "85e813540f0ab405"},
    // SP 800-67 appendix B, three-key triple DES, "The qufck brown fox jump".
    {"SP 800-67 TDEA", 4, "0123456789abcdef 23456789abcdef01 456789abcdef0123", 0, nullptr,
     "5468652071756663 6b2062726f776e20 666f78206a756d70",
     "a826fd8ce53b855f cce21c8112256fe6 68d5c05dd9b6b900"},
};

Bytes RunDes(uint32_t id, int cbc, int decrypt, const Bytes& key, const uint8_t* iv,
             const Bytes& in) {
    Bytes out(in.size(), kSentinel);
    uint32_t size = 0;
    EXPECT_EQ(RESULT_OK, DesCrypt(id, cbc, decrypt, key.data(), iv, in.data(), uint32_t(in.size()),
                                  out.data(), &size));
    EXPECT_EQ(in.size(), size);
    return out;
}

} // namespace

TEST(DesCrypt, PublishedVectors) {
    for (const DesVector& v : kDesVectors) {
        SCOPED_TRACE(v.name);
        Bytes key = Hex(v.key), plain = Hex(v.plain), cipher = Hex(v.cipher);
        Bytes iv = v.iv ? Hex(v.iv) : Bytes(8, 0);
        EXPECT_EQ(ToHex(cipher), ToHex(RunDes(v.id, v.cbc, 0, key, iv.data(), plain)));
        EXPECT_EQ(ToHex(plain), ToHex(RunDes(v.id, v.cbc, 1, key, iv.data(), cipher)));
    }
}

// Parity bits are ignored: flipping the low bit of every key byte changes
// nothing.
TEST(DesCrypt, ParityBitsIgnored) {
    Bytes key = Hex("0123456789abcdef"), flipped = key;
    for (auto& b : flipped)
        b ^= 1;
    Bytes data = RandomBytes(3, 32);
    EXPECT_EQ(RunDes(1, 0, 0, key, nullptr, data), RunDes(1, 0, 0, flipped, nullptr, data));
}

// Two-key triple DES with K1 = K2 collapses to single DES with K1; three-key
// with K3 = K1 equals two-key.
TEST(DesCrypt, TripleDesKeyingOptions) {
    const Bytes k1 = RandomBytes(10, 8), k2 = RandomBytes(11, 8);
    Bytes twoSame = k1, twoKey = k1, threeKey = k1;
    twoSame.insert(twoSame.end(), k1.begin(), k1.end());
    twoKey.insert(twoKey.end(), k2.begin(), k2.end());
    threeKey.insert(threeKey.end(), k2.begin(), k2.end());
    threeKey.insert(threeKey.end(), k1.begin(), k1.end());
    const Bytes data = RandomBytes(12, 40), iv = RandomBytes(13, 8);
    for (int cbc = 0; cbc < 2; ++cbc)
        for (int decrypt = 0; decrypt < 2; ++decrypt) {
            EXPECT_EQ(RunDes(1, cbc, decrypt, k1, iv.data(), data),
                      RunDes(2, cbc, decrypt, twoSame, iv.data(), data));
            EXPECT_EQ(RunDes(2, cbc, decrypt, twoKey, iv.data(), data),
                      RunDes(4, cbc, decrypt, threeKey, iv.data(), data));
        }
}

// In place gives the bytes of separate buffers for every id, mode and
// direction; the IV is never written; a null IV is the zero IV.
TEST(DesCrypt, InPlaceIvAndNullIv) {
    const Bytes key = RandomBytes(20, 24), data = RandomBytes(21, 64);
    const Bytes iv = RandomBytes(22, 8);
    const Bytes zero(8, 0);
    for (uint32_t id : {1u, 2u, 4u})
        for (int cbc = 0; cbc < 2; ++cbc)
            for (int decrypt = 0; decrypt < 2; ++decrypt) {
                SCOPED_TRACE(testing::Message() << id << " " << cbc << decrypt);
                Bytes ivCopy = iv;
                Bytes separate = RunDes(id, cbc, decrypt, key, ivCopy.data(), data);
                Bytes buf = data;
                uint32_t size = 0;
                ASSERT_EQ(RESULT_OK, DesCrypt(id, cbc, decrypt, key.data(), ivCopy.data(),
                                              buf.data(), 64, buf.data(), &size));
                EXPECT_EQ(ToHex(separate), ToHex(buf));
                EXPECT_EQ(ToHex(iv), ToHex(ivCopy));
                EXPECT_EQ(RunDes(id, cbc, decrypt, key, nullptr, data),
                          RunDes(id, cbc, decrypt, key, zero.data(), data));
            }
}

TEST(DesCrypt, Refusals) {
    uint8_t key[24] = {}, in[16] = {}, out[16];
    uint32_t size = 0;
    struct {
        const char* fault;
        uint32_t id;
        const uint8_t* in;
        uint32_t length;
        uint8_t* out;
    } rows[] = {
        {"id 3", 3, in, 8, out},         {"AES id", 8, in, 8, out},
        {"length 0", 1, in, 0, out},     {"partial block", 1, in, 12, out},
        {"null in", 1, nullptr, 8, out}, {"null out", 1, in, 8, nullptr},
    };
    for (const auto& row : rows) {
        std::memset(out, kSentinel, sizeof(out));
        size = 0xDEADBEEF;
        EXPECT_EQ(RESULT_INVALID_ARGUMENT,
                  DesCrypt(row.id, 0, 0, key, nullptr, row.in, row.length, row.out, &size))
            << row.fault;
        EXPECT_EQ(0xDEADBEEFu, size) << row.fault;
        EXPECT_EQ(kSentinel, out[0]) << row.fault;
    }
}

// The whole-buffer helpers: a short key is padded with zero bytes, a long one
// cut to 8; a partial last block is padded with zero bytes.
TEST(DesEcbHelpers, ShortKeysAndPartialBlocks) {
    const Bytes data = RandomBytes(30, 21);
    Bytes padded = data;
    padded.resize(24, 0);
    const Bytes key5 = Hex("0102030405"), key8 = Hex("0102030405000000");
    const Bytes key10 = Hex("01020304050000001122");
    Bytes expect = RunDes(1, 0, 0, key8, nullptr, padded);

    Bytes out(24 + 8, kSentinel);
    ASSERT_EQ(RESULT_OK, DesEncrypt(key5.data(), 5, data.data(), 21, out.data()));
    EXPECT_EQ(ToHex(expect), ToHex(out.data(), 24));
    EXPECT_EQ(kSentinel, out[24]); // nothing past the rounded length
    ASSERT_EQ(RESULT_OK, DesEncrypt(key10.data(), 10, data.data(), 21, out.data()));
    EXPECT_EQ(ToHex(expect), ToHex(out.data(), 24));
    ASSERT_EQ(RESULT_OK, DesDecrypt(key5.data(), 5, out.data(), 24, out.data()));
    EXPECT_EQ(ToHex(padded), ToHex(out.data(), 24));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, DesEncrypt(key5.data(), 0, data.data(), 21, out.data()));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, DesEncrypt(nullptr, 5, data.data(), 21, out.data()));
}

TEST(DesKeySchedule, Fips46WorkedExample) {
    // The key 133457799BBCDFF1: K1 and K16 of the standard's worked example.
    DesRoundKeys ks;
    Bytes key = Hex("133457799bbcdff1");
    DesKeySchedule(key.data(), &ks);
    EXPECT_EQ(0x1B02EFFC7072ull, ks.k[0]);
    EXPECT_EQ(0xCB3D8B0E17F5ull, ks.k[15]);
}
