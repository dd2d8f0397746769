// The symmetric cipher service: sizes by id, ECB and CBC through one
// dispatcher, the CBC MAC and the external slots.
#include <cstring>

#include "common/base/core.h"
#include "common/crypto/block_cores.h"
#include "common/crypto/cipher.h"
#include "common/crypto/cipher_internal.h"

using namespace cipher_detail;

namespace {

struct CipherInfo {
    uint32_t id;
    uint32_t block;
    uint32_t key;
};

constexpr CipherInfo kCiphers[] = {
    {CIPHER_DES, 8, 8},
    {CIPHER_DES3_2KEY, 8, 16},
    {CIPHER_DES3_3KEY, 8, 24},
    {CIPHER_AES128, 16, 16},
    {CIPHER_AES192, 16, 24},
    {CIPHER_AES256, 16, 32},
    {CIPHER_EXTERNAL_256, 16, 16},
    {CIPHER_EXTERNAL_512, 16, 16},
    {CIPHER_SM4, 16, 16},
    {CIPHER_RC4_128, 1, 16},
    {CIPHER_RC4_40, 1, 5},
    {CIPHER_RC2_128, 8, 16},
    {CIPHER_RC2_64, 8, 8},
    {CIPHER_RC2_40, 8, 5},
};

// Empty at load; only CipherRegister writes them, and nothing in the
// library's start or stop clears them.
ExternalCipherSlot g_externalSlots[2] = {
    {CIPHER_EXTERNAL_256, 0, nullptr},
    {CIPHER_EXTERNAL_512, 0, nullptr},
};

ExternalCipherSlot* SlotOf(uint32_t id) {
    if (id == CIPHER_EXTERNAL_256) return &g_externalSlots[0];
    if (id == CIPHER_EXTERNAL_512) return &g_externalSlots[1];
    return nullptr;
}

ResultCode Rc2Crypt(uint32_t keySize, int cbc, int decrypt, const uint8_t* key, const uint8_t* iv,
                    const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outSize) {
    Rc2KeySchedule schedule;
    WipeOnExit<Rc2KeySchedule> wipeSchedule(schedule);
    ResultCode rc = Rc2SetKey(key, int32_t(keySize), &schedule);
    if (rc != RESULT_OK) return rc;
    rc = BufCopyOut(in, length, out, outSize);
    if (rc != RESULT_OK) return rc;
    // The input now stands in out: run the core in place there.
    if (cbc)
        return decrypt ? Rc2DecryptCbc(&schedule, out, length, iv, out)
                       : Rc2EncryptCbc(&schedule, out, length, iv, out);
    return decrypt ? Rc2DecryptEcb(&schedule, out, length, out)
                   : Rc2EncryptEcb(&schedule, out, length, out);
}

} // namespace

ResultCode CipherSizesById(uint32_t id, uint32_t* block, uint32_t* key) {
    for (const CipherInfo& c : kCiphers) {
        if (c.id != id) continue;
        if (block) *block = c.block;
        if (key) *key = c.key;
        return RESULT_OK;
    }
    if (block) *block = 0;
    if (key) *key = 0;
    return RESULT_INVALID_ARGUMENT;
}

ResultCode CipherGetSizes(uint32_t id, uint32_t* block, uint32_t* key) {
    return CipherSizesById(id, block, key);
}

ResultCode CipherCrypt(uint32_t id, int cbc, int decrypt, const uint8_t* key, const uint8_t* iv,
                       const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outSize) {
    uint32_t block = 0, keySize = 0;
    if (CipherSizesById(id, &block, &keySize) != RESULT_OK) return RESULT_INVALID_ARGUMENT;
    if (!key || !in || length == 0 || !outSize) return RESULT_INVALID_ARGUMENT;
    if (length % block) return RESULT_BAD_LENGTH;
    if (!out) {
        *outSize = length;
        return RESULT_OK;
    }
    if (*outSize < length) {
        *outSize = length;
        return RESULT_BUFFER_TOO_SMALL;
    }

    switch (id) {
    case CIPHER_DES:
    case CIPHER_DES3_2KEY:
    case CIPHER_DES3_3KEY:
        return DesCrypt(id, cbc, decrypt, key, iv, in, length, out, outSize) ? RESULT_BAD_DATA
                                                                             : RESULT_OK;
    case CIPHER_AES128:
    case CIPHER_AES192:
    case CIPHER_AES256:
        return AesCrypt(id, cbc, decrypt, key, iv, in, length, out, outSize) ? RESULT_BAD_DATA
                                                                             : RESULT_OK;
    case CIPHER_SM4:
        return Sm4Crypt(cbc, decrypt, key, iv, in, length, out, outSize) ? RESULT_BAD_DATA
                                                                         : RESULT_OK;
    case CIPHER_RC2_128:
    case CIPHER_RC2_64:
    case CIPHER_RC2_40:
        return Rc2Crypt(keySize, cbc, decrypt, key, iv, in, length, out, outSize);
    case CIPHER_RC4_128: {
        // A stream cipher has no IV, so it has no CBC mode either: a call
        // that hands it one is answered with a named code, never a value
        // outside the result codes.
        if (iv) return RESULT_UNSUPPORTED_ALGORITHM;
        ResultCode rc = Rc4Crypt(key, keySize, in, length, out);
        if (rc != RESULT_OK) return rc;
        *outSize = length;
        return RESULT_OK;
    }
    case CIPHER_EXTERNAL_256:
    case CIPHER_EXTERNAL_512: {
        const ExternalCipherSlot* slot = SlotOf(id);
        if (!slot->callback || (cbc && !(slot->flags & EXTERNAL_CIPHER_CBC)))
            return RESULT_UNSUPPORTED_ALGORITHM;
        return slot->callback(id, cbc ? 1 : 0, decrypt ? 0 : 1, key, iv, in, length, out, outSize);
    }
    default: // CIPHER_RC4_40: sizes, but no implementation
        return RESULT_INVALID_ARGUMENT;
    }
}

