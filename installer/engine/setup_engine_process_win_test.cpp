// The setup engine across processes, with the probe program built beside
// this test program: the hand-over from an uninstall program to a temporary
// copy that deletes itself, the self-deletion of a direct uninstall run only
// after its group succeeded (also from a folder with '&' and spaces), and a
// second instance refused while the first holds the mutex.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "installer/engine/setup_engine.h"
#include "installer/engine/setup_engine_test_support.h"

namespace {

using engine_test::Exists;
using engine_test::MakeScript;
using engine_test::ReadText;
using engine_test::ScopedEnv;
using engine_test::WriteText;

std::wstring ProbePath() { return kt_test::HelperPath(L"engine_probe.exe"); }

// Starts command without waiting; *process receives its handle.
bool Start(const std::wstring& command, HANDLE* process) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return false;
    }
    CloseHandle(info.hThread);
    *process = info.hProcess;
    return true;
}

// Runs command and waits for its end: true when it started.
bool RunProbe(const std::wstring& command) { return fileact_test::RunAndWait(command) >= 0; }

// Waits up to seconds for done().
template <class Done> bool WaitFor(Done done, int seconds) {
    for (int i = 0; i < seconds * 10 && !done(); ++i)
        Sleep(100);
    return done();
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class EngineProcessTest : public fileact_test::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        ASSERT_TRUE(Exists(ProbePath()));
    }
    // A copy of the probe at path (folders made as needed).
    void PlaceProbe(const std::wstring& path) {
        const std::wstring folder = path.substr(0, path.rfind(L'\\'));
        CreateDirectoryW(folder.c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(ProbePath().c_str(), path.c_str(), FALSE)) << GetLastError();
    }
};

TEST_F(EngineProcessTest, UninstallProgramHandsOverToACopyThatDeletesItself) {
    // Files with the names a time-seeded scheme would pick around now belong
    // to someone else: the hand-over neither replaces nor deletes them.
    DualText temp;
    ASSERT_EQ(SetupEngine::GetTempFolder(&temp), 1);
    std::vector<std::wstring> planted;
    for (const std::wstring& file : engine_test::OldSchemeNames(L"Uninstallation_%08X.exe")) {
        if (Exists(file)) continue;
        WriteText(file, "someone else's");
        planted.push_back(file);
    }

    const std::wstring program = Path(L"MyUninstall.exe");
    PlaceProbe(program);
    const std::wstring report = Path(L"report.txt");
    ScopedEnv out(L"KT_PROBE_OUT", report);
    ASSERT_TRUE(RunProbe(L"\"" + program + L"\" /S"));

    std::string text = ReadText(report);
    EXPECT_TRUE(Contains(text, "parse=1 relaunched=1 mode=3 silent=1 copy=0")) << text;
    const size_t at = text.find("handed=");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string copy = text.substr(at + 7, text.find('\n', at) - at - 7);
    const std::string expectedStart = std::string(temp.GetAnsi()) + "Uninstallation_";
    EXPECT_EQ(copy.substr(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(copy.size(), expectedStart.size() + 12);

    // The copy runs as the uninstall copy, silently, and then deletes itself.
    EXPECT_TRUE(WaitFor([&]() { return Contains(ReadText(report), "cleanup=1"); }, 30))
        << ReadText(report);
    text = ReadText(report);
    EXPECT_TRUE(Contains(text, "parse=1 relaunched=0 mode=4 silent=1 copy=1")) << text;
    const std::wstring copyPath(copy.begin(), copy.end());
    EXPECT_TRUE(WaitFor([&]() { return !Exists(copyPath); }, 30));
    EXPECT_TRUE(Exists(program));
    for (const std::wstring& file : planted) {
        EXPECT_EQ(ReadText(file), "someone else's");
        DeleteFileW(file.c_str());
    }
}

TEST_F(EngineProcessTest, DirectUninstallDeletesItselfOnlyAfterSuccess) {
    struct Case {
        const wchar_t* folder;
        std::string group;
        const char* groupResult;
        bool deleted;
    } const cases[] = {
        {L"plain", "<Action name=\"Uninstall\"/>", "group=1", true},
        // Quoted: neither "...\a" beside it is deleted nor "b" run.
        {L"a & b dir", "<Action name=\"Uninstall\"/>", "group=1", true},
        // A failed group keeps the uninstall program of the installed product.
        {L"failing", "<Action name=\"Uninstall\"><Bogus/></Action>", "group=0", false},
    };
    WriteText(Path(L"a"), "canary");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.folder).size());
        const std::wstring program = Path(std::wstring(c.folder) + L"\\uninstall.exe");
        PlaceProbe(program);
        const std::wstring script = Path(std::wstring(c.folder) + L"\\script.xml");
        WriteText(script, MakeScript(c.group));
        const std::wstring report = Path(std::wstring(c.folder) + L"\\report.txt");
        ScopedEnv out(L"KT_PROBE_OUT", report);
        ScopedEnv load(L"KT_PROBE_SCRIPT", script);
        ScopedEnv group(L"KT_PROBE_GROUP", L"1");
        ASSERT_TRUE(RunProbe(L"\"" + program + L"\" /UNINSTALL /S"));
        const std::string text = ReadText(report);
        EXPECT_TRUE(Contains(text, "mode=4 silent=1 copy=0")) << text;
        EXPECT_TRUE(Contains(text, "load=1")) << text;
        EXPECT_TRUE(Contains(text, c.groupResult)) << text;
        EXPECT_TRUE(Contains(text, "cleanup=1")) << text;
        if (c.deleted) {
            EXPECT_TRUE(WaitFor([&]() { return !Exists(program); }, 30));
        } else {
            Sleep(2000);
            EXPECT_TRUE(Exists(program));
        }
        EXPECT_TRUE(Exists(script));
    }
    EXPECT_EQ(ReadText(Path(L"a")), "canary");
}

