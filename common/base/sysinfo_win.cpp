// System information on Windows: what the system reports, gathered here and
// decided by the functions of sysinfo.cpp.
#include "common/base/sysinfo.h"
#include "common/base/core.h"
#include "common/base/files.h"
#include "common/base/strings.h"
#include "common/base/sysinfo_internal.h"
#include "common/base/win_handles.h"

#include <windows.h>
#include <rpc.h>
#include <wtsapi32.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

static_assert(sizeof(OSVERSIONINFOEXW) == 284, "the extended version record is 284 bytes");
static_assert(sizeof(OSVERSIONINFOW) == 276, "the short version record is 276 bytes");

namespace {

typedef LONG(WINAPI* RtlGetVersionProc)(OSVERSIONINFOEXW*);
typedef void(WINAPI* RtlGetNtVersionNumbersProc)(DWORD*, DWORD*, DWORD*);
typedef void(WINAPI* GetNativeSystemInfoProc)(SYSTEM_INFO*);
typedef BOOL(WINAPI* IsWow64Process2Proc)(HANDLE, USHORT*, USHORT*);
typedef BOOL(WINAPI* Wow64DisableProc)(PVOID*);
typedef BOOL(WINAPI* Wow64RevertProc)(PVOID);
typedef DWORD(WINAPI* ActiveConsoleSessionProc)();

// A system function looked up by name once and kept (null when missing).
// Several threads may look it up at once; they all store the same value.
template <class T> class LazyProc {
public:
    constexpr LazyProc(const wchar_t* module, const char* name) : module_(module), name_(name) {}
    T Get() {
        if (!looked_.load(std::memory_order_acquire)) {
            proc_.store(WinLookup<T>(module_, name_));
            looked_.store(true, std::memory_order_release);
        }
        return proc_.load();
    }

private:
    const wchar_t* module_;
    const char* name_;
    std::atomic<bool> looked_{false};
    std::atomic<T> proc_{nullptr};
};

LazyProc<RtlGetVersionProc> g_rtlGetVersion(L"ntdll.dll", "RtlGetVersion");
LazyProc<RtlGetNtVersionNumbersProc> g_rtlGetNtVersionNumbers(L"ntdll.dll",
                                                              "RtlGetNtVersionNumbers");
LazyProc<ActiveConsoleSessionProc> g_activeConsoleSession(L"kernel32.dll",
                                                          "WTSGetActiveConsoleSessionId");

// The redirection functions, looked up again while either is unknown.
std::atomic<Wow64DisableProc> g_wowDisable{nullptr};
std::atomic<Wow64RevertProc> g_wowRevert{nullptr};

bool RedirectionProcs(Wow64DisableProc* disable, Wow64RevertProc* revert) {
    if (!g_wowDisable.load() || !g_wowRevert.load()) {
        g_wowDisable.store(
            WinLookup<Wow64DisableProc>(L"kernel32.dll", "Wow64DisableWow64FsRedirection"));
        g_wowRevert.store(
            WinLookup<Wow64RevertProc>(L"kernel32.dll", "Wow64RevertWow64FsRedirection"));
    }
    *disable = g_wowDisable.load();
    *revert = g_wowRevert.load();
    return *disable && *revert;
}

// The calling thread's open guards of SysDisableFsRedirection, innermost
// last: made at its first switch and freed when the last one is undone. A
// thread_local object with a destructor is avoided, since the run-time may
// free a thread's variables before their destructors run at its end (which
// then read freed memory).
thread_local std::vector<FsRedirectionGuard>* t_redirectionGuards = nullptr;

// Performance-counter frequency, 0 until queried.
std::atomic<uint64_t> g_counterFrequency{0};

uint32_t g_accountLock = 0;
char g_accountName[260]; // empty until found; written under g_accountLock

uint32_t g_consoleLock = 0;
int g_serviceState = 2; // 2: not yet determined; written under g_consoleLock

// The account name of the process token into name (260 bytes); false when
// any step fails (name is then untouched).
bool LookUpAccountName(char* name) {
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return false;
    bool found = false;
    DWORD length = 0;
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &length);
    HeapPtr<void> info;
    if (length != 0 && MemAlloc(info.Receive(), nullptr, length) == RESULT_OK) {
        if (GetTokenInformation(token.Get(), TokenUser, info.Get(), length, &length)) {
            char account[260];
            char domain[260];
            DWORD accountLength = sizeof(account);
            DWORD domainLength = sizeof(domain);
            SID_NAME_USE use;
            if (LookupAccountSidA(nullptr, static_cast<TOKEN_USER*>(info.Get())->User.Sid, account,
                                  &accountLength, domain, &domainLength, &use)) {
                account[sizeof(account) - 1] = '\0';
                std::memcpy(name, account, sizeof(account));
                found = true;
            }
        }
    }
    return found;
}

