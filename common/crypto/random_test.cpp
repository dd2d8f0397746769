#include "common/crypto/random.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "common/crypto/digest_test_support.h"
#include "common/crypto/padding.h"
#include "common/crypto/random_internal.h"
#include "tests/support/test_support.h"

namespace {

int WorkingSource(uint32_t source, uint8_t* out, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i)
        out[i] = uint8_t(i * 31 + source + 1);
    return 1;
}
int FailingSource(uint32_t, uint8_t*, uint32_t) { return 0; }
int FirstSourceOnly(uint32_t source, uint8_t* out, uint32_t size) {
    return source == 0 ? WorkingSource(source, out, size) : 0;
}

// A private pool with a chosen random source, installed as the front end's
// pool for the test and taken out again afterwards.
class PoolFixture : public ::testing::Test {
protected:
    void Use(RandOsSourceFn source) {
        RandSetOsSourceForTest(source);
        pool_ = RandPoolCreate(0);
        ASSERT_NE(pool_, nullptr);
        saved_ = RandGlobalReplaceForTest(pool_);
    }
    void UseNoPool() { saved_ = RandGlobalReplaceForTest(nullptr); }
    void TearDown() override {
        RandPool* mine = RandGlobalReplaceForTest(saved_);
        RandPoolDestroy(&mine);
        RandSetOsSourceForTest(nullptr);
    }
    RandPool* pool_ = nullptr;
    RandPool* saved_ = nullptr;
};

// ---------------------------------------------------------------------------
// Pool operations

TEST(RandPoolOps, AddingAdvancesIndexAndMixSteps) {
    RandPool* pool = RandPoolCreate(0);
    ASSERT_NE(pool, nullptr);
    const Bytes data = PatternBytes(2000, 1);
    struct Step {
        int length;
        uint32_t index, stateLength, mixSteps;
    };
    // Each row adds to the result of the row before.
    const Step steps[] = {
        {0, 0, 0, 0},          // nothing to add: nothing changes
        {17, 17, 17, 2},       // 17 bytes are two 16-byte steps
        {16, 33, 33, 3},       // a whole step
        {990, 0, 1023, 65},    // reaching 1023 wraps the index and fills the state
        {1100, 77, 1023, 134}, // more than the state wraps modulo 1023
    };
    for (const Step& s : steps) {
        EXPECT_EQ(RandPoolAdd(pool, data.data(), s.length, 0), 1);
        EXPECT_EQ(pool->stateIndex, s.index) << s.length;
        EXPECT_EQ(pool->stateLength, s.stateLength) << s.length;
        EXPECT_EQ(pool->mixCount, s.mixSteps) << s.length;
    }
    EXPECT_EQ(pool->entropy, 0u);
    // Credit counts only while the entropy is below 32.
    RandPoolAdd(pool, data.data(), 8, 30);
    RandPoolAdd(pool, data.data(), 8, 30);
    EXPECT_EQ(pool->entropy, 60u);
    RandPoolAdd(pool, data.data(), 8, 30);
    EXPECT_EQ(pool->entropy, 60u);
    RandPoolDestroy(&pool);
    EXPECT_EQ(pool, nullptr);
    RandPoolDestroy(&pool); // null is ignored
    RandPoolDestroy(nullptr);
}