TEST_F(EngineProcessTest, SecondInstanceIsRefusedWhileTheFirstRuns) {
    const std::wstring script = Path(L"script.xml");
    WriteText(script, MakeScript("", "", "{5A3C9E10-77B2-4F0D-A1C4-6E2B9D8F0A31}"));
    ScopedEnv load(L"KT_PROBE_SCRIPT", script);
    ScopedEnv instance(L"KT_PROBE_INSTANCE", L"1");
    const std::wstring command = L"\"" + ProbePath() + L"\"";

    const std::wstring firstReport = Path(L"first.txt");
    const std::wstring release = Path(L"release");
    HANDLE first = nullptr;
    {
        ScopedEnv out(L"KT_PROBE_OUT", firstReport);
        ScopedEnv hold(L"KT_PROBE_HOLD", release);
        ASSERT_TRUE(Start(command, &first));
    }
    ASSERT_TRUE(WaitFor([&]() { return Contains(ReadText(firstReport), "instance="); }, 30));
    EXPECT_TRUE(Contains(ReadText(firstReport), "instance=1")) << ReadText(firstReport);

    const std::wstring secondReport = Path(L"second.txt");
    {
        ScopedEnv out(L"KT_PROBE_OUT", secondReport);
        ASSERT_TRUE(RunProbe(command));
    }
    EXPECT_TRUE(Contains(ReadText(secondReport), "instance=0")) << ReadText(secondReport);

    WriteText(release, "go");
    EXPECT_EQ(WaitForSingleObject(first, 30000), WAIT_OBJECT_0);
    CloseHandle(first);
    const std::wstring thirdReport = Path(L"third.txt");
    {
        ScopedEnv out(L"KT_PROBE_OUT", thirdReport);
        ASSERT_TRUE(RunProbe(command));
    }
    EXPECT_TRUE(Contains(ReadText(thirdReport), "instance=1")) << ReadText(thirdReport);
}

// The program itself refuses an install over a newer installed version: it
// ends by itself without running its install group.
TEST_F(EngineProcessTest, NewerInstalledVersionRefusesTheInstall) {
    const std::wstring program = kt_test::HelperPath(L"..\\app\\KtSetup.exe");
    ASSERT_TRUE(Exists(program));
    const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                         L"{7C0F3E52-9A41-4B7D-8E26-35D1A0C4F9B8}";
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0,
                              KEY_READ | KEY_WRITE | KEY_WOW64_32KEY, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    // What an earlier run in this prefix left is put back afterwards.
    wchar_t saved[128] = {};
    DWORD savedBytes = sizeof saved - sizeof(wchar_t);
    const bool hadValue =
        RegQueryValueExW(handle, L"DisplayVersion", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(saved), &savedBytes) == ERROR_SUCCESS;
    const wchar_t newer[] = L"2.3.2.10";
    ASSERT_EQ(RegSetValueExW(handle, L"DisplayVersion", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(newer), sizeof newer),
              ERROR_SUCCESS);

    // The program is a window program and prints nothing: it is judged by
    // what it leaves. An install would have written its own version.
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::wstring command = L"\"" + program + L"\" /S";
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &info);
    DWORD waited = WAIT_FAILED;
    if (started) {
        waited = WaitForSingleObject(info.hProcess, 60000);
        if (waited != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 1);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    wchar_t after[128] = {};
    DWORD afterBytes = sizeof after - sizeof(wchar_t);
    RegQueryValueExW(handle, L"DisplayVersion", nullptr, nullptr, reinterpret_cast<BYTE*>(after),
                     &afterBytes);

    if (hadValue) {
        RegSetValueExW(handle, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(saved),
                       DWORD((wcslen(saved) + 1) * sizeof(wchar_t)));
    } else {
        RegDeleteValueW(handle, L"DisplayVersion");
    }
    RegCloseKey(handle);
    if (!hadValue) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, 0);

    ASSERT_TRUE(started);
    EXPECT_EQ(waited, DWORD(WAIT_OBJECT_0)) << "the program did not end by itself";
    EXPECT_STREQ(after, newer);
}

} // namespace
