// The setup program started from a folder its user controls: DLLs planted
// there under the names of the system DLLs it uses are never loaded, while an
// ordinary program that imports one of them does load it from its folder. The
// two programs are set (in the prefix's registry, for their file names) to
// prefer DLLs on disk for those names, as Windows does: Wine otherwise prefers
// its own and would hide the fault.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "installer/app/app_test_support.h"

namespace {

using app_test::ProgramFolder;

// Planted under these names. Names that Wine's own system DLLs import at
// start (uxtheme, dwmapi, comctl32 by its shell32) are left out: Wine would
// load the planted copy for them whatever the program does, which Windows,
// whose system DLLs take them from the system folder, does not.
const wchar_t* const kPlanted[] = {L"version", L"wininet", L"wintrust", L"crypt32", L"wtsapi32"};
// The system DLLs that Windows always takes from the system folder (the
// KnownDLLs); no other may be imported.
const char* const kKnownDlls[] = {
    "advapi32.dll", "gdi32.dll",  "kernel32.dll", "msvcrt.dll",  "ole32.dll",  "oleaut32.dll",
    "psapi.dll",    "rpcrt4.dll", "shell32.dll",  "shlwapi.dll", "user32.dll", "ws2_32.dll",
    "comdlg32.dll", "imm32.dll",  "sechost.dll",  "setupapi.dll"};
constexpr wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                    L"{7C0F3E52-9A41-4B7D-8E26-35D1A0C4F9B8}";

DWORD RunAndWait(const std::wstring& commandLine) {
    std::wstring line = commandLine;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
        return DWORD(-1);
    }
    DWORD code = DWORD(-2);
    if (WaitForSingleObject(info.hProcess, 180000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(info.hProcess, &code);
    } else {
        TerminateProcess(info.hProcess, 99);
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code;
}

// Wine's per-program DLL load order, removed again when the test ends.
class ScopedDllOverrides {
public:
    ScopedDllOverrides(const wchar_t* program, const std::vector<std::wstring>& names)
        : key_(std::wstring(L"Software\\Wine\\AppDefaults\\") + program) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, (key_ + L"\\DllOverrides").c_str(), 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
            return;
        }
        const wchar_t order[] = L"native,builtin";
        for (const std::wstring& name : names) {
            RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(order),
                           sizeof order);
        }
        RegCloseKey(key);
    }
    ~ScopedDllOverrides() { RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }
    ScopedDllOverrides(const ScopedDllOverrides&) = delete;
    ScopedDllOverrides& operator=(const ScopedDllOverrides&) = delete;

private:
    std::wstring key_;
};

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(DllPlanting, TheProgramImportsOnlyKnownDlls) {
    HMODULE image = LoadLibraryExW((ProgramFolder() + L"\\KtSetup.exe").c_str(), nullptr,
                                   DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(nullptr, image);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(image);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(0u, imports.VirtualAddress);
    int count = 0;
    for (const auto* entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name; ++entry, ++count) {
        const char* name = reinterpret_cast<const char*>(base + entry->Name);
        bool known = false;
        for (const char* k : kKnownDlls)
            known = known || !_stricmp(k, name);
        EXPECT_TRUE(known) << name << " is imported but not a known DLL";
    }
    EXPECT_GT(count, 3);
    FreeLibrary(image);
}

TEST(DllPlanting, DllsBesideTheProgramAreNeverLoaded) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"kt_planting\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::vector<std::wstring> names;
    for (const wchar_t* name : kPlanted) {
        const std::wstring planted = folder + name + L".dll";
        DeleteFileW((planted + L".loaded").c_str());
        ASSERT_TRUE(
            CopyFileW((ProgramFolder() + L"\\kt_planted_dll.dll").c_str(), planted.c_str(), FALSE));
        names.push_back(name);
    }
    ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\KtSetup.exe").c_str(),
                          (folder + L"KtSetup.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\kt_imports_version.exe").c_str(),
                          (folder + L"kt_imports_version.exe").c_str(), FALSE));
    // Not for version.dll in the setup program: Wine's own user32 imports it
    // at start-up (Windows' does not), so Wine would load the planted one
    // whatever the program does. The control shows the override works.
    std::vector<std::wstring> setupNames(names.begin() + 1, names.end());
    ScopedDllOverrides setupOrder(L"KtSetup.exe", setupNames);
    ScopedDllOverrides controlOrder(L"kt_imports_version.exe", names);

    // The control: an ordinary import takes the planted version.dll.
    RunAndWait(L"\"" + folder + L"kt_imports_version.exe\"");
    EXPECT_TRUE(Exists(folder + L"version.dll.loaded")) << "the override did not take effect";
    DeleteFileW((folder + L"version.dll.loaded").c_str());

    // The setup program through a silent install and uninstall.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUninstallKey);
    RunAndWait(L"\"" + folder + L"KtSetup.exe\" /S");
    RunAndWait(L"\"" + folder + L"KtSetup.exe\" /UNINSTALL /S");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUninstallKey);
    for (const wchar_t* name : kPlanted) {
        EXPECT_FALSE(Exists(folder + name + L".dll.loaded")) << "planted " << name << ".dll loaded";
    }
}

} // namespace
