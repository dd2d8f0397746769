// Adding certificates to the system stores and removing those linked to a
// private-key provider.
#include "installer/actions/cert_store.h"

#include <windows.h>

#include <wincrypt.h>

#include <cstring>
#include <vector>

#include "common/base/core.h"
#include "common/base/strings.h"
#include "common/base/win_handles.h"
#include "common/pki/x509.h"
#include "installer/actions/cert_store_internal.h"

namespace {

// The stores kept for the whole machine; every other name is the user's.
const wchar_t* const kMachineStores[] = {L"ROOT", L"TRUST", L"CA"};

class StoreHolder {
public:
    StoreHolder() = default;
    ~StoreHolder() {
        if (store_) CertCloseStore(store_, CERT_CLOSE_STORE_FORCE_FLAG);
    }
    StoreHolder(const StoreHolder&) = delete;
    StoreHolder& operator=(const StoreHolder&) = delete;

    // Opens (and so creates when missing) the store the name chooses. 0 or
    // the Windows error.
    ResultCode Open(const wchar_t* storeName) {
        const wchar_t* name = L"MY";
        DWORD location = CERT_SYSTEM_STORE_CURRENT_USER;
        if (storeName && storeName[0] && StrCompareNoCaseW(storeName, L"MY") != 0) {
            name = storeName;
            for (const wchar_t* machine : kMachineStores) {
                if (StrCompareNoCaseW(storeName, machine) == 0) {
                    name = machine;
                    location = CERT_SYSTEM_STORE_LOCAL_MACHINE;
                    break;
                }
            }
        }
        store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location, name);
        if (!store_) return ResultFromError(GetLastError());
        return RESULT_OK;
    }
    HCERTSTORE Get() const { return store_; }

private:
    HCERTSTORE store_ = nullptr;
};

class CertHolder {
public:
    explicit CertHolder(PCCERT_CONTEXT context = nullptr) : context_(context) {}
    ~CertHolder() { Reset(nullptr); }
    CertHolder(const CertHolder&) = delete;
    CertHolder& operator=(const CertHolder&) = delete;

    PCCERT_CONTEXT Get() const { return context_; }
    void Reset(PCCERT_CONTEXT context) {
        if (context_) CertFreeCertificateContext(context_);
        context_ = context;
    }
    PCCERT_CONTEXT Release() {
        PCCERT_CONTEXT context = context_;
        context_ = nullptr;
        return context;
    }

private:
    PCCERT_CONTEXT context_;
};

CertWalkSteps DefaultSteps() { return {CertKeyTypeFromParser, CertDeleteCertificateFromStore}; }

CertWalkSteps g_steps = DefaultSteps();

// A certificate's link to its private key, read into storage of its own
// (aligned for the record's pointers). False when it has none.
bool ReadKeyLink(PCCERT_CONTEXT context, std::vector<uint64_t>* storage,
                 const CRYPT_KEY_PROV_INFO** info) {
    DWORD size = 0;
    if (!CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size) ||
        size == 0) {
        return false;
    }
    storage->assign((size + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
    if (!CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, storage->data(),
                                           &size)) {
        return false;
    }
    *info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(storage->data());
    return true;
}

bool NameMatches(const wchar_t* name, const wchar_t* filter) {
    return !filter || (name && StrCompareNoCaseW(name, filter) == 0);
}

bool KeySpecSelected(DWORD keySpec, uint8_t mask) {
    return (keySpec == AT_KEYEXCHANGE && (mask & CERT_MASK_KEYEXCHANGE)) ||
           (keySpec == AT_SIGNATURE && (mask & CERT_MASK_SIGNATURE));
}

bool KeyTypeSelected(PCCERT_CONTEXT context, uint8_t mask) {
    uint32_t keyType = 0;
    if (g_steps.readKeyType(context->pbCertEncoded, context->cbCertEncoded, &keyType) !=
        RESULT_OK) {
        keyType = CERT_KEY_TYPE_RSA;
    }
    return (keyType == CERT_KEY_TYPE_RSA && (mask & CERT_MASK_RSA)) ||
           (keyType == CERT_KEY_TYPE_SM2 && (mask & CERT_MASK_SM2));
}

