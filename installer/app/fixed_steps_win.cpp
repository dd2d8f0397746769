// The start-up browser test, the provider certificates, the install code and
// the Trusted-sites zone settings.
#include "installer/app/fixed_steps.h"

#include <windows.h>

#include <tlhelp32.h>
#include <wincrypt.h>

#include <vector>

#include "common/base/strings.h"
#include "common/base/win_handles.h"
#include "installer/actions/registry.h"

const wchar_t* const kProviderCertStores[2] = {L"MY", L"VeltamSM2"};

const ZonePolicy kTrustedZonePolicies[4] = {
    {0x2201, 0}, // automatic prompting for ActiveX controls: allow
    {0x1405, 0}, // script controls marked safe for scripting: allow
    {0x1201, 0}, // initialise and script controls not marked safe: allow
    {0x1001, 0}, // download signed controls: allow
};

namespace {

const wchar_t kUninstallRoot[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\";
const DWORD kTrustedZone = 2; // URLZONE_TRUSTED

ZoneManagerFactory g_zoneManagerFactory = nullptr;

HRESULT CreateSystemZoneManager(IInternetZoneManager** out) {
    return CoCreateInstance(CLSID_InternetZoneManager, nullptr, CLSCTX_INPROC_SERVER,
                            IID_IInternetZoneManager, reinterpret_cast<void**>(out));
}

// The provider name of a certificate's key-provider information, compared
// with csp. False for a certificate without the property or a name.
bool HeldByProvider(PCCERT_CONTEXT cert, const wchar_t* csp) {
    DWORD size = 0;
    if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size) ||
        size < sizeof(CRYPT_KEY_PROV_INFO))
        return false;
    std::vector<BYTE> data;
    try {
        data.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, data.data(), &size))
        return false;
    const CRYPT_KEY_PROV_INFO* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(data.data());
    return info->pwszProvName && StrCompareNoCaseW(info->pwszProvName, csp) == 0;
}

// One pass over a store: deletes the first certificate of the provider that
// has not been handled before. True when one was handled (the caller walks
// again). Each certificate is tried once per store: one whose deletion failed
// is passed over from then on, and so is one the store still shows after a
// deletion it reported as done, so the walk always ends.
bool DeleteOneProviderCertificate(HCERTSTORE store, const wchar_t* csp,
                                  std::vector<std::vector<BYTE>>* handled) {
    PCCERT_CONTEXT cert = nullptr;
    while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
        if (!HeldByProvider(cert, csp)) continue;
        std::vector<BYTE> encoded;
        try {
            encoded.assign(cert->pbCertEncoded, cert->pbCertEncoded + cert->cbCertEncoded);
            bool seen = false;
            for (const std::vector<BYTE>& h : *handled)
                seen = seen || h == encoded;
            if (seen) continue;
            handled->push_back(encoded);
        } catch (const std::bad_alloc&) {
            CertFreeCertificateContext(cert);
            return false;
        }
        // The delete is given a duplicate (which it frees); the walk's own
        // context is freed here and the walk starts again from the first.
        CertDeleteCertificateFromStore(CertDuplicateCertificateContext(cert));
        CertFreeCertificateContext(cert);
        return true;
    }
    return false;
}

} // namespace

int IsFirefoxOrChromeRunning() {
    UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    if (!Process32FirstW(snapshot.Get(), &entry)) return 0;
    do {
        if (wcscmp(entry.szExeFile, L"firefox.exe") == 0 ||
            wcscmp(entry.szExeFile, L"chrome.exe") == 0)
            return 1;
    } while (Process32NextW(snapshot.Get(), &entry));
    return 0;
}

ResultCode RemoveProviderCertificates(const wchar_t* csp) {
    if (!csp || !*csp) return RESULT_OK;
    for (const wchar_t* name : kProviderCertStores) {
        std::vector<std::vector<BYTE>> handled;
        for (;;) {
            HCERTSTORE store =
                CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, name);
            if (!store) return ResultFromError(GetLastError());
            const bool deleted = DeleteOneProviderCertificate(store, csp, &handled);
            // Written out before the close: some stores (Wine's among them)
            // otherwise drop the deletion at the close; committing a store that
            // is up to date changes nothing.
            if (deleted) CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
            CertCloseStore(store, 0);
            if (!deleted) break;
        }
    }
    return RESULT_OK;
}

