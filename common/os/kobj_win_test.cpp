// Kernel-object names, the namespace block, the private namespace (through
// namespace functions of the test's own where the system has none) and the
// open security.
#include "common/os/kobj.h"
#include "common/os/kobj_internal.h"
#include "common/os/shm.h"
#include "common/os/sync.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/base/core.h"
#include "common/base/core_internal.h"
#include "common/base/sysinfo.h"
#include "tests/support/test_support.h"

namespace {

const std::string kAlias = KOBJ_NAMESPACE_ALIAS;

// Whether this system's kernel32 offers the private-namespace functions
// (Wine 8 does not).
bool SystemHasNamespaces() {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    for (const char* name :
         {"CreateBoundaryDescriptorA", "DeleteBoundaryDescriptor", "AddSIDToBoundaryDescriptor",
          "CreatePrivateNamespaceA", "OpenPrivateNamespaceA"}) {
        if (!GetProcAddress(kernel, name)) return false;
    }
    return true;
}

bool SystemKnowsPackageSid() {
    unsigned char sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(sid);
    return CreateWellKnownSid(WinBuiltinAnyPackageSid, nullptr, sid, &size) != FALSE;
}

std::string SidText(PSID sid) {
    LPSTR text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "?";
    std::string s = text;
    LocalFree(text);
    return s;
}

// This process's block, mapped directly (it must exist already).
class DirectBlock {
public:
    DirectBlock() {
        char mutexName[128], mappingName[128];
        EXPECT_EQ(KobjFormatBlockNames(mutexName, 128, mappingName, 128), RESULT_OK);
        mapping_ = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, mappingName);
        if (mapping_) view_ = MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 1024);
    }
    ~DirectBlock() {
        if (view_) UnmapViewOfFile(view_);
        if (mapping_) CloseHandle(mapping_);
    }
    NamespaceBlock* operator->() { return static_cast<NamespaceBlock*>(view_); }
    bool ok() const { return view_ != nullptr; }
    const uint8_t* bytes() const { return static_cast<const uint8_t*>(view_); }

private:
    HANDLE mapping_ = nullptr;
    void* view_ = nullptr;
};

// ---------------------------------------------------------------------------
// The private-namespace functions of a system that has them, played by the
// test: boundaries are heap records, namespaces are event handles (so that
// labelling and closing them are real handle operations), and the "system"
// keeps a namespace while a handle to it is open.

struct FakeBoundary {
    std::string name;
    std::vector<std::string> sids;
};

struct FakeNamespaces {
    std::string hidden; // a function the fake system lacks
    int32_t osVersion = -1;
    bool exists = false;   // the namespace exists (made by anyone)
    bool raceOnce = false; // the next create loses to another process
    DWORD createError = 0; // the next creates fail with this
    int boundaryCreates = 0, boundaryDeletes = 0, opens = 0, creates = 0, closes = 0;
    std::string boundaryName, alias;
    std::vector<std::string> sids;
    bool createInheritable = true, createHadDescriptor = false;
    ULONG closeFlags = 0xFFFF;
    std::set<HANDLE> handles; // open namespace handles
    std::set<FakeBoundary*> boundaries;
} g_fake;

HANDLE NewNamespaceHandle() {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_fake.handles.insert(h);
    return h;
}

HANDLE WINAPI FakeCreateBoundary(LPCSTR name, ULONG flags) {
    ++g_fake.boundaryCreates;
    g_fake.boundaryName = name;
    auto* b = new FakeBoundary{name, {}};
    g_fake.boundaries.insert(b);
    return b;
}

VOID WINAPI FakeDeleteBoundary(HANDLE boundary) {
    ++g_fake.boundaryDeletes;
    auto* b = static_cast<FakeBoundary*>(boundary);
    if (g_fake.boundaries.erase(b)) delete b;
}

BOOL WINAPI FakeAddSid(HANDLE* boundary, PSID sid) {
    // The system may move the descriptor when it grows: so does the fake.
    auto* old = static_cast<FakeBoundary*>(*boundary);
    if (!g_fake.boundaries.count(old)) return FALSE;
    auto* grown = new FakeBoundary(*old);
    grown->sids.push_back(SidText(sid));
    g_fake.boundaries.erase(old);
    delete old;
    g_fake.boundaries.insert(grown);
    g_fake.sids = grown->sids;
    *boundary = grown;
    return TRUE;
}

