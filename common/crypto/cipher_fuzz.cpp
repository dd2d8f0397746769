// Fuzz target of the cipher service. The first bytes choose the cipher, the
// mode and the lengths; the rest are key, IV and data. Checked: no call
// reads or writes out of bounds (the sanitizers), decryption undoes
// encryption, the caller's IV stays as it was, and both AES engines give the
// same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/crypto/block_cores.h"
#include "common/crypto/cipher.h"

namespace {

const uint32_t kIds[] = {CIPHER_DES,          CIPHER_DES3_2KEY,
                         CIPHER_DES3_3KEY,    CIPHER_AES128,
                         CIPHER_AES192,       CIPHER_AES256,
                         CIPHER_SM4,          CIPHER_RC4_128,
                         CIPHER_RC4_40,       CIPHER_RC2_128,
                         CIPHER_RC2_64,       CIPHER_RC2_40,
                         CIPHER_EXTERNAL_256, 3};

void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 + 32 + 16) return 0;
    const uint32_t id = kIds[data[0] % (sizeof(kIds) / sizeof(kIds[0]))];
    const int cbc = data[1] & 1, withIv = (data[1] >> 1) & 1;
    const uint8_t* key = data + 2;
    const uint8_t* ivBytes = data + 34;
    const uint8_t* in = data + 50;
    const uint32_t length = uint32_t(size - 50);
    std::vector<uint8_t> iv(ivBytes, ivBytes + 16);
    const uint8_t* ivp = withIv ? iv.data() : nullptr;

    // Exactly length bytes of output, so that any overrun shows.
    std::vector<uint8_t> enc(length ? length : 1), dec(length ? length : 1);
    uint32_t encSize = length;
    ResultCode rc = CipherCrypt(id, cbc, 0, key, ivp, in, length, enc.data(), &encSize);
    Check(std::memcmp(iv.data(), ivBytes, 16) == 0);
    if (rc == RESULT_OK) {
        Check(encSize == length);
        uint32_t decSize = length;
        Check(CipherCrypt(id, cbc, 1, key, ivp, enc.data(), length, dec.data(), &decSize) ==
              RESULT_OK);
        Check(std::memcmp(dec.data(), in, length) == 0);
        // In place gives the same bytes.
        std::vector<uint8_t> buf(in, in + length);
        uint32_t bufSize = length;
        Check(CipherCrypt(id, cbc, 0, key, ivp, buf.data(), length, buf.data(), &bufSize) ==
              RESULT_OK);
        Check(std::memcmp(buf.data(), enc.data(), length) == 0);
    }

    if (AesNiAvailable() && length >= 16) {
        const uint32_t bits = 128 + 64 * (data[0] % 3);
        std::vector<uint8_t> a(length), b(length), ivA(iv), ivB(iv);
        Check(AesModeCrypt(AES_ENGINE_TABLES, cbc, data[1] >> 7, a.data(), in, length, ivA.data(),
                           key, bits) == RESULT_OK);
        Check(AesModeCrypt(AES_ENGINE_NI, cbc, data[1] >> 7, b.data(), in, length, ivB.data(), key,
                           bits) == RESULT_OK);
        Check(std::memcmp(a.data(), b.data(), length / 16 * 16) == 0 && ivA == ivB);
    }

    uint8_t mac[4];
    uint32_t macSize = sizeof(mac);
    CipherMac(id, key, iv.data(), in, length, mac, &macSize);
    return 0;
}
