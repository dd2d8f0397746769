// The SetAppTaskScheduler action and ScheduleTaskJob over the system's Task
// Scheduler 1.0: each job is read back from the .job file it saves in the
// Tasks folder (the fixed header, the texts and the trigger records).
#include "installer/actions/task_scheduler.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <mstask.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "installer/actions/process_test_util.h"
#include "installer/actions/task_test_support.h"

namespace {

using kt_test::ActionScript;
using kt_test::Narrow;
using namespace kt_task_test;

const char kTemplates[] =
    "<SetAppTaskScheduler><en_us>Job $[name] ($[type])</en_us></SetAppTaskScheduler>";

std::string CreateElement(const TestJob& job, const std::string& interval,
                          const std::string& more = "") {
    return "<SetAppTaskScheduler Name=\"" + job.Narrow() + "\" Type=\"Create\" AppPath=\"" +
           Narrow(kt_test::HelperPath(L"kt_recorder.exe")) + "\" Interval=\"" + interval + "\" " +
           more + "/>";
}

std::string TypeElement(const TestJob& job, const char* type) {
    return "<SetAppTaskScheduler Name=\"" + job.Narrow() + "\" Type=\"" + type + "\"/>";
}

ResultCode RunStep(const ActionScript& script, int step) {
    std::unique_ptr<SetupAction> action(new SetAppTaskSchedulerAction(script.Step(step)));
    return action->Execute(nullptr);
}

TEST(SetAppTaskSchedulerAction, CreateSavesTheJob) {
    TestJob job(L"create");
    ActionScript script(kTemplates,
                        CreateElement(job, "15", "Param=\"/quiet 1\" Description=\"Kt checks\""));
    ASSERT_EQ(RunStep(script, 0), RESULT_OK);
    JobFile saved;
    ASSERT_TRUE(job.Read(&saved));
    EXPECT_EQ(saved.application, kt_test::HelperPath(L"kt_recorder.exe"));
    EXPECT_EQ(saved.parameters, L"/quiet 1");
    EXPECT_EQ(saved.comment, L"Kt checks");
    EXPECT_EQ(saved.flags & TASK_FLAG_RUN_ONLY_IF_LOGGED_ON,
              static_cast<uint32_t>(TASK_FLAG_RUN_ONLY_IF_LOGGED_ON));
    ASSERT_EQ(saved.triggers.size(), 1u);
    const TASK_TRIGGER& t = saved.triggers[0];
    SYSTEMTIME today = {};
    GetLocalTime(&today);
    EXPECT_EQ(t.cbTriggerSize, 48);
    EXPECT_EQ(t.wBeginYear, today.wYear);
    EXPECT_EQ(t.wBeginMonth, today.wMonth);
    EXPECT_EQ(t.wBeginDay, today.wDay);
    EXPECT_EQ(t.wEndYear, 0);
    EXPECT_EQ(t.wStartHour, 0);
    EXPECT_EQ(t.wStartMinute, 1);
    EXPECT_EQ(t.MinutesDuration, 1440u);
    EXPECT_EQ(t.MinutesInterval, 15u);
    EXPECT_EQ(t.rgFlags & ~static_cast<DWORD>(TASK_TRIGGER_FLAG_DISABLED), 0u);
    EXPECT_EQ(t.TriggerType, TASK_TIME_TRIGGER_DAILY);
    EXPECT_EQ(t.Type.Daily.DaysInterval, 1);
    EXPECT_EQ(t.wRandomMinutesInterval, 0);
}

// A create replaces the job of the name; one that cannot succeed keeps it.
TEST(SetAppTaskSchedulerAction, ReplaceAndKeep) {
    TestJob job(L"replace");
    ActionScript script(kTemplates, CreateElement(job, "30") + CreateElement(job, "1439") +
                                        CreateElement(job, "1440") + CreateElement(job, "-5") +
                                        CreateElement(job, "0") + CreateElement(job, "abc"));
    struct Case {
        const char* fault;
        ResultCode rc;
        uint32_t interval; // of the job saved afterwards
    } cases[] = {
        {"a new job not saved", RESULT_OK, 30},
        {"the old job not replaced", RESULT_OK, 1439},
        {"an interval as long as the day lost the old job", RESULT_INVALID_ARGUMENT, 1439},
        {"a negative interval lost the old job", RESULT_INVALID_ARGUMENT, 1439},
        {"an interval of 0 did not leave the job alone", RESULT_OK, 1439},
        {"a text that is no number did not leave the job alone", RESULT_OK, 1439},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].fault);
        EXPECT_EQ(RunStep(script, static_cast<int>(i)), cases[i].rc);
        JobFile saved;
        ASSERT_TRUE(job.Read(&saved));
        ASSERT_EQ(saved.triggers.size(), 1u);
        EXPECT_EQ(saved.triggers[0].MinutesInterval, cases[i].interval);
    }
}