HANDLE WINAPI FakeOpenNamespace(LPVOID boundary, LPCSTR alias) {
    ++g_fake.opens;
    g_fake.alias = alias;
    if (!g_fake.boundaries.count(static_cast<FakeBoundary*>(boundary)) || !g_fake.exists) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    return NewNamespaceHandle();
}

HANDLE WINAPI FakeCreateNamespace(LPSECURITY_ATTRIBUTES sa, LPVOID boundary, LPCSTR alias) {
    ++g_fake.creates;
    g_fake.alias = alias;
    g_fake.createInheritable = sa && sa->bInheritHandle;
    g_fake.createHadDescriptor = sa && sa->lpSecurityDescriptor;
    if (g_fake.raceOnce) {
        g_fake.raceOnce = false;
        g_fake.exists = true;
        SetLastError(ERROR_ALREADY_EXISTS);
        return nullptr;
    }
    if (g_fake.createError) {
        SetLastError(g_fake.createError);
        return nullptr;
    }
    g_fake.exists = true;
    return NewNamespaceHandle();
}

BOOLEAN WINAPI FakeCloseNamespace(HANDLE ns, ULONG flags) {
    ++g_fake.closes;
    g_fake.closeFlags = flags;
    if (!g_fake.handles.erase(ns)) return FALSE;
    CloseHandle(ns);
    if (g_fake.handles.empty()) g_fake.exists = false;
    return TRUE;
}

HMODULE FakeGetModule(const char* name) { return GetModuleHandleA(name); }

void* FakeGetProc(HMODULE module, const char* name) {
    if (module != GetModuleHandleA("kernel32.dll") || g_fake.hidden == name) return nullptr;
    const struct {
        const char* name;
        void* proc;
    } table[] = {
        {"CreateBoundaryDescriptorA", reinterpret_cast<void*>(FakeCreateBoundary)},
        {"DeleteBoundaryDescriptor", reinterpret_cast<void*>(FakeDeleteBoundary)},
        {"AddSIDToBoundaryDescriptor", reinterpret_cast<void*>(FakeAddSid)},
        {"CreatePrivateNamespaceA", reinterpret_cast<void*>(FakeCreateNamespace)},
        {"OpenPrivateNamespaceA", reinterpret_cast<void*>(FakeOpenNamespace)},
        {"ClosePrivateNamespace", reinterpret_cast<void*>(FakeCloseNamespace)},
    };
    for (const auto& entry : table) {
        if (!std::strcmp(entry.name, name)) return entry.proc;
    }
    return nullptr;
}

int32_t FakeOsVersion() { return g_fake.osVersion; }

const KobjSystemApi kFakeApi = {FakeGetModule, FakeGetProc, FakeOsVersion};

class PrivateNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(LibReferenceCount(), 0u);
        KobjSetSystemApi(&kFakeApi);
        // A block left with handles by an earlier test would hide the path.
        KobjCloseNamespace();
        ResetCounts();
        g_fake = FakeNamespaces{};
    }
    void TearDown() override {
        g_fake.hidden.clear();
        KobjCloseNamespace();
        for (HANDLE h : g_fake.handles)
            CloseHandle(h);
        for (FakeBoundary* b : g_fake.boundaries)
            delete b;
        g_fake = FakeNamespaces{};
        KobjSetSystemApi(nullptr);
    }
    static void ResetCounts() {
        g_fake.boundaryCreates = g_fake.boundaryDeletes = g_fake.opens = g_fake.creates =
            g_fake.closes = 0;
    }
    static std::string MutexName(int global, const char* name) {
        char out[KOBJ_MUTEX_NAME_CAPACITY];
        std::memset(out, 0, sizeof(out));
        EXPECT_EQ(KobjMakeMutexName(global, name, out, sizeof(out)), RESULT_OK);
        return out;
    }
};

