// The KillProcess and StartProcess actions over small scripts: their
// attributes, descriptions and effects on the helper programs, the
// redirection switch and the factory's registrations.
#include "installer/actions/process_actions.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "installer/actions/action_factory.h"
#include "installer/actions/process_test_support.h"
#include "installer/actions/registry_actions.h"

namespace {

using kt_test::ActionScript;
using kt_test::ChildProcess;
using kt_test::Narrow;
using kt_test::RecordRun;
using kt_test::ScratchFolder;

const char kTemplates[] = "<KillProcess><en_us>End $[pname].</en_us></KillProcess>"
                          "<StartProcess><en_us>Start $[src]</en_us></StartProcess>";

// ---------------------------------------------------------------------------
// KillProcess

class KillProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = folder_.Path() + L"\\kt_sleeper.exe";
        ASSERT_TRUE(
            CopyFileW(kt_test::HelperPath(L"kt_sleeper.exe").c_str(), path_.c_str(), FALSE));
        ASSERT_TRUE(copy_.Start(path_, L"120"));
        ASSERT_TRUE(other_.Start(kt_test::HelperPath(L"kt_sleeper.exe"), L"120"));
    }

    ScratchFolder folder_{L"kill action"};
    std::wstring path_;
    ChildProcess copy_;  // the sleeper copied into the scratch folder
    ChildProcess other_; // the sleeper where it was built
};

TEST_F(KillProcessTest, ByFullPathOnlyThatFile) {
    ActionScript script(kTemplates, "<KillProcess Name=\"" + Narrow(path_) + "\"/>");
    KillProcessAction action(script.Step(0));
    DualText description;
    ASSERT_EQ(action.Describe(script.Descriptions(), nullptr, &description), RESULT_OK);
    EXPECT_EQ(std::wstring(description.GetWide()), L"End " + path_ + L".");
    EXPECT_EQ(action.Execute(nullptr), RESULT_OK);
    EXPECT_TRUE(copy_.AwaitEnd());
    EXPECT_TRUE(other_.IsRunning());
}

TEST_F(KillProcessTest, ByBareNameEveryCopy) {
    ActionScript script(kTemplates, "<KillProcess Name=\"kt_sleeper.exe\"/>");
    KillProcessAction action(script.Step(0));
    EXPECT_EQ(action.Execute(nullptr), RESULT_OK);
    EXPECT_TRUE(copy_.AwaitEnd());
    EXPECT_TRUE(other_.AwaitEnd());
}

TEST_F(KillProcessTest, ByPidWhenThereIsNoName) {
    ActionScript script(kTemplates, "<KillProcess Pid=\"" + std::to_string(copy_.Id()) + "\"/>" +
                                        // Name wins over Pid
                                        "<KillProcess Name=\"kernel32.dll\" Pid=\"" +
                                        std::to_string(other_.Id()) + "\"/>");
    KillProcessAction byPid(script.Step(0));
    DualText description;
    ASSERT_EQ(byPid.Describe(script.Descriptions(), nullptr, &description), RESULT_OK);
    EXPECT_EQ(std::wstring(description.GetWide()), L"End " + std::to_wstring(copy_.Id()) + L".");
    EXPECT_EQ(byPid.Execute(nullptr), RESULT_OK);
    EXPECT_TRUE(copy_.AwaitEnd());

    // A library is no process's program: nothing ends, and that is no failure.
    KillProcessAction library(script.Step(1));
    EXPECT_EQ(library.Execute(nullptr), RESULT_OK);
    EXPECT_TRUE(other_.IsRunning());
}

