// The trusted-site mapping and the AddTrustedSite and DelTrustedSite actions
// over a double of the security manager (the system's one maps nothing under
// Wine). The double records each call and keeps its mappings where the system
// keeps them, under the user's ZoneMap\Domains key; it refuses plain http://
// sites while the zone requires verification, as the system does.
#include "installer/actions/trusted_site.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>
#include <urlmon.h>

#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "installer/actions/registry_test_util.h"
#include "installer/actions/trusted_site_internal.h"

namespace {

using kt_test::ActionScript;

const char kTemplates[] = "<AddTrustedSite><en_us>Trust $[url]</en_us></AddTrustedSite>"
                          "<DelTrustedSite><en_us>Distrust $[url]</en_us></DelTrustedSite>";

const wchar_t kSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const wchar_t kDomains[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Domains";
const wchar_t kTestDomain[] = L"kt-example.test";

std::wstring DomainsKey() { return std::wstring(kDomains) + L"\\" + kTestDomain; }

DWORD ReadDword(const std::wstring& key, const wchar_t* name, bool* found) {
    DWORD type = 0;
    std::vector<uint8_t> bytes;
    *found = kt_test::ReadValue(HKEY_CURRENT_USER, key, name, 0, &type, &bytes) &&
             type == REG_DWORD && bytes.size() == 4;
    DWORD value = 0;
    if (*found) memcpy(&value, bytes.data(), 4);
    return value;
}

void WriteDword(const std::wstring& key, const wchar_t* name, DWORD value) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(h);
}

struct MappingCall {
    DWORD zone;
    std::wstring url;
    DWORD flags;
    bool comReady; // COM was initialised on the calling thread
};

// The double of the security manager. Mappings: Domains\<domain>\<host part>,
// value <scheme> = zone, as the system writes them.
class FakeSecurityManager : public IInternetSecurityManager {
public:
    std::vector<MappingCall> calls;
    LONG references = 0;
    int made = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IInternetSecurityManager) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE SetSecuritySite(IInternetSecurityMgrSite*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetSecuritySite(IInternetSecurityMgrSite**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE MapUrlToZone(LPCWSTR, DWORD*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSecurityId(LPCWSTR, BYTE*, DWORD*, DWORD_PTR) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ProcessUrlAction(LPCWSTR, DWORD, BYTE*, DWORD, BYTE*, DWORD, DWORD,
                                               DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE QueryCustomPolicy(LPCWSTR, REFGUID, BYTE**, DWORD*, BYTE*, DWORD,
                                                DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetZoneMappings(DWORD, IEnumString**, DWORD) override {
        return E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE SetZoneMapping(DWORD zone, LPCWSTR pattern, DWORD flags) override {
        const HRESULT probe = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (SUCCEEDED(probe)) CoUninitialize();
        calls.push_back({zone, pattern ? pattern : L"", flags, probe == S_FALSE});
        const std::wstring url = pattern ? pattern : L"";
        const size_t colon = url.find(L"://");
        if (colon == std::wstring::npos || colon == 0 || zone != URLZONE_TRUSTED)
            return E_INVALIDARG;
        const std::wstring scheme = url.substr(0, colon);
        const std::wstring host = url.substr(colon + 3);
        // The last two labels name the domain, the rest the key below it.
        size_t dot = host.rfind(L'.');
        dot =
            dot == std::wstring::npos || dot == 0 ? std::wstring::npos : host.rfind(L'.', dot - 1);
        const std::wstring domain = dot == std::wstring::npos ? host : host.substr(dot + 1);
        std::wstring key = std::wstring(kDomains) + L"\\" + domain;
        if (dot != std::wstring::npos) key += L"\\" + host.substr(0, dot);
        bool found = false;
        ReadDword(key, scheme.c_str(), &found);
        if (flags == SZM_CREATE) {
            bool zoneFound = false;
            const DWORD zoneFlags =
                ReadDword(std::wstring(kSettings) + L"\\Zones\\2", L"Flags", &zoneFound);
            if ((zoneFlags & ZAFLAGS_REQUIRE_VERIFICATION) && scheme != L"https")
                return E_ACCESSDENIED;
            if (found) return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
            WriteDword(key, scheme.c_str(), zone);
            return S_OK;
        }
        if (flags == SZM_DELETE) {
            if (!found) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            HKEY h = nullptr;
            RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &h);
            RegDeleteValueW(h, scheme.c_str());
            RegCloseKey(h);
            return S_OK;
        }
        return E_INVALIDARG;
    }
};

FakeSecurityManager* g_fake = nullptr;
HRESULT g_makeResult = S_OK;

HRESULT MakeFake(IInternetSecurityManager** out) {
    if (g_makeResult != S_OK) {
        *out = nullptr;
        return g_makeResult;
    }
    ++g_fake->made;
    g_fake->AddRef();
    *out = g_fake;
    return S_OK;
}

// The double in place of the system's manager, the test domain's mappings
// removed and the zone's flags kept, for one test.
class FakeManagerScope {
public:
    FakeManagerScope() : before_(SetSecurityManagerMaker(MakeFake)) {
        g_fake = &fake_;
        g_makeResult = S_OK;
        RemoveDomain();
        flags_ = ReadDword(ZoneKey(), L"Flags", &hadFlags_);
    }
    ~FakeManagerScope() {
        SetSecurityManagerMaker(before_);
        g_fake = nullptr;
        g_makeResult = S_OK;
        RemoveDomain();
        if (hadFlags_) {
            WriteDword(ZoneKey(), L"Flags", flags_);
        } else {
            HKEY h = nullptr;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, ZoneKey().c_str(), 0, KEY_ALL_ACCESS, &h) ==
                ERROR_SUCCESS) {
                RegDeleteValueW(h, L"Flags");
                RegCloseKey(h);
            }
        }
    }
    FakeSecurityManager& Fake() { return fake_; }
    static std::wstring ZoneKey() { return std::wstring(kSettings) + L"\\Zones\\2"; }

private:
    static void RemoveDomain() {
        HKEY h = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kDomains, 0, KEY_ALL_ACCESS, &h) == ERROR_SUCCESS) {
            RegDeleteTreeW(h, kTestDomain);
            RegCloseKey(h);
        }
    }
    FakeSecurityManager fake_;
    SecurityManagerMaker before_;
    DWORD flags_ = 0;
    bool hadFlags_ = false;
};

ResultCode RunStep(const ActionScript& script, int step) {
    std::unique_ptr<SetupAction> action;
    ConfigNode* node = script.Step(step);
    const std::string element = node ? node->GetName() : "";
    if (element == "AddTrustedSite") action.reset(new AddTrustedSiteAction(node));
    if (element == "DelTrustedSite") action.reset(new DelTrustedSiteAction(node));
    if (!action) {
        ADD_FAILURE() << "no trusted-site action at step " << step;
        return RESULT_FAILED;
    }
    return action->Execute(nullptr);
}

// Whether the double holds the mapping, as read from the registry.
bool Mapped(const wchar_t* sub, const wchar_t* scheme) {
    bool found = false;
    std::wstring key = DomainsKey();
    if (sub) key += std::wstring(L"\\") + sub;
    const DWORD zone = ReadDword(key, scheme, &found);
    return found && zone == URLZONE_TRUSTED;
}

TEST(TrustedSiteActions, AddAndDelete) {
    FakeManagerScope scope;
    // The zone without the verification requirement (it has it by default).
    WriteDword(FakeManagerScope::ZoneKey(), L"Flags", 0x43);
    ActionScript script(kTemplates, "<AddTrustedSite Url=\"https://www.kt-example.test\"/>"
                                    "<AddTrustedSite Url=\"https://www.kt-example.test\"/>"
                                    "<AddTrustedSite Url=\"http://kt-example.test\"/>"
                                    "<AddTrustedSite Url=\"not a url\"/>"
                                    "<DelTrustedSite Url=\"https://www.kt-example.test\"/>"
                                    "<DelTrustedSite Url=\"https://www.kt-example.test\"/>"
                                    "<AddTrustedSite Url=\"\"/>"
                                    "<DelTrustedSite/>");
    struct Case {
        const char* fault;
        ResultCode rc;
        bool wwwMapped;
        bool plainMapped;
    } cases[] = {
        {"a new site not added", RESULT_OK, true, false},
        {"a site already trusted reported as a failure", RESULT_OK, true, false},
        {"a plain site refused while the zone does not require verification", RESULT_OK, true,
         true},
        {"the manager's refusal not passed on", static_cast<ResultCode>(E_INVALIDARG), true, true},
        {"the site not removed", RESULT_OK, false, true},
        {"the manager's result for a missing site changed",
         static_cast<ResultCode>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), false, true},
        {"an empty Url accepted", RESULT_INVALID_ARGUMENT, false, true},
        {"a missing Url not reported by the reader's code", RESULT_ATTRIBUTE_NOT_FOUND, false,
         true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].fault);
        EXPECT_EQ(RunStep(script, static_cast<int>(i)), cases[i].rc);
        EXPECT_EQ(Mapped(L"www", L"https"), cases[i].wwwMapped);
        EXPECT_EQ(Mapped(nullptr, L"http"), cases[i].plainMapped);
    }
    // Each call reached the Trusted-sites zone with the URL unchanged, with
    // COM initialised, and every manager made was released.
    const FakeSecurityManager& fake = scope.Fake();
    ASSERT_EQ(fake.calls.size(), 6u);
    const DWORD flags[] = {SZM_CREATE, SZM_CREATE, SZM_CREATE, SZM_CREATE, SZM_DELETE, SZM_DELETE};
    const wchar_t* urls[] = {L"https://www.kt-example.test", L"https://www.kt-example.test",
                             L"http://kt-example.test",      L"not a url",
                             L"https://www.kt-example.test", L"https://www.kt-example.test"};
    for (size_t i = 0; i < fake.calls.size(); ++i) {
        EXPECT_EQ(fake.calls[i].zone, static_cast<DWORD>(URLZONE_TRUSTED)) << i;
        EXPECT_EQ(fake.calls[i].url, urls[i]) << i;
        EXPECT_EQ(fake.calls[i].flags, flags[i]) << i;
        EXPECT_TRUE(fake.calls[i].comReady) << i;
    }
    EXPECT_EQ(fake.made, 6);
    EXPECT_EQ(fake.references, 0);
}