TEST(RandPoolOps, DrawsMoveTheIndexInWholeSteps) {
    RandSetOsSourceForTest(WorkingSource);
    RandPool* pool = RandPoolCreate(0);
    ASSERT_NE(pool, nullptr);
    uint8_t out[64];
    ASSERT_EQ(RandPoolBytes(pool, out, 8), 1); // polls, seeds and stirs
    EXPECT_EQ(pool->initialised, 1u);
    EXPECT_EQ(pool->stirred, 1u);
    EXPECT_EQ(pool->stateLength, RAND_POOL_STATE_SIZE);

    const uint32_t index = pool->stateIndex;
    const uint32_t draws = pool->drawCount;
    std::memset(out, kSentinel, sizeof(out));
    ASSERT_EQ(RandPoolBytes(pool, out, 20), 1);
    // 20 bytes are 3 steps; the index is taken modulo the state only past it.
    const uint32_t moved =
        index + 24 > RAND_POOL_STATE_SIZE ? (index + 24) % RAND_POOL_STATE_SIZE : index + 24;
    EXPECT_EQ(pool->stateIndex, moved);
    EXPECT_EQ(pool->drawCount, draws + 1);
    EXPECT_FALSE(AllEqual(out, 20, kSentinel));
    EXPECT_TRUE(AllEqual(out + 20, sizeof(out) - 20, kSentinel)) << "wrote past the length";

    // A draw of nothing returns 1 and changes nothing.
    RandPool before;
    std::memcpy(&before, pool, sizeof(before));
    EXPECT_EQ(RandPoolBytes(pool, out, 0), 1);
    EXPECT_EQ(RandPoolPseudoBytes(pool, out, -5), 1);
    EXPECT_EQ(std::memcmp(&before, pool, sizeof(before)), 0);

    // Two draws differ.
    uint8_t a[32], b[32];
    RandPoolBytes(pool, a, 32);
    RandPoolBytes(pool, b, 32);
    EXPECT_NE(ToHex(a, 32), ToHex(b, 32));
    RandPoolDestroy(&pool);
    RandSetOsSourceForTest(nullptr);
}

TEST(RandPoolOps, OnlyTheSystemSourceIsCredited) {
    struct Case {
        const char* what;
        RandOsSourceFn source;
        uint32_t entropy; // after one poll
    };
    const Case cases[] = {
        {"no source works: timer, memory and pid give nothing", FailingSource, 0},
        {"the first source works", FirstSourceOnly, 64},
        // Credit stops counting once it has reached 32.
        {"every source works", WorkingSource, 64},
    };
    for (const Case& c : cases) {
        RandSetOsSourceForTest(c.source);
        RandPool* pool = RandPoolCreate(0);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(RandPoolPoll(pool), 1);
        EXPECT_EQ(pool->entropy, c.entropy) << c.what;
        EXPECT_EQ(RandPoolStatus(pool), c.entropy >= 32 ? 1 : 0) << c.what;
        RandPoolDestroy(&pool);
    }
    RandSetOsSourceForTest(nullptr);
}

TEST(RandPoolOps, WithoutASourceThePoolNeverSeeds) {
    RandSetOsSourceForTest(FailingSource);
    RandPool* pool = RandPoolCreate(1);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->initialised, 0u);
    // Seeds from callers are mixed in but not credited.
    const Bytes seed = PatternBytes(1000, 2);
    RandPoolSeed(pool, seed.data(), int(seed.size()));
    EXPECT_EQ(pool->entropy, 0u);
    uint8_t out[16];
    for (int i = 0; i < 50; ++i) {
        std::memset(out, 0, sizeof(out));
        EXPECT_EQ(RandPoolBytes(pool, out, 1), 0) << i;
        EXPECT_EQ(pool->initialised, 0u);
        EXPECT_EQ(pool->stirred, 0u);
    }
    // The output is produced all the same.
    EXPECT_EQ(RandPoolBytes(pool, out, 16), 0);
    EXPECT_FALSE(AllEqual(out, 16, 0));
    RandPoolDestroy(&pool);
    RandSetOsSourceForTest(nullptr);
}

TEST(RandPoolOps, CreatingWithAPollSeedsAtOnce) {
    RandSetOsSourceForTest(WorkingSource);
    RandPool* pool = RandPoolCreate(1);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->initialised, 1u);
    EXPECT_EQ(pool->stirred, 0u);
    RandPoolDestroy(&pool);
    RandSetOsSourceForTest(nullptr);
}

// ---------------------------------------------------------------------------
// Front end and the random fill over it

