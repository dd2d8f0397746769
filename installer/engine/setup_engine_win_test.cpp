// The setup engine in this process: the command line, the self-deletion
// command, the package folder and the script load (with the sample package
// this test program carries), the single-instance mutex, the installed-version
// check and the value readers.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "installer/engine/setup_engine.h"
#include "installer/engine/setup_engine_internal.h"
#include "installer/engine/setup_engine_test_support.h"

namespace {

using engine_test::Exists;
using engine_test::IsFolder;
using engine_test::MakeScript;
using engine_test::RemoveTree;
using engine_test::TestEngine;
using engine_test::WriteText;

using engine_test::ScopedEnv;

using kt_test::TempPath;

TEST(SetupArgumentsTest, ModesAndSwitches) {
    struct Case {
        std::vector<const wchar_t*> args;
        const wchar_t* program;
        SetupMode mode;
        int32_t silent;
        int32_t copy;
    } const cases[] = {
        {{L"/S", L"/UNINSTALL", L"/REPAIR"}, L"C:\\kt\\setup.exe", SETUP_MODE_UNINSTALL, 1, 0},
        {{L"/silent"}, L"C:\\kt\\setup.exe", SETUP_MODE_INSTALL, 1, 0},
        {{L"-s"}, L"C:\\kt\\setup.exe", SETUP_MODE_INSTALL, 1, 0},
        {{L"/REPAIR", L"/S"}, L"C:\\kt\\setup.exe", SETUP_MODE_REPAIR, 1, 0},
        {{L"/Upgrade", L"/UNINSTALL"}, L"C:\\kt\\setup.exe", SETUP_MODE_UPGRADE, 0, 0},
        // The copy flag only when that switch is the first mode switch.
        {{L"/uninstall", L"/UNINSTALL_COPY"}, L"C:\\kt\\setup.exe", SETUP_MODE_UNINSTALL, 0, 0},
        {{L"/uninstall_copy", L"/REPAIR"}, L"C:\\kt\\setup.exe", SETUP_MODE_UNINSTALL, 0, 1},
        // Other arguments are left to the application.
        {{L"/InstallCode", L"7", L"/Scene", L"AutoRun", L"/SILENTLY", L"S"},
         L"C:\\kt\\setup.exe",
         SETUP_MODE_INSTALL,
         0,
         0},
        // Without a mode the program's own file name decides, in any case.
        {{}, L"C:\\Program Files\\KT\\Uninstall.exe", SETUP_MODE_RELAUNCH, 0, 0},
        {{L"/S"}, L"C:\\kt\\MyUNINSTALL.EXE", SETUP_MODE_RELAUNCH, 1, 0},
        {{}, L"C:\\Temp\\Uninstallation_0000ABCD.exe", SETUP_MODE_INSTALL, 0, 0},
        {{}, L"C:\\uninstall.exe\\setup.exe", SETUP_MODE_INSTALL, 0, 0},
        {{L"/UNINSTALL"}, L"C:\\kt\\uninstall.exe", SETUP_MODE_UNINSTALL, 0, 0},
        {{}, nullptr, SETUP_MODE_INSTALL, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.args.empty() ? "(none)" : std::string(c.args[0], c.args[0] + 1)) << " "
                     << c.args.size());
        const SetupArguments parsed =
            SetupParseArguments(int(c.args.size()), c.args.data(), c.program);
        EXPECT_EQ(parsed.mode, c.mode);
        EXPECT_EQ(parsed.silent, c.silent);
        EXPECT_EQ(parsed.uninstallCopy, c.copy);
    }
}

TEST(SetupArgumentsTest, EngineAndContextTakeTheParse) {
    TestEngine engine;
    engine.SetArgs({L"/S", L"/UNINSTALL"});
    EXPECT_EQ(engine.GetMode(), SETUP_MODE_UNINSTALL);
    EXPECT_EQ(engine.GetContext()->mode, SETUP_MODE_UNINSTALL);
    EXPECT_EQ(engine.IsSilent(), 1);
    EXPECT_EQ(engine.GetContext()->silent, 1);
    EXPECT_EQ(engine.GetAllowSelfDelete(), 1);
    // A new parse starts from scratch.
    engine.SetArgs({});
    EXPECT_EQ(engine.GetMode(), SETUP_MODE_INSTALL);
    EXPECT_EQ(engine.IsSilent(), 0);
    // The run's GUID text, in the context as well.
    EXPECT_EQ(std::string(engine.GetRunGuid().GetAnsi()).size(), 36u);
    EXPECT_STREQ(engine.GetRunGuid().GetAnsi(), engine.GetContext()->runGuid.GetAnsi());
}