// The slot file's path (260 bytes). RESULT_INVALID_ARGUMENT when the name or
// the path does not fit; the system's error when there is no temporary folder.
ResultCode SlotFilePath(const char* name, char* path) {
    if (!name || !name[0]) return RESULT_INVALID_ARGUMENT;
    char folder[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, folder);
    if (n == 0) return ResultFromError(GetLastError());
    if (n >= MAX_PATH) return RESULT_INVALID_ARGUMENT;
    return SysSlotFilePath(folder, name, path, MAX_PATH) ? RESULT_OK : RESULT_INVALID_ARGUMENT;
}

// The first 512 bytes of the slot file into a zeroed block; false when it
// cannot be opened.
bool ReadSlotFile(const char* path, uint8_t (&bytes)[512]) {
    std::memset(bytes, 0, sizeof(bytes));
    FILE* file = nullptr;
    if (FileOpenA(&file, path, "rb") != RESULT_OK) return false;
    std::fread(bytes, 1, sizeof(bytes), file);
    FileClose(&file);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Windows release

namespace {

SysVersionSources SystemVersionSources() {
    return {g_rtlGetVersion.Get(), GetVersionExW, g_rtlGetNtVersionNumbers.Get()};
}

} // namespace

int SysRtlGetVersionFrom(const SysVersionSources& sources, OSVERSIONINFOEXW* record) {
    if (!record || !sources.rtlGetVersion) return 0;
    record->dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    if (sources.rtlGetVersion(record) == 0) return 1;
    record->dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    return sources.rtlGetVersion(record) == 0 ? 1 : 0;
}

void SysGetVersionInfoFrom(const SysVersionSources& sources, OSVERSIONINFOEXW* record) {
    if (!record) return;
    if (SysRtlGetVersionFrom(sources, record)) return;
    record->dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    BOOL got = sources.getVersionEx(reinterpret_cast<OSVERSIONINFOW*>(record));
    if (!got) {
        record->dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        got = sources.getVersionEx(reinterpret_cast<OSVERSIONINFOW*>(record));
    }
    // GetVersionExW reports at most the release the program is manifested
    // for; the real numbers come from ntdll where it has them.
    if (sources.ntVersionNumbers) {
        DWORD major = 0, minor = 0, build = 0;
        sources.ntVersionNumbers(&major, &minor, &build);
        record->dwMajorVersion = major;
        record->dwMinorVersion = minor;
        record->dwBuildNumber = build & 0xFFFFu;
        if (!got) record->wProductType = VER_NT_WORKSTATION;
    }
}

int SysRtlGetVersion(OSVERSIONINFOEXW* record) {
    return SysRtlGetVersionFrom(SystemVersionSources(), record);
}

void SysGetVersionInfo(OSVERSIONINFOEXW* record) {
    SysGetVersionInfoFrom(SystemVersionSources(), record);
}

ResultCode SysGetNtVersionNumbers(uint32_t* major, uint32_t* minor, uint32_t* build) {
    RtlGetNtVersionNumbersProc numbers = g_rtlGetNtVersionNumbers.Get();
    if (!numbers) return RESULT_INVALID_ARGUMENT;
    DWORD ma = 0, mi = 0, bu = 0;
    numbers(&ma, &mi, &bu);
    if (major) *major = ma;
    if (minor) *minor = mi;
    if (build) *build = bu & 0xFFFFu;
    return RESULT_OK;
}

void SysGetOsVersion(uint32_t* major, uint32_t* minor, uint32_t* build) {
    OSVERSIONINFOEXW record = {};
    SysGetVersionInfo(&record);
    if (major) *major = record.dwMajorVersion;
    if (minor) *minor = record.dwMinorVersion;
    if (build) *build = record.dwBuildNumber;
}

OsVersionCode SysGetOsVersionCode() {
    OSVERSIONINFOEXW record = {};
    SysGetVersionInfo(&record);
    return SysVersionCodeFrom(record.dwMajorVersion, record.dwMinorVersion, record.dwBuildNumber,
                              record.dwPlatformId, record.wProductType);
}

// ---------------------------------------------------------------------------
// Language and 64-bit Windows

ResultCode SysGetLanguageIndex(LanguageIndex* out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    *out = SysLanguageIndexFrom(GetSystemDefaultLangID());
    return RESULT_OK;
}

int SysIs64BitOs() {
    const auto nativeInfo =
        WinLookup<GetNativeSystemInfoProc>(L"kernel32.dll", "GetNativeSystemInfo");
    if (!nativeInfo) return 0;
    SYSTEM_INFO info = {};
    nativeInfo(&info);
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_IA64:
    case PROCESSOR_ARCHITECTURE_ALPHA64:
    case PROCESSOR_ARCHITECTURE_AMD64:
    case 12: // ARM64
        return 1;
    default:
        break;
    }
    // An x86 process on ARM64 Windows is told it runs on x86.
    const auto wow64Process2 = WinLookup<IsWow64Process2Proc>(L"kernel32.dll", "IsWow64Process2");
    if (!wow64Process2) return 0;
    USHORT processMachine = 0, nativeMachine = 0;
    if (!wow64Process2(GetCurrentProcess(), &processMachine, &nativeMachine)) return 0;
    return nativeMachine == 0xAA64 ? 1 : 0;
}

