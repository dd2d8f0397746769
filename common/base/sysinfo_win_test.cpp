// System information against what Windows (here: Wine, in a 64-bit and in a
// 32-bit prefix) reports. Answers that depend on the process's start (the
// system language, the program's own path) come from a second copy of this
// program, which runs SysChild.Report and writes them to a file.
#include "common/base/sysinfo.h"
#include "common/base/core.h"
#include "common/base/files.h"
#include "common/base/strings.h"
#include "common/base/sysinfo_internal.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>
#include <tlhelp32.h>
#include <wtsapi32.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/test_support_win.h"

namespace {

const wchar_t kChildOutVariable[] = L"KT_SYSINFO_CHILD_OUT";

using kt_test::IsWow64;
using kt_test::RemoveTree;

std::wstring SystemFolder() {
    wchar_t buf[MAX_PATH];
    const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    return std::wstring(buf, n);
}

std::wstring WindowsFolder() {
    wchar_t buf[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
    return std::wstring(buf, n);
}

std::wstring TempFolder() {
    wchar_t buf[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, buf);
    return std::wstring(buf, n);
}

using kt_test::OwnPath;
using kt_test::ScopedVariable;
std::string ReadText(const std::wstring& path) { return kt_test::ReadFileText(path); }

// The report file of a child: a fresh name in the temporary folder.
std::wstring NewReportPath() {
    static int counter = 0;
    return TempFolder() + L"kt_sysinfo_child_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
           std::to_wstring(++counter) + L".txt";
}

// Waits for the child's report (written whole, then renamed into place) and
// returns it; "" when none came. A process started through a Unix program has
// no handle to wait on, so the report is polled.
std::string AwaitReport(const std::wstring& path) {
    for (int i = 0; i < 1200 && !FileExistsW(path.c_str()); ++i)
        Sleep(50);
    const std::string report = ReadText(path);
    DeleteFileW(path.c_str());
    return report;
}

// Runs SysChild.Report in program, started as a new Wine process through a
// Unix shell under locale ("-": this process's own), and returns its report.
// Wine takes a process's locale from the Unix environment it starts in, and
// starts a program by a path longer than MAX_PATH only this way.
std::string RunWineChild(const std::wstring& locale, const std::wstring& program) {
    const std::string script = std::string(KT_SOURCE_DIR) + "/common/base/testdata/wine_child.sh";
    std::wstring command = L"Z:\\bin\\sh \"" + std::wstring(script.begin(), script.end()) + L"\" " +
                           locale + L" \"" + program + L"\" --gtest_filter=SysChild.Report";
    const std::wstring report = NewReportPath();
    ScopedVariable out(kChildOutVariable, report);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return "";
    }
    if (info.hProcess) CloseHandle(info.hProcess);
    if (info.hThread) CloseHandle(info.hThread);
    return AwaitReport(report);
}

// A value "key=..." of a report of space-separated pairs.
std::string ReportValue(const std::string& report, const std::string& key) {
    const std::string marker = key + "=";
    size_t at = report.find(marker);
    if (at == std::string::npos) return "<none>";
    at += marker.size();
    return report.substr(at, report.find(' ', at) - at);
}

// ---------------------------------------------------------------------------
// The child's side: runs only when started by one of the tests below.

TEST(SysChild, Report) {
    wchar_t out[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(kChildOutVariable, out, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) GTEST_SKIP() << "runs only as the child of another test";

    LanguageIndex index = 99;
    const ResultCode languageRc = SysGetLanguageIndex(&index);
    char folder[MAX_PATH];
    std::memset(folder, kSentinel, sizeof(folder));
    const ResultCode folderRc = SysGetExeDirectory(folder);
    const bool untouched = static_cast<uint8_t>(folder[0]) == kSentinel;

    char report[600];
    std::snprintf(report, sizeof(report),
                  "langid=%04X languageRc=%X index=%u version=%X folderRc=%u "
                  "untouched=%d folder=%s",
                  GetSystemDefaultLangID(), languageRc, index,
                  static_cast<unsigned>(SysGetOsVersionCode()), folderRc, untouched ? 1 : 0,
                  folderRc == RESULT_OK ? folder : "-");
    const std::wstring temporary = std::wstring(out) + L".part";
    ASSERT_EQ(
        FileWriteAllW(temporary.c_str(), report, static_cast<uint32_t>(std::strlen(report)), 0),
        RESULT_OK);
    ASSERT_TRUE(MoveFileExW(temporary.c_str(), out, MOVEFILE_REPLACE_EXISTING));
}

// ---------------------------------------------------------------------------
// Windows release

// Sets the Windows release Wine reports to the program of the given file
// name (its AppDefaults), for the scope.
class ScopedWineVersion {
public:
    ScopedWineVersion(const std::wstring& exeName, const wchar_t* version)
        : key_(L"Software\\Wine\\AppDefaults\\" + exeName) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &key, nullptr) == ERROR_SUCCESS) {
            RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                           static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
            RegCloseKey(key);
        }
    }
    ~ScopedWineVersion() { RegDeleteKeyW(HKEY_CURRENT_USER, key_.c_str()); }

private:
    std::wstring key_;
};

