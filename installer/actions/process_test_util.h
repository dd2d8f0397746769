// Helpers of the process and registry tests: the helper programs built beside
// the test program, scratch folders, child processes and the recorder's
// report.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "common/base/core.h"
#include "common/base/files.h"
#include "common/base/sysinfo.h"

namespace kt_test {

inline bool IsWow64() {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

inline std::wstring OwnPath() {
    wchar_t buf[2048];
    const DWORD n = GetModuleFileNameW(nullptr, buf, 2048);
    return std::wstring(buf, n);
}

// A helper program built into the test program's folder.
inline std::wstring HelperPath(const wchar_t* name) {
    const std::wstring self = OwnPath();
    return self.substr(0, self.find_last_of(L'\\') + 1) + name;
}

// The system folder's path of a program, as the 64-bit system names it.
inline std::wstring NativeSystemPath(const wchar_t* name) {
    wchar_t buf[MAX_PATH];
    const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    return std::wstring(buf, n) + L"\\" + name;
}

inline std::string ReadFileText(const std::wstring& path) {
    void* block = nullptr;
    uint32_t size = 0;
    if (FileReadAllW(path.c_str(), &block, &size) != RESULT_OK) return "";
    std::string text(static_cast<char*>(block), size);
    MemFree(&block);
    return text;
}

inline void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

// A new empty folder in the temporary folder, removed with what it holds.
class ScratchFolder {
public:
    explicit ScratchFolder(const wchar_t* name) {
        wchar_t temp[MAX_PATH];
        const DWORD n = GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp, n) + L"kt_actions_" + std::to_wstring(GetCurrentProcessId()) +
                L"_" + name;
        RemoveTree(path_);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~ScratchFolder() { RemoveTree(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

// Sets an environment variable of this process (children inherit it) for a
// scope.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* name_;
};

// The report of kt_recorder.exe started while this object lives.
class RecordRun {
public:
    explicit RecordRun(const std::wstring& path) : path_(path), variable_(L"KT_RECORD_OUT", path) {
        DeleteFileW(path_.c_str());
    }
    ~RecordRun() { DeleteFileW(path_.c_str()); }
    const std::wstring& Path() const { return path_; }
    std::string ReadNow() const { return ReadFileText(path_); }
    // Polls for the report (the recorder may run on), "" when none came.
    std::string Await() const {
        for (int i = 0; i < 600 && !FileExistsW(path_.c_str()); ++i)
            Sleep(50);
        return ReadNow();
    }
    // The rest of the line that starts with key.
    static std::string Line(const std::string& text, const std::string& key) {
        size_t at = text.find(key);
        if (at == std::string::npos) return "";
        at += key.size();
        const size_t end = text.find('\n', at);
        return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }

private:
    std::wstring path_;
    ScopedVariable variable_;
};

// An event the recorder waits for before it writes its report.
class Gate {
public:
    Gate()
        : name_(L"kt_record_gate_" + std::to_wstring(GetCurrentProcessId())),
          event_(CreateEventW(nullptr, TRUE, FALSE, name_.c_str())),
          variable_(L"KT_RECORD_GATE", name_) {}
    ~Gate() {
        Open();
        CloseHandle(event_);
    }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    void Open() { SetEvent(event_); }

private:
    std::wstring name_;
    HANDLE event_;
    ScopedVariable variable_;
};

// A child process the test started and ends (if still running) at scope end.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() {
        if (info_.hProcess) {
            if (IsRunning()) {
                TerminateProcess(info_.hProcess, 1);
                WaitForSingleObject(info_.hProcess, 5000);
            }
            CloseHandle(info_.hProcess);
        }
        if (info_.hThread) CloseHandle(info_.hThread);
        if (input_) CloseHandle(input_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Start(const std::wstring& program, const std::wstring& arguments) {
        std::wstring command = L"\"" + program + L"\" " + arguments;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        if (!CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &info_)) {
            ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
            return false;
        }
        return true;
    }

    // Starts a program of the 64-bit system folder (redirection off) whose
    // input is a pipe that stays open until this object ends.
    bool StartNativeWithOpenInput(const wchar_t* name, const std::wstring& arguments) {
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        HANDLE read = nullptr;
        if (!CreatePipe(&read, &input_, &inherit, 0)) return false;
        SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
        const std::wstring program = NativeSystemPath(name);
        std::wstring command = L"\"" + program + L"\" " + arguments;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = read;
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        BOOL ok;
        {
            FsRedirectionGuard native;
            ok = CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &info_);
        }
        CloseHandle(read);
        if (!ok) ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return ok != FALSE;
    }

    DWORD Id() const { return info_.dwProcessId; }
    bool IsRunning() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
    bool AwaitEnd(DWORD ms = 15000) const {
        return WaitForSingleObject(info_.hProcess, ms) == WAIT_OBJECT_0;
    }
    DWORD ExitCode() const {
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(info_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION info_ = {};
    HANDLE input_ = nullptr;
};

} // namespace kt_test
