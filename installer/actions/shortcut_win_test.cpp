// Shell links and the CreateShortcut action: where the link lands, what it
// holds when read back through IShellLinkW, and the refusals.
#include "installer/actions/shortcut.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <memory>
#include <string>

#include "installer/actions/action_factory.h"
#include "installer/actions/config_node.h"
#include "installer/actions/file_ops_test_support.h"
#include "installer/actions/process_test_support.h"

using namespace fileact_test;

namespace {

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// What a saved link holds.
struct LinkFacts {
    std::wstring target;
    std::wstring workDir;
    std::wstring args;
    std::wstring icon;
    int iconIndex = -1;
    int showCmd = -1;
};

bool ReadLink(const std::wstring& path, LinkFacts* facts) {
    if (FAILED(CoInitialize(nullptr))) return false;
    bool ok = false;
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
        wchar_t text[MAX_PATH] = {};
        link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
        facts->target = text;
        text[0] = 0;
        link->GetWorkingDirectory(text, MAX_PATH);
        facts->workDir = text;
        text[0] = 0;
        link->GetArguments(text, MAX_PATH);
        facts->args = text;
        text[0] = 0;
        int index = -1;
        link->GetIconLocation(text, MAX_PATH, &index);
        facts->icon = text;
        facts->iconIndex = index;
        int show = -1;
        link->GetShowCmd(&show);
        facts->showCmd = show;
        ok = true;
    }
    if (file) file->Release();
    if (link) link->Release();
    CoUninitialize();
    return ok;
}

class ShortcutTest : public TempFolderTest {};

TEST_F(ShortcutTest, LinksLandWhereTheirPiecesSayAndHoldWhatWasGiven) {
    const std::wstring target = Path(L"bin\\Tool.exe");
    struct Case {
        const wchar_t* subDir;
        const wchar_t* name;
        const wchar_t* icon;
        int32_t index;
        const wchar_t* args;
        const wchar_t* expectedLink;     // below the test folder
        const wchar_t* expectedIconFile; // null: the target
    } cases[] = {
        // No subfolder: directly in the root (the doubled separator is harmless).
        {nullptr, L"Plain", nullptr, 0, nullptr, L"Plain.lnk", nullptr},
        {L"", L"EmptySub", L"", 2, L"", L"EmptySub.lnk", nullptr},
        // A name that already ends in .lnk, in any case, gets nothing more.
        {L"Menu", L"Upper.LNK", nullptr, 0, nullptr, L"Menu\\Upper.LNK", nullptr},
        {L"Menu", L"Lower.lnk", nullptr, 0, nullptr, L"Menu\\Lower.lnk", nullptr},
        // Another extension is part of the name.
        {L"Menu", L"Tool.exe", nullptr, 0, nullptr, L"Menu\\Tool.exe.lnk", nullptr},
        // A subfolder chain with a dot in a name (a version) is created.
        {L"Vendor\\Key 6.4", L"Versioned", L"C:\\icons\\key.ico", 3, L"/RunMode AutoRun",
         L"Vendor\\Key 6.4\\Versioned.lnk", L"C:\\icons\\key.ico"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expectedLink, c.expectedLink + wcslen(c.expectedLink)));
        ASSERT_EQ(
            CreateLink(dir_.c_str(), c.subDir, c.name, target.c_str(), c.icon, c.index, c.args),
            RESULT_OK);
        const std::wstring link = Path(c.expectedLink);
        ASSERT_TRUE(Exists(link));
        LinkFacts facts;
        ASSERT_TRUE(ReadLink(link, &facts));
        EXPECT_EQ(_wcsicmp(facts.target.c_str(), target.c_str()), 0);
        EXPECT_EQ(_wcsicmp(facts.workDir.c_str(), Path(L"bin").c_str()), 0);
        EXPECT_EQ(facts.args, c.args ? c.args : L"");
        EXPECT_EQ(
            _wcsicmp(facts.icon.c_str(), c.expectedIconFile ? c.expectedIconFile : target.c_str()),
            0);
        EXPECT_EQ(facts.iconIndex, c.index);
        // Links store normal, maximised or minimised; SW_SHOW reads back as normal
        // where the system normalises it.
        EXPECT_TRUE(facts.showCmd == SW_SHOW || facts.showCmd == SW_SHOWNORMAL) << facts.showCmd;
    }
}