// A zone that requires verification keeps requiring it: a plain http:// site
// is refused and the zone's flags are as they were.
TEST(TrustedSiteActions, ZoneThatRequiresVerification) {
    FakeManagerScope scope;
    const DWORD flags = 0x43 | ZAFLAGS_REQUIRE_VERIFICATION;
    WriteDword(FakeManagerScope::ZoneKey(), L"Flags", flags);
    ActionScript script(kTemplates, "<AddTrustedSite Url=\"http://kt-example.test\"/>"
                                    "<AddTrustedSite Url=\"https://kt-example.test\"/>");
    EXPECT_EQ(RunStep(script, 0), static_cast<ResultCode>(E_ACCESSDENIED));
    EXPECT_FALSE(Mapped(nullptr, L"http"));
    EXPECT_EQ(RunStep(script, 1), RESULT_OK);
    EXPECT_TRUE(Mapped(nullptr, L"https"));
    bool found = false;
    EXPECT_EQ(ReadDword(FakeManagerScope::ZoneKey(), L"Flags", &found), flags);
    EXPECT_TRUE(found);
    EXPECT_EQ(scope.Fake().calls.size(), 2u);
}

TEST(TrustedSiteMapping, Arguments) {
    FakeManagerScope scope;
    EXPECT_EQ(SetTrustedZoneMapping(nullptr, 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(SetTrustedZoneMapping(L"", 1), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(MapTrustedSiteA(nullptr), RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(UnmapTrustedSiteA(nullptr), RESULT_OUT_OF_MEMORY);
    EXPECT_TRUE(scope.Fake().calls.empty());
    EXPECT_EQ(MapTrustedSiteA("https://ansi.kt-example.test"), RESULT_OK);
    EXPECT_TRUE(Mapped(L"ansi", L"https"));
    EXPECT_EQ(UnmapTrustedSiteA("https://ansi.kt-example.test"), RESULT_OK);
    EXPECT_FALSE(Mapped(L"ansi", L"https"));
    // A manager that cannot be made: its HRESULT.
    g_makeResult = REGDB_E_CLASSNOTREG;
    EXPECT_EQ(MapTrustedSite(L"https://kt-example.test"),
              static_cast<ResultCode>(REGDB_E_CLASSNOTREG));
}

// COM is undone only where it was done: a thread already in the
// multithreaded apartment stays in it, and a thread without COM is left
// without it.
TEST(TrustedSiteMapping, ComInitialisationBalanced) {
    FakeManagerScope scope;
    HRESULT again = E_FAIL;
    std::thread mta([&again] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        MapTrustedSite(L"https://mta.kt-example.test");
        UnmapTrustedSite(L"https://mta.kt-example.test");
        again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(again)) CoUninitialize();
        CoUninitialize();
    });
    mta.join();
    EXPECT_EQ(again, S_FALSE);
    HRESULT fresh = E_FAIL;
    std::thread none([&fresh] {
        MapTrustedSite(L"https://none.kt-example.test");
        fresh = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(fresh)) CoUninitialize();
    });
    none.join();
    EXPECT_EQ(fresh, S_OK);
    EXPECT_EQ(scope.Fake().calls.size(), 3u);
}

// The system's own manager is made and asked; Wine's does not map sites
// (E_NOTIMPL), Windows adds the site.
TEST(TrustedSiteMapping, SystemManager) {
    const ResultCode rc = MapTrustedSite(L"https://system.kt-example.test");
    EXPECT_TRUE(rc == RESULT_OK || rc == static_cast<ResultCode>(E_NOTIMPL)) << std::hex << rc;
    if (rc == RESULT_OK) UnmapTrustedSite(L"https://system.kt-example.test");
}

TEST(TrustedSiteActions, Describe) {
    ActionScript script(kTemplates, "<AddTrustedSite Url=\"https://kt-example.test\"/>"
                                    "<DelTrustedSite Url=\"https://kt-example.test\"/>");
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<SetupAction> action;
        if (i == 0) action.reset(new AddTrustedSiteAction(script.Step(0)));
        if (i == 1) action.reset(new DelTrustedSiteAction(script.Step(1)));
        DualText out;
        EXPECT_EQ(action->Describe(script.Descriptions(), nullptr, &out), RESULT_OK);
        EXPECT_STREQ(out.GetAnsi(),
                     i == 0 ? "Trust https://kt-example.test" : "Distrust https://kt-example.test");
    }
}

} // namespace
