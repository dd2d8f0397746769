// Cross-checks of every cipher and mode against the openssl command-line
// tool, natively only (the Windows build has no such tool to run).
#include <gtest/gtest.h>

#ifndef _WIN32

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "common/crypto/cipher.h"
#include "common/crypto/cipher_test_support.h"

using namespace cipher_test;

namespace {

class OpensslCli : public testing::Test {
protected:
    void SetUp() override {
        if (std::system("openssl version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no openssl command on this machine";
        char pattern[] = "/tmp/kt_cipher_cli_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir_ = pattern;
    }
    void TearDown() override {
        if (dir_.empty()) return;
        std::remove((dir_ + "/in").c_str());
        std::remove((dir_ + "/out").c_str());
        rmdir(dir_.c_str());
    }

    // openssl enc over data with the key and IV given in hex; every
    // argument is our own hex or a fixed cipher name.
    Bytes Enc(const std::string& cipher, bool legacy, bool decrypt, const Bytes& key,
              const Bytes* iv, const Bytes& data) {
        const std::string in = dir_ + "/in", out = dir_ + "/out";
        {
            std::ofstream f(in, std::ios::binary);
            f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        }
        std::remove(out.c_str());
        std::string cmd = "openssl enc -" + cipher + (decrypt ? " -d" : "") + " -nopad -K " +
                          ToHex(key) + (iv ? " -iv " + ToHex(*iv) : std::string()) +
                          (legacy ? " -provider legacy -provider default" : "") + " -in " + in +
                          " -out " + out + " 2>/dev/null";
        EXPECT_EQ(0, std::system(cmd.c_str())) << cmd;
        std::ifstream f(out, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

    std::string dir_;
};

struct CliCase {
    uint32_t id;
    const char* ecb; // null: the tool has no ECB form with this key length
    const char* cbc;
    bool legacy;
};

const CliCase kCases[] = {
    {CIPHER_DES, "des-ecb", "des-cbc", true},
    {CIPHER_DES3_2KEY, "des-ede", "des-ede-cbc", false},
    {CIPHER_DES3_3KEY, "des-ede3", "des-ede3-cbc", false},
    {CIPHER_AES128, "aes-128-ecb", "aes-128-cbc", false},
    {CIPHER_AES192, "aes-192-ecb", "aes-192-cbc", false},
    {CIPHER_AES256, "aes-256-ecb", "aes-256-cbc", false},
    {CIPHER_SM4, "sm4-ecb", "sm4-cbc", false},
    {CIPHER_RC2_128, "rc2-ecb", "rc2-cbc", true},
    {CIPHER_RC2_64, nullptr, "rc2-64-cbc", true},
    {CIPHER_RC2_40, nullptr, "rc2-40-cbc", true},
};

} // namespace

// Our encryption and decryption of random data equal the tool's, for every
// block cipher and mode; lengths that are not a multiple of the AES-NI group
// of four blocks are included.
TEST_F(OpensslCli, BlockCiphersAgree) {
    uint32_t seed = 1000;
    for (const CliCase& c : kCases)
        for (uint32_t length : {48u, 1000u * 16u + 48u})
            for (int cbc = 0; cbc < 2; ++cbc) {
                const char* name = cbc ? c.cbc : c.ecb;
                if (!name) continue;
                uint32_t block = 0, keySize = 0;
                ASSERT_EQ(RESULT_OK, CipherGetSizes(c.id, &block, &keySize));
                const Bytes key = RandomBytes(seed++, keySize), iv = RandomBytes(seed++, block);
                const Bytes data = RandomBytes(seed++, length);
                for (int decrypt = 0; decrypt < 2; ++decrypt) {
                    SCOPED_TRACE(testing::Message() << name << " " << length << " " << decrypt);
                    Bytes ours(length);
                    uint32_t size = length;
                    ResultCode rc =
                        CipherCrypt(c.id, cbc, decrypt, key.data(), cbc ? iv.data() : nullptr,
                                    data.data(), length, ours.data(), &size);
                    ASSERT_EQ(RESULT_OK, rc);
                    Bytes theirs = Enc(name, c.legacy, decrypt, key, cbc ? &iv : nullptr, data);
                    EXPECT_EQ(ToHex(theirs), ToHex(ours));
                }
            }
}

TEST_F(OpensslCli, Rc4Agrees) {
    const Bytes data = RandomBytes(2000, 5000);
    for (uint32_t keyLength : {16u, 5u}) {
        const Bytes key = RandomBytes(2001 + keyLength, keyLength);
        Bytes ours(data.size());
        ASSERT_EQ(RESULT_OK,
                  Rc4Crypt(key.data(), keyLength, data.data(), uint32_t(data.size()), ours.data()));
        EXPECT_EQ(ToHex(Enc(keyLength == 16 ? "rc4" : "rc4-40", true, false, key, nullptr, data)),
                  ToHex(ours));
        if (keyLength == 16) {
            Bytes viaService(data.size());
            uint32_t size = uint32_t(data.size());
            ASSERT_EQ(RESULT_OK, CipherEncryptEcb(CIPHER_RC4_128, key.data(), data.data(),
                                                  uint32_t(data.size()), viaService.data(), &size));
            EXPECT_EQ(ours, viaService);
        }
    }
}

TEST_F(OpensslCli, TripleDesMacReference) {
    // The MAC's last step by hand: single-DES CBC under K1, then the chained
    // padding block through two-key EDE.
    const Bytes key = RandomBytes(3000, 16), data = RandomBytes(3001, 24), iv(8, 0);
    const Bytes k1(key.begin(), key.begin() + 8);
    Bytes chain = Enc("des-cbc", true, false, k1, &iv, data);
    ASSERT_EQ(24u, chain.size());
    Bytes last(chain.end() - 8, chain.end());
    last[0] ^= 0x80;
    Bytes expect = Enc("des-ede", false, false, key, nullptr, last);
    uint8_t mac[4];
    uint32_t size = 4;
    ASSERT_EQ(RESULT_OK,
              CipherMac(CIPHER_DES3_2KEY, key.data(), iv.data(), data.data(), 24, mac, &size));
    EXPECT_EQ(ToHex(expect.data(), 4), ToHex(mac, 4));
}

#endif
