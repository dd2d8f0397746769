// The File, DelFile and DelDir actions over script nodes: the factory,
// descriptions, the `os` rule, copies, COM registration, deletions, and the
// redirection switch while an action lives.
#include "installer/actions/action_file.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "common/xml/xml.h"
#include "installer/actions/action_factory.h"
#include "installer/actions/config_node.h"
#include "installer/actions/file_ops_test_support.h"

using namespace fileact_test;

namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// One script per test: the description templates and one group holding the
// elements given.
class FileActionTest : public TempFolderTest {
protected:
    void TearDown() override {
        group_.reset();
        descriptions_.reset();
        if (doc_) XmlFreeDocument(doc_);
        ClearMark(L"ActServer.dll");
        TempFolderTest::TearDown();
    }

    // Loads the group; the test folder's path stands for "$DIR" in elements.
    void Load(const std::string& elements) {
        std::string body = elements;
        for (size_t at = body.find("$DIR"); at != std::string::npos; at = body.find("$DIR"))
            body.replace(at, 4, Narrow(dir_));
        const std::string script = R"(<?xml version="1.0" encoding="utf-8"?>
<Config>
  <ActionDescString>
    <File><en_us>Copy $[src] to $[dest]</en_us></File>
    <DelFile><en_us>Delete $[src]</en_us></DelFile>
    <DelDir><en_us>Remove $[src]</en_us></DelDir>
  </ActionDescString>
  <Action name="Install">)" + body +
                                   R"(</Action>
</Config>)";
        group_.reset();
        descriptions_.reset();
        if (doc_) XmlFreeDocument(doc_);
        doc_ = nullptr;
        ASSERT_EQ(XmlLoadBuffer(script.c_str(), 0, &doc_), RESULT_OK) << script;
        XmlHandle config = nullptr;
        ASSERT_EQ(XmlFindChild(doc_, "Config", &config), RESULT_OK);
        XmlHandle sections[2] = {};
        uint32_t n = 2;
        ASSERT_EQ(XmlGetChildElements(config, sections, &n), RESULT_OK);
        descriptions_.reset(new ConfigNode(sections[0], XML_ENCODING_UTF8, 1, nullptr));
        group_.reset(new ConfigNode(sections[1], XML_ENCODING_UTF8, 1, nullptr));
    }
    ConfigNode* Step(int i) {
        ConfigNode* c = group_->FirstChild();
        while (i-- > 0 && c)
            c = group_->NextChild();
        return c;
    }
    // The action of the i-th element, made by the program's factory.
    std::unique_ptr<SetupAction> Make(int i) {
        ActionFactory factory;
        return std::unique_ptr<SetupAction>(factory.Create(Step(i)));
    }
    // Loads one element and runs its action.
    ResultCode Run(const std::string& element) {
        Load(element);
        std::unique_ptr<SetupAction> action = Make(0);
        if (!action) return RESULT_NOT_FOUND;
        return action->Execute(nullptr);
    }

    XmlHandle doc_ = nullptr;
    std::unique_ptr<ConfigNode> descriptions_;
    std::unique_ptr<ConfigNode> group_;
};

TEST_F(FileActionTest, TheFactoryMakesTheThreeActions) {
    Load(R"(<File Src="a" Dest="b"/><DelFile Src="c"/><DelDir Src="d"/>)");
    std::unique_ptr<SetupAction> file = Make(0);
    std::unique_ptr<SetupAction> delFile = Make(1);
    std::unique_ptr<SetupAction> delDir = Make(2);
    ASSERT_TRUE(file && delFile && delDir);
    EXPECT_NE(dynamic_cast<FileAction*>(file.get()), nullptr);
    EXPECT_NE(dynamic_cast<DelFileAction*>(delFile.get()), nullptr);
    EXPECT_NE(dynamic_cast<DelDirAction*>(delDir.get()), nullptr);
    EXPECT_STREQ(delDir->GetElementName(), "DelDir");
}

