// Cross-checks of the RSA key blobs against the openssl command-line tool on
// fresh keys each run (keys made by the tool and keys made by the library),
// natively only: the Windows build has no such tool to run.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/pem.h>

#include "common/crypto/digest.h"
#include "common/crypto/key_blob.h"
#include "common/crypto/padding.h"
#include "common/crypto/rsa_test_support.h"

using namespace rsa_test;

namespace {

class RsaCli : public testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        if (std::system("openssl version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no openssl command on this machine";
        char pattern[] = "/tmp/kt_rsa_cli_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir_ = pattern;
    }
    void TearDown() override {
        if (dir_.empty()) return;
        for (const char* f : {"key.pem", "pub.pem", "data", "sig", "in", "out"})
            std::remove(Path(f).c_str());
        rmdir(dir_.c_str());
    }

    std::string Path(const char* name) const { return dir_ + "/" + name; }

    void Write(const char* name, const Bytes& b) {
        std::ofstream f(Path(name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    Bytes Read(const char* name) {
        std::ifstream f(Path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // Runs the tool; every argument is our own fixed text or a file of the
    // temporary folder. True when it exits with 0.
    bool Run(const std::string& args) {
        const std::string cmd = "cd '" + dir_ + "' && openssl " + args + " >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    }

    // key.pem and pub.pem of a private blob.
    void WriteKeys(const KeyBlob& blob) {
        PkeyPtr key = ToEvp(blob, true);
        ASSERT_TRUE(key);
        BIO* out = BIO_new_file(Path("key.pem").c_str(), "w");
        ASSERT_EQ(PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr),
                  1);
        BIO_free(out);
        ASSERT_TRUE(Run("pkey -in key.pem -pubout -out pub.pem"));
    }
    // A fresh key made by the tool, as a blob.
    void ToolKey(uint32_t size, KeyBlob* blob) {
        ASSERT_TRUE(Run("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" +
                        std::to_string(size * 8) + " -out key.pem"));
        ASSERT_TRUE(Run("pkey -in key.pem -pubout -out pub.pem"));
        BIO* in = BIO_new_file(Path("key.pem").c_str(), "r");
        EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
        BIO_free(in);
        ASSERT_NE(key, nullptr);
        ASSERT_TRUE(FromEvp(key, size, blob));
        EVP_PKEY_free(key);
    }

    // Every check in both directions for the key in key.pem / pub.pem.
    void CrossCheck(const KeyBlob& blob) {
        const uint32_t size = blob.size;
        const KeyBlob pub = PublicOnly(blob);
        const Bytes data = PatternBytes(1000, size);
        Write("data", data);

        // PKCS#1 v1.5 signatures.
        Bytes sig(size);
        uint32_t sigLen = size;
        ASSERT_EQ(KeyBlobSign(&blob, HASH_SHA256, data.data(), 1000, sig.data(), &sigLen),
                  RESULT_OK);
        Write("sig", sig);
        EXPECT_TRUE(Run("dgst -sha256 -verify pub.pem -signature sig data")) << "ours, theirs";
        ASSERT_TRUE(Run("dgst -sha512 -sign key.pem -out sig data"));
        const Bytes theirs = Read("sig");
        EXPECT_EQ(KeyBlobVerify(&pub, 0, HASH_SHA512, data.data(), 1000, theirs.data(),
                                uint32_t(theirs.size())),
                  RESULT_OK)
            << "theirs, ours";

        // PSS.
        Bytes block(size), pss(size);
        ASSERT_EQ(RsaPssEncode(blob.body.rsa.n, size, HASH_SHA256, 1, -2, data.data(), 1000,
                               block.data()),
                  RESULT_OK);
        ASSERT_EQ(RsaPrivateEncryptRecord(size, &blob.body.rsa, block.data(), pss.data()),
                  RESULT_OK);
        Write("sig", pss);
        EXPECT_TRUE(Run("dgst -sha256 -verify pub.pem -sigopt rsa_padding_mode:pss "
                        "-sigopt rsa_pss_saltlen:auto -signature sig data"));
        ASSERT_TRUE(Run("dgst -sha256 -sign key.pem -sigopt rsa_padding_mode:pss "
                        "-sigopt rsa_pss_saltlen:32 -out sig data"));
        const Bytes theirPss = Read("sig");
        ASSERT_EQ(KeyBlobEncrypt(&pub, theirPss.data(), size, block.data(), &sigLen), RESULT_OK);
        EXPECT_EQ(RsaPssVerify(blob.body.rsa.n, size, HASH_SHA256, 1, 32, data.data(), 1000,
                               block.data()),
                  RESULT_OK);

        // Raw blocks.
        Bytes raw = PatternBytes(size, 11);
        raw[0] = 0x00;
        Write("in", raw);
        ASSERT_TRUE(Run("pkeyutl -encrypt -pubin -inkey pub.pem -pkeyopt rsa_padding_mode:none "
                        "-in in -out out"));
        const Bytes rawCipher = Read("out");
        Bytes back(size);
        uint32_t backLen = size;
        ASSERT_EQ(KeyBlobDecrypt(&blob, rawCipher.data(), uint32_t(rawCipher.size()), back.data(),
                                 &backLen),
                  RESULT_OK);
        EXPECT_EQ(back, raw);
        Bytes ours(size);
        uint32_t oursLen = size;
        ASSERT_EQ(KeyBlobEncrypt(&pub, raw.data(), size, ours.data(), &oursLen), RESULT_OK);
        Write("in", ours);
        ASSERT_TRUE(Run("pkeyutl -decrypt -inkey key.pem -pkeyopt rsa_padding_mode:none "
                        "-in in -out out"));
        EXPECT_EQ(Read("out"), raw);

        // PKCS#1 v1.5 encryption: the type-2 padding around the raw operations.
        const Bytes secret = PatternBytes(48, 12);
        Bytes padded(size);
        uint32_t paddedLen = 0;
        ASSERT_EQ(PadBlock(secret.data(), 48, PAD_TYPE2, size, padded.data(), &paddedLen),
                  RESULT_OK);
        oursLen = size;
        ASSERT_EQ(KeyBlobEncrypt(&pub, padded.data(), size, ours.data(), &oursLen), RESULT_OK);
        Write("in", ours);
        ASSERT_TRUE(Run("pkeyutl -decrypt -inkey key.pem -in in -out out"));
        EXPECT_EQ(Read("out"), secret);
        Write("in", secret);
        ASSERT_TRUE(Run("pkeyutl -encrypt -pubin -inkey pub.pem -in in -out out"));
        const Bytes theirCipher = Read("out");
        backLen = size;
        ASSERT_EQ(KeyBlobDecrypt(&blob, theirCipher.data(), uint32_t(theirCipher.size()),
                                 back.data(), &backLen),
                  RESULT_OK);
        uint32_t secretLen = 0;
        ASSERT_EQ(UnpadBlock(back.data(), size, PAD_TYPE2, size, back.data(), &secretLen),
                  RESULT_OK);
        EXPECT_EQ(ToHex(back.data(), secretLen), ToHex(secret));
    }

    std::string dir_;
};

TEST_P(RsaCli, KeysOfTheTool) {
    KeyBlob blob;
    ToolKey(GetParam(), &blob);
    CrossCheck(blob);
}

TEST_P(RsaCli, KeysOfTheLibrary) {
    KeyBlob blob;
    std::memset(&blob, 0, sizeof(blob));
    blob.keyType = KEY_RSA;
    blob.size = GetParam();
    ASSERT_EQ(KeyBlobGenerate(&blob), RESULT_OK);
    WriteKeys(blob);
    EXPECT_TRUE(Run("pkey -in key.pem -check -noout")) << "a consistent private key";
    CrossCheck(blob);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RsaCli, testing::Values(128u, 256u, 512u));

} // namespace

#endif
