// Fuzzes the PKCS#7 readers: SignedData parsing with every output given and
// with only the size queries, data content and content types.
#include <cstring>
#include <vector>

#include <openssl/ec.h>

#include "common/base/core.h"
#include "common/crypto/ec.h"
#include "common/pki/pkcs7.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = LibInitialize() == 0;
    Check(started);
    if (size == 0 || size > 1u << 16) return 0;
    std::vector<uint8_t> in(data, data + size);
    const uint32_t n = static_cast<uint32_t>(size);
    uint32_t contentSize = 0;
    P7SignedDataParse(in.data(), n, nullptr, &contentSize, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr);
    std::vector<uint8_t> content(contentSize + 1, 0xCD);
    static uint8_t certs[P7_CERTIFICATES_MAX + 1];
    certs[P7_CERTIFICATES_MAX] = 0xCD;
    uint32_t count = 0, keyType = 0, hashId = 0;
    uint8_t sig[P7_SIGNATURE_MAX + 1];
    sig[P7_SIGNATURE_MAX] = 0xCD;
    uint32_t sigSize = P7_SIGNATURE_MAX;
    uint32_t got = contentSize;
    P7SignedDataParse(in.data(), n, content.data(), &got, certs, &count, &keyType, &hashId, sig,
                      &sigSize);
    Check(content[contentSize] == 0xCD && certs[P7_CERTIFICATES_MAX] == 0xCD &&
          sig[P7_SIGNATURE_MAX] == 0xCD);
    uint8_t* out = nullptr;
    uint32_t outSize = 0;
    if (P7DataContentOfBytes(in.data(), n, &out, &outSize) == 0) MemFree(&out);
    uint32_t type = 0;
    P7ContentTypeOfBytes(in.data(), n, &type);
    return 0;
}
