// COM server registration with the system's regsvr32 and a local server's
// own switches, judged by the registry mark the test servers write.
#include "installer/actions/file_ops.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <string>
#include <thread>

#include "installer/actions/file_ops_internal.h"
#include "installer/actions/file_ops_test_support.h"

using namespace fileact_test;

namespace {

// The regsvr32 that matches this 32-bit process (native: the 64-bit one).
std::wstring Regsvr32(bool native) {
    wchar_t folder[MAX_PATH];
    if (kt_test::IsWow64() && !native) {
        GetSystemWow64DirectoryW(folder, MAX_PATH);
    } else {
        GetSystemDirectoryW(folder, MAX_PATH);
    }
    return L"\"" + std::wstring(folder) + L"\\regsvr32.exe\"";
}

class ComServerTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        library_ = HelperPath(L"fileact_v2001.dll");
        ClearMark(L"fileact_v2001.dll");
        ClearMark(L"Server.EXE");
    }
    void TearDown() override {
        ClearMark(L"fileact_v2001.dll");
        ClearMark(L"Server.EXE");
        TempFolderTest::TearDown();
    }
    std::wstring library_;
};

TEST_F(ComServerTest, RegistersAndUnregistersALibrary) {
    ASSERT_EQ(RegisterComServer(library_.c_str(), 0), RESULT_OK);
    EXPECT_TRUE(HasMark(L"fileact_v2001.dll"));
    ASSERT_EQ(UnregisterComServer(library_.c_str(), 0), RESULT_OK);
    EXPECT_FALSE(HasMark(L"fileact_v2001.dll"));

    // The tool by its full path, every path quoted.
    wchar_t command[520] = {};
    ASSERT_EQ(ComRegistrationRun(library_.c_str(), 0, 1, 30000, command), RESULT_OK);
    EXPECT_EQ(std::wstring(command), Regsvr32(false) + L" /s \"" + library_ + L"\"");
    ASSERT_EQ(ComRegistrationRun(library_.c_str(), 0, 0, 30000, command), RESULT_OK);
    EXPECT_EQ(std::wstring(command), Regsvr32(false) + L" /u  /s \"" + library_ + L"\"");
    EXPECT_EQ(RunComRegistration(library_.c_str(), 0, 1), 1);
    EXPECT_TRUE(HasMark(L"fileact_v2001.dll"));

    const std::string narrow(library_.begin(), library_.end());
    EXPECT_EQ(UnregisterComServerA(narrow.c_str(), 0), RESULT_OK);
    EXPECT_FALSE(HasMark(L"fileact_v2001.dll"));
    EXPECT_EQ(RegisterComServerA(narrow.c_str(), 0), RESULT_OK);
    EXPECT_TRUE(HasMark(L"fileact_v2001.dll"));
}

TEST_F(ComServerTest, RegistersALocalServerWithItsOwnSwitches) {
    // ".EXE" in capitals is a program too.
    const std::wstring server = Path(L"Server.EXE");
    ASSERT_TRUE(CopyFileW(HelperPath(L"fileact_helper.exe").c_str(), server.c_str(), FALSE));
    wchar_t command[520] = {};
    ASSERT_EQ(ComRegistrationRun(server.c_str(), 0, 1, 30000, command), RESULT_OK);
    EXPECT_EQ(std::wstring(command), L"\"" + server + L"\" /regserver");
    EXPECT_TRUE(HasMark(L"Server.EXE"));
    ASSERT_EQ(ComRegistrationRun(server.c_str(), 1, 0, 30000, command), RESULT_OK);
    EXPECT_EQ(std::wstring(command), L"\"" + server + L"\" /unregserver");
    EXPECT_FALSE(HasMark(L"Server.EXE"));
    EXPECT_EQ(RegisterComServer(server.c_str(), 0), RESULT_OK);
    EXPECT_TRUE(HasMark(L"Server.EXE"));
}

