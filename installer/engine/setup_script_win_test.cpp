// SetupScript on Windows: loading files with byte-order marks, the path
// macros of both system kinds with the redirection bracket, and the shell
// folder helpers.
#include "installer/engine/setup_script.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <string>

#include "common/base/strings.h"
#include "common/base/sysinfo.h"
#include "installer/actions/config_node.h"
#include "installer/engine/setup_script_internal.h"
#include "tests/support/test_support.h"
#include "tests/support/test_support_win.h"

namespace {

std::wstring Value(const SetupScript& script, const char* name) {
    DualText out(L"<absent>");
    script.GetValue(name, &out);
    return out.GetWide();
}

std::wstring Folder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, csidl | 0xA000, nullptr, SHGFP_TYPE_DEFAULT, path), S_OK);
    return path;
}

bool SameFolder(const std::wstring& a, const std::wstring& b) {
    return StrCompareNoCaseW(a.c_str(), b.c_str()) == 0;
}

using kt_test::IsWow64;

const char kScript[] = R"xml(<?xml version="1.0" encoding="utf-8"?>
<Config name="T">
  <SetupInfo><InstallDir>$(pf)\Demo Vendor</InstallDir></SetupInfo>
  <CustomInfo><Native>$(sys64)\x.dll</Native><Common>$(usercommon)Demo</Common></CustomInfo>
</Config>)xml";

struct LoadFileCase {
    const char* fault;
    const char* file;
};

TEST(SetupScriptFileTest, ByteOrderMarksAreRemoved) {
    const LoadFileCase cases[] = {
        {"a plain script not loaded", "script_plain.xml"},
        {"a UTF-8 byte-order mark kept", "script_utf8_bom.xml"},
        {"a FE FF mark kept", "script_fe_ff.xml"},
    };
    for (const LoadFileCase& c : cases) {
        SCOPED_TRACE(c.fault);
        SetupScript script;
        const std::string path = KtSourcePath(std::string("installer/engine/testdata/") + c.file);
        ASSERT_EQ(script.LoadFile(path.c_str()), RESULT_OK);
        ASSERT_EQ(script.InitPathMacros("C:\\pkg\\"), 1);
        ASSERT_EQ(script.ExpandMacros(), RESULT_OK);
        EXPECT_EQ(Value(script, "A"), L"value");
        EXPECT_EQ(Value(script, "Root"), L"C:\\pkg\\");
    }
    SetupScript script;
    const std::string missing = KtSourcePath("installer/engine/testdata/no_such_script.xml");
    EXPECT_EQ(script.LoadFile(missing.c_str()), RESULT_OPEN_FAILED);
}

TEST(SetupScriptPathMacroTest, BothSystemKinds) {
    SetupScript script;
    ASSERT_EQ(script.LoadBuffer(kScript, sizeof(kScript) - 1), RESULT_OK);
    EXPECT_EQ(script.InitPathMacros(nullptr), 0);
    EXPECT_EQ(script.InitPathMacros(""), 0);
    ASSERT_EQ(script.InitPathMacros("C:\\pkg dir\\"), 1);

    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    if (IsWow64()) {
        // 64-bit Windows: the 32-bit folders, and the native ones named as
        // the 64-bit system names them.
        wchar_t wow[MAX_PATH] = {};
        ASSERT_GT(GetSystemWow64DirectoryW(wow, MAX_PATH), 0u);
        wchar_t native[MAX_PATH] = {};
        ASSERT_GT(GetEnvironmentVariableW(L"ProgramW6432", native, MAX_PATH), 0u);
        EXPECT_EQ(Value(script, "pf32"), Folder(CSIDL_PROGRAM_FILESX86));
        EXPECT_NE(Value(script, "pf32"), std::wstring(native));
        EXPECT_EQ(Value(script, "pf64"), std::wstring(native));
        EXPECT_TRUE(SameFolder(Value(script, "sys32"), wow));
        EXPECT_TRUE(SameFolder(Value(script, "sys64"), system));
        EXPECT_FALSE(SameFolder(Value(script, "sys64"), wow));
    } else {
        const std::wstring programFiles = Folder(CSIDL_PROGRAM_FILES);
        EXPECT_EQ(Value(script, "pf32"), programFiles);
        EXPECT_EQ(Value(script, "pf64"), programFiles);
        EXPECT_TRUE(SameFolder(Value(script, "sys32"), system));
        EXPECT_TRUE(SameFolder(Value(script, "sys64"), system));
    }
    EXPECT_EQ(Value(script, "pf"), Value(script, "pf32"));
    EXPECT_EQ(Value(script, "sys"), Value(script, "sys32"));

    const std::pair<const char*, int> folders[] = {
        {"win", CSIDL_WINDOWS},
        {"userappdata", CSIDL_APPDATA},
        {"commonappdata", CSIDL_COMMON_APPDATA},
        {"userprograms", CSIDL_PROGRAMS},
        {"commonprograms", CSIDL_COMMON_PROGRAMS},
        {"userdesktop", CSIDL_DESKTOP},
        {"commondesktop", CSIDL_COMMON_DESKTOPDIRECTORY},
    };
    for (const auto& [name, csidl] : folders)
        EXPECT_EQ(Value(script, name), Folder(csidl)) << name;

    // usercommon is the common desktop's parent, with its backslash.
    std::wstring common = Folder(CSIDL_COMMON_DESKTOPDIRECTORY);
    common.erase(common.rfind(L'\\') + 1);
    EXPECT_EQ(Value(script, "usercommon"), common);
    EXPECT_EQ(Value(script, "srcroot"), L"C:\\pkg dir\\");
    wchar_t module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    EXPECT_EQ(Value(script, "srcexe"), module);
    EXPECT_EQ(Value(script, "language"), std::to_wstring(script.GetLanguage()));

    // The macros in use, and the same values in the raw store.
    ASSERT_EQ(script.ExpandMacros(), RESULT_OK);
    EXPECT_EQ(Value(script, "InstallDir"), Value(script, "pf") + L"\\Demo Vendor");
    EXPECT_EQ(Value(script, "Native"), Value(script, "sys64") + L"\\x.dll");
    EXPECT_EQ(Value(script, "Common"), common + L"Demo");
}