TEST_F(PrivateNamespaceTest, CreatedFoundClosedAndRecreated) {
    // First naming: the open fails (nobody made it yet), so it is created.
    EXPECT_EQ(MutexName(0, "Foo"), kAlias + "\\MutexFoo");
    EXPECT_EQ(g_fake.boundaryCreates, 1);
    EXPECT_EQ(g_fake.boundaryName, KOBJ_BOUNDARY_NAME);
    EXPECT_EQ(g_fake.alias, kAlias);
    std::vector<std::string> sids = {"S-1-1-0"};
    if (SystemKnowsPackageSid()) sids.push_back("S-1-15-2-1");
    EXPECT_EQ(g_fake.sids, sids) << "Everyone, then ALL APPLICATION PACKAGES where it exists";
    EXPECT_EQ(g_fake.opens, 1);
    EXPECT_EQ(g_fake.creates, 1);
    EXPECT_TRUE(g_fake.createHadDescriptor);
    EXPECT_FALSE(g_fake.createInheritable);

    NamespaceBlock copy;
    std::memset(&copy, kSentinel, sizeof(copy));
    ASSERT_EQ(KobjOpenNamespaceBlock(&copy), RESULT_OK);
    ASSERT_EQ(g_fake.handles.size(), 1u);
    EXPECT_EQ(copy.privateNamespace,
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*g_fake.handles.begin())));
    EXPECT_NE(copy.boundary, 0u);
    EXPECT_EQ(copy.kernelModule,
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetModuleHandleA("kernel32.dll"))));
    EXPECT_STREQ(copy.boundaryName, KOBJ_BOUNDARY_NAME);
    EXPECT_STREQ(copy.alias, KOBJ_NAMESPACE_ALIAS);

    // The second naming finds the namespace in the block and makes nothing.
    char event[KOBJ_EVENT_NAME_CAPACITY];
    ASSERT_EQ(KobjMakeEventName(0, "Bar", event, sizeof(event)), RESULT_OK);
    EXPECT_EQ(event, kAlias + "\\EventBar");
    EXPECT_EQ(g_fake.opens + g_fake.creates + g_fake.boundaryCreates, 3);

    // Close: the namespace is closed without being destroyed, the boundary
    // deleted, and both fields cleared.
    ASSERT_EQ(KobjCloseNamespace(), RESULT_OK);
    EXPECT_EQ(g_fake.closes, 1);
    EXPECT_EQ(g_fake.closeFlags, 0u);
    EXPECT_EQ(g_fake.boundaryDeletes, 1);
    EXPECT_TRUE(g_fake.handles.empty());
    EXPECT_TRUE(g_fake.boundaries.empty());
    {
        DirectBlock block;
        ASSERT_TRUE(block.ok());
        EXPECT_EQ(block->privateNamespace, 0u);
        EXPECT_EQ(block->boundary, 0u);
    }

    // The next naming creates it again.
    EXPECT_EQ(MutexName(0, "Foo"), kAlias + "\\MutexFoo");
    EXPECT_EQ(g_fake.creates, 2);
    EXPECT_EQ(g_fake.boundaryCreates, 2);
}

TEST_F(PrivateNamespaceTest, LibraryStartOpensAndLastStopCloses) {
    ASSERT_EQ(LibInitialize(), RESULT_OK);
    EXPECT_EQ(g_fake.creates, 1) << "the start opens the block and makes the namespace";
    ASSERT_EQ(LibInitialize(), RESULT_OK);
    EXPECT_EQ(LibUninitialize(), 0);
    EXPECT_EQ(g_fake.closes, 0) << "only the last stop closes";
    EXPECT_EQ(MutexName(0, "Foo"), kAlias + "\\MutexFoo");
    EXPECT_EQ(g_fake.creates, 1);

    EXPECT_EQ(LibUninitialize(), 0);
    EXPECT_EQ(g_fake.closes, 1);
    EXPECT_EQ(g_fake.boundaryDeletes, 1);
    EXPECT_TRUE(g_fake.handles.empty());

    EXPECT_EQ(MutexName(0, "Foo"), kAlias + "\\MutexFoo");
    EXPECT_EQ(g_fake.creates, 2) << "re-created by the next naming";
}

TEST_F(PrivateNamespaceTest, OpensANamespaceAnotherProcessMade) {
    g_fake.exists = true;
    EXPECT_EQ(MutexName(0, "Foo"), kAlias + "\\MutexFoo");
    EXPECT_EQ(g_fake.opens, 1);
    EXPECT_EQ(g_fake.creates, 0);
}

TEST_F(PrivateNamespaceTest, LostCreateRaceOpensOnceMore) {
    g_fake.raceOnce = true;
    EXPECT_EQ(MutexName(0, "Foo"), kAlias + "\\MutexFoo");
    EXPECT_EQ(g_fake.creates, 1);
    EXPECT_EQ(g_fake.opens, 2);
    EXPECT_EQ(g_fake.handles.size(), 1u);
    DirectBlock block;
    ASSERT_TRUE(block.ok());
    EXPECT_NE(block->privateNamespace, 0u);
}

