#include <gtest/gtest.h>

#include <cstring>

#include "common/crypto/block_cores.h"
#include "common/crypto/cipher_test_support.h"
#include "tests/support/test_support.h"

using namespace cipher_test;

namespace {

const char* kKey = "0123456789abcdeffedcba9876543210";

Bytes RunSm4(int cbc, int decrypt, const Bytes& key, const uint8_t* iv, const Bytes& in) {
    Bytes out(in.size(), kSentinel);
    uint32_t size = 0;
    EXPECT_EQ(RESULT_OK, Sm4Crypt(cbc, decrypt, key.data(), iv, in.data(), uint32_t(in.size()),
                                  out.data(), &size));
    EXPECT_EQ(in.size(), size);
    return out;
}

} // namespace

// GB/T 32907 appendix A, example 1: the key encrypts itself.
TEST(Sm4Crypt, StandardExample) {
    const Bytes key = Hex(kKey);
    EXPECT_EQ("681edf34d206965e86b3e94f536e4246", ToHex(RunSm4(0, 0, key, nullptr, key)));
    EXPECT_EQ(kKey, ToHex(RunSm4(0, 1, key, nullptr, Hex("681edf34d206965e86b3e94f536e4246"))));
}

// Example 2: the block encrypted 1,000,000 times with the same key. CBC over
// the block followed by zero blocks encrypts the previous ciphertext again
// and again; the run is split into calls that hand the last ciphertext block
// on as the next IV, as a caller chaining a long message does.
TEST(Sm4Crypt, MillionFoldIteration) {
    const Bytes key = Hex(kKey);
    const uint32_t blocksPerCall = 1000;
    Bytes buf(16 * blocksPerCall, 0);
    std::memcpy(buf.data(), key.data(), 16);
    uint8_t iv[16] = {};
    for (int call = 0; call < 1000; ++call) {
        uint32_t size = 0;
        ASSERT_EQ(RESULT_OK, Sm4Crypt(1, 0, key.data(), iv, buf.data(), uint32_t(buf.size()),
                                      buf.data(), &size));
        std::memcpy(iv, buf.data() + buf.size() - 16, 16);
        std::memset(buf.data(), 0, buf.size());
    }
    EXPECT_EQ("595298c7c6fd271f0402f804c33d3f66", ToHex(iv, 16));
}

TEST(Sm4SetKey, DecryptionKeysAreReversed) {
    const Bytes key = Hex(kKey);
    uint32_t enc[32], dec[32];
    Sm4SetKey(key.data(), 0, enc);
    Sm4SetKey(key.data(), 1, dec);
    EXPECT_EQ(0xF12186F9u, enc[0]); // rk0 of the standard's example
    EXPECT_EQ(0x9124A012u, enc[31]);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(enc[i], dec[31 - i]);
}

TEST(Sm4Crypt, InPlaceIvAndNullIv) {
    const Bytes key = RandomBytes(40, 16), data = RandomBytes(41, 96), iv = RandomBytes(42, 16);
    const Bytes zero(16, 0);
    for (int cbc = 0; cbc < 2; ++cbc)
        for (int decrypt = 0; decrypt < 2; ++decrypt) {
            SCOPED_TRACE(testing::Message() << cbc << decrypt);
            Bytes ivCopy = iv;
            Bytes separate = RunSm4(cbc, decrypt, key, ivCopy.data(), data);
            Bytes buf = data;
            uint32_t size = 0;
            ASSERT_EQ(RESULT_OK, Sm4Crypt(cbc, decrypt, key.data(), ivCopy.data(), buf.data(), 96,
                                          buf.data(), &size));
            EXPECT_EQ(ToHex(separate), ToHex(buf));
            EXPECT_EQ(ToHex(iv), ToHex(ivCopy));
            EXPECT_EQ(RunSm4(cbc, decrypt, key, nullptr, data),
                      RunSm4(cbc, decrypt, key, zero.data(), data));
        }
    // Decryption undoes encryption in CBC.
    Bytes c = RunSm4(1, 0, key, iv.data(), data);
    EXPECT_EQ(ToHex(data), ToHex(RunSm4(1, 1, key, iv.data(), c)));
}

TEST(Sm4Crypt, Refusals) {
    uint8_t key[16] = {}, in[32] = {}, out[32];
    uint32_t size = 0;
    struct {
        const char* fault;
        const uint8_t* key;
        const uint8_t* in;
        uint32_t length;
        uint8_t* out;
        uint32_t* size;
    } rows[] = {
        {"length 15", key, in, 15, out, &size},      {"length 0", key, in, 0, out, &size},
        {"length 24", key, in, 24, out, &size},      {"null in", key, nullptr, 16, out, &size},
        {"null out", key, in, 16, nullptr, &size},   {"null key", nullptr, in, 16, out, &size},
        {"null outSize", key, in, 16, out, nullptr},
    };
    for (const auto& row : rows) {
        std::memset(out, kSentinel, sizeof(out));
        size = 0xDEADBEEF;
        EXPECT_EQ(RESULT_INVALID_ARGUMENT,
                  Sm4Crypt(1, 0, row.key, nullptr, row.in, row.length, row.out, row.size))
            << row.fault;
        EXPECT_EQ(0xDEADBEEFu, size) << row.fault;
        EXPECT_EQ(kSentinel, out[0]) << row.fault;
    }
}