TEST_F(ComServerTest, AFailedRegistrationIsAFailure) {
    const kt_test::ScopedVariable fail(L"KT_FILEACT_SERVER", L"fail");
    const std::wstring server = Path(L"Server.EXE");
    ASSERT_TRUE(CopyFileW(HelperPath(L"fileact_helper.exe").c_str(), server.c_str(), FALSE));
    struct Case {
        const char* fault;
        std::wstring path;
    };
    const Case cases[] = {
        {"a library whose registration failed reported success", library_},
        {"a local server that failed reported success", server},
        {"a missing library reported success", Path(L"missing.dll")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(RegisterComServer(c.path.c_str(), 0), RESULT_FAILED);
        SetLastError(0);
        EXPECT_EQ(RunComRegistration(c.path.c_str(), 0, 1), 0);
        EXPECT_EQ(GetLastError(), RESULT_FAILED);
    }
    EXPECT_FALSE(HasMark(L"fileact_v2001.dll"));
    EXPECT_FALSE(HasMark(L"Server.EXE"));
}

TEST_F(ComServerTest, AFailedUnregistrationIsNotAFailure) {
    // An uninstall must be able to delete a library that is already
    // unregistered or whose entry point refuses: only the start counts.
    const std::wstring server = Path(L"Server.EXE");
    ASSERT_TRUE(CopyFileW(HelperPath(L"fileact_helper.exe").c_str(), server.c_str(), FALSE));
    ASSERT_EQ(RegisterComServer(library_.c_str(), 0), RESULT_OK);
    const kt_test::ScopedVariable fail(L"KT_FILEACT_SERVER", L"fail");
    struct Case {
        const char* fault;
        std::wstring path;
    };
    const Case cases[] = {
        {"a library whose unregistration failed reported a failure", library_},
        {"a local server whose unregistration failed reported a failure", server},
        {"a library regsvr32 cannot load reported a failure", Path(L"missing.dll")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(UnregisterComServer(c.path.c_str(), 0), RESULT_OK);
        EXPECT_EQ(RunComRegistration(c.path.c_str(), 0, 0), 1);
    }
    // The refusing entry point left its registration in place.
    EXPECT_TRUE(HasMark(L"fileact_v2001.dll"));
    // A tool that cannot be started is still a failure.
    const std::wstring noTool = Path(L"missing.exe");
    EXPECT_EQ(UnregisterComServer(noTool.c_str(), 0), ERROR_FILE_NOT_FOUND);
}

TEST_F(ComServerTest, ARegistrationStillRunningAtTheLimitIsAFailure) {
    {
        const kt_test::ScopedVariable sleep(L"KT_FILEACT_SERVER", L"sleep");
        EXPECT_EQ(ComRegistrationRun(library_.c_str(), 0, 1, 100, nullptr), RESULT_TIMEOUT);
    }
    // The tool was left to finish: its mark arrives later.
    for (int i = 0; i < 500 && !HasMark(L"fileact_v2001.dll"); ++i)
        Sleep(20);
    EXPECT_TRUE(HasMark(L"fileact_v2001.dll"));

    // An unregistration past the wait is not a failure; it too is left to
    // finish, and takes the mark away later.
    {
        const kt_test::ScopedVariable sleep(L"KT_FILEACT_SERVER", L"sleep");
        EXPECT_EQ(ComRegistrationRun(library_.c_str(), 0, 0, 100, nullptr), RESULT_OK);
    }
    for (int i = 0; i < 500 && HasMark(L"fileact_v2001.dll"); ++i)
        Sleep(20);
    EXPECT_FALSE(HasMark(L"fileact_v2001.dll"));
}

TEST_F(ComServerTest, Refusals) {
    SetLastError(0);
    EXPECT_EQ(RunComRegistration(nullptr, 0, 1), 0);
    EXPECT_EQ(GetLastError(), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(RegisterComServer(nullptr, 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(UnregisterComServer(L"", 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(RegisterComServerA(nullptr, 0), RESULT_INVALID_ARGUMENT);
    // A quotation mark would end the quoted path and pass the rest as arguments.
    EXPECT_EQ(RegisterComServer(L"C:\\x.dll\" /i:evil \"y.dll", 0), RESULT_INVALID_ARGUMENT);

    // A command line that does not fit is not started cut short.
    const std::wstring longPath = L"C:\\" + std::wstring(500, L'a') + L".dll";
    wchar_t command[520] = {};
    EXPECT_EQ(ComRegistrationRun(longPath.c_str(), 0, 1, 30000, command),
              ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(RegisterComServer(longPath.c_str(), 0), ERROR_FILENAME_EXCED_RANGE);
    SetLastError(0);
    EXPECT_EQ(RunComRegistration(longPath.c_str(), 0, 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST_F(ComServerTest, TheNativeToolOn32BitWindowsIsAFailure) {
    if (kt_test::IsWow64()) GTEST_SKIP() << "32-bit Windows only";
    wchar_t command[520] = {L'#', 0};
    EXPECT_EQ(ComRegistrationRun(library_.c_str(), 1, 1, 30000, command), RESULT_FAILED);
    EXPECT_STREQ(command, L"#"); // nothing was started
    // Not success with a last error of 0.
    EXPECT_EQ(RegisterComServer(library_.c_str(), 1), RESULT_FAILED);
    EXPECT_FALSE(HasMark(L"fileact_v2001.dll"));
    // A local server has no tool to choose: the flag does not matter.
    const std::wstring server = Path(L"Server.EXE");
    ASSERT_TRUE(CopyFileW(HelperPath(L"fileact_helper.exe").c_str(), server.c_str(), FALSE));
    EXPECT_EQ(RegisterComServer(server.c_str(), 1), RESULT_OK);
}

// Whether a 64-bit regsvr32.exe that this process started is running.
bool OwnNativeRegsvr32Runs() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID != GetCurrentProcessId() ||
            lstrcmpiW(entry.szExeFile, L"regsvr32.exe") != 0) {
            continue;
        }
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process) continue;
        BOOL wow64 = TRUE;
        // On 64-bit Windows a process outside WOW64 is a 64-bit one.
        if (IsWow64Process(process, &wow64) && !wow64) found = true;
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}

TEST_F(ComServerTest, TheNativeToolUnderWow64IsThe64BitOne) {
    if (!kt_test::IsWow64()) GTEST_SKIP() << "64-bit Windows only";
    // The library waits two seconds in its entry point; meanwhile the tool
    // this process started is looked at: it must be a 64-bit process, which a
    // start through the redirected system folder could never give.
    for (int native : {1, 0}) {
        SCOPED_TRACE(native ? "native tool" : "the tool of this process");
        ClearMark(L"fileact_v2001.dll");
        const kt_test::ScopedVariable sleep(L"KT_FILEACT_SERVER", L"sleep");
        ResultCode rc = RESULT_FAILED;
        wchar_t command[520] = {};
        std::atomic<bool> done{false};
        std::thread run([&] {
            rc = ComRegistrationRun(library_.c_str(), native, 1, 30000, command);
            done = true;
        });
        // Looked at until the tool has ended (the registration waits for it).
        bool sawNative = false;
        while (!sawNative && !done) {
            sawNative = OwnNativeRegsvr32Runs();
            Sleep(10);
        }
        run.join();
        EXPECT_EQ(rc, RESULT_OK);
        EXPECT_EQ(sawNative, native == 1);
        EXPECT_EQ(std::wstring(command), Regsvr32(native == 1) + L" /s \"" + library_ + L"\"");
        // The 64-bit regsvr32 hands a 32-bit library on to the 32-bit one.
        EXPECT_TRUE(HasMark(L"fileact_v2001.dll"));
    }
}

} // namespace
