// The action contract (cached parse, descriptions, the `os` rule) over a small
// test action, and the action factory.
#include "installer/actions/action.h"
#include "installer/actions/action_factory.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/base/sysinfo.h"

namespace {

// An action with one required text, an optional `os`, a flag and a number.
class TestAction : public SetupAction {
public:
    using SetupAction::SetupAction;

    ResultCode Parse(int32_t force) override {
        return ParseOnce(force, [this]() -> ResultCode {
            ++reads;
            ResultCode rc = ReadRequired("Src", &src);
            if (rc != RESULT_OK) return rc;
            ReadOptional("os", &os);
            wait = ReadFlag("Wait", 1);
            count = ReadInt("Count", 5);
            cmdLine = ReadRaw("CmdLine", "");
            return RESULT_OK;
        });
    }
    ResultCode Describe(ConfigNode* descriptions, InstallContext*, DualText* out) override {
        const ActionPlaceholder placeholders[] = {{"$[src]", &src}, {"$[none]", nullptr}};
        return DescribeWith(descriptions, out, placeholders, 2);
    }
    ResultCode Execute(InstallContext*) override {
        int run = 0;
        const ResultCode rc = BeginExecute(&os, &run);
        if (rc != RESULT_OK || !run) return rc;
        ++runs;
        return RESULT_OK;
    }

    int reads = 0;
    int runs = 0;
    DualText src;
    DualText os;
    int32_t wait = -1;
    int32_t count = -1;
    const char* cmdLine = nullptr;
};

int g_made = 0;
SetupAction* MakeTestAction(ConfigNode* node) {
    ++g_made;
    return new (std::nothrow) TestAction(node);
}
SetupAction* MakeOtherAction(ConfigNode* node) { return new (std::nothrow) TestAction(node); }
SetupAction* MakeNothing(ConfigNode*) { return nullptr; }

const char kScript[] = R"xml(<?xml version="1.0" encoding="utf-8"?>
<Config>
  <ActionDescString>
    <TestAct><zh_cn>CN $[src]</zh_cn><en_us>Copy $[src] and $[src]$[none].</en_us></TestAct>
  </ActionDescString>
  <Action name="Insall">
    <TestAct Src="a.dll" Wait="TRUE" Count="12abc" CmdLine="/x &quot;y&quot;"/>
    <TestAct/>
    <TestAct Src=""/>
    <NoTemplate Src="x"/>
    <TestAct Src="plain"/>
  </Action>
</Config>)xml";

// The script's description and group nodes.
class ActionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(XmlLoadBuffer(kScript, 0, &doc_), RESULT_OK);
        XmlHandle config = nullptr;
        ASSERT_EQ(XmlFindChild(doc_, "Config", &config), RESULT_OK);
        XmlHandle sections[2] = {};
        uint32_t n = 2;
        ASSERT_EQ(XmlGetChildElements(config, sections, &n), RESULT_OK);
        descriptions_ = new ConfigNode(sections[0], XML_ENCODING_UTF8, 1, nullptr);
        group_ = new ConfigNode(sections[1], XML_ENCODING_UTF8, 1, nullptr);
    }
    void TearDown() override {
        delete descriptions_;
        delete group_;
        XmlFreeDocument(doc_);
    }
    ConfigNode* Step(int i) {
        ConfigNode* c = group_->FirstChild();
        while (i-- > 0 && c)
            c = group_->NextChild();
        return c;
    }

    XmlHandle doc_ = nullptr;
    ConfigNode* descriptions_ = nullptr;
    ConfigNode* group_ = nullptr;
};

TEST_F(ActionTest, ParseReadsOnceAndDescribesFromTheTemplate) {
    TestAction action(Step(0));
    DualText out;
    EXPECT_EQ(action.Describe(descriptions_, nullptr, &out), RESULT_OK);
    // Every occurrence replaced; a placeholder without a value removed.
    EXPECT_STREQ(out.GetWide(), L"Copy a.dll and a.dll.");
    EXPECT_EQ(action.IsParsed(), 1);
    EXPECT_EQ(action.wait, 1); // "TRUE" in capitals
    EXPECT_EQ(action.count, 12);
    EXPECT_STREQ(action.cmdLine, "/x \"y\"");

    EXPECT_EQ(action.Execute(nullptr), RESULT_OK);
    EXPECT_EQ(action.Execute(nullptr), RESULT_OK);
    EXPECT_EQ(action.runs, 2);
    EXPECT_EQ(action.reads, 1); // the attributes were read once
    EXPECT_EQ(action.Parse(2), RESULT_OK);
    EXPECT_EQ(action.reads, 1); // only 1 forces
    EXPECT_EQ(action.Parse(1), RESULT_OK);
    EXPECT_EQ(action.reads, 2);
}

