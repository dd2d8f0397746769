// Events, threads and mutexes: thin flat wrappers over the Windows objects.
//
// Named objects are named by the rule of common/os/kobj.h from the caller's
// 8-bit name (at most 255 characters of kernel-object name for events, 259 for
// mutexes; longer names are cut) and made with the library's open security.
// The global flag of the Ex forms asks for a machine-wide object; the plain
// forms pass 0. Results are 0, a ResultCode or a Windows error code (never 0
// for a failure). Event and mutex handles are closed with HandleClose or
// MutexClose.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "common/base/result.h"

// ---------------------------------------------------------------------------
// Events (manual-reset; event handles are inheritable)

// Creates, or opens when it exists, a manual-reset event that is not signalled
// at creation; a null or empty name makes an unnamed event. *createdNew := 1
// when this call made the object, 0 when it existed. On success 0 and
// *handle; otherwise *handle is null and createdNew is left alone.
// RESULT_INVALID_ARGUMENT for a null createdNew or handle (nothing made);
// the naming failure of KobjMakeEventName (nothing made); the system error.
ResultCode EventCreateEx(int global, const char* name, int* createdNew, HANDLE* handle);
// EventCreateEx with global 0, the created-new flag discarded.
ResultCode EventCreate(const char* name, HANDLE* handle);

// Opens an existing named event for waiting and setting, inheritable.
// *handle := the handle, or null on failure. RESULT_INVALID_ARGUMENT for a
// null or empty name or a null handle; the naming failure; the system error.
ResultCode EventOpenEx(int global, const char* name, HANDLE* handle);
ResultCode EventOpen(const char* name, HANDLE* handle);

ResultCode EventSet(HANDLE handle);   // 0 or the system error
ResultCode EventReset(HANDLE handle); // 0 or the system error

// Waits for any one waitable handle: 0 when signalled, also when it is a
// mutex abandoned by its owner (the caller then owns it); RESULT_TIMEOUT;
// otherwise the system error.
ResultCode EventWait(HANDLE handle, uint32_t milliseconds);

// Waits for count handles. waitAll 1: 0 when all were signalled. Otherwise 0
// when one was, its 0-based index stored in *index (may be null).
// RESULT_TIMEOUT; RESULT_INVALID_ARGUMENT for null handles; every other
// outcome (an abandoned mutex, a failure) the system error, RESULT_FAILED when
// the system recorded none.
ResultCode EventWaitMultiple(const HANDLE* handles, uint32_t count, int waitAll,
                             uint32_t milliseconds, uint32_t* index);

// Closes any handle: 0 or the system error (a null handle is passed on and
// reported as an invalid handle).
ResultCode HandleClose(HANDLE handle);

// ---------------------------------------------------------------------------
// Threads, stopped cooperatively through a state word

enum : uint32_t {
    THREAD_RUNNING = 1,        // set by the thread when it starts
    THREAD_STOP_REQUESTED = 2, // set by ThreadStop; the thread's loop ends on it
    THREAD_STOPPED = 3,        // set by ThreadStop, ThreadWait or a finished thread
};

// A heap record made by ThreadStart and freed by ThreadStop or ThreadRelease.
// The state word (0 at creation) changes only by interlocked exchange.
struct ThreadObject {
    HANDLE thread;
    std::atomic<uint32_t> state;
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(ThreadObject) == 8, "a handle and a 32-bit state word");
#endif

typedef DWORD(WINAPI* ThreadProcedure)(void* argument);

// Starts procedure(argument) on a new thread with the default stack.
// *object is written before the thread begins to run. 0;
// RESULT_INVALID_ARGUMENT for a null procedure or object; RESULT_OUT_OF_MEMORY;
// RESULT_FAILED when the thread cannot be created (nothing is left behind and
// *object is not written).
ResultCode ThreadStart(ThreadProcedure procedure, void* argument, ThreadObject** object);

// Interlocked store of THREAD_RUNNING, THREAD_STOP_REQUESTED or THREAD_STOPPED.
// RESULT_INVALID_ARGUMENT for another value, a null object or one without a
// thread.
ResultCode ThreadSetState(ThreadObject* object, uint32_t state);
// The state word; 0 for a null object or one without a thread.
uint32_t ThreadGetState(const ThreadObject* object);
// 1 when the state is THREAD_STOP_REQUESTED, else 0 (also for null).
int ThreadIsStopRequested(const ThreadObject* object);

// Asks the thread to stop and polls every 30 ms until it ends. A thread still
// running at the 40th poll, or at the 10th when it has marked itself
// THREAD_STOPPED, is terminated with exit code 22 (so after about 1.2 s or
// 0.27 s); a thread already ended costs no sleep. Then the handle is closed and
// the object freed. 0; RESULT_INVALID_ARGUMENT for a null object or one
// without a thread.
ResultCode ThreadStop(ThreadObject* object);

// 0 at once when the state is THREAD_STOPPED; otherwise waits for the thread
// to end: 0 (the state becomes THREAD_STOPPED), RESULT_TIMEOUT, RESULT_FAILED
// for any other outcome. RESULT_INVALID_ARGUMENT for a null object or one
// without a thread.
ResultCode ThreadWait(ThreadObject* object, uint32_t milliseconds);

// Closes the handle and frees the object without touching the thread.
// 0 or RESULT_INVALID_ARGUMENT (null object).
ResultCode ThreadRelease(ThreadObject* object);

// What the system's suspend and resume calls return (the previous suspend
// count, 0xFFFFFFFF on failure); RESULT_INVALID_ARGUMENT for a null object or
// one without a thread.
uint32_t ThreadSuspend(ThreadObject* object);
uint32_t ThreadResume(ThreadObject* object);

// ---------------------------------------------------------------------------
// Mutexes (recursive, created not owned; mutex handles are never inheritable)

// Creates, or opens when it exists, a mutex the caller does not own; a null or
// empty name makes an unnamed mutex. *createdNew := 1 when this call made it,
// 0 when it existed. 0 with *handle (also for an existing mutex); otherwise
// *handle is null. RESULT_INVALID_ARGUMENT for a null createdNew or handle
// (nothing made); the naming failure of KobjMakeMutexName (nothing made); the
// system error.
ResultCode MutexCreateEx(int global, const char* name, int* createdNew, HANDLE* handle);
// MutexCreateEx with global 0, the created-new flag discarded.
ResultCode MutexCreate(const char* name, HANDLE* handle);

// Opens an existing named mutex with SYNCHRONIZE access. *handle := the handle
// or null. 0; RESULT_OPEN_FAILED when it cannot be opened, whatever the
// reason; RESULT_INVALID_ARGUMENT for a null or empty name or a null handle.
ResultCode MutexOpenEx(int global, const char* name, HANDLE* handle);
ResultCode MutexOpen(const char* name, HANDLE* handle);

// 0 when the mutex is now owned, also when its owner ended without releasing
// it; RESULT_TIMEOUT; RESULT_WAIT_FAILED for any other outcome;
// RESULT_INVALID_ARGUMENT for a null handle.
ResultCode MutexWait(HANDLE handle, uint32_t milliseconds);
// 0, the system error (ERROR_NOT_OWNER when the caller does not own it), or
// RESULT_INVALID_ARGUMENT for a null handle.
ResultCode MutexRelease(HANDLE handle);
// Closes a mutex or any other handle: 0, the system error, or
// RESULT_INVALID_ARGUMENT for a null handle.
ResultCode MutexClose(HANDLE handle);
