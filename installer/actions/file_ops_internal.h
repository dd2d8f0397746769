// Internals shared by the file functions and their tests: the steps of
// CopyOneFile and of COM registration that the tests replace to reach
// branches a real system reaches only under particular conditions.
#pragma once

#include <cstdint>

#include "common/base/result.h"

// 1 when the path's last four characters are ".exe" in any letter case.
int PathHasExeExtension(const wchar_t* path);

// The two steps of CopyOneFile that the tests replace. Null members take the
// program's own: DeleteOneFile, and the ending of every process that runs a
// program file.
struct CopyOneFileSteps {
    ResultCode (*deleteFile)(const wchar_t* path, int32_t* reboot);
    ResultCode (*endProcesses)(const wchar_t* path);
};
// CopyOneFile with the given steps (null: the program's own).
ResultCode CopyOneFileWith(const wchar_t* source, const wchar_t* destination,
                           int32_t compareVersions, int32_t* reboot, const CopyOneFileSteps* steps);

// 1 when DeleteFolderTree may work on path: a drive path ("X:\...") or a
// share path ("\\server\share\...") that, with its "." and ".." parts
// resolved, names at least one folder below the root; 0 otherwise.
int DeleteTreePathAllowed(const wchar_t* path);

// The bound of the moved-aside names "<path>_Discard_<n>": n runs from 1 to
// this; when all are taken, or a name does not fit 260 characters, the copy
// fails with 206.
constexpr uint32_t DISCARD_NAME_TRIES = 9999;

// Runs the registration tool (or the local server) for path and waits up to
// timeoutMs for it. 0 when it ended with exit code 0, and when unregistering
// (registerServer 0) as soon as the tool was started, whatever its exit code
// and also when the wait runs out; RESULT_INVALID_ARGUMENT for a null or
// empty path or one holding a '"'; RESULT_FAILED for native 1 outside WOW64
// (nothing is started) or a registration's non-zero exit code; 206 when the
// command line does not fit 520 characters; RESULT_TIMEOUT when a
// registration still runs at the limit (it is left to finish); the system's
// error when it cannot be started. *commandLine, when given (520 units), receives the
// command line built, also when it is not started.
ResultCode ComRegistrationRun(const wchar_t* path, int32_t native, int32_t registerServer,
                              uint32_t timeoutMs, wchar_t* commandLine);
