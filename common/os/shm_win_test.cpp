// Named shared memory: the block and guard-mutex names and layout as a peer
// sees them, opening and creating (locally, through the service calls of the
// test's own, and against a block another process made first), the bounds of
// reads and writes, tampered size words, and a second process.
#include "common/os/shm.h"
#include "common/os/shm_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/os/kobj.h"
#include "common/os/sync.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_support.h"
#include "tests/support/thread_privilege.h"

namespace {

const char kGlobalShmPrefix[] = "Global\\SHARE_MEMORY_" KOBJ_GUID_TEXT;
const char kGlobalGuardPrefix[] = "Global\\MutexShareMemoryMutext_";

std::string UniqueName(const char* what) {
    static int serial = 0;
    return std::string("ShmTest_") + what + "_" + std::to_string(GetCurrentProcessId()) + "_" +
           std::to_string(++serial);
}

// A block made by the test itself, closed when the holder goes.
struct Block {
    SharedMemoryBlock* p = nullptr;
    ~Block() {
        if (p) ShmClose(p);
    }
};

// A mapping opened and mapped with plain system calls, as another program
// that knows only the names and the layout would.
struct RawView {
    HANDLE mapping = nullptr;
    uint8_t* view = nullptr;
    explicit RawView(const std::string& name) {
        mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name.c_str());
        if (mapping) {
            view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
        }
    }
    ~RawView() {
        if (view) UnmapViewOfFile(view);
        if (mapping) CloseHandle(mapping);
    }
    uint32_t Word(size_t at) const {
        uint32_t v = 0;
        std::memcpy(&v, view + at, 4);
        return v;
    }
};

// The machine-wide calls, recorded; the privilege answer and the service's
// behaviour chosen by each test.
struct FakeService {
    int privilege = 1;
    ResultCode createResult = RESULT_OK;
    bool makeMapping = true;
    uint32_t mappingBytes = 0; // 0: the total asked for
    uint64_t cookie = 0x77;
    std::string lastChannel;
    uint32_t lastTotal = 0;
    int creates = 0;
    int releases = 0;
    uint64_t releasedCookie = 0;
    HANDLE mapping = nullptr;
    // Runs in place of the privilege test, between the failed open and the
    // create: another process winning the race.
    std::string raceName;
    HANDLE raceMapping = nullptr;
};
FakeService* g_fake = nullptr;

int FakePrivilege() {
    if (!g_fake->raceName.empty()) {
        g_fake->raceMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                 40, (kGlobalShmPrefix + g_fake->raceName).c_str());
        uint8_t* view =
            static_cast<uint8_t*>(MapViewOfFile(g_fake->raceMapping, FILE_MAP_WRITE, 0, 0, 0));
        const uint32_t total = 40;
        std::memcpy(view, &total, 4);
        std::memcpy(view + 4, "in use", 6);
        UnmapViewOfFile(view);
    }
    return g_fake->privilege;
}

ResultCode FakeCreate(const char* channel, uint32_t total, const char* name, uint64_t* cookie) {
    ++g_fake->creates;
    g_fake->lastChannel = channel ? channel : "(null)";
    g_fake->lastTotal = total;
    if (g_fake->createResult != RESULT_OK) return g_fake->createResult;
    if (g_fake->makeMapping) {
        const uint32_t bytes = g_fake->mappingBytes ? g_fake->mappingBytes : total;
        g_fake->mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                             bytes, (kGlobalShmPrefix + std::string(name)).c_str());
    }
    *cookie = g_fake->cookie;
    return RESULT_OK;
}

ResultCode FakeRelease(const char* channel, uint64_t cookie) {
    ++g_fake->releases;
    g_fake->releasedCookie = cookie;
    g_fake->lastChannel = channel ? channel : "(null)";
    if (g_fake->mapping) CloseHandle(g_fake->mapping);
    g_fake->mapping = nullptr;
    return RESULT_OK;
}

class ShmServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = &fake;
        static const ShmServiceApi api = {FakePrivilege, FakeCreate, FakeRelease};
        ShmSetServiceApi(&api);
    }
    void TearDown() override {
        ShmSetServiceApi(nullptr);
        if (fake.mapping) CloseHandle(fake.mapping);
        if (fake.raceMapping) CloseHandle(fake.raceMapping);
        g_fake = nullptr;
    }
    FakeService fake;
};

