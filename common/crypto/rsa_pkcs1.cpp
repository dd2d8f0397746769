// PKCS#1 v1.5 signature blocks and EMSA-PSS (RFC 8017) with MGF1, over the
// digest service and the raw RSA operations.
#include <cstring>

#include "common/base/core.h"
#include "common/crypto/digest.h"
#include "common/crypto/padding.h"
#include "common/crypto/rsa.h"

namespace {

// The largest PSS salt: a 4096-bit modulus with the shortest digest.
constexpr uint32_t kMaxSalt = RSA_MAX_MODULUS_BYTES;

// The digest length of a hash that the one-shot digest takes, or 0.
uint32_t DigestLength(uint32_t hashId) {
    uint32_t length = 0;
    if (HashSizesById(hashId, nullptr, nullptr, &length) != RESULT_OK) return 0;
    return length <= HASH_MAX_DIGEST_SIZE ? length : 0;
}

// What encoding and checking share: the digest length, and the encoded
// message's length and bit length of a size-byte modulus.
struct PssLayout {
    uint32_t hLen;
    uint32_t emBits;
    uint32_t emLen;  // bytes of the encoded message
    uint32_t offset; // where it starts in the block (1 when emBits is a multiple of 8)
};

ResultCode PssPrepare(const uint8_t* n, uint32_t size, uint32_t hashId, uint32_t maskSelector,
                      int32_t saltLength, const void* message, uint32_t length, const void* block,
                      PssLayout* layout) {
    if (!n || !RsaIsSupportedSize(size) || !message || length == 0 || !block || saltLength < -2 ||
        maskSelector != 1)
        return RESULT_INVALID_ARGUMENT;
    layout->hLen = DigestLength(hashId);
    if (layout->hLen == 0) return RESULT_INVALID_ARGUMENT;
    // The modulus must fill its size bytes: a shorter one is a key of
    // another size, and the bit count below would misplace the encoding.
    uint32_t first = 0;
    while (first < size && n[first] == 0)
        ++first;
    if (first != 0) return RESULT_INVALID_ARGUMENT;
    uint32_t modBits = size * 8;
    for (uint8_t top = n[0]; (top & 0x80) == 0; top = uint8_t(top << 1))
        --modBits;
    layout->emBits = modBits - 1;
    const bool skipFirst = layout->emBits % 8 == 0;
    layout->emLen = skipFirst ? size - 1 : size;
    layout->offset = skipFirst ? 1 : 0;
    return RESULT_OK;
}

// The salt length that -1 and -2 stand for; false when the salt does not fit.
bool ResolveSalt(const PssLayout& l, int32_t saltLength, uint32_t* salt) {
    if (saltLength == -1) {
        *salt = l.hLen;
    } else if (saltLength == -2) {
        if (l.emLen < l.hLen + 2) return false;
        *salt = l.emLen - l.hLen - 2;
    } else {
        *salt = uint32_t(saltLength);
    }
    return *salt <= kMaxSalt && l.emLen >= l.hLen + *salt + 2;
}

// H = Hash(00 x 8 || mHash || salt), with mHash the message's digest.
ResultCode PssHash(uint32_t hashId, const PssLayout& l, const void* message, uint32_t length,
                   const uint8_t* salt, uint32_t saltLength, uint8_t* h) {
    uint8_t m[8 + HASH_MAX_DIGEST_SIZE + kMaxSalt] = {};
    if (HashData(hashId, message, length, m + 8) != l.hLen) return RESULT_INVALID_ARGUMENT;
    if (saltLength) std::memcpy(m + 8 + l.hLen, salt, saltLength);
    const ResultCode rc =
        HashData(hashId, m, 8 + l.hLen + saltLength, h) == l.hLen ? RESULT_OK : RESULT_FAILED;
    MemSecureZero(m, sizeof(m));
    return rc;
}

// The bits of the first byte above emBits.
uint8_t TopMask(const PssLayout& l) {
    const uint32_t clear = 8 * l.emLen - l.emBits; // 0..7
    return uint8_t(0xFF >> clear);
}

} // namespace

ResultCode HashMgf1(uint32_t hashId, const uint8_t* seed, uint32_t seedLength, uint8_t* mask,
                    uint32_t maskLength) {
    if (!seed || seedLength == 0 || !mask || maskLength == 0) return RESULT_INVALID_ARGUMENT;
    const uint32_t hLen = DigestLength(hashId);
    if (hLen == 0) return RESULT_INVALID_ARGUMENT;
    uint8_t block[HASH_MAX_DIGEST_SIZE];
    ResultCode rc = RESULT_OK;
    uint32_t done = 0;
    for (uint32_t counter = 0; done < maskLength && rc == RESULT_OK; ++counter) {
        const uint8_t c[4] = {uint8_t(counter >> 24), uint8_t(counter >> 16), uint8_t(counter >> 8),
                              uint8_t(counter)};
        rc = HashTwoBuffers(hashId, seed, seedLength, c, 4, block);
        if (rc != RESULT_OK) break;
        const uint32_t take = maskLength - done < hLen ? maskLength - done : hLen;
        std::memcpy(mask + done, block, take);
        done += take;
    }
    MemSecureZero(block, sizeof(block));
    return rc;
}

