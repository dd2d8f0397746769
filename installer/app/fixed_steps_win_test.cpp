// The start-up browser test, the provider certificates, the install code,
// the Trusted-sites zone settings through a recording zone manager, and the
// Internet Explorer version rule.
#include "installer/app/fixed_steps.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <wincrypt.h>

#include <string>
#include <vector>

#include "installer/app/app_test_support.h"

using namespace app_test;

namespace {

// ---------------------------------------------------------------------------
// Browsers at start-up

class BrowserTest : public TempFolderTest {};

TEST_F(BrowserTest, OnlyTheExactNamesCount) {
    EXPECT_EQ(IsFirefoxOrChromeRunning(), 0);
    {
        ChildCopy upper(dir_, L"Firefox.exe", L"sleep 60000");
        ASSERT_TRUE(upper.Running());
        EXPECT_EQ(IsFirefoxOrChromeRunning(), 0) << "the names are compared with their case";
    }
    for (const wchar_t* name : {L"firefox.exe", L"chrome.exe"}) {
        ChildCopy child(dir_, name, L"sleep 60000");
        ASSERT_TRUE(child.Running());
        EXPECT_EQ(IsFirefoxOrChromeRunning(), 1);
    }
}

// ---------------------------------------------------------------------------
// Provider certificates

std::vector<BYTE> CertBytes(const wchar_t* name) {
    const std::string text = ReadFileText(ProgramFolder() + L"\\" + name);
    return std::vector<BYTE>(text.begin(), text.end());
}

// Adds the certificate to the current user's store, with a key-provider link
// to provider (none when null).
void AddWithProvider(const wchar_t* store, const std::vector<BYTE>& der, const wchar_t* provider) {
    HCERTSTORE s =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, store);
    ASSERT_NE(s, nullptr);
    PCCERT_CONTEXT added = nullptr;
    ASSERT_TRUE(CertAddEncodedCertificateToStore(s, X509_ASN_ENCODING, der.data(),
                                                 static_cast<DWORD>(der.size()),
                                                 CERT_STORE_ADD_REPLACE_EXISTING, &added));
    if (provider) {
        CRYPT_KEY_PROV_INFO info = {};
        info.pwszContainerName = const_cast<wchar_t*>(L"kt-test-container");
        info.pwszProvName = const_cast<wchar_t*>(provider);
        info.dwProvType = PROV_RSA_FULL;
        info.dwKeySpec = AT_KEYEXCHANGE;
        ASSERT_TRUE(CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
    }
    CertFreeCertificateContext(added);
    CertCloseStore(s, 0);
}

bool InStore(const wchar_t* store, const std::vector<BYTE>& der) {
    HCERTSTORE s =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, store);
    if (!s) return false;
    bool found = false;
    PCCERT_CONTEXT c = nullptr;
    while (!found && (c = CertEnumCertificatesInStore(s, c)) != nullptr)
        found =
            c->cbCertEncoded == der.size() && memcmp(c->pbCertEncoded, der.data(), der.size()) == 0;
    if (c) CertFreeCertificateContext(c);
    CertCloseStore(s, 0);
    return found;
}

HCERTSTORE OpenRegistryStore(const wchar_t* name) {
    return CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER,
                         name);
}

void RemoveFromStore(const wchar_t* store, const std::vector<BYTE>& der) {
    for (bool found = true; found;) {
        found = false;
        HCERTSTORE s = OpenRegistryStore(store);
        if (!s) return;
        PCCERT_CONTEXT c = nullptr;
        while ((c = CertEnumCertificatesInStore(s, c)) != nullptr) {
            if (c->cbCertEncoded == der.size() &&
                memcmp(c->pbCertEncoded, der.data(), der.size()) == 0) {
                found = CertDeleteCertificateFromStore(c) != 0; // frees c
                break;
            }
        }
        CertControlStore(s, 0, CERT_STORE_CTRL_COMMIT, nullptr);
        CertCloseStore(s, 0);
    }
}

