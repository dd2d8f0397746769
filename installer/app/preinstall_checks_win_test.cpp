// The process scans of the browser check (a test program copied under a
// browser's name holding the tests' module), ending the holders, and the
// manager tool's start from the product's uninstall key.
#include "installer/app/preinstall_checks.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "installer/app/app_test_support.h"

using namespace app_test;

namespace {

TEST(NameListTest, MatchesNamesOfTheListWithoutCase) {
    PROCESSENTRY32W process = {};
    wcscpy(process.szExeFile, L"C:\\Program Files\\Browser\\FireFox.EXE");
    MODULEENTRY32W module = {};
    wcscpy(module.szModule, L"KtKeyCsp.dll");
    struct Case {
        const wchar_t* names;
        ResultCode process;
        ResultCode module;
    } cases[] = {
        {L"firefox.exe", RESULT_OK, RESULT_NOT_FOUND},
        {L"iexplore.exe|firefox.exe|chrome.exe", RESULT_OK, RESULT_NOT_FOUND},
        {L"ktkeycsp.dll", RESULT_NOT_FOUND, RESULT_OK},
        {L"a.dll||KTKEYCSP.DLL|", RESULT_NOT_FOUND, RESULT_OK},
        {L"firefox", RESULT_NOT_FOUND, RESULT_NOT_FOUND},
        {L"", RESULT_NOT_FOUND, RESULT_NOT_FOUND},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchProcessName(&process, c.names), c.process) << c.names;
        EXPECT_EQ(MatchModuleName(&module, c.names), c.module) << c.names;
    }
    // The list is read up to 4159 characters: a name past that is not seen.
    std::wstring longList(4150, L'x');
    longList += L"|ktkeycsp.dll";
    EXPECT_EQ(MatchModuleName(&module, longList.c_str()), RESULT_NOT_FOUND);
    EXPECT_EQ(MatchProcessName(nullptr, L"a"), RESULT_NOT_FOUND);
}