ResultCode RsaPkcs1SignEncode(uint32_t size, uint32_t hashId, const void* data, uint32_t length,
                              uint8_t* block, uint8_t* digest) {
    if (!data || length == 0 || !block || !RsaIsSupportedSize(size)) return RESULT_INVALID_ARGUMENT;
    uint8_t padded[RSA_MAX_MODULUS_BYTES];
    const uint8_t prefixLength = HashDigestInfoPrefix(hashId, padded);
    if (prefixLength == 0) return RESULT_INVALID_ARGUMENT;
    const uint8_t digestLength = HashData(hashId, data, length, padded + prefixLength);
    if (digestLength == 0) return RESULT_INVALID_ARGUMENT;
    if (digest) std::memcpy(digest, padded + prefixLength, digestLength);
    uint32_t paddedLength = 0;
    const ResultCode rc = PadBlock(padded, uint32_t(prefixLength) + digestLength, PAD_TYPE1, size,
                                   padded, &paddedLength);
    if (rc == RESULT_OK) std::memcpy(block, padded, size);
    return rc;
}

ResultCode RsaVerifyPkcs1Block(uint32_t size, const uint8_t* n, const uint8_t* e,
                               uint32_t exponentLength, const uint8_t* expected,
                               uint32_t expectedLength, const uint8_t* signature,
                               uint32_t signatureLength) {
    if (!n || !e || !expected || expectedLength == 0 || !signature || signatureLength != size ||
        expectedLength > size || !RsaIsSupportedSize(size))
        return RESULT_INVALID_ARGUMENT;
    const uint32_t exponent = BytesToUint32(e, exponentLength);
    if (exponent == 0) return RESULT_INVALID_ARGUMENT;
    uint8_t m[RSA_MAX_MODULUS_BYTES];
    ResultCode rc = RsaPublicDecryptNe(size, n, exponent, signature, m);
    if (rc != RESULT_OK) return rc;
    uint32_t contentLength = 0;
    rc = UnpadBlock(m, size, PAD_TYPE1, size, m, &contentLength);
    if (rc != RESULT_OK) return rc;
    // Exactly the expected bytes: anything in front of them would leave room
    // for a forged signature.
    if (contentLength != expectedLength || std::memcmp(m, expected, expectedLength) != 0)
        return RESULT_VERIFY_FAILED;
    return RESULT_OK;
}

ResultCode RsaPssEncode(const uint8_t* n, uint32_t size, uint32_t hashId, uint32_t maskSelector,
                        int32_t saltLength, const void* message, uint32_t length, uint8_t* block) {
    PssLayout l;
    ResultCode rc =
        PssPrepare(n, size, hashId, maskSelector, saltLength, message, length, block, &l);
    if (rc != RESULT_OK) return rc;
    std::memset(block, 0, size);
    uint32_t sLen = 0;
    if (!ResolveSalt(l, saltLength, &sLen)) return RESULT_INVALID_ARGUMENT;
    uint8_t salt[kMaxSalt];
    if (sLen) rc = RandomFill(salt, sLen);
    uint8_t h[HASH_MAX_DIGEST_SIZE];
    if (rc == RESULT_OK) rc = PssHash(hashId, l, message, length, salt, sLen, h);
    uint8_t* em = block + l.offset;
    const uint32_t dbLen = l.emLen - l.hLen - 1;
    // DB = 00 .. 00 01 || salt, masked by MGF1(H).
    if (rc == RESULT_OK) rc = HashMgf1(hashId, h, l.hLen, em, dbLen);
    if (rc == RESULT_OK) {
        em[dbLen - sLen - 1] ^= 0x01;
        for (uint32_t i = 0; i < sLen; ++i)
            em[dbLen - sLen + i] ^= salt[i];
        em[0] &= TopMask(l);
        std::memcpy(em + dbLen, h, l.hLen);
        em[l.emLen - 1] = 0xBC;
    } else {
        std::memset(block, 0, size);
    }
    MemSecureZero(salt, sizeof(salt));
    return rc;
}

ResultCode RsaPssVerify(const uint8_t* n, uint32_t size, uint32_t hashId, uint32_t maskSelector,
                        int32_t saltLength, const void* message, uint32_t length,
                        const uint8_t* block) {
    PssLayout l;
    ResultCode rc =
        PssPrepare(n, size, hashId, maskSelector, saltLength, message, length, block, &l);
    if (rc != RESULT_OK) return rc;
    const uint8_t* em = block + l.offset;
    if ((l.offset && block[0] != 0) || (em[0] & ~TopMask(l)) != 0 || em[l.emLen - 1] != 0xBC)
        return RESULT_VERIFY_FAILED;
    uint32_t sLen = 0;
    if (!ResolveSalt(l, saltLength, &sLen)) return RESULT_INVALID_ARGUMENT;
    const uint32_t dbLen = l.emLen - l.hLen - 1;
    const uint8_t* h = em + dbLen;
    uint8_t db[RSA_MAX_MODULUS_BYTES];
    rc = HashMgf1(hashId, h, l.hLen, db, dbLen);
    if (rc != RESULT_OK) return rc;
    for (uint32_t i = 0; i < dbLen; ++i)
        db[i] ^= em[i];
    db[0] &= TopMask(l);
    // The first non-zero byte must be the 01 just in front of the salt.
    uint32_t i = 0;
    while (i < dbLen - 1 && db[i] == 0)
        ++i;
    if (db[i] != 0x01 || dbLen - i - 1 != sLen) return RESULT_VERIFY_FAILED;
    uint8_t expected[HASH_MAX_DIGEST_SIZE];
    rc = PssHash(hashId, l, message, length, db + i + 1, sLen, expected);
    if (rc == RESULT_OK && std::memcmp(expected, h, l.hLen) != 0) rc = RESULT_VERIFY_FAILED;
    return rc;
}
