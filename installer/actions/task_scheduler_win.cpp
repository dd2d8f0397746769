// Task Scheduler 1.0 jobs and the SetAppTaskScheduler action.
#include "installer/actions/task_scheduler.h"

#include <windows.h>

#include <initguid.h>
#include <mstask.h>
#include <objbase.h>

#include <cstdlib>
#include <new>
#include <utility>

#include "common/base/core.h"
#include "common/base/strings.h"
#include "common/base/win_handles.h"
#include "installer/actions/com_holders_internal.h"

namespace {

// Delete's and Activate's answer for a job that does not exist.
constexpr HRESULT kNoSuchJob = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// The job's trigger: daily from today (Task Scheduler 1.0 triggers hold
// local dates and times), from 00:01 for 1440 minutes, every interval
// minutes.
TASK_TRIGGER DailyTrigger(int32_t interval) {
    SYSTEMTIME today = {};
    GetLocalTime(&today);
    TASK_TRIGGER trigger = {};
    trigger.cbTriggerSize = sizeof(trigger);
    trigger.wBeginYear = today.wYear;
    trigger.wBeginMonth = today.wMonth;
    trigger.wBeginDay = today.wDay;
    trigger.wStartHour = 0;
    trigger.wStartMinute = 1;
    trigger.MinutesDuration = 1440;
    trigger.MinutesInterval = static_cast<DWORD>(interval);
    trigger.rgFlags = 0;
    trigger.TriggerType = TASK_TIME_TRIGGER_DAILY;
    trigger.Type.Daily.DaysInterval = 1;
    trigger.wRandomMinutesInterval = 0;
    return trigger;
}
static_assert(sizeof(TASK_TRIGGER) == 48, "the trigger record of Task Scheduler 1.0");

HRESULT CreateJob(ITaskScheduler* scheduler, const wchar_t* name, const wchar_t* appPath,
                  const wchar_t* parameters, int32_t interval, const wchar_t* comment) {
    HRESULT hr = scheduler->Delete(name);
    if (FAILED(hr) && hr != kNoSuchJob) return hr;
    ComPtr<ITask> task;
    hr = scheduler->NewWorkItem(name, CLSID_CTask, IID_ITask,
                                reinterpret_cast<IUnknown**>(task.Receive()));
    if (FAILED(hr)) return hr;
    DWORD flags = 0;
    task->GetFlags(&flags);
    task->SetFlags(flags | TASK_FLAG_RUN_ONLY_IF_LOGGED_ON);
    hr = task->SetApplicationName(appPath);
    if (FAILED(hr)) return hr;
    task->SetParameters(parameters ? parameters : L"");
    wchar_t user[260] = {};
    DWORD userLength = 260;
    if (!GetUserNameW(user, &userLength)) user[0] = 0;
    hr = task->SetAccountInformation(user, nullptr);
    if (FAILED(hr)) return hr;
    task->SetComment(comment ? comment : L"");
    WORD index = 0;
    ComPtr<ITaskTrigger> trigger;
    hr = task->CreateTrigger(&index, trigger.Receive());
    if (FAILED(hr)) return hr;
    TASK_TRIGGER daily = DailyTrigger(interval);
    hr = trigger->SetTrigger(&daily);
    if (FAILED(hr)) return hr;
    ComPtr<IPersistFile> file;
    hr = task->QueryInterface(IID_IPersistFile, file.ReceiveVoid());
    if (FAILED(hr)) return hr;
    hr = file->Save(nullptr, TRUE);
    if (FAILED(hr)) return hr;
    // The job is in its file once Save succeeded; a scheduler that does not
    // implement the completion notice (E_NOTIMPL) has not failed to save it.
    hr = file->SaveCompleted(nullptr);
    return hr == E_NOTIMPL ? S_OK : hr;
}

HRESULT RunOrEndJob(ITaskScheduler* scheduler, const wchar_t* name, uint32_t operation) {
    ComPtr<ITask> task;
    HRESULT hr = scheduler->Activate(name, IID_ITask, reinterpret_cast<IUnknown**>(task.Receive()));
    if (FAILED(hr)) return hr;
    if (operation == TASK_JOB_RUN) return task->Run();
    HRESULT status = S_OK;
    hr = task->GetStatus(&status);
    if (FAILED(hr)) return hr;
    return status == SCHED_S_TASK_RUNNING ? task->Terminate() : S_OK;
}

} // namespace