TEST_F(PrivateNamespaceTest, FailedCreateRecordsNothingAndFailsTheNaming) {
    g_fake.createError = ERROR_ACCESS_DENIED;
    char out[KOBJ_MUTEX_NAME_CAPACITY];
    std::memset(out, kSentinel, sizeof(out));
    EXPECT_EQ(KobjMakeMutexName(0, "Foo", out, sizeof(out)),
              static_cast<ResultCode>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(MemIsFilledWith(out, kSentinel, sizeof(out)), 0) << "no name written";
    EXPECT_EQ(g_fake.boundaryDeletes, g_fake.boundaryCreates) << "the boundary is not kept";
    {
        DirectBlock block;
        ASSERT_TRUE(block.ok());
        EXPECT_EQ(block->privateNamespace, 0u);
        EXPECT_EQ(block->boundary, 0u);
    }
    NamespaceBlock copy;
    std::memset(&copy, kSentinel, sizeof(copy));
    EXPECT_EQ(KobjOpenNamespaceBlock(&copy), static_cast<ResultCode>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(MemIsFilledWith(&copy, kSentinel, sizeof(copy)), 0);

    // A name that cannot be built fails the create: no unnamed stand-in.
    int createdNew = 7;
    HANDLE handle = INVALID_HANDLE_VALUE;
    EXPECT_EQ(MutexCreateEx(0, "Foo", &createdNew, &handle),
              static_cast<ResultCode>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(createdNew, 7);
    handle = INVALID_HANDLE_VALUE;
    EXPECT_EQ(EventCreateEx(0, "Foo", &createdNew, &handle),
              static_cast<ResultCode>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(MutexOpen("Foo", &handle), RESULT_OPEN_FAILED);
    EXPECT_EQ(EventOpen("Foo", &handle), static_cast<ResultCode>(ERROR_ACCESS_DENIED));
    SharedMemoryBlock* block = nullptr;
    EXPECT_EQ(ShmOpenOrCreate("Foo", 16, &block), static_cast<ResultCode>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(block, nullptr) << "no private mapping in place of the named one";
    // Global and unnamed objects do not need the namespace.
    ASSERT_EQ(MutexCreateEx(1, "KobjTestGlobalWhileFailing", &createdNew, &handle), RESULT_OK);
    MutexClose(handle);
    ASSERT_EQ(EventCreate(nullptr, &handle), RESULT_OK);
    HandleClose(handle);

    // Every later naming tries again.
    g_fake.createError = 0;
    EXPECT_EQ(MutexName(0, "Foo"), kAlias + "\\MutexFoo");
}

TEST_F(PrivateNamespaceTest, PrefixByReleaseFlagAndFunctions) {
    struct Case {
        int global;
        int32_t osVersion;
        const char* hidden;
        bool usesNamespace;
        const char* what;
    };
    const Case cases[] = {
        {0, OS_VERSION_VISTA, "", true, "Vista"},
        {0, OS_VERSION_WIN10, "", true, "Windows 10"},
        {0, OS_VERSION_UNKNOWN, "", true, "an unrecognised release counts as Vista or later"},
        {0, OS_VERSION_VISTA - 1, "", false, "below Vista"},
        {0, OS_VERSION_WINXP, "", false, "XP"},
        {1, OS_VERSION_WIN10, "", false, "a global caller"},
        {0, OS_VERSION_WIN10, "CreateBoundaryDescriptorA", false, "no boundary create"},
        {0, OS_VERSION_WIN10, "DeleteBoundaryDescriptor", false, "no boundary delete"},
        {0, OS_VERSION_WIN10, "AddSIDToBoundaryDescriptor", false, "no SID add"},
        {0, OS_VERSION_WIN10, "CreatePrivateNamespaceA", false, "no namespace create"},
        {0, OS_VERSION_WIN10, "OpenPrivateNamespaceA", false, "no namespace open"},
    };
    for (const Case& c : cases) {
        KobjCloseNamespace();
        ResetCounts();
        g_fake.osVersion = c.osVersion;
        g_fake.hidden = c.hidden;
        const std::string prefix = c.usesNamespace ? kAlias : "Global";
        EXPECT_EQ(MutexName(c.global, "Foo"), prefix + "\\MutexFoo") << c.what;
        // A "Global" name touches neither the block nor the namespace.
        EXPECT_EQ(g_fake.boundaryCreates + g_fake.opens + g_fake.creates, c.usesNamespace ? 3 : 0)
            << c.what;
        g_fake.hidden.clear();
    }
}

TEST_F(PrivateNamespaceTest, BlockTextsAreBoundedBeforeUse) {
    ASSERT_EQ(MutexName(0, "Foo"), kAlias + "\\MutexFoo");
    {
        // Another module (or process) wrote an alias without its NUL.
        DirectBlock block;
        ASSERT_TRUE(block.ok());
        std::memset(block->alias, 'A', sizeof(block->alias));
        std::memset(const_cast<uint8_t*>(block.bytes()) + 532, 'Z', 1024 - 532);
    }
    char out[600];
    ASSERT_EQ(KobjMakeMutexName(0, "Foo", out, sizeof(out)), RESULT_OK);
    EXPECT_EQ(std::string(out), std::string(259, 'A') + "\\MutexFoo");
    {
        DirectBlock block;
        ASSERT_TRUE(block.ok());
        std::memset(const_cast<uint8_t*>(block.bytes()) + 532, 0, 1024 - 532);
        std::strcpy(block->alias, KOBJ_NAMESPACE_ALIAS);
    }

    // A block whose boundary text fills its field.
    NamespaceBlock local{};
    std::memset(local.boundaryName, 'B', sizeof(local.boundaryName));
    std::memset(local.alias, 'C', sizeof(local.alias));
    ResetCounts();
    ASSERT_EQ(KobjCreateNamespace(&local), 1);
    EXPECT_EQ(g_fake.boundaryName, std::string(259, 'B'));
    EXPECT_EQ(g_fake.alias, std::string(259, 'C'));
    // Tidy the namespace of the local block.
    FakeCloseNamespace(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(local.privateNamespace)), 0);
    FakeDeleteBoundary(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(local.boundary)));

    // A block that already holds both handles is left as it is.
    NamespaceBlock both{};
    both.boundary = 4;
    both.privateNamespace = 8;
    ResetCounts();
    EXPECT_EQ(KobjCreateNamespace(&both), 1);
    EXPECT_EQ(g_fake.boundaryCreates, 0);
    EXPECT_EQ(KobjCreateNamespace(nullptr), 0);
}

// ---------------------------------------------------------------------------
// Names on this system

TEST(KobjNames, GlobalAndNonGlobalCallers) {
    const std::string local = SystemHasNamespaces() ? kAlias : "Global";
    struct Case {
        ResultCode (*make)(int, const char*, char*, uint32_t);
        int global;
        std::string expected;
    };
    const Case cases[] = {
        {KobjMakeEventName, 1, "Global\\EventFoo"},
        {KobjMakeMutexName, 1, "Global\\MutexFoo"},
        {KobjMakeShmName, 1, "Global\\SHARE_MEMORY_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280Foo"},
        {KobjMakeEventName, 0, local + "\\EventFoo"},
        {KobjMakeMutexName, 0, local + "\\MutexFoo"},
        {KobjMakeShmName, 0, local + "\\SHARE_MEMORY_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280Foo"},
    };
    for (const Case& c : cases) {
        char out[KOBJ_SHM_NAME_CAPACITY];
        ASSERT_EQ(c.make(c.global, "Foo", out, sizeof(out)), RESULT_OK) << c.expected;
        EXPECT_EQ(out, c.expected);
    }
    if (!SystemHasNamespaces() &&
        static_cast<uint32_t>(SysGetOsVersionCode()) >= static_cast<uint32_t>(OS_VERSION_VISTA)) {
        // By its release this system would use the namespace, but it lacks
        // the functions (Wine): its names take "Global", so that other
        // processes meet them at all.
        char out[64];
        ASSERT_EQ(KobjMakeMutexName(0, "Foo", out, sizeof(out)), RESULT_OK);
        EXPECT_STREQ(out, "Global\\MutexFoo");
    }
}

TEST(KobjNames, CutAtCapacity) {
    struct Case {
        uint32_t capacity;
        const char* expected;
        const char* what;
    };
    const Case cases[] = {
        {1, "", "only the NUL fits"},
        {7, "Global", "the prefix alone"},
        {8, "Global\\", "cut inside the kind text"},
        {15, "Global\\MutexFo", "cut inside the caller's name"},
        {16, "Global\\MutexFoo", "exactly fits"},
    };
    for (const Case& c : cases) {
        char out[32];
        std::memset(out, kSentinel, sizeof(out));
        ASSERT_EQ(KobjMakeMutexName(1, "Foo", out, c.capacity), RESULT_OK) << c.what;
        EXPECT_STREQ(out, c.expected) << c.what;
        EXPECT_EQ(static_cast<uint8_t>(out[c.capacity]), kSentinel) << c.what;
    }
    char out[32];
    EXPECT_EQ(KobjMakeName(1, nullptr, nullptr, out, sizeof(out)), RESULT_OK);
    EXPECT_STREQ(out, "Global") << "null texts count as empty";
    EXPECT_EQ(KobjMakeName(1, "\\Event", "X", nullptr, 16), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(KobjMakeName(1, "\\Event", "X", out, 0), RESULT_INVALID_ARGUMENT);
}

TEST(KobjBlock, NamesAndLifetime) {
    char mutexName[128], mappingName[128];
    ASSERT_EQ(KobjFormatBlockNames(mutexName, 128, mappingName, 128), RESULT_OK);
    const std::string pid = std::to_string(GetCurrentProcessId());
    EXPECT_EQ(mutexName, "Local\\BrokwinV2_Mutex_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280_" + pid);
    EXPECT_EQ(mappingName, "Local\\BrokwinV2_MapFile_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280_" + pid);

    char small[8];
    std::memset(small, kSentinel, sizeof(small));
    EXPECT_EQ(KobjFormatBlockNames(small, sizeof(small), mappingName, 128),
              RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(MemIsFilledWith(small, kSentinel, sizeof(small)), 0);
    EXPECT_EQ(KobjFormatBlockNames(nullptr, 128, mappingName, 128), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(KobjFormatBlockNames(mutexName, 128, mappingName, 0), RESULT_INVALID_ARGUMENT);

    // On this system: the block is made (and kept) whether or not a
    // namespace can back it.
    NamespaceBlock copy;
    std::memset(&copy, kSentinel, sizeof(copy));
    const ResultCode rc = KobjOpenNamespaceBlock(&copy);
    if (SystemHasNamespaces()) {
        ASSERT_EQ(rc, RESULT_OK);
        EXPECT_NE(copy.privateNamespace, 0u);
    } else {
        EXPECT_EQ(rc, static_cast<ResultCode>(ERROR_PROC_NOT_FOUND));
        EXPECT_EQ(MemIsFilledWith(&copy, kSentinel, sizeof(copy)), 0) << "no copy on failure";
    }
    DirectBlock block;
    ASSERT_TRUE(block.ok()) << "the first call keeps the block alive";
    EXPECT_EQ(block->kernelModule,
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetModuleHandleA("kernel32.dll"))));
    EXPECT_STREQ(block->boundaryName, KOBJ_BOUNDARY_NAME);
    EXPECT_STREQ(block->alias, KOBJ_NAMESPACE_ALIAS);
    EXPECT_EQ(MemIsFilledWith(block.bytes() + 532, 0, 1024 - 532), 0) << "the rest stays zero";
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, mutexName);
    EXPECT_NE(mutex, nullptr);
    if (mutex) CloseHandle(mutex);

    if (!SystemHasNamespaces()) {
        EXPECT_EQ(block->boundary, 0u);
        EXPECT_EQ(block->privateNamespace, 0u);
        EXPECT_EQ(KobjCloseNamespace(), RESULT_OK) << "nothing to close";
    }
}

// ---------------------------------------------------------------------------
// Open security

TEST(KobjSecurity, EveryoneDescriptor) {
    alignas(void*) unsigned char descriptor[SECURITY_DESCRIPTOR_MIN_LENGTH];
    PACL acl = reinterpret_cast<PACL>(1);
    ASSERT_EQ(KobjBuildEveryoneDescriptor(descriptor, &acl), 1);
    ASSERT_NE(acl, nullptr);
    EXPECT_TRUE(IsValidSecurityDescriptor(descriptor));
    BOOL present = FALSE, defaulted = TRUE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    EXPECT_TRUE(present);
    EXPECT_FALSE(defaulted);
    EXPECT_EQ(dacl, acl);

    std::vector<std::string> expected = {"S-1-1-0"};
    if (SystemKnowsPackageSid()) expected.push_back("S-1-15-2-1");
    ASSERT_EQ(acl->AceCount, expected.size());
    // Sized for its ACEs: the header, then each ACE up to its SID and the SID.
    DWORD size = sizeof(ACL);
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(acl, i, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(ace->Mask, static_cast<DWORD>(GENERIC_ALL));
        EXPECT_EQ(SidText(&ace->SidStart), expected[i]);
        size += 8 + GetLengthSid(&ace->SidStart);
    }
    EXPECT_EQ(acl->AclSize, (size + 3) & ~3u);
    HeapFree(GetProcessHeap(), 0, acl);

    acl = reinterpret_cast<PACL>(1);
    EXPECT_EQ(KobjBuildEveryoneDescriptor(nullptr, &acl), 0);
    EXPECT_EQ(acl, nullptr) << "cleared also on failure";
    EXPECT_EQ(KobjBuildEveryoneDescriptor(descriptor, nullptr), 0);
}

// The mandatory label of a kernel object: its RID, -1 when it has none.
long LabelRid(HANDLE handle, DWORD* mask) {
    PACL sacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(handle, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, &sacl, &sd) != ERROR_SUCCESS) {
        return -2;
    }
    long rid = -1;
    for (DWORD i = 0; sacl && i < sacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(sacl, i, reinterpret_cast<void**>(&header))) continue;
        if (header->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE) continue;
        auto* ace = reinterpret_cast<SYSTEM_MANDATORY_LABEL_ACE*>(header);
        PSID sid = &ace->SidStart;
        rid = static_cast<long>(*GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1));
        if (mask) *mask = ace->Mask;
    }
    LocalFree(sd);
    return rid;
}

