// COM server registration: the system's regsvr32 for a library, the server's
// own switches for a program, run hidden and waited for.
#include <windows.h>

#include <optional>

#include "common/base/strings.h"
#include "common/base/sysinfo.h"
#include "installer/actions/file_ops.h"
#include "installer/actions/file_ops_internal.h"
#include "installer/actions/win_util_internal.h"

namespace {

constexpr uint32_t kCommandLineUnits = 520;

// The folder of the regsvr32 that matches the request, without a trailing '\'.
ResultCode ToolFolder(bool wow64, bool native, wchar_t* folder) {
    const UINT units = wow64 && !native ? GetSystemWow64DirectoryW(folder, MAX_PATH)
                                        : GetSystemDirectoryW(folder, MAX_PATH);
    if (units == 0) return ResultFromError(GetLastError());
    if (units >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    return RESULT_OK;
}

// Starts the tool and waits for it. With judgeOutcome false only the start
// counts: the exit code and a wait that runs out are not failures.
ResultCode StartAndWait(wchar_t* commandLine, bool native, uint32_t timeoutMs, bool judgeOutcome) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process = {};
    BOOL started = FALSE;
    DWORD error = 0;
    {
        // The 64-bit tool lives in the System32 that only an unredirected
        // 32-bit process sees.
        std::optional<FsRedirectionGuard> redirection;
        if (native) redirection.emplace();
        started = CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &process);
        error = GetLastError();
    }
    if (!started) return ResultFromError(error);
    const UniqueHandle thread(process.hThread);
    const UniqueHandle tool(process.hProcess);
    const DWORD waited = WaitForSingleObject(tool.Get(), timeoutMs);
    if (!judgeOutcome) return RESULT_OK;
    if (waited == WAIT_TIMEOUT) return RESULT_TIMEOUT;
    if (waited != WAIT_OBJECT_0) return ResultFromError(GetLastError());
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(tool.Get(), &exitCode)) return ResultFromError(GetLastError());
    return exitCode == 0 ? RESULT_OK : RESULT_FAILED;
}

} // namespace

ResultCode ComRegistrationRun(const wchar_t* path, int32_t native, int32_t registerServer,
                              uint32_t timeoutMs, wchar_t* commandLine) {
    if (!path || !path[0]) return RESULT_INVALID_ARGUMENT;
    // A file name cannot hold a quotation mark; one here would end the quoted
    // path early and let the rest of the text pass as arguments.
    for (const wchar_t* p = path; *p; ++p) {
        if (*p == L'"') return RESULT_INVALID_ARGUMENT;
    }
    wchar_t command[kCommandLineUnits];
    bool fits = false;
    bool nativeTool = false;
    if (!PathHasExeExtension(path)) {
        const bool wow64 = IsWow64() != 0;
        if (!wow64 && native == 1) return RESULT_FAILED;
        nativeTool = wow64 && native == 1;
        wchar_t folder[MAX_PATH];
        const ResultCode rc = ToolFolder(wow64, nativeTool, folder);
        if (rc != RESULT_OK) return rc;
        fits = StrFormatW(command, kCommandLineUnits, L"\"%s\\regsvr32.exe\"%s /s \"%s\"", folder,
                          registerServer ? L"" : L" /u ", path) != 0;
    } else {
        fits = StrFormatW(command, kCommandLineUnits, L"\"%s\" %s", path,
                          registerServer ? L"/regserver" : L"/unregserver") != 0;
    }
    if (commandLine) StrCopyW(commandLine, kCommandLineUnits, command);
    if (!fits) return ERROR_FILENAME_EXCED_RANGE;
    // A registration that fails leaves the product broken, so it stops the
    // group. An unregistration is judged only by the start: a library that is
    // already unregistered, or whose entry point refuses, must still be
    // deleted, or the product could never be removed.
    return StartAndWait(command, nativeTool, timeoutMs, registerServer != 0);
}

int RunComRegistration(const wchar_t* path, int32_t native, int32_t registerServer) {
    const ResultCode rc =
        ComRegistrationRun(path, native, registerServer, COM_REGISTRATION_TIMEOUT_MS, nullptr);
    if (rc != RESULT_OK) {
        SetLastError(rc);
        return 0;
    }
    return 1;
}

namespace {

ResultCode ComServerCall(const wchar_t* path, int32_t native, int32_t registerServer) {
    if (!path || !path[0]) return RESULT_INVALID_ARGUMENT;
    if (RunComRegistration(path, native ? 1 : 0, registerServer)) return RESULT_OK;
    return ResultFromError(GetLastError());
}

ResultCode ComServerCallA(const char* path, int32_t native, int32_t registerServer) {
    WideCopy wide;
    if (wide.From(path) != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    return ComServerCall(wide.Get(), native, registerServer);
}

} // namespace

ResultCode RegisterComServer(const wchar_t* path, int32_t native) {
    return ComServerCall(path, native, 1);
}
ResultCode UnregisterComServer(const wchar_t* path, int32_t native) {
    return ComServerCall(path, native, 0);
}
ResultCode RegisterComServerA(const char* path, int32_t native) {
    return ComServerCallA(path, native, 1);
}
ResultCode UnregisterComServerA(const char* path, int32_t native) {
    return ComServerCallA(path, native, 0);
}