// The redirection is switched back on after the 64-bit folders were asked for.
TEST(SetupScriptPathMacroTest, RedirectionIsSwitchedBackOn) {
    if (!IsWow64()) GTEST_SKIP() << "needs 64-bit Windows";
    wchar_t wow[MAX_PATH] = {};
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemWow64DirectoryW(wow, MAX_PATH), 0u);
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    // A file only in the 32-bit system folder is seen through the system
    // folder's name only while the redirection is on.
    const std::wstring name = L"\\kt_engine_redirection_probe.txt";
    const std::wstring probe = std::wstring(wow) + name;
    const std::wstring seen = std::wstring(system) + name;
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    {
        FsRedirectionGuard off;
        EXPECT_EQ(GetFileAttributesW(seen.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    EXPECT_NE(GetFileAttributesW(seen.c_str()), INVALID_FILE_ATTRIBUTES);

    SetupScript script;
    ASSERT_EQ(script.LoadBuffer(kScript, sizeof(kScript) - 1), RESULT_OK);
    ASSERT_EQ(script.InitPathMacros("C:\\pkg\\"), 1);
    EXPECT_NE(GetFileAttributesW(seen.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(probe.c_str());
}

// Fails the query of one shell folder.
int g_failingFolder = -1;
ResultCode FailingShellFolder(int csidl, uint32_t codePage, DualText* out) {
    if (csidl == g_failingFolder) return ResultCode(E_FAIL);
    return GetShellFolder(csidl, codePage, out);
}

TEST(SetupScriptPathMacroTest, AFailedFolderQueryFailsWithTheRedirectionBackOn) {
    // On 64-bit Windows a file only in the 32-bit system folder shows whether
    // the redirection is on: seen through the system folder's name only then.
    std::wstring probe, seen;
    if (IsWow64()) {
        wchar_t wow[MAX_PATH] = {}, system[MAX_PATH] = {};
        ASSERT_GT(GetSystemWow64DirectoryW(wow, MAX_PATH), 0u);
        ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
        const std::wstring name = L"\\kt_engine_failed_query_probe.txt";
        probe = std::wstring(wow) + name;
        seen = std::wstring(system) + name;
        HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    struct Case {
        const char* where;
        int csidl;
        const char* defined; // a macro of an earlier step, kept
        const char* absent;  // the failed step's macro
    };
    const Case cases[] = {
        {"the first folder", IsWow64() ? CSIDL_PROGRAM_FILESX86 : CSIDL_PROGRAM_FILES, nullptr,
         "pf"},
        {"the last folder asked with the redirection off", CSIDL_SYSTEM, "pf", "sys64"},
        {"a folder after the redirected ones", CSIDL_APPDATA, "win", "userappdata"},
        {"the common desktop for usercommon", CSIDL_COMMON_DESKTOPDIRECTORY, "commonappdata",
         "usercommon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        g_failingFolder = c.csidl;
        ScriptSetShellFolderQuery(FailingShellFolder);
        SetupScript script;
        ASSERT_EQ(script.LoadBuffer(kScript, sizeof(kScript) - 1), RESULT_OK);
        const int defined = script.InitPathMacros("C:\\pkg\\");
        ScriptSetShellFolderQuery(nullptr);
        EXPECT_EQ(defined, 0);
        if (c.defined) {
            EXPECT_NE(Value(script, c.defined), L"<absent>");
        }
        EXPECT_EQ(Value(script, c.absent), L"<absent>");
        if (IsWow64()) {
            EXPECT_NE(GetFileAttributesW(seen.c_str()), INVALID_FILE_ATTRIBUTES)
                << "the redirection was left off";
        }
    }
    if (!probe.empty()) DeleteFileW(probe.c_str());
}

TEST(SetupScriptLanguageTest, TakenFromTheSystemAtConstructionAndAfterClear) {
    // Run in an English and in a Chinese locale (the zh_CN run), where the
    // system's language differs from the 0 a field starts with.
    LanguageIndex system = 99;
    ASSERT_EQ(SysGetLanguageIndex(&system), RESULT_OK);
    SetupScript script;
    EXPECT_EQ(script.GetLanguage(), system);
    ASSERT_EQ(script.LoadBuffer(kScript, sizeof(kScript) - 1), RESULT_OK);
    ASSERT_EQ(script.InitPathMacros("C:\\pkg\\"), 1);
    const LanguageIndex other =
        system == LANGUAGE_ENGLISH ? LANGUAGE_CHINESE_TRADITIONAL : LANGUAGE_ENGLISH;
    ASSERT_EQ(script.SetLanguage(other), RESULT_OK);
    ASSERT_EQ(script.GetLanguage(), other);
    script.Clear();
    EXPECT_EQ(script.GetLanguage(), system);
    // A load clears as well.
    ASSERT_EQ(script.SetLanguage(other), RESULT_BAD_DATA); // nothing loaded: no expansion
    ASSERT_EQ(script.LoadBuffer(kScript, sizeof(kScript) - 1), RESULT_OK);
    EXPECT_EQ(script.GetLanguage(), system);
}

TEST(SetupScriptPathMacroTest, MacrosInAGbkScriptAreStoredInItsCodePage) {
    const char gbk[] = "<?xml version=\"1.0\" encoding=\"gbk\"?><Config><CustomInfo>"
                       "<Dir>$(win)\\\xD6\xD0</Dir></CustomInfo></Config>";
    SetupScript script;
    ASSERT_EQ(script.LoadBuffer(gbk, sizeof(gbk) - 1), RESULT_OK);
    ASSERT_EQ(script.InitPathMacros("C:\\pkg\\"), 1);
    const DualText win(Folder(CSIDL_WINDOWS).c_str(), CODE_PAGE_GBK);
    const char* stored = nullptr;
    ASSERT_EQ(SetupScript::FindValueEntry(script.GetRawStore(), "win", &stored), RESULT_OK);
    EXPECT_STREQ(stored, win.GetEncoded());
    ASSERT_EQ(script.ExpandMacros(), RESULT_OK);
    EXPECT_EQ(Value(script, "Dir"), Folder(CSIDL_WINDOWS) + L"\\\x4E2D");
}

TEST(SetupScriptPathMacroTest, GetShellFolder) {
    DualText out(L"kept");
    EXPECT_EQ(GetShellFolder(0xFF, CODE_PAGE_UTF8, &out), ResultCode(E_INVALIDARG));
    EXPECT_STREQ(out.GetWide(), L"kept");
    EXPECT_EQ(GetShellFolder(CSIDL_WINDOWS, 4242, &out), ResultCode(-1));
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(GetShellFolder(CSIDL_WINDOWS, CODE_PAGE_GBK, &out), RESULT_OK);
    EXPECT_EQ(out.GetCodePage(), CODE_PAGE_GBK);
    EXPECT_EQ(std::wstring(out.GetWide()), Folder(CSIDL_WINDOWS));
    EXPECT_EQ(GetShellFolder(CSIDL_WINDOWS, CODE_PAGE_UTF8, nullptr), RESULT_INVALID_ARGUMENT);
}

struct ParentCase {
    const char* fault;
    const wchar_t* text;
    const wchar_t* parent; // null: refused, text unchanged
};

TEST(SetupScriptPathMacroTest, GetAllUsersFolder) {
    const std::wstring tooLong = L"C:\\" + std::wstring(257, L'a');
    const std::wstring longest = L"C:\\" + std::wstring(254, L'a') + L"\\b";
    const std::wstring longestParent = L"C:\\" + std::wstring(254, L'a') + L"\\";
    const ParentCase cases[] = {
        {"the common desktop's parent not found", L"C:\\Users\\Public\\Desktop",
         L"C:\\Users\\Public\\"},
        {"a trailing backslash taken for the parent", L"C:\\Users\\Public\\Desktop\\",
         L"C:\\Users\\Public\\"},
        {"a folder below the root not given the root", L"C:\\Desktop", L"C:\\"},
        {"a root accepted", L"C:\\", nullptr},
        {"a text without a backslash accepted", L"Desktop", nullptr},
        {"a text of 260 ANSI bytes accepted", tooLong.c_str(), nullptr},
        {"a text of 259 ANSI bytes refused", longest.c_str(), longestParent.c_str()},
    };
    for (const ParentCase& c : cases) {
        SCOPED_TRACE(c.fault);
        DualText text(c.text, CODE_PAGE_GBK);
        EXPECT_EQ(GetAllUsersFolder(&text), c.parent ? 1 : 0);
        EXPECT_STREQ(text.GetWide(), c.parent ? c.parent : c.text);
        EXPECT_EQ(text.GetCodePage(), CODE_PAGE_GBK); // kept
    }
    DualText empty;
    EXPECT_EQ(GetAllUsersFolder(&empty), 0);
    EXPECT_EQ(GetAllUsersFolder(nullptr), 0);
}

} // namespace