int IsWow64() {
    typedef BOOL(WINAPI * IsWow64ProcessProc)(HANDLE, PBOOL);
    const auto isWow64Process = WinLookup<IsWow64ProcessProc>(L"kernel32.dll", "IsWow64Process");
    BOOL wow = FALSE;
    if (!isWow64Process || !isWow64Process(GetCurrentProcess(), &wow)) return 0;
    return wow ? 1 : 0;
}

// ---------------------------------------------------------------------------
// File-system redirection

FsRedirectionGuard::FsRedirectionGuard() {
    if (!SysIs64BitOs()) return;
    Wow64DisableProc disable;
    Wow64RevertProc revert;
    if (!RedirectionProcs(&disable, &revert)) return;
    PVOID saved = nullptr;
    if (disable(&saved)) {
        saved_ = saved;
        off_ = true;
    }
}

FsRedirectionGuard::FsRedirectionGuard(FsRedirectionGuard&& other) noexcept
    : saved_(other.saved_), off_(other.off_) {
    other.off_ = false;
}

FsRedirectionGuard::~FsRedirectionGuard() { Restore(); }

void FsRedirectionGuard::Restore() {
    if (!off_) return;
    off_ = false;
    Wow64DisableProc disable;
    Wow64RevertProc revert;
    if (RedirectionProcs(&disable, &revert)) revert(saved_);
}

void SysDisableFsRedirection(int disable) {
    std::vector<FsRedirectionGuard>*& guards = t_redirectionGuards;
    if (disable) {
        // Room first, so that a guard that switched is never lost to a failed
        // allocation.
        try {
            if (!guards) guards = new std::vector<FsRedirectionGuard>();
            guards->reserve(guards->size() + 1);
        } catch (const std::bad_alloc&) {
            return;
        }
        guards->emplace_back();
    } else if (guards && !guards->empty()) {
        guards->pop_back();
        if (guards->empty()) {
            delete guards;
            guards = nullptr;
        }
    }
}

// ---------------------------------------------------------------------------
// GUID, file version, clock

void SysNewGuidString(char* buf, uint32_t capacity) {
    if (!buf) return;
    std::memset(buf, 0, capacity);
    if (capacity < 37) return;
    UUID uuid;
    if (UuidCreate(&uuid) != RPC_S_OK) return;
    RPC_CSTR text = nullptr;
    if (UuidToStringA(&uuid, &text) != RPC_S_OK || !text) return;
    const char* t = reinterpret_cast<const char*>(text);
    if (StrLengthA(t) == 36) StrCopyA(buf, 37, t);
    RpcStringFreeA(&text);
}

