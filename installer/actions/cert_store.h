// Certificates in the system's certificate stores, and the script actions over
// them: RegCertFile adds a DER certificate file to a store, UnRegCert deletes
// the certificates of a store whose private key is linked to a given
// provider, container, key spec and key algorithm.
//
// Store names map to a store and its location, compared without regard to
// case:
//   absent, empty or "MY"    "MY" of the current user
//   "ROOT", "TRUST", "CA"    that store of the local machine
//   any other name           that name, unchanged, of the current user
// A store that does not exist is created empty when it is opened. Stores are
// shared by the 32-bit and the 64-bit registry views, so no view is named.
#pragma once

#include <cstdint>

#include "common/base/result.h"
#include "installer/actions/action.h"
#include "installer/engine/dual_text.h"

// Key-type mask of RemoveCertificates.
constexpr uint8_t CERT_MASK_RSA = 1;
constexpr uint8_t CERT_MASK_SM2 = 2;
// Key-spec mask of RemoveCertificates: AT_KEYEXCHANGE (1) and AT_SIGNATURE (2).
constexpr uint8_t CERT_MASK_KEYEXCHANGE = 1;
constexpr uint8_t CERT_MASK_SIGNATURE = 2;

// Adds the DER certificate in the file at path to the store (no key link).
// 0; RESULT_INVALID_ARGUMENT for a null or empty path; 2 when the file does
// not exist; RESULT_BAD_DATA for an empty file or one whose size cannot be
// read; RESULT_OUT_OF_MEMORY; otherwise the Windows error of opening or
// reading the file or of AddCertificate. storeName may be null.
ResultCode AddCertificateFile(const wchar_t* path, const wchar_t* storeName);
// The twin over ANSI text: RESULT_OUT_OF_MEMORY when a text is null or does
// not convert.
ResultCode AddCertificateFileA(const char* path, const char* storeName);

// Adds a DER certificate to the store, replacing an equal one already there.
// When provider or container is given (either may be null), the certificate
// gets a link to its private key: that container and provider, provider type
// PROV_RSA_FULL, flags 0 and keySpec. 0; RESULT_INVALID_ARGUMENT for null
// bytes or length 0; otherwise the Windows error of opening the store,
// decoding the certificate (PEM text is refused), setting the link or adding.
ResultCode AddCertificate(const uint8_t* der, uint32_t length, uint32_t keySpec,
                          const wchar_t* provider, const wchar_t* container,
                          const wchar_t* storeName);
// The twin over ANSI text: a text that does not convert is passed on as
// absent.
ResultCode AddCertificateA(const uint8_t* der, uint32_t length, uint32_t keySpec,
                           const char* provider, const char* container, const char* storeName);

// Deletes every certificate of the store that has a link to a private key
// and matches all of:
//   the provider and the container, when given (null: any), without case;
//   its key spec: AT_KEYEXCHANGE with CERT_MASK_KEYEXCHANGE in keySpecMask,
//     AT_SIGNATURE with CERT_MASK_SIGNATURE; any other key spec (a CNG key
//     among them) never matches;
//   its key type: RSA with CERT_MASK_RSA in keyTypeMask, SM2 with
//     CERT_MASK_SM2; any other key type never matches, and a certificate
//     whose DER cannot be parsed counts as RSA.
// So a mask of 0 deletes nothing. A certificate whose deletion fails is not
// tried again in the same call. 0 also when deletions failed (those before
// stay done); the Windows error of opening the store otherwise.
ResultCode RemoveCertificates(uint8_t keyTypeMask, uint8_t keySpecMask, const wchar_t* provider,
                              const wchar_t* container, const wchar_t* storeName);
// The twin over ANSI text: RESULT_OUT_OF_MEMORY when a text is null or does
// not convert.
ResultCode RemoveCertificatesA(uint8_t keyTypeMask, uint8_t keySpecMask, const char* provider,
                               const char* container, const char* storeName);

class RegCertFileAction : public SetupAction {
public:
    explicit RegCertFileAction(ConfigNode* node);
    ~RegCertFileAction() override;

    // Src required; StoreName "MY" when it cannot be read, present and empty
    // RESULT_INVALID_ARGUMENT.
    ResultCode Parse(int32_t force) override;
    // The RegCertFile template with "$[src]" := Src and "$[store]" :=
    // StoreName.
    ResultCode Describe(ConfigNode* descriptions, InstallContext* context, DualText* out) override;
    // AddCertificateFile (Src, StoreName) and its result.
    ResultCode Execute(InstallContext* context) override;

private:
    DualText src_;
    DualText storeName_;
};

class UnRegCertAction : public SetupAction {
public:
    explicit UnRegCertAction(ConfigNode* node);
    ~UnRegCertAction() override;

    // StoreName, CertType and KeySpec required; CspName and CntName optional.
    ResultCode Parse(int32_t force) override;
    // The UnRegCert template with "$[store]" := StoreName and "$[src]" :=
    // CertType.
    ResultCode Describe(ConfigNode* descriptions, InstallContext* context, DualText* out) override;
    // RemoveCertificates with the masks CertType ("RSA", "SM2") and KeySpec
    // ("KEYEXCHANGE", "SIGNATURE") name, case-sensitive substrings, and
    // CspName and CntName as filters when they are not empty.
    ResultCode Execute(InstallContext* context) override;

private:
    DualText storeName_;
    DualText certType_;
    DualText keySpec_;
    DualText cspName_;
    DualText cntName_;
};

SetupAction* MakeRegCertFileAction(ConfigNode* node);
SetupAction* MakeUnRegCertAction(ConfigNode* node);
