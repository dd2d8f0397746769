// Toolhelp scans for the browser check, and the manager tool's start.
#include "installer/app/preinstall_checks.h"

#include <new>
#include <string>
#include <vector>

#include "common/base/strings.h"
#include "common/base/win_handles.h"
#include "installer/actions/process.h"
#include "installer/app/fixed_steps.h"
#include "installer/engine/dual_text.h"

namespace {

// True when name equals one of the "|"-separated names (the list taken up to
// kNameListUnits - 1 units), without regard to case.
bool NameInList(const wchar_t* name, const wchar_t* names) {
    if (!name || !names) return false;
    std::wstring list(names, StrLengthBoundedW(names, kNameListUnits - 1));
    size_t start = 0;
    for (;;) {
        const size_t bar = list.find(L'|', start);
        const std::wstring item = list.substr(start, bar == std::wstring::npos ? bar : bar - start);
        if (!item.empty() && StrCompareNoCaseW(item.c_str(), name) == 0) return true;
        if (bar == std::wstring::npos) return false;
        start = bar + 1;
    }
}

const wchar_t* FileNameOf(const wchar_t* path) {
    const wchar_t* last = wcsrchr(path, L'\\');
    return last ? last + 1 : path;
}

DWORD OwnSession() {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return session;
}

} // namespace

ResultCode MatchProcessName(const PROCESSENTRY32W* entry, const wchar_t* names) {
    if (!entry) return RESULT_NOT_FOUND;
    return NameInList(FileNameOf(entry->szExeFile), names) ? RESULT_OK : RESULT_NOT_FOUND;
}

ResultCode MatchModuleName(const MODULEENTRY32W* entry, const wchar_t* names) {
    if (!entry) return RESULT_NOT_FOUND;
    return NameInList(entry->szModule, names) ? RESULT_OK : RESULT_NOT_FOUND;
}

ResultCode FindProcesses(ProcessMatcher matcher, const wchar_t* names, PROCESSENTRY32W* entries,
                         int32_t* count) {
    if (!matcher || !names || !entries || !count || *count == 0 || *count == -1)
        return RESULT_INVALID_ARGUMENT;
    if (*count < 0) return RESULT_INVALID_ARGUMENT;
    const DWORD session = OwnSession();
    int32_t found = 0;
    UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot) {
        PROCESSENTRY32W entry = {};
        entry.dwSize = sizeof(entry);
        for (BOOL ok = Process32FirstW(snapshot.Get(), &entry); ok && found < *count;
             ok = Process32NextW(snapshot.Get(), &entry)) {
            DWORD processSession = 0;
            if (!ProcessIdToSessionId(entry.th32ProcessID, &processSession) ||
                processSession != session)
                continue;
            if (matcher(&entry, names) == RESULT_OK) entries[found++] = entry;
        }
    }
    *count = found;
    return RESULT_OK;
}

ResultCode FindModuleInProcess(uint32_t processId, ModuleMatcher matcher, const wchar_t* names) {
    if (!matcher || !names) return RESULT_INVALID_ARGUMENT;
    UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId));
    if (!snapshot) return RESULT_NOT_FOUND;
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Module32FirstW(snapshot.Get(), &entry); ok;
         ok = Module32NextW(snapshot.Get(), &entry)) {
        if (matcher(&entry, names) == RESULT_OK) return RESULT_OK;
    }
    return RESULT_NOT_FOUND;
}

ResultCode EndBrowsersHoldingModules(const wchar_t* browsers, const wchar_t* modules, int silent,
                                     const std::function<bool()>& askYes) {
    std::vector<PROCESSENTRY32W> found;
    try {
        found.resize(128);
    } catch (const std::bad_alloc&) {
        return RESULT_OK;
    }
    int32_t count = static_cast<int32_t>(found.size());
    if (FindProcesses(MatchProcessName, browsers ? browsers : L"", found.data(), &count) !=
        RESULT_OK)
        return RESULT_OK;
    std::vector<std::wstring> holders;
    ResultCode last = RESULT_OK;
    for (int32_t i = 0; i < count; ++i) {
        last =
            FindModuleInProcess(found[i].th32ProcessID, MatchModuleName, modules ? modules : L"");
        if (last == RESULT_OK) holders.push_back(FileNameOf(found[i].szExeFile));
    }
    if (holders.empty()) return last;
    if (!silent && !(askYes && askYes())) return RESULT_USER_DECLINED;
    const DWORD session = OwnSession();
    for (const std::wstring& name : holders)
        EndProcessesByNameInSession(name.c_str(), session);
    return RESULT_OK;
}

bool UninstallFolderOf(const wchar_t* uninstallString, wchar_t* folder, uint32_t capacity) {
    if (!uninstallString || !folder || capacity == 0) return false;
    std::wstring program(uninstallString);
    if (!program.empty() && program[0] == L'"') {
        const size_t close = program.find(L'"', 1);
        program = program.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
    } else {
        // Unquoted with arguments: the program ends at its ".exe".
        std::wstring lower(program);
        for (wchar_t& c : lower)
            c = static_cast<wchar_t>(towlower(c));
        const size_t exe = lower.find(L".exe ");
        if (exe != std::wstring::npos) program.resize(exe + 4);
    }
    const size_t slash = program.rfind(L'\\');
    if (slash == std::wstring::npos) return false;
    program.resize(slash + 1);
    if (program.size() >= capacity) return false;
    wmemcpy(folder, program.c_str(), program.size() + 1);
    return true;
}

bool BuildManagerToolCommand(const wchar_t* toolPath, int autoRun, wchar_t* out,
                             uint32_t capacity) {
    if (!toolPath || !out || capacity == 0) return false;
    out[0] = L'\0';
    if (AppendQuotedPath(out, capacity, toolPath) != RESULT_OK) return false;
    if (autoRun && StrAppendW(out, capacity, L" /RunMode AutoRun") != 1) {
        out[0] = L'\0';
        return false;
    }
    return true;
}

int StartInstalledManagerTool(const wchar_t* productCode, const wchar_t* managerTool, int autoRun) {
    if (!productCode || !*productCode || !managerTool || !*managerTool) return 0;
    DualText keyPath;
    GetUninstallKeyPath(productCode, &keyPath);
    if (StrLengthW(keyPath.GetWide()) >= MAX_PATH) return 0;
    UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.GetWide(), 0, KEY_READ, key.Receive()) !=
        ERROR_SUCCESS)
        return 0;
    wchar_t value[MAX_PATH + 1] = {};
    DWORD bytes = MAX_PATH * sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key.Get(), L"UninstallString", nullptr, &type,
                         reinterpret_cast<BYTE*>(value), &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return 0;
    value[MAX_PATH] = L'\0';
    wchar_t tool[MAX_PATH];
    if (!UninstallFolderOf(value, tool, MAX_PATH)) return 0;
    if (StrAppendW(tool, MAX_PATH, managerTool) != 1) return 0;
    wchar_t command[520];
    if (!BuildManagerToolCommand(tool, autoRun, command, 520)) return 0;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info = {};
    // The program is named by its full path as well, so that the command
    // line's first word is never looked for elsewhere.
    if (!CreateProcessW(tool, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return 0;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return 1;
}
