// Processes under Wine: programs started through the shell (the recorder
// shows how it was started), processes ended by path, by file name and by id
// (the sleeper, copied into folders of their own), the forced kill, the
// process list, the administrator test and the command-line helpers.
#include "installer/actions/process.h"
#include "installer/actions/process_internal.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/base/core.h"
#include "common/base/files.h"
#include "common/base/strings.h"
#include "installer/actions/process_test_support.h"

namespace {

using kt_test::ChildProcess;
using kt_test::RecordRun;
using kt_test::ScratchFolder;

// ---------------------------------------------------------------------------
// RunProgram

TEST(RunProgram, PassesParametersAndShowState) {
    ScratchFolder folder(L"run");
    struct Case {
        const wchar_t* parameters;
        int hidden;
        const char* expectedTail; // what the command line ends with
        const char* expectedShow;
    } cases[] = {
        // parameters reach the program after its own path
        {L"/a \"b c\"", 1, " /a \"b c\"", "show=0"},
        // null parameters: none
        {nullptr, 1, "kt_recorder.exe\"", "show=0"},
        // shown normally when not hidden
        {L"x", 0, " x", "show=1"},
    };
    for (const Case& c : cases) {
        RecordRun record(folder.Path() + L"\\record.txt");
        ASSERT_EQ(RunProgram(kt_test::HelperPath(L"kt_recorder.exe").c_str(), c.parameters,
                             c.hidden, RUN_WAIT_FOREVER),
                  RESULT_OK);
        // Waited for: the record is there as soon as the call returns.
        const std::string text = record.ReadNow();
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.find(c.expectedShow), std::string::npos) << text;
        const std::string cmd = RecordRun::Line(text, "cmd=");
        ASSERT_GE(cmd.size(), strlen(c.expectedTail)) << text;
        EXPECT_EQ(cmd.substr(cmd.size() - strlen(c.expectedTail)), c.expectedTail) << text;
    }
}

TEST(RunProgram, NoWaitReturnsWhileTheProgramRuns) {
    ScratchFolder folder(L"nowait");
    RecordRun record(folder.Path() + L"\\record.txt");
    kt_test::Gate gate;
    ASSERT_EQ(RunProgram(kt_test::HelperPath(L"kt_recorder.exe").c_str(), nullptr, 1, 0),
              RESULT_OK);
    // The recorder waits for the gate before writing, so a call that waited
    // would not have come back.
    EXPECT_EQ(FileExistsW(record.Path().c_str()), 0);
    gate.Open();
    EXPECT_FALSE(record.Await().empty());
}

TEST(RunProgram, ProgramPathWithBlanks) {
    ScratchFolder folder(L"blank dir");
    const std::wstring copy = folder.Path() + L"\\kt recorder copy.exe";
    ASSERT_TRUE(CopyFileW(kt_test::HelperPath(L"kt_recorder.exe").c_str(), copy.c_str(), FALSE));
    RecordRun record(folder.Path() + L"\\record.txt");
    ASSERT_EQ(RunProgram(copy.c_str(), L"p", 1, RUN_WAIT_FOREVER), RESULT_OK);
    EXPECT_NE(record.ReadNow().find("kt recorder copy.exe"), std::string::npos);
}

