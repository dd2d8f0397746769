// Helpers of the application folder's tests: the test program's own folder
// (where the child programs are built) and a scratch folder per test.
#pragma once

#include <windows.h>

#include <string>

#include "installer/actions/file_ops_test_support.h"

namespace app_test {

// The folder of the running test program, without a trailing backslash.
inline std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.rfind(L'\\'));
}

inline std::string Narrow(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

using kt_test::ReadFileText;

inline bool WriteFileText(const std::wstring& path, const std::string& text) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    const bool ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) &&
                    put == text.size();
    CloseHandle(f);
    return ok;
}

// A scoped environment variable (the children read theirs from it).
using ScopedEnv = kt_test::ScopedVariable;

// A copy of kt_child.exe under another name (a "browser"), started with
// arguments and ended with the holder. With readyEvent, the start waits until
// the child sets that event (its "hold" mode); otherwise it gives the child a
// moment to appear in the process list.
class ChildCopy {
public:
    ChildCopy(const std::wstring& folder, const wchar_t* name, const std::wstring& arguments,
              const std::wstring& readyEvent = L"") {
        path_ = folder + L"\\" + name;
        CopyFileW((ProgramFolder() + L"\\kt_child.exe").c_str(), path_.c_str(), FALSE);
        HANDLE ready =
            readyEvent.empty() ? nullptr : CreateEventW(nullptr, TRUE, FALSE, readyEvent.c_str());
        std::wstring line = L"\"" + path_ + L"\" " + arguments;
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        if (CreateProcessW(path_.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &si, &info_)) {
            if (ready)
                WaitForSingleObject(ready, 10000);
            else
                Sleep(300);
        }
        if (ready) CloseHandle(ready);
    }
    ~ChildCopy() {
        if (info_.hProcess) {
            TerminateProcess(info_.hProcess, 0);
            WaitForSingleObject(info_.hProcess, 5000);
            CloseHandle(info_.hProcess);
            CloseHandle(info_.hThread);
        }
        DeleteFileW(path_.c_str());
    }
    ChildCopy(const ChildCopy&) = delete;
    ChildCopy& operator=(const ChildCopy&) = delete;
    bool Running() const {
        return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
    }
    bool EndsWithin(DWORD ms) const {
        return WaitForSingleObject(info_.hProcess, ms) == WAIT_OBJECT_0;
    }

private:
    std::wstring path_;
    PROCESS_INFORMATION info_ = {};
};

using fileact_test::RemoveTree;
using fileact_test::TempFolderTest;

} // namespace app_test