ResultCode SysGetFileVersionString(const char* path, char* out, uint32_t* size) {
    if (!size || !path || !path[0]) return RESULT_INVALID_ARGUMENT;
    // A path that does not fit would name another file.
    char local[MAX_PATH];
    if (!StrCopyA(local, sizeof(local), path)) return RESULT_INVALID_ARGUMENT;

    DWORD ignored = 0;
    const DWORD infoSize = GetFileVersionInfoSizeA(local, &ignored);
    if (infoSize == 0) return ResultFromError(GetLastError());
    void* block = nullptr;
    if (MemAlloc(&block, nullptr, infoSize) != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    ResultCode rc = RESULT_OK;
    if (!GetFileVersionInfoA(local, 0, infoSize, block)) {
        rc = ResultFromError(GetLastError());
    } else {
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT fixedSize = 0;
        if (!VerQueryValueA(block, "\\", reinterpret_cast<void**>(&fixed), &fixedSize) || !fixed ||
            fixedSize < sizeof(VS_FIXEDFILEINFO)) {
            rc = RESULT_INVALID_ARGUMENT;
        } else {
            char text[256];
            StrFormatA(text, sizeof(text), "%d.%d.%d.%d", HIWORD(fixed->dwFileVersionMS),
                       LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                       LOWORD(fixed->dwFileVersionLS));
            rc = StrCopyOut(text, out, size);
        }
    }
    MemFree(&block);
    return rc;
}

uint64_t SysGetMillisecondsFrom(const SysClockSources& sources, uint64_t* cachedFrequency) {
    if (sources.tickCount64) return sources.tickCount64();
    uint64_t frequency = *cachedFrequency;
    if (frequency == 0) {
        LARGE_INTEGER f;
        if (sources.counterFrequency(&f) && f.QuadPart > 0) {
            frequency = static_cast<uint64_t>(f.QuadPart);
            *cachedFrequency = frequency;
        }
    }
    if (frequency == 0) return sources.tickCount();
    LARGE_INTEGER counter;
    sources.counter(&counter);
    return SysCounterToMilliseconds(static_cast<uint64_t>(counter.QuadPart), frequency);
}

uint64_t SysGetMilliseconds() {
    const SysClockSources sources = {SysGetTickCount64Proc(), QueryPerformanceFrequency,
                                     QueryPerformanceCounter, GetTickCount};
    // The cache is one value: threads that query it at once store the same.
    uint64_t frequency = g_counterFrequency.load();
    const uint64_t result = SysGetMillisecondsFrom(sources, &frequency);
    g_counterFrequency.store(frequency);
    return result;
}

uint64_t SysGetCurrentThreadId() { return GetCurrentThreadId(); }

// ---------------------------------------------------------------------------
// Service, session and account

int SysGetServiceContext(const char* accountName) {
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return 2;
    const OsVersionCode version = SysGetOsVersionCode();
    const bool serviceSession =
        static_cast<uint32_t>(version) >= static_cast<uint32_t>(OS_VERSION_VISTA) && session == 0;
    // The account is looked up only when the session does not decide.
    if (!accountName && !serviceSession) accountName = SysGetAccountName();
    return SysServiceContextFrom(1, session, version, accountName);
}

int SysIsRemoteSession() {
    if (SysGetServiceContext(nullptr) == 1) return 0;
    return GetSystemMetrics(SM_REMOTESESSION) ? 1 : 0;
}

const char* SysGetAccountName() {
    SpinLockAcquire(&g_accountLock);
    if (!g_accountName[0]) LookUpAccountName(g_accountName);
    const char* name = g_accountName[0] ? g_accountName : nullptr;
    SpinLockRelease(&g_accountLock);
    return name;
}

int SysIsConsoleSessionUserFrom(const SysConsoleSources& sources, int* cachedServiceState) {
    // An undeterminable answer (2) is asked again next time.
    if (*cachedServiceState == 2) *cachedServiceState = sources.serviceContext();
    const int serviceState = *cachedServiceState;
    if (serviceState == 1) return 1;

    const char* account = sources.accountName();
    const uint32_t console =
        sources.activeConsoleSession ? sources.activeConsoleSession() : 0xFFFFFFFFu;
    const int consoleKnown = sources.activeConsoleSession ? 1 : 0;

    LPSTR user = nullptr;
    DWORD userBytes = 0;
    if (consoleKnown && console != 0xFFFFFFFFu &&
        !sources.sessionUserName(WTS_CURRENT_SERVER_HANDLE, console, WTSUserName, &user,
                                 &userBytes)) {
        user = nullptr;
    }
    DWORD own = 0;
    const int ownKnown = sources.ownSession(GetCurrentProcessId(), &own) ? 1 : 0;
    const int result = SysConsoleSessionUserFrom(serviceState, account, consoleKnown, console, user,
                                                 ownKnown, own);
    if (user) sources.freeText(user);
    return result;
}

int SysIsConsoleSessionUser() {
    const SysConsoleSources sources = {
        [] { return SysGetServiceContext(nullptr); },
        SysGetAccountName,
        g_activeConsoleSession.Get(),
        WTSQuerySessionInformationA,
        WTSFreeMemory,
        ProcessIdToSessionId,
    };
    // The kept service state is read and filled under the lock; the rest
    // needs none (an undetermined state is then simply asked once more).
    SpinLockAcquire(&g_consoleLock);
    if (g_serviceState == 2) g_serviceState = sources.serviceContext();
    int serviceState = g_serviceState;
    SpinLockRelease(&g_consoleLock);
    return SysIsConsoleSessionUserFrom(sources, &serviceState);
}

ResultCode SysGetExeDirectory(char* out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0) return ResultFromError(GetLastError());
    // A full buffer is a cut path (older systems do not even end it with a
    // NUL): its folder would be another folder.
    if (length >= MAX_PATH) return ERROR_INSUFFICIENT_BUFFER;
    path[length] = '\0';
    char* slash = std::strrchr(path, '\\');
    const size_t keep = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    std::memcpy(out, path, keep);
    out[keep] = '\0';
    return RESULT_OK;
}