TEST_F(ShortcutTest, ATargetWithoutABackslashIsItsOwnWorkingFolder) {
    ASSERT_EQ(CreateLink(dir_.c_str(), nullptr, L"Bare", L"notepad.exe", nullptr, 0, nullptr),
              RESULT_OK);
    LinkFacts facts;
    ASSERT_TRUE(ReadLink(Path(L"Bare.lnk"), &facts));
    EXPECT_EQ(facts.workDir, L"notepad.exe");
}

TEST_F(ShortcutTest, RefusalsLeaveNoLink) {
    const std::wstring target = Path(L"Tool.exe");
    EXPECT_EQ(CreateLink(nullptr, nullptr, L"a", target.c_str(), nullptr, 0, nullptr),
              RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(CreateLink(dir_.c_str(), nullptr, nullptr, target.c_str(), nullptr, 0, nullptr),
              RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(CreateLink(dir_.c_str(), nullptr, L"a", nullptr, nullptr, 0, nullptr),
              RESULT_INVALID_ARGUMENT);

    // A path that would not fit MAX_PATH fails instead of landing cut short.
    const std::wstring longSub(MAX_PATH - dir_.size() - 4, L's');
    EXPECT_EQ(
        CreateLink(dir_.c_str(), longSub.c_str(), L"Cut", target.c_str(), nullptr, 0, nullptr),
        static_cast<ResultCode>(ERROR_FILENAME_EXCED_RANGE));
    const std::wstring longName(MAX_PATH - dir_.size() - 4, L'n');
    EXPECT_EQ(
        CreateLink(dir_.c_str(), L"Sub", longName.c_str(), target.c_str(), nullptr, 0, nullptr),
        static_cast<ResultCode>(ERROR_FILENAME_EXCED_RANGE));

    // A folder that cannot be made (a file stands in its place).
    HANDLE f =
        CreateFileW(Path(L"blocker").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    EXPECT_NE(
        CreateLink(dir_.c_str(), L"blocker\\inner", L"x", target.c_str(), nullptr, 0, nullptr),
        RESULT_OK);
    EXPECT_FALSE(Exists(Path(L"blocker\\inner\\x.lnk")));
}

TEST_F(ShortcutTest, AnsiTwinsAndTheOtherEntryPoints) {
    const std::string dir(dir_.begin(), dir_.end());
    const std::string target = dir + "\\Tool.exe";
    EXPECT_EQ(CreateLinkA(dir.c_str(), "Ansi", "Link", target.c_str(), nullptr, 1, "-x"),
              RESULT_OK);
    LinkFacts facts;
    ASSERT_TRUE(ReadLink(Path(L"Ansi\\Link.lnk"), &facts));
    EXPECT_EQ(facts.args, L"-x");
    EXPECT_EQ(facts.iconIndex, 1);
    EXPECT_EQ(CreateLinkA(nullptr, "Ansi", "Link", target.c_str(), nullptr, 0, nullptr),
              RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(CreateLinkA(dir.c_str(), "Ansi", nullptr, target.c_str(), nullptr, 0, nullptr),
              RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(CreateLinkInSpecialFolderA(CSIDL_DESKTOPDIRECTORY, nullptr, "Link", nullptr, nullptr,
                                         0, nullptr),
              RESULT_OUT_OF_MEMORY);

    EXPECT_EQ(BuildLinkPath(CSIDL_DESKTOPDIRECTORY, L"Sub", L"Name", 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(BuildLinkPath(CSIDL_DESKTOPDIRECTORY, L"", nullptr, 1), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(BuildLinkPath(CSIDL_DESKTOPDIRECTORY, L"Sub\\", L"Name", 1), RESULT_OK);
    EXPECT_EQ(BuildLinkPathA(CSIDL_DESKTOPDIRECTORY, "Sub\\", "", 1), RESULT_OK);
    EXPECT_EQ(BuildLinkPathA(CSIDL_DESKTOPDIRECTORY, "", "", 1), RESULT_INVALID_ARGUMENT);
    const std::wstring longName(MAX_PATH, L'n');
    EXPECT_EQ(BuildLinkPath(CSIDL_DESKTOPDIRECTORY, nullptr, longName.c_str(), 1),
              static_cast<ResultCode>(ERROR_FILENAME_EXCED_RANGE));

    EXPECT_EQ(ShortcutStub(L"a", L"b"), RESULT_FAILED);
    EXPECT_EQ(ShortcutStubA("a", "b"), RESULT_FAILED);
    EXPECT_EQ(ShortcutStubA(nullptr, "b"), RESULT_OUT_OF_MEMORY);

    // The all-users desktop, as the packaged script uses it.
    wchar_t desktop[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_COMMON_DESKTOPDIRECTORY, TRUE));
    const std::wstring wtarget = Path(L"Tool.exe");
    ASSERT_EQ(CreateLinkInSpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY, nullptr, L"KtShortcutTest",
                                        wtarget.c_str(), nullptr, 0, nullptr),
              RESULT_OK);
    const std::wstring onDesktop = std::wstring(desktop) + L"\\KtShortcutTest.lnk";
    EXPECT_TRUE(Exists(onDesktop));
    DeleteFileW(onDesktop.c_str());
}

// The action over script nodes.
class ShortcutActionTest : public TempFolderTest {
protected:
    void TearDown() override {
        Unload();
        TempFolderTest::TearDown();
    }
    void Unload() {
        action_.reset();
        script_.reset();
    }
    // The element in a script of its own ($DIR: the test folder), and its
    // action made by the program's factory.
    void Load(const std::string& element) {
        std::string body = element;
        const std::string dir(dir_.begin(), dir_.end());
        for (size_t at = body.find("$DIR"); at != std::string::npos; at = body.find("$DIR"))
            body.replace(at, 4, dir);
        script_.reset(new kt_test::ActionScript(
            "<CreateShortcut><en_us>Create shortcut $[path]</en_us></CreateShortcut>", body));
        ActionFactory factory;
        action_.reset(factory.Create(script_->Step(0)));
        ASSERT_TRUE(action_) << "the factory knows CreateShortcut";
    }
    ConfigNode* Descriptions() const { return script_->Descriptions(); }

    std::unique_ptr<kt_test::ActionScript> script_;
    std::unique_ptr<SetupAction> action_;
};

TEST_F(ShortcutActionTest, DescribesAndCreatesTheLink) {
    Load(
        R"(<CreateShortcut RootPath="$DIR" SubDirName="Start Menu" Name="Key Manager" Src="$DIR\bin\Mgr.exe" Index="4" CmdLine="/x"/>)");
    DualText text;
    ASSERT_EQ(action_->Describe(Descriptions(), nullptr, &text), RESULT_OK);
    const std::wstring expected = L"Create shortcut " + dir_ + L"\\Start Menu\\Key Manager";
    EXPECT_EQ(std::wstring(text.GetWide()), expected);
    ASSERT_EQ(action_->Execute(nullptr), RESULT_OK);
    LinkFacts facts;
    ASSERT_TRUE(ReadLink(Path(L"Start Menu\\Key Manager.lnk"), &facts));
    EXPECT_EQ(facts.args, L"/x");
    EXPECT_EQ(facts.iconIndex, 4);
    EXPECT_EQ(_wcsicmp(facts.icon.c_str(), Path(L"bin\\Mgr.exe").c_str()), 0);
}

TEST_F(ShortcutActionTest, RequiredAttributesInTheirOrder) {
    struct Case {
        const char* element;
        ResultCode expected;
    } cases[] = {
        {R"(<CreateShortcut Name="n" Src="s"/>)", RESULT_ATTRIBUTE_NOT_FOUND},
        {R"(<CreateShortcut RootPath="" Name="n" Src="s"/>)", RESULT_INVALID_ARGUMENT},
        {R"(<CreateShortcut RootPath="r" Src="s"/>)", RESULT_ATTRIBUTE_NOT_FOUND},
        {R"(<CreateShortcut RootPath="r" Name="n" Src=""/>)", RESULT_INVALID_ARGUMENT},
        {R"(<CreateShortcut RootPath="r" Name="n" Src="s"/>)", RESULT_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        Unload();
        Load(c.element);
        EXPECT_EQ(action_->Parse(0), c.expected);
    }
}

TEST_F(ShortcutActionTest, WithoutATemplateTheDescriptionIsNotFound) {
    Load(R"(<CreateShortcut RootPath="r" Name="n" Src="s"/>)");
    DualText text;
    EXPECT_EQ(action_->Describe(nullptr, nullptr, &text), RESULT_DESCRIPTION_NOT_FOUND);
}

} // namespace
