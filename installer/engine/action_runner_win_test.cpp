// The group runner: the report protocol before and after each action and the
// callback's answers, unknown elements, missing templates, the cancel flag,
// the administrator test, the modes without a group, the finish group, and
// the Firefox step's once-per-run point.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "installer/engine/setup_engine.h"
#include "installer/engine/setup_engine_test_support.h"

namespace {

using engine_test::MakeScript;
using engine_test::TestEngine;

std::vector<std::string> g_executed;

// A test action: Id names it, Result is what Execute returns.
class StepAction : public SetupAction {
public:
    explicit StepAction(ConfigNode* node) : SetupAction(node) {}
    ResultCode Parse(int32_t force) override {
        return ParseOnce(force, [this]() -> ResultCode {
            ResultCode rc = ReadRequired("Id", &id_);
            if (rc != RESULT_OK) return rc;
            result_ = ReadInt("Result", 0);
            return RESULT_OK;
        });
    }
    ResultCode Describe(ConfigNode* descriptions, InstallContext*, DualText* out) override {
        const ActionPlaceholder placeholders[] = {{"$[id]", &id_}};
        return DescribeWith(descriptions, out, placeholders, 1);
    }
    ResultCode Execute(InstallContext* context) override {
        const ResultCode rc = Parse(0);
        if (rc != RESULT_OK) return rc;
        EXPECT_NE(context, nullptr);
        g_executed.push_back(id_.GetAnsi());
        return ResultCode(result_);
    }

private:
    DualText id_;
    int32_t result_ = 0;
};

SetupAction* MakeStep(ConfigNode* node) { return new StepAction(node); }

struct Report {
    int32_t index;
    int32_t executed;
    ResultCode result;
    std::string element;
    std::string description;
    bool operator==(const Report& o) const {
        return index == o.index && executed == o.executed && result == o.result &&
               element == o.element && description == o.description;
    }
};

std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << "(" << r.index << "," << r.executed << ",0x" << std::hex << r.result << std::dec
              << "," << r.element << ",'" << r.description << "')";
}

struct Recorder {
    SetupEngine* engine = nullptr;
    std::vector<int32_t> answers; // by report number; CONTINUE past the end
    int cancelAt = -1;            // report number at which to request the cancel
    std::vector<Report> reports;
    int32_t total = -1;
};

int32_t Record(ActionProgress* record, void* user) {
    Recorder* r = static_cast<Recorder*>(user);
    const int n = int(r->reports.size());
    r->total = record->total;
    r->reports.push_back({record->index, record->executed, record->result,
                          record->elementName.IsEmpty() ? "" : record->elementName.GetAnsi(),
                          record->description.IsEmpty() ? "" : record->description.GetAnsi()});
    if (n == r->cancelAt) r->engine->RequestCancel();
    return n < int(r->answers.size()) ? r->answers[n] : CALLBACK_CONTINUE;
}

std::string Group(const std::string& name, const std::string& children) {
    return "<Action name=\"" + name + "\">" + children + "</Action>";
}

const std::string kThreeSteps = "<Step Id=\"1\"/><Step Id=\"2\"/><Step Id=\"3\"/>";

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_executed.clear();
        ASSERT_EQ(engine_.RegisterAction(DualText(L"Step"), MakeStep), 1);
        // An element with an action but no description template.
        ASSERT_EQ(engine_.RegisterAction(DualText(L"NoDesc"), MakeStep), 1);
    }
    void Load(const std::string& groups, std::vector<std::wstring> args = {}) {
        engine_.SetArgs(args);
        ASSERT_EQ(engine_.LoadText(MakeScript(groups)), 1);
    }
    TestEngine engine_;
};

constexpr int32_t C = CALLBACK_CONTINUE;
constexpr int32_t S = CALLBACK_STOP;
constexpr int32_t R = CALLBACK_REPEAT;

struct ProtocolCase {
    const char* what;
    std::string children;
    std::vector<int32_t> answers;
    int cancelAt;
    std::vector<Report> reports;
    std::vector<std::string> executed;
    int result;
};