bool IsListed(const std::vector<std::vector<uint8_t>>& list, PCCERT_CONTEXT context) {
    for (const std::vector<uint8_t>& der : list) {
        if (der.size() == context->cbCertEncoded &&
            memcmp(der.data(), context->pbCertEncoded, der.size()) == 0) {
            return true;
        }
    }
    return false;
}

// ANSI text to a new UTF-16 copy; false when it does not convert (a null text
// included).
bool WideFrom(const char* text, HeapPtr<wchar_t>* out) {
    return AllocWideFromAnsi(text, out->Receive()) != 0;
}

} // namespace

static_assert(CERT_KEY_TYPE_RSA == KEY_RSA && CERT_KEY_TYPE_SM2 == KEY_SM2,
              "the walk's key types are the parser's");

ResultCode CertKeyTypeFromParser(const uint8_t* der, uint32_t length, uint32_t* keyType) {
    if (!keyType) return RESULT_INVALID_ARGUMENT;
    // The key is read by the library's own parser, which never reads past
    // the length the store gives; the rest of the record is not needed.
    CertInfo info = {};
    info.mode = CERT_MODE_PARTS;
    const ResultCode rc = CertParse(der, length, nullptr, 0, &info);
    if (rc == RESULT_OK) *keyType = info.publicKey.keyType;
    MemSecureZero(&info, sizeof(info));
    return rc;
}

CertWalkSteps SetCertWalkSteps(CertWalkSteps steps) {
    const CertWalkSteps before = g_steps;
    const CertWalkSteps defaults = DefaultSteps();
    g_steps.readKeyType = steps.readKeyType ? steps.readKeyType : defaults.readKeyType;
    g_steps.deleteCert = steps.deleteCert ? steps.deleteCert : defaults.deleteCert;
    return before;
}

ResultCode AddCertificateFile(const wchar_t* path, const wchar_t* storeName) {
    if (!path || !path[0]) return RESULT_INVALID_ARGUMENT;
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
    UniqueFileHandle file(
        CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return ResultFromError(GetLastError());
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0 || size.QuadPart >= 0xFFFFFFFFll) {
        return RESULT_BAD_DATA;
    }
    const uint32_t length = static_cast<uint32_t>(size.QuadPart);
    HeapPtr<uint8_t> bytes;
    if (MemAlloc(reinterpret_cast<void**>(bytes.Receive()), nullptr, length + 1) != RESULT_OK)
        return RESULT_OUT_OF_MEMORY;
    DWORD read = 0;
    if (!ReadFile(file.Get(), bytes.Get(), length, &read, nullptr))
        return ResultFromError(GetLastError());
    return AddCertificate(bytes.Get(), read, 0, nullptr, nullptr, storeName);
}

ResultCode AddCertificateFileA(const char* path, const char* storeName) {
    HeapPtr<wchar_t> widePath;
    HeapPtr<wchar_t> wideStore;
    if (!WideFrom(path, &widePath) || !WideFrom(storeName, &wideStore)) return RESULT_OUT_OF_MEMORY;
    return AddCertificateFile(widePath.Get(), wideStore.Get());
}

