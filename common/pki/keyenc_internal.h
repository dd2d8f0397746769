// Private helpers of the key encodings shared with certificate issuing.
#pragma once

#include "common/crypto/key_blob.h"
#include "common/pki/der.h"

namespace keyenc_internal {

// SEQUENCE { AlgorithmIdentifier, BIT STRING subjectPublicKey } of a public key.
ResultCode BuildSpkiNode(const KeyBlob* key, DerNode** spki);

} // namespace keyenc_internal
