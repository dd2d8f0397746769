#include <gtest/gtest.h>

#include <cstring>

#include "common/crypto/block_cores.h"
#include "common/crypto/cipher.h"
#include "common/crypto/cipher_test_support.h"
#include "tests/support/test_support.h"

using namespace cipher_test;

namespace {

// Every id with a built-in block cipher.
const uint32_t kBlockCiphers[] = {CIPHER_DES,    CIPHER_DES3_2KEY, CIPHER_DES3_3KEY, CIPHER_AES128,
                                  CIPHER_AES192, CIPHER_AES256,    CIPHER_SM4,       CIPHER_RC2_128,
                                  CIPHER_RC2_64, CIPHER_RC2_40};

uint32_t BlockOf(uint32_t id) {
    uint32_t block = 0;
    CipherGetSizes(id, &block, nullptr);
    return block;
}

using EntryPoint = ResultCode (*)(uint32_t id, const uint8_t* key, const uint8_t* iv,
                                  const uint8_t* in, uint32_t length, uint8_t* out,
                                  uint32_t* outSize);
ResultCode EncEcb(uint32_t id, const uint8_t* key, const uint8_t*, const uint8_t* in,
                  uint32_t length, uint8_t* out, uint32_t* outSize) {
    return CipherEncryptEcb(id, key, in, length, out, outSize);
}
ResultCode DecEcb(uint32_t id, const uint8_t* key, const uint8_t*, const uint8_t* in,
                  uint32_t length, uint8_t* out, uint32_t* outSize) {
    return CipherDecryptEcb(id, key, in, length, out, outSize);
}
struct Entry {
    const char* name;
    EntryPoint fn;
    int cbc;
    int decrypt;
};
const Entry kEntries[] = {
    {"EncryptEcb", EncEcb, 0, 0},
    {"DecryptEcb", DecEcb, 0, 1},
    {"EncryptCbc", CipherEncryptCbc, 1, 0},
    {"DecryptCbc", CipherDecryptCbc, 1, 1},
};

Bytes RunEntry(const Entry& e, uint32_t id, const Bytes& key, const uint8_t* iv, const Bytes& in) {
    Bytes out(in.size(), kSentinel);
    uint32_t size = uint32_t(out.size());
    EXPECT_EQ(RESULT_OK,
              e.fn(id, key.data(), iv, in.data(), uint32_t(in.size()), out.data(), &size))
        << e.name << " " << id;
    EXPECT_EQ(in.size(), size);
    return out;
}

} // namespace

TEST(CipherSizes, Table) {
    struct {
        uint32_t id, block, key;
    } rows[] = {
        {1, 8, 8},    {2, 8, 16},      {4, 8, 24},     {8, 16, 16},    {16, 16, 24},
        {32, 16, 32}, {256, 16, 16},   {512, 16, 16},  {1024, 16, 16}, {2048, 1, 16},
        {4096, 1, 5}, {0x2000, 8, 16}, {0x4000, 8, 8}, {0x8000, 8, 5},
    };
    for (const auto& row : rows) {
        uint32_t block = 0xDEADBEEF, key = 0xDEADBEEF;
        EXPECT_EQ(RESULT_OK, CipherGetSizes(row.id, &block, &key)) << row.id;
        EXPECT_EQ(row.block, block) << row.id;
        EXPECT_EQ(row.key, key) << row.id;
        EXPECT_EQ(RESULT_OK, CipherSizesById(row.id, nullptr, &key)); // either pointer may be null
        EXPECT_EQ(RESULT_OK, CipherSizesById(row.id, &block, nullptr));
    }
    for (uint32_t unknown : {0u, 3u, 64u, 128u, 0x10000u, 0xFFFFFFFFu}) {
        uint32_t block = 0xDEADBEEF, key = 0xDEADBEEF;
        EXPECT_EQ(RESULT_INVALID_ARGUMENT, CipherGetSizes(unknown, &block, &key)) << unknown;
        EXPECT_EQ(0u, block) << unknown;
        EXPECT_EQ(0u, key) << unknown;
    }
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, CipherGetSizes(3, nullptr, nullptr));
}

