#include <gtest/gtest.h>

#include <cstring>

#include "common/crypto/block_cores.h"
#include "common/crypto/cipher_test_support.h"
#include "tests/support/test_support.h"

using namespace cipher_test;

namespace {

struct Rc2Vector {
    const char* key;
    int32_t effectiveBits;
    const char* plain;
    const char* cipher;
};

// RFC 2268 section 5, all eight vectors.
const Rc2Vector kRfc2268[] = {
    {"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
    {"ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"},
    {"3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"},
    {"88", 64, "0000000000000000", "61a8a244adacccf0"},
    {"88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"},
    {"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"},
    {"88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"},
    {"88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e", 129, "0000000000000000",
     "5b78d3a43dfff1f1"},
};

} // namespace

TEST(Rc2, Rfc2268Vectors) {
    for (const Rc2Vector& v : kRfc2268) {
        SCOPED_TRACE(v.cipher);
        Bytes key = Hex(v.key), plain = Hex(v.plain), cipher = Hex(v.cipher);
        Rc2KeySchedule ks;
        ASSERT_EQ(RESULT_OK, Rc2ExpandKey(&ks, int32_t(key.size()), key.data(), v.effectiveBits));
        uint8_t out[8];
        ASSERT_EQ(RESULT_OK, Rc2EncryptEcb(&ks, plain.data(), 8, out));
        EXPECT_EQ(ToHex(cipher), ToHex(out, 8));
        ASSERT_EQ(RESULT_OK, Rc2DecryptEcb(&ks, out, 8, out));
        EXPECT_EQ(ToHex(plain), ToHex(out, 8));
        // Where the effective bits are 8 x the key length, Rc2SetKey gives
        // the same schedule.
        if (v.effectiveBits == int32_t(8 * key.size())) {
            Rc2KeySchedule set;
            ASSERT_EQ(RESULT_OK, Rc2SetKey(key.data(), int32_t(key.size()), &set));
            EXPECT_EQ(0, std::memcmp(&ks, &set, sizeof(ks)));
        }
    }
}

// A 5-byte key gets 40 effective bits; a 200-byte key uses its first 128
// bytes and 1024 bits; effective bits outside 1 to 1024 count as 1024.
TEST(Rc2, SetKeyRules) {
    const Bytes key = RandomBytes(50, 200);
    Rc2KeySchedule a, b;
    ASSERT_EQ(RESULT_OK, Rc2SetKey(key.data(), 5, &a));
    ASSERT_EQ(RESULT_OK, Rc2ExpandKey(&b, 5, key.data(), 40));
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof(a)));
    ASSERT_EQ(RESULT_OK, Rc2SetKey(key.data(), 200, &a));
    ASSERT_EQ(RESULT_OK, Rc2ExpandKey(&b, 128, key.data(), 1024));
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof(a)));
    ASSERT_EQ(RESULT_OK, Rc2ExpandKey(&a, 16, key.data(), 0));
    ASSERT_EQ(RESULT_OK, Rc2ExpandKey(&b, 16, key.data(), 1024));
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof(a)));
    ASSERT_EQ(RESULT_OK, Rc2ExpandKey(&a, 16, key.data(), 5000));
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof(a)));
    for (int i = 0; i < 64; ++i)
        EXPECT_LT(a.k[i], 65536u);
}