TEST(SysVersion, CodeFollowsTheReleaseWineIsSetTo) {
    // A copy of this program under a name of its own, for which Wine is told
    // to report a given release: the code must be that release's, which no
    // part of the code under test computes for the test.
    const std::wstring name = L"kt_sysversion_" + std::to_wstring(GetCurrentProcessId()) + L".exe";
    const std::wstring copy = TempFolder() + name;
    ASSERT_TRUE(CopyFileW(OwnPath().c_str(), copy.c_str(), FALSE));
    const struct {
        const wchar_t* wine;
        OsVersionCode expected;
    } cases[] = {
        // Wine 8 gives its win7 setting the product type of a server and
        // win2008r2 that of a workstation, so 6.1 is left out.
        {L"vista", OS_VERSION_VISTA},        // 6.0 workstation
        {L"win2008", OS_VERSION_SERVER2008}, // 6.0 server: the product type counts
        {L"win81", OS_VERSION_WIN81},        // 6.3: beyond what GetVersionExW admits unmanifested
        {L"win10", OS_VERSION_WIN10},
    };
    for (const auto& c : cases) {
        const ScopedWineVersion version(name, c.wine);
        const std::string report = RunWineChild(L"-", copy);
        char expected[16];
        std::snprintf(expected, sizeof expected, "%X", static_cast<unsigned>(c.expected));
        EXPECT_EQ(ReportValue(report, "version"), expected) << "Wine set to " << report;
    }
    DeleteFileW(copy.c_str());
}

TEST(SysVersion, CodeFollowsTheVersionRecord) {
    OSVERSIONINFOEXW record = {};
    SysGetVersionInfo(&record);
    // Every release Wine emulates is in the table.
    EXPECT_NE(SysGetOsVersionCode(), OS_VERSION_UNKNOWN);
    EXPECT_EQ(record.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));

    OSVERSIONINFOEXW rtl = {};
    ASSERT_EQ(SysRtlGetVersion(&rtl), 1);
    EXPECT_EQ(rtl.dwOSVersionInfoSize, sizeof(OSVERSIONINFOEXW));
    EXPECT_EQ(rtl.dwMajorVersion, record.dwMajorVersion);
    EXPECT_EQ(rtl.dwMinorVersion, record.dwMinorVersion);
    EXPECT_EQ(SysRtlGetVersion(nullptr), 0);

    uint32_t major = 0, minor = 0, build = 0xFFFFFFFFu;
    ASSERT_EQ(SysGetNtVersionNumbers(&major, &minor, &build), RESULT_OK);
    EXPECT_EQ(major, rtl.dwMajorVersion);
    EXPECT_EQ(minor, rtl.dwMinorVersion);
    EXPECT_EQ(build, rtl.dwBuildNumber & 0xFFFF); // the flag bits are cut off
    EXPECT_EQ(SysGetNtVersionNumbers(nullptr, nullptr, nullptr), RESULT_OK);

    uint32_t m = 0, n = 0, b = 0;
    SysGetOsVersion(&m, &n, &b);
    EXPECT_EQ(m, record.dwMajorVersion);
    EXPECT_EQ(n, record.dwMinorVersion);
    EXPECT_EQ(b, record.dwBuildNumber);
    SysGetOsVersion(nullptr, nullptr, nullptr);
    SysGetVersionInfo(nullptr);
}

// ---------------------------------------------------------------------------
// Language

TEST(SysLanguage, IndexOfThisProcess) {
    EXPECT_EQ(SysGetLanguageIndex(nullptr), RESULT_INVALID_ARGUMENT);
    LanguageIndex index = 99;
    ASSERT_EQ(SysGetLanguageIndex(&index), RESULT_OK);
    // The language the run gave this process through its Unix locale (Wine
    // reads LC_ALL before LANG; without either, or with C, it is English).
    char locale[64] = {};
    for (const char* variable : {"LC_ALL", "LANG"}) {
        const DWORD n = GetEnvironmentVariableA(variable, locale, sizeof locale);
        if (n != 0 && n < sizeof locale) break;
        locale[0] = '\0';
    }
    // The language and country, without the code set ("zh_CN.UTF-8": zh_CN).
    const std::string name(locale, std::strcspn(locale, ".@"));
    const struct {
        const char* name;
        LanguageIndex expected;
    } known[] = {
        {"zh_CN", LANGUAGE_CHINESE_SIMPLIFIED},
        {"zh_TW", LANGUAGE_CHINESE_TRADITIONAL},
        {"fr_FR", LANGUAGE_FRENCH},
        {"ja_JP", LANGUAGE_JAPANESE},
        {"en_US", LANGUAGE_ENGLISH},
        {"en_GB", LANGUAGE_ENGLISH},
        {"C", LANGUAGE_ENGLISH},
        {"POSIX", LANGUAGE_ENGLISH},
        {"", LANGUAGE_ENGLISH},
    };
    for (const auto& k : known) {
        if (name == k.name) {
            EXPECT_EQ(index, k.expected) << "locale " << locale;
            return;
        }
    }
    GTEST_SKIP() << "no expectation for the locale " << locale;
}

