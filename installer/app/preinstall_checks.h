// The process scans of the pre-install browser check, and the start of the
// installed manager tool. The dialog reads the script's values and shows the
// questions; these functions take the values and an asking callback.
// Windows only.
#pragma once

#include <cstdint>
#include <functional>

#include <windows.h>

#include <tlhelp32.h>

#include "common/base/result.h"

// Name lists are file names separated by "|", compared without regard to
// case; a list is taken up to 4159 characters.
constexpr uint32_t kNameListUnits = 4160;

// 0 when the entry's executable file name (after its last backslash) is in
// names, else RESULT_NOT_FOUND (also for a null argument).
ResultCode MatchProcessName(const PROCESSENTRY32W* entry, const wchar_t* names);
// 0 when the module entry's module name is in names, else RESULT_NOT_FOUND.
ResultCode MatchModuleName(const MODULEENTRY32W* entry, const wchar_t* names);

typedef ResultCode (*ProcessMatcher)(const PROCESSENTRY32W* entry, const wchar_t* names);
typedef ResultCode (*ModuleMatcher)(const MODULEENTRY32W* entry, const wchar_t* names);

// Copies the processes of the caller's session that matcher accepts into
// entries, at most *count of them; *count := the number copied. Processes of
// other sessions (other users) are never listed. 0 (also when none matched);
// RESULT_INVALID_ARGUMENT for a null argument or a *count of 0 or -1.
ResultCode FindProcesses(ProcessMatcher matcher, const wchar_t* names, PROCESSENTRY32W* entries,
                         int32_t* count);

// 0 when a module of the process is accepted by matcher; RESULT_NOT_FOUND when
// none is, or the modules cannot be listed (a 64-bit process seen from this
// 32-bit program); RESULT_INVALID_ARGUMENT for a null matcher or names.
ResultCode FindModuleInProcess(uint32_t processId, ModuleMatcher matcher, const wchar_t* names);

// The browser check before an install: the processes named by browsers that
// hold a module named by modules. None: 0 when no browser runs, else
// RESULT_NOT_FOUND. Otherwise, unless silent, askYes() is asked and anything
// but true gives RESULT_USER_DECLINED with nothing ended; then every process
// of each holder's file name in the caller's session is ended, and 0.
ResultCode EndBrowsersHoldingModules(const wchar_t* browsers, const wchar_t* modules, int silent,
                                     const std::function<bool()>& askYes);

// The folder of the program an UninstallString names, with its final
// backslash: the text between the quotation marks of a quoted value, else up
// to an ".exe" followed by a space (arguments), else the whole value.
// false when the value names no folder or the folder does not fit capacity.
bool UninstallFolderOf(const wchar_t* uninstallString, wchar_t* folder, uint32_t capacity);

// The manager tool's command line: the tool path in quotation marks, plus
// " /RunMode AutoRun" when autoRun is set. false when it does not fit or the
// path holds a quotation mark.
bool BuildManagerToolCommand(const wchar_t* toolPath, int autoRun, wchar_t* out, uint32_t capacity);

// Starts, hidden, managerTool from the folder of the UninstallString under
// the product's uninstall key (local machine, the process's default view),
// with " /RunMode AutoRun" when autoRun. 1 when it was started; 0 when the
// key, the value or the start is missing or fails, or a value is empty.
int StartInstalledManagerTool(const wchar_t* productCode, const wchar_t* managerTool, int autoRun);