TEST(RunProgram, Failures) {
    ScratchFolder folder(L"fail");
    const std::wstring missing = folder.Path() + L"\\missing.exe";
    // A file that does not exist gives the shell's Windows error.
    EXPECT_EQ(RunProgram(missing.c_str(), nullptr, 1, RUN_WAIT_FOREVER),
              static_cast<ResultCode>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RunProgram(nullptr, nullptr, 1, 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(RunProgram(L"", nullptr, 1, 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(RunProgramA(nullptr, nullptr, 1, 0), RESULT_INVALID_ARGUMENT);
}

TEST(RunProgram, AnsiTwin) {
    ScratchFolder folder(L"ansi");
    RecordRun record(folder.Path() + L"\\record.txt");
    const std::wstring wide = kt_test::HelperPath(L"kt_recorder.exe");
    const std::string path(wide.begin(), wide.end()); // the build path is ASCII
    ASSERT_EQ(RunProgramA(path.c_str(), "--ansi", 1, RUN_WAIT_FOREVER), RESULT_OK);
    EXPECT_NE(record.ReadNow().find(" --ansi"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Ending processes

// Two copies of the sleeper in folders of their own, both running.
class EndByName : public ::testing::Test {
protected:
    void SetUp() override {
        first_ = folderA_.Path() + L"\\kt_sleeper.exe";
        second_ = folderB_.Path() + L"\\kt_sleeper.exe";
        ASSERT_TRUE(
            CopyFileW(kt_test::HelperPath(L"kt_sleeper.exe").c_str(), first_.c_str(), FALSE));
        ASSERT_TRUE(
            CopyFileW(kt_test::HelperPath(L"kt_sleeper.exe").c_str(), second_.c_str(), FALSE));
        ASSERT_TRUE(a_.Start(first_, L"120"));
        ASSERT_TRUE(b_.Start(second_, L"120"));
    }

    ScratchFolder folderA_{L"endA"};
    ScratchFolder folderB_{L"endB"};
    std::wstring first_, second_;
    ChildProcess a_, b_;
};

TEST_F(EndByName, FullPathEndsOnlyThatFile) {
    std::wstring upper = first_;
    CharUpperW(&upper[0]);
    // The path compares without regard to case.
    ASSERT_EQ(EndProcessesByName(upper.c_str()), RESULT_OK);
    EXPECT_TRUE(a_.AwaitEnd());
    EXPECT_EQ(a_.ExitCode(), 0u);
    EXPECT_TRUE(b_.IsRunning());
}

TEST_F(EndByName, BareFileNameEndsEveryCopy) {
    ASSERT_EQ(EndProcessesByName(L"KT_SLEEPER.exe"), RESULT_OK);
    EXPECT_TRUE(a_.AwaitEnd());
    EXPECT_TRUE(b_.AwaitEnd());
}

TEST_F(EndByName, TextsThatMatchNothing) {
    ScratchFolder other(L"endOther");
    const std::wstring otherPath = other.Path() + L"\\kt_sleeper.exe";
    const std::wstring trailing = first_ + L"\\";
    const wchar_t* texts[] = {
        L"kernel32.dll",       // a library is no process's image
        otherPath.c_str(),     // the same file name in another folder
        trailing.c_str(),      // a path with a trailing "\" is a folder, not a bare name
        L"kt_sleeper",         // a name is compared whole
        L"Z:\\kt_sleeper.exe", // a folder part never matches a bare file name
    };
    for (const wchar_t* text : texts)
        EXPECT_EQ(EndProcessesByName(text), RESULT_OK);
    EXPECT_TRUE(a_.IsRunning());
    EXPECT_TRUE(b_.IsRunning());
}

TEST_F(EndByName, AnsiTwin) {
    const std::string path(first_.begin(), first_.end());
    ASSERT_EQ(EndProcessesByNameA(path.c_str()), RESULT_OK);
    EXPECT_TRUE(a_.AwaitEnd());
    EXPECT_TRUE(b_.IsRunning());
}

TEST(EndProcessesByName, RefusesEmptyTextsAndSparesItself) {
    EXPECT_EQ(EndProcessesByName(nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(EndProcessesByName(L""), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(EndProcessesByNameA(""), RESULT_INVALID_ARGUMENT);
    // The program's own file, by path and by name: nothing ends (this test
    // would not go on otherwise).
    const std::wstring self = kt_test::OwnPath();
    EXPECT_EQ(EndProcessesByName(self.c_str()), RESULT_OK);
    EXPECT_EQ(EndProcessesByName(L"installer_actions_tests.exe"), RESULT_OK);
}

// A 64-bit process, whose image path only QueryFullProcessImageNameW can
// read from this 32-bit process.
TEST(EndProcessesByName, SixtyFourBitProcessByPath) {
    if (!kt_test::IsWow64()) GTEST_SKIP() << "needs 64-bit Windows (a win64 prefix)";
    ChildProcess finder;
    // find.exe of the 64-bit system folder waits for its input, which stays
    // open while the test holds the pipe.
    ASSERT_TRUE(finder.StartNativeWithOpenInput(L"find.exe", L"\"x\""));
    // The 32-bit program of that name lies in another folder: not this one.
    wchar_t windows[MAX_PATH];
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring wow = std::wstring(windows) + L"\\SysWOW64\\find.exe";
    ASSERT_EQ(EndProcessesByName(wow.c_str()), RESULT_OK);
    EXPECT_TRUE(finder.IsRunning());
    const std::wstring path = kt_test::NativeSystemPath(L"find.exe");
    ASSERT_EQ(EndProcessesByName(path.c_str()), RESULT_OK);
    EXPECT_TRUE(finder.AwaitEnd());
}

TEST(EndProcess, EndsByIdButNeverItself) {
    ChildProcess sleeper;
    ASSERT_TRUE(sleeper.Start(kt_test::HelperPath(L"kt_sleeper.exe"), L"120"));
    EXPECT_EQ(EndProcess(sleeper.Id()), 1);
    EXPECT_TRUE(sleeper.AwaitEnd());
    EXPECT_EQ(EndProcess(GetCurrentProcessId()), 0);
    // An id that no process has cannot be opened.
    EXPECT_EQ(EndProcess(0xFFFFFFF0u), 0);
}

BOOL WINAPI LeaveRunning(HANDLE, UINT) { return TRUE; }

// A process that outlives ten terminations is handed to taskkill.exe by id,
// while its handle is still held.
TEST(EndProcess, ForcedKillAfterTenRounds) {
    ChildProcess sleeper;
    ASSERT_TRUE(sleeper.Start(kt_test::HelperPath(L"kt_sleeper.exe"), L"120"));
    g_terminateProcess = LeaveRunning;
    const int ended = EndProcess(sleeper.Id());
    g_terminateProcess = TerminateProcess;
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(sleeper.AwaitEnd());
}

TEST(ListProcessIds, GrowsUntilEveryProcessIsListed) {
    ChildProcess sleeper;
    ASSERT_TRUE(sleeper.Start(kt_test::HelperPath(L"kt_sleeper.exe"), L"120"));
    std::vector<DWORD> ids;
    // Room for one id at first: the list must grow to hold them all.
    ASSERT_EQ(ListProcessIds(1, &ids), RESULT_OK);
    EXPECT_GE(ids.size(), 2u);
    EXPECT_NE(std::find(ids.begin(), ids.end(), GetCurrentProcessId()), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), sleeper.Id()), ids.end());
    EXPECT_EQ(ListProcessIds(1, nullptr), RESULT_INVALID_ARGUMENT);
}

TEST(FindProcessWindow, FindsTheWindowOfTheProcess) {
    ChildProcess sleeper;
    ASSERT_TRUE(sleeper.Start(kt_test::HelperPath(L"kt_sleeper.exe"), L"120 --window"));
    HWND window = nullptr;
    for (int i = 0; i < 200 && !window && sleeper.IsRunning(); ++i) {
        window = FindProcessWindow(sleeper.Id());
        if (!window) Sleep(50);
    }
    if (!window && !sleeper.IsRunning()) GTEST_SKIP() << "no window can be made here (no display)";
    ASSERT_NE(window, nullptr);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    EXPECT_EQ(owner, sleeper.Id());
    // The sleeper ignores WM_CLOSE: termination ends it.
    EXPECT_EQ(EndProcess(sleeper.Id()), 1);
    EXPECT_TRUE(sleeper.AwaitEnd());
    EXPECT_EQ(FindProcessWindow(sleeper.Id()), nullptr);
}

// ---------------------------------------------------------------------------
// Administrator test and privileges

TEST(IsUserAdmin, AdministratorUnderWine) {
    // Wine gives every process an administrator's token.
    EXPECT_EQ(IsUserAdmin(), 1);
}

// A token that holds Administrators for deny only, as the filtered token of
// an administrator without elevation does, fails the check.
TEST(IsUserAdmin, FilteredTokenFails) {
    HANDLE process = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &process));
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins));
    SID_AND_ATTRIBUTES disable = {admins, 0};
    HANDLE restricted = nullptr;
    const BOOL made =
        CreateRestrictedToken(process, 0, 1, &disable, 0, nullptr, 0, nullptr, &restricted);
    HANDLE filtered = nullptr;
    HANDLE full = nullptr;
    if (made) DuplicateToken(restricted, SecurityImpersonation, &filtered);
    DuplicateToken(process, SecurityImpersonation, &full);
    FreeSid(admins);
    CloseHandle(process);
    if (!filtered) {
        if (restricted) CloseHandle(restricted);
        if (full) CloseHandle(full);
        GTEST_SKIP() << "the system cannot make a filtered token";
    }
    EXPECT_EQ(TokenPassesAdminCheck(full), 1);
    EXPECT_EQ(TokenPassesAdminCheck(filtered), 0);
    EXPECT_EQ(TokenPassesAdminCheck(nullptr), 0);
    CloseHandle(filtered);
    CloseHandle(full);
    CloseHandle(restricted);
}

TEST(SetPrivilege, EnablesAHeldPrivilegeOnly) {
    EXPECT_EQ(SetPrivilege(L"SeDebugPrivilege", 1), 1);
    EXPECT_EQ(SetPrivilege(L"SeNoSuchPrivilege", 1), 0);
    EXPECT_EQ(SetPrivilege(nullptr, 1), 0);
}

// ---------------------------------------------------------------------------
// System tools and quoting

TEST(BuildSystemToolPath, FullPathsInTheSystemFolders) {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    wchar_t windows[MAX_PATH];
    GetSystemWindowsDirectoryW(windows, MAX_PATH);

    wchar_t out[MAX_PATH];
    ASSERT_EQ(BuildSystemToolPath(L"taskkill.exe", out, MAX_PATH), RESULT_OK);
    EXPECT_EQ(std::wstring(out), std::wstring(system) + L"\\taskkill.exe");
    ASSERT_EQ(BuildWindowsToolPath(L"regedit.exe", out, MAX_PATH), RESULT_OK);
    EXPECT_EQ(std::wstring(out), std::wstring(windows) + L"\\regedit.exe");

    // Too small by one unit: an error, and out untouched.
    const uint32_t exact = StrLengthW(system) + 1 + 12 + 1;
    wmemset(out, L'#', MAX_PATH);
    EXPECT_EQ(BuildSystemToolPath(L"taskkill.exe", out, exact - 1),
              static_cast<ResultCode>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(out[0], L'#');
    EXPECT_EQ(BuildSystemToolPath(L"taskkill.exe", out, exact), RESULT_OK);
    EXPECT_EQ(BuildSystemToolPath(L"", out, MAX_PATH), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(BuildSystemToolPath(L"x", nullptr, MAX_PATH), RESULT_INVALID_ARGUMENT);
}

TEST(AppendQuotedPath, Table) {
    struct Case {
        const wchar_t* start;
        const wchar_t* path;
        uint32_t capacity;
        ResultCode rc;
        const wchar_t* result; // dst afterwards
    } cases[] = {
        // blanks stay inside the marks
        {L" /s ", L"C:\\a b\\c.reg", 64, RESULT_OK, L" /s \"C:\\a b\\c.reg\""},
        // a trailing backslash is doubled, or it would escape the closing mark
        {L"", L"C:\\dir\\", 64, RESULT_OK, L"\"C:\\dir\\\\\""},
        // a mark in the path could end the quoting early: refused
        {L"x ", L"C:\\a\" /evil", 64, RESULT_INVALID_ARGUMENT, L"x "},
        {L"", L"", 64, RESULT_INVALID_ARGUMENT, L""},
        // exact fit: "ab" and the NUL in 5 units
        {L"", L"ab", 5, RESULT_OK, L"\"ab\""},
        // one unit short: refused whole, never cut
        {L"", L"ab", 4, static_cast<ResultCode>(ERROR_FILENAME_EXCED_RANGE), L""},
    };
    for (const Case& c : cases) {
        wchar_t buf[64];
        StrCopyW(buf, 64, c.start);
        EXPECT_EQ(AppendQuotedPath(buf, c.capacity, c.path), c.rc) << c.path;
        EXPECT_EQ(std::wstring(buf), std::wstring(c.result)) << c.path;
    }
    EXPECT_EQ(AppendQuotedPath(nullptr, 4, L"a"), RESULT_INVALID_ARGUMENT);
}

} // namespace
