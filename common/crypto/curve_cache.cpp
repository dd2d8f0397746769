// The nine cached curve groups, built by the library's first start and freed
// by its last stop (both under the library's lock); between them any thread
// may read them. Keys take copies, so a key outlives the cache.
#define OPENSSL_SUPPRESS_DEPRECATED // the generator table of SM2

#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include "common/base/core_internal.h"
#include "common/crypto/ec_internal.h"

const EcCurveInfo kEcCurves[EC_CURVE_COUNT] = {
    {KEY_SM2, NID_sm2, "SM2 curve over a 256 bit prime field"},
    {KEY_ECC_P192, NID_X9_62_prime192v1, "NIST/X9.62/SECG curve over a 192 bit prime field"},
    {KEY_ECC_P224, NID_secp224r1, "NIST/SECG curve over a 224 bit prime field"},
    {KEY_ECC_P256, NID_X9_62_prime256v1, "X9.62/SECG curve over a 256 bit prime field"},
    {KEY_ECC_P384, NID_secp384r1, "NIST/SECG curve over a 384 bit prime field"},
    {KEY_ECC_P521, NID_secp521r1, "NIST/SECG curve over a 521 bit prime field"},
    {KEY_ECC_SECP192K1, NID_secp192k1, "SECG curve over a 192 bit prime field"},
    {KEY_ECC_SECP224K1, NID_secp224k1, "SECG curve over a 224 bit prime field"},
    {KEY_ECC_SECP256K1, NID_secp256k1, "SECG curve over a 256 bit prime field"},
};

namespace {

EC_GROUP* g_curves[EC_CURVE_COUNT];

} // namespace

// ---------------------------------------------------------------------------
// Cache

ResultCode EcCurveCacheInit() {
    for (uint32_t i = 0; i < EC_CURVE_COUNT; ++i) {
        EC_GROUP* group = EC_GROUP_new_by_curve_name(kEcCurves[i].nid);
        if (!group) {
            EcRecordOpenSslError();
            return RESULT_OUT_OF_MEMORY;
        }
        // SM2 runs on OpenSSL's generic arithmetic: a generator table makes
        // every verification's [s]G cheaper, and the keys' copies of the
        // group share it. Without it everything still works.
        if (kEcCurves[i].type == KEY_SM2 && !EC_GROUP_precompute_mult(group, nullptr))
            EcRecordOpenSslError();
        g_curves[i] = group;
    }
    return RESULT_OK;
}

void EcCurveCacheFree() {
    for (EC_GROUP*& g : g_curves) {
        EC_GROUP_free(g);
        g = nullptr;
    }
}

const EC_GROUP* EcCurveCacheGet(uint32_t curveType) {
    for (uint32_t i = 0; i < EC_CURVE_COUNT; ++i) {
        if (kEcCurves[i].type == curveType) return g_curves[i];
    }
    return nullptr;
}
