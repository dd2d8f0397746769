#include "common/crypto/sha3.h"

#include <cstring>

#include <gtest/gtest.h>

#include "common/crypto/digest_test_support.h"
#include "common/crypto/keccak_internal.h"
#include "tests/support/test_support.h"

namespace {

Bytes Sha3(uint32_t n, uint8_t pad, const Bytes& data, size_t piece = 0) {
    Sha3Context ctx;
    EXPECT_EQ(Sha3Init(&ctx, n, pad), 1);
    if (piece == 0) piece = data.size() ? data.size() : 1;
    for (size_t off = 0; off < data.size(); off += piece) {
        const size_t k = std::min(piece, data.size() - off);
        Sha3Update(&ctx, data.data() + off, uint32_t(k));
    }
    Bytes out(n);
    Sha3Final(&ctx, out.data());
    return out;
}

struct Vector {
    uint32_t n;
    uint8_t pad;
    const char* message; // text, or "a3x200" for the 200 bytes of 0xA3
    const char* digest;
};

// FIPS 202 examples (NIST CSRC) and the final Keccak submission's values.
const Vector kVectors[] = {
    {28, SHA3_PAD_SHA3, "", "6b4e03423667dbb73b6e15454f0eb1abd4597f9a1b078e3f5b5a6bc7"},
    {32, SHA3_PAD_SHA3, "", "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
    {48, SHA3_PAD_SHA3, "",
     "0c63a75b845e4f7d01107d852e4c2485c51a50aaaa94fc61995e71bbee983a2ac3713831264adb47fb6bd1e058d5f"
     "004"},
    {64, SHA3_PAD_SHA3, "",
     "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a6"
     "15b2123af1f5f94c11e3e9402c3ac558f500199d95b6d3e301758586281dcd26"},
    {28, SHA3_PAD_SHA3, "abc", "e642824c3f8cf24ad09234ee7d3c766fc9a3a5168d0c94ad73b46fdf"},
    {32, SHA3_PAD_SHA3, "abc", "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
    {48, SHA3_PAD_SHA3, "abc",
     "ec01498288516fc926459f58e2c6ad8df9b473cb0fc08c2596da7cf0e49be4b298d88cea927ac7f539f1edf228376"
     "d25"},
    {64, SHA3_PAD_SHA3, "abc",
     "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e"
     "10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0"},
    // 1600-bit message: more than one rate block.
    {32, SHA3_PAD_SHA3, "a3x200",
     "79f38adec5c20307a98ef76e8324afbfd46cfd81b22e3973c65fa1bd9de31787"},
    // Keccak padding (pad byte 0x01).
    {28, SHA3_PAD_KECCAK, "", "f71837502ba8e10837bdd8d365adb85591895602fc552b48b7390abd"},
    {32, SHA3_PAD_KECCAK, "", "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
    {48, SHA3_PAD_KECCAK, "",
     "2c23146a63a29acf99e73b88f8c24eaa7dc60aa771780ccc006afbfa8fe2479b2dd2b21362337441ac12b51591195"
     "7ff"},
    {64, SHA3_PAD_KECCAK, "",
     "0eab42de4c3ceb9235fc91acffe746b29c29a8c366b7c60e4e67c466f36a4304"
     "c00fa9caf9d87976ba469bcbe06713b435f091ef2769fb160cdab33d3670680e"},
    {32, SHA3_PAD_KECCAK, "abc",
     "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
};

TEST(Keccak, EveryFormOfThePermutationAgrees) {
    // The zero state after one and two permutations (the Keccak team's
    // intermediate values), then a thousand chained states: each form this
    // processor runs must give the generic form's bytes.
    uint64_t s[25] = {};
    KeccakF1600(s);
    EXPECT_EQ(s[0], 0xF1258F7940E1DDE7ull);
    EXPECT_EQ(s[24], 0xEAF1FF7B5CECA249ull);
    KeccakF1600(s);
    EXPECT_EQ(s[0], 0x2D5C954DF96ECB3Cull);

    const KeccakForms forms = KeccakAvailableForms();
    struct Form {
        const char* name;
        void (*permute)(uint64_t s[25]);
    } const all[] = {{"BMI", forms.bmi}, {"SSE2", forms.sse2}};
    for (const Form& form : all) {
        if (!form.permute) continue;
        SCOPED_TRACE(form.name);
        uint64_t a[25], b[25];
        for (int i = 0; i < 25; ++i)
            a[i] = b[i] = 0x9E3779B97F4A7C15ull * uint64_t(i + 1);
        for (int round = 0; round < 1000; ++round) {
            forms.generic(a);
            form.permute(b);
            ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << round;
        }
    }
}

TEST(Sha3, PublishedVectors) {
    for (const Vector& v : kVectors) {
        const Bytes msg =
            std::strcmp(v.message, "a3x200") == 0 ? Bytes(200, 0xA3) : FromText(v.message);
        EXPECT_EQ(ToHex(Sha3(v.n, v.pad, msg)), v.digest) << v.n << " " << v.message;
        // The same, fed a byte at a time.
        EXPECT_EQ(ToHex(Sha3(v.n, v.pad, msg, 1)), v.digest) << v.n << " " << v.message;
    }
}

TEST(Sha3, RateBoundariesMatchOpenSsl) {
    struct Algo {
        uint32_t n;
        const EVP_MD* md;
    };
    const Algo algos[] = {
        {28, EVP_sha3_224()}, {32, EVP_sha3_256()}, {48, EVP_sha3_384()}, {64, EVP_sha3_512()}};
    for (const Algo& a : algos) {
        const size_t rate = 200 - 2 * a.n;
        // One short of the rate puts pad byte and final bit in the same byte;
        // a whole rate block leaves a block of padding only.
        for (size_t len : {rate - 1, rate, rate + 1, 2 * rate - 1, 2 * rate, 3 * rate + 7}) {
            const Bytes data = PatternBytes(len, uint32_t(len + a.n));
            const std::string want = ToHex(EvpDigest(a.md, data));
            for (size_t piece : {size_t(0), size_t(1), rate - 1, rate, rate + 1})
                EXPECT_EQ(ToHex(Sha3(a.n, SHA3_PAD_SHA3, data, piece)), want)
                    << a.n << " len " << len << " piece " << piece;
        }
    }
}

TEST(Sha3, InitRefusesSizesWithoutAUsableRate) {
    struct Case {
        uint32_t n;
        int result;
    };
    const Case cases[] = {
        {101, 0}, // 2n above 200
        {100, 0}, // rate 0: nothing could be absorbed
        {15, 0},  // rate 170, beyond the 168-byte buffer
        {16, 1},  // rate 168, the largest the buffer admits
        {99, 1},  // rate 2
    };
    for (const Case& c : cases) {
        Sha3Context ctx;
        std::memset(&ctx, kSentinel, sizeof(ctx));
        EXPECT_EQ(Sha3Init(&ctx, c.n, SHA3_PAD_SHA3), c.result) << c.n;
        if (c.result == 0) {
            EXPECT_EQ(ctx.padByte, kSentinel) << "refused init changed the context";
        } else {
            EXPECT_EQ(ctx.rate, 200 - 2 * c.n);
        }
    }
    EXPECT_EQ(Sha3RateBytes(100), 0);
    EXPECT_EQ(Sha3RateBytes(64), 72);
    EXPECT_EQ(Sha3RateBytes(28), 144);
}

TEST(Sha3, UnusualRatesStillHash) {
    // A digest size that is not a multiple of 8 leaves a rate that ends inside
    // a lane, and one above the rate needs several squeeze blocks. No caller
    // of the service uses them; they must at least be self-consistent.
    for (uint32_t n : {17u, 70u, 99u}) {
        const Bytes data = PatternBytes(500, n);
        EXPECT_EQ(ToHex(Sha3(n, SHA3_PAD_SHA3, data)), ToHex(Sha3(n, SHA3_PAD_SHA3, data, 1))) << n;
    }
}

TEST(Sha3, ExportImportContinuesAtARateBoundary) {
    const Bytes data = PatternBytes(136 * 3 + 20, 11);
    Sha3Context ctx;
    Sha3Init(&ctx, 32, SHA3_PAD_SHA3);
    Sha3Update(&ctx, data.data(), 136 * 2);
    const Sha3Context before = ctx;
    uint8_t state[200];
    uint32_t count = 0;
    ASSERT_EQ(Sha3ExportState(&ctx, state, &count), 1);
    EXPECT_EQ(count, 272u);
    EXPECT_EQ(std::memcmp(state, before.state, 200), 0) << "state string as stored";
    // Re-initialised with the same digest size and pad byte.
    EXPECT_EQ(ctx.digestSize, 32u);
    EXPECT_EQ(ctx.padByte, SHA3_PAD_SHA3);
    EXPECT_EQ(ctx.bitCount[0], 0u);
    for (uint64_t lane : ctx.state)
        EXPECT_EQ(lane, 0u);

    Sha3Context next;
    Sha3Init(&next, 32, SHA3_PAD_SHA3);
    Sha3ImportState(&next, state, count);
    EXPECT_EQ(next.bitCount[0], 272u * 8);
    Sha3Update(&next, data.data() + 272, uint32_t(data.size() - 272));
    uint8_t digest[32];
    Sha3Final(&next, digest);
    EXPECT_EQ(ToHex(digest, 32), ToHex(EvpDigest(EVP_sha3_256(), data)));
}

TEST(Sha3, ExportWithPendingInputIsRefused) {
    Sha3Context ctx;
    Sha3Init(&ctx, 32, SHA3_PAD_KECCAK);
    Sha3Update(&ctx, "abc", 3);
    const Sha3Context before = ctx;
    uint8_t state[200];
    std::memset(state, kSentinel, sizeof(state));
    uint32_t count = 0xDEADBEEF;
    EXPECT_EQ(Sha3ExportState(&ctx, state, &count), 0);
    EXPECT_EQ(std::memcmp(&ctx, &before, sizeof(ctx)), 0);
    EXPECT_EQ(count, 0xDEADBEEFu);
    for (uint8_t b : state)
        EXPECT_EQ(b, kSentinel);
}

TEST(Sha3, BitCountCarriesIntoTheUpperWords) {
    Sha3Context ctx;
    Sha3Init(&ctx, 32, SHA3_PAD_SHA3);
    ctx.bitCount[0] = 0xFFFFFFF8u;
    ctx.bitCount[1] = 0xFFFFFFFFu;
    Sha3Update(&ctx, "ab", 2);
    EXPECT_EQ(ctx.bitCount[0], 8u);
    EXPECT_EQ(ctx.bitCount[1], 0u);
    EXPECT_EQ(ctx.bitCount[2], 1u);
    EXPECT_EQ(ctx.bitCount[3], 0u);
}

} // namespace