TEST_F(RunnerTest, ReportsAndAnswers) {
    const ProtocolCase cases[] = {
        {"every answer continue: index and executed pairs per action",
         kThreeSteps,
         {},
         -1,
         {{0, 0, 0, "Step", "Step 1"},
          {1, 1, 0, "Step", "Step 1"},
          {1, 0, 0, "Step", "Step 2"},
          {2, 1, 0, "Step", "Step 2"},
          {2, 0, 0, "Step", "Step 3"},
          {3, 1, 0, "Step", "Step 3"}},
         {"1", "2", "3"},
         1},
        {"stop before the second action: it never runs",
         kThreeSteps,
         {C, C, S},
         -1,
         {{0, 0, 0, "Step", "Step 1"}, {1, 1, 0, "Step", "Step 1"}, {1, 0, 0, "Step", "Step 2"}},
         {"1"},
         0},
        {"stop after the second action",
         kThreeSteps,
         {C, C, C, S},
         -1,
         {{0, 0, 0, "Step", "Step 1"},
          {1, 1, 0, "Step", "Step 1"},
          {1, 0, 0, "Step", "Step 2"},
          {2, 1, 0, "Step", "Step 2"}},
         {"1", "2"},
         0},
        {"repeat after the first action twice: described and run again, index unchanged",
         kThreeSteps,
         {C, R, C, R, C},
         -1,
         {{0, 0, 0, "Step", "Step 1"},
          {1, 1, 0, "Step", "Step 1"},
          {0, 0, 0, "Step", "Step 1"},
          {1, 1, 0, "Step", "Step 1"},
          {0, 0, 0, "Step", "Step 1"},
          {1, 1, 0, "Step", "Step 1"},
          {1, 0, 0, "Step", "Step 2"},
          {2, 1, 0, "Step", "Step 2"},
          {2, 0, 0, "Step", "Step 3"},
          {3, 1, 0, "Step", "Step 3"}},
         {"1", "1", "1", "2", "3"},
         1},
        {"repeat before an action counts as continue",
         "<Step Id=\"1\"/>",
         {R},
         -1,
         {{0, 0, 0, "Step", "Step 1"}, {1, 1, 0, "Step", "Step 1"}},
         {"1"},
         1},
        {"a failure the callback lets pass does not decide the result",
         "<Step Id=\"1\"/><Step Id=\"2\" Result=\"5\"/>",
         {},
         -1,
         {{0, 0, 0, "Step", "Step 1"},
          {1, 1, 0, "Step", "Step 1"},
          {1, 0, 0, "Step", "Step 2"},
          {2, 1, 5, "Step", "Step 2"}},
         {"1", "2"},
         1},
        {"an unknown element: one report with result -1 and the previous numbers; stops",
         "<Step Id=\"1\"/><Bogus/><Step Id=\"3\"/>",
         {C, C, R},
         -1,
         {{0, 0, 0, "Step", "Step 1"},
          {1, 1, 0, "Step", "Step 1"},
          {1, 1, ACTION_RESULT_NO_ACTION, "Bogus", "Step 1"}},
         {"1"},
         0},
        {"an unknown first element: a report with empty texts",
         "<Bogus/><Step Id=\"1\"/>",
         {},
         -1,
         {{0, 0, ACTION_RESULT_NO_ACTION, "Bogus", ""}},
         {},
         0},
        {"no description template: stops without a report for that action",
         "<Step Id=\"1\"/><NoDesc Id=\"2\"/><Step Id=\"3\"/>",
         {},
         -1,
         {{0, 0, 0, "Step", "Step 1"}, {1, 1, 0, "Step", "Step 1"}},
         {"1"},
         0},
        {"an action whose attributes do not parse fails its description",
         "<Step/><Step Id=\"2\"/>",
         {},
         -1,
         {},
         {},
         0},
        {"the cancel flag set during the first action: the rest is not run, success",
         kThreeSteps,
         {},
         1,
         {{0, 0, 0, "Step", "Step 1"}, {1, 1, 0, "Step", "Step 1"}},
         {"1"},
         1},
    };
    for (const ProtocolCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_executed.clear();
        TestEngine engine;
        ASSERT_EQ(engine.RegisterAction(DualText(L"Step"), MakeStep), 1);
        ASSERT_EQ(engine.RegisterAction(DualText(L"NoDesc"), MakeStep), 1);
        engine.SetArgs({});
        ASSERT_EQ(engine.LoadText(MakeScript(Group("Insall", c.children))), 1);
        Recorder recorder;
        recorder.engine = &engine;
        recorder.answers = c.answers;
        recorder.cancelAt = c.cancelAt;
        EXPECT_EQ(engine.RunActionGroup(Record, &recorder), c.result);
        EXPECT_EQ(recorder.reports, c.reports);
        EXPECT_EQ(g_executed, c.executed);
        EXPECT_EQ(engine.refreshes, 1);
        if (!recorder.reports.empty()) {
            EXPECT_EQ(recorder.total,
                      int32_t(std::count(c.children.begin(), c.children.end(), '<')));
        }
    }
}

