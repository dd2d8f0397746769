// Certificate helpers of the tests: the certificates the build makes, the
// registry keys in which the system keeps a store's certificates, and stores
// emptied of the tests' certificates before and after.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <wincrypt.h>

#include <cstring>
#include <string>
#include <vector>

#include "installer/actions/process_test_util.h"

namespace kt_cert_test {

using kt_test::Narrow;

const wchar_t kCertKeys[] = L"Software\\Microsoft\\SystemCertificates\\";

// certdata\<name> beside the test program (made by the build).
inline std::wstring DataPath(const std::wstring& name) {
    return kt_test::HelperPath((L"certdata\\" + name).c_str());
}

inline std::vector<uint8_t> ReadDer(const std::wstring& name) {
    const std::string text = kt_test::ReadFileText(DataPath(name + L".cer"));
    EXPECT_FALSE(text.empty()) << Narrow(name);
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline std::wstring Sha1Hex(const std::vector<uint8_t>& der) {
    BYTE hash[20] = {};
    DWORD size = sizeof(hash);
    EXPECT_TRUE(CryptHashCertificate(0, CALG_SHA1, 0, der.data(), static_cast<DWORD>(der.size()),
                                     hash, &size));
    std::wstring hex;
    const wchar_t digits[] = L"0123456789ABCDEF";
    for (BYTE b : hash) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// The registry key in which the system keeps a certificate of a store.
inline std::wstring CertKey(const std::wstring& store, const std::vector<uint8_t>& der) {
    return kCertKeys + store + L"\\Certificates\\" + Sha1Hex(der);
}

inline HCERTSTORE OpenStore(DWORD location, const std::wstring& store) {
    return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location, store.c_str());
}

// How many certificates equal to der the store holds.
inline int CountInStore(DWORD location, const std::wstring& store,
                        const std::vector<uint8_t>& der) {
    HCERTSTORE h = OpenStore(location, store);
    if (!h) return -1;
    int count = 0;
    PCCERT_CONTEXT c = nullptr;
    while ((c = CertEnumCertificatesInStore(h, c)) != nullptr) {
        if (c->cbCertEncoded == der.size() && memcmp(c->pbCertEncoded, der.data(), der.size()) == 0)
            ++count;
    }
    CertCloseStore(h, CERT_CLOSE_STORE_FORCE_FLAG);
    return count;
}

inline void RemoveFromStore(DWORD location, const std::wstring& store,
                            const std::vector<uint8_t>& der) {
    HCERTSTORE h = OpenStore(location, store);
    if (!h) return;
    // The system's enumeration cannot go on from a deleted certificate, so
    // each deletion starts it again.
    PCCERT_CONTEXT c = nullptr;
    while ((c = CertEnumCertificatesInStore(h, c)) != nullptr) {
        if (c->cbCertEncoded == der.size() &&
            memcmp(c->pbCertEncoded, der.data(), der.size()) == 0) {
            CertDeleteCertificateFromStore(CertDuplicateCertificateContext(c));
            CertFreeCertificateContext(c);
            c = nullptr;
        }
    }
    CertControlStore(h, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    CertCloseStore(h, CERT_CLOSE_STORE_FORCE_FLAG);
}

// A current-user store of the test's own, removed before and after.
class TestStore {
public:
    explicit TestStore(const wchar_t* name)
        : name_(std::wstring(L"KtCertTest_") + std::to_wstring(GetCurrentProcessId()) + L"_" +
                name) {
        Remove();
    }
    ~TestStore() { Remove(); }
    TestStore(const TestStore&) = delete;
    TestStore& operator=(const TestStore&) = delete;
    const std::wstring& Name() const { return name_; }
    std::string Narrow() const { return kt_test::Narrow(name_); }
    void Remove() const {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\SystemCertificates", 0,
                          KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            RegDeleteTreeW(key, name_.c_str());
            RegCloseKey(key);
        }
    }

private:
    std::wstring name_;
};

// Certificates put into the named stores by a test, taken out again before
// and after it.
class StoreCleanup {
public:
    StoreCleanup(std::vector<std::vector<uint8_t>> certs) : certs_(std::move(certs)) { Clean(); }
    ~StoreCleanup() { Clean(); }
    StoreCleanup(const StoreCleanup&) = delete;
    StoreCleanup& operator=(const StoreCleanup&) = delete;

private:
    void Clean() const {
        for (const std::vector<uint8_t>& der : certs_) {
            RemoveFromStore(CERT_SYSTEM_STORE_CURRENT_USER, L"MY", der);
            for (const wchar_t* store : {L"ROOT", L"TRUST", L"CA"})
                RemoveFromStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, store, der);
        }
    }
    std::vector<std::vector<uint8_t>> certs_;
};

} // namespace kt_cert_test
