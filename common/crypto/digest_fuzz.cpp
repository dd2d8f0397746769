// Fuzzes the digest contexts: an arbitrary imported state and count, updates
// in arbitrary pieces, and export and import between them. A shadow context
// restarted from each export must end with the original's digest; SM3 and
// SHA-3 must agree with OpenSSL.
// Input: an id selector, 4 count bytes, the state bytes, then pieces, each a
// length byte followed by that many bytes.
#include <cstring>
#include <vector>

#include <openssl/evp.h>

#include "common/crypto/digest.h"

namespace {

const uint32_t kIds[] = {HASH_MD5,        HASH_SHA1,       HASH_SHA256,     HASH_SHA384,
                         HASH_SHA512,     HASH_SM3,        HASH_RIPEMD160,  HASH_SHA3_224,
                         HASH_SHA3_256,   HASH_SHA3_384,   HASH_SHA3_512,   HASH_KECCAK_224,
                         HASH_KECCAK_256, HASH_KECCAK_384, HASH_KECCAK_512, HASH_RAW};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void FuzzRaw(const uint8_t* data, size_t size) {
    DigestContext* ctx = nullptr;
    Check(HashCreate(&ctx, nullptr, HASH_RAW) == 0);
    const uint32_t n = uint32_t(size);
    const ResultCode rc = HashImportState(ctx, data, n);
    Check(n > HASH_RAW_CAPACITY ? rc == RESULT_BAD_LENGTH : rc == 0);
    uint8_t out[HASH_RAW_CAPACITY];
    uint32_t count = sizeof(out);
    Check(HashExportState(ctx, out, &count) == 0);
    if (rc == 0) Check(count == n && std::memcmp(out, data, n) == 0);
    HashFree(ctx);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > 8192) return 0;
    const uint32_t id = kIds[data[0] % (sizeof(kIds) / sizeof(kIds[0]))];
    if (id == HASH_RAW) {
        FuzzRaw(data + 1, size - 1);
        return 0;
    }
    uint32_t block = 0, stateSize = 0, digestSize = 0;
    Check(HashSizesById(id, &block, &stateSize, &digestSize) == 0);
    uint32_t count = 0;
    std::memcpy(&count, data + 1, 4);
    data += 5;
    size -= 5;
    std::vector<uint8_t> state(stateSize, 0);
    const size_t take = size < stateSize ? size : stateSize;
    std::memcpy(state.data(), data, take);
    data += take;
    size -= take;

    // The count is taken at a block boundary and below 2^31, so that the
    // bytes fed here cannot carry it past the 32 bits of the export format.
    count &= 0x7FFFFFFFu;
    count -= count % block;
    DigestContext* ctx = nullptr;
    DigestContext* shadow = nullptr;
    Check(HashCreate(&ctx, nullptr, id) == 0);
    Check(HashCreate(&shadow, nullptr, id) == 0);
    Check(HashImportState(ctx, state.data(), count) == 0);
    Check(HashImportState(shadow, state.data(), count) == 0);
    std::vector<uint8_t> fed;
    while (size > 0) {
        const size_t n = data[0] < size - 1 ? data[0] : size - 1;
        Check(HashUpdate(ctx, data + 1, uint32_t(n)) == 0);
        Check(HashUpdate(shadow, data + 1, uint32_t(n)) == 0);
        fed.insert(fed.end(), data + 1, data + 1 + n);
        data += 1 + n;
        size -= 1 + n;
        std::vector<uint8_t> exported(stateSize);
        uint32_t exportedCount = 0;
        if (HashExportState(ctx, exported.data(), &exportedCount) != 0) {
            Check((count + fed.size()) % block != 0); // refused only with input pending
            continue;
        }
        Check(exportedCount == count + fed.size());
        // The shadow restarts from the export: from here on both must agree.
        HashFree(shadow);
        shadow = nullptr;
        Check(HashCreate(&shadow, nullptr, id) == 0);
        Check(HashImportState(shadow, exported.data(), exportedCount) == 0);
    }
    uint8_t a[HASH_MAX_DIGEST_SIZE], b[HASH_MAX_DIGEST_SIZE];
    Check(HashFinal(ctx, a) == 0 && HashFinal(shadow, b) == 0);
    Check(std::memcmp(a, b, digestSize) == 0);
    HashFree(ctx);
    HashFree(shadow);

    // From the initial state, the service agrees with OpenSSL's SM3 and SHA-3.
    const EVP_MD* md = id == HASH_SM3        ? EVP_sm3()
                       : id == HASH_SHA3_256 ? EVP_sha3_256()
                       : id == HASH_SHA3_512 ? EVP_sha3_512()
                                             : nullptr;
    if (md && !fed.empty()) {
        uint8_t ours[HASH_MAX_DIGEST_SIZE], theirs[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        Check(HashData(id, fed.data(), uint32_t(fed.size()), ours) == digestSize);
        Check(EVP_Digest(fed.data(), fed.size(), theirs, &n, md, nullptr) == 1);
        Check(n == digestSize && std::memcmp(ours, theirs, n) == 0);
    }
    return 0;
}