TEST_F(PoolFixture, UnseededPoolFailsEveryDraw) {
    Use(FailingSource);
    EXPECT_EQ(RandGlobalStatus(), 0);
    uint8_t out[300];
    struct Row {
        const char* what;
        ResultCode got;
    };
    uint32_t padded = 0;
    const uint8_t key[16] = {1, 2, 3};
    const Row rows[] = {
        {"RandomGetBytes", RandomGetBytes(out, 32)},
        {"RandomGetBytesSeeded", RandomGetBytesSeeded(out, 32)},
        {"RandomFill", RandomFill(out, 32)},
        {"RandomFillNonZero", RandomFillNonZero(out, 32)},
        {"RandomPermutation", RandomPermutation(out, 10)},
        {"type-2 padding", PadBlock(key, 16, PAD_TYPE2, 128, out, &padded)},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.got, RESULT_RANDOM_FAILED) << r.what;
    // The unseeded pool's output is not left for a caller who ignores the
    // result.
    for (auto draw : {RandomGetBytes, RandomGetBytesSeeded, RandomFill, RandomFillNonZero}) {
        std::memset(out, 0xA5, sizeof(out));
        EXPECT_EQ(draw(out, 40), RESULT_RANDOM_FAILED);
        EXPECT_TRUE(AllEqual(out, 40, 0));
        EXPECT_TRUE(AllEqual(out + 40, sizeof(out) - 40, 0xA5)); // nothing past the length
    }
    // Seeding through the front end does not make it seeded either.
    const Bytes seed = PatternBytes(4096, 3);
    EXPECT_EQ(RandomSeedBuffer(seed.data(), uint32_t(seed.size())), RESULT_OK);
    EXPECT_EQ(RandomGetBytes(out, 32), RESULT_RANDOM_FAILED);
    EXPECT_EQ(RandGlobalStatus(), 0);
    EXPECT_EQ(pool_->entropy, 0u);
    // OpenSSL's draws come here too, and fail.
    EXPECT_EQ(RAND_bytes(out, 16), 0);
    EXPECT_EQ(RAND_priv_bytes(out, 16), 0);
}

TEST_F(PoolFixture, NoPoolFailsWithTheOutputUntouched) {
    UseNoPool();
    uint8_t out[32];
    std::memset(out, kSentinel, sizeof(out));
    EXPECT_EQ(RandGlobalBytes(out, 32), 0);
    EXPECT_EQ(RandGlobalPseudoBytes(out, 32), 0);
    EXPECT_TRUE(AllEqual(out, sizeof(out), kSentinel));
    EXPECT_EQ(RandGlobalSeed(out, 32), 1);
    EXPECT_EQ(RandGlobalAdd(out, 32, 32.0), 1);
    EXPECT_EQ(RandGlobalStatus(), 0);
    // The draws zero-fill before drawing, and nothing replaces the zeros.
    EXPECT_EQ(RandomGetBytes(out, 32), RESULT_RANDOM_FAILED);
    EXPECT_TRUE(AllEqual(out, sizeof(out), 0));
    // The non-zero fill gives up instead of redrawing for ever.
    EXPECT_EQ(RandomFillNonZero(out, 32), RESULT_RANDOM_FAILED);
}

TEST_F(PoolFixture, FirstDrawSeedsAWorkingPool) {
    Use(WorkingSource);
    EXPECT_EQ(RandGlobalStatus(), 0) << "a new pool is not polled until its first draw";
    uint8_t out[16];
    EXPECT_EQ(RandGlobalBytes(out, 16), 1);
    EXPECT_EQ(RandGlobalStatus(), 1);
    EXPECT_EQ(RandGlobalPrivBytes(out, 16), 1);
    EXPECT_EQ(RandGlobalPseudoBytes(out, 16), 1);
    EXPECT_EQ(RandomGetBytes(out, 16), RESULT_OK);
}

TEST_F(PoolFixture, ReseedMixesFortyEightBytesBetweenTwoDraws) {
    Use(WorkingSource);
    uint8_t out[8];
    ASSERT_EQ(RandomGetBytes(out, 8), RESULT_OK);
    const uint32_t draws = pool_->drawCount, mixes = pool_->mixCount;
    ASSERT_EQ(RandomGetBytesSeeded(out, 8), RESULT_OK);
    // 32 bytes drawn into the seed, the 48-byte seed mixed in (3 steps), the
    // output drawn.
    EXPECT_EQ(pool_->drawCount, draws + 2);
    EXPECT_EQ(pool_->mixCount, mixes + 3);
}