ResultCode AddCertificate(const uint8_t* der, uint32_t length, uint32_t keySpec,
                          const wchar_t* provider, const wchar_t* container,
                          const wchar_t* storeName) {
    if (!der || length == 0) return RESULT_INVALID_ARGUMENT;
    StoreHolder store;
    ResultCode rc = store.Open(storeName);
    if (rc != RESULT_OK) return rc;
    CertHolder cert(CertCreateCertificateContext(X509_ASN_ENCODING, der, length));
    if (!cert.Get()) return ResultFromError(GetLastError());
    if (provider || container) {
        CRYPT_KEY_PROV_INFO link = {};
        link.pwszContainerName = const_cast<wchar_t*>(container);
        link.pwszProvName = const_cast<wchar_t*>(provider);
        link.dwProvType = PROV_RSA_FULL;
        link.dwFlags = 0;
        link.cProvParam = 0;
        link.rgProvParam = nullptr;
        link.dwKeySpec = keySpec;
        if (!CertSetCertificateContextProperty(cert.Get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &link))
            return ResultFromError(GetLastError());
    }
    if (!CertAddCertificateContextToStore(store.Get(), cert.Get(), CERT_STORE_ADD_REPLACE_EXISTING,
                                          nullptr)) {
        return ResultFromError(GetLastError());
    }
    return RESULT_OK;
}

ResultCode AddCertificateA(const uint8_t* der, uint32_t length, uint32_t keySpec,
                           const char* provider, const char* container, const char* storeName) {
    HeapPtr<wchar_t> wideProvider;
    HeapPtr<wchar_t> wideContainer;
    HeapPtr<wchar_t> wideStore;
    WideFrom(provider, &wideProvider);
    WideFrom(container, &wideContainer);
    WideFrom(storeName, &wideStore);
    return AddCertificate(der, length, keySpec, wideProvider.Get(), wideContainer.Get(),
                          wideStore.Get());
}

ResultCode RemoveCertificates(uint8_t keyTypeMask, uint8_t keySpecMask, const wchar_t* provider,
                              const wchar_t* container, const wchar_t* storeName) {
    StoreHolder store;
    const ResultCode rc = store.Open(storeName);
    if (rc != RESULT_OK) return rc;
    // Certificates whose deletion failed, skipped for the rest of the walk, so
    // that restarting after each deletion always ends.
    std::vector<std::vector<uint8_t>> failed;
    std::vector<uint64_t> storage;
    // The walk's own reference: the enumeration frees it when it moves on,
    // and a deletion is given a duplicate, so a failed deletion never leaves
    // the walk holding a freed context.
    CertHolder current;
    for (;;) {
        current.Reset(CertEnumCertificatesInStore(store.Get(), current.Release()));
        PCCERT_CONTEXT cert = current.Get();
        if (!cert) break;
        const CRYPT_KEY_PROV_INFO* link = nullptr;
        if (!ReadKeyLink(cert, &storage, &link)) continue;
        if (!NameMatches(link->pwszProvName, provider)) continue;
        if (!NameMatches(link->pwszContainerName, container)) continue;
        if (!KeySpecSelected(link->dwKeySpec, keySpecMask)) continue;
        if (!KeyTypeSelected(cert, keyTypeMask)) continue;
        if (IsListed(failed, cert)) continue;
        if (g_steps.deleteCert(CertDuplicateCertificateContext(cert))) {
            current.Reset(nullptr); // start again from the first certificate
            continue;
        }
        failed.emplace_back(cert->pbCertEncoded, cert->pbCertEncoded + cert->cbCertEncoded);
    }
    // Some registry stores keep deletions back until a commit (closing does
    // not write them); committing an up-to-date store changes nothing.
    CertControlStore(store.Get(), 0, CERT_STORE_CTRL_COMMIT, nullptr);
    return RESULT_OK;
}

ResultCode RemoveCertificatesA(uint8_t keyTypeMask, uint8_t keySpecMask, const char* provider,
                               const char* container, const char* storeName) {
    HeapPtr<wchar_t> wideProvider;
    HeapPtr<wchar_t> wideContainer;
    HeapPtr<wchar_t> wideStore;
    if (!WideFrom(provider, &wideProvider) || !WideFrom(container, &wideContainer) ||
        !WideFrom(storeName, &wideStore)) {
        return RESULT_OUT_OF_MEMORY;
    }
    return RemoveCertificates(keyTypeMask, keySpecMask, wideProvider.Get(), wideContainer.Get(),
                              wideStore.Get());
}