// The checks of every entry point, in their order, with nothing written.
TEST(CipherCrypt, RefusalsAndSizeQuery) {
    uint8_t key[32] = {}, in[64] = {}, iv[16] = {}, out[64];
    struct {
        const char* fault;
        uint32_t id;
        const uint8_t* key;
        const uint8_t* in;
        uint32_t length;
        bool nullOut;
        bool nullSize;
        uint32_t sizeIn;
        ResultCode rc;
        uint32_t sizeOut;
    } rows[] = {
        {"unknown id 3", 3, key, in, 16, false, false, 64, RESULT_INVALID_ARGUMENT, 64},
        {"unknown id before the other checks", 3, nullptr, in, 0, false, true, 0,
         RESULT_INVALID_ARGUMENT, 0},
        {"null key", 8, nullptr, in, 16, false, false, 64, RESULT_INVALID_ARGUMENT, 64},
        {"null in", 8, key, nullptr, 16, false, false, 64, RESULT_INVALID_ARGUMENT, 64},
        {"length 0", 8, key, in, 0, false, false, 64, RESULT_INVALID_ARGUMENT, 64},
        {"null outSize", 8, key, in, 16, false, true, 0, RESULT_INVALID_ARGUMENT, 0},
        {"AES partial block", 8, key, in, 17, false, false, 64, RESULT_BAD_LENGTH, 64},
        {"DES partial block", 1, key, in, 12, false, false, 64, RESULT_BAD_LENGTH, 64},
        {"RC2 partial block", 0x2000, key, in, 7, false, false, 64, RESULT_BAD_LENGTH, 64},
        {"partial block before the size query", 1024, key, in, 15, true, false, 0,
         RESULT_BAD_LENGTH, 0},
        {"size query", 8, key, in, 48, true, false, 0, RESULT_OK, 48},
        {"one byte short", 8, key, in, 48, false, false, 47, RESULT_BUFFER_TOO_SMALL, 48},
        {"RC4-40 answers the size query", 4096, key, in, 5, true, false, 0, RESULT_OK, 5},
        {"RC4-40 has no implementation", 4096, key, in, 5, false, false, 64,
         RESULT_INVALID_ARGUMENT, 64},
        {"external slot answers the size query", 256, key, in, 32, true, false, 0, RESULT_OK, 32},
        {"external slot checks the block", 512, key, in, 8, false, false, 64, RESULT_BAD_LENGTH,
         64},
        {"empty external slot", 256, key, in, 32, false, false, 64, RESULT_UNSUPPORTED_ALGORITHM,
         64},
    };
    for (const auto& row : rows)
        for (const Entry& e : kEntries) {
            std::memset(out, kSentinel, sizeof(out));
            uint32_t size = row.sizeIn;
            ResultCode rc = e.fn(row.id, row.key, e.cbc ? iv : nullptr, row.in, row.length,
                                 row.nullOut ? nullptr : out, row.nullSize ? nullptr : &size);
            EXPECT_EQ(row.rc, rc) << row.fault << ", " << e.name;
            EXPECT_EQ(row.sizeOut, size) << row.fault << ", " << e.name;
            EXPECT_EQ(kSentinel, out[0]) << row.fault << ", " << e.name;
        }
}

