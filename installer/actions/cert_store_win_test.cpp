// The certificate functions and the RegCertFile and UnRegCert actions over
// small scripts: each store of the name table read back through the registry
// keys the system writes, replacing an equal certificate, refused files, the
// key-provider link, and the removal filters over certificates linked to
// several providers, containers and key specs.
#include "installer/actions/cert_store.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <wincrypt.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/base/core.h"
#include "installer/actions/cert_store_internal.h"
#include "installer/actions/cert_test_support.h"
#include "installer/actions/registry_test_util.h"

namespace {

using kt_test::ActionScript;
using kt_test::Narrow;
using namespace kt_cert_test;

// The walk's own key-type reader is the library's certificate parser (the
// program has the library started, which the curve keys need).
TEST(CertKeyTypeTest, TheLibrarysParserTellsEachKeyType) {
    ASSERT_EQ(LibInitialize(), RESULT_OK);
    const struct {
        const wchar_t* cert;
        uint32_t type;
    } cases[] = {{L"rsa_a", CERT_KEY_TYPE_RSA}, {L"sm2_a", CERT_KEY_TYPE_SM2}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> der = ReadDer(c.cert);
        ASSERT_FALSE(der.empty());
        uint32_t type = 0;
        EXPECT_EQ(CertKeyTypeFromParser(der.data(), static_cast<uint32_t>(der.size()), &type),
                  RESULT_OK);
        EXPECT_EQ(type, c.type) << Narrow(c.cert);
    }
    // An ECDSA key is neither, so a filter naming RSA or SM2 leaves it.
    const std::vector<uint8_t> ec = ReadDer(L"ec_a");
    uint32_t type = 0;
    EXPECT_EQ(CertKeyTypeFromParser(ec.data(), static_cast<uint32_t>(ec.size()), &type), RESULT_OK);
    EXPECT_NE(type, CERT_KEY_TYPE_RSA);
    EXPECT_NE(type, CERT_KEY_TYPE_SM2);
    // Cut short, it does not parse (and nothing past the length is read).
    const std::vector<uint8_t> rsa = ReadDer(L"rsa_a");
    EXPECT_NE(CertKeyTypeFromParser(rsa.data(), static_cast<uint32_t>(rsa.size() - 1), &type),
              RESULT_OK);
    LibUninitialize();
}

const char kTemplates[] = "<RegCertFile><en_us>Add $[src] to $[store]</en_us></RegCertFile>"
                          "<UnRegCert><en_us>Clean $[store] of $[src]</en_us></UnRegCert>";

ResultCode RunStep(const ActionScript& script, int step) {
    std::unique_ptr<SetupAction> action;
    ConfigNode* node = script.Step(step);
    const std::string element = node ? node->GetName() : "";
    if (element == "RegCertFile") action.reset(new RegCertFileAction(node));
    if (element == "UnRegCert") action.reset(new UnRegCertAction(node));
    if (!action) {
        ADD_FAILURE() << "no certificate action at step " << step;
        return RESULT_FAILED;
    }
    return action->Execute(nullptr);
}

std::string Describe(const ActionScript& script, int step, ResultCode* rc) {
    std::unique_ptr<SetupAction> action;
    ConfigNode* node = script.Step(step);
    const std::string element = node ? node->GetName() : "";
    if (element == "RegCertFile") action.reset(new RegCertFileAction(node));
    if (element == "UnRegCert") action.reset(new UnRegCertAction(node));
    DualText out;
    *rc = action ? action->Describe(script.Descriptions(), nullptr, &out) : RESULT_FAILED;
    return out.GetAnsi();
}

std::string RegCertFileElement(const std::wstring& file, const char* store) {
    std::string element = "<RegCertFile Src=\"" + Narrow(DataPath(file)) + "\"";
    if (store) element += std::string(" StoreName=\"") + store + "\"";
    return element + "/>";
}

// ---------------------------------------------------------------------------
// RegCertFile and the store table

TEST(RegCertFileAction, EachStoreOfTheTable) {
    const std::vector<uint8_t> der = ReadDer(L"rsa_a");
    StoreCleanup cleanup({der});
    TestStore custom(L"custom");
    struct Case {
        const char* storeName; // null: no attribute
        HKEY root;
        const wchar_t* keyStore;
    } cases[] = {
        {nullptr, HKEY_CURRENT_USER, L"MY"},     {"my", HKEY_CURRENT_USER, L"MY"},
        {"root", HKEY_LOCAL_MACHINE, L"ROOT"},   {"ROOT", HKEY_LOCAL_MACHINE, L"ROOT"},
        {"Trust", HKEY_LOCAL_MACHINE, L"TRUST"}, {"cA", HKEY_LOCAL_MACHINE, L"CA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storeName ? c.storeName : "(absent)");
        StoreCleanup each({der});
        ActionScript script(kTemplates, RegCertFileElement(L"rsa_a.cer", c.storeName));
        ASSERT_EQ(RunStep(script, 0), RESULT_OK);
        const std::wstring key = CertKey(c.keyStore, der);
        EXPECT_TRUE(kt_test::KeyExists(c.root, key, kt_test::kView32));
        // Certificate stores are shared between the registry views.
        EXPECT_TRUE(kt_test::KeyExists(c.root, key, kt_test::kView64));
        DWORD type = 0;
        std::vector<uint8_t> blob;
        EXPECT_TRUE(kt_test::ReadValue(c.root, key, L"Blob", kt_test::kView32, &type, &blob));
        // Only the store the name chooses got it.
        const HKEY other = c.root == HKEY_CURRENT_USER ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        EXPECT_FALSE(kt_test::KeyExists(other, key, kt_test::kView32));
    }
    // A name outside the table makes a store of the current user.
    ActionScript script(kTemplates, RegCertFileElement(L"rsa_a.cer", custom.Narrow().c_str()));
    ASSERT_EQ(RunStep(script, 0), RESULT_OK);
    EXPECT_TRUE(
        kt_test::KeyExists(HKEY_CURRENT_USER, CertKey(custom.Name(), der), kt_test::kView32));
    EXPECT_EQ(CountInStore(CERT_SYSTEM_STORE_CURRENT_USER, custom.Name(), der), 1);
}

TEST(RegCertFileAction, AddedTwiceLeavesOneCopy) {
    const std::vector<uint8_t> der = ReadDer(L"rsa_b");
    StoreCleanup cleanup({der});
    ActionScript script(kTemplates, RegCertFileElement(L"rsa_b.cer", "ROOT") +
                                        RegCertFileElement(L"rsa_b.cer", "root"));
    ASSERT_EQ(RunStep(script, 0), RESULT_OK);
    ASSERT_EQ(RunStep(script, 1), RESULT_OK);
    EXPECT_EQ(CountInStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT", der), 1);
}

TEST(RegCertFileAction, RefusedFiles) {
    const std::vector<uint8_t> der = ReadDer(L"rsa_a");
    StoreCleanup cleanup({der});
    kt_test::ScratchFolder folder(L"certs_refused");
    struct Case {
        const char* fault;
        std::string element;
        ResultCode rc; // 0: any failure (the system's decoding error)
    } cases[] = {
        {"a PEM file accepted", RegCertFileElement(L"rsa_a.pem", nullptr), 0},
        {"an empty file not refused as bad data", RegCertFileElement(L"empty.cer", nullptr),
         RESULT_BAD_DATA},
        {"a missing file not reported as not found",
         "<RegCertFile Src=\"" + Narrow(folder.Path()) + "\\none.cer\"/>", ERROR_FILE_NOT_FOUND},
        {"a missing Src not reported by the reader's code", "<RegCertFile StoreName=\"MY\"/>",
         RESULT_ATTRIBUTE_NOT_FOUND},
        {"an empty Src accepted", "<RegCertFile Src=\"\"/>", RESULT_INVALID_ARGUMENT},
        {"an empty StoreName taken as MY", RegCertFileElement(L"rsa_a.cer", ""),
         RESULT_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ActionScript script(kTemplates, c.element);
        const ResultCode rc = RunStep(script, 0);
        if (c.rc == 0) {
            EXPECT_NE(rc, RESULT_OK);
        } else {
            EXPECT_EQ(rc, c.rc);
        }
    }
    // None of them added the certificate.
    EXPECT_EQ(CountInStore(CERT_SYSTEM_STORE_CURRENT_USER, L"MY", der), 0);
}

TEST(RegCertFileAction, Describe) {
    ActionScript script(kTemplates, RegCertFileElement(L"rsa_a.cer", nullptr) +
                                        RegCertFileElement(L"rsa_a.cer", "ROOT") +
                                        RegCertFileElement(L"rsa_a.cer", ""));
    ResultCode rc = RESULT_FAILED;
    EXPECT_EQ(Describe(script, 0, &rc), "Add " + Narrow(DataPath(L"rsa_a.cer")) + " to MY");
    EXPECT_EQ(rc, RESULT_OK);
    EXPECT_EQ(Describe(script, 1, &rc), "Add " + Narrow(DataPath(L"rsa_a.cer")) + " to ROOT");
    EXPECT_EQ(rc, RESULT_OK);
    Describe(script, 2, &rc);
    EXPECT_EQ(rc, RESULT_INVALID_ARGUMENT);
    ActionScript bare("", RegCertFileElement(L"rsa_a.cer", nullptr));
    Describe(bare, 0, &rc);
    EXPECT_EQ(rc, RESULT_DESCRIPTION_NOT_FOUND);
}

// ---------------------------------------------------------------------------
// AddCertificate and the key-provider link

TEST(AddCertificate, KeyLinkReadBack) {
    TestStore store(L"link");
    const std::vector<uint8_t> der = ReadDer(L"rsa_c");
    ASSERT_EQ(AddCertificate(der.data(), static_cast<uint32_t>(der.size()), AT_SIGNATURE,
                             L"Kt Test CSP", L"container 1", store.Name().c_str()),
              RESULT_OK);
    HCERTSTORE h = OpenStore(CERT_SYSTEM_STORE_CURRENT_USER, store.Name());
    ASSERT_NE(h, nullptr);
    PCCERT_CONTEXT c = CertEnumCertificatesInStore(h, nullptr);
    ASSERT_NE(c, nullptr);
    DWORD size = 0;
    ASSERT_TRUE(CertGetCertificateContextProperty(c, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size));
    std::vector<uint64_t> storage(size / 8 + 1);
    ASSERT_TRUE(
        CertGetCertificateContextProperty(c, CERT_KEY_PROV_INFO_PROP_ID, storage.data(), &size));
    const CRYPT_KEY_PROV_INFO* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(storage.data());
    EXPECT_STREQ(info->pwszProvName, L"Kt Test CSP");
    EXPECT_STREQ(info->pwszContainerName, L"container 1");
    EXPECT_EQ(info->dwProvType, static_cast<DWORD>(PROV_RSA_FULL));
    EXPECT_EQ(info->dwFlags, 0u);
    EXPECT_EQ(info->cProvParam, 0u);
    EXPECT_EQ(info->dwKeySpec, static_cast<DWORD>(AT_SIGNATURE));
    CertFreeCertificateContext(c);
    CertCloseStore(h, CERT_CLOSE_STORE_FORCE_FLAG);
}

TEST(AddCertificate, RefusedArguments) {
    const std::vector<uint8_t> der = ReadDer(L"rsa_c");
    const uint8_t junk[] = {0x30, 0x03, 0x02, 0x01, 0x00};
    EXPECT_EQ(AddCertificate(nullptr, 10, 0, nullptr, nullptr, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(AddCertificate(der.data(), 0, 0, nullptr, nullptr, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_NE(AddCertificate(junk, sizeof(junk), 0, nullptr, nullptr, nullptr), RESULT_OK);
    EXPECT_EQ(AddCertificateFile(nullptr, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(AddCertificateFile(L"", nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(AddCertificateFileA(nullptr, "MY"), RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(RemoveCertificatesA(1, 1, nullptr, "", "MY"), RESULT_OUT_OF_MEMORY);
}

TEST(AddCertificate, AnsiTwins) {
    TestStore store(L"ansi");
    const std::vector<uint8_t> der = ReadDer(L"rsa_d");
    ASSERT_EQ(AddCertificateA(der.data(), static_cast<uint32_t>(der.size()), AT_KEYEXCHANGE,
                              "Kt Test CSP", "c", store.Narrow().c_str()),
              RESULT_OK);
    EXPECT_EQ(CountInStore(CERT_SYSTEM_STORE_CURRENT_USER, store.Name(), der), 1);
    EXPECT_EQ(RemoveCertificatesA(CERT_MASK_RSA, CERT_MASK_KEYEXCHANGE, "kt test csp", "C",
                                  store.Narrow().c_str()),
              RESULT_OK);
    EXPECT_EQ(CountInStore(CERT_SYSTEM_STORE_CURRENT_USER, store.Name(), der), 0);
    const std::string path = Narrow(DataPath(L"rsa_d.cer"));
    EXPECT_EQ(AddCertificateFileA(path.c_str(), store.Narrow().c_str()), RESULT_OK);
    EXPECT_EQ(CountInStore(CERT_SYSTEM_STORE_CURRENT_USER, store.Name(), der), 1);
}

// ---------------------------------------------------------------------------
// UnRegCert and RemoveCertificates

// The key types the parser reports, read here from the certificate's subject
// key algorithm: the SM2 curve gives SM2, other curves ECDSA (3). Listed
// certificates fail to parse.
std::set<std::vector<uint8_t>> g_unparsable;

ResultCode TestKeyType(const uint8_t* der, uint32_t length, uint32_t* keyType) {
    if (g_unparsable.count(std::vector<uint8_t>(der, der + length))) return RESULT_BAD_DATA;
    PCCERT_CONTEXT c = CertCreateCertificateContext(X509_ASN_ENCODING, der, length);
    if (!c) return RESULT_BAD_DATA;
    const CERT_PUBLIC_KEY_INFO& key = c->pCertInfo->SubjectPublicKeyInfo;
    static const BYTE kSm2Curve[] = {0x06, 0x08, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D};
    if (strcmp(key.Algorithm.pszObjId, szOID_RSA_RSA) == 0) {
        *keyType = CERT_KEY_TYPE_RSA;
    } else if (key.Algorithm.Parameters.cbData == sizeof(kSm2Curve) &&
               memcmp(key.Algorithm.Parameters.pbData, kSm2Curve, sizeof(kSm2Curve)) == 0) {
        *keyType = CERT_KEY_TYPE_SM2;
    } else {
        *keyType = 3;
    }
    CertFreeCertificateContext(c);
    return RESULT_OK;
}

// Deletions of listed certificates fail (the context is freed, as the
// system's deletion does); every attempt is counted.
std::set<std::vector<uint8_t>> g_undeletable;
std::vector<std::vector<uint8_t>> g_deleteCalls;

BOOL WINAPI TestDelete(PCCERT_CONTEXT c) {
    std::vector<uint8_t> der(c->pbCertEncoded, c->pbCertEncoded + c->cbCertEncoded);
    g_deleteCalls.push_back(der);
    if (g_undeletable.count(der)) {
        CertFreeCertificateContext(c);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return CertDeleteCertificateFromStore(c);
}

class WalkDoubles {
public:
    WalkDoubles() : before_(SetCertWalkSteps({TestKeyType, TestDelete})) {
        g_unparsable.clear();
        g_undeletable.clear();
        g_deleteCalls.clear();
    }
    ~WalkDoubles() { SetCertWalkSteps(before_); }

private:
    CertWalkSteps before_;
};

struct LinkedCert {
    const wchar_t* name;
    const wchar_t* provider; // null: none in the link
    const wchar_t* container;
    uint32_t keySpec;
    bool linked;
};

const uint32_t kCngKeySpec = 0xFFFFFFFF; // a key held by a CNG provider

const LinkedCert kLinked[] = {
    {L"rsa_a", L"Kt Test CSP", L"c1", AT_KEYEXCHANGE, true},
    {L"rsa_b", L"Kt Test CSP", L"c2", AT_SIGNATURE, true},
    {L"rsa_c", L"Other CSP", L"c1", AT_KEYEXCHANGE, true},
    {L"sm2_a", L"Kt Test CSP", L"c3", AT_SIGNATURE, true},
    {L"ec_a", L"Kt Test CSP", L"c4", AT_SIGNATURE, true},
    {L"rsa_d", L"Kt Test CSP", L"c5", kCngKeySpec, true},
    {L"rsa_e", nullptr, nullptr, 0, false},
    {L"sm2_b", L"KT TEST CSP", L"C1", AT_KEYEXCHANGE, true},
    {L"rsa_f", nullptr, L"c6", AT_KEYEXCHANGE, true},
};

// Fills the store with the linked certificates.
void FillStore(const TestStore& store) {
    store.Remove();
    for (const LinkedCert& cert : kLinked) {
        const std::vector<uint8_t> der = ReadDer(cert.name);
        ASSERT_EQ(AddCertificate(der.data(), static_cast<uint32_t>(der.size()), cert.keySpec,
                                 cert.provider, cert.container, store.Name().c_str()),
                  RESULT_OK)
            << Narrow(cert.name);
    }
}

// The names of kLinked that the store no longer holds, joined by blanks.
std::string Deleted(const TestStore& store) {
    std::string gone;
    for (const LinkedCert& cert : kLinked) {
        if (CountInStore(CERT_SYSTEM_STORE_CURRENT_USER, store.Name(), ReadDer(cert.name)) == 0)
            gone += (gone.empty() ? "" : " ") + Narrow(cert.name);
    }
    return gone;
}

TEST(UnRegCertAction, Filters) {
    WalkDoubles doubles;
    TestStore store(L"filters");
    struct Case {
        const char* fault;
        const char* attributes; // besides StoreName
        const wchar_t* unparsable;
        const char* deleted;
    } cases[] = {
        {"the container or another provider not ignored, or an ECDSA, SM2 or CNG key taken",
         "CertType=\"RSA\" KeySpec=\"KEYEXCHANGE|SIGNATURE\" CspName=\"Kt Test CSP\"", nullptr,
         "rsa_a rsa_b"},
        {"the provider compared with case",
         "CertType=\"RSA|SM2\" KeySpec=\"KEYEXCHANGE|SIGNATURE\" CspName=\"kt test csp\"", nullptr,
         "rsa_a rsa_b sm2_a sm2_b"},
        {"the key spec filter not applied", "CertType=\"SM2\" KeySpec=\"SIGNATURE\"", nullptr,
         "sm2_a"},
        {"the container compared with case",
         "CertType=\"RSA\" KeySpec=\"KEYEXCHANGE\" CntName=\"C1\"", nullptr, "rsa_a rsa_c"},
        {"empty filters not taken as none",
         "CertType=\"SM2 RSA\" KeySpec=\"SIGNATURE KEYEXCHANGE\" CspName=\"\" CntName=\"\"",
         nullptr, "rsa_a rsa_b rsa_c sm2_a sm2_b rsa_f"},
        {"a lower-case type named a key type",
         "CertType=\"rsa|sm2\" KeySpec=\"KEYEXCHANGE|SIGNATURE\"", nullptr, ""},
        {"a lower-case key spec named a key spec", "CertType=\"RSA|SM2\" KeySpec=\"signature\"",
         nullptr, ""},
        {"a link without a provider matched a provider filter",
         "CertType=\"RSA\" KeySpec=\"KEYEXCHANGE\" CspName=\"Kt Test CSP\" CntName=\"c6\"", nullptr,
         ""},
        {"an unknown container matched",
         "CertType=\"RSA|SM2\" KeySpec=\"KEYEXCHANGE|SIGNATURE\" CntName=\"c9\"", nullptr, ""},
        {"a certificate that does not parse not counted as RSA",
         "CertType=\"RSA\" KeySpec=\"SIGNATURE\" CntName=\"c4\"", L"ec_a", "ec_a"},
        {"an ECDSA key taken for RSA", "CertType=\"RSA\" KeySpec=\"SIGNATURE\" CntName=\"c4\"",
         nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        FillStore(store);
        g_unparsable.clear();
        if (c.unparsable) g_unparsable.insert(ReadDer(c.unparsable));
        ActionScript script(kTemplates, "<UnRegCert StoreName=\"" + store.Narrow() + "\" " +
                                            c.attributes + "/>");
        EXPECT_EQ(RunStep(script, 0), RESULT_OK);
        EXPECT_EQ(Deleted(store), c.deleted);
    }
}

TEST(UnRegCertAction, FailedDeletionDoesNotStopTheWalk) {
    WalkDoubles doubles;
    TestStore store(L"faildelete");
    FillStore(store);
    const std::vector<uint8_t> stuck = ReadDer(L"rsa_a");
    g_undeletable.insert(stuck);
    ActionScript script(kTemplates, "<UnRegCert StoreName=\"" + store.Narrow() +
                                        "\" CertType=\"RSA\" KeySpec=\"KEYEXCHANGE|SIGNATURE\" "
                                        "CspName=\"Kt Test CSP\"/>");
    // A failed deletion does not fail the action.
    EXPECT_EQ(RunStep(script, 0), RESULT_OK);
    EXPECT_EQ(Deleted(store), "rsa_b");
    // The certificate that could not go was tried once, the other one once.
    ASSERT_EQ(g_deleteCalls.size(), 2u);
    int stuckCalls = 0;
    for (const std::vector<uint8_t>& der : g_deleteCalls)
        stuckCalls += der == stuck ? 1 : 0;
    EXPECT_EQ(stuckCalls, 1);
}

TEST(UnRegCertAction, ReachesTheMachineStore) {
    WalkDoubles doubles;
    const std::vector<uint8_t> der = ReadDer(L"rsa_e");
    StoreCleanup cleanup({der});
    ASSERT_EQ(AddCertificate(der.data(), static_cast<uint32_t>(der.size()), AT_KEYEXCHANGE,
                             L"Kt Test CSP", L"root key", L"ROOT"),
              RESULT_OK);
    const std::wstring key = CertKey(L"ROOT", der);
    ASSERT_TRUE(kt_test::KeyExists(HKEY_LOCAL_MACHINE, key, kt_test::kView32));
    ActionScript script(kTemplates, "<UnRegCert StoreName=\"root\" CertType=\"RSA\" "
                                    "KeySpec=\"KEYEXCHANGE\" CspName=\"Kt Test CSP\"/>");
    EXPECT_EQ(RunStep(script, 0), RESULT_OK);
    EXPECT_FALSE(kt_test::KeyExists(HKEY_LOCAL_MACHINE, key, kt_test::kView32));
    EXPECT_FALSE(kt_test::KeyExists(HKEY_LOCAL_MACHINE, key, kt_test::kView64));
}

TEST(UnRegCertAction, ParseAndDescribe) {
    ActionScript script(kTemplates,
                        "<UnRegCert StoreName=\"MY\" CertType=\"RSA\" KeySpec=\"SIGNATURE\"/>"
                        "<UnRegCert CertType=\"RSA\" KeySpec=\"SIGNATURE\"/>"
                        "<UnRegCert StoreName=\"MY\" CertType=\"\" KeySpec=\"SIGNATURE\"/>"
                        "<UnRegCert StoreName=\"MY\" CertType=\"RSA\"/>"
                        "<UnRegCert StoreName=\"\" CertType=\"RSA\" KeySpec=\"SIGNATURE\"/>");
    struct Case {
        const char* fault;
        ResultCode rc;
        const char* text;
    } cases[] = {
        {"the placeholders not filled", RESULT_OK, "Clean MY of RSA"},
        {"a missing StoreName not reported by the reader's code", RESULT_ATTRIBUTE_NOT_FOUND, ""},
        {"an empty CertType accepted", RESULT_INVALID_ARGUMENT, ""},
        {"a missing KeySpec not reported by the reader's code", RESULT_ATTRIBUTE_NOT_FOUND, ""},
        {"an empty StoreName accepted", RESULT_INVALID_ARGUMENT, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].fault);
        ResultCode rc = RESULT_FAILED;
        EXPECT_EQ(Describe(script, static_cast<int>(i), &rc), cases[i].text);
        EXPECT_EQ(rc, cases[i].rc);
        if (i > 0) {
            EXPECT_EQ(RunStep(script, static_cast<int>(i)), cases[i].rc);
        }
    }
}

} // namespace
