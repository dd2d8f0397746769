// Helpers of the version, file-function and file-action tests: a fresh folder
// per test, the fixtures built beside the test program, a helper process that
// holds a file or a library, the registry mark of the test servers, and the
// restart schedule.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "installer/actions/process_test_support.h"

namespace fileact_test {

using kt_test::HelperPath; // a fixture built beside the test program

inline DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }
inline bool Exists(const std::wstring& path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }
inline bool IsFolder(const std::wstring& path) {
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

inline void WriteText(const std::wstring& path, const std::string& text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// The file's bytes, or "<missing>".
inline std::string ReadText(const std::wstring& path) {
    return kt_test::ReadFileText(path, "<missing>");
}

inline bool RunsUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Runs a program of the system folder (or a Unix program under Wine) and
// waits for it; its exit code, or -1 when it did not start. A Unix program
// started by Wine comes back without a process handle, and the rest of the
// record is not to be used (the thread "handle" is not one: closing it would
// close whatever handle has that value).
inline long RunAndWait(const std::wstring& command, const std::wstring& folder = L"") {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        return -1;
    }
    if (!process.hProcess) return 0;
    WaitForSingleObject(process.hProcess, 120000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

inline std::wstring SystemFolder() {
    wchar_t folder[MAX_PATH];
    GetSystemDirectoryW(folder, MAX_PATH);
    return folder;
}

// What Wine does at a restart: the scheduled moves and deletions.
inline void RestartWine() {
    ASSERT_EQ(RunAndWait(L"\"" + SystemFolder() + L"\\wineboot.exe\" -r"), 0);
}

// Runs a Unix program under Wine in folder, then waits (up to 10 s) until
// done() holds: Wine's handle of a Unix process does not wait for its end.
template <class Done>
bool RunUnix(const std::wstring& command, const std::wstring& folder, Done done) {
    if (!RunsUnderWine() || RunAndWait(L"Z:\\bin\\" + command, folder) < 0) return false;
    for (int i = 0; i < 500 && !done(); ++i)
        Sleep(20);
    return done();
}

// A symbolic link named link to the folder target beside it: the system's
// call where it works, else (Wine) a Unix link, which Wine shows as a reparse
// point. False when neither gives one.
inline bool MakeFolderLink(const std::wstring& folder, const std::wstring& link,
                           const std::wstring& target) {
    const std::wstring path = folder + L"\\" + link;
    auto made = [&]() {
        const DWORD a = Attributes(path);
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
    };
    CreateSymbolicLinkW(path.c_str(), (folder + L"\\" + target).c_str(),
                        SYMBOLIC_LINK_FLAG_DIRECTORY);
    if (made()) return true;
    std::wstring unixTarget = target;
    for (wchar_t& c : unixTarget) {
        if (c == L'\\') c = L'/';
    }
    return RunUnix(L"ln -s " + unixTarget + L" " + link, folder, made);
}

// Removes the tree at path; under Wine with the Unix tools, which also take
// the links Wine cannot remove and never follow them. True when it is gone.
inline bool RemoveTreeUnix(const std::wstring& path) {
    // Only what exists: the program may still start after the wait, and it
    // must not then take a folder made in the meantime.
    if (Attributes(path) == INVALID_FILE_ATTRIBUTES) return true;
    const size_t slash = path.rfind(L'\\');
    return RunUnix(L"rm -rf \"" + path.substr(slash + 1) + L"\"", path.substr(0, slash),
                   [&]() { return Attributes(path) == INVALID_FILE_ATTRIBUTES; });
}

// Removes a tree with the plain system calls (not with the functions under
// test); under Wine the links go with the Unix tools.
inline void RemoveTree(const std::wstring& path) { kt_test::RemoveTree(path, RemoveTreeUnix); }

// A fresh folder per test under the temporary folder, removed afterwards.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = kt_test::TestFolderPath(L"kt_fileact_");
        if (!RemoveTreeUnix(dir_)) RemoveTree(dir_);
        ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr)) << GetLastError();
    }
    void TearDown() override {
        // Under Wine a test may leave links that only the Unix tools remove.
        if (!RemoveTreeUnix(dir_)) RemoveTree(dir_);
    }

    std::wstring Path(const std::wstring& name) const { return dir_ + L"\\" + name; }

    std::wstring dir_;
};