// Whether this system reports back the labels set on objects (Wine 8 accepts
// a label but reads back none).
bool SystemKeepsLabels() {
    HANDLE probe = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    PSECURITY_DESCRIPTOR sd = nullptr;
    bool kept = false;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"S:(ML;;NW;;;LW)", SDDL_REVISION_1,
                                                             &sd, nullptr)) {
        PACL sacl = nullptr;
        BOOL present = FALSE, defaulted = FALSE;
        GetSecurityDescriptorSacl(sd, &present, &sacl, &defaulted);
        SetSecurityInfo(probe, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, sacl);
        kept = LabelRid(probe, nullptr) == SECURITY_MANDATORY_LOW_RID;
        LocalFree(sd);
    }
    CloseHandle(probe);
    return kept;
}

TEST(KobjSecurity, LowLabelAndHandleInheritance) {
    const std::string base = "KobjTestLabel_" + std::to_string(GetCurrentProcessId());
    HANDLE event = nullptr, mutex = nullptr, unnamedEvent = nullptr, unnamedMutex = nullptr;
    ASSERT_EQ(EventCreate((base + "_e").c_str(), &event), RESULT_OK);
    ASSERT_EQ(MutexCreate((base + "_m").c_str(), &mutex), RESULT_OK);
    ASSERT_EQ(EventCreate(nullptr, &unnamedEvent), RESULT_OK);
    ASSERT_EQ(MutexCreate("", &unnamedMutex), RESULT_OK);

    EXPECT_EQ(KobjSetLowIntegrityLabel(event), 1) << "the system reports success";
    if (SystemKeepsLabels()) {
        DWORD mask = 0;
        EXPECT_EQ(LabelRid(event, &mask), SECURITY_MANDATORY_LOW_RID) << "named event";
        EXPECT_EQ(mask, static_cast<DWORD>(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP));
        EXPECT_EQ(LabelRid(mutex, nullptr), SECURITY_MANDATORY_LOW_RID) << "named mutex";
        EXPECT_EQ(LabelRid(unnamedMutex, nullptr), SECURITY_MANDATORY_LOW_RID)
            << "an unnamed mutex is labelled too";
        EXPECT_NE(LabelRid(unnamedEvent, nullptr), SECURITY_MANDATORY_LOW_RID)
            << "an unnamed event is not";
    }

    // Event handles are inheritable, mutex handles never.
    struct Case {
        HANDLE handle;
        bool inherit;
        const char* what;
    } cases[] = {
        {event, true, "created event"},
        {unnamedEvent, true, "unnamed event"},
        {mutex, false, "created mutex"},
        {unnamedMutex, false, "unnamed mutex"},
    };
    for (const Case& c : cases) {
        DWORD flags = 0;
        ASSERT_TRUE(GetHandleInformation(c.handle, &flags)) << c.what;
        EXPECT_EQ((flags & HANDLE_FLAG_INHERIT) != 0, c.inherit) << c.what;
    }
    HANDLE opened = nullptr;
    DWORD flags = 0;
    ASSERT_EQ(EventOpen((base + "_e").c_str(), &opened), RESULT_OK);
    ASSERT_TRUE(GetHandleInformation(opened, &flags));
    EXPECT_NE(flags & HANDLE_FLAG_INHERIT, 0u) << "opened event";
    HandleClose(opened);
    ASSERT_EQ(MutexOpen((base + "_m").c_str(), &opened), RESULT_OK);
    ASSERT_TRUE(GetHandleInformation(opened, &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u) << "opened mutex";
    MutexClose(opened);

    for (HANDLE h : {event, mutex, unnamedEvent, unnamedMutex})
        HandleClose(h);
}

TEST(KobjSecurity, LabelOnABadHandleFails) { EXPECT_EQ(KobjSetLowIntegrityLabel(nullptr), 0); }

// The access-allowed ACEs of a kernel object's DACL, SID text -> mask; "!"
// when the DACL cannot be read, "null DACL" for a DACL that grants everything.
std::multimap<std::string, DWORD> Grants(HANDLE handle) {
    std::multimap<std::string, DWORD> grants;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(handle, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        &dacl, nullptr, &sd) != ERROR_SUCCESS) {
        grants.emplace("!", 0);
        return grants;
    }
    if (!dacl) grants.emplace("null DACL", 0);
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        grants.emplace(SidText(&ace->SidStart), ace->Mask);
    }
    LocalFree(sd);
    return grants;
}

