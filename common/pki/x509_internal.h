// Pieces of certificate issuing that the tests drive with a fixed time.
#pragma once

#include <cstdint>

#include "common/base/time.h"
#include "common/crypto/key_blob.h"
#include "common/pki/der.h"

namespace x509_internal {

// The current UTC date, and a valid UTC date to local time in place.
ResultCode NowUtc(DateRecord* record);
ResultCode UtcToLocal(DateRecord* record);

// Validity from now to 30 years on (29 February to 1 March when the end year
// has none); UTCTime while both years are before 2050, else GeneralizedTime.
ResultCode BuildValidity(const DateRecord& now, DerNode** validity);
// The serialNumber: the first four bytes of MD5 of the subject Name, read
// little-endian, as a minimal INTEGER.
ResultCode BuildSerial(const uint8_t* subjectName, uint32_t length, DerNode** serial);
// The 4-byte keyUsage BIT STRING TLV of a certificate type.
const uint8_t* KeyUsageFor(uint32_t certType);
// CertBuildTbs at a given time.
ResultCode BuildTbsAt(const KeyBlob* issuerKey, const uint8_t* issuerNameDer,
                      uint32_t issuerNameLength, const KeyBlob* subjectKey,
                      const uint8_t* subjectNameDer, uint32_t subjectNameLength, uint32_t certType,
                      const DateRecord& now, uint8_t* out, uint32_t* outLength);

} // namespace x509_internal
