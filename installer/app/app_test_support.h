// Helpers of the application folder's tests: the test program's own folder
// (where the child programs are built), a scratch folder per test, waiting
// for a condition, and answering the message boxes that the code under test
// shows on its own thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// The prefix's temporary folder, with its trailing backslash. Files a test
// writes and reads back go there: the test program's folder is shared by the
// runs of both prefix kinds, which may go at the same time.
inline std::wstring PrefixTempFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    return temp;
}

inline bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(15);
    }
    return true;
}

inline std::wstring WindowText(HWND window) {
    wchar_t text[1024] = {};
    if (window) GetWindowTextW(window, text, 1024);
    return text;
}

// Answers the message boxes that appear with the caption (any, for null), one
// after another, each with the next of the buttons. A click is repeated until
// its box is gone: one posted while the box is still being built can be lost.
// Wait() is called once the call that shows the boxes has returned. A box left
// unanswered at the time limit would block the test program for good, so the
// answerer then ends the program with a message.
class BoxAnswerer {
public:
    BoxAnswerer(const wchar_t* caption, std::vector<int> buttons, DWORD timeoutMs = 60000)
        : caption_(caption ? caption : L"") {
        thread_ = std::thread([this, buttons, timeoutMs] { Run(buttons, timeoutMs); });
    }
    BoxAnswerer(const wchar_t* caption, int button) : BoxAnswerer(caption, std::vector<int>{button}) {}
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;
    ~BoxAnswerer() { Wait(); }

    // Stops looking for boxes; the number answered.
    size_t Wait() {
        returned_.store(true);
        if (thread_.joinable()) thread_.join();
        return texts_.size();
    }
    // The text of the answered box at index, or "" when there is none.
    std::wstring Text(size_t index) const { return index < texts_.size() ? texts_[index] : L""; }

private:
    HWND FindBox() const {
        HWND box = FindWindowW(L"#32770", caption_.empty() ? nullptr : caption_.c_str());
        if (!box || !IsWindowVisible(box) || !GetDlgItem(box, 0xFFFF)) return nullptr;
        return box;
    }

    void Run(const std::vector<int>& buttons, DWORD timeoutMs) {
        const DWORD start = GetTickCount();
        for (int button : buttons) {
            HWND box = nullptr;
            while (!(box = FindBox())) {
                // The call returned without (more) boxes: nothing left to do.
                if (returned_.load()) return;
                if (GetTickCount() - start > timeoutMs) Abandon();
                Sleep(10);
            }
            texts_.push_back(WindowText(GetDlgItem(box, 0xFFFF)));
            while (IsWindow(box)) {
                PostMessageW(box, WM_COMMAND, button, 0);
                for (int i = 0; i < 50 && IsWindow(box); ++i)
                    Sleep(10);
                if (GetTickCount() - start > timeoutMs) Abandon();
            }
        }
    }

    [[noreturn]] void Abandon() const {
        std::fprintf(stderr, "a message box was not answered in time; ending the test program\n");
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
        for (;;)
            Sleep(1000);
    }

    std::wstring caption_;
    std::vector<std::wstring> texts_;
    std::atomic<bool> returned_{false};
    std::thread thread_;
};

} // namespace app_test