// Starting a job is only asked for here: Wine's scheduler accepts it but does
// not start the program.
TEST(SetAppTaskSchedulerAction, DeleteEndRunAndLowerCaseCreate) {
    const ResultCode kMissing = static_cast<ResultCode>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    TestJob job(L"delete");
    TestJob lower(L"lower");
    ActionScript script(kTemplates, CreateElement(job, "10") + TypeElement(job, "End") +
                                        TypeElement(job, "Run") + TypeElement(job, "Delete") +
                                        TypeElement(job, "Delete") + TypeElement(job, "End") +
                                        TypeElement(job, "Run") + "<SetAppTaskScheduler Name=\"" +
                                        lower.Narrow() + "\" Type=\"create\"/>");
    struct Case {
        const char* fault;
        ResultCode rc;
        bool exists;
    } cases[] = {
        {"the job not made", RESULT_OK, true},
        {"ending a job that does not run failed or deleted it", RESULT_OK, true},
        {"starting the job failed", RESULT_OK, true},
        {"the job not deleted", RESULT_OK, false},
        {"deleting a missing job failed", RESULT_OK, false},
        {"ending a missing job not reported", kMissing, false},
        {"starting a missing job not reported", kMissing, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].fault);
        EXPECT_EQ(RunStep(script, static_cast<int>(i)), cases[i].rc);
        EXPECT_EQ(job.Exists(), cases[i].exists);
    }
    // "create" is not "Create": it parses without AppPath and Interval, runs
    // as a create and so does nothing.
    EXPECT_EQ(RunStep(script, 7), RESULT_OK);
    EXPECT_FALSE(lower.Exists());
}

TEST(SetAppTaskSchedulerAction, ParseRules) {
    ActionScript script(kTemplates,
                        "<SetAppTaskScheduler Type=\"Delete\"/>"
                        "<SetAppTaskScheduler Name=\"\" Type=\"Delete\"/>"
                        "<SetAppTaskScheduler Name=\"j\"/>"
                        "<SetAppTaskScheduler Name=\"j\" Type=\"Delete\" Param=\"\"/>"
                        "<SetAppTaskScheduler Name=\"j\" Type=\"Create\" Interval=\"5\"/>"
                        "<SetAppTaskScheduler Name=\"j\" Type=\"Create\" AppPath=\"a\"/>"
                        "<SetAppTaskScheduler Name=\"j\" Type=\"Delete\" AppPath=\"\"/>"
                        "<SetAppTaskScheduler Name=\"j\" Type=\"Run\" Interval=\"\"/>"
                        "<SetAppTaskScheduler Name=\"j\" Type=\"Delete\"/>");
    const ResultCode cases[] = {
        RESULT_ATTRIBUTE_NOT_FOUND, // no Name
        RESULT_INVALID_ARGUMENT,    // an empty Name
        RESULT_ATTRIBUTE_NOT_FOUND, // no Type
        RESULT_INVALID_ARGUMENT,    // an empty Param
        RESULT_ATTRIBUTE_NOT_FOUND, // a create without AppPath
        RESULT_ATTRIBUTE_NOT_FOUND, // a create without Interval
        RESULT_INVALID_ARGUMENT,    // an empty AppPath
        RESULT_INVALID_ARGUMENT,    // an empty Interval
        RESULT_OK,                  // a delete needs neither
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SetAppTaskSchedulerAction action(script.Step(static_cast<int>(i)));
        EXPECT_EQ(action.Parse(0), cases[i]) << i;
    }
}

TEST(SetAppTaskSchedulerAction, Describe) {
    ActionScript script(kTemplates,
                        "<SetAppTaskScheduler Name=\"j\" Type=\"Create\" AppPath=\"C:\\a.exe\" "
                        "Param=\"-x\" Interval=\"5\"/>"
                        "<SetAppTaskScheduler Name=\"j\" Type=\"Create\" AppPath=\"C:\\a.exe\" "
                        "Interval=\"5\"/>"
                        "<SetAppTaskScheduler Name=\"j\" Type=\"Delete\" AppPath=\"C:\\a.exe\"/>");
    const char* texts[] = {"Job j (Create)[C:\\a.exe -x]", "Job j (Create)[C:\\a.exe ]",
                           "Job j (Delete)"};
    for (size_t i = 0; i < std::size(texts); ++i) {
        SetAppTaskSchedulerAction action(script.Step(static_cast<int>(i)));
        DualText out;
        EXPECT_EQ(action.Describe(script.Descriptions(), nullptr, &out), RESULT_OK) << i;
        EXPECT_STREQ(out.GetAnsi(), texts[i]) << i;
    }
}

TEST(ScheduleTaskJob, NothingToDoAndTwin) {
    TestJob job(L"twin");
    const std::wstring app = kt_test::HelperPath(L"kt_recorder.exe");
    EXPECT_EQ(ScheduleTaskJob(nullptr, app.c_str(), nullptr, 5, TASK_JOB_CREATE, nullptr),
              RESULT_OK);
    EXPECT_EQ(ScheduleTaskJob(job.Name().c_str(), L"", nullptr, 5, TASK_JOB_CREATE, nullptr),
              RESULT_OK);
    EXPECT_EQ(ScheduleTaskJob(job.Name().c_str(), app.c_str(), nullptr, 5, 4, nullptr), RESULT_OK);
    EXPECT_FALSE(job.Exists());
    EXPECT_EQ(ScheduleTaskJobA(job.Narrow().c_str(), Narrow(app).c_str(), nullptr, 7,
                               TASK_JOB_CREATE, "ansi"),
              RESULT_OK);
    JobFile saved;
    ASSERT_TRUE(job.Read(&saved));
    EXPECT_EQ(saved.comment, L"ansi");
    EXPECT_EQ(saved.parameters, L"");
    ASSERT_EQ(saved.triggers.size(), 1u);
    EXPECT_EQ(saved.triggers[0].MinutesInterval, 7u);
}

} // namespace