// ---------------------------------------------------------------------------
// Temporary slot file

ResultCode SysReadTempSlot(const char* name, uint32_t slot, void* out, uint32_t* size) {
    if (!out || !size || (slot != 1 && slot != 2)) return RESULT_INVALID_ARGUMENT;
    char path[MAX_PATH];
    ResultCode rc = SlotFilePath(name, path);
    if (rc != RESULT_OK) return rc;
    uint8_t bytes[512];
    if (!ReadSlotFile(path, bytes)) return RESULT_OPEN_FAILED;
    return BufCopyOut(bytes + (slot - 1) * 4, 4, out, size);
}

ResultCode SysWriteTempSlot(const char* name, uint32_t slot, const void* value, uint32_t size) {
    // Exactly 4 bytes are stored: a shorter value would be read past its end.
    if (!value || size < 4 || (slot != 1 && slot != 2)) return RESULT_INVALID_ARGUMENT;
    char path[MAX_PATH];
    ResultCode rc = SlotFilePath(name, path);
    if (rc != RESULT_OK) return rc;
    uint8_t bytes[512];
    ReadSlotFile(path, bytes); // a missing file reads as zeros
    std::memcpy(bytes + (slot - 1) * 4, value, 4);
    return FileWriteAllA(path, bytes, sizeof(bytes), 0);
}

// ---------------------------------------------------------------------------
// Security for Authenticated Users

ResultCode SysBuildAuthUsersDescriptor(PSECURITY_DESCRIPTOR descriptor) {
    if (!descriptor) return RESULT_INVALID_ARGUMENT;
    if (!InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION))
        return ResultFromError(GetLastError());
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_AUTHENTICATED_USER_RID, 0, 0, 0, 0, 0,
                                  0, 0, &sid))
        return ResultFromError(GetLastError());
    // ACL header, one access-allowed entry without its SidStart, and the SID.
    const DWORD aclSize = GetLengthSid(sid) + 16;
    PACL acl = static_cast<PACL>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, aclSize));
    ResultCode rc = RESULT_OK;
    if (!acl) {
        rc = RESULT_OUT_OF_MEMORY;
    } else if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
               !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) ||
               !SetSecurityDescriptorDacl(descriptor, TRUE, acl, FALSE)) {
        rc = ResultFromError(GetLastError());
        HeapFree(GetProcessHeap(), 0, acl);
    }
    FreeSid(sid);
    return rc;
}

SECURITY_ATTRIBUTES* SysMakeAuthUsersAttributes(SECURITY_ATTRIBUTES* attributes) {
    if (!attributes) return nullptr;
    attributes->nLength = 0;
    attributes->lpSecurityDescriptor = nullptr;
    attributes->bInheritHandle = FALSE;
    PSECURITY_DESCRIPTOR descriptor =
        HeapAlloc(GetProcessHeap(), 0, SECURITY_DESCRIPTOR_MIN_LENGTH);
    if (!descriptor) return nullptr;
    if (SysBuildAuthUsersDescriptor(descriptor) != RESULT_OK) {
        HeapFree(GetProcessHeap(), 0, descriptor);
        return nullptr;
    }
    attributes->nLength = sizeof(SECURITY_ATTRIBUTES);
    attributes->lpSecurityDescriptor = descriptor;
    attributes->bInheritHandle = TRUE;
    return attributes;
}
