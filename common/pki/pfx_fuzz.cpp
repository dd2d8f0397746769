// Fuzzes the own PFX parser: the whole import (MAC, authenticated safe,
// EncryptedData, bags) with a fixed and an empty password, and the SafeBag
// readers on their own, which the MAC would otherwise keep out of reach.
#include <cstring>
#include <vector>

#include "common/base/core.h"
#include "common/pki/der.h"
#include "common/pki/pfx.h"
#include "common/pki/pfx_fuzz_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = LibInitialize() == 0;
    if (!started) __builtin_trap();
    if (size == 0 || size > 1u << 16 || FuzzHasLargeCount(data, size)) return 0;
    std::vector<uint8_t> in(data, data + size);
    const uint32_t n = static_cast<uint32_t>(size);
    KeyBlob key;
    static uint8_t cert[1u << 16];
    for (const char* password : {"secret", ""}) {
        uint32_t certLength = sizeof cert;
        if (PfxImportBytes(in.data(), n, password, &key, cert, &certLength) == 0 &&
            certLength > sizeof cert)
            __builtin_trap();
    }
    DerNode* root = nullptr;
    if (DerDecode(in.data(), n, &root) == 0) {
        uint8_t* c = nullptr;
        uint32_t cLength = 0, flags = 0;
        PfxParseSafeContents(root, "secret", &key, &c, &cLength, &flags);
        MemFree(&c);
        DerNode* infos[PFX_MAX_AUTH_SAFES] = {};
        uint32_t count = PFX_MAX_AUTH_SAFES;
        if (PfxReadAuthSafes(root, infos, &count) == 0) {
            if (count > PFX_MAX_AUTH_SAFES) __builtin_trap();
            for (uint32_t i = 0; i < count; ++i)
                DerNodeFree(infos[i]);
        }
        DerNodeFree(root);
    }
    return 0;
}
