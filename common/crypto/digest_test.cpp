#include "common/crypto/digest.h"

#include <cstdio>
#include <random>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "common/base/core.h"
#include "common/crypto/digest_internal.h"
#include "common/crypto/digest_test_support.h"
#include "tests/support/test_support.h"

namespace {

// Every id that hashes, with its block and digest size and OpenSSL's
// equivalent where it has one (Keccak it has not).
struct Algo {
    uint32_t id;
    uint32_t block;
    uint32_t digest;
    const EVP_MD* (*md)();
};
const Algo kAlgos[] = {
    {HASH_MD5, 64, 16, EVP_md5},
    {HASH_SHA1, 64, 20, EVP_sha1},
    {HASH_SHA256, 64, 32, EVP_sha256},
    {HASH_SHA384, 128, 48, EVP_sha384},
    {HASH_SHA512, 128, 64, EVP_sha512},
    {HASH_SM3, 64, 32, EVP_sm3},
    {HASH_RIPEMD160, 64, 20, EVP_ripemd160},
    {HASH_SHA3_224, 144, 28, EVP_sha3_224},
    {HASH_SHA3_256, 136, 32, EVP_sha3_256},
    {HASH_SHA3_384, 104, 48, EVP_sha3_384},
    {HASH_SHA3_512, 72, 64, EVP_sha3_512},
    {HASH_KECCAK_224, 144, 28, nullptr},
    {HASH_KECCAK_256, 136, 32, nullptr},
    {HASH_KECCAK_384, 104, 48, nullptr},
    {HASH_KECCAK_512, 72, 64, nullptr},
};

Bytes OneShot(uint32_t id, const Bytes& data) {
    Bytes out(HASH_MAX_DIGEST_SIZE);
    const uint8_t n = HashData(id, data.data(), uint32_t(data.size()), out.data());
    out.resize(n);
    return out;
}

// Digest through a context, fed in pieces (0: all at once).
Bytes Streamed(uint32_t id, const Bytes& data, size_t piece = 0) {
    DigestContext* ctx = nullptr;
    EXPECT_EQ(HashCreate(&ctx, nullptr, id), RESULT_OK);
    if (!ctx) return {};
    if (piece == 0) piece = data.size() ? data.size() : 1;
    for (size_t off = 0; off < data.size(); off += piece) {
        const size_t n = std::min(piece, data.size() - off);
        EXPECT_EQ(HashUpdate(ctx, data.data() + off, uint32_t(n)), RESULT_OK);
    }
    uint32_t size = 0;
    HashGetSizes(ctx, nullptr, nullptr, &size);
    Bytes out(size);
    EXPECT_EQ(HashFinal(ctx, out.data()), RESULT_OK);
    HashFree(ctx);
    return out;
}

// ---------------------------------------------------------------------------
// Sizes and ids

TEST(DigestSizes, TableOfEveryId) {
    struct Row {
        uint32_t id, block, state, digest;
    };
    const Row rows[] = {
        {HASH_MD5, 64, 16, 16},
        {HASH_SHA1, 64, 20, 20},
        {HASH_SHA256, 64, 32, 32},
        {HASH_SHA384, 128, 64, 48},
        {HASH_SHA512, 128, 64, 64},
        {HASH_SM3, 64, 32, 32},
        {HASH_MD5_SHA1, 64, 36, 36},
        {HASH_RIPEMD160, 64, 20, 20},
        {HASH_SHA3_224, 144, 200, 28},
        {HASH_SHA3_256, 136, 200, 32},
        {HASH_SHA3_384, 104, 200, 48},
        {HASH_SHA3_512, 72, 200, 64},
        {HASH_KECCAK_224, 144, 200, 28},
        {HASH_KECCAK_256, 136, 200, 32},
        {HASH_KECCAK_384, 104, 200, 48},
        {HASH_KECCAK_512, 72, 200, 64},
        {HASH_RAW, 64, 0, 0},
    };
    for (const Row& r : rows) {
        uint32_t block = 0, state = 0, digest = 0;
        ASSERT_EQ(HashSizesById(r.id, &block, &state, &digest), RESULT_OK) << std::hex << r.id;
        EXPECT_EQ(block, r.block) << std::hex << r.id;
        EXPECT_EQ(state, r.state) << std::hex << r.id;
        EXPECT_EQ(digest, r.digest) << std::hex << r.id;
        // A context reports the same, and each output is optional.
        DigestContext* ctx = nullptr;
        ASSERT_EQ(HashCreate(&ctx, nullptr, r.id), RESULT_OK);
        uint32_t b2 = 0, s2 = 0, d2 = 0, id = 0;
        EXPECT_EQ(HashGetSizes(ctx, &b2, &s2, &d2), RESULT_OK);
        EXPECT_EQ(HashGetSizes(ctx, nullptr, nullptr, nullptr), RESULT_OK);
        EXPECT_EQ(HashGetAlgorithm(ctx, &id), RESULT_OK);
        EXPECT_EQ(b2, r.block);
        EXPECT_EQ(s2, r.state);
        EXPECT_EQ(d2, r.digest);
        EXPECT_EQ(id, r.id);
        HashFree(ctx);
    }
}

TEST(DigestSizes, UnknownIdsAreRefused) {
    for (uint32_t id : {0u, 0x80000000u, 0x80000011u, 0x800000FEu, 0x00000003u}) {
        uint32_t block = 0xDEADBEEF;
        EXPECT_EQ(HashSizesById(id, &block, nullptr, nullptr), RESULT_INVALID_ARGUMENT) << id;
        EXPECT_EQ(block, 0xDEADBEEFu);
        DigestContext* ctx = reinterpret_cast<DigestContext*>(&block);
        EXPECT_EQ(HashCreate(&ctx, nullptr, id), RESULT_INVALID_ARGUMENT) << id;
        EXPECT_EQ(ctx, reinterpret_cast<DigestContext*>(&block)) << "output written on failure";
        uint8_t digest[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
        EXPECT_EQ(HashData(id, "abc", 3, digest), 0) << id;
        EXPECT_EQ(digest[0], kSentinel);
    }
}

// ---------------------------------------------------------------------------
// DigestInfo prefixes

TEST(DigestInfoPrefix, BytesOfEveryIdWithAPrefix) {
    struct Row {
        uint32_t id;
        const char* hex;
        int nid; // OpenSSL's name for the algorithm identifier's OID
    };
    const Row rows[] = {
        {HASH_MD5, "3020300C06082A864886F70D020505000410", NID_md5},
        {HASH_SHA1, "3021300906052B0E03021A05000414", NID_sha1},
        {HASH_SHA256, "3031300D060960864801650304020105000420", NID_sha256},
        {HASH_SHA384, "3041300D060960864801650304020205000430", NID_sha384},
        {HASH_SHA512, "3051300D060960864801650304020305000440", NID_sha512},
        {HASH_SM3, "3030300C06082A811CCF550183110500 0420", NID_sm3},
        {HASH_SHA3_224, "302D300D06096086480165030402070500041C", NID_sha3_224},
        {HASH_SHA3_256, "3031300D060960864801650304020805000420", NID_sha3_256},
        {HASH_SHA3_384, "3041300D060960864801650304020905000430", NID_sha3_384},
        {HASH_SHA3_512, "3051300D060960864801650304020A05000440", NID_sha3_512},
    };
    for (const Row& r : rows) {
        const Bytes want = FromHex(r.hex);
        uint8_t prefix[HASH_DIGEST_INFO_PREFIX_MAX + 4];
        std::memset(prefix, kSentinel, sizeof(prefix));
        const uint8_t n = HashDigestInfoPrefix(r.id, prefix);
        ASSERT_EQ(n, want.size()) << std::hex << r.id;
        EXPECT_EQ(ToHex(prefix, n), ToHex(want)) << std::hex << r.id;
        EXPECT_EQ(prefix[n], kSentinel) << "wrote past the prefix";
        EXPECT_EQ(HashDigestInfoPrefix(r.id, nullptr), n);

        // Prefix and digest form a complete DigestInfo that a DER parser
        // accepts, naming the algorithm with a NULL parameter.
        Bytes info(prefix, prefix + n);
        const Bytes digest = OneShot(r.id, FromText("abc"));
        info.insert(info.end(), digest.begin(), digest.end());
        EXPECT_EQ(info.size(), size_t(info[1]) + 2);
        const unsigned char* p = info.data();
        X509_SIG* sig = d2i_X509_SIG(nullptr, &p, long(info.size()));
        ASSERT_NE(sig, nullptr) << std::hex << r.id;
        EXPECT_EQ(p, info.data() + info.size());
        const X509_ALGOR* alg = nullptr;
        const ASN1_OCTET_STRING* octets = nullptr;
        X509_SIG_get0(sig, &alg, &octets);
        const ASN1_OBJECT* obj = nullptr;
        int paramType = 0;
        X509_ALGOR_get0(&obj, &paramType, nullptr, alg);
        EXPECT_EQ(OBJ_obj2nid(obj), r.nid);
        EXPECT_EQ(paramType, V_ASN1_NULL);
        EXPECT_EQ(ASN1_STRING_length(octets), int(digest.size()));
        X509_SIG_free(sig);
    }
    // The 51-byte DigestInfo of SHA-256.
    EXPECT_EQ(HashDigestInfoPrefix(HASH_SHA256, nullptr) + 32, 51);
}

TEST(DigestInfoPrefix, IdsWithoutAPrefixWriteNothing) {
    for (uint32_t id : {HASH_RIPEMD160, HASH_KECCAK_224, HASH_KECCAK_256, HASH_KECCAK_384,
                        HASH_KECCAK_512, HASH_MD5_SHA1, HASH_RAW, 0x80000011u}) {
        uint8_t prefix[HASH_DIGEST_INFO_PREFIX_MAX];
        std::memset(prefix, kSentinel, sizeof(prefix));
        EXPECT_EQ(HashDigestInfoPrefix(id, prefix), 0) << std::hex << id;
        EXPECT_EQ(AllEqual(prefix, sizeof(prefix), kSentinel), true);
    }
}

// ---------------------------------------------------------------------------
// Known answers

TEST(DigestKnownAnswers, PublishedVectors) {
    const std::string m448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const std::string m896 = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
                             "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
    struct Row {
        uint32_t id;
        std::string message;
        const char* digest;
    };
    const Row rows[] = {
        // RFC 1321
        {HASH_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {HASH_MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        // FIPS 180-4 examples
        {HASH_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {HASH_SHA1, m448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {HASH_SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {HASH_SHA256, m448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {HASH_SHA384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
         "8086072ba1e7cc2358baeca134c825a7"},
        {HASH_SHA384, m896,
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712"
         "fcc7c71a557e2db966c3e9fa91746039"},
        {HASH_SHA512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {HASH_SHA512, m896,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
         "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
        // The RIPEMD-160 authors' test vectors
        {HASH_RIPEMD160, "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {HASH_RIPEMD160, "message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        // GB/T 32905
        {HASH_SM3, "abc", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
        // FIPS 202 examples
        {HASH_SHA3_224, "abc", "e642824c3f8cf24ad09234ee7d3c766fc9a3a5168d0c94ad73b46fdf"},
        {HASH_SHA3_256, "abc", "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
        {HASH_SHA3_384, "abc",
         "ec01498288516fc926459f58e2c6ad8df9b473cb0fc08c2596da7cf0e49be4b2"
         "98d88cea927ac7f539f1edf228376d25"},
        {HASH_SHA3_512, "abc",
         "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e"
         "10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0"},
        // Keccak submission padding
        {HASH_KECCAK_256, "abc",
         "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
    };
    for (const Row& r : rows) {
        const Bytes msg = FromText(r.message);
        EXPECT_EQ(ToHex(OneShot(r.id, msg)), r.digest) << std::hex << r.id << " " << r.message;
        EXPECT_EQ(ToHex(Streamed(r.id, msg, 1)), r.digest) << std::hex << r.id << " " << r.message;
    }
}

TEST(DigestKnownAnswers, EmptyMessageThroughAContext) {
    // The one-shot cannot hash an empty message; create and final can.
    struct Row {
        uint32_t id;
        const char* digest;
    };
    const Row rows[] = {
        {HASH_MD5, "d41d8cd98f00b204e9800998ecf8427e"},
        {HASH_SHA1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {HASH_SHA256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {HASH_RIPEMD160, "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {HASH_SM3, "1ab21d8355cfa17f8e61194831e81a8f22bec8c728fefb747ed035eb5082aa2b"},
        {HASH_SHA3_256, "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
        {HASH_KECCAK_256, "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ToHex(Streamed(r.id, {})), r.digest) << std::hex << r.id;
        uint8_t digest[HASH_MAX_DIGEST_SIZE];
        std::memset(digest, kSentinel, sizeof(digest));
        EXPECT_EQ(HashData(r.id, "x", 0, digest), 0);
        EXPECT_TRUE(AllEqual(digest, sizeof(digest), kSentinel)) << "size 0 wrote output";
    }
}

TEST(DigestKnownAnswers, EveryIdMatchesOpenSslAcrossBlockBoundaries) {
    for (const Algo& a : kAlgos) {
        for (size_t len : {size_t(1), size_t(a.block - 1), size_t(a.block), size_t(a.block + 1),
                           size_t(3 * a.block + 5)}) {
            const Bytes data = PatternBytes(len, a.id + uint32_t(len));
            const Bytes once = OneShot(a.id, data);
            EXPECT_EQ(once.size(), a.digest);
            if (a.md) {
                EXPECT_EQ(ToHex(once), ToHex(EvpDigest(a.md(), data))) << std::hex << a.id;
            }
            for (size_t piece : {size_t(1), size_t(7), size_t(a.block - 1), size_t(a.block + 1)})
                EXPECT_EQ(ToHex(Streamed(a.id, data, piece)), ToHex(once))
                    << std::hex << a.id << " len " << std::dec << len << " piece " << piece;
        }
    }
}

TEST(DigestKnownAnswers, TwoBuffersHashTheirConcatenation) {
    const Bytes first = PatternBytes(70, 1), second = PatternBytes(100, 2);
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    uint8_t digest[32];
    ASSERT_EQ(HashTwoBuffers(HASH_SM3, first.data(), 70, second.data(), 100, digest), RESULT_OK);
    EXPECT_EQ(ToHex(digest, 32), ToHex(OneShot(HASH_SM3, both)));
    // The first failing step's code: an id that does not hash, a null buffer.
    EXPECT_EQ(HashTwoBuffers(HASH_RAW, first.data(), 70, second.data(), 100, digest),
              RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(HashTwoBuffers(0x12345678u, first.data(), 70, second.data(), 100, digest),
              RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(HashTwoBuffers(HASH_SHA1, first.data(), 70, nullptr, 100, digest),
              RESULT_INVALID_ARGUMENT);
}

// ---------------------------------------------------------------------------
// Arguments and the ids each operation takes

TEST(DigestArguments, RefusalTable) {
    DigestContext* md5sha1 = nullptr;
    DigestContext* raw = nullptr;
    DigestContext* sha = nullptr;
    ASSERT_EQ(HashCreate(&md5sha1, nullptr, HASH_MD5_SHA1), RESULT_OK);
    ASSERT_EQ(HashCreate(&raw, nullptr, HASH_RAW), RESULT_OK);
    ASSERT_EQ(HashCreate(&sha, nullptr, HASH_SHA256), RESULT_OK);
    uint8_t buf[HASH_MAX_STATE_SIZE] = {};
    uint32_t count = 0;
    DigestContext* out = nullptr;
    struct Row {
        const char* what;
        ResultCode got;
    };
    const Row rows[] = {
        {"create: null handle pointer", HashCreate(nullptr, nullptr, HASH_SHA256)},
        {"create: MD5_SHA1 from a state", HashCreate(&out, buf, HASH_MD5_SHA1)},
        {"update: MD5_SHA1", HashUpdate(md5sha1, "abc", 3)},
        {"update: RAW", HashUpdate(raw, "abc", 3)},
        {"update: null context", HashUpdate(nullptr, "abc", 3)},
        {"update: null data, size 0", HashUpdate(sha, nullptr, 0)},
        {"update: null data", HashUpdate(sha, nullptr, 5)},
        {"final: MD5_SHA1", HashFinal(md5sha1, buf)},
        {"final: RAW", HashFinal(raw, buf)},
        {"final: null digest", HashFinal(sha, nullptr)},
        {"final: null context", HashFinal(nullptr, buf)},
        {"export: MD5_SHA1", HashExportState(md5sha1, buf, &count)},
        {"export: null state", HashExportState(sha, nullptr, &count)},
        {"export: null context", HashExportState(nullptr, buf, &count)},
        {"export: RAW without a count", HashExportState(raw, buf, nullptr)},
        {"import: MD5_SHA1", HashImportState(md5sha1, buf, 0)},
        {"import: null state", HashImportState(sha, nullptr, 0)},
        {"import: null context", HashImportState(nullptr, buf, 0)},
        {"free: null context", HashFree(nullptr)},
        {"sizes: null context", HashGetSizes(nullptr, &count, nullptr, nullptr)},
        {"algorithm: null output", HashGetAlgorithm(sha, nullptr)},
        {"algorithm: null context", HashGetAlgorithm(nullptr, &count)},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.got, RESULT_INVALID_ARGUMENT) << r.what;
    EXPECT_EQ(out, nullptr);
    uint8_t digest[HASH_MAX_DIGEST_SIZE];
    EXPECT_EQ(HashData(HASH_MD5_SHA1, "abc", 3, digest), 0);
    EXPECT_EQ(HashData(HASH_RAW, "abc", 3, digest), 0);
    EXPECT_EQ(HashData(HASH_SHA256, nullptr, 3, digest), 0);
    EXPECT_EQ(HashData(HASH_SHA256, "abc", 3, nullptr), 0);

    // A size-0 update with a valid pointer succeeds and changes nothing.
    ASSERT_EQ(HashUpdate(sha, "abc", 3), RESULT_OK);
    ASSERT_EQ(HashUpdate(sha, "abc", 0), RESULT_OK);
    ASSERT_EQ(HashFinal(sha, digest), RESULT_OK);
    EXPECT_EQ(ToHex(digest, 32), ToHex(OneShot(HASH_SHA256, FromText("abc"))));
    HashFree(md5sha1);
    HashFree(raw);
    HashFree(sha);
}

// ---------------------------------------------------------------------------
// State export and import

// The exported bytes as the format describes them, read from OpenSSL's and
// our own context fields.
Bytes ExpectedState(const DigestContext* ctx) {
    Bytes b;
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    auto be32 = [&](uint32_t v) {
        for (int i = 3; i >= 0; --i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    const DigestAlgorithmContext& a = ctx->alg;
    switch (ctx->hashId) {
    case HASH_MD5:
        for (uint32_t v : {a.md5.A, a.md5.B, a.md5.C, a.md5.D})
            le32(v);
        break;
    case HASH_SHA1:
        for (uint32_t v : {a.sha1.h0, a.sha1.h1, a.sha1.h2, a.sha1.h3, a.sha1.h4})
            be32(v);
        break;
    case HASH_SHA256:
        for (uint32_t v : a.sha256.h)
            be32(v);
        break;
    case HASH_SHA384:
    case HASH_SHA512:
        for (uint64_t v : a.sha512.h) {
            be32(uint32_t(v >> 32));
            be32(uint32_t(v));
        }
        break;
    case HASH_RIPEMD160:
        for (uint32_t v :
             {a.ripemd160.A, a.ripemd160.B, a.ripemd160.C, a.ripemd160.D, a.ripemd160.E})
            le32(v);
        break;
    case HASH_SM3:
        for (uint32_t v : a.sm3.v)
            be32(v);
        break;
    default: {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(a.sha3.state);
        b.assign(p, p + 200);
    }
    }
    return b;
}

TEST(DigestState, ExportImportContinuesEveryAlgorithm) {
    for (const Algo& a : kAlgos) {
        const Bytes data = PatternBytes(5 * a.block + 11, a.id);
        const Bytes whole = OneShot(a.id, data);
        const uint32_t head = 2 * a.block;
        uint32_t stateSize = 0;
        HashSizesById(a.id, nullptr, &stateSize, nullptr);

        DigestContext* ctx = nullptr;
        ASSERT_EQ(HashCreate(&ctx, nullptr, a.id), RESULT_OK);
        ASSERT_EQ(HashUpdate(ctx, data.data(), head), RESULT_OK);
        const Bytes expectedState = ExpectedState(ctx);
        ASSERT_EQ(expectedState.size(), stateSize);
        Bytes state(stateSize + 1, kSentinel);
        uint32_t count = 0;
        ASSERT_EQ(HashExportState(ctx, state.data(), &count), RESULT_OK) << std::hex << a.id;
        EXPECT_EQ(count, head);
        EXPECT_EQ(state[stateSize], kSentinel) << "wrote past the state";
        state.resize(stateSize);
        EXPECT_EQ(ToHex(state), ToHex(expectedState)) << "format of " << std::hex << a.id;

        // Hashing goes on from the exported context...
        ASSERT_EQ(HashUpdate(ctx, data.data() + head, uint32_t(data.size() - head)), RESULT_OK);
        Bytes digest(a.digest);
        ASSERT_EQ(HashFinal(ctx, digest.data()), RESULT_OK);
        EXPECT_EQ(ToHex(digest), ToHex(whole)) << "after export " << std::hex << a.id;
        HashFree(ctx);

        // ...and from a fresh context given the state and the count.
        ctx = nullptr;
        ASSERT_EQ(HashCreate(&ctx, nullptr, a.id), RESULT_OK);
        ASSERT_EQ(HashImportState(ctx, state.data(), count), RESULT_OK);
        ASSERT_EQ(HashUpdate(ctx, data.data() + head, uint32_t(data.size() - head)), RESULT_OK);
        ASSERT_EQ(HashFinal(ctx, digest.data()), RESULT_OK);
        EXPECT_EQ(ToHex(digest), ToHex(whole)) << "after import " << std::hex << a.id;
        HashFree(ctx);

        // Created from the state the context starts with a length of 0, as
        // an import with a count of 0 does; where the padding counts the
        // length (all but the sponge) the digest is not the whole message's.
        ctx = nullptr;
        ASSERT_EQ(HashCreate(&ctx, state.data(), a.id), RESULT_OK);
        DigestContext* zero = nullptr;
        ASSERT_EQ(HashCreate(&zero, nullptr, a.id), RESULT_OK);
        ASSERT_EQ(HashImportState(zero, state.data(), 0), RESULT_OK);
        Bytes other(a.digest);
        for (DigestContext* c : {ctx, zero}) {
            ASSERT_EQ(HashUpdate(c, data.data() + head, uint32_t(data.size() - head)), RESULT_OK);
        }
        ASSERT_EQ(HashFinal(ctx, digest.data()), RESULT_OK);
        ASSERT_EQ(HashFinal(zero, other.data()), RESULT_OK);
        EXPECT_EQ(ToHex(digest), ToHex(other)) << std::hex << a.id;
        if (stateSize != HASH_MAX_STATE_SIZE) {
            EXPECT_NE(ToHex(digest), ToHex(whole)) << std::hex << a.id;
        }
        HashFree(ctx);
        HashFree(zero);
    }
}

TEST(DigestState, ExportWithPendingInputIsRefusedAndChangesNothing) {
    for (const Algo& a : kAlgos) {
        const Bytes data = PatternBytes(a.block + 3, a.id);
        DigestContext* ctx = nullptr;
        ASSERT_EQ(HashCreate(&ctx, nullptr, a.id), RESULT_OK);
        ASSERT_EQ(HashUpdate(ctx, data.data(), uint32_t(data.size())), RESULT_OK);
        DigestContext before;
        std::memcpy(&before, ctx, sizeof(before));
        uint8_t state[HASH_MAX_STATE_SIZE];
        std::memset(state, kSentinel, sizeof(state));
        uint32_t count = 0xDEADBEEF;
        EXPECT_EQ(HashExportState(ctx, state, &count), RESULT_INVALID_ARGUMENT) << std::hex << a.id;
        EXPECT_EQ(std::memcmp(ctx, &before, sizeof(before)), 0) << std::hex << a.id;
        EXPECT_TRUE(AllEqual(state, sizeof(state), kSentinel));
        EXPECT_EQ(count, 0xDEADBEEFu);
        // The pending bytes are still there: the digest is the whole message's.
        Bytes digest(a.digest);
        ASSERT_EQ(HashFinal(ctx, digest.data()), RESULT_OK);
        EXPECT_EQ(ToHex(digest), ToHex(OneShot(a.id, data))) << std::hex << a.id;
        HashFree(ctx);
    }
}

TEST(DigestState, ExportLeavesAContextPastFourGibibytesIntact) {
    // The export format counts 32 bits; the context it leaves must keep its
    // own full count (here an SM3 context standing for 4 GiB + 64 bytes).
    DigestContext* ctx = nullptr;
    ASSERT_EQ(HashCreate(&ctx, nullptr, HASH_SM3), RESULT_OK);
    ASSERT_EQ(HashUpdate(ctx, PatternBytes(64, 1).data(), 64), RESULT_OK);
    ctx->alg.sm3.blockCount = (uint64_t(1) << 26) + 1;
    const DigestContext before = *ctx;
    uint8_t state[32];
    uint32_t count = 0;
    ASSERT_EQ(HashExportState(ctx, state, &count), RESULT_OK);
    EXPECT_EQ(count, 64u);
    EXPECT_EQ(std::memcmp(ctx, &before, sizeof(before)), 0);
    HashFree(ctx);
}

TEST(DigestState, ImportSetsTheLengthCounters) {
    // 0x20000000 bytes are 2^32 bits: all in Nl for SHA-512's 64-bit words,
    // carried into Nh for SHA-256's 32-bit words.
    const uint8_t state[64] = {};
    DigestContext* ctx = nullptr;
    ASSERT_EQ(HashCreate(&ctx, nullptr, HASH_SHA512), RESULT_OK);
    ASSERT_EQ(HashImportState(ctx, state, 0x20000000u), RESULT_OK);
    EXPECT_EQ(ctx->alg.sha512.Nl, uint64_t(1) << 32);
    EXPECT_EQ(ctx->alg.sha512.Nh, 0u);
    EXPECT_EQ(ctx->alg.sha512.num, 0u);
    HashFree(ctx);
    ctx = nullptr;
    ASSERT_EQ(HashCreate(&ctx, nullptr, HASH_SHA256), RESULT_OK);
    ASSERT_EQ(HashImportState(ctx, state, 0x20000000u), RESULT_OK);
    EXPECT_EQ(ctx->alg.sha256.Nl, 0u);
    EXPECT_EQ(ctx->alg.sha256.Nh, 1u);
    HashFree(ctx);
}

TEST(DigestState, Sha384KeepsItsDigestLengthThroughExport) {
    const Bytes data = PatternBytes(128 * 3 + 9, 384);
    DigestContext* ctx = nullptr;
    ASSERT_EQ(HashCreate(&ctx, nullptr, HASH_SHA384), RESULT_OK);
    ASSERT_EQ(HashUpdate(ctx, data.data(), 128), RESULT_OK);
    uint8_t state[64];
    uint32_t count = 0;
    ASSERT_EQ(HashExportState(ctx, state, &count), RESULT_OK);
    ASSERT_EQ(HashImportState(ctx, state, count), RESULT_OK);
    EXPECT_EQ(ctx->alg.sha512.md_len, 48u);
    ASSERT_EQ(HashUpdate(ctx, data.data() + 128, uint32_t(data.size() - 128)), RESULT_OK);
    uint8_t digest[HASH_MAX_DIGEST_SIZE];
    std::memset(digest, kSentinel, sizeof(digest));
    ASSERT_EQ(HashFinal(ctx, digest), RESULT_OK);
    EXPECT_EQ(ToHex(digest, 48), ToHex(EvpDigest(EVP_sha384(), data)));
    EXPECT_EQ(digest[48], kSentinel) << "SHA-384 wrote more than 48 bytes";
    HashFree(ctx);
}

TEST(DigestState, RawHolderStoresAndReturnsBytes) {
    DigestContext* ctx = nullptr;
    // A state given at creation is ignored by the holder.
    const Bytes seed = PatternBytes(508, 9);
    ASSERT_EQ(HashCreate(&ctx, seed.data(), HASH_RAW), RESULT_OK);
    uint32_t state = 1, digest = 1;
    HashGetSizes(ctx, nullptr, &state, &digest);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(digest, 0u);

    const Bytes big = PatternBytes(509, 10);
    EXPECT_EQ(HashImportState(ctx, big.data(), 509), RESULT_BAD_LENGTH);
    HashGetSizes(ctx, nullptr, &state, nullptr);
    EXPECT_EQ(state, 0u) << "refused import changed the holder";
    ASSERT_EQ(HashImportState(ctx, seed.data(), 508), RESULT_OK);
    HashGetSizes(ctx, nullptr, &state, &digest);
    EXPECT_EQ(state, 508u);
    EXPECT_EQ(digest, 508u);

    Bytes out(600, kSentinel);
    uint32_t count = 600;
    ASSERT_EQ(HashExportState(ctx, out.data(), &count), RESULT_OK);
    EXPECT_EQ(count, 508u);
    EXPECT_EQ(ToHex(out.data(), 508), ToHex(seed));
    EXPECT_EQ(out[508], kSentinel);

    // A buffer below the stored bytes is cleared and the size needed stored.
    std::fill(out.begin(), out.end(), kSentinel);
    count = 100;
    EXPECT_EQ(HashExportState(ctx, out.data(), &count), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 508u);
    EXPECT_EQ(MemIsFilledWith(out.data(), 0, 100), 0);
    EXPECT_EQ(out[100], kSentinel);
    HashFree(ctx);
}

// ---------------------------------------------------------------------------
// Release

std::vector<std::pair<uint32_t, bool>> g_released; // size, all zero

void RecordRelease(const void* block, uint32_t size) {
    g_released.emplace_back(size, MemIsFilledWith(block, 0, size) == 0);
}

TEST(DigestRelease, ContextsAreWipedBeforeTheyAreFreed) {
    g_released.clear();
    DigestSetReleaseHookForTest(RecordRelease);
    DigestContext* ctx = nullptr;
    ASSERT_EQ(HashCreate(&ctx, nullptr, HASH_SHA256), RESULT_OK);
    ASSERT_EQ(HashUpdate(ctx, "secret", 6), RESULT_OK);
    EXPECT_EQ(HashFree(ctx), RESULT_OK);
    HmacContext* hmac = nullptr;
    ASSERT_EQ(HmacCreate(HASH_SM3, nullptr, "key", 3, &hmac), RESULT_OK);
    ASSERT_EQ(HmacUpdate(hmac, "data", 4), RESULT_OK);
    EXPECT_EQ(HmacFree(hmac), RESULT_OK);
    DigestSetReleaseHookForTest(nullptr);
    // The context, then the HMAC's inner and outer contexts and its record.
    ASSERT_EQ(g_released.size(), 4u);
    for (const auto& r : g_released)
        EXPECT_TRUE(r.second) << "a block of " << r.first << " bytes was freed unwiped";
    EXPECT_EQ(g_released[3].first, sizeof(HmacContext));
}

// ---------------------------------------------------------------------------
// The openssl command line as a second opinion (natively only)

#ifndef _WIN32
TEST(DigestCommandLine, MatchesOpensslDgstOnRandomInputs) {
    struct Cli {
        uint32_t id;
        const char* option;
    };
    const Cli clis[] = {
        {HASH_MD5, "-md5"},
        {HASH_SHA1, "-sha1"},
        {HASH_SHA256, "-sha256"},
        {HASH_SHA384, "-sha384"},
        {HASH_SHA512, "-sha512"},
        {HASH_SM3, "-sm3"},
        {HASH_RIPEMD160, "-ripemd160"},
        {HASH_SHA3_224, "-sha3-224"},
        {HASH_SHA3_256, "-sha3-256"},
        {HASH_SHA3_384, "-sha3-384"},
        {HASH_SHA3_512, "-sha3-512"},
    };
    const uint32_t seed = std::random_device{}();
    std::mt19937 gen(seed);
    for (const Cli& c : clis) {
        for (size_t len : {1u, 135u, 1000u, 70001u}) {
            Bytes data(len);
            for (uint8_t& b : data)
                b = uint8_t(gen());
            EXPECT_EQ(ToHex(OneShot(c.id, data)), OpensslDgst(c.option, data))
                << c.option << " " << len << " seed " << seed;
        }
    }
}
#endif

} // namespace
