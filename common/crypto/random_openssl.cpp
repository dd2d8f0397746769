// Routes OpenSSL's random draws to the library's pool. OpenSSL 3.0 keeps the
// random-method interface only as a deprecated one; installing a method makes
// RAND_bytes and RAND_priv_bytes, and so every big-number draw behind key
// generation, nonces and blinding, call these entries.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/rand.h>

#include "common/crypto/random_internal.h"

namespace {

// OpenSSL's exit clean-up calls this; the pool has its own exit handler.
void CleanupEntry() {}

// Static storage: OpenSSL holds the pointer until its exit clean-up, and the
// entries are plain functions that stay valid until the process ends.
const RAND_METHOD kPoolMethod = {
    RandGlobalSeed,        // seed
    RandGlobalBytes,       // bytes
    CleanupEntry,          // cleanup
    RandGlobalAdd,         // add
    RandGlobalPseudoBytes, // pseudorand
    RandGlobalStatus,      // status
};

} // namespace

int RandInstallOpenSslMethod() { return RAND_set_rand_method(&kPoolMethod); }
