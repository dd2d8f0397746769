// Feeds hostile explicit curve records, points, raw signatures and SM2
// ciphertexts to the EC and SM2 parsers. Input: a selector byte, a curve
// byte, then the data.
#include <cstring>
#include <vector>

#include "common/base/core.h"
#include "common/crypto/digest.h"
#include "common/crypto/ec.h"
#include "common/crypto/ec_internal.h"
#include "common/crypto/sm2.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

const uint32_t kTypes[] = {KEY_SM2,           KEY_ECC_P192,      KEY_ECC_P224,
                           KEY_ECC_P256,      KEY_ECC_P384,      KEY_ECC_P521,
                           KEY_ECC_SECP192K1, KEY_ECC_SECP224K1, KEY_ECC_SECP256K1};

// The SM2 standard's example scalar: a fixed key keeps runs reproducible.
const uint8_t kD[32] = {0x39, 0x45, 0x20, 0x8F, 0x7B, 0x21, 0x44, 0xB1, 0x3F, 0x36, 0xE3,
                        0x8A, 0xC6, 0xD3, 0x9F, 0x95, 0x88, 0x93, 0x93, 0x69, 0x28, 0x60,
                        0xB5, 0x1A, 0x42, 0xFB, 0x81, 0xEF, 0x4D, 0xF7, 0xC5, 0xB8};

// A record from the bytes (zero beyond them); whatever imports must export
// and import again as the same curve.
void FuzzExplicit(const uint8_t* in, size_t n) {
    EcCurveParams params;
    std::memset(&params, 0, sizeof(params));
    std::memcpy(&params, in, n < sizeof(params) ? n : sizeof(params));
    EcKey* key = nullptr;
    if (EccKeyCreateExplicit(&params, &key) != RESULT_OK) {
        Check(key == nullptr);
        return;
    }
    Check(key->keyBytes == params.bytes);
    Check(std::memchr(key->description, 0, EC_DESCRIPTION_SIZE) != nullptr);
    uint32_t type = 0;
    EcCurveParams out;
    if (EccKeyExportExplicit(key, &type, &out) == RESULT_OK) {
        EcKey* again = nullptr;
        Check(EccKeyCreateExplicit(&out, &again) == RESULT_OK);
        Check(again->curveType == key->curveType);
        EccKeyDestroy(&again);
    }
    EccKeyDestroy(&key);
}

// Points of any length on a cached curve: the check, ECDH and addition must
// agree on what is a point.
void FuzzPoint(uint32_t type, const uint8_t* in, size_t n) {
    EcKey* key = nullptr;
    if (EccKeyCreate(type, &key) != RESULT_OK) return;
    const uint32_t bytes = key->keyBytes;
    const uint32_t len = uint32_t(n);
    const ResultCode check = EccCheckPublicKey(key, in, len);
    if (len == 2 * bytes) {
        std::vector<uint8_t> d(bytes, 0), out(2 * bytes);
        d[bytes - 1] = 3;
        const ResultCode ecdh = EccEcdh(key, d.data(), in, out.data());
        if (check == RESULT_OK) Check(ecdh == RESULT_OK);
        EccAddPoints(key, in, in, out.data());
        std::vector<uint8_t> digest(bytes, 0x11), sig(2 * bytes, 0x22);
        EccVerifyDigest(key, in, digest.data(), sig.data());
    } else {
        Check(check == RESULT_BAD_DATA);
    }
    EccKeyDestroy(&key);
}

// A signature of the input's bytes (cut or padded) against a fixed key.
void FuzzSignature(uint32_t type, const uint8_t* in, size_t n) {
    EcKey* key = nullptr;
    if (EccKeyCreate(type, &key) != RESULT_OK) return;
    const uint32_t bytes = key->keyBytes;
    std::vector<uint8_t> d(bytes, 0), xy(2 * bytes), sig(2 * bytes, 0), digest(bytes, 0);
    const uint32_t take = bytes < 32 ? bytes : 32;
    std::memcpy(d.data() + bytes - take, kD + 32 - take, take);
    if (EccPublicFromPrivate(key, d.data(), xy.data()) == RESULT_OK) {
        std::memcpy(sig.data(), in, n < sig.size() ? n : sig.size());
        if (n > sig.size())
            std::memcpy(digest.data(), in + sig.size(),
                        n - sig.size() < digest.size() ? n - sig.size() : digest.size());
        const ResultCode rc = EccVerifyDigest(key, xy.data(), digest.data(), sig.data());
        Check(rc == RESULT_OK || rc == RESULT_VERIFY_FAILED);
    }
    // The SM2 raw verifier with any length.
    if (type == KEY_SM2) Sm2VerifyRaw(in, uint32_t(n), in, uint32_t(n), key->key);
    EccKeyDestroy(&key);
}

// An SM2 ciphertext in either order: a failure leaves the output all zero.
void FuzzCiphertext(const uint8_t* in, size_t n) {
    std::vector<uint8_t> out(n + 1, 0xCD);
    uint32_t len = uint32_t(n);
    const ResultCode rc = Sm2DecryptAnyOrder(kD, in, uint32_t(n), out.data(), &len);
    if (rc == RESULT_OK) {
        Check(len + 96 == n);
    } else if (n >= 96) {
        Check(MemIsFilledWith(out.data(), 0, uint32_t(n - 96)) == 0);
    }
    Check(out[n] == 0xCD);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ResultCode started = LibInitialize();
    if (started != RESULT_OK || size < 2) return 0;
    const uint8_t selector = data[0];
    const uint32_t type = kTypes[data[1] % 9];
    const uint8_t* in = data + 2;
    const size_t n = size - 2;
    switch (selector % 4) {
    case 0:
        FuzzExplicit(in, n);
        break;
    case 1:
        FuzzPoint(type, in, n);
        break;
    case 2:
        FuzzSignature(type, in, n);
        break;
    default:
        FuzzCiphertext(in, n);
        break;
    }
    return 0;
}
