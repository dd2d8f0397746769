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

using fileact_test::RemoveTree;
using fileact_test::TempFolderTest;

} // namespace app_test
