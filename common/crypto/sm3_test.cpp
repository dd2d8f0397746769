#include "common/crypto/sm3.h"

#include <cstring>

#include <gtest/gtest.h>

#include "common/crypto/digest_test_support.h"
#include "tests/support/test_support.h"

namespace {

Bytes Sm3(const Bytes& data) {
    Sm3Context ctx;
    Sm3Init(&ctx);
    Sm3Update(&ctx, data.data(), uint32_t(data.size()));
    Bytes out(32);
    Sm3Final(&ctx, out.data());
    return out;
}

// Feeds data in pieces of the given size.
Bytes Sm3Pieces(const Bytes& data, size_t piece) {
    Sm3Context ctx;
    Sm3Init(&ctx);
    for (size_t off = 0; off < data.size(); off += piece) {
        const size_t n = std::min(piece, data.size() - off);
        Sm3Update(&ctx, data.data() + off, uint32_t(n));
    }
    Bytes out(32);
    Sm3Final(&ctx, out.data());
    return out;
}

TEST(Sm3, StandardExamples) {
    // GB/T 32905 appendix A, examples 1 and 2.
    EXPECT_EQ(ToHex(Sm3(FromText("abc"))),
              "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");
    Bytes abcd;
    for (int i = 0; i < 16; ++i)
        abcd.insert(abcd.end(), {'a', 'b', 'c', 'd'});
    EXPECT_EQ(ToHex(Sm3(abcd)), "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732");
    // The empty message: one padding block only.
    EXPECT_EQ(ToHex(Sm3({})), "1ab21d8355cfa17f8e61194831e81a8f22bec8c728fefb747ed035eb5082aa2b");
}

TEST(Sm3, PaddingBoundariesMatchOpenSsl) {
    // 55 bytes pad within the last block, 56 need a whole extra block; the
    // others sit on and around the block boundary.
    for (size_t n : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 1000u}) {
        const Bytes data = PatternBytes(n, uint32_t(n));
        EXPECT_EQ(ToHex(Sm3(data)), ToHex(EvpDigest(EVP_sm3(), data))) << n;
    }
}

TEST(Sm3, SplitUpdatesGiveTheSameDigest) {
    const Bytes data = PatternBytes(1000, 7);
    const Bytes whole = Sm3(data);
    // Pieces below, at and above the block size exercise the pending-buffer
    // paths: appending, filling and compressing, and whole blocks from input.
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 127u, 129u})
        EXPECT_EQ(ToHex(Sm3Pieces(data, piece)), ToHex(whole)) << piece;
}

TEST(Sm3, UpdateWithNothingChangesNothing) {
    Sm3Context a, b;
    Sm3Init(&a);
    Sm3Init(&b);
    Sm3Update(&a, "xyz", 3);
    Sm3Update(&b, "xyz", 3);
    Sm3Update(&a, nullptr, 0);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
}

TEST(Sm3, FinalWipesTheBlockBuffer) {
    Sm3Context ctx;
    Sm3Init(&ctx);
    Sm3Update(&ctx, "secret bytes", 12);
    uint8_t digest[32];
    Sm3Final(&ctx, digest);
    EXPECT_EQ(ctx.pending, 0u);
    for (uint8_t b : ctx.block)
        EXPECT_EQ(b, 0);
}

