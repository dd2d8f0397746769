// Fuzzes the certificate parser in every mode, with and without an issuer
// key, and the readers of the parts it points at. Nothing may be read
// outside the input (the fuzzer's copy is exactly its size).
#include <cstring>
#include <vector>

#include <openssl/ec.h>

#include "common/base/core.h"
#include "common/crypto/ec.h"
#include "common/pki/x509.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool Inside(const uint8_t* p, uint32_t n, const uint8_t* base, size_t size) {
    return !p || (p >= base && n <= size && p - base <= static_cast<ptrdiff_t>(size - n));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = LibInitialize() == 0;
    Check(started);
    if (size == 0 || size > 1u << 16) return 0;
    std::vector<uint8_t> in(data, data + size);
    const uint32_t n = static_cast<uint32_t>(size);
    static CertInfo info;
    for (uint32_t mode = 0; mode < 3; ++mode) {
        std::memset(&info, 0, sizeof info);
        info.mode = mode;
        if (CertParse(in.data(), n, nullptr, 1, &info) != 0) continue;
        Check(Inside(info.issuer, info.issuerLength, in.data(), size));
        Check(Inside(info.subject, info.subjectLength, in.data(), size));
        Check(Inside(info.validity, info.validityLength, in.data(), size));
        Check(Inside(info.serialNumber, info.serialNumberLength, in.data(), size));
        Check(Inside(info.extensions, info.extensionsLength, in.data(), size));
        Check(info.signatureLength <= sizeof info.signature);
        char text[16];
        uint32_t textSize = sizeof text, afterSize = sizeof text;
        char after[16];
        CertValidityText(info.validity, info.validityLength, text, &textSize, after, &afterSize);
        uint8_t serial[64];
        uint32_t serialSize = sizeof serial;
        CertSerialNumberBytes(info.serialNumber, info.serialNumberLength, serial, &serialSize);
        uint16_t mask = 0;
        if (info.extensions) CertKeyUsageMask(info.extensions, info.extensionsLength, &mask);
        // Verifying against its own key runs the signature code on hostile
        // values too.
        static CertInfo again;
        std::memset(&again, 0, sizeof again);
        static KeyBlob key;
        key = info.publicKey;
        CertParse(in.data(), n, &key, 1, &again);
    }
    uint8_t out[16];
    uint32_t outSize = sizeof out;
    CertQueryInfo(in.data(), n, CERT_QUERY_NOT_BEFORE, out, &outSize);
    return 0;
}