ResultCode CipherEncryptEcb(uint32_t id, const uint8_t* key, const uint8_t* in, uint32_t length,
                            uint8_t* out, uint32_t* outSize) {
    return CipherCrypt(id, 0, 0, key, nullptr, in, length, out, outSize);
}

ResultCode CipherDecryptEcb(uint32_t id, const uint8_t* key, const uint8_t* in, uint32_t length,
                            uint8_t* out, uint32_t* outSize) {
    return CipherCrypt(id, 0, 1, key, nullptr, in, length, out, outSize);
}

ResultCode CipherEncryptCbc(uint32_t id, const uint8_t* key, const uint8_t* iv, const uint8_t* in,
                            uint32_t length, uint8_t* out, uint32_t* outSize) {
    return CipherCrypt(id, 1, 0, key, iv, in, length, out, outSize);
}

ResultCode CipherDecryptCbc(uint32_t id, const uint8_t* key, const uint8_t* iv, const uint8_t* in,
                            uint32_t length, uint8_t* out, uint32_t* outSize) {
    return CipherCrypt(id, 1, 1, key, iv, in, length, out, outSize);
}

ResultCode CipherMac(uint32_t id, const uint8_t* key, const uint8_t* iv, const uint8_t* data,
                     uint32_t length, uint8_t* mac, uint32_t* macSize) {
    uint32_t block = 0;
    if (CipherSizesById(id, &block, nullptr) != RESULT_OK) return RESULT_INVALID_ARGUMENT;
    if (!key || !iv || !data || !mac || !macSize || length == 0) return RESULT_INVALID_ARGUMENT;
    if (*macSize < 4) {
        *macSize = 4;
        return RESULT_BUFFER_TOO_SMALL;
    }
    // length + 16 must not wrap; such a block could not be had anyway.
    if (length > UINT32_MAX - 16) return RESULT_OUT_OF_MEMORY;
    uint8_t* work = nullptr;
    if (MemAlloc(reinterpret_cast<void**>(&work), nullptr, length + 16) != RESULT_OK)
        return RESULT_OUT_OF_MEMORY;

    // Triple DES chains with single DES under K1 (MAC algorithm 3).
    uint32_t chainId = id;
    if (id == CIPHER_DES3_2KEY || id == CIPHER_DES3_3KEY) {
        chainId = CIPHER_DES;
        block = 8;
    }
    struct MacState {
        uint8_t chain[16];
        uint8_t tag[16];
    } st = {};
    WipeOnExit<MacState> wipeState(st);
    std::memcpy(st.chain, iv, block);
    const uint32_t r = length % block, whole = length - r;

    ResultCode rc = RESULT_OK;
    if (whole) {
        uint32_t workSize = length + 16;
        rc = CipherEncryptCbc(chainId, key, st.chain, data, whole, work, &workSize);
        if (rc == RESULT_OK) std::memcpy(st.chain, work + whole - block, block);
    }
    if (rc == RESULT_OK) {
        for (uint32_t i = 0; i < r; ++i)
            st.chain[i] ^= data[whole + i];
        st.chain[r] ^= 0x80;
        uint32_t tagSize = sizeof(st.tag);
        rc = CipherEncryptEcb(id, key, st.chain, block, st.tag, &tagSize);
    }
    if (rc == RESULT_OK) rc = BufCopyOut(st.tag, 4, mac, macSize);
    MemSecureZero(work, length + 16);
    MemFree(&work);
    return rc;
}

ResultCode CipherRegister(uint32_t id, uint32_t flags, ExternalCipherCallback callback) {
    ExternalCipherSlot* slot = SlotOf(id);
    if (!slot) return RESULT_INVALID_ARGUMENT;
    slot->id = id;
    slot->flags = flags;
    slot->callback = callback;
    return RESULT_OK;
}