// FIPS 197, GB/T 32907, SP 800-67 and RFC 2268 (the vectors whose effective
// bits are 8 x the key length) through the ECB entry points.
TEST(CipherCrypt, PublishedVectorsThroughEcb) {
    struct {
        const char* name;
        uint32_t id;
        const char* key;
        const char* plain;
        const char* cipher;
    } rows[] = {
        {"FIPS 197 C.1", CIPHER_AES128, "000102030405060708090a0b0c0d0e0f",
         "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"FIPS 197 C.2", CIPHER_AES192, "000102030405060708090a0b0c0d0e0f1011121314151617",
         "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"FIPS 197 C.3", CIPHER_AES256,
         "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
        {"GB/T 32907 example 1", CIPHER_SM4, "0123456789abcdeffedcba9876543210",
         "0123456789abcdeffedcba9876543210", "681edf34d206965e86b3e94f536e4246"},
        {"SP 800-67 TDEA", CIPHER_DES3_3KEY, "0123456789abcdef23456789abcdef01456789abcdef0123",
         "5468652071756663 6b2062726f776e20 666f78206a756d70",
         "a826fd8ce53b855f cce21c8112256fe6 68d5c05dd9b6b900"},
        {"FIPS 81 ECB", CIPHER_DES, "0123456789abcdef",
         "4e6f772069732074 68652074696d6520 666f7220616c6c20",
         "3fa40e8a984d4815 6a271787ab8883f9 893d51ec4b563b53"},
        {"RFC 2268 64 bits", CIPHER_RC2_64, "ffffffffffffffff", "ffffffffffffffff",
         "278b27e42e2f0d49"},
        {"RFC 2268 64 bits, 2", CIPHER_RC2_64, "3000000000000000", "1000000000000001",
         "30649edf9be7d2c2"},
        {"RFC 2268 128 bits", CIPHER_RC2_128, "88bca90e90875a7f0f79c384627bafb2",
         "0000000000000000", "2269552ab0f85ca6"},
    };
    for (const auto& row : rows) {
        Bytes key = Hex(row.key), plain = Hex(row.plain), cipher = Hex(row.cipher);
        EXPECT_EQ(ToHex(cipher), ToHex(RunEntry(kEntries[0], row.id, key, nullptr, plain)))
            << row.name;
        EXPECT_EQ(ToHex(plain), ToHex(RunEntry(kEntries[1], row.id, key, nullptr, cipher)))
            << row.name;
    }
}

// CBC from the FIPS 81 and SP 800-38A vectors through the service.
TEST(CipherCrypt, PublishedVectorsThroughCbc) {
    struct {
        uint32_t id;
        const char* key;
        const char* iv;
        const char* plain;
        const char* cipher;
    } rows[] = {
        {CIPHER_DES, "0123456789abcdef", "1234567890abcdef",
         "4e6f772069732074 68652074696d6520 666f7220616c6c20",
         "e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6"},
        {CIPHER_AES128, "2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
         "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51",
         "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"},
    };
    for (const auto& row : rows) {
        Bytes key = Hex(row.key), iv = Hex(row.iv), plain = Hex(row.plain),
              cipher = Hex(row.cipher);
        EXPECT_EQ(ToHex(cipher), ToHex(RunEntry(kEntries[2], row.id, key, iv.data(), plain)));
        EXPECT_EQ(ToHex(plain), ToHex(RunEntry(kEntries[3], row.id, key, iv.data(), cipher)));
        EXPECT_EQ(ToHex(Hex(row.iv)), ToHex(iv));
    }
}

// For every block cipher: a null IV equals the zero IV; the caller's IV is
// unchanged; 64 bytes in one call equal two calls of 32 bytes chained by
// the last ciphertext block; in place equals separate buffers.
TEST(CipherCrypt, CbcRulesAndInPlace) {
    uint32_t seed = 200;
    for (uint32_t id : kBlockCiphers) {
        SCOPED_TRACE(id);
        const uint32_t block = BlockOf(id);
        const Bytes key = RandomBytes(seed++, 32), data = RandomBytes(seed++, 64);
        const Bytes iv = RandomBytes(seed++, block), zero(block, 0);
        for (const Entry& e : kEntries) {
            SCOPED_TRACE(e.name);
            Bytes ivCopy = iv;
            Bytes whole = RunEntry(e, id, key, ivCopy.data(), data);
            EXPECT_EQ(ToHex(iv), ToHex(ivCopy));
            Bytes buf = data;
            uint32_t size = 64;
            ASSERT_EQ(RESULT_OK,
                      e.fn(id, key.data(), ivCopy.data(), buf.data(), 64, buf.data(), &size));
            EXPECT_EQ(ToHex(whole), ToHex(buf));
            if (!e.cbc) continue;
            EXPECT_EQ(ToHex(RunEntry(e, id, key, nullptr, data)),
                      ToHex(RunEntry(e, id, key, zero.data(), data)));
            // The second half's IV: the last ciphertext block of the first
            // half (the output when encrypting, the input when decrypting).
            Bytes first(data.begin(), data.begin() + 32), second(data.begin() + 32, data.end());
            Bytes a = RunEntry(e, id, key, iv.data(), first);
            const uint8_t* nextIv = (e.decrypt ? first.data() : a.data()) + 32 - block;
            Bytes b = RunEntry(e, id, key, nextIv, second);
            a.insert(a.end(), b.begin(), b.end());
            EXPECT_EQ(ToHex(whole), ToHex(a));
        }
        // And decryption undoes encryption in both modes.
        EXPECT_EQ(data, RunEntry(kEntries[1], id, key, nullptr,
                                 RunEntry(kEntries[0], id, key, nullptr, data)));
        EXPECT_EQ(data, RunEntry(kEntries[3], id, key, iv.data(),
                                 RunEntry(kEntries[2], id, key, iv.data(), data)));
    }
}

// The RC2 ids differ only in the key length and hence the effective bits.
TEST(CipherCrypt, Rc2IdsUseTheirKeySize) {
    const Bytes key = RandomBytes(300, 16), data = RandomBytes(301, 16);
    for (auto [id, len] : {std::pair{CIPHER_RC2_128, 16}, {CIPHER_RC2_64, 8}, {CIPHER_RC2_40, 5}}) {
        Rc2KeySchedule ks;
        ASSERT_EQ(RESULT_OK, Rc2ExpandKey(&ks, len, key.data(), 8 * len));
        Bytes expect(16);
        ASSERT_EQ(RESULT_OK, Rc2EncryptEcb(&ks, data.data(), 16, expect.data()));
        EXPECT_EQ(ToHex(expect), ToHex(RunEntry(kEntries[0], id, key, nullptr, data))) << id;
    }
}

TEST(CipherCrypt, Rc4) {
    const Bytes key = Hex("0102030405060708090a0b0c0d0e0f10"), data = RandomBytes(310, 37);
    Bytes expect(37);
    ASSERT_EQ(RESULT_OK, Rc4Crypt(key.data(), 16, data.data(), 37, expect.data()));
    EXPECT_EQ("9ac7cc9a609d1ef7",
              ToHex(RunEntry(kEntries[0], CIPHER_RC4_128, key, nullptr, Bytes(8, 0))));
    // Encryption, decryption and a CBC entry point without an IV are all the
    // same keystream XOR, each call from the start of the stream.
    for (const Entry& e : kEntries)
        EXPECT_EQ(ToHex(expect), ToHex(RunEntry(e, CIPHER_RC4_128, key, nullptr, data))) << e.name;
    EXPECT_EQ(data, RunEntry(kEntries[0], CIPHER_RC4_128, key, nullptr, expect));
    // An IV given to RC4: a named code, nothing written.
    uint8_t iv[16] = {}, out[37];
    std::memset(out, kSentinel, sizeof(out));
    uint32_t size = 37;
    EXPECT_EQ(RESULT_UNSUPPORTED_ALGORITHM,
              CipherEncryptCbc(CIPHER_RC4_128, key.data(), iv, data.data(), 37, out, &size));
    EXPECT_EQ(RESULT_UNSUPPORTED_ALGORITHM,
              CipherDecryptCbc(CIPHER_RC4_128, key.data(), iv, data.data(), 37, out, &size));
    EXPECT_EQ(kSentinel, out[0]);
}

namespace {

struct CallbackLog {
    int calls = 0;
    uint32_t id = 0;
    int cbc = -1, encrypt = -1;
    const uint8_t *key = nullptr, *iv = nullptr, *in = nullptr;
    uint32_t length = 0;
    uint8_t* out = nullptr;
} g_log;

constexpr ResultCode kCallbackResult = 0x12345678;

ResultCode RecordingCallback(uint32_t id, int cbc, int encrypt, const uint8_t* key,
                             const uint8_t* iv, const uint8_t* in, uint32_t length, uint8_t* out,
                             uint32_t* outSize) {
    ++g_log.calls;
    g_log.id = id;
    g_log.cbc = cbc;
    g_log.encrypt = encrypt;
    g_log.key = key;
    g_log.iv = iv;
    g_log.in = in;
    g_log.length = length;
    g_log.out = out;
    *outSize = length;
    return kCallbackResult;
}

// Leaves both slots empty however the test ends.
struct SlotsReset {
    ~SlotsReset() {
        CipherRegister(CIPHER_EXTERNAL_256, 0, nullptr);
        CipherRegister(CIPHER_EXTERNAL_512, 0, nullptr);
    }
};

} // namespace

TEST(CipherExternal, RegisterAndDispatch) {
    SlotsReset reset;
    uint8_t key[16] = {1}, iv[16] = {2}, in[32] = {3}, out[32];
    uint32_t size = 32;
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, CipherRegister(3, 0, RecordingCallback));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, CipherRegister(CIPHER_AES128, 0, RecordingCallback));
    ASSERT_EQ(RESULT_OK, CipherRegister(CIPHER_EXTERNAL_256, 0, RecordingCallback));

    g_log = {};
    EXPECT_EQ(kCallbackResult, CipherEncryptEcb(256, key, in, 32, out, &size));
    EXPECT_EQ(1, g_log.calls);
    EXPECT_EQ(256u, g_log.id);
    EXPECT_EQ(0, g_log.cbc);
    EXPECT_EQ(1, g_log.encrypt);
    EXPECT_EQ(key, g_log.key);
    EXPECT_EQ(nullptr, g_log.iv);
    EXPECT_EQ(in, g_log.in);
    EXPECT_EQ(32u, g_log.length);
    EXPECT_EQ(out, g_log.out);
    EXPECT_EQ(kCallbackResult, CipherDecryptEcb(256, key, in, 32, out, &size));
    EXPECT_EQ(0, g_log.encrypt);
    EXPECT_EQ(2, g_log.calls);

    // Not registered as CBC-capable: CBC is refused without a call; the
    // other slot is unaffected.
    EXPECT_EQ(RESULT_UNSUPPORTED_ALGORITHM, CipherEncryptCbc(256, key, iv, in, 32, out, &size));
    EXPECT_EQ(RESULT_UNSUPPORTED_ALGORITHM, CipherEncryptEcb(512, key, in, 32, out, &size));
    EXPECT_EQ(2, g_log.calls);

    ASSERT_EQ(RESULT_OK,
              CipherRegister(CIPHER_EXTERNAL_512, EXTERNAL_CIPHER_CBC, RecordingCallback));
    EXPECT_EQ(kCallbackResult, CipherDecryptCbc(512, key, iv, in, 32, out, &size));
    EXPECT_EQ(512u, g_log.id);
    EXPECT_EQ(1, g_log.cbc);
    EXPECT_EQ(0, g_log.encrypt);
    EXPECT_EQ(iv, g_log.iv);

    // A null callback empties the slot.
    ASSERT_EQ(RESULT_OK, CipherRegister(CIPHER_EXTERNAL_256, 0, nullptr));
    EXPECT_EQ(RESULT_UNSUPPORTED_ALGORITHM, CipherEncryptEcb(256, key, in, 32, out, &size));
    EXPECT_EQ(3, g_log.calls);
}

