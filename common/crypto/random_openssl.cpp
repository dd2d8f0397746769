// Routes OpenSSL's random draws to the library's pool. OpenSSL 3.0 keeps the
// random-method interface only as a deprecated one; installing a method makes
// RAND_bytes and RAND_priv_bytes, and so every big-number draw behind key
// generation, nonces and blinding, call these entries.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/err.h>
#include <openssl/rand.h>

#include "common/base/core.h"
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

void RandRecordOpenSslError() {
    const unsigned long e = ERR_peek_last_error();
    if (e != 0)
        ErrSetLast(uint32_t(ERR_GET_LIB(e)), 0, uint32_t(ERR_GET_REASON(e)), __FILE__, __LINE__);
    ERR_clear_error();
}

int RandInstallOpenSslMethod() {
    if (RAND_set_rand_method(&kPoolMethod)) return 1;
    // OpenSSL then keeps its own generator; the pool still serves the library.
    RandRecordOpenSslError();
    return 0;
}
