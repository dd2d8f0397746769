// Feeds hostile key blobs (mostly RSA records with any lengths and numbers)
// and hostile signatures, ciphertexts and blocks to the key blob operations
// and the RSA checks. Nothing may be read or written outside the buffers
// given, and a failure must write nothing beyond what the operation names.
//
// Input: one control byte, then the blob's 2828 bytes (missing ones are
// zero), then the payload. Control: bits 0-3 the operation, bit 4 keeps the
// blob's own key type (else KEY_RSA), bits 5-6 the size (0: the blob's own,
// 1: 128, 2: 256, 3: 512).
// The record check frees its OpenSSL key with the (deprecated) RSA free.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <cstring>
#include <vector>

#include <openssl/rsa.h>

#include "common/base/core.h"
#include "common/crypto/digest.h"
#include "common/crypto/key_blob.h"
#include "common/crypto/rsa.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr uint32_t kGuard = 64;
constexpr uint8_t kFill = 0xA5;

// An output buffer of capacity bytes followed by guard bytes that must stay.
struct Output {
    explicit Output(uint32_t capacity) : buf(capacity + kGuard, kFill), cap(capacity) {}
    uint8_t* data() { return buf.data(); }
    void CheckGuard() const {
        for (uint32_t i = cap; i < cap + kGuard; ++i)
            Check(buf[i] == kFill);
    }
    std::vector<uint8_t> buf;
    uint32_t cap;
};

void Run(uint32_t op, const KeyBlob& blob, const uint8_t* payload, uint32_t n) {
    // Any payload byte count, but a signature or input is read only as far as
    // the length given, so hand over exactly what there is.
    std::vector<uint8_t> in(payload, payload + n);
    const uint8_t* p = n ? in.data() : nullptr;
    std::vector<uint8_t> padded(in);
    padded.resize(1024, 0); // operations that read a fixed block read at most this
    switch (op) {
    case 0: // verify data
        (void)KeyBlobVerify(&blob, n & 1, HASH_SHA256, "fuzz", 4, p, n);
        break;
    case 1: // verify a digest with the hash the payload's first byte picks
        (void)KeyBlobVerifyDigest(&blob, n ? 0x80000001u + in[0] % 8 : HASH_SHA1, padded.data(), p,
                                  n);
        break;
    case 2:
    case 3: {
        Output out(blob.size <= 1024 ? blob.size : 1024);
        uint32_t length = out.cap;
        const ResultCode rc = op == 2 ? KeyBlobEncrypt(&blob, p, n, out.data(), &length)
                                      : KeyBlobDecrypt(&blob, p, n, out.data(), &length);
        if (rc == RESULT_OK) Check(length <= out.cap);
        out.CheckGuard();
        break;
    }
    case 4: { // the private primitive on a block of the blob's size
        Output out(1024);
        uint32_t length = out.cap;
        if (KeyBlobSignDigest(&blob, padded.data(), out.data(), &length) == RESULT_OK)
            Check(length <= out.cap);
        out.CheckGuard();
        break;
    }
    case 5: {
        Output out(1024);
        uint32_t length = out.cap;
        (void)KeyBlobSignPkcs1(&blob, HASH_SHA256, padded.data(), out.data(), &length);
        out.CheckGuard();
        break;
    }
    case 6: { // signing data, with a short buffer: nothing may be written
        Output out(8);
        uint32_t length = out.cap;
        const ResultCode rc = KeyBlobSign(&blob, HASH_SHA1, p, n, out.data(), &length);
        if (rc == RESULT_BUFFER_TOO_SMALL) {
            for (uint8_t b : out.buf)
                Check(b == kFill);
        }
        out.CheckGuard();
        break;
    }
    case 7: // a PSS block checked against the blob's modulus
        if (RsaIsSupportedSize(blob.size))
            (void)RsaPssVerify(blob.body.rsa.n, blob.size, HASH_SHA256, 1,
                               n ? int32_t(int8_t(in[0])) : -1, "fuzz", 4, padded.data());
        break;
    case 8: { // PKCS#1 check with the blob's exponent bytes
        const uint32_t elen = blob.body.rsa.exponentLength % (RSA_MAX_MODULUS_BYTES + 1);
        (void)RsaVerifyPkcs1Block(blob.size, blob.body.rsa.n, blob.body.rsa.e, elen, padded.data(),
                                  n % 64, p, n);
        break;
    }
    case 9: { // the record on its own
        RSA* key = RsaRecordImport(blob.size, &blob.body.rsa);
        if (key) {
            RsaPrivateRecord out;
            (void)RsaRecordExport(key, blob.body.rsa.exponentLength, &out);
            RSA_free(key);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 2 * sizeof(KeyBlob)) return 0;
    static const bool started = LibInitialize() == RESULT_OK; // the curve cache
    (void)started;
    KeyBlob blob;
    std::memset(&blob, 0, sizeof(blob));
    const size_t blobBytes = size - 1 < sizeof(blob) ? size - 1 : sizeof(blob);
    std::memcpy(&blob, data + 1, blobBytes);
    const uint8_t control = data[0];
    if ((control & 0x10) == 0) blob.keyType = KEY_RSA;
    static const uint32_t kSizes[] = {0, 128, 256, 512};
    if (control & 0x60) blob.size = kSizes[(control >> 5) & 3];
    const uint8_t* payload = data + 1 + blobBytes;
    Run(control & 0x0F, blob, payload, uint32_t(size - 1 - blobBytes));
    return 0;
}