TEST_F(FileActionTest, Descriptions) {
    struct Case {
        const char* fault;
        const char* element;
        ResultCode rc;
        const wchar_t* text;
    };
    const Case cases[] = {
        {"placeholders not replaced", R"(<File Src="s" Dest="d"/>)", RESULT_OK, L"Copy s to d"},
        {"flags not appended without a separator",
         R"(<File Src="s" Dest="d" Register="TRUE" CmpVer="true"/>)", RESULT_OK,
         L"Copy s to dRegister=\"True\"CmpVer=\"True\""},
        {"a flag other than true taken as set", R"(<File Src="s" Dest="d" CmpVer="yes"/>)",
         RESULT_OK, L"Copy s to d"},
        {"Unregister not appended", R"(<DelFile Src="f" Unregister="true"/>)", RESULT_OK,
         L"Delete f UnRegister=\"True\""},
        {"an unset Unregister appended", R"(<DelFile Src="f"/>)", RESULT_OK, L"Delete f"},
        {"CheckIsEmpty not true by default", R"(<DelDir Src="g"/>)", RESULT_OK,
         L"Remove g CheckIsEmpty=\"True\""},
        {"CheckIsEmpty false appended", R"(<DelDir Src="g" CheckIsEmpty="false"/>)", RESULT_OK,
         L"Remove g"},
        {"a missing Dest not reported by its reader's code", R"(<File Src="s"/>)",
         RESULT_ATTRIBUTE_NOT_FOUND, nullptr},
        {"an empty Src accepted", R"(<File Src="" Dest="d"/>)", RESULT_INVALID_ARGUMENT, nullptr},
        {"a DelFile without Src accepted", R"(<DelFile Unregister="true"/>)",
         RESULT_ATTRIBUTE_NOT_FOUND, nullptr},
        {"a DelDir without Src accepted", R"(<DelDir/>)", RESULT_ATTRIBUTE_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Load(c.element);
        std::unique_ptr<SetupAction> action = Make(0);
        ASSERT_TRUE(action);
        DualText out(L"kept");
        EXPECT_EQ(action->Describe(descriptions_.get(), nullptr, &out), c.rc);
        if (c.text) {
            EXPECT_STREQ(out.GetWide(), c.text);
        }
        EXPECT_EQ(action->IsParsed(), c.rc == RESULT_OK ? 1 : 0);
        if (c.rc != RESULT_OK) {
            EXPECT_EQ(action->Execute(nullptr), c.rc);
        }
        EXPECT_EQ(action->Describe(nullptr, nullptr, &out),
                  c.rc == RESULT_OK ? RESULT_DESCRIPTION_NOT_FOUND : c.rc);
    }
}

TEST_F(FileActionTest, CopiesAFile) {
    const std::wstring v2000 = HelperPath(L"fileact_v2000.dll");
    const std::wstring v2001 = HelperPath(L"fileact_v2001.dll");
    // Into a folder that does not exist yet, with a dot in its name.
    EXPECT_EQ(Run("<File Src=\"" + Narrow(v2001) + "\" Dest=\"$DIR\\App 1.0\\bin\\lib.dll\"/>"),
              RESULT_OK);
    EXPECT_EQ(ReadText(Path(L"App 1.0\\bin\\lib.dll")), ReadText(v2001));
    // CmpVer keeps the newer installed file; without it the file is replaced.
    EXPECT_EQ(Run("<File Src=\"" + Narrow(v2000) +
                  "\" Dest=\"$DIR\\App 1.0\\bin\\lib.dll\" CmpVer=\"true\"/>"),
              RESULT_OK);
    EXPECT_EQ(ReadText(Path(L"App 1.0\\bin\\lib.dll")), ReadText(v2001));
    EXPECT_EQ(Run("<File Src=\"" + Narrow(v2000) + "\" Dest=\"$DIR\\App 1.0\\bin\\lib.dll\"/>"),
              RESULT_OK);
    EXPECT_EQ(ReadText(Path(L"App 1.0\\bin\\lib.dll")), ReadText(v2000));
    // Failures.
    EXPECT_EQ(Run("<File Src=\"" + Narrow(v2000) + "\" Dest=\"lib.dll\"/>"), RESULT_BAD_DATA);
    EXPECT_EQ(Run("<File Src=\"$DIR\\missing.dll\" Dest=\"$DIR\\x\\lib.dll\"/>"),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(FileActionTest, RegistersAndUnregisters) {
    const std::wstring server = Path(L"reg\\ActServer.dll");
    const std::string copy = "<File Src=\"" + Narrow(HelperPath(L"fileact_v2001.dll")) +
                             "\" Dest=\"" + Narrow(server) + "\" Register=\"true\"/>";
    const std::string remove = "<DelFile Src=\"" + Narrow(server) + "\" Unregister=\"true\"/>";
    ASSERT_EQ(Run(copy), RESULT_OK);
    EXPECT_TRUE(HasMark(L"ActServer.dll"));
    ASSERT_EQ(Run(remove), RESULT_OK);
    EXPECT_FALSE(HasMark(L"ActServer.dll"));
    EXPECT_FALSE(Exists(server));

    // A failed registration stops the install with the failure; a failed
    // unregistration does not stop the uninstall: the file is still deleted.
    SetEnvironmentVariableW(L"KT_FILEACT_SERVER", L"fail");
    const ResultCode copied = Run(copy);
    const bool copiedFileThere = Exists(server);
    const ResultCode removed = Run(remove);
    SetEnvironmentVariableW(L"KT_FILEACT_SERVER", nullptr);
    EXPECT_EQ(copied, RESULT_FAILED);
    EXPECT_TRUE(copiedFileThere);
    EXPECT_EQ(removed, RESULT_OK);
    EXPECT_FALSE(Exists(server));
    EXPECT_FALSE(HasMark(L"ActServer.dll"));

    // A file already gone has nothing to unregister: the DelFile succeeds as
    // the deletion of a missing file does, and an uninstall run goes on.
    const std::string gone =
        "<DelFile Src=\"" + Narrow(Path(L"reg\\Gone.dll")) + "\" Unregister=\"true\"/>";
    EXPECT_EQ(Run(gone), RESULT_OK);
}

TEST_F(FileActionTest, CopiesAFolderTree) {
    for (const wchar_t* folder : {L"src", L"src\\sub"})
        CreateDirectoryW(Path(folder).c_str(), nullptr);
    WriteText(Path(L"src\\a.txt"), "a");
    WriteText(Path(L"src\\sub\\b.txt"), "b");
    struct Case {
        const char* fault;
        const char* element;
        const wchar_t* copiedTo;
        const wchar_t* notMade;
    };
    const Case cases[] = {
        {"the install folder not created first", R"(<File Src="$DIR\src\*" Dest="$DIR\inst\*"/>)",
         L"inst", nullptr},
        {"the last character of a Dest without '*' removed",
         R"(<File Src="$DIR\src\*" Dest="$DIR\dest"/>)", L"dest", L"des"},
        {"a source ending in '\\' not taken as a folder",
         R"(<File Src="$DIR\src\" Dest="$DIR\third\"/>)", L"third", nullptr},
        {"an existing destination not copied into",
         R"(<File Src="$DIR\src\*" Dest="$DIR\inst\*"/>)", L"inst", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(Run(c.element), RESULT_OK);
        EXPECT_EQ(ReadText(Path(std::wstring(c.copiedTo) + L"\\a.txt")), "a");
        EXPECT_EQ(ReadText(Path(std::wstring(c.copiedTo) + L"\\sub\\b.txt")), "b");
        if (c.notMade) {
            EXPECT_FALSE(Exists(Path(c.notMade)));
        }
    }
    EXPECT_EQ(Run(R"(<File Src="$DIR\nothing\*" Dest="$DIR\inst\*"/>)"), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileActionTest, TheOsRule) {
    const bool is64 = SysIs64BitOs() != 0;
    WriteText(Path(L"src"), "x");
    struct Case {
        const char* fault;
        const char* os;
        bool runs;
    };
    const Case cases[] = {
        {"an action for 64-bit Windows skipped there, or run elsewhere", "os64", is64},
        {"an action for 32-bit Windows skipped there, or run elsewhere", "os32", !is64},
        {"the value compared ignoring case", "OS64", false},
        {"an empty value not taken as absent", "", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::wstring name = L"copy" + std::to_wstring(++n);
        EXPECT_EQ(Run("<File Src=\"$DIR\\src\" Dest=\"$DIR\\" + Narrow(name) + "\" os=\"" + c.os +
                      "\"/>"),
                  RESULT_OK);
        EXPECT_EQ(Exists(Path(name)), c.runs);
        EXPECT_EQ(Run("<DelFile Src=\"$DIR\\" + Narrow(name) + "\" os=\"" + c.os + "\"/>"),
                  RESULT_OK);
        EXPECT_FALSE(Exists(Path(name)) && c.runs);
        DeleteFileW(Path(name).c_str());
    }
}

TEST_F(FileActionTest, DelDirWithAndWithoutCheckIsEmpty) {
    struct Case {
        const char* fault;
        const wchar_t* made; // a folder made with a file in it (full), empty, a file, or none
        const char* check;   // CheckIsEmpty, or null for the default
        ResultCode rc;
        bool remains;
    };
    const Case cases[] = {
        {"a full folder deleted while checking", L"full", nullptr, RESULT_OK, true},
        {"an empty folder kept while checking", L"empty", nullptr, RESULT_OK, false},
        {"a full folder kept without the check", L"full", "false", RESULT_OK, false},
        {"a missing folder an error while checking", nullptr, nullptr, RESULT_OK, false},
        {"a missing folder an error without the check", nullptr, "false", RESULT_OK, false},
        {"a file taken for an empty folder", L"file", "true", RESULT_OK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::wstring target = Path(L"target");
        RemoveTree(target);
        if (c.made && std::wstring(c.made) == L"file") {
            WriteText(target, "x");
        } else if (c.made) {
            CreateDirectoryW(target.c_str(), nullptr);
            if (std::wstring(c.made) == L"full") WriteText(target + L"\\inside", "x");
        }
        const std::string check = c.check ? std::string(" CheckIsEmpty=\"") + c.check + "\"" : "";
        EXPECT_EQ(Run("<DelDir Src=\"$DIR\\target\"" + check + "/>"), c.rc);
        EXPECT_EQ(Exists(target), c.remains);
    }
    // A relative path is never deleted.
    EXPECT_EQ(Run(R"(<DelDir Src="kt_fileact_relative" CheckIsEmpty="false"/>)"),
              RESULT_INVALID_ARGUMENT);
}

TEST_F(FileActionTest, DelFileOfAFileInUseSucceeds) {
    const PendingRenamesGuard schedule;
    WriteText(Path(L"busy.dll"), "x");
    Helper holder;
    ASSERT_TRUE(holder.Start(HelperPath(L"fileact_helper.exe"), L"hold", Path(L"busy.dll")));
    EXPECT_EQ(Run(R"(<DelFile Src="$DIR\busy.dll"/>)"), RESULT_OK);
    const std::vector<std::wstring> added = schedule.Added();
    ASSERT_EQ(added.size(), 4u);
    EXPECT_EQ(added[0], Scheduled(Path(L"busy.dll")));
}

TEST_F(FileActionTest, RedirectionIsOffWhileAnActionLives) {
    if (!kt_test::IsWow64()) GTEST_SKIP() << "no redirection on 32-bit Windows";
    wchar_t wow[MAX_PATH];
    ASSERT_GT(GetSystemWow64DirectoryW(wow, MAX_PATH), 0u);
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    // A file only in the 32-bit system folder: seen through System32 only
    // while the redirection is on.
    const std::wstring probe = std::wstring(wow) + L"\\kt_fileact_probe.txt";
    const std::wstring seen = std::wstring(system) + L"\\kt_fileact_probe.txt";
    WriteText(probe, "x");
    EXPECT_TRUE(Exists(seen));
    Load(R"(<File Src="a" Dest="b"/><DelFile Src="c"/><DelDir Src="d"/>)");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        std::unique_ptr<SetupAction> action = Make(i);
        ASSERT_TRUE(action);
        EXPECT_FALSE(Exists(seen));
        action.reset();
        EXPECT_TRUE(Exists(seen));
    }
    DeleteFileW(probe.c_str());
}

} // namespace