ResultCode ScheduleTaskJob(const wchar_t* name, const wchar_t* appPath, const wchar_t* parameters,
                           int32_t interval, uint32_t operation, const wchar_t* comment) {
    if (!name || !name[0]) return RESULT_OK;
    if (operation == TASK_JOB_CREATE) {
        if (!appPath || !appPath[0] || interval == 0) return RESULT_OK;
        // Checked before the old job is deleted: the trigger would refuse it
        // after, and the old job would be lost for nothing.
        if (interval < 1 || interval > TASK_JOB_INTERVAL_MAX) return RESULT_INVALID_ARGUMENT;
    }
    ComScope com;
    if (FAILED(com.Start())) return static_cast<ResultCode>(com.Start());
    ComPtr<ITaskScheduler> scheduler;
    HRESULT hr = CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ITaskScheduler, scheduler.ReceiveVoid());
    if (SUCCEEDED(hr)) {
        switch (operation) {
        case TASK_JOB_CREATE:
            hr = CreateJob(scheduler.Get(), name, appPath, parameters, interval, comment);
            break;
        case TASK_JOB_DELETE:
            hr = scheduler->Delete(name);
            if (hr == kNoSuchJob) hr = S_OK;
            break;
        case TASK_JOB_RUN:
        case TASK_JOB_END:
            hr = RunOrEndJob(scheduler.Get(), name, operation);
            break;
        default:
            hr = S_OK;
            break;
        }
    }
    return FAILED(hr) ? static_cast<ResultCode>(hr) : RESULT_OK;
}

ResultCode ScheduleTaskJobA(const char* name, const char* appPath, const char* parameters,
                            int32_t interval, uint32_t operation, const char* comment) {
    HeapPtr<wchar_t> wideName;
    HeapPtr<wchar_t> wideApp;
    HeapPtr<wchar_t> wideParameters;
    HeapPtr<wchar_t> wideComment;
    AllocWideFromAnsi(name, wideName.Receive());
    AllocWideFromAnsi(appPath, wideApp.Receive());
    AllocWideFromAnsi(parameters, wideParameters.Receive());
    AllocWideFromAnsi(comment, wideComment.Receive());
    return ScheduleTaskJob(wideName.Get(), wideApp.Get(), wideParameters.Get(), interval, operation,
                           wideComment.Get());
}

// ---------------------------------------------------------------------------
// SetAppTaskScheduler

namespace {

bool IsCreate(const DualText& type) { return StrCompareW(type.GetWide(), L"Create") == 0; }

} // namespace

SetAppTaskSchedulerAction::SetAppTaskSchedulerAction(ConfigNode* node)
    : SetupAction(node), interval_(0) {}

SetAppTaskSchedulerAction::~SetAppTaskSchedulerAction() {
    name_.Free();
    appPath_.Free();
    type_.Free();
    param_.Free();
    description_.Free();
    interval_ = 0;
}

ResultCode SetAppTaskSchedulerAction::Parse(int32_t force) {
    return ParseOnce(force, [this]() -> ResultCode {
        ResultCode rc = ReadRequired("Name", &name_);
        if (rc != RESULT_OK) return rc;
        rc = ReadRequired("Type", &type_);
        if (rc != RESULT_OK) return rc;
        const bool create = IsCreate(type_);
        // An attribute that may be absent (required: the reader's code) but
        // is never empty.
        auto readNotEmpty = [this](const char* name, bool required, DualText* out) -> ResultCode {
            DualText value;
            const ResultCode read = node_->GetAttribute(name, &value);
            if (read != RESULT_OK) return required ? read : RESULT_OK;
            if (value.IsEmpty()) return RESULT_INVALID_ARGUMENT;
            *out = std::move(value);
            return RESULT_OK;
        };
        rc = readNotEmpty("Param", false, &param_);
        if (rc != RESULT_OK) return rc;
        rc = readNotEmpty("AppPath", create, &appPath_);
        if (rc != RESULT_OK) return rc;
        ReadOptional("Description", &description_);
        DualText interval;
        rc = readNotEmpty("Interval", create, &interval);
        if (rc != RESULT_OK) return rc;
        interval_ = interval.IsEmpty() ? 0 : atoi(interval.GetAnsi());
        return RESULT_OK;
    });
}

ResultCode SetAppTaskSchedulerAction::Describe(ConfigNode* descriptions, InstallContext*,
                                               DualText* out) {
    const ActionPlaceholder placeholders[] = {{"$[name]", &name_}, {"$[type]", &type_}};
    const ResultCode rc = DescribeWith(descriptions, out, placeholders, 2);
    if (rc != RESULT_OK || !IsCreate(type_)) return rc;
    out->AppendWide(L"[$[AppPath] $[Param]]");
    out->ReplaceAll(L"$[AppPath]", appPath_.GetWide());
    out->ReplaceAll(L"$[Param]", param_.GetWide());
    return RESULT_OK;
}

ResultCode SetAppTaskSchedulerAction::Execute(InstallContext*) {
    const ResultCode rc = Parse(0);
    if (rc != RESULT_OK) return rc;
    uint32_t operation = TASK_JOB_CREATE;
    if (StrCompareW(type_.GetWide(), L"Delete") == 0) operation = TASK_JOB_DELETE;
    if (StrCompareW(type_.GetWide(), L"Run") == 0) operation = TASK_JOB_RUN;
    if (StrCompareW(type_.GetWide(), L"End") == 0) operation = TASK_JOB_END;
    return ScheduleTaskJob(name_.GetWide(), appPath_.GetWide(), param_.GetWide(), interval_,
                           operation, description_.GetWide());
}

SetupAction* MakeSetAppTaskSchedulerAction(ConfigNode* node) {
    return new (std::nothrow) SetAppTaskSchedulerAction(node);
}
