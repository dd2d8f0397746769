// Scheduled jobs of the system's Task Scheduler 1.0 (the .job files of the
// Tasks folder) that start a program every few minutes, and the
// SetAppTaskScheduler action over them.
#pragma once

#include <cstdint>

#include "common/base/result.h"
#include "installer/actions/action.h"
#include "installer/engine/dual_text.h"

// What ScheduleTaskJob does with the job.
enum TaskJobOperation : uint32_t {
    TASK_JOB_CREATE = 0,
    TASK_JOB_DELETE = 1,
    TASK_JOB_RUN = 2,
    TASK_JOB_END = 3,
};

// The repeat interval of a created job, in minutes: at least 1 and below the
// trigger's day-long duration.
constexpr int32_t TASK_JOB_INTERVAL_MAX = 1439;

// Works on the job of that name:
//   TASK_JOB_CREATE  replaces any job of the name by one that runs appPath
//                    with parameters (null: none) as the current user, only
//                    while that user is logged on, every interval minutes
//                    from 00:01 for the whole day, every day from today
//                    (local date), comment as its comment (null: none);
//   TASK_JOB_DELETE  deletes it (a missing job counts as deleted);
//   TASK_JOB_RUN     starts it now;
//   TASK_JOB_END     ends it when it runs.
// 0 also when nothing is to be done: a null or empty name, a create without
// an application path or with an interval of 0, an operation above 3. A
// create with an interval outside 1 to TASK_JOB_INTERVAL_MAX gives
// RESULT_INVALID_ARGUMENT, and the existing job is kept. Otherwise the
// failing HRESULT of COM or the Task Scheduler (a create that fails after
// deleting the old job leaves no job of the name).
ResultCode ScheduleTaskJob(const wchar_t* name, const wchar_t* appPath, const wchar_t* parameters,
                           int32_t interval, uint32_t operation, const wchar_t* comment);
// The twin over ANSI text: a text that does not convert is passed on as
// absent.
ResultCode ScheduleTaskJobA(const char* name, const char* appPath, const char* parameters,
                            int32_t interval, uint32_t operation, const char* comment);

class SetAppTaskSchedulerAction : public SetupAction {
public:
    explicit SetAppTaskSchedulerAction(ConfigNode* node);
    ~SetAppTaskSchedulerAction() override;

    // Name and Type required; Param optional but not empty; AppPath and
    // Interval required when Type is exactly "Create", never empty when
    // present; Description optional. Interval is read as atoi reads it.
    ResultCode Parse(int32_t force) override;
    // The SetAppTaskScheduler template with "$[name]" := Name and "$[type]"
    // := Type and, for Type "Create", "[$[AppPath] $[Param]]" appended and
    // filled.
    ResultCode Describe(ConfigNode* descriptions, InstallContext* context, DualText* out) override;
    // ScheduleTaskJob with the operation Type names ("Delete", "Run", "End";
    // any other text creates) and its result.
    ResultCode Execute(InstallContext* context) override;

private:
    DualText name_;
    DualText appPath_;
    DualText type_;
    DualText param_;
    int32_t interval_;
    DualText description_;
};

SetupAction* MakeSetAppTaskSchedulerAction(ConfigNode* node);