TEST(Rc2, CbcInPlaceAndIv) {
    const Bytes key = RandomBytes(51, 16), data = RandomBytes(52, 40), iv = RandomBytes(53, 8);
    Rc2KeySchedule ks;
    ASSERT_EQ(RESULT_OK, Rc2SetKey(key.data(), 16, &ks));
    Bytes ivCopy = iv, c(40), p(40);
    ASSERT_EQ(RESULT_OK, Rc2EncryptCbc(&ks, data.data(), 40, ivCopy.data(), c.data()));
    // CBC is ECB of each block XORed with the previous ciphertext block.
    Bytes x(8);
    for (int b = 0; b < 5; ++b) {
        for (int i = 0; i < 8; ++i)
            x[i] = data[8 * b + i] ^ (b ? c[8 * b - 8 + i] : iv[i]);
        uint8_t e[8];
        ASSERT_EQ(RESULT_OK, Rc2EncryptEcb(&ks, x.data(), 8, e));
        EXPECT_EQ(ToHex(c.data() + 8 * b, 8), ToHex(e, 8)) << b;
    }
    Bytes buf = data;
    ASSERT_EQ(RESULT_OK, Rc2EncryptCbc(&ks, buf.data(), 40, ivCopy.data(), buf.data()));
    EXPECT_EQ(ToHex(c), ToHex(buf));
    ASSERT_EQ(RESULT_OK, Rc2DecryptCbc(&ks, buf.data(), 40, ivCopy.data(), buf.data()));
    EXPECT_EQ(ToHex(data), ToHex(buf));
    ASSERT_EQ(RESULT_OK, Rc2DecryptCbc(&ks, c.data(), 40, ivCopy.data(), p.data()));
    EXPECT_EQ(ToHex(data), ToHex(p));
    EXPECT_EQ(ToHex(iv), ToHex(ivCopy));
    // A null IV is the zero IV.
    const Bytes zero(8, 0);
    Bytes a(40), b(40);
    ASSERT_EQ(RESULT_OK, Rc2EncryptCbc(&ks, data.data(), 40, nullptr, a.data()));
    ASSERT_EQ(RESULT_OK, Rc2EncryptCbc(&ks, data.data(), 40, zero.data(), b.data()));
    EXPECT_EQ(a, b);
    ASSERT_EQ(RESULT_OK, Rc2DecryptCbc(&ks, data.data(), 40, nullptr, a.data()));
    ASSERT_EQ(RESULT_OK, Rc2DecryptCbc(&ks, data.data(), 40, zero.data(), b.data()));
    EXPECT_EQ(a, b);
    // ECB in place.
    Bytes e1(40);
    ASSERT_EQ(RESULT_OK, Rc2EncryptEcb(&ks, data.data(), 40, e1.data()));
    buf = data;
    ASSERT_EQ(RESULT_OK, Rc2EncryptEcb(&ks, buf.data(), 40, buf.data()));
    EXPECT_EQ(e1, buf);
    ASSERT_EQ(RESULT_OK, Rc2DecryptEcb(&ks, buf.data(), 40, buf.data()));
    EXPECT_EQ(data, buf);
}

TEST(Rc2, Refusals) {
    uint8_t key[16] = {}, in[16] = {}, out[16];
    Rc2KeySchedule ks;
    std::memset(&ks, kSentinel, sizeof(ks));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Rc2SetKey(nullptr, 16, &ks));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Rc2SetKey(key, 0, &ks));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Rc2SetKey(key, -1, &ks));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Rc2SetKey(key, 16, nullptr));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Rc2ExpandKey(&ks, 0, key, 64));
    EXPECT_EQ(kSentinel, reinterpret_cast<uint8_t*>(&ks)[0]);
    ASSERT_EQ(RESULT_OK, Rc2SetKey(key, 16, &ks));

    using Fn = ResultCode (*)(const Rc2KeySchedule*, const uint8_t*, uint32_t, uint8_t*);
    Fn ecb[] = {Rc2EncryptEcb, Rc2DecryptEcb};
    using CbcFn =
        ResultCode (*)(const Rc2KeySchedule*, const uint8_t*, uint32_t, const uint8_t*, uint8_t*);
    CbcFn cbc[] = {Rc2EncryptCbc, Rc2DecryptCbc};
    struct {
        const char* fault;
        const Rc2KeySchedule* ks;
        const uint8_t* in;
        uint32_t length;
        uint8_t* out;
    } rows[] = {
        {"null schedule", nullptr, in, 8, out}, {"null in", &ks, nullptr, 8, out},
        {"null out", &ks, in, 8, nullptr},      {"length 0", &ks, in, 0, out},
        {"partial block", &ks, in, 12, out},
    };
    for (const auto& row : rows)
        for (int f = 0; f < 2; ++f) {
            std::memset(out, kSentinel, sizeof(out));
            EXPECT_EQ(RESULT_INVALID_ARGUMENT, ecb[f](row.ks, row.in, row.length, row.out))
                << row.fault;
            EXPECT_EQ(RESULT_INVALID_ARGUMENT, cbc[f](row.ks, row.in, row.length, nullptr, row.out))
                << row.fault;
            EXPECT_EQ(kSentinel, out[0]) << row.fault;
        }
}