TEST(SelfDeleteCommandTest, QuotedOrRefused) {
    const wchar_t* cmd = L"C:\\windows\\system32\\cmd.exe";
    struct Case {
        const wchar_t* interpreter;
        const wchar_t* file;
        uint32_t capacity;
        int ok;
        const wchar_t* command;
    } const cases[] = {
        {cmd, L"C:\\P\\uninstall.exe", 520, 1,
         L"\"C:\\windows\\system32\\cmd.exe\" /c del \"C:\\P\\uninstall.exe\""},
        // A second command or a split path would need the path unquoted.
        {cmd, L"C:\\Program Files\\a & b\\uninstall.exe", 520, 1,
         L"\"C:\\windows\\system32\\cmd.exe\" /c del \"C:\\Program Files\\a & b\\uninstall.exe\""},
        {cmd, L"C:\\P\\x\".exe", 520, 0, L""},
        // The interpreter would expand %NAME% inside the quotes.
        {cmd, L"C:\\P\\%TEMP%\\uninstall.exe", 520, 0, L""},
        {cmd, L"", 520, 0, L""},
        {nullptr, L"C:\\P\\uninstall.exe", 520, 0, L""},
        // Cut short it would delete another file: refused.
        {cmd, L"C:\\P\\uninstall.exe", 50, 0, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.capacity);
        wchar_t out[520];
        wmemset(out, L'#', 520);
        EXPECT_EQ(SetupBuildSelfDeleteCommand(c.interpreter, c.file, out, c.capacity), c.ok);
        EXPECT_STREQ(out, c.command);
    }
}

TEST(SetupEngineTest, InstanceIsOneEngine) {
    SetupEngine* engine = SetupEngine::Instance();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(SetupEngine::Instance(), engine);
}

TEST(SetupEngineTest, TempFolderExistsAndEndsWithBackslash) {
    DualText folder;
    ASSERT_EQ(SetupEngine::GetTempFolder(&folder), 1);
    const std::wstring path = folder.GetWide();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), L'\\');
    EXPECT_TRUE(IsFolder(path));
}

class PackageLoadTest : public ::testing::Test {
protected:
    void TearDown() override {
        // An engine makes the temporary folder of its time the current one.
        SetCurrentDirectoryW(TempPath().c_str());
        for (const std::wstring& p : cleanup_)
            RemoveTree(p);
    }
    std::vector<std::wstring> cleanup_;
};