TEST(SysLanguage, FollowsTheLocaleTheProcessStartsWith) {
    const struct {
        const wchar_t* locale;
        const char* langId; // what Wine must have made of the locale
        LanguageIndex expected;
    } cases[] = {
        {L"zh_CN.UTF-8", "0804", LANGUAGE_CHINESE_SIMPLIFIED},
        {L"zh_TW.UTF-8", "0404", LANGUAGE_CHINESE_TRADITIONAL},
        {L"zh_SG.UTF-8", "1004", LANGUAGE_CHINESE_TRADITIONAL}, // Singapore: Traditional
        {L"en_US.UTF-8", "0409", LANGUAGE_ENGLISH},
        {L"fr_FR.UTF-8", "040C", LANGUAGE_FRENCH},
        {L"ja_JP.UTF-8", "0411", LANGUAGE_JAPANESE},
        {L"sw_KE.UTF-8", "0441", LANGUAGE_ENGLISH}, // Swahili, not in the table
    };
    for (const auto& c : cases) {
        const std::string report = RunWineChild(c.locale, OwnPath());
        ASSERT_FALSE(report.empty()) << "no report from the child";
        EXPECT_EQ(ReportValue(report, "langid"), c.langId) << report;
        EXPECT_EQ(ReportValue(report, "languageRc"), "0") << report;
        EXPECT_EQ(ReportValue(report, "index"), std::to_string(c.expected)) << report;
    }
}

// ---------------------------------------------------------------------------
// 64-bit Windows and the redirection switch

TEST(Sys64Bit, MatchesThePrefixKind) {
    // The program is 32-bit: it runs under WOW64 exactly on 64-bit Windows.
    EXPECT_EQ(SysIs64BitOs(), IsWow64() ? 1 : 0);
}

// A file in the 32-bit system folder, made through the redirected System32
// path (which lands in SysWOW64 on 64-bit Windows), removed afterwards.
class FsRedirectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = L"\\kt_redirection_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
        system32_ = SystemFolder() + name_;
        sysWow64_ = WindowsFolder() + L"\\SysWOW64" + name_;
        ASSERT_EQ(FileCreateEmptyW(system32_.c_str()), RESULT_OK);
    }
    void TearDown() override { DeleteFileW(IsWow64() ? sysWow64_.c_str() : system32_.c_str()); }

    // Whether the System32 path shows the file to the calling thread.
    bool SeenInSystem32() const { return FileExistsW(system32_.c_str()) == 1; }

    std::wstring name_, system32_, sysWow64_;
};

TEST_F(FsRedirectionTest, GuardShowsTheRealSystemFolderAndRestores) {
    if (!IsWow64()) GTEST_SKIP() << "needs 64-bit Windows (a win64 prefix)";
    ASSERT_TRUE(SeenInSystem32());
    ASSERT_EQ(FileExistsW(sysWow64_.c_str()), 1);
    {
        FsRedirectionGuard outer;
        EXPECT_EQ(outer.IsOff(), 1);
        EXPECT_FALSE(SeenInSystem32()); // the 64-bit System32
        EXPECT_EQ(FileExistsW(sysWow64_.c_str()), 1);
        {
            FsRedirectionGuard inner;
            EXPECT_FALSE(SeenInSystem32());
        }
        // The inner guard restores what it found: still off.
        EXPECT_FALSE(SeenInSystem32());
        outer.Restore();
        EXPECT_EQ(outer.IsOff(), 0);
        EXPECT_TRUE(SeenInSystem32());
        outer.Restore(); // once only
        EXPECT_TRUE(SeenInSystem32());
    }
    EXPECT_TRUE(SeenInSystem32());
}

TEST_F(FsRedirectionTest, PairedCallsNestAndBelongToTheirThread) {
    if (!IsWow64()) GTEST_SKIP() << "needs 64-bit Windows (a win64 prefix)";
    SysDisableFsRedirection(1);
    EXPECT_FALSE(SeenInSystem32());
    // A nested pair: with one shared saved value the outer revert would keep
    // the redirection off.
    SysDisableFsRedirection(1);
    EXPECT_FALSE(SeenInSystem32());
    SysDisableFsRedirection(0);
    EXPECT_FALSE(SeenInSystem32());

    // Another thread's state and calls are its own.
    bool otherSaw = false, otherSawAfterRevert = false;
    std::thread([&] {
        otherSaw = SeenInSystem32();
        SysDisableFsRedirection(0); // this thread switched nothing off
        otherSawAfterRevert = SeenInSystem32();
    }).join();
    EXPECT_TRUE(otherSaw);
    EXPECT_TRUE(otherSawAfterRevert);
    EXPECT_FALSE(SeenInSystem32());

    SysDisableFsRedirection(0);
    EXPECT_TRUE(SeenInSystem32());
    SysDisableFsRedirection(0); // nothing left to revert
    EXPECT_TRUE(SeenInSystem32());
}

TEST_F(FsRedirectionTest, NothingToSwitchOn32BitWindows) {
    if (IsWow64()) GTEST_SKIP() << "needs 32-bit Windows (a win32 prefix)";
    FsRedirectionGuard guard;
    EXPECT_EQ(guard.IsOff(), 0);
    EXPECT_TRUE(SeenInSystem32());
    SysDisableFsRedirection(1);
    EXPECT_TRUE(SeenInSystem32());
    SysDisableFsRedirection(0);
    EXPECT_TRUE(SeenInSystem32());
}

// ---------------------------------------------------------------------------
// GUID, file version, clock, thread

bool IsGuidText(const char* text) {
    if (std::strlen(text) != 36) return false;
    for (int i = 0; i < 36; ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false; // lower-case hex only
        }
    }
    return true;
}