TEST(FindProcessesTest, Refusals) {
    PROCESSENTRY32W entries[2];
    int32_t count = 2;
    EXPECT_EQ(FindProcesses(nullptr, L"a", entries, &count), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(FindProcesses(MatchProcessName, nullptr, entries, &count), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(FindProcesses(MatchProcessName, L"a", nullptr, &count), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(FindProcesses(MatchProcessName, L"a", entries, nullptr), RESULT_INVALID_ARGUMENT);
    for (int32_t bad : {0, -1}) {
        count = bad;
        EXPECT_EQ(FindProcesses(MatchProcessName, L"a", entries, &count), RESULT_INVALID_ARGUMENT);
    }
    EXPECT_EQ(FindModuleInProcess(GetCurrentProcessId(), nullptr, L"a"), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(FindModuleInProcess(GetCurrentProcessId(), MatchModuleName, nullptr),
              RESULT_INVALID_ARGUMENT);
    // The test program's own modules are listed.
    EXPECT_EQ(FindModuleInProcess(GetCurrentProcessId(), MatchModuleName, L"kernel32.dll"),
              RESULT_OK);
    EXPECT_EQ(FindModuleInProcess(GetCurrentProcessId(), MatchModuleName, L"kt_nothing.dll"),
              RESULT_NOT_FOUND);
}

// A copy of kt_child.exe under a browser's name, holding the tests' module
// (or only a system DLL).
class Browser : public ChildCopy {
public:
    Browser(const std::wstring& folder, const wchar_t* name, bool holdModule)
        : Browser(folder, name, holdModule, NextEvent()) {}

private:
    Browser(const std::wstring& folder, const wchar_t* name, bool holdModule,
            const std::wstring& event)
        : ChildCopy(folder, name,
                    L"hold \"" +
                        (holdModule ? ProgramFolder() + L"\\kt_test_module.dll" : L"user32.dll") +
                        L"\" " + event,
                    event) {}
    static std::wstring NextEvent() {
        static int counter = 0;
        return L"KtBrowserReady_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
               std::to_wstring(++counter);
    }
};

class BrowserCheckTest : public TempFolderTest {};

TEST_F(BrowserCheckTest, HoldersAreEndedAfterAYesAndKeptAfterANo) {
    const wchar_t* browsers = L"ktbrowser_one.exe|ktbrowser_two.exe";
    const wchar_t* modules = L"kt_test_module.dll";
    int asked = 0;
    const auto no = [&asked]() {
        ++asked;
        return false;
    };
    const auto yes = [&asked]() {
        ++asked;
        return true;
    };

    // No browser of the list runs: 0 without asking.
    EXPECT_EQ(EndBrowsersHoldingModules(browsers, modules, 0, no), RESULT_OK);
    EXPECT_EQ(asked, 0);

    {
        // A browser that holds none of the modules: nothing asked or ended.
        Browser idle(dir_, L"ktbrowser_two.exe", false);
        ASSERT_TRUE(idle.Running());
        EXPECT_EQ(EndBrowsersHoldingModules(browsers, modules, 0, no), RESULT_NOT_FOUND);
        EXPECT_EQ(asked, 0);
        EXPECT_TRUE(idle.Running());
    }

    Browser holder(dir_, L"ktbrowser_one.exe", true);
    ASSERT_TRUE(holder.Running());
    EXPECT_EQ(EndBrowsersHoldingModules(browsers, modules, 0, no), RESULT_USER_DECLINED);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(holder.Running());

    EXPECT_EQ(EndBrowsersHoldingModules(browsers, modules, 0, yes), RESULT_OK);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(holder.EndsWithin(10000));
}

TEST_F(BrowserCheckTest, ASilentRunEndsWithoutAsking) {
    Browser holder(dir_, L"ktbrowser_silent.exe", true);
    ASSERT_TRUE(holder.Running());
    int asked = 0;
    EXPECT_EQ(EndBrowsersHoldingModules(L"ktbrowser_silent.exe", L"KT_TEST_MODULE.DLL", 1,
                                        [&asked]() {
                                            ++asked;
                                            return false;
                                        }),
              RESULT_OK);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(holder.EndsWithin(10000));
}

TEST(UninstallFolderTest, TheFolderOfTheProgramTheValueNames) {
    struct Case {
        const wchar_t* value;
        const wchar_t* folder; // null: none
    } cases[] = {
        {L"C:\\Program Files\\Kt Key\\uninstall.exe", L"C:\\Program Files\\Kt Key\\"},
        {L"\"C:\\Program Files\\Kt Key\\uninstall.exe\" /S", L"C:\\Program Files\\Kt Key\\"},
        {L"\"C:\\Program Files\\Kt Key\\uninstall.exe\"", L"C:\\Program Files\\Kt Key\\"},
        {L"C:\\Program Files\\Kt Key\\UnInstall.EXE /UNINSTALL", L"C:\\Program Files\\Kt Key\\"},
        {L"uninstall.exe", nullptr},
        {L"", nullptr},
    };
    for (const Case& c : cases) {
        wchar_t folder[MAX_PATH] = {};
        const bool ok = UninstallFolderOf(c.value, folder, MAX_PATH);
        EXPECT_EQ(ok, c.folder != nullptr) << c.value;
        if (c.folder) EXPECT_STREQ(folder, c.folder);
    }
    wchar_t small[8];
    EXPECT_FALSE(UninstallFolderOf(L"C:\\long folder\\u.exe", small, 8));
}

TEST_F(BrowserCheckTest, TheManagerToolStartsFromTheInstalledFolder) {
    const wchar_t* product = L"{KT-MANAGER-TOOL-TEST}";
    const std::wstring key =
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + std::wstring(product);
    const std::wstring log = Path(L"manager.log");
    ScopedEnv env(L"KT_CHILD_LOG", log);
    ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\kt_child.exe").c_str(),
                          Path(L"Manager Tool.exe").c_str(), FALSE));

    // No key: nothing starts.
    EXPECT_EQ(StartInstalledManagerTool(product, L"Manager Tool.exe", 1), 0);
    const std::wstring uninstall = L"\"" + Path(L"uninstall.exe") + L"\" /S";
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"UninstallString", REG_SZ,
                              uninstall.c_str(),
                              static_cast<DWORD>((uninstall.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_EQ(StartInstalledManagerTool(product, L"Manager Tool.exe", 1), 1);
    EXPECT_EQ(StartInstalledManagerTool(product, L"Manager Tool.exe", 0), 1);
    EXPECT_EQ(StartInstalledManagerTool(product, L"", 0), 0);
    // The tool exits at once on these arguments; wait for its records.
    for (int i = 0; i < 100; ++i) {
        const std::string text = ReadFileText(log);
        if (std::count(text.begin(), text.end(), '\n') >= 2) break;
        Sleep(100);
    }
    // The two starts run side by side, so their records come in either order.
    std::vector<std::string> records;
    const std::string text = ReadFileText(log);
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        records.push_back(text.substr(start, end - start));
    }
    std::sort(records.begin(), records.end());
    const std::string tool = "\"" + Narrow(Path(L"Manager Tool.exe")) + "\"";
    EXPECT_EQ(records, (std::vector<std::string>{tool, tool + " /RunMode AutoRun"}));
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
}

} // namespace