TEST_F(PackageLoadTest, ExtractsLoadsAndCleansUp) {
    TestEngine engine;
    engine.SetArgs({L"/S"});
    ASSERT_EQ(engine.LoadPackage(SETUP_PACKAGE_RESOURCE_ID, SETUP_SCRIPT_PATH, 0), 1);
    InstallContext* context = engine.GetContext();
    EXPECT_STREQ(context->productCode.GetWide(), L"{7C0F3E52-9A41-4B7D-8E26-35D1A0C4F9B8}");
    EXPECT_STREQ(context->productName.GetWide(), L"KT Demo Key");
    EXPECT_STREQ(context->publisher.GetWide(), L"KT Demo Bank");
    EXPECT_EQ(context->version.major, 2u);
    EXPECT_EQ(context->version.minor, 3u);
    EXPECT_EQ(context->version.build, 2u);
    EXPECT_EQ(context->version.revision, 9u);
    EXPECT_NE(std::wstring(context->installDir.GetWide()).find(L"\\KT Demo Bank\\KT Demo Key"),
              std::wstring::npos);

    const std::wstring folder = context->packageFolder.GetWide();
    DualText temp;
    ASSERT_EQ(SetupEngine::GetTempFolder(&temp), 1);
    ASSERT_EQ(folder.size(), std::wstring(temp.GetWide()).size() + 22);
    EXPECT_EQ(folder.substr(0, folder.size() - 22), temp.GetWide());
    EXPECT_EQ(folder.substr(folder.size() - 22, 13), L"KtKeyPackage_");
    EXPECT_EQ(folder.back(), L'\\');
    EXPECT_TRUE(Exists(folder + L"PackageFiles\\SetupScript.xml"));
    EXPECT_TRUE(Exists(folder + L"PackageFiles\\LICENSE"));
    DualText got;
    EXPECT_EQ(engine.GetPackageFolder(&got), 1);
    EXPECT_EQ(folder, got.GetWide());
    DualText srcroot;
    ASSERT_EQ(engine.GetString(DualText(L"srcroot"), &srcroot), 1);
    EXPECT_EQ(folder, srcroot.GetWide());

    // A second load while the folder exists extracts into the same folder.
    ASSERT_EQ(engine.LoadPackage(SETUP_PACKAGE_RESOURCE_ID, SETUP_SCRIPT_PATH, 1), 1);
    EXPECT_EQ(folder, engine.GetContext()->packageFolder.GetWide());

    EXPECT_EQ(engine.Cleanup(), 1);
    EXPECT_FALSE(Exists(folder));
}

TEST_F(PackageLoadTest, ScriptOnlyAndNarrowPath) {
    TestEngine engine;
    engine.SetArgs({});
    ASSERT_EQ(
        engine.LoadPackageNarrow(SETUP_PACKAGE_RESOURCE_ID, "\\PackageFiles\\SetupScript.xml", 1),
        1);
    const std::wstring folder = engine.GetContext()->packageFolder.GetWide();
    EXPECT_TRUE(Exists(folder + L"PackageFiles\\SetupScript.xml"));
    EXPECT_FALSE(Exists(folder + L"PackageFiles\\LICENSE"));
    // Other spellings are taken too (the extraction compares without case).
    ASSERT_EQ(
        engine.LoadPackageNarrow(SETUP_PACKAGE_RESOURCE_ID, "\\packagefiles\\setupscript.xml", 1),
        1);
    EXPECT_EQ(engine.LoadPackage(SETUP_PACKAGE_RESOURCE_ID, L"", 0), 0);
    EXPECT_EQ(engine.LoadPackage(SETUP_PACKAGE_RESOURCE_ID, L"\\PackageFiles\\none.xml", 1), 0);
    EXPECT_EQ(engine.LoadPackage(171, SETUP_SCRIPT_PATH, 0), 0);
    engine.Cleanup();
    EXPECT_FALSE(Exists(folder));
}

// Folders with the names an earlier, time-seeded scheme would have picked
// around now are neither used nor deleted.
TEST_F(PackageLoadTest, PlantedFoldersAreLeftAlone) {
    std::vector<std::wstring> planted;
    for (const std::wstring& folder : engine_test::OldSchemeNames(L"KtKeyPackage_%08X\\")) {
        if (!CreateDirectoryW(folder.c_str(), nullptr)) continue;
        WriteText(folder + L"owner.txt", "someone else's");
        planted.push_back(folder);
        cleanup_.push_back(folder);
    }
    ASSERT_FALSE(planted.empty());
    TestEngine engine;
    engine.SetArgs({});
    ASSERT_EQ(engine.LoadPackage(SETUP_PACKAGE_RESOURCE_ID, SETUP_SCRIPT_PATH, 1), 1);
    const std::wstring mine = engine.GetContext()->packageFolder.GetWide();
    engine.Cleanup();
    EXPECT_FALSE(Exists(mine));
    for (const std::wstring& folder : planted) {
        SCOPED_TRACE(std::string(folder.begin(), folder.end()));
        EXPECT_NE(folder, mine);
        EXPECT_EQ(engine_test::ReadText(folder + L"owner.txt"), "someone else's");
        EXPECT_FALSE(Exists(folder + L"PackageFiles"));
    }
}

