// Helpers shared by the Windows test programs. They use the plain system
// calls, never the library functions under test.
#pragma once

#include <windows.h>

#include <string>

namespace kt_test {

// Whether the test program runs under WOW64 (a 32-bit process on 64-bit
// Windows, as in a win64 prefix): IsWow64Process, asked directly.
bool IsWow64();

// The temporary folder, with its closing "\".
std::wstring TempPath();

// The test program's own path.
std::wstring OwnPath();

// The whole file as bytes; missing when it cannot be opened.
std::string ReadFileText(const std::wstring& path, const std::string& missing = "");

// Sets an environment variable of this process (children inherit it) for a
// scope, and puts back what it was at the end (removed when it was not set).
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        wchar_t old[2048];
        const DWORD n = GetEnvironmentVariableW(name, old, 2048);
        had_ = n > 0 && n < 2048;
        if (had_) old_ = old;
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* name_;
    bool had_ = false;
    std::wstring old_;
};

// TempPath() + prefix + "<test suite>_<test name>" of the running test.
std::wstring TestFolderPath(const std::wstring& prefix);

// Removes path and, for a folder, everything below it; read-only files too.
// A link (reparse point) is removed, never entered: removeLink is tried on it
// first when given (true: gone), then the plain removal. A missing path is
// nothing to do.
void RemoveTree(const std::wstring& path, bool (*removeLink)(const std::wstring&) = nullptr);

// A new empty folder in the temporary folder, "kt_<process id>_<name>",
// removed with what it holds when the holder ends (and first, should an
// earlier run have left it).
class ScratchFolder {
public:
    explicit ScratchFolder(const wchar_t* name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

} // namespace kt_test
