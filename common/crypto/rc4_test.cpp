#include <gtest/gtest.h>

#include <cstring>

#include "common/crypto/cipher.h"
#include "common/crypto/cipher_test_support.h"
#include "tests/support/test_support.h"

using namespace cipher_test;

// RFC 6229: keystream at offsets 0, 16, 240, 256, 4080 and 4096 for the
// 40-bit and the 128-bit key of the RFC's sequence 01 02 03 ...
TEST(Rc4, Rfc6229Keystreams) {
    struct {
        const char* key;
        const char* stream[3]; // offsets 0-31, 240-271, 4080-4111
    } rows[] = {
        {"0102030405",
         {"b2396305f03dc027ccc3524a0a1118a8 6982944f18fc82d589c403a47a0d0919",
          "28cb1132c96ce286421dcaadb8b69eae 1cfcf62b03eddb641d77dfcf7f8d8c93",
          "068326a2118416d21f9d04b2cd1ca050 ff25b58995996707e51fbdf08b34d875"}},
        {"0102030405060708090a0b0c0d0e0f10",
         {"9ac7cc9a609d1ef7b2932899cde41b97 5248c4959014126a6e8a84f11d1a9e1c",
          "065902e4b620f6cc36c8589f66432f2b d39d566bc6bce3010768151549f3873f",
          "ff38265c1642c1abe8d3c2fe5e572bf8 a36a4c301ae8ac13610ccbc12256cacc"}},
    };
    const uint32_t offsets[3] = {0, 240, 4080};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        Bytes key = Hex(row.key);
        Bytes zeros(4112, 0), stream(4112, kSentinel);
        ASSERT_EQ(RESULT_OK,
                  Rc4Crypt(key.data(), uint32_t(key.size()), zeros.data(), 4112, stream.data()));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ToHex(Hex(row.stream[i])), ToHex(stream.data() + offsets[i], 32));
    }
}

// The state carries on across Rc4Process calls; Rc4Crypt starts afresh on
// every call and works in place.
TEST(Rc4, StreamingAndInPlace) {
    const Bytes key = RandomBytes(60, 16), data = RandomBytes(61, 1000);
    Bytes whole(1000);
    ASSERT_EQ(RESULT_OK, Rc4Crypt(key.data(), 16, data.data(), 1000, whole.data()));
    Rc4State st;
    ASSERT_EQ(RESULT_OK, Rc4SetKey(&st, key.data(), 16));
    Bytes pieces = data;
    uint32_t at = 0;
    for (uint32_t n : {1u, 0u, 255u, 256u, 488u}) {
        ASSERT_EQ(RESULT_OK, Rc4Process(&st, pieces.data() + at, n));
        at += n;
    }
    EXPECT_EQ(whole, pieces);
    Bytes buf = data;
    ASSERT_EQ(RESULT_OK, Rc4Crypt(key.data(), 16, buf.data(), 1000, buf.data()));
    EXPECT_EQ(whole, buf);
    ASSERT_EQ(RESULT_OK, Rc4Crypt(key.data(), 16, buf.data(), 1000, buf.data()));
    EXPECT_EQ(data, buf);
    // A 256-byte key, the longest there is.
    const Bytes longKey = RandomBytes(62, 256);
    EXPECT_EQ(RESULT_OK, Rc4Crypt(longKey.data(), 256, data.data(), 10, buf.data()));
}

TEST(Rc4, Refusals) {
    uint8_t key[257] = {1}, in[8] = {}, out[8];
    struct {
        const char* fault;
        const uint8_t* key;
        uint32_t keyLength;
        const uint8_t* in;
        uint32_t length;
        uint8_t* out;
    } rows[] = {
        {"null key", nullptr, 16, in, 8, out},    {"key length 0", key, 0, in, 8, out},
        {"key length 257", key, 257, in, 8, out}, {"null in", key, 16, nullptr, 8, out},
        {"length 0", key, 16, in, 0, out},        {"null out", key, 16, in, 8, nullptr},
    };
    for (const auto& row : rows) {
        std::memset(out, kSentinel, sizeof(out));
        EXPECT_EQ(RESULT_INVALID_ARGUMENT,
                  Rc4Crypt(row.key, row.keyLength, row.in, row.length, row.out))
            << row.fault;
        EXPECT_EQ(kSentinel, out[0]) << row.fault;
    }
    Rc4State st;
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Rc4SetKey(nullptr, key, 16));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Rc4SetKey(&st, key, 257));
    ASSERT_EQ(RESULT_OK, Rc4SetKey(&st, key, 16));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Rc4Process(nullptr, out, 8));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Rc4Process(&st, nullptr, 8));
}