void GetUninstallKeyPath(const wchar_t* productCode, DualText* out) {
    if (!out || !productCode || !*productCode) return;
    DualText path(kUninstallRoot);
    path.AppendWide(productCode);
    out->Assign(path);
}

ResultCode WriteInstallCode(const wchar_t* productCode, const wchar_t* installCode) {
    if (!productCode || !*productCode) return RESULT_OK;
    const wchar_t* code = L"0";
    if (installCode && *installCode && StrLengthW(installCode) < MAX_PATH) code = installCode;
    DualText path;
    GetUninstallKeyPath(productCode, &path);
    UniqueRegKey key;
    const LSTATUS opened =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.GetWide(), 0, KEY_WRITE, key.Receive());
    if (opened != ERROR_SUCCESS) return ResultFromError(static_cast<uint32_t>(opened));
    const DWORD bytes = (StrLengthW(code) + 1) * sizeof(wchar_t);
    RegSetValueExW(key.Get(), L"InstallCode", 0, REG_SZ, reinterpret_cast<const BYTE*>(code),
                   bytes);
    return RESULT_OK;
}

void SetZoneManagerFactoryForTest(ZoneManagerFactory factory) { g_zoneManagerFactory = factory; }

int ApplyTrustedZoneSettings() {
    const RegistryRequest request = {
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
        L"SyncMode5", 0};
    if (WriteRegistryDword(&request, 3) != RESULT_OK) return 0;
    const HRESULT started = CoInitialize(nullptr);
    if (FAILED(started)) return 0;
    IInternetZoneManager* manager = nullptr;
    const ZoneManagerFactory create =
        g_zoneManagerFactory ? g_zoneManagerFactory : CreateSystemZoneManager;
    if (FAILED(create(&manager)) || !manager) {
        CoUninitialize();
        return 0;
    }
    ZONEATTRIBUTES attributes = {};
    attributes.cbSize = sizeof(attributes);
    if (SUCCEEDED(manager->GetZoneAttributes(kTrustedZone, &attributes))) {
        attributes.dwTemplateCurrentLevel = attributes.dwTemplateRecommended;
        manager->SetZoneAttributes(kTrustedZone, &attributes);
    }
    for (const ZonePolicy& p : kTrustedZonePolicies) {
        DWORD policy = p.policy;
        manager->SetZoneActionPolicy(kTrustedZone, p.action, reinterpret_cast<BYTE*>(&policy),
                                     sizeof(policy), URLZONEREG_DEFAULT);
    }
    if (NeedsProtectedModeSetting()) {
        DWORD policy = kProtectedModePolicy.policy;
        manager->SetZoneActionPolicy(kTrustedZone, kProtectedModePolicy.action,
                                     reinterpret_cast<BYTE*>(&policy), sizeof(policy),
                                     URLZONEREG_DEFAULT);
    }
    manager->Release();
    CoUninitialize();
    return 1;
}

bool NeedsProtectedModeSetting() {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version); // 276
    if (!GetVersionExW(&version) || version.dwMajorVersion < 6) return false;
    return IsIe7OrLater() == 1;
}

int IeVersionTextIsIe7OrLater(const char* data, uint32_t size) {
    if (!data || size < 1 || size > 80) return 0;
    // Only the bytes returned count: a value stored without its NUL ends at
    // its size.
    uint32_t length = 0;
    while (length < size && data[length] != '\0')
        ++length;
    for (uint32_t i = 0; i < length; ++i) {
        if (!((data[i] >= '0' && data[i] <= '9') || data[i] == '.')) return 0;
    }
    if (length >= 2 && data[0] >= '0' && data[0] < '7' && data[1] == '.') return 0;
    return 1;
}

int IsIe7OrLater() {
    UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Internet Explorer\\", 0, KEY_READ,
                      key.Receive()) != ERROR_SUCCESS)
        return 0;
    char text[80] = {};
    DWORD size = sizeof(text);
    DWORD type = 0;
    if (RegQueryValueExA(key.Get(), "svcVersion", nullptr, &type, reinterpret_cast<BYTE*>(text),
                         &size) != ERROR_SUCCESS) {
        size = sizeof(text);
        if (RegQueryValueExA(key.Get(), "Version", nullptr, &type, reinterpret_cast<BYTE*>(text),
                             &size) != ERROR_SUCCESS)
            return 0;
    }
    return IeVersionTextIsIe7OrLater(text, size);
}