TEST(KillProcessAction, AttributeRules) {
    ActionScript script(kTemplates, "<KillProcess Pid=\"0\"/>"
                                    "<KillProcess/>"
                                    "<KillProcess Name=\"\"/>"
                                    "<KillProcess Pid=\"4000000000\"/>"
                                    "<KillProcess Pid=\"" +
                                        std::to_string(GetCurrentProcessId()) + "\"/>");
    struct Case {
        const char* fault;
        int step;
        ResultCode rc;
    } cases[] = {
        {"a Pid of 0 taken for a target", 0, RESULT_DESCRIPTION_NOT_FOUND},
        {"neither Name nor Pid taken for a target", 1, RESULT_DESCRIPTION_NOT_FOUND},
        {"an empty Name accepted", 2, RESULT_INVALID_ARGUMENT},
        // "%d" reads the largest number it can; no process has that id
        {"a process that cannot be opened reported as ended", 3, RESULT_FAILED},
        {"the installer ended its own process", 4, RESULT_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        KillProcessAction action(script.Step(c.step));
        EXPECT_EQ(action.Execute(nullptr), c.rc);
        DualText description;
        if (c.rc != RESULT_FAILED) {
            EXPECT_EQ(action.Describe(script.Descriptions(), nullptr, &description), c.rc);
        }
    }
    KillProcessAction noNode(nullptr);
    EXPECT_EQ(noNode.Execute(nullptr), RESULT_INVALID_ARGUMENT);
}

// While a KillProcess action lives, the system folder is the 64-bit one.
TEST(KillProcessAction, RedirectionOffWhileAlive) {
    if (!kt_test::IsWow64()) GTEST_SKIP() << "needs 64-bit Windows (a win64 prefix)";
    kt_test::RedirectionProbe probe;
    ASSERT_FALSE(probe.IsOff());
    {
        ActionScript script(kTemplates, "<KillProcess Name=\"x.exe\"/><StartProcess Src=\"x\"/>");
        auto action = std::make_unique<KillProcessAction>(script.Step(0));
        EXPECT_TRUE(probe.IsOff());
        action.reset();
        EXPECT_FALSE(probe.IsOff());
        // StartProcess leaves the redirection as it is.
        StartProcessAction start(script.Step(1));
        EXPECT_FALSE(probe.IsOff());
    }
}

// ---------------------------------------------------------------------------
// StartProcess

TEST(StartProcessAction, StartsWithItsParameters) {
    ScratchFolder folder(L"start action");
    const std::string recorder = Narrow(kt_test::HelperPath(L"kt_recorder.exe"));
    // CmdLine is the document's text (UTF-8) as it stands.
    ActionScript script(kTemplates, "<StartProcess Src=\"" + recorder +
                                        "\" CmdLine=\"/x &quot;a b&quot; caf\xC3\xA9\"/>"
                                        "<StartProcess Src=\"" +
                                        recorder + "\" Silent=\"FALSE\" Wait=\"true\"/>");
    struct Case {
        int step;
        const char* show;
        const char* tail; // the end of the command line the program saw
        const wchar_t* description;
    } cases[] = {
        {0, "show=0", " /x \"a b\" caf\xC3\xA9",
         L" CmdLine=\"/x \"a b\" caf\u00E9\" Silent=\"true\" Wait=\"true\""},
        {1, "show=1", "kt_recorder.exe\"", L" Silent=\"false\" Wait=\"true\""},
    };
    for (const Case& c : cases) {
        RecordRun record(folder.Path() + L"\\record.txt");
        StartProcessAction action(script.Step(c.step));
        DualText description;
        ASSERT_EQ(action.Describe(script.Descriptions(), nullptr, &description), RESULT_OK);
        EXPECT_EQ(std::wstring(description.GetWide()),
                  L"Start " + kt_test::HelperPath(L"kt_recorder.exe") + c.description);
        ASSERT_EQ(action.Execute(nullptr), RESULT_OK);
        // Waited for (the default): the record is there at once.
        const std::string text = record.ReadNow();
        EXPECT_NE(text.find(c.show), std::string::npos) << text;
        const std::string cmd = RecordRun::Line(text, "cmd=");
        ASSERT_GE(cmd.size(), strlen(c.tail)) << text;
        EXPECT_EQ(cmd.substr(cmd.size() - strlen(c.tail)), c.tail);
    }
}

TEST(StartProcessAction, NoWait) {
    ScratchFolder folder(L"start nowait");
    RecordRun record(folder.Path() + L"\\record.txt");
    kt_test::Gate gate;
    ActionScript script(kTemplates, "<StartProcess Src=\"" +
                                        Narrow(kt_test::HelperPath(L"kt_recorder.exe")) +
                                        "\" Wait=\"false\"/>");
    StartProcessAction action(script.Step(0));
    ASSERT_EQ(action.Execute(nullptr), RESULT_OK);
    EXPECT_EQ(FileExistsW(record.Path().c_str()), 0);
    gate.Open();
    EXPECT_FALSE(record.Await().empty());
}

TEST(StartProcessAction, Failures) {
    ScratchFolder folder(L"start fail");
    ActionScript script(kTemplates, "<StartProcess Src=\"" + Narrow(folder.Path()) +
                                        "\\missing.exe\"/><StartProcess CmdLine=\"x\"/>"
                                        "<StartProcess Src=\"\"/>");
    StartProcessAction missing(script.Step(0));
    EXPECT_EQ(missing.Execute(nullptr), static_cast<ResultCode>(ERROR_FILE_NOT_FOUND));
    StartProcessAction noSrc(script.Step(1));
    EXPECT_EQ(noSrc.Execute(nullptr), RESULT_ATTRIBUTE_NOT_FOUND);
    StartProcessAction emptySrc(script.Step(2));
    EXPECT_EQ(emptySrc.Execute(nullptr), RESULT_INVALID_ARGUMENT);
    // No template for the element.
    ActionScript bare("", "<StartProcess Src=\"x\"/>");
    StartProcessAction noTemplate(bare.Step(0));
    DualText description;
    EXPECT_EQ(noTemplate.Describe(bare.Descriptions(), nullptr, &description),
              RESULT_DESCRIPTION_NOT_FOUND);
}

// ---------------------------------------------------------------------------
// Factory

TEST(ActionFactoryRegistrations, ProcessAndRegistryActions) {
    ActionScript script(kTemplates, "<KillProcess Name=\"a\"/><StartProcess Src=\"a\"/>"
                                    "<AddRegister/><RunRegFile/><DelRegister/>"
                                    "<killprocess Name=\"a\"/>");
    std::unique_ptr<ActionFactory> factory(new ActionFactory);
    struct Case {
        int step;
        const char* element;
        bool (*isItsClass)(SetupAction*);
    } cases[] = {
        {0, "KillProcess", [](SetupAction* a) { return !!dynamic_cast<KillProcessAction*>(a); }},
        {1, "StartProcess", [](SetupAction* a) { return !!dynamic_cast<StartProcessAction*>(a); }},
        {2, "AddRegister", [](SetupAction* a) { return !!dynamic_cast<AddRegisterAction*>(a); }},
        {3, "RunRegFile", [](SetupAction* a) { return !!dynamic_cast<RunRegFileAction*>(a); }},
        {4, "DelRegister", [](SetupAction* a) { return !!dynamic_cast<DelRegisterAction*>(a); }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<SetupAction> action(factory->Create(script.Step(c.step)));
        ASSERT_NE(action, nullptr) << c.element;
        EXPECT_STREQ(action->GetElementName(), c.element);
        EXPECT_TRUE(c.isItsClass(action.get())) << c.element;
    }
    // Element names are case-sensitive.
    EXPECT_EQ(factory->Create(script.Step(5)), nullptr);
}

} // namespace
