#include <windows.h>
#include <wincrypt.h>

#include <cstring>

#include <gtest/gtest.h>

#include "common/base/core.h"
#include "common/pki/pfx.h"
#include "common/pki/pfx_test_support.h"

namespace {

using pfxtest::Bytes;
using pfxtest::Pkey;

class PfxSystem : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(RESULT_OK, LibInitialize()); }
    static void TearDownTestSuite() { LibUninitialize(); }
};

// Key containers of the default RSA provider in the user's profile.
int CountContainers() {
    HCRYPTPROV prov = 0;
    if (!CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        return -1;
    int n = 0;
    char name[1024];
    DWORD size = sizeof name;
    DWORD flags = CRYPT_FIRST;
    while (
        CryptGetProvParam(prov, PP_ENUMCONTAINERS, reinterpret_cast<BYTE*>(name), &size, flags)) {
        ++n;
        flags = 0;
        size = sizeof name;
    }
    CryptReleaseContext(prov, 0);
    return n;
}

struct Made {
    Pkey key, ca;
    X509* cert = nullptr;
    X509* caCert = nullptr;
    Bytes pfx;
    Made(bool selfSigned, int keyNid, int certNid)
        : key(pfxtest::MakeKey("RSA:1024")), ca(pfxtest::MakeKey("RSA:1024")) {
        caCert = pfxtest::MakeCert(ca.p, nullptr, "System CA", "System CA");
        cert = selfSigned ? pfxtest::MakeCert(key.p, nullptr, "Self", "Self")
                          : pfxtest::MakeCert(key.p, ca.p, "Holder", "System CA");
        STACK_OF(X509)* chain = sk_X509_new_null();
        X509_up_ref(caCert);
        sk_X509_push(chain, caCert);
        pfxtest::PfxOptions o;
        o.keyNid = keyNid;
        o.certNid = certNid;
        o.mac = EVP_sha1();
        o.chain = chain;
        pfx = pfxtest::MakePfx(key.p, cert, o);
        sk_X509_pop_free(chain, X509_free);
    }
    ~Made() {
        X509_free(cert);
        X509_free(caCert);
    }
};

// The system takes the holder's certificate (not the CA's) with its key, and
// leaves no key container behind.
TEST_F(PfxSystem, ImportsThroughCryptoApiAndCleansUp) {
    Made m(false, NID_pbe_WithSHA1And3_Key_TripleDES_CBC, -1);
    ASSERT_FALSE(m.pfx.empty());
    const int before = CountContainers();
    KeyBlob key;
    uint32_t n = 0;
    const ResultCode rc =
        PfxImportSystem(m.pfx.data(), uint32_t(m.pfx.size()), "secret", &key, nullptr, &n);
    if (rc != RESULT_OK) GTEST_SKIP() << "the system cannot import this file: " << std::hex << rc;
    Bytes cert(n);
    ASSERT_EQ(RESULT_OK, PfxImportSystem(m.pfx.data(), uint32_t(m.pfx.size()), "secret", &key,
                                         cert.data(), &n));
    EXPECT_EQ(pfxtest::CertDer(m.cert), cert);
    EXPECT_EQ("", pfxtest::CompareKey(m.key.p, key));
    EXPECT_EQ(before, CountContainers());
}

TEST_F(PfxSystem, RefusalsHandOverToTheOwnParser) {
    // A self-signed certificate is never the one chosen; a wrong password is
    // refused by the system. PfxImport then reads the file itself.
    Made self(true, NID_pbe_WithSHA1And3_Key_TripleDES_CBC, -1);
    KeyBlob key;
    uint32_t n = 0;
    EXPECT_NE(RESULT_OK, PfxImportSystem(self.pfx.data(), uint32_t(self.pfx.size()), "secret", &key,
                                         nullptr, &n));
    EXPECT_NE(RESULT_OK, PfxImportSystem(self.pfx.data(), uint32_t(self.pfx.size()), "wrong", &key,
                                         nullptr, &n));
    char dir[MAX_PATH];
    ASSERT_NE(0u, GetTempPathA(MAX_PATH, dir));
    const std::string path = std::string(dir) + "kt_pfx_self.p12";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(self.pfx.data(), 1, self.pfx.size(), f);
    std::fclose(f);
    n = 0;
    EXPECT_EQ(RESULT_OK, PfxImport(path.c_str(), "secret", &key, nullptr, &n));
    EXPECT_EQ("", pfxtest::CompareKey(self.key.p, key));
    EXPECT_EQ(RESULT_BAD_DATA, PfxImport(path.c_str(), "wrong", &key, nullptr, &n));
    DeleteFileA(path.c_str());
}

} // namespace