TEST(ProviderCertificatesTest, OnlyTheProvidersCertificatesGoFromBothStores) {
    const std::vector<BYTE> a = CertBytes(L"kt_prov_a.cer");
    const std::vector<BYTE> b = CertBytes(L"kt_prov_b.cer");
    const std::vector<BYTE> c = CertBytes(L"kt_prov_c.cer");
    ASSERT_FALSE(a.empty());
    // Two of the provider's in MY (the walk restarts after each), one of
    // another provider and one without a link that stay; one in the named
    // store, whose name is compared without case.
    AddWithProvider(L"MY", a, L"Kt Test CSP");
    AddWithProvider(L"MY", b, L"KT TEST csp");
    AddWithProvider(L"MY", c, L"Another Provider");
    AddWithProvider(L"VeltamSM2", a, L"Kt Test CSP");
    AddWithProvider(L"VeltamSM2", b, nullptr);

    // An empty provider name removes nothing.
    EXPECT_EQ(RemoveProviderCertificates(L""), RESULT_OK);
    EXPECT_TRUE(InStore(L"MY", a));

    EXPECT_EQ(RemoveProviderCertificates(L"kt test csp"), RESULT_OK);
    EXPECT_FALSE(InStore(L"MY", a));
    EXPECT_FALSE(InStore(L"MY", b));
    EXPECT_TRUE(InStore(L"MY", c));
    EXPECT_FALSE(InStore(L"VeltamSM2", a));
    EXPECT_TRUE(InStore(L"VeltamSM2", b));
    for (const auto* der : {&a, &b, &c}) {
        RemoveFromStore(L"MY", *der);
        RemoveFromStore(L"VeltamSM2", *der);
    }
}

// ---------------------------------------------------------------------------
// Install code

const wchar_t kTestProduct[] = L"{KT-FIXED-STEPS-TEST}";

std::wstring ReadInstallCode(const wchar_t* product) {
    DualText path;
    GetUninstallKeyPath(product, &path);
    wchar_t value[300] = {};
    DWORD bytes = sizeof(value);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, path.GetWide(), L"InstallCode", RRF_RT_REG_SZ, nullptr,
                     value, &bytes) != ERROR_SUCCESS)
        return L"<none>";
    return value;
}

