// SM2 key agreement between an initiator A and a responder B, without the
// optional confirmation hashes. Each side holds a static SM2 key and an
// ephemeral one as KeyBlobs; the shared key is
// KDF(x || y || Z_A || Z_B, length) of the shared point, on both sides in
// that order.
//
// An ephemeral blob of key type 0 receives a fresh key pair; one of type
// KEY_SM2 is used as it stands. The initiator's ephemeral d is zeroed in its
// blob once t_A is known; only the public point is sent.
#pragma once

#include <cstdint>

#include "common/base/result.h"

struct KeyBlob;

#define SM2_AGREE_TAG_HEAD 0x41475458u
#define SM2_AGREE_TAG_TAIL 0x54544741u

// The initiator's state between its two steps. Allocated by Sm2AgreeInit,
// released by the caller with CryptoFree, which wipes it.
struct Sm2AgreementContext {
    uint32_t head; // SM2_AGREE_TAG_HEAD
    uint8_t za[32];
    uint8_t ta[32];
    uint32_t tail; // SM2_AGREE_TAG_TAIL
};
static_assert(sizeof(Sm2AgreementContext) == 72, "Sm2AgreementContext is 72 bytes");

// Initiator, first step: *ctx := a new context (null on failure).
// RESULT_INVALID_ARGUMENT for a static blob that is not KEY_SM2 or a missing
// argument; errors of the Z value, key generation and t pass through.
ResultCode Sm2AgreeInit(const char* ownId, const KeyBlob* ownStatic, KeyBlob* ownEphemeral,
                        Sm2AgreementContext** ctx);
// Responder, its only step: key := keyLength bytes of the shared key.
ResultCode Sm2AgreeRespond(const char* peerId, const KeyBlob* peerStatic,
                           const KeyBlob* peerEphemeral, const char* ownId,
                           const KeyBlob* ownStatic, uint32_t keyLength, KeyBlob* ownEphemeral,
                           uint8_t* key);
// Initiator, second step; the context stays and the step may be repeated.
// A context whose tags do not match: RESULT_INVALID_ARGUMENT.
ResultCode Sm2AgreeFinish(const Sm2AgreementContext* ctx, const char* peerId,
                          const KeyBlob* peerStatic, const KeyBlob* peerEphemeral,
                          uint32_t keyLength, uint8_t* key);
// t := (d + xbar(R) x r) mod n, 32 bytes; R = X||Y the ephemeral point, r its
// scalar. RESULT_INVALID_ARGUMENT, RESULT_BAD_DATA.
ResultCode Sm2AgreeComputeT(const uint8_t* d, const uint8_t* ephemeralXy, const uint8_t* r,
                            uint8_t* t);
// key := KDF(input) of keyLength bytes; RESULT_INVALID_ARGUMENT when the KDF
// refuses the length.
ResultCode Sm2AgreeDeriveKey(const uint8_t* input, uint32_t inputLength, uint32_t* counter,
                             uint32_t keyLength, uint8_t* key);

// Wipes the context when block is a live one (CryptoFree calls it before
// freeing). 1 when it was one.
int Sm2AgreeForgetContext(void* block);