TEST_F(RunnerTest, WithoutCallbackTheLastActionDecides) {
    struct Case {
        const char* children;
        int result;
    } const cases[] = {
        {"<Step Id=\"1\"/><Step Id=\"2\" Result=\"7\"/><Step Id=\"3\"/>", 1},
        {"<Step Id=\"1\"/><Step Id=\"2\"/><Step Id=\"3\" Result=\"7\"/>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.children);
        g_executed.clear();
        TestEngine engine;
        engine.RegisterAction(DualText(L"Step"), MakeStep);
        engine.SetArgs({});
        ASSERT_EQ(engine.LoadText(MakeScript(Group("Insall", c.children))), 1);
        EXPECT_EQ(engine.RunActionGroup(nullptr, nullptr), c.result);
        EXPECT_EQ(g_executed, (std::vector<std::string>{"1", "2", "3"}));
    }
}

TEST_F(RunnerTest, GroupsOfTheModes) {
    const std::string groups =
        Group("Insall", "<Step Id=\"i\"/>") + Group("Install Finish", "<Step Id=\"if\"/>") +
        Group("Uninstall", "<Step Id=\"u\"/>") + Group("Uninstall Finish", "<Step Id=\"uf\"/>");
    struct Case {
        std::vector<std::wstring> args;
        int group;
        int finish;
        std::vector<std::string> executed;
    } const cases[] = {
        {{}, 1, 1, {"i", "if"}},
        {{L"/UNINSTALL"}, 1, 1, {"u", "uf"}},
        // No group for these modes: nothing runs, the shell refresh still does.
        {{L"/REPAIR"}, 0, 0, {}},
        {{L"/UPGRADE"}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "install" : std::string(c.args[0].begin(), c.args[0].end()));
        g_executed.clear();
        TestEngine engine;
        engine.RegisterAction(DualText(L"Step"), MakeStep);
        engine.SetArgs(c.args);
        ASSERT_EQ(engine.LoadText(MakeScript(groups)), 1);
        Recorder recorder;
        EXPECT_EQ(engine.RunActionGroup(Record, &recorder), c.group);
        EXPECT_EQ(engine.RunFinishGroup(), c.finish);
        EXPECT_EQ(g_executed, c.executed);
        EXPECT_EQ(engine.refreshes, 1);
    }
}

TEST_F(RunnerTest, EmptyGroupSucceedsAndMissingPartsFail) {
    struct Case {
        const char* what;
        std::string script;
        int result;
    } const cases[] = {
        {"an empty group", MakeScript(Group("Insall", "")), 1},
        {"no group of the mode", MakeScript(Group("Uninstall", "<Step Id=\"1\"/>")), 0},
        {"no description templates",
         MakeScript(Group("Insall", "<Step Id=\"1\"/>"), "", engine_test::kTestProductCode, false),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_executed.clear();
        TestEngine engine;
        engine.RegisterAction(DualText(L"Step"), MakeStep);
        engine.SetArgs({});
        ASSERT_EQ(engine.LoadText(c.script), 1);
        Recorder recorder;
        EXPECT_EQ(engine.RunActionGroup(Record, &recorder), c.result);
        EXPECT_TRUE(recorder.reports.empty());
        EXPECT_TRUE(g_executed.empty());
        EXPECT_EQ(engine.refreshes, 1);
    }
}

TEST_F(RunnerTest, NotAnAdministrator) {
    const std::string group = Group("Insall", "<Step Id=\"1\"/>");
    struct Case {
        std::string strings;
        const wchar_t* text;
    } const cases[] = {
        {"<IDS_NEED_ADMIN><zh_cn>A</zh_cn><en_us>Run it as an administrator</en_us>"
         "<zh_tw>A</zh_tw></IDS_NEED_ADMIN>",
         L"Run it as an administrator"},
        {"", L"The program need administrator privileges for running!"},
    };
    for (const Case& c : cases) {
        g_executed.clear();
        TestEngine engine;
        engine.RegisterAction(DualText(L"Step"), MakeStep);
        engine.admin = 0;
        engine.SetArgs({});
        ASSERT_EQ(engine.LoadText(MakeScript(group, c.strings)), 1);
        Recorder recorder;
        EXPECT_EQ(engine.RunActionGroup(Record, &recorder), 0);
        EXPECT_EQ(engine.messages, 1);
        EXPECT_EQ(engine.messageText, c.text);
        EXPECT_EQ(engine.messageCaption, L"Engine Test");
        EXPECT_TRUE(recorder.reports.empty());
        EXPECT_TRUE(g_executed.empty());
        EXPECT_EQ(engine.refreshes, 1);
    }
}

TEST_F(RunnerTest, FinishGroupSkipsUnknownAndStopsAtFailure) {
    Load(Group("Install Finish",
               "<Step Id=\"1\"/><Bogus/><NoDesc Id=\"2\"/><Step Id=\"3\" Result=\"4\"/>"
               "<Step Id=\"4\"/>"));
    EXPECT_EQ(engine_.RunFinishGroup(), 0);
    // No descriptions are needed there: NoDesc runs.
    EXPECT_EQ(g_executed, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(engine_.refreshes, 0);
}

TEST_F(RunnerTest, CancelStopsLaterGroupsWithSuccess) {
    Load(Group("Insall", kThreeSteps) + Group("Install Finish", "<Step Id=\"f\"/>"));
    engine_.RequestCancel();
    Recorder recorder;
    EXPECT_EQ(engine_.RunActionGroup(Record, &recorder), 1);
    EXPECT_EQ(engine_.RunFinishGroup(), 1);
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_TRUE(g_executed.empty());
}

// The point of the Firefox step: after the second-to-last action has run,
// once per run, never at the report of an unknown element.
TEST(FirefoxStepPoint, OncePerRunAndNeverForAnUnknownElement) {
    struct Step {
        int32_t index, executed;
        ResultCode result;
        int claimed;
    };
    struct Case {
        const char* what;
        int32_t total;
        std::vector<Step> steps;
    } const cases[] = {
        {"three actions",
         3,
         {{0, 0, 0, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}, {2, 1, 0, 1}, {2, 0, 0, 0}, {3, 1, 0, 0}}},
        {"a failed second-to-last action still counts", 2, {{0, 0, 0, 0}, {1, 1, 5, 1}}},
        {"one action: never", 1, {{0, 0, 0, 0}, {1, 1, 0, 0}}},
        {"an unknown last element repeats the numbers",
         3,
         {{2, 1, 0, 1}, {2, 1, ACTION_RESULT_NO_ACTION, 0}}},
        {"the unknown report alone does not claim it", 3, {{2, 1, ACTION_RESULT_NO_ACTION, 0}}},
        {"a repeated second-to-last action: only the first time", 3, {{2, 1, 0, 1}, {2, 1, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<int32_t> fired{0};
        for (const Step& s : c.steps) {
            ActionProgress record;
            record.total = c.total;
            record.index = s.index;
            record.executed = s.executed;
            record.result = s.result;
            EXPECT_EQ(ActionProgressClaimFirefoxStep(record, &fired), s.claimed) << s.index;
        }
    }
}

} // namespace
