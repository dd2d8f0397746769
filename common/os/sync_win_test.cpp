// Events, waits, mutexes and threads within one process.
#include "common/os/sync.h"
#include "common/os/sync_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

std::string UniqueName(const char* what) {
    return std::string("KobjTest_") + what + "_" + std::to_string(GetCurrentProcessId());
}

// A thread that takes a mutex and ends without releasing it.
DWORD WINAPI AbandonMutexThread(void* mutex) {
    WaitForSingleObject(static_cast<HANDLE>(mutex), INFINITE);
    return 0;
}

HANDLE MutexAbandonedByAThread() {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, AbandonMutexThread, mutex, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return mutex;
}

// ---------------------------------------------------------------------------
// Events

TEST(Events, CreateOpenAndManualReset) {
    const std::string name = UniqueName("event");
    int createdNew = -1;
    HANDLE a = nullptr;
    ASSERT_EQ(EventCreateEx(0, name.c_str(), &createdNew, &a), RESULT_OK);
    EXPECT_EQ(createdNew, 1);
    EXPECT_EQ(EventWait(a, 0), RESULT_TIMEOUT) << "not signalled at creation";

    HANDLE b = nullptr;
    ASSERT_EQ(EventCreateEx(0, name.c_str(), &createdNew, &b), RESULT_OK);
    EXPECT_EQ(createdNew, 0) << "the second create opens the same event";
    HANDLE c = nullptr;
    ASSERT_EQ(EventOpen(name.c_str(), &c), RESULT_OK);

    ASSERT_EQ(EventSet(c), RESULT_OK);
    EXPECT_EQ(EventWait(a, 0), RESULT_OK);
    EXPECT_EQ(EventWait(b, 0), RESULT_OK) << "manual reset: still signalled";
    ASSERT_EQ(EventReset(b), RESULT_OK);
    EXPECT_EQ(EventWait(a, 0), RESULT_TIMEOUT);

    for (HANDLE h : {a, b, c})
        EXPECT_EQ(HandleClose(h), RESULT_OK);
}

TEST(Events, UnnamedAndGlobal) {
    int createdNew = -1;
    HANDLE a = nullptr, b = nullptr;
    ASSERT_EQ(EventCreateEx(0, nullptr, &createdNew, &a), RESULT_OK);
    EXPECT_EQ(createdNew, 1);
    ASSERT_EQ(EventCreate("", &b), RESULT_OK);
    ASSERT_EQ(EventSet(a), RESULT_OK);
    EXPECT_EQ(EventWait(b, 0), RESULT_TIMEOUT) << "two unnamed events are two objects";
    HandleClose(a);
    HandleClose(b);

    const std::string name = UniqueName("global_event");
    ASSERT_EQ(EventCreateEx(1, name.c_str(), &createdNew, &a), RESULT_OK);
    ASSERT_EQ(EventOpenEx(1, name.c_str(), &b), RESULT_OK);
    ASSERT_EQ(EventSet(b), RESULT_OK);
    EXPECT_EQ(EventWait(a, 0), RESULT_OK);
    HandleClose(a);
    HandleClose(b);
}

