// Processes of the installer: the administrator test, starting a program
// through the shell, ending the processes of a program file or one process by
// id, enabling a privilege of the process token, finding a process's window,
// and the one way the installer builds a system tool's path and quotes a path
// into a command line.
//
// Windows only. Every function is flat, throws nothing and keeps no state
// except the once-looked-up QueryFullProcessImageNameW. Texts are UTF-16
// unless a name ends in A (system ANSI code page).
#pragma once

#include <cstdint>

#include <windows.h>

#include "common/base/result.h"

// A wait of RunProgram that has no limit.
constexpr uint32_t RUN_WAIT_FOREVER = 0xFFFFFFFF;

// 1 when the caller's token passes an access check against a descriptor that
// grants access only to BUILTIN\Administrators, else 0 (also when any step
// fails). A member of Administrators whose token is filtered (elevation not
// granted) holds the group for deny only and so gets 0.
int IsUserAdmin();

// Starts file through the shell's execute call with its default verb, no
// owner window, no working folder (the current one is inherited) and no error
// dialogs, shown hidden when hidden is non-zero, else normally. parameters may
// be null or empty (none). A waitMs of 0 does not wait, RUN_WAIT_FOREVER waits
// without limit, any other value at most that long; a start that gives no
// process handle (a document handed to a running program) is not waited for,
// and a wait that runs out still counts as success.
// 0 once started (and waited for); RESULT_INVALID_ARGUMENT for a null or
// empty file; the Windows error of a failed start (2 for a file that does not
// exist), RESULT_FAILED when the system gave none.
ResultCode RunProgram(const wchar_t* file, const wchar_t* parameters, int hidden, uint32_t waitMs);
// The same with ANSI texts, converted to UTF-16 copies first;
// RESULT_OUT_OF_MEMORY when a text (the file or given parameters) cannot be
// converted, so a program never starts without the parameters it was given.
ResultCode RunProgramA(const char* file, const char* parameters, int hidden, uint32_t waitMs);

// Ends every process, other than the caller's own, whose program file matches
// text: the whole image path equals text (ASCII letters without case), or,
// only when text is a bare file name (no folder part), the image path's file
// name equals it. Each process is ended through the handle its image path was
// read from, so an id that a new process took meanwhile is never ended.
// Processes that cannot be opened or whose image path cannot be read are
// skipped, and the outcome of each ending is not reported.
// 0 whether or not anything matched; RESULT_INVALID_ARGUMENT for a null or
// empty text; RESULT_OUT_OF_MEMORY; the Windows error when the process list
// cannot be read.
ResultCode EndProcessesByName(const wchar_t* text);
// The same with an ANSI text; RESULT_OUT_OF_MEMORY when it cannot be
// converted.
ResultCode EndProcessesByNameA(const char* text);
// EndProcessesByName limited to the processes of one session (for instance
// the caller's, so that other users' processes are never ended).
ResultCode EndProcessesByNameInSession(const wchar_t* text, uint32_t sessionId);

// Ends the process with that id: posts WM_CLOSE and WM_QUIT to its first
// top-level window, terminates it (exit code 0) in up to 10 rounds 100 ms
// apart, and when it still runs hands it to the system's taskkill.exe with
// "/F /PID id" (hidden, waiting up to 500 ms) while the process handle is
// still held. 1 when the process ended or the forced kill was started; 0 when
// it cannot be opened, the forced kill cannot be started, or id is the
// caller's own process.
int EndProcess(uint32_t processId);

// Enables (enable non-zero) or disables a privilege of the process token, for
// instance L"SeDebugPrivilege". 1 when it was set as asked; 0 when the token,
// the privilege or the adjustment fails, or the token does not hold it.
int SetPrivilege(const wchar_t* name, int enable);

// The first top-level window, in Z order from the top, that belongs to the
// process, or null.
HWND FindProcessWindow(uint32_t processId);

// ---------------------------------------------------------------------------
// System tools and command lines. A path that does not fit its buffer is an
// error, never a shorter path.

// out := the system folder (GetSystemDirectoryW) + "\" + name. 0;
// RESULT_INVALID_ARGUMENT for a null out or name, an empty name or capacity
// 0; ERROR_FILENAME_EXCED_RANGE (206) when it does not fit capacity units
// with the NUL; the Windows error when the folder cannot be read. out is
// written only on success.
ResultCode BuildSystemToolPath(const wchar_t* name, wchar_t* out, uint32_t capacity);
// The same below the Windows folder of the system (GetSystemWindowsDirectoryW,
// never a per-user folder): out := that folder + "\" + relative.
ResultCode BuildWindowsToolPath(const wchar_t* relative, wchar_t* out, uint32_t capacity);

// Appends path to the text in dst enclosed in double quotation marks; trailing
// backslashes of the path are doubled so that the closing mark stays a mark.
// 0; RESULT_INVALID_ARGUMENT for a null dst or path, an empty path or a path
// holding a double quotation mark (which no Windows path does);
// ERROR_FILENAME_EXCED_RANGE (206) when the result does not fit capacity
// units with the NUL (dst is then untouched).
ResultCode AppendQuotedPath(wchar_t* dst, uint32_t capacity, const wchar_t* path);