TEST(SysGuid, WritesOnlyWhenTheTextFits) {
    char buf[64];
    std::memset(buf, kSentinel, sizeof(buf));
    SysNewGuidString(buf, 36); // no room for the NUL: 36 zero bytes
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(buf[i], 0) << i;
    EXPECT_EQ(static_cast<uint8_t>(buf[36]), kSentinel);

    std::memset(buf, kSentinel, sizeof(buf));
    SysNewGuidString(buf, 37);
    EXPECT_TRUE(IsGuidText(buf)) << buf;
    EXPECT_EQ(static_cast<uint8_t>(buf[37]), kSentinel);

    char other[64];
    std::memset(other, kSentinel, sizeof(other));
    SysNewGuidString(other, sizeof(other));
    EXPECT_TRUE(IsGuidText(other)) << other;
    for (size_t i = 37; i < sizeof(other); ++i)
        EXPECT_EQ(other[i], 0) << i; // zero-filled
    EXPECT_STRNE(buf, other);
    SysNewGuidString(nullptr, 64);
}

TEST(SysFileVersion, FormatsTheFixedVersionBySizeQuery) {
    const std::wstring wide = SystemFolder() + L"\\kernel32.dll";
    const std::string path(wide.begin(), wide.end());
    uint32_t size = 0;
    ASSERT_EQ(SysGetFileVersionString(path.c_str(), nullptr, &size), RESULT_OK);
    ASSERT_GT(size, 7u);

    char text[64];
    std::memset(text, kSentinel, sizeof(text));
    uint32_t small = size - 1;
    EXPECT_EQ(SysGetFileVersionString(path.c_str(), text, &small), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(small, size);
    EXPECT_EQ(static_cast<uint8_t>(text[0]), kSentinel);

    uint32_t room = sizeof(text);
    ASSERT_EQ(SysGetFileVersionString(path.c_str(), text, &room), RESULT_OK);
    EXPECT_EQ(room, size);
    EXPECT_EQ(std::strlen(text) + 1, size);
    unsigned a, b, c, d;
    char tail;
    EXPECT_EQ(std::sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail), 4) << text;
}