TEST(CipherMac, TripleDesIsMacAlgorithm3) {
    // Two single-DES CBC blocks under K1, then the padding block 80 00 .. 00
    // through the full EDE.
    const Bytes key = Hex("0123456789abcdef fedcba9876543210");
    const Bytes data = Hex("00112233445566778899aabbccddeeff"), iv(8, 0);
    uint8_t mac[8];
    std::memset(mac, kSentinel, sizeof(mac));
    uint32_t size = 8;
    ASSERT_EQ(RESULT_OK,
              CipherMac(CIPHER_DES3_2KEY, key.data(), iv.data(), data.data(), 16, mac, &size));
    EXPECT_EQ(4u, size);
    EXPECT_EQ("fc9071e6", ToHex(mac, 4));
    EXPECT_EQ(kSentinel, mac[4]);
}

// For the other ids, a plain CBC MAC with padding method 2, rebuilt here
// from the CBC entry point; three-key triple DES chains with single DES too.
TEST(CipherMac, PlainCbcMacWithPadding) {
    uint32_t seed = 400;
    for (uint32_t id : kBlockCiphers)
        for (uint32_t length : {1u, 7u, 8u, 16u, 17u, 33u}) {
            SCOPED_TRACE(testing::Message() << id << " " << length);
            const uint32_t block = BlockOf(id);
            const Bytes key = RandomBytes(seed++, 32), iv = RandomBytes(seed++, block);
            const Bytes data = RandomBytes(seed++, length);
            Bytes padded = data;
            padded.push_back(0x80);
            while (padded.size() % block)
                padded.push_back(0);
            Bytes expect;
            if (id == CIPHER_DES3_2KEY || id == CIPHER_DES3_3KEY) {
                // Single DES over all but the last block, EDE over the last.
                Bytes chain = iv;
                if (padded.size() > 8) {
                    Bytes head(padded.begin(), padded.end() - 8);
                    Bytes c = RunEntry(kEntries[2], CIPHER_DES, key, iv.data(), head);
                    chain.assign(c.end() - 8, c.end());
                }
                for (int i = 0; i < 8; ++i)
                    chain[i] ^= padded[padded.size() - 8 + i];
                expect = RunEntry(kEntries[0], id, key, nullptr, chain);
            } else {
                Bytes c = RunEntry(kEntries[2], id, key, iv.data(), padded);
                expect.assign(c.end() - block, c.end());
            }
            uint8_t mac[4];
            uint32_t size = 4;
            ASSERT_EQ(RESULT_OK,
                      CipherMac(id, key.data(), iv.data(), data.data(), length, mac, &size));
            EXPECT_EQ(ToHex(expect.data(), 4), ToHex(mac, 4));
        }
}

