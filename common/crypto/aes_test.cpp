#include <gtest/gtest.h>

#include <cstring>

#include "common/crypto/block_cores.h"
#include "common/crypto/cipher_test_support.h"
#include "tests/support/test_support.h"

using namespace cipher_test;

namespace {

// The engines a test runs on: the tables always, AES-NI where the processor
// has it.
std::vector<AesEngine> Engines() {
    std::vector<AesEngine> e = {AES_ENGINE_TABLES};
    if (AesNiAvailable()) e.push_back(AES_ENGINE_NI);
    return e;
}

const char* kSp38aPlain = "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
                          "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710";
const char* kSp38aIv = "000102030405060708090a0b0c0d0e0f";

struct ModeVector {
    const char* name;
    uint32_t id;
    uint32_t bits;
    const char* key;
    int cbc;
    const char* cipher;
};
// SP 800-38A, F.1 (ECB) and F.2 (CBC), four blocks each.
const ModeVector kSp38a[] = {
    {"F.1.1 ECB-AES128", 8, 128, "2b7e151628aed2a6abf7158809cf4f3c", 0,
     "3ad77bb40d7a3660a89ecaf32466ef97 f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed030688 7b0c785e27e8ad3f8223207104725dd4"},
    {"F.1.3 ECB-AES192", 16, 192, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 0,
     "bd334f1d6e45f25ff712a214571fa5cc 974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e 9a4b41ba738d6c72fb16691603c18e0e"},
    {"F.1.5 ECB-AES256", 32, 256,
     "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 0,
     "f3eed1bdb5d2a03c064b5a7e3db181f8 591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d 23304b7a39f9f3ff067d8d8f9e24ecc7"},
    {"F.2.1 CBC-AES128", 8, 128, "2b7e151628aed2a6abf7158809cf4f3c", 1,
     "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7"},
    {"F.2.3 CBC-AES192", 16, 192, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 1,
     "4f021db243bc633d7178183a9fa071e8 b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e0 08b0e27988598881d920a9e64f5615cd"},
    {"F.2.5 CBC-AES256", 32, 256,
     "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 1,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461 b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

} // namespace

// FIPS 197 appendix C (all three key sizes) and the worked example of
// appendix B, through the single-block table functions.
TEST(AesBlock, Fips197Vectors) {
    struct {
        uint32_t bits;
        const char* key;
        const char* plain;
        const char* cipher;
    } rows[] = {
        {128, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {192, "000102030405060708090a0b0c0d0e0f1011121314151617",
         "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
        {128, "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cipher);
        Bytes key = Hex(row.key), plain = Hex(row.plain), cipher = Hex(row.cipher);
        AesKeySchedule enc, dec;
        ASSERT_EQ(RESULT_OK, AesSetKey(key.data(), &enc, row.bits, 0));
        ASSERT_EQ(RESULT_OK, AesSetKey(key.data(), &dec, row.bits, 1));
        EXPECT_EQ(row.bits / 32 + 6, enc.rounds);
        uint8_t out[16];
        AesCryptBlock(out, plain.data(), &enc, 0);
        EXPECT_EQ(ToHex(cipher), ToHex(out, 16));
        AesCryptBlock(out, out, &dec, 1); // in place
        EXPECT_EQ(ToHex(plain), ToHex(out, 16));
    }
}

// The schedule layout: round keys are big-endian words of the key bytes, the
// decryption schedule starts with the last encryption round key.
TEST(AesBlock, ScheduleLayout) {
    Bytes key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
    AesKeySchedule enc, dec;
    ASSERT_EQ(RESULT_OK, AesSetEncryptKey(key.data(), 128, &enc));
    ASSERT_EQ(RESULT_OK, AesSetDecryptKey(key.data(), 128, &dec));
    EXPECT_EQ(0x2b7e1516u, enc.rk[0]);
    EXPECT_EQ(0xa0fafe17u, enc.rk[4]); // FIPS 197 appendix A.1, w[4]
    EXPECT_EQ(0xb6630ca6u, enc.rk[43]);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(enc.rk[40 + i], dec.rk[i]);
        EXPECT_EQ(enc.rk[i], dec.rk[40 + i]);
    }
}

TEST(AesBlock, SetKeyRefusals) {
    uint8_t key[32] = {};
    AesKeySchedule ks;
    std::memset(&ks, kSentinel, sizeof(ks));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, AesSetEncryptKey(key, 64, &ks)); // bad bits
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, AesSetDecryptKey(key, 0, &ks));  // bad bits
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, AesSetEncryptKey(nullptr, 128, &ks));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, AesSetDecryptKey(key, 128, nullptr));
    EXPECT_EQ(kSentinel, reinterpret_cast<uint8_t*>(&ks)[0]); // nothing was set
    EXPECT_EQ(kSentinel, reinterpret_cast<uint8_t*>(&ks)[sizeof(ks) - 1]);
}

