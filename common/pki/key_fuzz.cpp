// Fuzzes the key and signature decoders: SubjectPublicKeyInfo bytes, public
// key bytes, private keys and ECDSA-Sig-Value, re-encoding what they accept.
#include <cstring>
#include <vector>

#include <openssl/ec.h>

#include "common/base/core.h"
#include "common/crypto/ec.h"
#include "common/pki/keyenc.h"
#include "common/pki/sigenc.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void Reencode(const KeyBlob& k) {
    uint32_t size = 0;
    if (KeyBlobPublicToDer(&k, nullptr, &size) != 0) return;
    std::vector<uint8_t> out(size);
    Check(KeyBlobPublicToDer(&k, out.data(), &size) == 0);
    static KeyBlob back;
    Check(KeyBlobFromPublicBytes(out.data(), size, k.keyType, &back) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = LibInitialize() == 0;
    Check(started);
    if (size == 0 || size > 1u << 16) return 0;
    std::vector<uint8_t> in(data, data + size);
    const uint32_t n = static_cast<uint32_t>(size);
    static KeyBlob key;
    if (KeyBlobFromSpkiBytes(in.data(), n, &key) == 0) Reencode(key);
    if (KeyBlobFromPublicDer(in.data(), n, &key) == 0) Reencode(key);
    std::memset(&key, 0, sizeof key);
    if (KeyBlobFromRsaPrivateDer(in.data(), n, &key) == 0) {
        uint32_t s = 0;
        if (KeyBlobRsaPrivateToDer(&key, nullptr, &s) == 0) {
            std::vector<uint8_t> out(s);
            Check(KeyBlobRsaPrivateToDer(&key, out.data(), &s) == 0);
        }
    }
    uint32_t raw = 0;
    if (EcSigDecodeDer(in.data(), n, nullptr, &raw) == 0) {
        std::vector<uint8_t> r(raw);
        Check(EcSigDecodeDer(in.data(), n, r.data(), &raw) == 0);
        uint32_t der = 0;
        Check(EcSigEncodeDer(r.data(), raw, nullptr, &der) == 0);
    }
    uint8_t fixed[2 * 66];
    uint32_t fixedSize = sizeof fixed;
    EcSigDerToFixed(in.data(), n, 66, fixed, &fixedSize);
    return 0;
}
