// Internals of the process functions, shared with their tests.
#pragma once

#include <cstdint>
#include <vector>

#include <windows.h>

#include "common/base/result.h"

// *ids := the ids of every running process. The list starts with room for
// initialCount ids (at least 1) and doubles until the system leaves room to
// spare, so that no process is left out. 0; RESULT_INVALID_ARGUMENT for a
// null ids; RESULT_OUT_OF_MEMORY; the Windows error of the listing (ids then
// empty).
ResultCode ListProcessIds(uint32_t initialCount, std::vector<DWORD>* ids);

// The access check of IsUserAdmin on an impersonation token opened for query:
// 1 when it grants access, else 0.
int TokenPassesAdminCheck(HANDLE token);

// The ending steps of EndProcess on a process handle opened with query and
// termination rights; processId must be the id of that process, and the
// caller holds the handle until this returns, so the id cannot pass to
// another process meanwhile. 1 or 0 as EndProcess.
int EndOpenedProcess(HANDLE process, uint32_t processId);

// The termination call EndOpenedProcess uses (TerminateProcess). Tests put a
// function here that leaves the process running, to reach the forced kill.
typedef BOOL(WINAPI* TerminateProcessProc)(HANDLE process, UINT exitCode);
extern TerminateProcessProc g_terminateProcess;