TEST(Events, Refusals) {
    int createdNew = 7;
    HANDLE h = INVALID_HANDLE_VALUE;
    EXPECT_EQ(EventCreateEx(0, "x", nullptr, &h), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(EventCreateEx(0, "x", &createdNew, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(createdNew, 7);
    EXPECT_EQ(EventOpenEx(0, nullptr, &h), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(h, nullptr);
    h = INVALID_HANDLE_VALUE;
    EXPECT_EQ(EventOpen("", &h), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(EventOpen("x", nullptr), RESULT_INVALID_ARGUMENT);
    h = INVALID_HANDLE_VALUE;
    EXPECT_EQ(EventOpen(UniqueName("absent").c_str(), &h),
              static_cast<ResultCode>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(EventSet(nullptr), static_cast<ResultCode>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(EventReset(nullptr), static_cast<ResultCode>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(HandleClose(nullptr), static_cast<ResultCode>(ERROR_INVALID_HANDLE));
}

TEST(Waits, SingleHandleOutcomes) {
    HANDLE event = nullptr;
    ASSERT_EQ(EventCreate(nullptr, &event), RESULT_OK);
    EXPECT_EQ(EventWait(event, 0), RESULT_TIMEOUT);
    EXPECT_EQ(EventWait(event, 10), RESULT_TIMEOUT);
    EventSet(event);
    EXPECT_EQ(EventWait(event, INFINITE), RESULT_OK);
    HandleClose(event);

    // An abandoned mutex is owned by the waiter: success, not a stale error.
    HANDLE mutex = MutexAbandonedByAThread();
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(EventWait(mutex, 1000), RESULT_OK);
    EXPECT_EQ(MutexRelease(mutex), RESULT_OK) << "the waiter owns it";
    CloseHandle(mutex);

    EXPECT_EQ(EventWait(nullptr, 0), static_cast<ResultCode>(ERROR_INVALID_HANDLE));
}

TEST(Waits, MultipleHandles) {
    HANDLE events[2] = {};
    ASSERT_EQ(EventCreate(nullptr, &events[0]), RESULT_OK);
    ASSERT_EQ(EventCreate(nullptr, &events[1]), RESULT_OK);
    uint32_t index = 99;
    EXPECT_EQ(EventWaitMultiple(events, 2, 0, 0, &index), RESULT_TIMEOUT);
    EXPECT_EQ(index, 99u);

    EventSet(events[1]);
    EXPECT_EQ(EventWaitMultiple(events, 2, 0, 0, &index), RESULT_OK);
    EXPECT_EQ(index, 1u) << "the signalled one";
    EXPECT_EQ(EventWaitMultiple(events, 2, 0, 0, nullptr), RESULT_OK) << "index may be null";
    EXPECT_EQ(EventWaitMultiple(events, 2, 1, 0, &index), RESULT_TIMEOUT)
        << "wait-all needs all of them";
    EventSet(events[0]);
    index = 99;
    EXPECT_EQ(EventWaitMultiple(events, 2, 1, 0, &index), RESULT_OK);
    EXPECT_EQ(index, 99u) << "no index in wait-all mode";

    // An abandoned mutex is a failure here; with no error recorded the code is
    // still not success.
    HANDLE mixed[2] = {MutexAbandonedByAThread(), events[0]};
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(EventWaitMultiple(mixed, 2, 0, 0, &index), RESULT_FAILED);
    CloseHandle(mixed[0]);

    EXPECT_EQ(EventWaitMultiple(nullptr, 2, 0, 0, &index), RESULT_INVALID_ARGUMENT);
    HANDLE bad[1] = {nullptr};
    EXPECT_EQ(EventWaitMultiple(bad, 1, 0, 0, &index),
              static_cast<ResultCode>(ERROR_INVALID_HANDLE));
    HandleClose(events[0]);
    HandleClose(events[1]);
}

// ---------------------------------------------------------------------------
// Mutexes

DWORD WINAPI HoldUntilSet(void* arg) {
    auto* handles = static_cast<HANDLE*>(arg); // mutex, held event, release event
    WaitForSingleObject(handles[0], INFINITE);
    SetEvent(handles[1]);
    WaitForSingleObject(handles[2], INFINITE);
    ReleaseMutex(handles[0]);
    return 0;
}

TEST(Mutexes, CreateOpenAndExisting) {
    const std::string name = UniqueName("mutex");
    HANDLE h = INVALID_HANDLE_VALUE;
    EXPECT_EQ(MutexOpen(name.c_str(), &h), RESULT_OPEN_FAILED) << "absent";
    EXPECT_EQ(h, nullptr);

    int createdNew = -1;
    HANDLE a = nullptr, b = nullptr;
    ASSERT_EQ(MutexCreateEx(0, name.c_str(), &createdNew, &a), RESULT_OK);
    EXPECT_EQ(createdNew, 1);
    ASSERT_EQ(MutexCreateEx(0, name.c_str(), &createdNew, &b), RESULT_OK);
    EXPECT_EQ(createdNew, 0) << "an existing mutex: success and its handle";
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(MutexOpen(name.c_str(), &h), RESULT_OK);

    // Created not owned; recursive for its owner.
    EXPECT_EQ(MutexWait(h, 0), RESULT_OK);
    EXPECT_EQ(MutexWait(a, 0), RESULT_OK);
    EXPECT_EQ(MutexRelease(a), RESULT_OK);
    EXPECT_EQ(MutexRelease(h), RESULT_OK);
    EXPECT_EQ(MutexRelease(b), static_cast<ResultCode>(ERROR_NOT_OWNER)) << "released as often";

    for (HANDLE x : {a, b, h})
        EXPECT_EQ(MutexClose(x), RESULT_OK);

    // A global mutex meets its global opener.
    const std::string global = UniqueName("global_mutex");
    ASSERT_EQ(MutexCreateEx(1, global.c_str(), &createdNew, &a), RESULT_OK);
    ASSERT_EQ(MutexOpenEx(1, global.c_str(), &b), RESULT_OK);
    MutexClose(a);
    MutexClose(b);
}

TEST(Mutexes, OwnershipAcrossThreads) {
    HANDLE handles[3] = {};
    ASSERT_EQ(MutexCreate(nullptr, &handles[0]), RESULT_OK);
    ASSERT_EQ(EventCreate(nullptr, &handles[1]), RESULT_OK);
    ASSERT_EQ(EventCreate(nullptr, &handles[2]), RESULT_OK);
    HANDLE thread = CreateThread(nullptr, 0, HoldUntilSet, handles, 0, nullptr);
    ASSERT_EQ(EventWait(handles[1], 30000), RESULT_OK);

    EXPECT_EQ(MutexWait(handles[0], 0), RESULT_TIMEOUT) << "held by the other thread";
    EXPECT_EQ(MutexRelease(handles[0]), static_cast<ResultCode>(ERROR_NOT_OWNER));
    EventSet(handles[2]);
    EXPECT_EQ(MutexWait(handles[0], 30000), RESULT_OK);
    EXPECT_EQ(MutexRelease(handles[0]), RESULT_OK);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    for (HANDLE h : handles)
        HandleClose(h);

    // An owner that ended without releasing: the waiter gets it.
    HANDLE abandoned = MutexAbandonedByAThread();
    EXPECT_EQ(MutexWait(abandoned, 1000), RESULT_OK);
    EXPECT_EQ(MutexRelease(abandoned), RESULT_OK);
    MutexClose(abandoned);

    HANDLE closed = nullptr;
    ASSERT_EQ(EventCreate(nullptr, &closed), RESULT_OK);
    HandleClose(closed);
    EXPECT_EQ(MutexWait(closed, 0), RESULT_WAIT_FAILED) << "a closed handle";
}

TEST(Mutexes, NamesAreCutAtTheirCapacity) {
    // Under any prefix the kernel-object name keeps at most 259 characters, so
    // two long names that differ only after that meet on one mutex.
    std::string a = UniqueName("long") + std::string(300, 'x');
    std::string b = a;
    b.back() = 'y';
    int createdNew = -1;
    HANDLE first = nullptr, second = nullptr;
    ASSERT_EQ(MutexCreateEx(0, a.c_str(), &createdNew, &first), RESULT_OK);
    EXPECT_EQ(createdNew, 1);
    ASSERT_EQ(MutexCreateEx(0, b.c_str(), &createdNew, &second), RESULT_OK);
    EXPECT_EQ(createdNew, 0);
    MutexClose(first);
    MutexClose(second);
}

TEST(Mutexes, Refusals) {
    int createdNew = 7;
    HANDLE h = INVALID_HANDLE_VALUE;
    // A null created-new flag is refused before anything is made.
    EXPECT_EQ(MutexCreateEx(0, "x", nullptr, &h), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(MutexCreateEx(0, "x", &createdNew, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(createdNew, 7);
    EXPECT_EQ(MutexOpenEx(0, nullptr, &h), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(MutexOpen("", &h), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(MutexOpen("x", nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(MutexWait(nullptr, 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(MutexRelease(nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(MutexClose(nullptr), RESULT_INVALID_ARGUMENT);
}

// ---------------------------------------------------------------------------
// Threads, with the pause between ThreadStop's polls counted

std::atomic<int> g_sleeps{0};
std::atomic<bool> g_realSleep{false};
HANDLE g_firstSleepGate = nullptr; // when set, the first pause waits for it

void CountingSleep(uint32_t ms) {
    if (g_sleeps++ == 0 && g_firstSleepGate) WaitForSingleObject(g_firstSleepGate, 30000);
    if (g_realSleep) Sleep(ms);
}

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_sleeps = 0;
        g_realSleep = false;
        g_firstSleepGate = nullptr;
        ThreadSetStopSleep(CountingSleep);
    }
    void TearDown() override {
        ThreadSetStopSleep(nullptr);
        if (g_firstSleepGate) CloseHandle(g_firstSleepGate);
        g_firstSleepGate = nullptr;
    }
    // A second handle to the object's thread, to read its exit code after
    // ThreadStop has closed the first.
    static HANDLE Duplicate(ThreadObject* object) {
        HANDLE copy = nullptr;
        DuplicateHandle(GetCurrentProcess(), object->thread, GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        return copy;
    }
    static DWORD ExitCodeOf(HANDLE thread) {
        EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeThread(thread, &code);
        CloseHandle(thread);
        return code;
    }
};

struct Worker {
    ThreadObject** self; // where ThreadStart stores the record
    bool sawRecord = false;
    HANDLE marked = nullptr;
};

// Cooperates: marks itself running and ends when asked.
DWORD WINAPI CooperativeThread(void* arg) {
    auto* w = static_cast<Worker*>(arg);
    ThreadObject* self = *w->self;
    w->sawRecord = self != nullptr;
    ThreadSetState(self, THREAD_RUNNING);
    while (!ThreadIsStopRequested(self))
        Sleep(1);
    return 7;
}

// Never looks at its state.
DWORD WINAPI StubbornThread(void*) {
    for (;;)
        Sleep(1);
}

// Marks itself stopped when asked, and goes on running.
DWORD WINAPI LingeringThread(void* arg) {
    auto* w = static_cast<Worker*>(arg);
    ThreadObject* self = *w->self;
    while (!ThreadIsStopRequested(self))
        Sleep(1);
    ThreadSetState(self, THREAD_STOPPED);
    SetEvent(w->marked);
    for (;;)
        Sleep(1);
}

DWORD WINAPI QuickThread(void*) { return 5; }

TEST_F(ThreadTest, CooperativeStop) {
    g_realSleep = true;
    ThreadObject* object = nullptr;
    Worker w{&object};
    ASSERT_EQ(ThreadStart(CooperativeThread, &w, &object), RESULT_OK);
    ASSERT_NE(object, nullptr);
    while (ThreadGetState(object) != THREAD_RUNNING)
        Sleep(1);
    EXPECT_TRUE(w.sawRecord) << "the record is stored before the thread runs";
    HANDLE thread = Duplicate(object);
    EXPECT_EQ(ThreadStop(object), RESULT_OK);
    EXPECT_LT(g_sleeps.load(), 39);
    EXPECT_EQ(ExitCodeOf(thread), 7u) << "ended by itself, not terminated";
}

TEST_F(ThreadTest, StubbornThreadIsTerminatedAfterFortyPolls) {
    ThreadObject* object = nullptr;
    ASSERT_EQ(ThreadStart(StubbornThread, nullptr, &object), RESULT_OK);
    HANDLE thread = Duplicate(object);
    EXPECT_EQ(ThreadStop(object), RESULT_OK);
    EXPECT_EQ(g_sleeps.load(), 39) << "terminated at the 40th poll";
    EXPECT_EQ(ExitCodeOf(thread), 22u);
}

TEST_F(ThreadTest, ThreadMarkedStoppedIsTerminatedAfterTenPolls) {
    g_firstSleepGate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ThreadObject* object = nullptr;
    Worker w{&object};
    w.marked = g_firstSleepGate;
    ASSERT_EQ(ThreadStart(LingeringThread, &w, &object), RESULT_OK);
    HANDLE thread = Duplicate(object);
    EXPECT_EQ(ThreadStop(object), RESULT_OK);
    EXPECT_EQ(g_sleeps.load(), 9) << "terminated at the 10th poll";
    EXPECT_EQ(ExitCodeOf(thread), 22u);
}

TEST_F(ThreadTest, EndedThreadCostsNoSleep) {
    ThreadObject* object = nullptr;
    ASSERT_EQ(ThreadStart(QuickThread, nullptr, &object), RESULT_OK);
    ASSERT_EQ(WaitForSingleObject(object->thread, 30000), WAIT_OBJECT_0);
    HANDLE thread = Duplicate(object);
    EXPECT_EQ(ThreadStop(object), RESULT_OK);
    EXPECT_EQ(g_sleeps.load(), 0);
    EXPECT_EQ(ExitCodeOf(thread), 5u);
}

TEST_F(ThreadTest, WaitStateAndSuspension) {
    ThreadObject* object = nullptr;
    ASSERT_EQ(ThreadStart(StubbornThread, nullptr, &object), RESULT_OK);
    EXPECT_EQ(ThreadGetState(object), 0u) << "0 at creation";
    EXPECT_EQ(ThreadWait(object, 0), RESULT_TIMEOUT);
    EXPECT_EQ(ThreadSuspend(object), 0u) << "previous suspend count";
    EXPECT_EQ(ThreadResume(object), 1u);

    struct Case {
        uint32_t state;
        ResultCode expected;
    };
    const Case cases[] = {{0, RESULT_INVALID_ARGUMENT},
                          {THREAD_RUNNING, RESULT_OK},
                          {THREAD_STOP_REQUESTED, RESULT_OK},
                          {THREAD_STOPPED, RESULT_OK},
                          {4, RESULT_INVALID_ARGUMENT}};
    for (const Case& c : cases) {
        EXPECT_EQ(ThreadSetState(object, c.state), c.expected) << c.state;
    }
    EXPECT_EQ(ThreadGetState(object), THREAD_STOPPED) << "refused values change nothing";
    EXPECT_EQ(ThreadWait(object, INFINITE), RESULT_OK) << "already marked stopped";
    ThreadSetState(object, THREAD_STOP_REQUESTED);
    EXPECT_EQ(ThreadIsStopRequested(object), 1);
    ThreadSetState(object, THREAD_RUNNING);
    EXPECT_EQ(ThreadIsStopRequested(object), 0);
    EXPECT_EQ(ThreadStop(object), RESULT_OK);

    ASSERT_EQ(ThreadStart(QuickThread, nullptr, &object), RESULT_OK);
    EXPECT_EQ(ThreadWait(object, 30000), RESULT_OK);
    EXPECT_EQ(ThreadGetState(object), THREAD_STOPPED);
    HANDLE thread = Duplicate(object);
    EXPECT_EQ(ThreadRelease(object), RESULT_OK);
    EXPECT_EQ(ExitCodeOf(thread), 5u);
}

TEST_F(ThreadTest, Refusals) {
    ThreadObject* object = reinterpret_cast<ThreadObject*>(1);
    EXPECT_EQ(ThreadStart(nullptr, nullptr, &object), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(object, reinterpret_cast<ThreadObject*>(1));
    EXPECT_EQ(ThreadStart(QuickThread, nullptr, nullptr), RESULT_INVALID_ARGUMENT);

    ThreadObject empty{nullptr, {THREAD_RUNNING}};
    for (ThreadObject* o : {static_cast<ThreadObject*>(nullptr), &empty}) {
        EXPECT_EQ(ThreadSetState(o, THREAD_RUNNING), RESULT_INVALID_ARGUMENT);
        EXPECT_EQ(ThreadGetState(o), 0u);
        EXPECT_EQ(ThreadStop(o), RESULT_INVALID_ARGUMENT);
        EXPECT_EQ(ThreadWait(o, 0), RESULT_INVALID_ARGUMENT);
        EXPECT_EQ(ThreadSuspend(o), RESULT_INVALID_ARGUMENT);
        EXPECT_EQ(ThreadResume(o), RESULT_INVALID_ARGUMENT);
    }
    EXPECT_EQ(ThreadIsStopRequested(nullptr), 0);
    EXPECT_EQ(ThreadRelease(nullptr), RESULT_INVALID_ARGUMENT);
}

} // namespace