// A running fileact_helper.exe (or a copy of it), ended with the holder.
class Helper {
public:
    // Starts program with arguments mode, [path,] and a new event's name, and
    // waits until the helper reports that it holds what it was asked to.
    bool Start(const std::wstring& program, const std::wstring& mode, const std::wstring& path) {
        static int counter = 0;
        const std::wstring event = L"KtFileActReady_" + std::to_wstring(GetCurrentProcessId()) +
                                   L"_" + std::to_wstring(++counter);
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
        if (!ready) return false;
        std::wstring command = L"\"" + program + L"\" " + mode + L" ";
        if (!path.empty()) command += L"\"" + path + L"\" ";
        command += event;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        std::vector<wchar_t> line(command.begin(), command.end());
        line.push_back(0);
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process)) {
            CloseHandle(ready);
            return false;
        }
        CloseHandle(process.hThread);
        process_ = process.hProcess;
        const HANDLE both[2] = {ready, process_};
        const DWORD waited = WaitForMultipleObjects(2, both, FALSE, 30000);
        CloseHandle(ready);
        if (waited != WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process_, &code);
            ADD_FAILURE() << "the helper did not get ready: exit code " << code;
        }
        return waited == WAIT_OBJECT_0;
    }
    // Ends the helper and waits until it is gone.
    void Stop() {
        if (!process_) return;
        TerminateProcess(process_, 0);
        WaitForSingleObject(process_, 30000);
        CloseHandle(process_);
        process_ = nullptr;
    }
    bool Running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
    HANDLE Process() const { return process_; }
    ~Helper() { Stop(); }

private:
    HANDLE process_ = nullptr;
};

// The registry mark the test servers write under HKEY_CURRENT_USER.
constexpr wchar_t kMarkKey[] = L"Software\\KtFileActTest";

inline bool HasMark(const std::wstring& fileName) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kMarkKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD value = 0;
    DWORD size = sizeof(value);
    const bool found = RegQueryValueExW(key, fileName.c_str(), nullptr, nullptr,
                                        reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}

inline void ClearMark(const std::wstring& fileName) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kMarkKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, fileName.c_str());
    RegCloseKey(key);
}

// The moves and deletions scheduled for the next restart, as the pairs the
// system keeps: source, then target (empty for a deletion; "!" in front asks
// to replace an existing target). Paths are in the system's "\??\" form.
constexpr wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";

inline std::vector<std::wstring> PendingRenames() {
    std::vector<std::wstring> entries;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return entries;
    }
    DWORD size = 0;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) ==
            ERROR_SUCCESS &&
        size > 0) {
        std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, 0);
        if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS) {
            const size_t units = size / sizeof(wchar_t);
            // The value is a list of pairs of texts; an empty target is an
            // empty text, so the list is read by position, not to a double NUL.
            size_t i = 0;
            while (i < units) {
                std::wstring text(data.data() + i);
                entries.push_back(text);
                i += text.size() + 1;
            }
            while (entries.size() % 2 != 0 && !entries.empty() && entries.back().empty())
                entries.pop_back();
        }
    }
    RegCloseKey(key);
    return entries;
}

// Sets the schedule to entries (none: the value is removed).
inline void SetPendingRenames(const std::vector<std::wstring>& entries) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS) {
        return;
    }
    if (entries.empty()) {
        RegDeleteValueW(key, L"PendingFileRenameOperations");
    } else {
        std::vector<wchar_t> data;
        for (const std::wstring& e : entries) {
            data.insert(data.end(), e.begin(), e.end());
            data.push_back(0);
        }
        data.push_back(0);
        RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                       reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

// Keeps the restart schedule of the test prefix as it was before the test.
class PendingRenamesGuard {
public:
    PendingRenamesGuard() : saved_(PendingRenames()) {}
    ~PendingRenamesGuard() { SetPendingRenames(saved_); }
    // The entries added since the guard was made.
    std::vector<std::wstring> Added() const {
        std::vector<std::wstring> now = PendingRenames();
        if (now.size() < saved_.size()) return now;
        return std::vector<std::wstring>(now.begin() + static_cast<long>(saved_.size()), now.end());
    }

private:
    std::vector<std::wstring> saved_;
};

// A path in the schedule's form.
inline std::wstring Scheduled(const std::wstring& path) { return L"\\??\\" + path; }

} // namespace fileact_test
