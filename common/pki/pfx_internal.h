// Private helpers of the PKCS#12 / PBE / PKCS#8 sources.
#pragma once

#include <cstdint>

#include "common/base/core.h"
#include "common/pki/der.h"
#include "common/pki/pfx.h"

namespace pfx {

// A HeapBlock of secret bytes, wiped before it goes back to the heap.
class SecretBlock {
public:
    SecretBlock() = default;
    SecretBlock(const SecretBlock&) = delete;
    SecretBlock& operator=(const SecretBlock&) = delete;
    ~SecretBlock() { Reset(); }
    ResultCode Allocate(uint32_t size) {
        Reset();
        void* p = nullptr;
        const ResultCode rc = MemAlloc(&p, nullptr, size ? size : 1);
        if (rc != 0) return rc;
        p_ = static_cast<uint8_t*>(p);
        n_ = size;
        return RESULT_OK;
    }
    void Reset() {
        if (p_) {
            MemSecureZero(p_, n_);
            MemFree(&p_);
        }
        n_ = 0;
    }
    // Hands the block over (the caller frees it with MemFree).
    uint8_t* Release() {
        uint8_t* p = p_;
        p_ = nullptr;
        n_ = 0;
        return p;
    }
    uint8_t* Data() const { return p_; }
    uint32_t Size() const { return n_; }

private:
    uint8_t* p_ = nullptr;
    uint32_t n_ = 0;
};

// The root of a decoded tree, freed with the holder.
class DerTree {
public:
    DerTree() = default;
    DerTree(const DerTree&) = delete;
    DerTree& operator=(const DerTree&) = delete;
    ~DerTree() { DerNodeFree(root_); }
    DerNode** Out() { return &root_; }
    DerNode* Get() const { return root_; }

private:
    DerNode* root_ = nullptr;
};

// Zeroes a local buffer of secrets when the scope ends.
class WipeOnExit {
public:
    WipeOnExit(void* p, uint32_t n) : p_(p), n_(n) {}
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;
    ~WipeOnExit() { MemSecureZero(p_, n_); }

private:
    void* p_;
    uint32_t n_;
};

// A password as the derivations see it. emptyAsBmp: an empty password takes
// the standard two-byte form 00 00 in the PKCS#12 derivations (files written
// by tools that encode the empty password that way).
struct Password {
    const char* text;
    uint32_t length;
    int emptyAsBmp;
};
Password MakePassword(const char* text);

// Iteration count of an INTEGER node: below 1 counts as 1; above
// PBE_MAX_ITERATIONS or more than 4 content octets is RESULT_BAD_DATA.
ResultCode ReadIterations(const DerNode* node, uint32_t* iterations);
// 1 when the node is an OID of exactly this dotted text.
int OidIs(const DerNode* node, const char* dotted);

ResultCode Pkcs12KdfRaw(const uint8_t* p, uint32_t pLength, const uint8_t* salt,
                        uint32_t saltLength, uint32_t id, uint32_t iterations, uint32_t hashId,
                        uint8_t* out, uint32_t outLength);
// The PKCS#12 two-byte form of the password into a SecretBlock (empty for an
// empty password, or 00 00 when emptyAsBmp is set).
ResultCode PasswordBmp(const Password& pw, SecretBlock* bmp);
ResultCode PbeDecryptWith(const DerNode* algorithm, const Password& pw, uint8_t** out,
                          uint32_t* outLength);
ResultCode P7EncryptedDataDecryptWith(const DerNode* contentInfo, const Password& pw, uint8_t** out,
                                      uint32_t* outLength);
ResultCode ParseSafeContentsWith(const DerNode* safeContents, const Password& pw, KeyBlob* key,
                                 uint8_t** certificate, uint32_t* certificateLength,
                                 uint32_t* flags);

} // namespace pfx
