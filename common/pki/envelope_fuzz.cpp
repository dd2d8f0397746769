// Fuzzes the envelope readers: both forms of the key envelope and the flat
// TLVs of the SM2 enveloped key.
#include <cstring>
#include <vector>

#include "common/base/core.h"
#include "common/pki/envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = LibInitialize() == 0;
    if (!started) __builtin_trap();
    if (size == 0 || size > 1u << 16) return 0;
    std::vector<uint8_t> in(data, data + size);
    const uint32_t n = static_cast<uint32_t>(size);
    uint32_t type = 0, cipher = 0, sLength = 0, kLength = 0;
    uint8_t *s = nullptr, *k = nullptr;
    if (KeyEnvelopeParse(in.data(), n, &type, &cipher, &s, &sLength, &k, &kLength) == 0 &&
        (sLength > n || kLength > n))
        __builtin_trap();
    MemFree(&s);
    MemFree(&k);
    uint8_t *ct = nullptr, *pub = nullptr, *priv = nullptr;
    uint32_t ctLength = 0, pubLength = 0, privLength = 0;
    if (Sm2EnvelopedKeyParse(in.data(), n, &type, &ct, &ctLength, &pub, &pubLength, &priv,
                             &privLength) == 0) {
        if (ctLength > SM2_ENVELOPED_CIPHERTEXT_ROOM || pubLength != 64 || privLength != 32)
            __builtin_trap();
        // Every byte handed out is initialised (MSan-style read of the block).
        volatile uint8_t sink = 0;
        for (uint32_t i = 0; i < ctLength; ++i)
            sink = sink ^ ct[i];
    }
    MemFree(&ct);
    MemFree(&pub);
    MemFree(&priv);
    return 0;
}
