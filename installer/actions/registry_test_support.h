// Registry helpers of the tests: a test key removed from both views, direct
// reads in an explicit view and the system's reg.exe.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "installer/actions/process_test_support.h"

namespace kt_test {

// Registry keys of the tests: HKLM\SOFTWARE\<name> in both views, removed
// before and after.
class TestKey {
public:
    explicit TestKey(const wchar_t* name)
        : name_(std::wstring(L"KtRegistryTest_") + std::to_wstring(GetCurrentProcessId()) + L"_" +
                name),
          path_(L"SOFTWARE\\" + name_) {
        Remove();
    }
    ~TestKey() { Remove(); }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    // SOFTWARE\KtRegistryTest_<pid>_<name>
    const std::wstring& Path() const { return path_; }
    const wchar_t* c_str() const { return path_.c_str(); }
    std::string Narrow() const { return kt_test::Narrow(path_); }

private:
    void Remove() const {
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
            HKEY software = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_ALL_ACCESS | view,
                              &software) == ERROR_SUCCESS) {
                RegDeleteTreeW(software, name_.c_str());
                RegCloseKey(software);
            }
        }
    }
    std::wstring name_;
    std::wstring path_;
};

// The views a test reads in: the 32-bit and the 64-bit one.
constexpr REGSAM kView32 = KEY_WOW64_32KEY;
constexpr REGSAM kView64 = KEY_WOW64_64KEY;

// True when the key exists in the view.
inline bool KeyExists(HKEY root, const std::wstring& path, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A value read straight from the registry in the view: its type and bytes;
// false when it cannot be read.
inline bool ReadValue(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view,
                      DWORD* type, std::vector<uint8_t>* bytes) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    LONG rc = RegQueryValueExW(key, name, nullptr, type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        bytes->assign(size, 0);
        rc = RegQueryValueExW(key, name, nullptr, type, bytes->data(), &size);
        bytes->resize(size);
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// What the system's reg.exe prints for "reg query <key> /v <name> /reg:<bits>".
inline std::string RegQuery(const std::wstring& key, const wchar_t* name, int bits) {
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) return "";
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    const std::wstring program = NativeSystemPath(L"reg.exe");
    std::wstring command = L"\"" + program + L"\" query \"" + key + L"\" /v " + name + L" /reg:" +
                           std::to_wstring(bits);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = write;
    startup.hStdError = write;
    PROCESS_INFORMATION info = {};
    const BOOL started = CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &info);
    CloseHandle(write);
    std::string out;
    if (started) {
        char buf[512];
        DWORD n = 0;
        while (ReadFile(read, buf, sizeof(buf), &n, nullptr) && n > 0)
            out.append(buf, n);
        WaitForSingleObject(info.hProcess, 30000);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    CloseHandle(read);
    return out;
}

inline std::vector<uint8_t> Bytes(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + size);
}

} // namespace kt_test
