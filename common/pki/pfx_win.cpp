// PFX import through CryptoAPI: the system imports the file, the key of the
// first certificate that is not self-signed is exported, and everything the
// import put into the user's key storage is removed again.
#include <windows.h>
#include <wincrypt.h>

#include <cstring>

#include "common/base/core.h"
#include "common/base/strings.h"
#include "common/base/win_handles.h"
#include "common/pki/pfx.h"
#include "common/pki/pfx_internal.h"

namespace {

struct CertStoreTraits {
    using Type = HCERTSTORE;
    static Type None() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { CertCloseStore(h, 0); }
};
struct CryptKeyTraits {
    using Type = HCRYPTKEY;
    static Type None() { return 0; }
    static bool IsValid(Type h) { return h != 0; }
    static void Close(Type h) { CryptDestroyKey(h); }
};
struct CertContextTraits {
    using Type = PCCERT_CONTEXT;
    static Type None() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { CertFreeCertificateContext(h); }
};
using UniqueCertStore = UniqueWinHandle<CertStoreTraits>;
using UniqueCryptKey = UniqueWinHandle<CryptKeyTraits>;
using UniqueCertContext = UniqueWinHandle<CertContextTraits>;

// A provider handle from CryptAcquireCertificatePrivateKey, released when
// the call said the caller owns it.
class AcquiredProvider {
public:
    AcquiredProvider() = default;
    AcquiredProvider(const AcquiredProvider&) = delete;
    AcquiredProvider& operator=(const AcquiredProvider&) = delete;
    ~AcquiredProvider() {
        if (prov_ && mustFree_) CryptReleaseContext(prov_, 0);
    }
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE* Out() { return &prov_; }
    BOOL* MustFree() { return &mustFree_; }
    HCRYPTPROV Get() const { return static_cast<HCRYPTPROV>(prov_); }

private:
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE prov_ = 0;
    BOOL mustFree_ = FALSE;
};

ResultCode LastError() { return ResultFromError(GetLastError()); }

// Deletes the key container that the import made for a certificate of the
// store, so that the import leaves no key in the user's profile.
void DeleteKeyContainer(PCCERT_CONTEXT cert) {
    DWORD size = 0;
    if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size) ||
        size < sizeof(CRYPT_KEY_PROV_INFO))
        return;
    void* block = nullptr;
    if (MemAlloc(&block, nullptr, size) != 0) return;
    auto* info = static_cast<CRYPT_KEY_PROV_INFO*>(block);
    if (CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, info, &size) &&
        info->pwszContainerName && info->dwProvType != 0) {
        HCRYPTPROV gone = 0;
        CryptAcquireContextW(&gone, info->pwszContainerName, info->pwszProvName, info->dwProvType,
                             CRYPT_DELETEKEYSET | (info->dwFlags & CRYPT_MACHINE_KEYSET));
    }
    MemFree(&block);
}

void DeleteImportedKeys(HCERTSTORE store) {
    PCCERT_CONTEXT c = nullptr;
    while ((c = CertEnumCertificatesInStore(store, c)) != nullptr)
        DeleteKeyContainer(c);
}

// The exported key of the chosen certificate and its encoding.
ResultCode ExportKey(PCCERT_CONTEXT cert, HCRYPTPROV prov, KeyBlob* key, uint8_t* certificate,
                     uint32_t* certificateLength) {
    UniqueCryptKey userKey;
    if (!CryptGetUserKey(prov, AT_KEYEXCHANGE, userKey.Receive()) &&
        !CryptGetUserKey(prov, AT_SIGNATURE, userKey.Receive()))
        return LastError();
    pfx::SecretBlock blob;
    ResultCode rc = blob.Allocate(CAPI_MAX_KEY_BLOB);
    if (rc != 0) return rc;
    DWORD length = blob.Size();
    if (!CryptExportKey(userKey.Get(), 0, PRIVATEKEYBLOB, 0, blob.Data(), &length))
        return LastError();
    rc = KeyBlobFromCapiExport(blob.Data(), length, key);
    if (rc != 0) return rc;
    return BufCopyOut(cert->pbCertEncoded, cert->cbCertEncoded, certificate, certificateLength);
}

} // namespace

ResultCode PfxImportSystem(const uint8_t* pfx, uint32_t length, const char* password, KeyBlob* key,
                           uint8_t* certificate, uint32_t* certificateLength) {
    if (!pfx || !length || !password || !key || !certificateLength) return RESULT_INVALID_ARGUMENT;
    void* copy = nullptr;
    if (MemAlloc(&copy, pfx, length) != 0) return RESULT_OUT_OF_MEMORY;
    wchar_t widePassword[256];
    uint32_t units = 256;
    ResultCode rc = StrAnsiToWide(password, widePassword, &units);
    if (rc != 0) {
        MemFree(&copy);
        return rc;
    }
    CRYPT_DATA_BLOB data;
    data.cbData = length;
    data.pbData = static_cast<BYTE*>(copy);
    UniqueCertStore store(PFXImportCertStore(&data, widePassword, CRYPT_EXPORTABLE));
    rc = store ? RESULT_OK : LastError();
    MemSecureZero(widePassword, sizeof widePassword);
    MemFree(&copy);
    if (rc != 0) return rc;
    UniqueCertContext cert;
    PCCERT_CONTEXT c = nullptr;
    bool chosen = false;
    while (!chosen && (c = CertEnumCertificatesInStore(store.Get(), c)) != nullptr) {
        const CERT_INFO* info = c->pCertInfo;
        if (CertNameBlobsEqual(info->Issuer.cbData, info->Issuer.pbData, info->Subject.cbData,
                               info->Subject.pbData) == 0)
            continue; // a root, not the holder's certificate
        AcquiredProvider prov;
        DWORD spec = 0;
        if (!CryptAcquireCertificatePrivateKey(c, CRYPT_ACQUIRE_COMPARE_KEY_FLAG, nullptr,
                                               prov.Out(), &spec, prov.MustFree()) ||
            !prov.Get())
            continue;
        cert.Reset(c); // enumeration stops here: the context is ours to free
        chosen = true;
        rc = ExportKey(c, prov.Get(), key, certificate, certificateLength);
    }
    if (!chosen) rc = LastError();
    DeleteImportedKeys(store.Get());
    return rc;
}