TEST(CipherMac, Refusals) {
    uint8_t key[16] = {}, iv[16] = {}, data[16] = {}, mac[4];
    struct {
        const char* fault;
        uint32_t id;
        const uint8_t *key, *iv, *data;
        uint32_t length;
        uint8_t* mac;
        bool nullSize;
        uint32_t sizeIn;
        ResultCode rc;
        uint32_t sizeOut;
    } rows[] = {
        {"unknown id", 3, key, iv, data, 16, mac, false, 4, RESULT_INVALID_ARGUMENT, 4},
        {"null key", 8, nullptr, iv, data, 16, mac, false, 4, RESULT_INVALID_ARGUMENT, 4},
        {"null IV", 8, key, nullptr, data, 16, mac, false, 4, RESULT_INVALID_ARGUMENT, 4},
        {"null data", 8, key, iv, nullptr, 16, mac, false, 4, RESULT_INVALID_ARGUMENT, 4},
        {"no size query", 8, key, iv, data, 16, nullptr, false, 4, RESULT_INVALID_ARGUMENT, 4},
        {"null macSize", 8, key, iv, data, 16, mac, true, 0, RESULT_INVALID_ARGUMENT, 0},
        {"length 0", 8, key, iv, data, 0, mac, false, 4, RESULT_INVALID_ARGUMENT, 4},
        {"macSize 3", 8, key, iv, data, 16, mac, false, 3, RESULT_BUFFER_TOO_SMALL, 4},
        // The work buffer of length + 16 bytes: a size that would wrap is
        // refused before anything is read.
        {"length + 16 wraps", 8, key, iv, data, 0xFFFFFFF8u, mac, false, 4, RESULT_OUT_OF_MEMORY,
         4},
        {"RC4 has no CBC", 2048, key, iv, data, 16, mac, false, 4, RESULT_UNSUPPORTED_ALGORITHM, 4},
        {"RC4-40 has no implementation", 4096, key, iv, data, 16, mac, false, 4,
         RESULT_INVALID_ARGUMENT, 4},
        {"empty external slot", 256, key, iv, data, 16, mac, false, 4, RESULT_UNSUPPORTED_ALGORITHM,
         4},
    };
    for (const auto& row : rows) {
        std::memset(mac, kSentinel, sizeof(mac));
        uint32_t size = row.sizeIn;
        EXPECT_EQ(row.rc, CipherMac(row.id, row.key, row.iv, row.data, row.length, row.mac,
                                    row.nullSize ? nullptr : &size))
            << row.fault;
        EXPECT_EQ(row.sizeOut, size) << row.fault;
        EXPECT_EQ(kSentinel, mac[0]) << row.fault;
    }
}