TEST_F(PoolFixture, ConcurrentDrawsAreSerialised) {
    Use(WorkingSource);
    constexpr int kThreads = 8, kDraws = 200;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            uint8_t out[40];
            for (int i = 0; i < kDraws; ++i) {
                if (RandGlobalBytes(out, sizeof(out)) != 1) ++failures;
                RandGlobalSeed(out, 8);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // Every draw counted once: none was lost to a race on the counters.
    EXPECT_EQ(pool_->drawCount, uint32_t(kThreads * kDraws));
}

TEST(RandomFill, ArgumentsAndFills) {
    uint8_t out[4096];
    EXPECT_EQ(RandomGetBytes(nullptr, 4), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(RandomGetBytes(out, 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(RandomGetBytesSeeded(nullptr, 4), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(RandomGetBytesSeeded(out, 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(RandomSeedBuffer(nullptr, 4), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(RandomSeedBuffer(out, 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(RandomFill(nullptr, 4), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(RandomFill(nullptr, 0), RESULT_OK);
    EXPECT_EQ(RandomFillNonZero(nullptr, 4), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(RandomFillNonZero(nullptr, 0), RESULT_OK);

    ASSERT_EQ(RandomFill(out, sizeof(out)), RESULT_OK);
    EXPECT_FALSE(AllEqual(out, sizeof(out), 0));
    ASSERT_EQ(RandomFillNonZero(out, sizeof(out)), RESULT_OK);
    for (uint8_t b : out)
        ASSERT_NE(b, 0);
}

TEST(RandomFill, Permutations) {
    uint8_t out[256];
    std::memset(out, kSentinel, sizeof(out));
    EXPECT_EQ(RandomPermutation(nullptr, 5), RESULT_OK);
    EXPECT_EQ(RandomPermutation(out, 0), RESULT_OK);
    EXPECT_EQ(out[0], kSentinel);
    ASSERT_EQ(RandomPermutation(out, 1), RESULT_OK);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], kSentinel);
    ASSERT_EQ(RandomPermutation(out, 255), RESULT_OK);
    int seen[256] = {};
    for (int i = 0; i < 255; ++i)
        ++seen[out[i]];
    EXPECT_EQ(seen[0], 0);
    for (int v = 1; v <= 255; ++v)
        EXPECT_EQ(seen[v], 1) << v;
    EXPECT_EQ(out[255], kSentinel);
}

// ---------------------------------------------------------------------------
// OpenSSL's randomness

TEST(RandOpenSsl, KeyGenerationDrawsFromThePool) {
    RandPool* pool = RandGlobalPool();
    ASSERT_NE(pool, nullptr);
    uint8_t out[16];
    ASSERT_EQ(RandomGetBytes(out, 16), RESULT_OK) << "the system's random source failed";
    const uint32_t draws = pool->drawCount;
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ASSERT_NE(key, nullptr);
    EVP_PKEY_free(key);
    EXPECT_GT(pool->drawCount, draws);
    const uint32_t after = pool->drawCount;
    ASSERT_EQ(RAND_bytes(out, 16), 1);
    EXPECT_EQ(pool->drawCount, after + 1);
}

TEST(RandOpenSsl, DrawsAfterThePoolIsGoneFailCleanlyUpToExit) {
    // In a child process: destroy the pool as the exit handler does, draw
    // through OpenSSL, and leave through exit, whose handlers (OpenSSL's
    // clean-up among them) must still find valid entries.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RandGlobalPool();
            RandGlobalDestroy();
            uint8_t out[16];
            const bool failed =
                RAND_bytes(out, 16) == 0 && RandomGetBytes(out, 16) == RESULT_RANDOM_FAILED;
            std::exit(failed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
