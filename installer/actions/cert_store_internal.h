// What only the certificate functions and their tests see: the two steps of
// RemoveCertificates that reach outside the store walk, so that a test can
// put a double in place of either.
#pragma once

#include <cstdint>

#include <windows.h>

#include <wincrypt.h>

#include "common/base/result.h"

// Key types as the certificate parser reports them for a subject key.
constexpr uint32_t CERT_KEY_TYPE_RSA = 1;
constexpr uint32_t CERT_KEY_TYPE_SM2 = 2;

// The key type of a DER certificate's subject key into *keyType: 0, or a
// failure when the certificate cannot be parsed.
typedef ResultCode (*CertKeyTypeReader)(const uint8_t* der, uint32_t length, uint32_t* keyType);
// Deletes the context from its store; frees the context whatever the result,
// as CertDeleteCertificateFromStore does. TRUE on success.
typedef BOOL(WINAPI* CertDeleter)(PCCERT_CONTEXT context);

// The library's certificate parser, as RemoveCertificates reads key types.
ResultCode CertKeyTypeFromParser(const uint8_t* der, uint32_t length, uint32_t* keyType);

struct CertWalkSteps {
    CertKeyTypeReader readKeyType;
    CertDeleter deleteCert;
};

// The steps RemoveCertificates uses; null members restore the defaults
// (CertKeyTypeFromParser, CertDeleteCertificateFromStore). Gives the steps in
// use before. Not for use while RemoveCertificates runs on another thread.
CertWalkSteps SetCertWalkSteps(CertWalkSteps steps);