TEST_F(ActionTest, TemplateInTheNodesLanguage) {
    ConfigNode chinese(descriptions_->GetElement(), XML_ENCODING_UTF8, 0, nullptr);
    TestAction action(Step(0));
    DualText out;
    EXPECT_EQ(action.Describe(&chinese, nullptr, &out), RESULT_OK);
    EXPECT_STREQ(out.GetWide(), L"CN a.dll");
}

struct ContractCase {
    const char* fault;
    int step;            // the group child, or -1 for no node
    ResultCode parse;    // from Parse, Describe and Execute alike
    ResultCode describe; // when parsing works
};

TEST_F(ActionTest, ContractResults) {
    const ContractCase cases[] = {
        {"an action without a node did work", -1, RESULT_INVALID_ARGUMENT, 0},
        {"a missing required attribute not reported by its reader's code", 1,
         RESULT_ATTRIBUTE_NOT_FOUND, 0},
        {"an empty required attribute accepted", 2, RESULT_INVALID_ARGUMENT, 0},
        {"an element without a template described", 3, RESULT_OK, RESULT_DESCRIPTION_NOT_FOUND},
    };
    for (const ContractCase& c : cases) {
        SCOPED_TRACE(c.fault);
        TestAction action(c.step < 0 ? nullptr : Step(c.step));
        DualText out(L"kept");
        const ResultCode describe = c.parse != RESULT_OK ? c.parse : c.describe;
        EXPECT_EQ(action.Describe(descriptions_, nullptr, &out), describe);
        EXPECT_EQ(action.Execute(nullptr), c.parse);
        EXPECT_EQ(action.Parse(0), c.parse);
        EXPECT_EQ(action.IsParsed(), c.parse == RESULT_OK ? 1 : 0);
        EXPECT_EQ(action.runs, c.parse == RESULT_OK ? 1 : 0);
        // A failed parse leaves the flag at 0, so every call reads again.
        if (c.step >= 0) {
            EXPECT_EQ(action.reads, c.parse == RESULT_OK ? 1 : 3);
        }
    }
    TestAction action(Step(0));
    EXPECT_EQ(action.Describe(nullptr, nullptr, nullptr), RESULT_INVALID_ARGUMENT);
    DualText out;
    EXPECT_EQ(action.Describe(nullptr, nullptr, &out), RESULT_DESCRIPTION_NOT_FOUND);
}

struct OsCase {
    const char* fault;
    const wchar_t* os;
    int is64;
    int runs;
};

TEST(ActionOsRuleTest, Table) {
    const OsCase cases[] = {
        {"no os attribute skipped", nullptr, 1, 1},
        {"an empty os skipped", L"", 0, 1},
        {"os64 skipped on 64-bit Windows", L"os64", 1, 1},
        {"os64 ran on 32-bit Windows", L"os64", 0, 0},
        {"os32 skipped on 32-bit Windows", L"os32", 0, 1},
        {"os32 ran on 64-bit Windows", L"os32", 1, 0},
        {"the comparison ignored case", L"OS32", 0, 0},
        {"a trailing blank ignored", L"os32 ", 0, 0},
        {"another word taken for a match", L"any", 1, 0},
    };
    for (const OsCase& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(SetupAction::OsRuleAllows(c.os, c.is64), c.runs);
    }
}

// The rule as Execute applies it on this system (both prefix kinds).
TEST(ActionOsRuleTest, ExecuteFollowsTheSystemKind) {
    BOOL wow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    const char* script = R"xml(<g><TestAct Src="a" os="os64"/><TestAct Src="a" os="os32"/>
        <TestAct Src="a" os=""/></g>)xml";
    XmlHandle doc = nullptr;
    ASSERT_EQ(XmlLoadBuffer(script, 0, &doc), RESULT_OK);
    XmlHandle root = nullptr;
    uint32_t n = 1;
    ASSERT_EQ(XmlGetChildElements(doc, &root, &n), RESULT_OK);
    ConfigNode group(root, XML_ENCODING_UTF8, 1, nullptr);
    std::vector<int> runs;
    for (ConfigNode* step = group.FirstChild(); step; step = group.NextChild()) {
        TestAction action(step);
        EXPECT_EQ(action.Execute(nullptr), RESULT_OK); // a skipped action succeeds
        runs.push_back(action.runs);
    }
    EXPECT_EQ(runs, (std::vector<int>{wow64 ? 1 : 0, wow64 ? 0 : 1, 1}));
    XmlFreeDocument(doc);
}

// ---------------------------------------------------------------------------
// Factory

// The program's elements in their fixed order.
const char* const kProgramElements[] = {
    "KillProcess", "StartProcess",        "File",           "DelFile",
    "DelDir",      "CreateShortcut",      "AddRegister",    "RunRegFile",
    "DelRegister", "AddTrustedSite",      "DelTrustedSite", "RegCertFile",
    "UnRegCert",   "SetAppTaskScheduler",
};

