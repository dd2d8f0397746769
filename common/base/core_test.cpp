// Library core: start and stop, locks, memory helpers, copy-out, byte buffer,
// error sink.
#include "common/base/core.h"
#include "common/base/core_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// ---------------------------------------------------------------------------
// Start and stop, with the module steps replaced by counters.

struct HookCounts {
    int cacheInit = 0, cacheFree = 0, init = 0, uninit = 0;
    ResultCode cacheResult = RESULT_OK;
};
HookCounts g_counts;

const LibModuleHooks kCountingHooks = {
    [] {
        ++g_counts.cacheInit;
        return g_counts.cacheResult;
    },
    [] { ++g_counts.cacheFree; },
    [] { ++g_counts.init; },
    [] { ++g_counts.uninit; },
};

class LibStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(LibReferenceCount(), 0u);
        g_counts = HookCounts{};
        LibSetModuleHooks(&kCountingHooks);
    }
    void TearDown() override {
        while (LibUninitialize() == 0) {
        }
        LibSetModuleHooks(nullptr);
    }
};

TEST_F(LibStartTest, OnlyFirstStartAndLastStopDoWork) {
    EXPECT_EQ(LibInitialize(), RESULT_OK);
    EXPECT_EQ(LibInitialize(), RESULT_OK);
    EXPECT_EQ(LibReferenceCount(), 2u);
    EXPECT_EQ(g_counts.cacheInit, 1);
    EXPECT_EQ(g_counts.init, 1);

    EXPECT_EQ(LibUninitialize(), 0);
    EXPECT_EQ(LibReferenceCount(), 1u);
    EXPECT_EQ(g_counts.uninit, 0);
    EXPECT_EQ(LibUninitialize(), 0);
    EXPECT_EQ(g_counts.uninit, 1);
    EXPECT_EQ(g_counts.cacheFree, 1);
    EXPECT_EQ(LibUninitialize(), -1);
    EXPECT_EQ(LibReferenceCount(), 0u);

    // A start after the last stop runs the first-start steps again.
    EXPECT_EQ(LibInitialize(), RESULT_OK);
    EXPECT_EQ(g_counts.cacheInit, 2);
    EXPECT_EQ(g_counts.init, 2);
}