TEST(SysFileVersion, Failures) {
    uint32_t size = 64;
    char text[64];
    // A file without version information: the system's error.
    const std::wstring plain = TempFolder() + L"kt_no_version.txt";
    ASSERT_EQ(FileWriteAllW(plain.c_str(), "text", 4, 0), RESULT_OK);
    const std::string plainA(plain.begin(), plain.end());
    const ResultCode rc = SysGetFileVersionString(plainA.c_str(), text, &size);
    EXPECT_NE(rc, RESULT_OK);
    EXPECT_NE(rc, RESULT_INVALID_ARGUMENT);
    DeleteFileW(plain.c_str());

    const std::string tooLong(300, 'a');
    EXPECT_EQ(SysGetFileVersionString(tooLong.c_str(), text, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(SysGetFileVersionString(nullptr, text, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(SysGetFileVersionString("", text, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(SysGetFileVersionString("C:\\windows\\system32\\kernel32.dll", text, nullptr),
              RESULT_INVALID_ARGUMENT);
}

TEST(SysClock, MillisecondsFollowTheSystemTick) {
    const uint64_t first = SysGetMilliseconds();
    const uint64_t tick = GetTickCount64();
    const uint64_t second = SysGetMilliseconds();
    EXPECT_LE(first, second);
    // The same clock as the system's tick (not, say, counter ticks).
    EXPECT_LE(first, tick + 1);
    EXPECT_LE(tick, second + 1);
}

TEST(SysThreadId, IsTheWindowsThreadId) {
    // The id CreateThread hands its caller, and the one the thread list of
    // the system shows for this thread.
    struct Seen {
        uint64_t id = 0;
        static DWORD WINAPI Run(void* p) {
            static_cast<Seen*>(p)->id = SysGetCurrentThreadId();
            return 0;
        }
    } seen;
    DWORD created = 0;
    HANDLE thread = CreateThread(nullptr, 0, Seen::Run, &seen, 0, &created);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(seen.id, static_cast<uint64_t>(created));

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    const uint64_t mine = SysGetCurrentThreadId();
    bool listed = false;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId() && entry.th32ThreadID == mine)
            listed = true;
    }
    CloseHandle(snapshot);
    EXPECT_TRUE(listed) << "no thread " << mine << " in this process's thread list";
}

// ---------------------------------------------------------------------------
// The system functions behind the version record, the clock and the console
// question, stood in for.

namespace fake {

// What each stand-in answers, and what it was asked.
struct Version {
    bool rtl284 = false, rtl276 = false, ex284 = false, ex276 = false;
    std::vector<DWORD> rtlSizes, exSizes;
} g_version;

LONG WINAPI RtlGetVersion(OSVERSIONINFOEXW* record) {
    g_version.rtlSizes.push_back(record->dwOSVersionInfoSize);
    const DWORD size = record->dwOSVersionInfoSize;
    if (!(size == 284 ? g_version.rtl284 : g_version.rtl276)) return 0xC000000Dl;
    record->dwMajorVersion = 6;
    record->dwMinorVersion = 1;
    record->dwBuildNumber = 7601;
    record->dwPlatformId = VER_PLATFORM_WIN32_NT;
    if (size == 284) record->wProductType = VER_NT_WORKSTATION;
    return 0;
}

// What an unmanifested program is told on Windows 10: 6.2.9200, here with
// the product type of a server so that its source shows.
BOOL WINAPI GetVersionEx(OSVERSIONINFOW* record) {
    g_version.exSizes.push_back(record->dwOSVersionInfoSize);
    const DWORD size = record->dwOSVersionInfoSize;
    if (!(size == 284 ? g_version.ex284 : g_version.ex276)) return FALSE;
    record->dwMajorVersion = 6;
    record->dwMinorVersion = 2;
    record->dwBuildNumber = 9200;
    record->dwPlatformId = VER_PLATFORM_WIN32_NT;
    if (size == 284) reinterpret_cast<OSVERSIONINFOEXW*>(record)->wProductType = VER_NT_SERVER;
    return TRUE;
}

// 10.0 build 19045 with the flag bits ntdll sets in the high word.
void WINAPI NtVersionNumbers(DWORD* major, DWORD* minor, DWORD* build) {
    *major = 10;
    *minor = 0;
    *build = 0xF0000000u | 19045;
}

} // namespace fake

TEST(SysVersion, FallsBackStepByStep) {
    struct Case {
        const char* fault;
        bool rtl, rtl284, rtl276, ex284, ex276, numbers;
        std::vector<DWORD> rtlSizes, exSizes;
        DWORD major, minor, build;
        uint8_t productType;
        OsVersionCode code;
    };
    const Case cases[] = {
        {"RtlGetVersion's record not taken as final",
         true,
         true,
         false,
         true,
         true,
         true,
         {284},
         {},
         6,
         1,
         7601,
         VER_NT_WORKSTATION,
         OS_VERSION_WIN7},
        {"RtlGetVersion not asked again with the short record",
         true,
         false,
         true,
         true,
         true,
         true,
         {284, 276},
         {},
         6,
         1,
         7601,
         0,
         OS_VERSION_SERVER2008R2},
        {"GetVersionExW's numbers not replaced by ntdll's",
         false,
         false,
         false,
         true,
         true,
         true,
         {},
         {284},
         10,
         0,
         19045,
         VER_NT_SERVER,
         OS_VERSION_SERVER10},
        {"a failed RtlGetVersion not followed by GetVersionExW",
         true,
         false,
         false,
         true,
         true,
         true,
         {284, 276},
         {284},
         10,
         0,
         19045,
         VER_NT_SERVER,
         OS_VERSION_SERVER10},
        {"GetVersionExW not asked again with the short record",
         false,
         false,
         false,
         false,
         true,
         true,
         {},
         {284, 276},
         10,
         0,
         19045,
         0,
         OS_VERSION_SERVER10},
        {"no workstation type when both GetVersionExW calls failed",
         false,
         false,
         false,
         false,
         false,
         true,
         {},
         {284, 276},
         10,
         0,
         19045,
         VER_NT_WORKSTATION,
         OS_VERSION_WIN10},
        {"without ntdll's numbers GetVersionExW's not kept",
         false,
         false,
         false,
         true,
         true,
         false,
         {},
         {284},
         6,
         2,
         9200,
         VER_NT_SERVER,
         OS_VERSION_SERVER2012},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        fake::g_version = {};
        fake::g_version.rtl284 = c.rtl284;
        fake::g_version.rtl276 = c.rtl276;
        fake::g_version.ex284 = c.ex284;
        fake::g_version.ex276 = c.ex276;
        const SysVersionSources sources = {c.rtl ? fake::RtlGetVersion : nullptr,
                                           fake::GetVersionEx,
                                           c.numbers ? fake::NtVersionNumbers : nullptr};
        OSVERSIONINFOEXW record = {};
        SysGetVersionInfoFrom(sources, &record);
        EXPECT_EQ(fake::g_version.rtlSizes, c.rtlSizes);
        EXPECT_EQ(fake::g_version.exSizes, c.exSizes);
        EXPECT_EQ(record.dwMajorVersion, c.major);
        EXPECT_EQ(record.dwMinorVersion, c.minor);
        EXPECT_EQ(record.dwBuildNumber, c.build); // the flag bits cut off
        EXPECT_EQ(record.wProductType, c.productType);
        EXPECT_EQ(SysVersionCodeFrom(record.dwMajorVersion, record.dwMinorVersion,
                                     record.dwBuildNumber, VER_PLATFORM_WIN32_NT,
                                     record.wProductType),
                  c.code);
        EXPECT_EQ(SysRtlGetVersionFrom(sources, &record), c.rtl && (c.rtl284 || c.rtl276) ? 1 : 0);
    }
}

namespace fake {

struct Clock {
    bool frequencyWorks = true;
    int64_t frequency = 10000000;
    int64_t counter = 0;
    int frequencyCalls = 0, counterCalls = 0, tickCalls = 0;
} g_clock;

uint64_t WINAPI TickCount64() { return 0x123456789ull; }
BOOL WINAPI CounterFrequency(LARGE_INTEGER* f) {
    ++g_clock.frequencyCalls;
    f->QuadPart = g_clock.frequency;
    return g_clock.frequencyWorks;
}
BOOL WINAPI Counter(LARGE_INTEGER* c) {
    ++g_clock.counterCalls;
    c->QuadPart = g_clock.counter;
    return TRUE;
}
DWORD WINAPI TickCount() {
    ++g_clock.tickCalls;
    return 4242;
}

} // namespace fake

TEST(SysClock, FallsBackToTheCounterThenTheTick) {
    SysClockSources sources = {fake::TickCount64, fake::CounterFrequency, fake::Counter,
                               fake::TickCount};
    uint64_t cached = 0;
    fake::g_clock = {};
    EXPECT_EQ(SysGetMillisecondsFrom(sources, &cached), 0x123456789ull);
    EXPECT_EQ(fake::g_clock.frequencyCalls + fake::g_clock.counterCalls + fake::g_clock.tickCalls,
              0);

    // Without GetTickCount64: the counter, its frequency asked once and kept.
    sources.tickCount64 = nullptr;
    fake::g_clock.counter = 25000000 + 9999; // 2.5009999 s
    EXPECT_EQ(SysGetMillisecondsFrom(sources, &cached), 2500u);
    EXPECT_EQ(cached, 10000000u);
    fake::g_clock.frequencyWorks = false;
    fake::g_clock.counter = 30000000;
    EXPECT_EQ(SysGetMillisecondsFrom(sources, &cached), 3000u);
    EXPECT_EQ(fake::g_clock.frequencyCalls, 1);
    EXPECT_EQ(fake::g_clock.tickCalls, 0);

    // No counter frequency (failed, or 0): the 32-bit tick, asked for again
    // next time.
    for (bool works : {false, true}) {
        SCOPED_TRACE(works ? "frequency 0" : "frequency failed");
        fake::g_clock = {};
        fake::g_clock.frequencyWorks = works;
        fake::g_clock.frequency = works ? 0 : 10000000;
        cached = 0;
        EXPECT_EQ(SysGetMillisecondsFrom(sources, &cached), 4242u);
        EXPECT_EQ(SysGetMillisecondsFrom(sources, &cached), 4242u);
        EXPECT_EQ(cached, 0u);
        EXPECT_EQ(fake::g_clock.frequencyCalls, 2);
        EXPECT_EQ(fake::g_clock.counterCalls, 0);
    }
}

namespace fake {

struct Console {
    int serviceState = 0;
    const char* account = "alice";
    DWORD console = 1;
    bool userWorks = true;
    const char* user = "bob";
    bool ownWorks = true;
    DWORD own = 2;
    int serviceCalls = 0, accountCalls = 0, userCalls = 0, frees = 0;
    DWORD askedSession = 0xEEEEEEEEu;
    char text[32] = {};
} g_console;

int ServiceContext() {
    ++g_console.serviceCalls;
    return g_console.serviceState;
}
const char* AccountName() {
    ++g_console.accountCalls;
    return g_console.account;
}
DWORD WINAPI ActiveConsoleSession() { return g_console.console; }
BOOL WINAPI SessionUserName(HANDLE, DWORD session, WTS_INFO_CLASS what, LPSTR* text, DWORD* bytes) {
    ++g_console.userCalls;
    g_console.askedSession = session;
    if (!g_console.userWorks || what != WTSUserName) return FALSE;
    StrCopyA(g_console.text, sizeof g_console.text, g_console.user);
    *text = g_console.text;
    *bytes = static_cast<DWORD>(std::strlen(g_console.text) + 1);
    return TRUE;
}
void WINAPI FreeText(PVOID text) {
    if (text == g_console.text) ++g_console.frees;
}
BOOL WINAPI OwnSession(DWORD processId, DWORD* session) {
    if (processId != GetCurrentProcessId() || !g_console.ownWorks) return FALSE;
    *session = g_console.own;
    return TRUE;
}

} // namespace fake

TEST(SysSession, ConsoleSessionUserFromWhatTheSystemTells) {
    struct Case {
        const char* fault;
        fake::Console setup;
        bool consoleFunction;
        int cachedState;
        int expected;
        int serviceCalls, userCalls;
        int keptState;
    };
    auto with = [](auto change) {
        fake::Console c;
        change(c);
        return c;
    };
    const Case cases[] = {
        {"another user's console not told", fake::Console(), true, 2, 0, 1, 1, 0},
        {"the kept service state asked again", fake::Console(), true, 0, 0, 0, 1, 0},
        {"a service not answered 1 at once", with([](fake::Console& c) { c.serviceState = 1; }),
         true, 2, 1, 1, 0, 1},
        {"an undetermined state kept", with([](fake::Console& c) { c.serviceState = 2; }), true, 2,
         0, 1, 1, 2},
        {"the console's own session not recognised", with([](fake::Console& c) { c.console = 2; }),
         true, 0, 1, 0, 1, 0},
        {"the same user in other letters not recognised",
         with([](fake::Console& c) { c.user = "ALICE"; }), true, 0, 1, 0, 1, 0},
        {"a system without the console function", fake::Console(), false, 0, 1, 0, 0, 0},
        {"no console session, and its user asked for",
         with([](fake::Console& c) { c.console = 0xFFFFFFFFu; }), true, 0, 1, 0, 0, 0},
        {"an unknown console user", with([](fake::Console& c) { c.userWorks = false; }), true, 0, 1,
         0, 1, 0},
        {"nobody on the console", with([](fake::Console& c) { c.user = ""; }), true, 0, 1, 0, 1, 0},
        {"an unknown own session", with([](fake::Console& c) { c.ownWorks = false; }), true, 0, 1,
         0, 1, 0},
        {"an unknown account", with([](fake::Console& c) { c.account = nullptr; }), true, 0, 1, 0,
         1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        fake::g_console = c.setup;
        const SysConsoleSources sources = {
            fake::ServiceContext,
            fake::AccountName,
            c.consoleFunction ? fake::ActiveConsoleSession : nullptr,
            fake::SessionUserName,
            fake::FreeText,
            fake::OwnSession,
        };
        int state = c.cachedState;
        EXPECT_EQ(SysIsConsoleSessionUserFrom(sources, &state), c.expected);
        EXPECT_EQ(state, c.keptState);
        EXPECT_EQ(fake::g_console.serviceCalls, c.serviceCalls);
        EXPECT_EQ(fake::g_console.userCalls, c.userCalls);
        if (c.userCalls) {
            EXPECT_EQ(fake::g_console.askedSession, c.setup.console);
        }
        // The user's text is freed exactly when it was handed out.
        EXPECT_EQ(fake::g_console.frees, c.userCalls && c.setup.userWorks ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------
// Service, session, account

TEST(SysSession, ATestProgramIsNoServiceAndNotRemote) {
    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    ASSERT_NE(session, 0u) << "the test program runs in a user session";

    const char* account = SysGetAccountName();
    ASSERT_NE(account, nullptr);
    char user[256];
    DWORD userLength = sizeof(user);
    ASSERT_TRUE(GetUserNameA(user, &userLength));
    EXPECT_STREQ(account, user);
    EXPECT_EQ(SysGetAccountName(), account); // cached

    EXPECT_EQ(SysGetServiceContext(nullptr), 0);
    EXPECT_EQ(SysIsRemoteSession(), 0);
    // The console session is this user's own.
    EXPECT_EQ(SysIsConsoleSessionUser(), 1);
}

TEST(SysSession, ServiceAccountNamesGiven) {
    const struct {
        const char* name;
        int expected;
    } cases[] = {
        {"SYSTEM", 1}, {"local service", 1}, {"Network Service", 1}, {"root", 0}, {"SYSTEM32", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SysGetServiceContext(c.name), c.expected) << c.name;
}

// ---------------------------------------------------------------------------
// Program folder

TEST(SysExeDirectory, IsTheProgramsFolderWithItsSeparator) {
    EXPECT_EQ(SysGetExeDirectory(nullptr), RESULT_INVALID_ARGUMENT);
    char folder[MAX_PATH];
    ASSERT_EQ(SysGetExeDirectory(folder), RESULT_OK);
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    ASSERT_GT(n, 0u);
    const std::string full(path, n);
    const std::string dir(folder);
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '\\');
    EXPECT_EQ(full.rfind(dir, 0), 0u);
    EXPECT_EQ(full.find('\\', dir.size()), std::string::npos); // only the file name is left
}

TEST(SysExeDirectory, APathLongerThanTheBufferIsAnError) {
    // A copy of this program in a folder whose path passes 260 characters: the
    // module name comes back cut (and, here, without its NUL).
    const std::wstring root =
        L"\\\\?\\" + TempFolder() + L"kt_long_exe_" + std::to_wstring(GetCurrentProcessId());
    RemoveTree(root); // left by an earlier run that stopped halfway
    struct Cleanup {
        const std::wstring& root;
        ~Cleanup() { RemoveTree(root); }
    } cleanup{root};
    std::wstring folder = root;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
    for (int i = 0; i < 4; ++i) {
        folder += L"\\" + std::wstring(60, static_cast<wchar_t>(L'a' + i));
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
    }
    const std::wstring copy = folder + L"\\child.exe";
    ASSERT_TRUE(CopyFileW(OwnPath().c_str(), copy.c_str(), FALSE)) << GetLastError();
    ASSERT_GT(copy.size() - 4, static_cast<size_t>(MAX_PATH));

    const std::string report = RunWineChild(L"-", copy.substr(4));
    EXPECT_EQ(ReportValue(report, "folderRc"), std::to_string(ERROR_INSUFFICIENT_BUFFER)) << report;
    EXPECT_EQ(ReportValue(report, "untouched"), "1") << report;
}

// ---------------------------------------------------------------------------
// Temporary slot file

class SlotFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = "kt-slot-" + std::to_string(GetCurrentProcessId());
        char path[MAX_PATH];
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        ASSERT_EQ(SysSlotFilePath(temp, name_.c_str(), path, MAX_PATH), 1);
        path_ = path;
        DeleteFileA(path_.c_str());
    }
    void TearDown() override { DeleteFileA(path_.c_str()); }

    std::string name_, path_;
};

TEST_F(SlotFileTest, SlotsAreKeptApart) {
    const uint32_t seven = 7, nine = 9;
    ASSERT_EQ(SysWriteTempSlot(name_.c_str(), 1, &seven, 4), RESULT_OK);
    ASSERT_EQ(SysWriteTempSlot(name_.c_str(), 2, &nine, 4), RESULT_OK);

    uint32_t value = 0, size = 4;
    ASSERT_EQ(SysReadTempSlot(name_.c_str(), 1, &value, &size), RESULT_OK);
    EXPECT_EQ(value, 7u); // writing slot 2 kept slot 1
    EXPECT_EQ(size, 4u);
    ASSERT_EQ(SysReadTempSlot(name_.c_str(), 2, &value, &size), RESULT_OK);
    EXPECT_EQ(value, 9u);

    // 512 bytes at temp + hex of the name + ".bin", zero but for the slots.
    void* block = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(FileReadAllA(path_.c_str(), &block, &length), RESULT_OK);
    ASSERT_EQ(length, 512u);
    const uint8_t* bytes = static_cast<uint8_t*>(block);
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(bytes[4], 9);
    for (uint32_t i = 8; i < 512; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    MemFree(&block);

    uint8_t big[8];
    std::memset(big, kSentinel, sizeof(big));
    size = 3;
    EXPECT_EQ(SysReadTempSlot(name_.c_str(), 1, big, &size), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(big[0], kSentinel);
}

TEST_F(SlotFileTest, RefusedWritesWriteNothing) {
    const uint8_t value[4] = {1, 2, 3, 4};
    const std::string tooLong(130, 'n');
    // Names that fit the hex text but not the path after the temp folder.
    char temp[MAX_PATH];
    const size_t folderLength = GetTempPathA(MAX_PATH, temp);
    const std::string pathTooLong((MAX_PATH - folderLength - 4) / 2 + 1, 'n');
    const struct {
        const char* name;
        uint32_t slot;
        const void* value;
        uint32_t size;
        const char* fault;
    } cases[] = {
        {name_.c_str(), 1, value, 3, "a value shorter than 4 bytes would be read past its end"},
        {name_.c_str(), 1, value, 0, "size 0"},
        {name_.c_str(), 0, value, 4, "slot 0 would change nothing and report success"},
        {name_.c_str(), 3, value, 4, "slot 3"},
        {name_.c_str(), 1, nullptr, 4, "no value"},
        {"", 1, value, 4, "empty name"},
        {nullptr, 1, value, 4, "null name"},
        {tooLong.c_str(), 1, value, 4, "a name whose hex does not fit"},
        {pathTooLong.c_str(), 1, value, 4, "a path that would be cut"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SysWriteTempSlot(c.name, c.slot, c.value, c.size), RESULT_INVALID_ARGUMENT)
            << c.fault;
        EXPECT_EQ(FileExistsA(path_.c_str()), 0) << c.fault;
    }
}

TEST_F(SlotFileTest, ReadFailures) {
    uint32_t value = 0xDEADBEEF, size = 4;
    EXPECT_EQ(SysReadTempSlot(name_.c_str(), 1, &value, &size), RESULT_OPEN_FAILED);
    const uint32_t one = 1;
    ASSERT_EQ(SysWriteTempSlot(name_.c_str(), 1, &one, 4), RESULT_OK);
    // A slot other than 1 or 2 would leave the output unwritten.
    EXPECT_EQ(SysReadTempSlot(name_.c_str(), 3, &value, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(value, 0xDEADBEEFu);
    EXPECT_EQ(SysReadTempSlot(name_.c_str(), 1, nullptr, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(SysReadTempSlot(name_.c_str(), 1, &value, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(SysReadTempSlot("", 1, &value, &size), RESULT_INVALID_ARGUMENT);
}

// ---------------------------------------------------------------------------
// Authenticated Users

void ExpectAuthUsersDacl(PSECURITY_DESCRIPTOR descriptor, PACL* daclOut) {
    BOOL present = FALSE, defaulted = TRUE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present);
    ASSERT_NE(dacl, nullptr);
    EXPECT_FALSE(defaulted);
    EXPECT_EQ(dacl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(allowed->Mask, static_cast<DWORD>(GENERIC_ALL));
    char* sidText = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidA(&allowed->SidStart, &sidText));
    EXPECT_STREQ(sidText, "S-1-5-11");
    LocalFree(sidText);
    *daclOut = dacl;
}

TEST(SysSecurity, AuthUsersDescriptor) {
    EXPECT_EQ(SysBuildAuthUsersDescriptor(nullptr), RESULT_INVALID_ARGUMENT);
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_EQ(SysBuildAuthUsersDescriptor(&descriptor), RESULT_OK);
    EXPECT_TRUE(IsValidSecurityDescriptor(&descriptor));
    PACL dacl = nullptr;
    ExpectAuthUsersDacl(&descriptor, &dacl);
    HeapFree(GetProcessHeap(), 0, dacl);
}

TEST(SysSecurity, AuthUsersAttributes) {
    EXPECT_EQ(SysMakeAuthUsersAttributes(nullptr), nullptr);
    SECURITY_ATTRIBUTES attributes;
    std::memset(&attributes, kSentinel, sizeof(attributes));
    ASSERT_EQ(SysMakeAuthUsersAttributes(&attributes), &attributes);
    EXPECT_EQ(attributes.nLength, sizeof(SECURITY_ATTRIBUTES));
    EXPECT_TRUE(attributes.bInheritHandle);
    ASSERT_NE(attributes.lpSecurityDescriptor, nullptr);
    PACL dacl = nullptr;
    ExpectAuthUsersDacl(attributes.lpSecurityDescriptor, &dacl);

    // Usable for a kernel object.
    HANDLE event = CreateEventW(&attributes, TRUE, FALSE, nullptr);
    EXPECT_NE(event, nullptr);
    if (event) CloseHandle(event);
    HeapFree(GetProcessHeap(), 0, dacl);
    HeapFree(GetProcessHeap(), 0, attributes.lpSecurityDescriptor);
}

} // namespace