TEST(InstallCodeTest, WrittenUnderTheProductsKey) {
    DualText path(L"unchanged");
    GetUninstallKeyPath(L"", &path);
    EXPECT_STREQ(path.GetWide(), L"unchanged");
    GetUninstallKeyPath(kTestProduct, &path);
    EXPECT_STREQ(path.GetWide(),
                 L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\{KT-FIXED-STEPS-TEST}");

    // The key does not exist yet: its opening error.
    EXPECT_EQ(WriteInstallCode(kTestProduct, L"42"), static_cast<ResultCode>(ERROR_FILE_NOT_FOUND));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.GetWide(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    const std::wstring tooLong(MAX_PATH, L'9');
    struct Case {
        const wchar_t* code;
        const wchar_t* stored;
    } cases[] = {{L"123456", L"123456"}, {L"", L"0"}, {nullptr, L"0"}, {tooLong.c_str(), L"0"}};
    for (const Case& c : cases) {
        EXPECT_EQ(WriteInstallCode(kTestProduct, c.code), RESULT_OK);
        EXPECT_EQ(ReadInstallCode(kTestProduct), c.stored);
    }
    // No product code: nothing written, never the uninstall root itself.
    EXPECT_EQ(WriteInstallCode(L"", L"7"), RESULT_OK);
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE,
                           L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall",
                           L"InstallCode", RRF_RT_ANY, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.GetWide());
}

// ---------------------------------------------------------------------------
// Trusted-sites zone

// A zone manager that records what is asked of it.
class RecordingZoneManager : public IInternetZoneManager {
public:
    struct Call {
        DWORD zone;
        DWORD action;
        DWORD policy;
        URLZONEREG where;
    };
    std::vector<Call> policies;
    std::vector<DWORD> attributeZones;
    DWORD levelWritten = 0;
    LONG refs = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs); }
    ULONG STDMETHODCALLTYPE Release() override { return InterlockedDecrement(&refs); }
    HRESULT STDMETHODCALLTYPE GetZoneAttributes(DWORD zone, ZONEATTRIBUTES* a) override {
        attributeZones.push_back(zone);
        a->dwTemplateRecommended = 0x10500;
        a->dwTemplateCurrentLevel = 0x12000;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetZoneAttributes(DWORD, ZONEATTRIBUTES* a) override {
        levelWritten = a->dwTemplateCurrentLevel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetZoneCustomPolicy(DWORD, REFGUID, BYTE**, DWORD*,
                                                  URLZONEREG) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetZoneCustomPolicy(DWORD, REFGUID, BYTE*, DWORD,
                                                  URLZONEREG) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetZoneActionPolicy(DWORD, DWORD, BYTE*, DWORD, URLZONEREG) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetZoneActionPolicy(DWORD zone, DWORD action, BYTE* p, DWORD size,
                                                  URLZONEREG where) override {
        DWORD policy = 0xFFFFFFFF;
        if (size == sizeof(DWORD)) memcpy(&policy, p, sizeof(policy));
        policies.push_back({zone, action, policy, where});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PromptAction(DWORD, HWND, LPCWSTR, LPCWSTR, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE LogAction(DWORD, LPCWSTR, LPCWSTR, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateZoneEnumerator(DWORD*, DWORD*, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetZoneAt(DWORD, DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DestroyZoneEnumerator(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTemplatePoliciesToZone(DWORD, DWORD, DWORD) override {
        return E_NOTIMPL;
    }
};

RecordingZoneManager* g_recorder = nullptr;
HRESULT HandOutRecorder(IInternetZoneManager** out) {
    g_recorder->AddRef();
    *out = g_recorder;
    return S_OK;
}
HRESULT FailToCreate(IInternetZoneManager** out) {
    *out = nullptr;
    return REGDB_E_CLASSNOTREG;
}

TEST(TrustedZoneTest, SetsTheTemplateLevelAndTheActiveXPoliciesOfZoneTwo) {
    RecordingZoneManager recorder;
    g_recorder = &recorder;
    SetZoneManagerFactoryForTest(HandOutRecorder);
    EXPECT_EQ(ApplyTrustedZoneSettings(), 1);
    SetZoneManagerFactoryForTest(nullptr);

    DWORD sync = 0;
    DWORD bytes = sizeof(sync);
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER,
                           L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                           L"SyncMode5", RRF_RT_REG_DWORD, nullptr, &sync, &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(sync, 3u);
    EXPECT_EQ(recorder.attributeZones, std::vector<DWORD>{2});
    EXPECT_EQ(recorder.levelWritten, 0x10500u) << "current level := recommended level";
    std::vector<DWORD> actions;
    for (const RecordingZoneManager::Call& c : recorder.policies) {
        EXPECT_EQ(c.zone, 2u);
        EXPECT_EQ(c.where, URLZONEREG_DEFAULT);
        actions.push_back(c.action);
        EXPECT_EQ(c.policy, c.action == 0x2500 ? 3u : 0u);
    }
    std::vector<DWORD> expected = {0x2201, 0x1405, 0x1201, 0x1001};
    if (NeedsProtectedModeSetting()) expected.push_back(0x2500);
    EXPECT_EQ(actions, expected);
    EXPECT_EQ(recorder.refs, 1) << "the manager is released";

    SetZoneManagerFactoryForTest(FailToCreate);
    EXPECT_EQ(ApplyTrustedZoneSettings(), 0);
    SetZoneManagerFactoryForTest(nullptr);
    // The system's own manager is reached (Wine's ignores the policies).
    EXPECT_EQ(ApplyTrustedZoneSettings(), 1);
}

TEST(IeVersionTest, TheRuleOnTheVersionText) {
    struct Case {
        const char* text;
        uint32_t size; // bytes as the registry returns them; 0: strlen + 1
        int expected;
    } cases[] = {
        {"11.0.9600.19180", 0, 1},
        {"8.0.7601.17514", 0, 1},
        {"9.11.10240.0", 0, 1},
        {"6.0.2900.5512", 0, 0},
        {"7.0.5730.13", 0, 1},
        {"10", 0, 1},
        {"11.0 beta", 0, 0},
        {"", 0, 1},
        {"6.0", 81, 0},
        // Only the returned bytes count: a value stored without its NUL.
        {"6.0xx", 3, 0},
        {"11.0xx", 4, 1},
        {"5.5", 0, 0},
    };
    for (const Case& c : cases) {
        char data[100] = {};
        memcpy(data, c.text, strlen(c.text));
        const uint32_t size = c.size ? c.size : static_cast<uint32_t>(strlen(c.text) + 1);
        EXPECT_EQ(IeVersionTextIsIe7OrLater(data, size), c.expected) << c.text << " size " << size;
    }
    EXPECT_EQ(IeVersionTextIsIe7OrLater(nullptr, 4), 0);
}

} // namespace