TEST(KobjSecurity, CreatedObjectsCarryTheOpenDacl) {
    // Events and mutexes grant every right to Everyone (and to ALL
    // APPLICATION PACKAGES where the group exists) and to nobody else. The
    // system may store GENERIC_ALL as the object's own full set of rights.
    const std::string base = "KobjTestDacl_" + std::to_string(GetCurrentProcessId());
    HANDLE event = nullptr, mutex = nullptr, unnamedMutex = nullptr;
    ASSERT_EQ(EventCreate((base + "_e").c_str(), &event), RESULT_OK);
    ASSERT_EQ(MutexCreate((base + "_m").c_str(), &mutex), RESULT_OK);
    ASSERT_EQ(MutexCreate(nullptr, &unnamedMutex), RESULT_OK);
    std::set<std::string> expected = {"S-1-1-0"};
    if (SystemKnowsPackageSid()) expected.insert("S-1-15-2-1");
    struct Case {
        const char* what;
        HANDLE handle;
        DWORD allAccess;
    } cases[] = {
        {"named event", event, EVENT_ALL_ACCESS},
        {"named mutex", mutex, MUTEX_ALL_ACCESS},
        {"unnamed mutex", unnamedMutex, MUTEX_ALL_ACCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::multimap<std::string, DWORD> grants = Grants(c.handle);
        std::set<std::string> sids;
        for (const auto& [sid, mask] : grants) {
            sids.insert(sid);
            EXPECT_TRUE(mask == static_cast<DWORD>(GENERIC_ALL) || mask == c.allAccess)
                << sid << " has 0x" << std::hex << mask;
        }
        EXPECT_EQ(sids, expected);
        EXPECT_EQ(grants.size(), expected.size());
    }
    for (HANDLE h : {event, mutex, unnamedMutex})
        HandleClose(h);

    // The namespace block is private to the process: its mapping keeps the
    // default security and grants Everyone nothing.
    KobjOpenNamespaceBlock(nullptr);
    char mutexName[128], mappingName[128];
    ASSERT_EQ(KobjFormatBlockNames(mutexName, 128, mappingName, 128), RESULT_OK);
    HANDLE block = OpenFileMappingA(READ_CONTROL, FALSE, mappingName);
    ASSERT_NE(block, nullptr);
    const std::multimap<std::string, DWORD> grants = Grants(block);
    CloseHandle(block);
    EXPECT_EQ(grants.count("!"), 0u);
    EXPECT_EQ(grants.count("null DACL"), 0u);
    EXPECT_EQ(grants.count("S-1-1-0"), 0u) << "the block grants Everyone access";
    EXPECT_FALSE(grants.empty()) << "the default DACL grants its owner access";
}

} // namespace