// SP 800-38A through AesCrypt, in both directions, between buffers and in
// place; then through each engine on its own.
TEST(AesCrypt, Sp800_38aVectors) {
    const Bytes plain = Hex(kSp38aPlain), iv = Hex(kSp38aIv);
    for (const ModeVector& v : kSp38a) {
        SCOPED_TRACE(v.name);
        const Bytes key = Hex(v.key), cipher = Hex(v.cipher);
        const uint8_t* ivp = v.cbc ? iv.data() : nullptr;
        Bytes out(plain.size(), kSentinel);
        uint32_t size = 0;
        ASSERT_EQ(RESULT_OK,
                  AesCrypt(v.id, v.cbc, 0, key.data(), ivp, plain.data(), 64, out.data(), &size));
        EXPECT_EQ(64u, size);
        EXPECT_EQ(ToHex(cipher), ToHex(out));
        Bytes buf = cipher;
        ASSERT_EQ(RESULT_OK,
                  AesCrypt(v.id, v.cbc, 1, key.data(), ivp, buf.data(), 64, buf.data(), &size));
        EXPECT_EQ(ToHex(plain), ToHex(buf));
        buf = plain;
        ASSERT_EQ(RESULT_OK,
                  AesCrypt(v.id, v.cbc, 0, key.data(), ivp, buf.data(), 64, buf.data(), &size));
        EXPECT_EQ(ToHex(cipher), ToHex(buf));

        for (AesEngine engine : Engines()) {
            SCOPED_TRACE(engine);
            Bytes chain = iv;
            Bytes x(64);
            ASSERT_EQ(RESULT_OK, AesModeCrypt(engine, v.cbc, 0, x.data(), plain.data(), 64,
                                              chain.data(), key.data(), v.bits));
            EXPECT_EQ(ToHex(cipher), ToHex(x));
            chain = iv;
            ASSERT_EQ(RESULT_OK, AesModeCrypt(engine, v.cbc, 1, x.data(), x.data(), 64,
                                              chain.data(), key.data(), v.bits));
            EXPECT_EQ(ToHex(plain), ToHex(x));
        }
    }
}

// The CBC mode functions leave the last chaining value in the IV buffer they
// get; AesCrypt hands them a copy, so the caller's IV stays unchanged.
TEST(AesCrypt, IvWriteBackOnlyInModeFunctions) {
    const Bytes plain = Hex(kSp38aPlain), key = Hex(kSp38a[3].key), cipher = Hex(kSp38a[3].cipher);
    Bytes iv = Hex(kSp38aIv), out(64);
    ASSERT_EQ(RESULT_OK, AesCbcEncrypt(out.data(), plain.data(), 64, iv.data(), key.data(), 128));
    EXPECT_EQ(ToHex(cipher.data() + 48, 16), ToHex(iv)); // last ciphertext block
    iv = Hex(kSp38aIv);
    ASSERT_EQ(RESULT_OK, AesCbcDecrypt(out.data(), cipher.data(), 64, iv.data(), key.data(), 128));
    EXPECT_EQ(ToHex(cipher.data() + 48, 16), ToHex(iv));

    iv = Hex(kSp38aIv);
    uint32_t size = 0;
    for (int decrypt = 0; decrypt < 2; ++decrypt) {
        ASSERT_EQ(RESULT_OK, AesCrypt(8, 1, decrypt, key.data(), iv.data(), plain.data(), 64,
                                      out.data(), &size));
        EXPECT_EQ(kSp38aIv, ToHex(iv));
    }
}

TEST(AesCrypt, NullIvIsZeroIv) {
    const Bytes key = RandomBytes(1, 32), data = RandomBytes(2, 80);
    const uint8_t zero[16] = {};
    for (uint32_t id : {8u, 16u, 32u})
        for (int decrypt = 0; decrypt < 2; ++decrypt) {
            Bytes a(80), b(80);
            uint32_t size = 0;
            ASSERT_EQ(RESULT_OK, AesCrypt(id, 1, decrypt, key.data(), nullptr, data.data(), 80,
                                          a.data(), &size));
            ASSERT_EQ(RESULT_OK,
                      AesCrypt(id, 1, decrypt, key.data(), zero, data.data(), 80, b.data(), &size));
            EXPECT_EQ(a, b) << id << " " << decrypt;
        }
}

TEST(AesCrypt, Refusals) {
    uint8_t key[32] = {}, in[32] = {}, out[32];
    uint32_t size = 0;
    struct {
        const char* fault;
        uint32_t id;
        const uint8_t* key;
        const uint8_t* in;
        uint32_t length;
        uint8_t* out;
        uint32_t* size;
    } rows[] = {
        {"id that is no AES id", 64, key, in, 16, out, &size},
        {"DES id", 1, key, in, 16, out, &size},
        {"length not a multiple of 16", 8, key, in, 15, out, &size},
        {"length 0", 8, key, in, 0, out, &size},
        {"null key", 8, nullptr, in, 16, out, &size},
        {"null in", 8, key, nullptr, 16, out, &size},
        {"null out", 8, key, in, 16, nullptr, &size},
        {"null outSize", 8, key, in, 16, out, nullptr},
    };
    for (const auto& row : rows) {
        std::memset(out, kSentinel, sizeof(out));
        size = 0xDEADBEEF;
        EXPECT_EQ(RESULT_INVALID_ARGUMENT,
                  AesCrypt(row.id, 0, 0, row.key, nullptr, row.in, row.length, row.out, row.size))
            << row.fault;
        EXPECT_EQ(0xDEADBEEFu, size) << row.fault;
        EXPECT_EQ(kSentinel, out[0]) << row.fault;
    }
}

