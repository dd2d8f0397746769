// Fuzzes the PKCS#8 readers (plain and encrypted), PKCS#7 EncryptedData and
// the CryptoAPI key blob reader. The first byte picks the reader.
#include <cstring>
#include <vector>

#include "common/base/core.h"
#include "common/pki/pfx.h"
#include "common/pki/pfx_fuzz_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = LibInitialize() == 0;
    if (!started) __builtin_trap();
    if (size < 2 || size > 1u << 16 || FuzzHasLargeCount(data + 1, size - 1)) return 0;
    std::vector<uint8_t> in(data + 1, data + size);
    const uint32_t n = static_cast<uint32_t>(in.size());
    KeyBlob key;
    switch (data[0] % 4) {
    case 0:
        if (KeyBlobFromPkcs8Bytes(in.data(), n, &key) == 0 && key.size > sizeof key.body)
            __builtin_trap();
        break;
    case 1:
        KeyBlobFromEncryptedPkcs8Bytes(in.data(), n, "secret", &key);
        break;
    case 2: {
        uint8_t* out = nullptr;
        uint32_t outLength = 0;
        if (P7EncryptedDataDecryptBytes(in.data(), n, "secret", &out, &outLength) == 0 &&
            outLength > n)
            __builtin_trap();
        MemFree(&out);
        break;
    }
    default:
        // A refused blob leaves an empty key; an accepted one fits its fields.
        for (int isPrivate = 0; isPrivate < 2; ++isPrivate) {
            const ResultCode rc = KeyBlobFromCapiBlob(in.data(), n, isPrivate, &key);
            if (rc != 0 && (key.keyType != 0 || key.size != 0)) __builtin_trap();
            if (rc == 0 && (key.keyType != KEY_RSA || key.size > 512)) __builtin_trap();
        }
        if (KeyBlobFromCapiExport(in.data(), n, &key) != 0 && key.keyType != 0) __builtin_trap();
        break;
    }
    return 0;
}