TEST(ActionFactoryTest, ProgramElementsAreRegisteredInTheirOrder) {
    ActionFactory* factory = new ActionFactory;
    // Whatever has been built so far appears in the fixed order.
    size_t next = 0;
    for (int32_t i = 0; i < factory->GetCount(); ++i) {
        const ActionFactoryEntry* entry = factory->GetEntry(i);
        ASSERT_NE(entry, nullptr);
        while (next < std::size(kProgramElements) &&
               std::string(kProgramElements[next]) != entry->name) {
            ++next;
        }
        ASSERT_LT(next, std::size(kProgramElements)) << entry->name << " out of order";
        ++next;
    }
    EXPECT_LE(factory->GetCount(), 14);
    EXPECT_EQ(factory->GetEntry(-1), nullptr);
    EXPECT_EQ(factory->GetEntry(factory->GetCount()), nullptr);
    delete factory;
}

class ActionFactoryLookupTest : public ActionTest {
protected:
    // A node whose element has the given name.
    ConfigNode* NodeNamed(const char* name) {
        XmlHandle element = nullptr;
        EXPECT_EQ(XmlAddElement(doc_, name, nullptr, &element), RESULT_OK);
        nodes_.emplace_back(new ConfigNode(element, XML_ENCODING_UTF8, 1, nullptr));
        return nodes_.back().get();
    }
    std::vector<std::unique_ptr<ConfigNode>> nodes_;
};

TEST_F(ActionFactoryLookupTest, LookUpIsExactAndCaseSensitive) {
    ActionFactory* factory = new ActionFactory;
    const int32_t base = factory->GetCount();
    ASSERT_EQ(factory->Register("TestAct", MakeTestAction), 1);
    ASSERT_EQ(factory->Register("TestAct", MakeOtherAction), 1); // duplicates accepted
    g_made = 0;

    SetupAction* action = factory->Create(Step(0));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(g_made, 1); // the first entry of the name made it
    EXPECT_EQ(action->GetNode(), Step(0));
    EXPECT_STREQ(action->GetElementName(), "TestAct");
    delete action;

    EXPECT_EQ(factory->Create(NodeNamed("testact")), nullptr);
    EXPECT_EQ(factory->Create(NodeNamed("TestAc")), nullptr);
    EXPECT_EQ(factory->Create(NodeNamed("TestActs")), nullptr);
    EXPECT_EQ(factory->Create(NodeNamed("killprocess")), nullptr);
    EXPECT_EQ(factory->Create(NodeNamed("CreateUninstall")), nullptr); // no such action
    EXPECT_EQ(factory->Create(nullptr), nullptr);
    ConfigNode nameless(nullptr, XML_ENCODING_UTF8, 1, nullptr);
    EXPECT_EQ(factory->Create(&nameless), nullptr);

    ASSERT_EQ(factory->Register("Null", MakeNothing), 1);
    EXPECT_EQ(factory->Create(NodeNamed("Null")), nullptr); // a creator out of memory
    EXPECT_EQ(factory->GetCount(), base + 3);
    delete factory;
}

TEST_F(ActionFactoryLookupTest, RegistrationLimits) {
    ActionFactory* factory = new ActionFactory;
    EXPECT_EQ(factory->Register(nullptr, MakeTestAction), 0);
    EXPECT_EQ(factory->Register("", MakeTestAction), 0);
    EXPECT_EQ(factory->Register("X", nullptr), 0);

    // A name of 70 characters is cut to 64 without an error.
    const std::string longName = std::string(64, 'L') + "EXTRA!";
    ASSERT_EQ(factory->Register(longName.c_str(), MakeTestAction), 1);
    const ActionFactoryEntry* entry = factory->GetEntry(factory->GetCount() - 1);
    EXPECT_EQ(std::string(entry->name), std::string(64, 'L'));
    SetupAction* cut = factory->Create(NodeNamed(std::string(64, 'L').c_str()));
    EXPECT_NE(cut, nullptr);
    delete cut;
    EXPECT_EQ(factory->Create(NodeNamed(longName.c_str())), nullptr);

    // The table holds 256 entries; the next is refused and changes nothing.
    while (factory->GetCount() < ACTION_FACTORY_CAPACITY) {
        ASSERT_EQ(factory->Register("Filler", MakeOtherAction), 1);
    }
    EXPECT_EQ(factory->Register("Late", MakeTestAction), 0);
    EXPECT_EQ(factory->GetCount(), 256);
    EXPECT_EQ(factory->Create(NodeNamed("Late")), nullptr);
    delete factory;
}

} // namespace
