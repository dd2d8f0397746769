// Threads with a cooperative stop through the state word, and termination
// when the thread does not end in time.
#include "common/os/sync.h"
#include "common/os/sync_internal.h"

#include <atomic>
#include <new>

namespace {

const uint32_t kStopPollMs = 30;
const uint32_t kStopPolls = 40;       // polls before a running thread is terminated
const uint32_t kStoppedPolls = 10;    // the same, once it has marked itself stopped
const DWORD kTerminatedExitCode = 22; // exit code of a terminated thread

void SystemSleep(uint32_t milliseconds) { Sleep(milliseconds); }
std::atomic<ThreadSleepProc> g_stopSleep{SystemSleep};

bool HasThread(const ThreadObject* object) { return object && object->thread; }

bool ThreadEnded(HANDLE thread) {
    // The exit code cannot tell a thread that returned STILL_ACTIVE from a
    // running one; its handle can.
    return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
}

} // namespace

void ThreadSetStopSleep(ThreadSleepProc sleep) { g_stopSleep.store(sleep ? sleep : SystemSleep); }

ResultCode ThreadStart(ThreadProcedure procedure, void* argument, ThreadObject** object) {
    if (!procedure || !object) return RESULT_INVALID_ARGUMENT;
    ThreadObject* record = new (std::nothrow) ThreadObject{nullptr, {0}};
    if (!record) return RESULT_OUT_OF_MEMORY;
    // Suspended until the caller holds the record, so that a thread finding
    // its record through its argument always sees it.
    record->thread = CreateThread(nullptr, 0, procedure, argument, CREATE_SUSPENDED, nullptr);
    if (!record->thread) {
        delete record;
        return RESULT_FAILED;
    }
    *object = record;
    ResumeThread(record->thread);
    return RESULT_OK;
}

ResultCode ThreadSetState(ThreadObject* object, uint32_t state) {
    if (!HasThread(object)) return RESULT_INVALID_ARGUMENT;
    if (state != THREAD_RUNNING && state != THREAD_STOP_REQUESTED && state != THREAD_STOPPED) {
        return RESULT_INVALID_ARGUMENT;
    }
    object->state.exchange(state);
    return RESULT_OK;
}

uint32_t ThreadGetState(const ThreadObject* object) {
    return HasThread(object) ? object->state.load() : 0;
}

int ThreadIsStopRequested(const ThreadObject* object) {
    return object && object->state.load() == THREAD_STOP_REQUESTED ? 1 : 0;
}

ResultCode ThreadStop(ThreadObject* object) {
    if (!HasThread(object)) return RESULT_INVALID_ARGUMENT;
    object->state.exchange(THREAD_STOP_REQUESTED);
    const ThreadSleepProc sleep = g_stopSleep.load();
    for (uint32_t polls = 1; !ThreadEnded(object->thread); ++polls) {
        // Only the thread itself can have written STOPPED after our request.
        if ((polls >= kStoppedPolls && object->state.load() == THREAD_STOPPED) ||
            polls >= kStopPolls) {
            TerminateThread(object->thread, kTerminatedExitCode);
            break;
        }
        sleep(kStopPollMs);
    }
    object->state.exchange(THREAD_STOPPED);
    CloseHandle(object->thread);
    object->thread = nullptr;
    delete object;
    return RESULT_OK;
}

ResultCode ThreadWait(ThreadObject* object, uint32_t milliseconds) {
    if (!HasThread(object)) return RESULT_INVALID_ARGUMENT;
    if (object->state.load() == THREAD_STOPPED) return RESULT_OK;
    switch (WaitForSingleObject(object->thread, milliseconds)) {
    case WAIT_OBJECT_0:
        object->state.exchange(THREAD_STOPPED);
        return RESULT_OK;
    case WAIT_TIMEOUT:
        return RESULT_TIMEOUT;
    default:
        return RESULT_FAILED;
    }
}

ResultCode ThreadRelease(ThreadObject* object) {
    if (!object) return RESULT_INVALID_ARGUMENT;
    if (object->thread) CloseHandle(object->thread);
    object->thread = nullptr;
    delete object;
    return RESULT_OK;
}

uint32_t ThreadSuspend(ThreadObject* object) {
    if (!HasThread(object)) return RESULT_INVALID_ARGUMENT;
    return SuspendThread(object->thread);
}

uint32_t ThreadResume(ThreadObject* object) {
    if (!HasThread(object)) return RESULT_INVALID_ARGUMENT;
    return ResumeThread(object->thread);
}
