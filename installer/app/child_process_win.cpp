// Hidden child processes with a time limit, and the pipe reader of the
// captured output.
#include "installer/app/child_process.h"

#include <windows.h>

#include <new>
#include <vector>

#include "common/base/win_handles.h"

namespace {

// The command line as UTF-16 in a writable block, as CreateProcessW needs it.
bool WideCommandLine(const char* commandLine, std::vector<wchar_t>* out) {
    const int units = MultiByteToWideChar(CP_ACP, 0, commandLine, -1, nullptr, 0);
    if (units <= 0) return false;
    try {
        out->assign(static_cast<size_t>(units), L'\0');
    } catch (const std::bad_alloc&) {
        return false;
    }
    return MultiByteToWideChar(CP_ACP, 0, commandLine, -1, out->data(), units) == units;
}

bool StartHidden(const char* commandLine, const wchar_t* application, STARTUPINFOW* startup,
                 PROCESS_INFORMATION* info) {
    std::vector<wchar_t> line;
    if (!commandLine || !WideCommandLine(commandLine, &line)) return false;
    startup->dwFlags |= STARTF_USESHOWWINDOW;
    startup->wShowWindow = SW_HIDE;
    return CreateProcessW(application, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          startup, info) != 0;
}

// Waits for the child until the limit; one still running is ended. True when
// it ended by itself.
bool WaitOrEnd(HANDLE process, uint32_t limitMs) {
    const DWORD wait = WaitForSingleObject(process, limitMs);
    if (wait == WAIT_OBJECT_0) return true;
    TerminateProcess(process, ERROR_TIMEOUT);
    WaitForSingleObject(process, 5000);
    return false;
}

} // namespace

int RunHiddenWait(const char* commandLine, const wchar_t* application, uint32_t limitMs) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!StartHidden(commandLine, application, &startup, &info)) return 2;
    const UniqueHandle process(info.hProcess);
    const UniqueHandle thread(info.hThread);
    return WaitOrEnd(process.Get(), limitMs) ? 1 : 2;
}

int RunCaptureOutput(const char* commandLine, std::string* output, const wchar_t* application,
                     uint32_t limitMs) {
    if (!output) return 2;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    UniqueHandle readEnd;
    UniqueHandle writeEnd;
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!CreatePipe(&r, &w, &inherit, 0)) return 2;
    readEnd.Reset(r);
    writeEnd.Reset(w);
    // Only the write end goes to the child; an inherited read end would keep
    // the pipe from ever reporting its end.
    SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup = {};
    GetStartupInfoW(&startup);
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd.Get();
    startup.hStdError = writeEnd.Get();
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info = {};
    if (!StartHidden(commandLine, application, &startup, &info)) return 2;
    const UniqueHandle process(info.hProcess);
    const UniqueHandle thread(info.hThread);
    writeEnd.Reset();

    // The pipe is drained while the child runs (a listing larger than the
    // pipe's buffer would otherwise stall it), polling so that the time limit
    // holds even when the child writes nothing and never ends.
    int result = 1;
    // GetTickCount differences are right across its wrap.
    const DWORD start = GetTickCount();
    char chunk[256];
    for (;;) {
        // Checked on every round: a child that keeps writing must end at the
        // limit as well as one that writes nothing.
        if (GetTickCount() - start >= limitMs) {
            result = 2;
            break;
        }
        DWORD available = 0;
        if (!PeekNamedPipe(readEnd.Get(), nullptr, 0, nullptr, &available, nullptr)) {
            if (GetLastError() != ERROR_BROKEN_PIPE) result = 2;
            break;
        }
        if (available > 0) {
            DWORD got = 0;
            if (!ReadFile(readEnd.Get(), chunk, sizeof(chunk), &got, nullptr)) {
                if (GetLastError() != ERROR_BROKEN_PIPE) result = 2;
                break;
            }
            AppendChunk(output, chunk, got);
            continue;
        }
        // Nothing to read: wait a little for the child (or more output). A
        // child that ended may have left a process of its own holding the pipe.
        const DWORD wait = WaitForSingleObject(process.Get(), 20);
        if (wait == WAIT_FAILED) {
            result = 2;
            break;
        }
        if (wait == WAIT_OBJECT_0) Sleep(20);
    }
    const DWORD elapsed = GetTickCount() - start;
    const uint32_t left = elapsed >= limitMs ? 0 : limitMs - elapsed;
    if (!WaitOrEnd(process.Get(), left)) result = 2;
    return result;
}

void AppendChunk(std::string* output, const char* chunk, uint32_t length) {
    if (!output || !chunk) return;
    std::string copy;
    try {
        copy.reserve(length);
        for (uint32_t i = 0; i < length; ++i) {
            const char c = chunk[i];
            if (c == '\0') break;
            if (c == ' ' && !copy.empty() && copy.back() == ' ') continue;
            copy.push_back(c);
        }
        output->append(copy);
    } catch (const std::bad_alloc&) {
        // Nothing is appended when the copy cannot be made.
    }
}