TEST(SharedMemory, NamesAndLayoutAsAPeerSeesThem) {
    const std::string name = UniqueName("layout");
    Block block;
    ASSERT_EQ(ShmOpenOrCreateEx(nullptr, 1, name.c_str(), 100, &block.p), RESULT_OK);
    ASSERT_EQ(ShmWrite(block.p, 0, "abc", 3), RESULT_OK);

    RawView raw(kGlobalShmPrefix + name);
    ASSERT_NE(raw.view, nullptr) << "the mapping under its machine-wide name";
    EXPECT_EQ(raw.Word(0), 104u) << "the size word is data size + 4";
    EXPECT_EQ(0, std::memcmp(raw.view + 4, "abc", 3)) << "data area after the word";
    HANDLE guard = OpenMutexA(SYNCHRONIZE, FALSE, (kGlobalGuardPrefix + name).c_str());
    EXPECT_NE(guard, nullptr) << "the guard mutex, spelt as the peers spell it";
    if (guard) CloseHandle(guard);

    uint32_t size = 0;
    EXPECT_EQ(ShmGetSize(block.p, &size), RESULT_OK);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(ShmGetTotalSize(block.p, &size), RESULT_OK);
    EXPECT_EQ(size, 104u);
    EXPECT_EQ(block.p->serviceCookie, 0u);
    EXPECT_STREQ(block.p->serviceChannel, "");
}

TEST(SharedMemory, SessionNamesFollowTheNamingRule) {
    const std::string name = UniqueName("session");
    Block block;
    ASSERT_EQ(ShmOpenOrCreate(name.c_str(), 8, &block.p), RESULT_OK);
    char mappingName[KOBJ_SHM_NAME_CAPACITY];
    ASSERT_EQ(KobjMakeShmName(0, name.c_str(), mappingName, sizeof(mappingName)), RESULT_OK);
    RawView raw(mappingName);
    ASSERT_NE(raw.view, nullptr);
    EXPECT_EQ(raw.Word(0), 12u);
}

TEST(SharedMemory, OpeningAnExistingBlockKeepsItsSizeAndBytes) {
    const std::string name = UniqueName("existing");
    Block first, second, opened;
    ASSERT_EQ(ShmOpenOrCreateEx(nullptr, 1, name.c_str(), 64, &first.p), RESULT_OK);
    ASSERT_EQ(ShmWrite(first.p, 10, "keep", 4), RESULT_OK);
    ASSERT_EQ(ShmOpenOrCreateEx(nullptr, 1, name.c_str(), 4000, &second.p), RESULT_OK);
    ASSERT_EQ(ShmOpen(1, name.c_str(), &opened.p), RESULT_OK);
    for (SharedMemoryBlock* b : {second.p, opened.p}) {
        uint32_t size = 0;
        ShmGetSize(b, &size);
        EXPECT_EQ(size, 64u) << "the creator's size holds";
        char seen[4] = {};
        ASSERT_EQ(ShmRead(b, 10, seen, 4), RESULT_OK);
        EXPECT_EQ(0, std::memcmp(seen, "keep", 4)) << "not wiped by the second create";
    }
}

