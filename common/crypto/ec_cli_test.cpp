// Cross-checks of ECDSA, ECDH and SM2 signatures against the openssl
// command-line tool on fresh keys each run, natively only (the Windows build
// has no such tool to run).
#include <gtest/gtest.h>

#ifndef _WIN32

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

#include "common/crypto/digest.h"
#include "common/crypto/ec_test_support.h"

namespace {

class EcCli : public testing::Test {
protected:
    static void SetUpTestSuite() { EnsureCurveCache(); }
    void SetUp() override {
        if (std::system("openssl version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no openssl command on this machine";
        char pattern[] = "/tmp/kt_ec_cli_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir_ = pattern;
    }
    void TearDown() override {
        if (dir_.empty()) return;
        for (const char* f : {"a.pem", "a_pub.pem", "b.pem", "b_pub.pem", "msg", "sig", "out"})
            std::remove(Path(f).c_str());
        rmdir(dir_.c_str());
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Every argument is a fixed option, a curve name of our table or a path
    // in the test's own folder.
    int Run(const std::string& args) const {
        return std::system(("openssl " + args + " >/dev/null 2>&1").c_str());
    }

    void Write(const std::string& name, const Bytes& data) const {
        std::ofstream f(Path(name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    Bytes Read(const std::string& name) const {
        std::ifstream f(Path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

    // A fresh key of the tool in name.pem (its public key in name_pub.pem),
    // read back as our raw d and X||Y of key bytes.
    RawKeyPair NewKey(const CurveCase& c, const std::string& name) const {
        const std::string pem = Path(name + ".pem");
        const std::string gen =
            c.type == KEY_SM2
                ? "genpkey -algorithm SM2 -out " + pem
                : "genpkey -algorithm EC -pkeyopt ec_paramgen_curve:" + std::string(c.name) +
                      " -out " + pem;
        EXPECT_EQ(0, Run(gen));
        EXPECT_EQ(0, Run("pkey -in " + pem + " -pubout -out " + Path(name + "_pub.pem")));
        EXPECT_EQ(0, Run("pkey -in " + pem + " -text -noout -out " + Path("out")));
        const Bytes text = Read("out");
        std::istringstream in(std::string(text.begin(), text.end()));
        std::string line, priv, pub, *into = nullptr;
        while (std::getline(in, line)) {
            if (line.rfind("priv:", 0) == 0) {
                into = &priv;
            } else if (line.rfind("pub:", 0) == 0) {
                into = &pub;
            } else if (!line.empty() && line[0] == ' ' && into) {
                *into += line;
            } else {
                into = nullptr;
            }
        }
        // d may carry a leading zero byte; X and Y come at the field's width.
        Bytes d = FromHex(priv), oct = FromHex(pub);
        RawKeyPair kp;
        while (d.size() > c.bytes)
            d.erase(d.begin());
        kp.d.assign(c.bytes - d.size(), 0);
        kp.d.insert(kp.d.end(), d.begin(), d.end());
        EXPECT_EQ(1 + 2 * c.field, oct.size());
        for (int half = 0; half < 2; ++half) {
            kp.xy.insert(kp.xy.end(), c.bytes - c.field, 0);
            kp.xy.insert(kp.xy.end(), oct.begin() + 1 + half * c.field,
                         oct.begin() + 1 + (half + 1) * c.field);
        }
        return kp;
    }

    std::string dir_;
};

struct KeyDeleter {
    void operator()(EcKey* k) const { EccKeyDestroy(&k); }
};

TEST_F(EcCli, EcdsaSignaturesBothWaysOnEveryCurve) {
    const Bytes msg = FromText("signed by one, checked by the other");
    Write("msg", msg);
    for (const CurveCase& c : kCurveCases) {
        if (c.type == KEY_SM2) continue;
        SCOPED_TRACE(c.name);
        const RawKeyPair kp = NewKey(c, "a");
        ASSERT_EQ(c.bytes, kp.d.size());
        EcKey* raw = nullptr;
        ASSERT_EQ(RESULT_OK, EccKeyCreate(c.type, &raw));
        std::unique_ptr<EcKey, KeyDeleter> key(raw);
        Bytes xy(2 * c.bytes), sig(2 * c.bytes);
        ASSERT_EQ(RESULT_OK, EccPublicFromPrivate(raw, kp.d.data(), xy.data()));
        EXPECT_EQ(kp.xy, xy);
        ASSERT_EQ(RESULT_OK, EccSignData(raw, kp.d.data(), HASH_SHA256, msg.data(),
                                         uint32_t(msg.size()), sig.data()));
        Write("sig", RawToDer(sig));
        EXPECT_EQ(0, Run("dgst -sha256 -verify " + Path("a_pub.pem") + " -signature " +
                         Path("sig") + " " + Path("msg")));
        ASSERT_EQ(0, Run("dgst -sha256 -sign " + Path("a.pem") + " -out " + Path("sig") + " " +
                         Path("msg")));
        EXPECT_EQ(RESULT_OK,
                  EccVerifyData(raw, kp.xy.data(), HASH_SHA256, msg.data(), uint32_t(msg.size()),
                                DerToRaw(Read("sig"), c.bytes).data()));
    }
}

TEST_F(EcCli, EcdhAgreesWithPkeyutlDerive) {
    for (const CurveCase& c : kCurveCases) {
        if (c.type == KEY_SM2) continue;
        SCOPED_TRACE(c.name);
        const RawKeyPair a = NewKey(c, "a"), b = NewKey(c, "b");
        ASSERT_EQ(0, Run("pkeyutl -derive -inkey " + Path("a.pem") + " -peerkey " +
                         Path("b_pub.pem") + " -out " + Path("out")));
        const Bytes theirs = Read("out"); // x of the shared point, field bytes
        EcKey* raw = nullptr;
        ASSERT_EQ(RESULT_OK, EccKeyCreate(c.type, &raw));
        std::unique_ptr<EcKey, KeyDeleter> key(raw);
        Bytes shared(2 * c.bytes);
        ASSERT_EQ(RESULT_OK, EccEcdh(raw, a.d.data(), b.xy.data(), shared.data()));
        EXPECT_EQ(theirs, Bytes(shared.begin() + (c.bytes - c.field), shared.begin() + c.bytes));
    }
}

// OpenSSL applies SM2's default user id only when it is named (distid).
TEST_F(EcCli, Sm2SignaturesBothWays) {
    const CurveCase& c = kCurveCases[0];
    const Bytes msg = FromText("message digest");
    Write("msg", msg);
    const RawKeyPair kp = NewKey(c, "a");
    EcKey* raw = nullptr;
    ASSERT_EQ(RESULT_OK, EccKeyCreate(KEY_SM2, &raw));
    std::unique_ptr<EcKey, KeyDeleter> key(raw);
    ASSERT_EQ(RESULT_OK, EcKeySetPrivate(raw, kp.d.data(), 1));
    Bytes sig(64);
    ASSERT_EQ(RESULT_OK, EccSignData(raw, kp.d.data(), HASH_SM3, msg.data(), uint32_t(msg.size()),
                                     sig.data()));
    Write("sig", RawToDer(sig));
    const std::string common =
        " -rawin -digest sm3 -pkeyopt distid:1234567812345678 -in " + Path("msg");
    EXPECT_EQ(0, Run("pkeyutl -verify -pubin -inkey " + Path("a_pub.pem") + common + " -sigfile " +
                     Path("sig")));
    ASSERT_EQ(0, Run("pkeyutl -sign -inkey " + Path("a.pem") + common + " -out " + Path("sig")));
    EXPECT_EQ(RESULT_OK, EccVerifyData(raw, kp.xy.data(), HASH_SM3, msg.data(),
                                       uint32_t(msg.size()), DerToRaw(Read("sig"), 32).data()));
}

} // namespace

#endif
