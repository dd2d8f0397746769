// Private to the EC and SM2 code (and their tests): the curve table, the
// cache, conversions between raw numbers and OpenSSL's points, and small
// number helpers.
#pragma once

#include <cstdint>

#include <openssl/ec.h>

#include "common/base/result.h"
#include "common/crypto/ec.h"

struct EcCurveInfo {
    uint32_t type;
    int nid;
    const char* description;
};
// The nine cached curves in cache order (SM2 first).
extern const EcCurveInfo kEcCurves[EC_CURVE_COUNT];

// ---------------------------------------------------------------------------
// Cache (the library start and its last stop)

// Builds the nine groups in table order; the first failure stops with
// RESULT_OUT_OF_MEMORY (slots filled so far keep their groups).
ResultCode EcCurveCacheInit();
void EcCurveCacheFree();
// The cached group of a curve type, or null.
const EC_GROUP* EcCurveCacheGet(uint32_t curveType);

// ---------------------------------------------------------------------------
// Keys and points

EcKey* EcKeyCreateExplicit(const EcCurveParams* params);
ResultCode EcKeyExportExplicit(EcKey* key, uint32_t* curveType, EcCurveParams* params);

// X||Y (2 x key bytes) of a point; the point at infinity and coordinates that
// do not fit key bytes give RESULT_BAD_DATA.
ResultCode EcPointToXY(EcKey* key, const EC_POINT* point, uint8_t* xy);
ResultCode EcKeyGetPublicXY(EcKey* key, const EC_POINT* point, uint8_t* xy);
// A new point from X||Y of exactly 2 x key bytes on the curve, or null.
// Bytes of a half beyond the field's length must be zero.
EC_POINT* EcPointFromXY(EcKey* key, const uint8_t* xy, uint32_t length);
// A new library key on a copy of group holding the point X||Y (halves of n
// bytes, n at least the field's byte length), or null.
EC_KEY* EcNewKeyFromXY(const EC_GROUP* group, const uint8_t* xy, uint32_t n, BN_CTX* ctx);
// A new point from hex coordinates, or null.
EC_POINT* EcPointFromHex(const EC_GROUP* group, const char* xHex, const char* yHex);
// scalar x G, or null; ctx may be null.
EC_POINT* EcPointMulGenerator(const EC_GROUP* group, const BIGNUM* scalar, BN_CTX* ctx);
ResultCode EcKeyCheckPublic(EcKey* key, const uint8_t* xy, uint32_t length);
ResultCode EcKeyEcdh(EcKey* key, const uint8_t* d, const uint8_t* peerXy, uint8_t* xy);
ResultCode EcKeyAddPoints(EcKey* key, const uint8_t* p1, const uint8_t* p2, uint8_t* xy);

// ---------------------------------------------------------------------------
// Helpers

// Moves past leading zero bytes; an all-zero digest keeps its last byte.
void EcSkipLeadingZeros(const uint8_t** digest, uint32_t* length);
// The curve type of a NID of the table, or -1.
int32_t EcCurveTypeFromNid(int nid);
// 0 when bytes is 1..256 and equals (bits + 7) / 8, else -1.
int EcCheckExplicitSizes(uint32_t bytes, uint32_t bits);
// number as exactly width bytes, in upper-case hex with a NUL (text must hold
// 2 x width + 1). 1, or 0 when it does not fit.
int EcBnToHexFixed(const BIGNUM* number, uint32_t width, char* text, uint32_t capacity);
uint32_t EcGroupOrderBits(const EC_KEY* key);
uint32_t EcGroupOrderBytes(const EC_KEY* key);
// 2 x the order's byte length; 0 for no key, no group or an empty order.
uint32_t EcRawSignatureSize(const EC_KEY* key);
// 1 when the scalar lies in [1, n - 1] (SM2: [1, n - 2]), the range a private
// key must have.
int EcScalarInPrivateRange(const EC_GROUP* group, const BIGNUM* d, int sm2);
// Moves OpenSSL's last error into the error sink and clears its queue.
void EcRecordOpenSslError();
// Makes sure OpenSSL's random draws come from the library's pool.
void EcUseLibraryRandom();

// ---------------------------------------------------------------------------
// Holders of OpenSSL objects. Numbers and points are cleared when freed,
// since they may hold scalars or shared secrets.

#include <memory>

struct EcFreeBn {
    void operator()(BIGNUM* p) const;
};
struct EcFreeBnCtx {
    void operator()(BN_CTX* p) const;
};
struct EcFreePoint {
    void operator()(EC_POINT* p) const;
};
struct EcFreeGroup {
    void operator()(EC_GROUP* p) const;
};
struct EcFreeLibKey {
    void operator()(EC_KEY* p) const;
};
struct EcFreeSig {
    void operator()(ECDSA_SIG* p) const;
};
struct EcFreeKeyObject {
    void operator()(EcKey* p) const { EcKeyDestroy(&p); }
};
using EcBn = std::unique_ptr<BIGNUM, EcFreeBn>;
using EcBnCtx = std::unique_ptr<BN_CTX, EcFreeBnCtx>;
using EcPoint = std::unique_ptr<EC_POINT, EcFreePoint>;
using EcGroup = std::unique_ptr<EC_GROUP, EcFreeGroup>;
using EcLibKey = std::unique_ptr<EC_KEY, EcFreeLibKey>;
using EcSig = std::unique_ptr<ECDSA_SIG, EcFreeSig>;
using EcKeyObject = std::unique_ptr<EcKey, EcFreeKeyObject>;

// A new number from big-endian bytes, or null.
EcBn EcBnFromBytes(const uint8_t* bytes, uint32_t size);
// A new secret number (constant-time flag set) from big-endian bytes, or null.
EcBn EcSecretFromBytes(const uint8_t* bytes, uint32_t size);