TEST(SharedMemory, OpenAndCreateRefusals) {
    const std::string missing = UniqueName("missing");
    const std::string longName(242, 'n'); // "ShareMemoryMutext_" + 242 leaves no room for the NUL
    const struct {
        const char* what;
        bool create;
        const char* name;
        uint32_t size;
        bool nullBlock;
        ResultCode expected;
    } cases[] = {
        {"open of a missing block", false, missing.c_str(), 0, false, ERROR_FILE_NOT_FOUND},
        {"size 0 for a missing block", true, missing.c_str(), 0, false, ERROR_FILE_NOT_FOUND},
        {"null name", true, nullptr, 4, false, RESULT_INVALID_ARGUMENT},
        {"null block", true, missing.c_str(), 4, true, RESULT_INVALID_ARGUMENT},
        {"null name on open", false, nullptr, 0, false, RESULT_INVALID_ARGUMENT},
        {"size + 4 wraps", true, missing.c_str(), 0xFFFFFFFDu, false, RESULT_INVALID_ARGUMENT},
        {"size + 4 is 2^32", true, missing.c_str(), 0xFFFFFFFCu, false, RESULT_INVALID_ARGUMENT},
        {"guard name does not fit", true, longName.c_str(), 4, false, RESULT_INVALID_ARGUMENT},
    };
    for (const auto& c : cases) {
        SharedMemoryBlock* block = reinterpret_cast<SharedMemoryBlock*>(1);
        SharedMemoryBlock** out = c.nullBlock ? nullptr : &block;
        const ResultCode rc =
            c.create ? ShmOpenOrCreateEx(nullptr, 1, c.name, c.size, out) : ShmOpen(1, c.name, out);
        EXPECT_EQ(rc, c.expected) << c.what;
        EXPECT_EQ(block, reinterpret_cast<SharedMemoryBlock*>(1)) << c.what << ": no record";
    }
    RawView raw(kGlobalShmPrefix + missing);
    EXPECT_EQ(raw.mapping, nullptr) << "nothing was created";

    // A mapping without its guard mutex cannot be opened.
    const std::string bare = UniqueName("bare");
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16,
                                        (kGlobalShmPrefix + bare).c_str());
    ASSERT_NE(mapping, nullptr);
    RawView view(kGlobalShmPrefix + bare);
    const uint32_t total = 16;
    std::memcpy(view.view, &total, 4);
    SharedMemoryBlock* block = nullptr;
    EXPECT_EQ(ShmOpen(1, bare.c_str(), &block), RESULT_OPEN_FAILED);
    EXPECT_EQ(block, nullptr);
    CloseHandle(mapping);

    SharedMemoryBlock* none = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(ShmClose(none), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(ShmGetSize(none, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(ShmGetTotalSize(none, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(ShmLock(none), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(ShmUnlock(none), RESULT_INVALID_ARGUMENT);
}

TEST(SharedMemory, ReadAndWriteBounds) {
    const std::string name = UniqueName("bounds");
    Block block;
    ASSERT_EQ(ShmOpenOrCreateEx(nullptr, 1, name.c_str(), 16, &block.p), RESULT_OK);
    const struct {
        uint32_t offset;
        uint32_t length;
        ResultCode expected;
    } cases[] = {
        {0, 16, RESULT_OK},
        {15, 1, RESULT_OK},
        {0, 0, RESULT_OK},
        {16, 0, RESULT_OFFSET_OUT_OF_RANGE}, // the offset is checked before the length
        {17, 1, RESULT_OFFSET_OUT_OF_RANGE},
        {0xFFFFFFFFu, 1, RESULT_OFFSET_OUT_OF_RANGE},
        {8, 9, RESULT_RANGE_PAST_END},
        {0, 17, RESULT_RANGE_PAST_END},
        {8, 0xFFFFFFF9u, RESULT_RANGE_PAST_END}, // offset + length wraps to 1
        {1, 0xFFFFFFFFu, RESULT_RANGE_PAST_END},
    };
    std::vector<uint8_t> pattern(16);
    for (size_t i = 0; i < 16; ++i)
        pattern[i] = static_cast<uint8_t>(0x10 + i);
    ASSERT_EQ(ShmWrite(block.p, 0, pattern.data(), 16), RESULT_OK);
    // The forms for a caller holding the lock check the same way.
    for (bool held : {false, true})
        for (const auto& c : cases) {
            const auto read = held ? ShmReadLocked : ShmRead;
            const auto write = held ? ShmWriteLocked : ShmWrite;
            std::vector<uint8_t> buffer(32, kSentinel);
            EXPECT_EQ(read(block.p, c.offset, buffer.data(), c.length), c.expected)
                << c.offset << "+" << c.length << (held ? " held" : "");
            if (c.expected == RESULT_OK && c.length) {
                EXPECT_EQ(0, std::memcmp(buffer.data(), pattern.data() + c.offset, c.length));
            } else {
                EXPECT_EQ(buffer, std::vector<uint8_t>(32, kSentinel)) << "nothing copied";
            }
            std::vector<uint8_t> source(32, 0xEE);
            EXPECT_EQ(write(block.p, c.offset, source.data(), c.length), c.expected);
            ASSERT_EQ(ShmWrite(block.p, 0, pattern.data(), 16), RESULT_OK);
        }
    EXPECT_EQ(ShmRead(block.p, 0, nullptr, 1), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(ShmWrite(block.p, 0, nullptr, 1), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(ShmRead(nullptr, 0, pattern.data(), 1), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(ShmWrite(nullptr, 0, pattern.data(), 1), RESULT_INVALID_ARGUMENT);

    // The guard is recursive: copies inside a lock do not block.
    ASSERT_EQ(ShmLock(block.p), RESULT_OK);
    EXPECT_EQ(ShmRead(block.p, 0, pattern.data(), 4), RESULT_OK);
    EXPECT_EQ(ShmLockTimeout(block.p, 0), RESULT_OK);
    EXPECT_EQ(ShmUnlock(block.p), RESULT_OK);
    EXPECT_EQ(ShmUnlock(block.p), RESULT_OK);
}

TEST(SharedMemory, TamperedSizeWordsAreRefused) {
    const std::string name = UniqueName("tampered");
    Block creator;
    ASSERT_EQ(ShmOpenOrCreateEx(nullptr, 1, name.c_str(), 16, &creator.p), RESULT_OK);
    RawView raw(kGlobalShmPrefix + name);
    ASSERT_NE(raw.view, nullptr);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(VirtualQuery(raw.view, &info, sizeof(info)), sizeof(info));
    const uint32_t region = static_cast<uint32_t>(info.RegionSize);
    const struct {
        uint32_t word;
        ResultCode expected;
        uint32_t dataSize;
    } cases[] = {
        {0, RESULT_BAD_DATA, 0},
        {3, RESULT_BAD_DATA, 0},         // shorter than the word itself
        {4, RESULT_OK, 0},               // an empty data area
        {region, RESULT_OK, region - 4}, // the whole view
        {region + 1, RESULT_BAD_DATA, 0},
        {0xFFFFFFFFu, RESULT_BAD_DATA, 0},
    };
    for (const auto& c : cases) {
        std::memcpy(raw.view, &c.word, 4);
        for (bool create : {false, true}) {
            Block opened;
            const ResultCode rc = create
                                      ? ShmOpenOrCreateEx(nullptr, 1, name.c_str(), 16, &opened.p)
                                      : ShmOpen(1, name.c_str(), &opened.p);
            EXPECT_EQ(rc, c.expected) << "word " << c.word;
            if (rc != RESULT_OK) continue;
            uint32_t size = 0;
            ShmGetSize(opened.p, &size);
            EXPECT_EQ(size, c.dataSize);
            if (size) {
                uint8_t last = 0;
                EXPECT_EQ(ShmRead(opened.p, size - 1, &last, 1), RESULT_OK) << "inside the view";
            }
        }
    }
    // The creator keeps the size it made, whatever the word says now.
    uint32_t size = 0;
    ShmGetSize(creator.p, &size);
    EXPECT_EQ(size, 16u);
}

TEST(SharedMemory, SecondProcessSeesTheBytesAndTheGuard) {
    const std::string name = UniqueName("peer");
    Block block;
    ASSERT_EQ(ShmOpenOrCreateEx(nullptr, 1, name.c_str(), 32, &block.p), RESULT_OK);
    ASSERT_EQ(ShmWrite(block.p, 5, "\x01\x02\xA0", 3), RESULT_OK);

    PeerProcess reader(L"kobj_test_peer.exe", "shm-read 1 " + name + " 5 0102a0");
    ASSERT_TRUE(reader.Started());
    EXPECT_EQ(reader.ExitCode(), 0u) << "the peer read this process's bytes";

    PeerProcess writer(L"kobj_test_peer.exe", "shm-write 1 " + name + " 30 beef");
    ASSERT_TRUE(writer.Started());
    EXPECT_EQ(writer.ExitCode(), 0u);
    uint8_t seen[2] = {};
    ASSERT_EQ(ShmRead(block.p, 30, seen, 2), RESULT_OK);
    EXPECT_EQ(seen[0], 0xBE);
    EXPECT_EQ(seen[1], 0xEF);

    PeerProcess past(L"kobj_test_peer.exe", "shm-write 1 " + name + " 31 beef");
    ASSERT_TRUE(past.Started());
    EXPECT_EQ(past.ExitCode(), static_cast<DWORD>(RESULT_RANGE_PAST_END));

    ASSERT_EQ(ShmLock(block.p), RESULT_OK);
    PeerProcess locked(L"kobj_test_peer.exe", "shm-try-lock 1 " + name);
    ASSERT_TRUE(locked.Started());
    EXPECT_EQ(locked.ExitCode(), static_cast<DWORD>(RESULT_TIMEOUT)) << "held by this process";
    ASSERT_EQ(ShmUnlock(block.p), RESULT_OK);
    PeerProcess free(L"kobj_test_peer.exe", "shm-try-lock 1 " + name);
    ASSERT_TRUE(free.Started());
    EXPECT_EQ(free.ExitCode(), 0u);
}

TEST_F(ShmServiceTest, LocalBlocksNeverContactTheService) {
    for (int privilege : {1, 0}) {
        fake.privilege = privilege;
        Block block;
        // Global with the privilege, or session-local whatever the privilege.
        const int global = privilege;
        ASSERT_EQ(ShmOpenOrCreateEx("Svc", global, UniqueName("local").c_str(), 8, &block.p),
                  RESULT_OK);
        EXPECT_EQ(block.p->serviceCookie, 0u);
        EXPECT_STREQ(block.p->serviceChannel, "Svc");
        ShmClose(block.p);
        block.p = nullptr;
    }
    EXPECT_EQ(fake.creates, 0);
    EXPECT_EQ(fake.releases, 0);
}

TEST_F(ShmServiceTest, WithoutThePrivilegeTheServiceCreatesAndGetsTheCookieBack) {
    fake.privilege = 0;
    const std::string name = UniqueName("service");
    Block block;
    ASSERT_EQ(ShmOpenOrCreateEx("ShmSvc", 1, name.c_str(), 20, &block.p), RESULT_OK);
    EXPECT_EQ(fake.creates, 1);
    EXPECT_EQ(fake.lastChannel, "ShmSvc");
    EXPECT_EQ(fake.lastTotal, 24u);
    EXPECT_EQ(block.p->serviceCookie, 0x77u);
    RawView raw(kGlobalShmPrefix + name);
    ASSERT_NE(raw.view, nullptr);
    EXPECT_EQ(raw.Word(0), 24u) << "the opener writes the size word";
    ASSERT_EQ(ShmClose(block.p), RESULT_OK);
    block.p = nullptr;
    EXPECT_EQ(fake.releases, 1);
    EXPECT_EQ(fake.releasedCookie, 0x77u);
    EXPECT_EQ(fake.lastChannel, "ShmSvc");
}

TEST_F(ShmServiceTest, FailuresAfterTheServiceCreatedReturnTheBlock) {
    fake.privilege = 0;
    const struct {
        const char* what;
        ResultCode createResult;
        bool makeMapping;
        uint32_t mappingBytes;
        ResultCode expected;
        int releases;
    } cases[] = {
        {"the service refuses", 0xE0601234, true, 0, 0xE0601234, 0},
        {"the mapping is not there", RESULT_OK, false, 0, ERROR_FILE_NOT_FOUND, 1},
        {"the mapping is smaller than asked", RESULT_OK, true, 8, RESULT_BAD_DATA, 1},
    };
    for (const auto& c : cases) {
        fake.createResult = c.createResult;
        fake.makeMapping = c.makeMapping;
        fake.mappingBytes = c.mappingBytes;
        fake.releases = 0;
        SharedMemoryBlock* block = nullptr;
        EXPECT_EQ(ShmOpenOrCreateEx("Svc", 1, UniqueName("fail").c_str(), 8192, &block), c.expected)
            << c.what;
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(fake.releases, c.releases) << c.what;
        if (fake.mapping) CloseHandle(fake.mapping);
        fake.mapping = nullptr;
    }
}

// The block the fake's race made (36 bytes starting "in use"), opened as it
// is: its creator's size, its contents never zero-filled.
void ExpectTheFirstCreatorsBlock(SharedMemoryBlock* block) {
    uint32_t size = 0;
    ShmGetSize(block, &size);
    EXPECT_EQ(size, 36u) << "the first creator's size";
    char seen[6] = {};
    ASSERT_EQ(ShmRead(block, 0, seen, 6), RESULT_OK);
    EXPECT_EQ(0, std::memcmp(seen, "in use", 6)) << "never zero-filled";
}

TEST_F(ShmServiceTest, CreateThatFindsTheBlockMadeMeanwhileOpensIt) {
    // The block appears between the failed open and the create.
    fake.raceName = UniqueName("race");
    Block block;
    ASSERT_EQ(ShmOpenOrCreateEx(nullptr, 1, fake.raceName.c_str(), 500, &block.p), RESULT_OK);
    ExpectTheFirstCreatorsBlock(block.p);
}

TEST_F(ShmServiceTest, AServiceCreateOfABlockMadeMeanwhileOpensIt) {
    // Without the privilege, the service answers a create of a block that
    // another process made in the meantime with that block.
    fake.privilege = 0;
    fake.raceName = UniqueName("servicerace");
    Block block;
    ASSERT_EQ(ShmOpenOrCreateEx("Svc", 1, fake.raceName.c_str(), 500, &block.p), RESULT_OK);
    EXPECT_EQ(fake.creates, 1);
    ExpectTheFirstCreatorsBlock(block.p);
}

TEST(SharedMemory, CreateGlobalPrivilegeOfTheProcess) {
    // Wine's administrator token has it enabled; disabling it in this
    // thread's own token turns the answer to 0.
    EXPECT_EQ(SysHasCreateGlobalPrivilege(), 1);
    {
        ThreadPrivilegeDisabled disabled("SeCreateGlobalPrivilege");
        ASSERT_TRUE(disabled.Done());
        EXPECT_EQ(SysHasCreateGlobalPrivilege(), 0) << "the thread's token holds";
    }
    EXPECT_EQ(SysHasCreateGlobalPrivilege(), 1);
}

} // namespace