// A temporary folder whose name the ANSI code page cannot hold.
TEST_F(PackageLoadTest, TemporaryFolderOutsideTheAnsiCodePage) {
    const std::wstring temp = TempPath() + L"kt_\x041F\x0430\x043A\x0435\x0442_\x6D4B\x8BD5";
    RemoveTree(temp);
    ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr)) << GetLastError();
    cleanup_.push_back(temp);
    ScopedEnv tmp(L"TMP", temp);
    ScopedEnv tmp2(L"TEMP", temp);
    TestEngine engine;
    engine.SetArgs({});
    ASSERT_EQ(engine.LoadPackage(SETUP_PACKAGE_RESOURCE_ID, SETUP_SCRIPT_PATH, 0), 1);
    const std::wstring folder = engine.GetContext()->packageFolder.GetWide();
    EXPECT_EQ(folder.substr(0, temp.size() + 1), temp + L"\\");
    DualText srcroot;
    ASSERT_EQ(engine.GetString(DualText(L"srcroot"), &srcroot), 1);
    EXPECT_EQ(folder, srcroot.GetWide());
    EXPECT_TRUE(Exists(folder + L"PackageFiles\\LICENSE"));
    engine.Cleanup();
    EXPECT_FALSE(Exists(folder));
}

// A temporary folder in which no folder can be made (under Wine, the
// process file system of the host, where even root cannot make one): the load
// fails at once, with nothing extracted.
TEST_F(PackageLoadTest, FolderThatCannotBeMadeFailsTheLoad) {
    if (!fileact_test::RunsUnderWine()) GTEST_SKIP() << "needs a folder that refuses new folders";
    const std::wstring temp = L"Z:\\proc\\";
    ASSERT_TRUE(IsFolder(temp));
    ScopedEnv tmp(L"TMP", temp);
    ScopedEnv tmp2(L"TEMP", temp);
    DualText found;
    ASSERT_EQ(SetupEngine::GetTempFolder(&found), 1);
    ASSERT_EQ(std::wstring(found.GetWide()), temp);
    TestEngine engine;
    engine.SetArgs({});
    EXPECT_EQ(engine.LoadPackage(SETUP_PACKAGE_RESOURCE_ID, SETUP_SCRIPT_PATH, 0), 0);
    EXPECT_TRUE(engine.GetContext()->packageFolder.IsEmpty());
    EXPECT_TRUE(engine.GetContext()->productCode.IsEmpty());
    EXPECT_EQ(engine.Cleanup(), 1);
}