TEST_F(LibStartTest, FailedCurveCacheLeavesLibraryStoppedAndCanBeRetried) {
    g_counts.cacheResult = RESULT_OUT_OF_MEMORY;
    EXPECT_EQ(LibInitialize(), RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(LibReferenceCount(), 0u);
    EXPECT_EQ(g_counts.init, 0); // no other step ran
    EXPECT_EQ(LibUninitialize(), -1);

    g_counts.cacheResult = RESULT_OK;
    EXPECT_EQ(LibInitialize(), RESULT_OK);
    EXPECT_EQ(g_counts.cacheInit, 2);
    EXPECT_EQ(g_counts.init, 1);
    EXPECT_EQ(LibReferenceCount(), 1u);
}

TEST_F(LibStartTest, ConcurrentStartsCountEveryCall) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] { LibInitialize(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(LibReferenceCount(), 8u);
    EXPECT_EQ(g_counts.cacheInit, 1);
}

TEST(LibRealStart, StartsAndStopsWithTheLibrarysOwnSteps) {
    ASSERT_EQ(LibInitialize(), RESULT_OK);
    EXPECT_EQ(LibUninitialize(), 0);
    EXPECT_EQ(LibUninitialize(), -1);
}

TEST(LibVersion, NumberAndText) {
    EXPECT_EQ(LibGetVersionNumber(), 0x06040006u);
    EXPECT_STREQ(LibGetVersionString(), "6.4.0.6");
}

TEST(LibTick, LookupIsStable) {
    TickCount64Proc first = SysGetTickCount64Proc();
    EXPECT_EQ(SysGetTickCount64Proc(), first);
#ifdef _WIN32
    ASSERT_NE(first, nullptr); // every system the tests run on has it
    EXPECT_GT(first(), 0u);
#else
    EXPECT_EQ(first, nullptr);
#endif
}

// ---------------------------------------------------------------------------
// Locks

TEST(SpinLock, TakesReleasesAndIgnoresNull) {
    uint32_t lock = 0;
    EXPECT_EQ(SpinLockAcquire(&lock), 1);
    EXPECT_EQ(lock, 1u);
    SpinLockRelease(&lock);
    EXPECT_EQ(lock, 0u);
    EXPECT_EQ(SpinLockAcquire(nullptr), 0);
    SpinLockRelease(nullptr);

    uint32_t odd = 7; // release changes only a word that holds 1
    SpinLockRelease(&odd);
    EXPECT_EQ(odd, 7u);
}

TEST(SpinLock, ExcludesOtherThreads) {
    uint32_t lock = 0;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                SpinLockAcquire(&lock);
                int seen = counter;
                std::this_thread::yield();
                counter = seen + 1;
                SpinLockRelease(&lock);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(counter, 200);
}

TEST(Atomic, CompareAndSetAddSub) {
    uint32_t w = 5;
    EXPECT_EQ(AtomicCompareAndSet(&w, 4, 9), 0);
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(AtomicCompareAndSet(&w, 5, 9), 1);
    EXPECT_EQ(w, 9u);
    EXPECT_EQ(AtomicCompareAndSet(nullptr, 0, 1), 0);
    AtomicAdd(&w, 3);
    EXPECT_EQ(w, 12u);
    AtomicSub(&w, 2);
    EXPECT_EQ(w, 10u);
    AtomicCompareExchange(&w, 10, 1);
    EXPECT_EQ(w, 1u);
    AtomicAdd(nullptr, 1);
    AtomicSub(nullptr, 1);
    AtomicCompareExchange(nullptr, 0, 1);
    EXPECT_EQ(SysSleep(1), RESULT_OK);
}

// ---------------------------------------------------------------------------
// Memory

TEST(MemAlloc, CopiesOrZeroFillsAndFreeClearsPointer) {
    void* p = nullptr;
    const char src[4] = {'a', 'b', 'c', 'd'};
    ASSERT_EQ(MemAlloc(&p, src, 4), RESULT_OK);
    EXPECT_EQ(std::memcmp(p, src, 4), 0);
    MemFree(&p);
    EXPECT_EQ(p, nullptr);
    MemFree(&p); // null *ptr ignored
    MemFree(static_cast<void**>(nullptr));

    ASSERT_EQ(MemAlloc(&p, nullptr, 8), RESULT_OK);
    EXPECT_EQ(MemIsFilledWith(p, 0, 8), 0);
    MemFree(&p);
    EXPECT_EQ(MemAlloc(nullptr, src, 4), RESULT_INVALID_ARGUMENT);
}

TEST(MemGrowScratch, GrowsWithoutKeepingContents) {
    void* block = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(MemGrowScratch(&block, &size, 4), RESULT_OK);
    EXPECT_EQ(size, 4u);
    std::memset(block, 0x55, 4);
    ASSERT_EQ(MemGrowScratch(&block, &size, 3), RESULT_OK); // big enough: kept
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(MemIsFilledWith(block, 0x55, 4), 0);
    ASSERT_EQ(MemGrowScratch(&block, &size, 16), RESULT_OK);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(MemIsFilledWith(block, 0, 16), 0);
    EXPECT_EQ(MemGrowScratch(&block, &size, 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(MemGrowScratch(nullptr, &size, 1), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(MemGrowScratch(&block, nullptr, 1), RESULT_INVALID_ARGUMENT);
    MemFree(&block);
}

TEST(MemCopyBounded, Table) {
    struct Case {
        const char* name;
        uint32_t dstSize;
        bool nullDst, nullSrc;
        uint32_t srcSize;
        ResultCode rc;
        bool copied, cleared;
    } cases[] = {
        {"empty source does nothing", 4, false, false, 0, RESULT_OK, false, false},
        {"empty source with null dst", 4, true, false, 0, RESULT_OK, false, false},
        {"null dst", 4, true, false, 4, RESULT_INVALID_ARGUMENT, false, false},
        {"exact fit", 4, false, false, 4, RESULT_OK, true, false},
        {"null source clears", 4, false, true, 4, RESULT_BAD_DATA, false, true},
        {"short dst clears", 3, false, false, 4, RESULT_BAD_LENGTH, false, true},
    };
    const uint8_t src[4] = {1, 2, 3, 4};
    for (const Case& c : cases) {
        uint8_t dst[4];
        std::memset(dst, kSentinel, sizeof dst);
        ResultCode rc = MemCopyBounded(c.nullDst ? nullptr : dst, c.dstSize,
                                       c.nullSrc ? nullptr : src, c.srcSize);
        EXPECT_EQ(rc, c.rc) << c.name;
        if (c.copied) {
            EXPECT_EQ(std::memcmp(dst, src, 4), 0) << c.name;
        }
        if (c.cleared) {
            EXPECT_EQ(MemIsFilledWith(dst, 0, c.dstSize), 0) << c.name;
            if (c.dstSize < 4) {
                EXPECT_EQ(dst[c.dstSize], kSentinel) << c.name;
            }
        }
        if (!c.copied && !c.cleared) {
            EXPECT_EQ(MemIsFilledWith(dst, kSentinel, 4), 0) << c.name;
        }
        EXPECT_EQ(MemCopyOrClear(c.nullDst ? nullptr : dst, c.dstSize, c.nullSrc ? nullptr : src,
                                 c.srcSize),
                  c.rc == RESULT_OK ? 1 : 0)
            << c.name;
    }
}

TEST(MemCopyBounded, WideFormsCountUnits) {
    uint16_t dst[3];
    const uint16_t src[3] = {0x41, 0x42, 0x43};
    EXPECT_EQ(MemCopyOrClearW(dst, 3, src, 3), 1);
    EXPECT_EQ(std::memcmp(dst, src, 6), 0);
    EXPECT_EQ(MemCopyOrClearW(dst, 2, src, 3), 0);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[1], 0);
    EXPECT_EQ(dst[2], 0x43); // only the 2 units given were cleared
    std::memset(dst, kSentinel, sizeof dst);
    EXPECT_EQ(MemMoveCheckedW(dst, 2, src, 3), 0);
    EXPECT_EQ(MemIsFilledWith(dst, kSentinel, 6), 0);
    EXPECT_EQ(MemMoveCheckedW(dst, 3, src, 3), 1);
    EXPECT_EQ(std::memcmp(dst, src, 6), 0);
}

TEST(MemMoveChecked, LeavesDestinationUntouchedOnRefusal) {
    uint8_t buf[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(MemMoveChecked(buf + 1, 5, buf, 5), 1); // overlapping
    const uint8_t moved[6] = {1, 1, 2, 3, 4, 5};
    EXPECT_EQ(std::memcmp(buf, moved, 6), 0);
    EXPECT_EQ(MemMoveChecked(buf, 2, moved, 3), 0);
    EXPECT_EQ(std::memcmp(buf, moved, 6), 0);
    EXPECT_EQ(MemMoveChecked(nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(MemMoveChecked(nullptr, 4, moved, 1), 0);
    EXPECT_EQ(MemMoveChecked(buf, 4, nullptr, 1), 0);
}

TEST(MemHelpers, FillXorInvertReverse) {
    uint8_t b[5];
    MemFill(b, 0xAB, 5);
    EXPECT_EQ(MemIsFilledWith(b, 0xAB, 5), 0);
    MemSecureZero(b, 5);
    EXPECT_EQ(MemIsFilledWith(b, 0, 5), 0);
    EXPECT_EQ(MemIsFilledWith(b, 1, 0), 0);
    EXPECT_EQ(MemIsFilledWith(nullptr, 0, 1), -1);

    uint8_t x[3] = {0x0F, 0xF0, 0xAA};
    const uint8_t key[3] = {0xFF, 0xFF, 0x0A};
    MemXor(key, x, 3);
    EXPECT_EQ(x[0], 0xF0);
    EXPECT_EQ(x[1], 0x0F);
    EXPECT_EQ(x[2], 0xA0);
    MemInvert(x, 3);
    EXPECT_EQ(x[0], 0x0F);

    uint8_t r[5] = {1, 2, 3, 4, 5};
    MemReverse(r, 5);
    const uint8_t rev[5] = {5, 4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(r, rev, 5), 0);
    uint8_t rc[5] = {};
    MemReverseCopy(rev, rc, 5);
    const uint8_t fwd[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(std::memcmp(rc, fwd, 5), 0);
}

TEST(MemReverseBlocks, Table) {
    uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(MemReverseBlocks(b, 4, 8), b + 8);
    const uint8_t want[8] = {4, 3, 2, 1, 8, 7, 6, 5};
    EXPECT_EQ(std::memcmp(b, want, 8), 0);
    EXPECT_EQ(MemReverseBlocks(b, 1, 8), b);
    EXPECT_EQ(std::memcmp(b, want, 8), 0);

    uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(MemReverseBlocks(six, 4, 6), nullptr); // not a multiple: unchanged
    EXPECT_EQ(six[0], 1);
    EXPECT_EQ(MemReverseBlocks(six, 0, 6), nullptr);
    EXPECT_EQ(MemReverseBlocks(six, 2, 0), nullptr);
    EXPECT_EQ(MemReverseBlocks(nullptr, 2, 2), nullptr);
}

TEST(StrMaskSlashes, ReplacesBothSlashes) {
    char out[16];
    StrMaskSlashes("a\\b/c", out);
    EXPECT_STREQ(out, "aAbAc");
    StrMaskSlashes(nullptr, out);
    StrMaskSlashes("x", nullptr);
}

// ---------------------------------------------------------------------------
// Size-query copy-out

TEST(BufCopyOut, SizeQueryRule) {
    const uint8_t src[4] = {9, 8, 7, 6};
    uint8_t dst[4];
    uint32_t size = 0;
    EXPECT_EQ(BufCopyOut(src, 4, nullptr, &size), RESULT_OK);
    EXPECT_EQ(size, 4u);

    std::memset(dst, kSentinel, 4);
    size = 3;
    EXPECT_EQ(BufCopyOut(src, 4, dst, &size), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(MemIsFilledWith(dst, kSentinel, 4), 0);

    size = 4;
    EXPECT_EQ(BufCopyOut(src, 4, dst, &size), RESULT_OK);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::memcmp(dst, src, 4), 0);

    EXPECT_EQ(BufCopyOut(src, 4, dst, nullptr), RESULT_INVALID_ARGUMENT);
}

TEST(BufCopyOut, ElementsCountElements) {
    const uint32_t src[3] = {1, 2, 3};
    uint32_t dst[3] = {};
    uint32_t count = 0;
    EXPECT_EQ(BufCopyOutElements(src, 3, nullptr, &count, 4), RESULT_OK);
    EXPECT_EQ(count, 3u);
    count = 2;
    EXPECT_EQ(BufCopyOutElements(src, 3, dst, &count, 4), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(dst[0], 0u);
    EXPECT_EQ(BufCopyOutElements(src, 3, dst, &count, 4), RESULT_OK);
    EXPECT_EQ(dst[2], 3u);
    EXPECT_EQ(BufCopyOutElements(src, 3, dst, nullptr, 4), RESULT_INVALID_ARGUMENT);
}

TEST(BufCopyOut, StringCountsTheTerminator) {
    char dst[8];
    std::memset(dst, kSentinel, sizeof dst);
    uint32_t size = 5;
    EXPECT_EQ(BufCopyOutString("hello", 5, dst, &size), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(static_cast<uint8_t>(dst[0]), kSentinel);
    size = 6;
    EXPECT_EQ(BufCopyOutString("hello", 5, dst, &size), RESULT_OK);
    EXPECT_EQ(size, 6u);
    EXPECT_STREQ(dst, "hello");
    EXPECT_EQ(static_cast<uint8_t>(dst[6]), kSentinel);
    EXPECT_EQ(BufCopyOutString("hello", 5, nullptr, &size), RESULT_OK);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(BufCopyOutString("hello", 5, dst, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(BufCopyOutString("x", 0xFFFFFFFFu, nullptr, &size), RESULT_INVALID_ARGUMENT);
}

// ---------------------------------------------------------------------------
// Byte buffer

struct BufHolder {
    ByteBuf* buf = nullptr;
    BufHolder() { EXPECT_EQ(ByteBufCreate(&buf), RESULT_OK); }
    ~BufHolder() { ByteBufFree(&buf); }
};

TEST(ByteBuf, CreateAndEnsure) {
    ByteBuf* buf = nullptr;
    EXPECT_EQ(ByteBufCreate(nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(ByteBufEnsure(nullptr), RESULT_INVALID_ARGUMENT);
    ASSERT_EQ(ByteBufEnsure(&buf), RESULT_OK);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(buf->data, nullptr);
    EXPECT_EQ(buf->capacity, 0u);
    EXPECT_EQ(buf->used, 0u);
    EXPECT_EQ(buf->step, 0u);
    EXPECT_EQ(buf->count, 0u);
    ByteBuf* same = buf;
    ASSERT_EQ(ByteBufEnsure(&buf), RESULT_OK);
    EXPECT_EQ(buf, same);
    ByteBufFree(&buf);
    EXPECT_EQ(buf, nullptr);
    ByteBufFree(&buf);
    ByteBufDestroy(nullptr);
}

TEST(ByteBuf, GrowthRuleExactCapacities) {
    struct Step {
        uint32_t size;
        uint32_t step, capacity, used;
    };
    struct Case {
        const char* name;
        std::vector<Step> appends;
    } cases[] = {
        {"first small append grows ten times", {{10, 100, 100, 10}}},
        {"fits without growing", {{10, 100, 100, 10}, {80, 100, 100, 90}}},
        {"grows when the two tail bytes do not fit", {{10, 100, 100, 10}, {89, 890, 990, 99}}},
        {"409 bytes sets step 4090", {{409, 4090, 4090, 409}}},
        {"410 bytes sets step 4096", {{410, 4096, 4096, 410}}},
        {"large first append grows by itself", {{5000, 4096, 5000, 5000}}},
        {"step never shrinks",
         {{300, 3000, 3000, 300}, {2650, 3000, 3000, 2950}, {60, 3000, 6000, 3010}}},
        {"empty append on a new buffer", {{0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        BufHolder h;
        std::vector<uint8_t> data(8192, 0x5A);
        uint32_t items = 0;
        for (const Step& s : c.appends) {
            ASSERT_EQ(ByteBufAppend(h.buf, data.data(), s.size), RESULT_OK) << c.name;
            ++items;
            EXPECT_EQ(h.buf->step, s.step) << c.name;
            EXPECT_EQ(h.buf->capacity, s.capacity) << c.name;
            EXPECT_EQ(h.buf->used, s.used) << c.name;
            EXPECT_EQ(h.buf->count, items) << c.name;
            ASSERT_NE(h.buf->data, nullptr) << c.name;
            EXPECT_EQ(h.buf->data[h.buf->used], 0) << c.name;
            EXPECT_EQ(h.buf->data[h.buf->used + 1], 0) << c.name;
        }
    }
}

TEST(ByteBuf, AppendRefusals) {
    BufHolder h;
    EXPECT_EQ(ByteBufAppend(nullptr, "a", 1), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(ByteBufAppend(h.buf, nullptr, 1), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(ByteBufAppend(h.buf, nullptr, 0), RESULT_OK);
    // size + 2 would wrap: refused, never allocated short.
    EXPECT_EQ(ByteBufAppend(h.buf, "a", 0xFFFFFFFFu), RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(ByteBufAppend(h.buf, "a", 0xFFFFFFFEu), RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(h.buf->count, 1u);
    EXPECT_EQ(h.buf->used, 0u);
}

TEST(ByteBuf, GrowthWhoseBlockSizeWouldWrapIsRefused) {
    // A header near the 32-bit limit (only its fields matter): capacity +
    // growth + 2 wraps, so an unchecked append would allocate a block of a
    // few bytes and copy the used bytes into it. It must be refused with the
    // header and its block left as they were.
    struct Case {
        const char* name;
        uint32_t capacity, used, step, size;
    } cases[] = {
        {"capacity + growth wraps", 0xFFFFFF00u, 0xFFFFFF00u, 4096, 100},
        {"capacity + growth fits, + 2 wraps", 0xFFFFEFFEu, 0xFFFFEFFEu, 4096, 10},
        {"growth by the item itself wraps", 0x10u, 0x10u, 0, 0xFFFFFFF0u},
    };
    for (const Case& c : cases) {
        uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        ByteBuf buf{block, c.capacity, c.used, c.step, 3};
        const std::vector<uint8_t> src(16, 0x5A);
        EXPECT_EQ(ByteBufAppend(&buf, src.data(), c.size), RESULT_OUT_OF_MEMORY) << c.name;
        EXPECT_EQ(buf.data, block) << c.name;
        EXPECT_EQ(buf.capacity, c.capacity) << c.name;
        EXPECT_EQ(buf.used, c.used) << c.name;
        EXPECT_EQ(buf.step, c.step) << c.name;
        EXPECT_EQ(buf.count, 3u) << c.name;
        EXPECT_EQ(block[0], 1) << c.name;
        EXPECT_EQ(block[7], 8) << c.name;
    }
}

TEST(ByteBuf, ReadsAsText) {
    BufHolder h;
    ASSERT_EQ(ByteBufAppend(h.buf, "abc", 3), RESULT_OK);
    ASSERT_EQ(ByteBufAppend(h.buf, "de", 2), RESULT_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(ByteBufData(h.buf)), "abcde");
    EXPECT_EQ(ByteBufLength(h.buf), 5u);
    EXPECT_EQ(ByteBufCount(h.buf), 2u);
    EXPECT_EQ(ByteBufData(nullptr), nullptr);
    EXPECT_EQ(ByteBufLength(nullptr), 0u);
    EXPECT_EQ(ByteBufCount(nullptr), 0u);
}

TEST(ByteBuf, RemoveAt) {
    BufHolder h;
    ASSERT_EQ(ByteBufAppend(h.buf, "abcdef", 6), RESULT_OK);
    EXPECT_EQ(ByteBufRemoveAt(h.buf, 6, 0), RESULT_INVALID_ARGUMENT); // offset == used
    EXPECT_EQ(ByteBufRemoveAt(h.buf, 4, 3), RESULT_INVALID_ARGUMENT); // runs past used
    EXPECT_EQ(ByteBufRemoveAt(nullptr, 0, 1), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(h.buf->used, 6u);
    ASSERT_EQ(ByteBufRemoveAt(h.buf, 1, 2), RESULT_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(h.buf->data), "adef");
    EXPECT_EQ(h.buf->used, 4u);
    EXPECT_EQ(h.buf->count, 0u);
    EXPECT_EQ(MemIsFilledWith(h.buf->data + 4, 0, 4), 0);
    ASSERT_EQ(ByteBufRemoveAt(h.buf, 0, 1), RESULT_OK);
    EXPECT_EQ(h.buf->count, 0u); // never below 0
}

TEST(ByteBuf, TakeFront) {
    BufHolder h;
    char out[8] = {};
    EXPECT_EQ(ByteBufTakeFront(nullptr, out, 1), RESULT_NULL_OBJECT);
    EXPECT_EQ(ByteBufTakeFront(h.buf, out, 1), RESULT_NOT_FOUND);
    ASSERT_EQ(ByteBufAppend(h.buf, "abc", 3), RESULT_OK);
    ASSERT_EQ(ByteBufAppend(h.buf, "de", 2), RESULT_OK);
    // Larger than the used bytes: refused, nothing changed.
    EXPECT_EQ(ByteBufTakeFront(h.buf, out, 6), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(h.buf->used, 5u);
    EXPECT_EQ(h.buf->count, 2u);
    EXPECT_EQ(ByteBufTakeFront(h.buf, nullptr, 3), RESULT_INVALID_ARGUMENT);

    ASSERT_EQ(ByteBufTakeFront(h.buf, out, 3), RESULT_OK);
    EXPECT_EQ(std::memcmp(out, "abc", 3), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(h.buf->data), "de");
    EXPECT_EQ(h.buf->used, 2u);
    EXPECT_EQ(h.buf->count, 1u);
    EXPECT_EQ(MemIsFilledWith(h.buf->data + 2, 0, 5), 0);
}

TEST(ByteBuf, RemoveRange) {
    BufHolder h;
    EXPECT_EQ(ByteBufRemoveRange(nullptr, nullptr, 1), RESULT_NULL_OBJECT);
    EXPECT_EQ(ByteBufRemoveRange(h.buf, nullptr, 1), RESULT_NOT_FOUND);
    ASSERT_EQ(ByteBufAppend(h.buf, "abcdef", 6), RESULT_OK);
    const uint8_t* d = h.buf->data;
    EXPECT_EQ(ByteBufRemoveRange(h.buf, d + 6, 1), RESULT_INVALID_ARGUMENT); // past the used bytes
    EXPECT_EQ(ByteBufRemoveRange(h.buf, d - 1, 1), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(ByteBufRemoveRange(h.buf, d + 4, 3), RESULT_INVALID_ARGUMENT); // runs past used
    EXPECT_EQ(h.buf->used, 6u);
    ASSERT_EQ(ByteBufRemoveRange(h.buf, d + 2, 2), RESULT_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(h.buf->data), "abef");
    EXPECT_EQ(h.buf->count, 0u);
}

TEST(ByteBuf, ClearKeepsBlock) {
    BufHolder h;
    ASSERT_EQ(ByteBufAppend(h.buf, "abcdef", 6), RESULT_OK);
    uint8_t* block = h.buf->data;
    ASSERT_EQ(ByteBufClear(h.buf), RESULT_OK);
    EXPECT_EQ(h.buf->data, block);
    EXPECT_EQ(h.buf->capacity, 60u);
    EXPECT_EQ(h.buf->used, 0u);
    EXPECT_EQ(h.buf->count, 0u);
    EXPECT_EQ(MemIsFilledWith(block, 0, 8), 0);
    EXPECT_EQ(ByteBufClear(nullptr), RESULT_INVALID_ARGUMENT);
}

// ---------------------------------------------------------------------------
// Error sink

TEST(ErrorSink, PacksAndClears) {
    ErrSetLast(4, 101, 65, nullptr, 0);
    EXPECT_EQ(ErrGetLast(), 0x04065041u);
    ErrSetLast(1, 0x1FFF, 0x1ABC, "file.c", 10); // function and reason masked to 12 bits
    EXPECT_EQ(ErrGetLast(), 0x01FFFABCu);
    ErrClearIf(0);
    EXPECT_EQ(ErrGetLast(), 0x01FFFABCu);
    ErrClearIf(1);
    EXPECT_EQ(ErrGetLast(), 0u);
    ErrSetLast(2, 3, 4, nullptr, 0);
    ErrClearLast();
    EXPECT_EQ(ErrGetLast(), 0u);
}

TEST(ErrorSink, IsPerThread) {
    // Thread start and join may change the calling thread's value on Windows,
    // so each thread reads its own value back at once.
    ErrSetLast(5, 0, 1, nullptr, 0);
    EXPECT_EQ(ErrGetLast(), 0x05000001u);
    uint32_t initial = 1, own = 0;
    std::thread([&] {
        initial = ErrGetLast();
        ErrSetLast(6, 0, 2, nullptr, 0);
        own = ErrGetLast();
    }).join();
    EXPECT_EQ(initial, 0u);
    EXPECT_EQ(own, 0x06000002u);
}

} // namespace