// The table engine and AES-NI give the same bytes for every key size, mode,
// direction and a spread of lengths (the AES-NI code works on groups of
// four blocks and a tail), between buffers and in place.
TEST(AesEngines, AgreeOnRandomData) {
    if (!AesNiAvailable()) GTEST_SKIP() << "no AES-NI on this processor";
    uint32_t seed = 100;
    for (uint32_t bits : {128u, 192u, 256u})
        for (uint32_t blocks : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 33u, 256u})
            for (int cbc = 0; cbc < 2; ++cbc)
                for (int decrypt = 0; decrypt < 2; ++decrypt) {
                    SCOPED_TRACE(testing::Message()
                                 << bits << " " << blocks << " " << cbc << decrypt);
                    const Bytes key = RandomBytes(seed++, 32), iv = RandomBytes(seed++, 16);
                    const Bytes data = RandomBytes(seed++, 16 * blocks);
                    Bytes a(data.size()), b = data, ivA = iv, ivB = iv;
                    ASSERT_EQ(RESULT_OK,
                              AesModeCrypt(AES_ENGINE_TABLES, cbc, decrypt, a.data(), data.data(),
                                           uint32_t(data.size()), ivA.data(), key.data(), bits));
                    ASSERT_EQ(RESULT_OK,
                              AesModeCrypt(AES_ENGINE_NI, cbc, decrypt, b.data(), b.data(),
                                           uint32_t(b.size()), ivB.data(), key.data(), bits));
                    EXPECT_EQ(ToHex(a), ToHex(b));
                    EXPECT_EQ(ToHex(ivA), ToHex(ivB));
                }
}

TEST(AesEngines, NiRefusedWithoutTheInstructions) {
    if (AesNiAvailable()) GTEST_SKIP() << "this processor has AES-NI";
    uint8_t key[16] = {}, buf[16] = {};
    EXPECT_EQ(RESULT_UNSUPPORTED_ALGORITHM,
              AesModeCrypt(AES_ENGINE_NI, 0, 0, buf, buf, 16, nullptr, key, 128));
}

// CBC-MAC: mode 0 always pads (a whole extra block for whole-block input),
// mode 2 takes whole blocks only and never pads, other modes pad a partial
// block only. Each expected MAC is rebuilt from CBC encryption.
TEST(AesCbcMac, Modes) {
    const Bytes key = RandomBytes(7, 16), iv = RandomBytes(8, 16), data = RandomBytes(9, 48);
    // The last block of CBC encryption of `message` under iv.
    auto cbcLast = [&](const Bytes& message) {
        Bytes out(message.size());
        uint32_t size = 0;
        EXPECT_EQ(RESULT_OK, AesCrypt(8, 1, 0, key.data(), iv.data(), message.data(),
                                      uint32_t(message.size()), out.data(), &size));
        return ToHex(out.data() + out.size() - 16, 16);
    };
    Bytes first32(data.begin(), data.begin() + 32);
    Bytes padded32 = first32;
    padded32.push_back(0x80);
    padded32.resize(48, 0); // three blocks
    Bytes padded20(data.begin(), data.begin() + 20);
    padded20.push_back(0x80);
    padded20.resize(32, 0); // two blocks

    struct {
        const char* what;
        uint32_t length;
        int mode;
        ResultCode rc;
        std::string mac; // empty: mac unchanged
    } rows[] = {
        {"32 bytes, mode 0: three encryptions", 32, 0, RESULT_OK, cbcLast(padded32)},
        {"32 bytes, mode 1: two", 32, 1, RESULT_OK, cbcLast(first32)},
        {"32 bytes, mode 2: two", 32, 2, RESULT_OK, cbcLast(first32)},
        {"20 bytes, mode 1: two with padding", 20, 1, RESULT_OK, cbcLast(padded20)},
        {"20 bytes, mode 0: the same", 20, 0, RESULT_OK, cbcLast(padded20)},
        {"20 bytes, mode 2: refused", 20, 2, ResultCode(-1), ""},
    };
    for (const auto& row : rows) {
        Bytes mac = iv;
        EXPECT_EQ(row.rc, AesCbcMac(mac.data(), data.data(), row.length, key.data(), 128, row.mode))
            << row.what;
        EXPECT_EQ(row.mac.empty() ? ToHex(iv) : row.mac, ToHex(mac)) << row.what;
    }
    Bytes mac = iv;
    EXPECT_EQ(RESULT_OK, AesCbcMacCore(mac.data(), data.data(), 32, key.data(), 1, 128));
    EXPECT_EQ(cbcLast(padded32), ToHex(mac));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, AesCbcMac(nullptr, data.data(), 32, key.data(), 128, 0));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, AesCbcMac(mac.data(), nullptr, 32, key.data(), 128, 0));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, AesCbcMac(mac.data(), data.data(), 32, key.data(), 100, 0));
}