TEST(SetupEngineTest, MissingSetupInfoValuesFailTheLoad) {
    const std::string good = MakeScript("");
    struct Case {
        const char* what;
        std::string from, to;
    } const cases[] = {
        {"no ProductCode",
         std::string("<ProductCode>") + engine_test::kTestProductCode + "</ProductCode>", ""},
        {"no Publisher", "<Publisher>KT Tests</Publisher>", ""},
        {"a version that does not parse", "<Version>2.3.2.9</Version>", "<Version>2.3.x</Version>"},
        {"no InstallDir", "<InstallDir>C:\\kt\\dir</InstallDir>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string xml = good;
        const size_t at = xml.find(c.from);
        ASSERT_NE(at, std::string::npos);
        xml.replace(at, c.from.size(), c.to);
        TestEngine engine;
        engine.SetArgs({});
        EXPECT_EQ(engine.LoadText(xml), 0);
    }
    TestEngine engine;
    engine.SetArgs({});
    EXPECT_EQ(engine.LoadText(good), 1);
}

TEST(SetupEngineTest, SecondInstanceIsRefused) {
    TestEngine first;
    first.SetArgs({});
    ASSERT_EQ(first.LoadText(MakeScript("")), 1);
    TestEngine second;
    second.SetArgs({});
    ASSERT_EQ(second.LoadText(MakeScript("")), 1);
    ASSERT_EQ(first.AcquireSingleInstance(nullptr), 1);
    EXPECT_EQ(first.AcquireSingleInstance(nullptr), 1); // held already
    EXPECT_EQ(second.AcquireSingleInstance(nullptr), 0);
    EXPECT_EQ(second.AcquireSingleInstance("KtEngineTestOtherName"), 1);
    second.Cleanup();
    first.Cleanup();
    ASSERT_EQ(second.AcquireSingleInstance(nullptr), 1);
    second.Cleanup();

    // Without a ProductCode the mutex has no name: never refused.
    TestEngine a, b;
    a.SetArgs({});
    b.SetArgs({});
    ASSERT_EQ(a.LoadText(MakeScript("", "", "")), 1);
    ASSERT_EQ(b.LoadText(MakeScript("", "", "")), 1);
    EXPECT_EQ(a.AcquireSingleInstance(nullptr), 1);
    EXPECT_EQ(b.AcquireSingleInstance(nullptr), 1);
}

TEST(SetupEngineTest, InstalledVersion) {
    const std::wstring key =
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
        std::wstring(engine_test::kTestProductCode,
                     engine_test::kTestProductCode + strlen(engine_test::kTestProductCode));
    auto removeKey = [&]() {
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_32KEY, 0);
    };
    struct Case {
        const wchar_t* installed; // null: no entry
        int decided;
        InstalledState state;
    } const cases[] = {
        {nullptr, 1, INSTALLED_NONE},     {L"2.3.2.10", 1, INSTALLED_NEWER},
        {L"2.3.2.9", 1, INSTALLED_SAME},  {L"2.3.1.99", 1, INSTALLED_OLDER},
        {L"3.0.0.0", 1, INSTALLED_NEWER}, {L"not a version", 1, INSTALLED_OLDER}, // read as 0.0.0.0
    };
    TestEngine engine;
    engine.SetArgs({});
    ASSERT_EQ(engine.LoadText(MakeScript("")), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.installed ? "installed" : "none") << " " << int(c.state));
        removeKey();
        if (c.installed) {
            HKEY handle = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                                      KEY_WRITE | KEY_WOW64_32KEY, nullptr, &handle, nullptr),
                      ERROR_SUCCESS);
            RegSetValueExW(handle, L"DisplayVersion", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(c.installed),
                           DWORD((wcslen(c.installed) + 1) * sizeof(wchar_t)));
            RegCloseKey(handle);
        }
        InstalledState state = InstalledState(-7);
        EXPECT_EQ(engine.CompareInstalledVersion(&state), c.decided);
        EXPECT_EQ(state, c.state);
    }
    removeKey();

    // Without a ProductCode nothing can be read: undecided, state untouched.
    TestEngine empty;
    empty.SetArgs({});
    ASSERT_EQ(empty.LoadText(MakeScript("", "", "")), 1);
    InstalledState state = InstalledState(-7);
    EXPECT_EQ(empty.CompareInstalledVersion(&state), 0);
    EXPECT_EQ(state, InstalledState(-7));
}

TEST(SetupEngineTest, ValueReaders) {
    TestEngine engine;
    engine.SetArgs({});
    ASSERT_EQ(engine.LoadText(MakeScript("")), 1);
    struct Case {
        const wchar_t* name;
        int found;
        const wchar_t* text;
        int32_t boolIn, boolOut;
        int32_t number;
    } const cases[] = {
        {L"Flag", 1, L"true", 0, 1, 0},
        {L"Upper", 1, L"True", 1, 0, 0}, // exactly "true" only
        {L"Number", 1, L"12ab", 1, 0, 12},
        {L"Word", 1, L"x12", 1, 0, 0},
        {L"Absent", 0, L"unchanged", 1, 1, 0},
        {L"ProductName", 1, L"Engine Test", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.name).size());
        DualText out(L"unchanged");
        EXPECT_EQ(engine.GetString(DualText(c.name), &out), c.found);
        EXPECT_STREQ(out.GetWide(), c.text);
        int32_t flag = c.boolIn;
        EXPECT_EQ(engine.GetBool(DualText(c.name), &flag), 1);
        EXPECT_EQ(flag, c.boolOut);
        int32_t number = -5;
        EXPECT_EQ(engine.GetInt(DualText(c.name), &number), 1);
        EXPECT_EQ(number, c.number);
    }
}

} // namespace