// The length field is the 64-bit bit count. A context that has compressed
// 2^26 blocks (4 GiB) stands for such a message without hashing it: the
// final block must carry the high word of the length, which a 32-bit byte
// count loses. The expected digest is built by hand from the compression
// function (checked by the vectors above).
TEST(Sm3, MessagesOfFourGibibytesAndMoreCountTheirFullLength) {
    struct Case {
        uint64_t blocks; // whole blocks before the tail
        const char* tail;
    };
    const Case cases[] = {
        {uint64_t(1) << 26, "abc"},          // exactly 4 GiB before the tail
        {(uint64_t(1) << 26) + 5, ""},       // past 4 GiB, empty tail
        {(uint64_t(3) << 30) + 17, "tail!"}, // 192 GiB and some
    };
    for (const Case& c : cases) {
        Sm3Context ctx;
        Sm3Init(&ctx);
        Sm3Update(&ctx, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", 64);
        const Sm3Context after = ctx;
        ctx.blockCount = c.blocks;
        const uint32_t tailLen = uint32_t(std::strlen(c.tail));
        Sm3Update(&ctx, c.tail, tailLen);
        uint8_t got[32];
        Sm3Final(&ctx, got);

        Sm3Context ref = after;
        uint8_t last[64] = {};
        std::memcpy(last, c.tail, tailLen);
        last[tailLen] = 0x80;
        const uint64_t bits = (c.blocks * 64 + tailLen) * 8;
        for (int i = 0; i < 8; ++i)
            last[56 + i] = uint8_t(bits >> (56 - 8 * i));
        Sm3CompressBlock(&ref, last);
        uint8_t want[32];
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 4; ++j)
                want[4 * i + j] = uint8_t(ref.v[i] >> (24 - 8 * j));
        }
        EXPECT_EQ(ToHex(got, 32), ToHex(want, 32)) << c.blocks;
    }
}

TEST(Sm3, BlockCountCarriesPastFourGibibytes) {
    // Crossing 2^26 blocks through Sm3Update keeps counting (no wrap to 0).
    Sm3Context ctx;
    Sm3Init(&ctx);
    ctx.blockCount = (uint64_t(1) << 26) - 1;
    const Bytes data = PatternBytes(64 * 3 + 10, 1);
    Sm3Update(&ctx, data.data(), uint32_t(data.size()));
    EXPECT_EQ(ctx.blockCount, (uint64_t(1) << 26) + 2);
    EXPECT_EQ(ctx.pending, 10u);
    // The exported count stays the bytes fed mod 2^32.
    Sm3Context whole = ctx;
    whole.pending = 0;
    uint8_t state[32];
    uint32_t count = 0;
    ASSERT_EQ(Sm3ExportState(&whole, state, &count), 1);
    EXPECT_EQ(count, 64u * 2);
}

TEST(Sm3, ExportAfterTwoBlocksContinuesTheMessage) {
    const Bytes data = PatternBytes(300, 3);
    Sm3Context ctx;
    Sm3Init(&ctx);
    Sm3Update(&ctx, data.data(), 128);
    const Sm3Context before = ctx;
    uint8_t state[32];
    uint32_t count = 0;
    ASSERT_EQ(Sm3ExportState(&ctx, state, &count), 1);
    EXPECT_EQ(count, 128u);
    // The state is V after two blocks, big-endian.
    for (int i = 0; i < 8; ++i) {
        const uint32_t w = uint32_t(state[4 * i]) << 24 | uint32_t(state[4 * i + 1]) << 16 |
                           uint32_t(state[4 * i + 2]) << 8 | state[4 * i + 3];
        EXPECT_EQ(w, before.v[i]);
    }
    // The export re-initialised the context.
    Sm3Context fresh;
    Sm3Init(&fresh);
    EXPECT_EQ(std::memcmp(&ctx, &fresh, sizeof(ctx)), 0);

    Sm3Context next;
    Sm3Init(&next);
    Sm3ImportState(&next, state, count);
    EXPECT_EQ(next.blockCount, 2u);
    Sm3Update(&next, data.data() + 128, uint32_t(data.size() - 128));
    uint8_t digest[32];
    Sm3Final(&next, digest);
    EXPECT_EQ(ToHex(digest, 32), ToHex(Sm3(data)));
}

TEST(Sm3, ExportWithPendingInputIsRefused) {
    Sm3Context ctx;
    Sm3Init(&ctx);
    Sm3Update(&ctx, "abc", 3);
    const Sm3Context before = ctx;
    uint8_t state[32];
    std::memset(state, kSentinel, sizeof(state));
    uint32_t count = 0xDEADBEEF;
    EXPECT_EQ(Sm3ExportState(&ctx, state, &count), 0);
    EXPECT_EQ(std::memcmp(&ctx, &before, sizeof(ctx)), 0);
    EXPECT_EQ(count, 0xDEADBEEFu);
    for (uint8_t b : state)
        EXPECT_EQ(b, kSentinel);
}

} // namespace
