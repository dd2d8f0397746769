// Processes: the administrator test, starting programs through the shell,
// ending processes, privileges and windows, system tool paths and quoting.
//
// The process list and module names come from PSAPI's own exports (version
// 1), so that the program does not need the K32 forms of newer systems;
// QueryFullProcessImageNameW, which reads the image path of processes that
// the module query cannot (64-bit processes seen from a 32-bit one), is
// looked up at run time.
#define PSAPI_VERSION 1

#include "installer/actions/process.h"
#include "installer/actions/process_internal.h"

#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "common/base/core.h"
#include "common/base/strings.h"
#include "installer/actions/win_util_internal.h"

TerminateProcessProc g_terminateProcess = TerminateProcess;

namespace {

typedef BOOL(WINAPI* QueryFullProcessImageNameProc)(HANDLE, DWORD, LPWSTR, PDWORD);

// Looked up in kernel32.dll on the first use in the process and kept (null
// where the system has none).
QueryFullProcessImageNameProc QueryImageNameProc() {
    static const QueryFullProcessImageNameProc proc =
        WinLookup<QueryFullProcessImageNameProc>(L"kernel32.dll", "QueryFullProcessImageNameW");
    return proc;
}

// PROCESS_QUERY_LIMITED_INFORMATION exists from Vista on; older systems
// refuse it, which only makes the second try of an open fail.
constexpr DWORD kQueryLimited = PROCESS_QUERY_LIMITED_INFORMATION;

// Room for the longest path the system can report, so an image path is
// never compared cut short.
constexpr DWORD kImagePathUnits = 32768;

// *path := the image path of the process (module-file-name query, then
// QueryFullProcessImageNameW). False when neither can read it whole.
bool ReadImagePath(HANDLE process, std::vector<wchar_t>* path) {
    wchar_t* buf = path->data();
    const DWORD units = static_cast<DWORD>(path->size());
    DWORD n = GetModuleFileNameExW(process, nullptr, buf, units);
    if (n != 0 && n < units - 1) {
        buf[n] = L'\0';
        return true;
    }
    QueryFullProcessImageNameProc query = QueryImageNameProc();
    if (!query) return false;
    n = units;
    if (!query(process, 0, buf, &n) || n == 0 || n >= units) return false;
    buf[n] = L'\0';
    return true;
}

// The text after the last "\" of a path.
const wchar_t* FileNameOf(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; ++p) {
        if (*p == L'\\') name = p + 1;
    }
    return name;
}

// True when the image path matches the text of EndProcessesByName.
bool ImageMatches(const wchar_t* image, const wchar_t* text, bool textHasFolder) {
    if (StrCompareNoCaseW(image, text) == 0) return true;
    return !textHasFolder && StrCompareNoCaseW(FileNameOf(image), text) == 0;
}

struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindWindowOfProcess(HWND window, LPARAM param) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Appends text when it fits (with the NUL) and says so; dst is untouched
// otherwise.
bool AppendWhole(wchar_t* dst, uint32_t capacity, const wchar_t* text) {
    const uint32_t used = StrLengthBoundedW(dst, capacity);
    const uint32_t length = StrLengthW(text);
    if (used >= capacity || length >= capacity - used) return false;
    return StrAppendW(dst, capacity, text) == 1;
}

// out := folder (as the system reports it) + "\" + name, written only when
// the whole path fits.
ResultCode BuildToolPath(UINT(WINAPI* folderOf)(LPWSTR, UINT), const wchar_t* name, wchar_t* out,
                         uint32_t capacity) {
    if (!name || !*name || !out || capacity == 0) return RESULT_INVALID_ARGUMENT;
    wchar_t folder[MAX_PATH + 1];
    const UINT n = folderOf(folder, MAX_PATH + 1);
    if (n == 0) return ResultFromError(GetLastError());
    if (n > MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    const uint32_t folderLength = StrLengthW(folder);
    const bool slash = folderLength > 0 && folder[folderLength - 1] == L'\\';
    const uint64_t needed = uint64_t(folderLength) + (slash ? 0 : 1) + StrLengthW(name) + 1;
    if (needed > capacity) return ERROR_FILENAME_EXCED_RANGE;
    StrCopyW(out, capacity, folder);
    if (!slash) StrAppendW(out, capacity, L"\\");
    StrAppendW(out, capacity, name);
    return RESULT_OK;
}

// The access check against Administrators of TokenPassesAdminCheck, with the
// SID, ACL and descriptor it needs, freed on every path.
class AdminCheck {
public:
    ~AdminCheck() {
        if (acl_) LocalFree(acl_);
        if (descriptor_) LocalFree(descriptor_);
        if (sid_) FreeSid(sid_);
    }

    int Run(HANDLE token) {
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
                                      0, 0, 0, 0, 0, 0, &sid_))
            return 0;
        descriptor_ = LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
        if (!descriptor_) return 0;
        if (!InitializeSecurityDescriptor(descriptor_, SECURITY_DESCRIPTOR_REVISION)) return 0;
        // The ACL header and one allowed entry's header and mask: 16 bytes.
        const DWORD aclSize = GetLengthSid(sid_) + 16;
        acl_ = static_cast<PACL>(LocalAlloc(LPTR, aclSize));
        if (!acl_) return 0;
        if (!InitializeAcl(acl_, aclSize, ACL_REVISION)) return 0;
        if (!AddAccessAllowedAce(acl_, ACL_REVISION, kAccessRead | kAccessWrite, sid_)) return 0;
        if (!SetSecurityDescriptorDacl(descriptor_, TRUE, acl_, FALSE)) return 0;
        if (!SetSecurityDescriptorGroup(descriptor_, sid_, FALSE)) return 0;
        if (!SetSecurityDescriptorOwner(descriptor_, sid_, FALSE)) return 0;
        if (!IsValidSecurityDescriptor(descriptor_)) return 0;

        GENERIC_MAPPING mapping = {kAccessRead, kAccessWrite, 0, kAccessRead | kAccessWrite};
        // Room for a privilege set of one entry (20 bytes), which is what a
        // check of access 1 can report.
        alignas(PRIVILEGE_SET) unsigned char privileges[20] = {};
        DWORD privilegesSize = sizeof(privileges);
        DWORD granted = 0;
        BOOL status = FALSE;
        if (!AccessCheck(descriptor_, token, kAccessRead, &mapping,
                         reinterpret_cast<PPRIVILEGE_SET>(privileges), &privilegesSize, &granted,
                         &status))
            return 0;
        return status ? 1 : 0;
    }

private:
    static constexpr DWORD kAccessRead = 1;
    static constexpr DWORD kAccessWrite = 2;
    PSID sid_ = nullptr;
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    PACL acl_ = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------
// Administrator test

int TokenPassesAdminCheck(HANDLE token) {
    if (!token) return 0;
    AdminCheck check;
    return check.Run(token);
}

int IsUserAdmin() {
    if (!ImpersonateSelf(SecurityImpersonation)) return 0;
    UniqueHandle token;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.Receive())) {
        const DWORD error = GetLastError();
        if (error != ERROR_NO_TOKEN ||
            !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) {
            RevertToSelf();
            return 0;
        }
    }
    int result = TokenPassesAdminCheck(token.Get());
    if (!RevertToSelf()) result = 0;
    return result;
}

// ---------------------------------------------------------------------------
// Starting programs

ResultCode RunProgram(const wchar_t* file, const wchar_t* parameters, int hidden, uint32_t waitMs) {
    if (!file || !*file) return RESULT_INVALID_ARGUMENT;
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI; // 0x440
    info.hwnd = nullptr;
    info.lpVerb = nullptr;
    info.lpFile = file;
    info.lpParameters = parameters && *parameters ? parameters : L"";
    info.lpDirectory = nullptr;
    info.nShow = hidden ? SW_HIDE : SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return ResultFromError(GetLastError());
    UniqueHandle process(info.hProcess);
    if (waitMs != 0 && process.IsValid()) WaitForSingleObject(process.Get(), waitMs);
    return RESULT_OK;
}

ResultCode RunProgramA(const char* file, const char* parameters, int hidden, uint32_t waitMs) {
    if (!file || !*file) return RESULT_INVALID_ARGUMENT;
    WideCopy wideFile;
    WideCopy wideParameters;
    if (wideFile.From(file) != RESULT_OK || wideParameters.From(parameters) != RESULT_OK)
        return RESULT_OUT_OF_MEMORY;
    return RunProgram(wideFile.Get(), wideParameters.Get(), hidden, waitMs);
}

// ---------------------------------------------------------------------------
// Ending processes

int SetPrivilege(const wchar_t* name, int enable) {
    if (!name || !*name) return 0;
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                          token.Receive()))
        return 0;
    LUID luid;
    if (!LookupPrivilegeValueW(nullptr, name, &luid)) return 0;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Luid = luid;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    SetLastError(ERROR_SUCCESS);
    if (!AdjustTokenPrivileges(token.Get(), FALSE, &privileges, sizeof(privileges), nullptr,
                               nullptr))
        return 0;
    return GetLastError() == ERROR_NOT_ALL_ASSIGNED ? 0 : 1;
}

HWND FindProcessWindow(uint32_t processId) {
    WindowSearch search = {processId, nullptr};
    EnumWindows(FindWindowOfProcess, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

ResultCode ListProcessIds(uint32_t initialCount, std::vector<DWORD>* ids) {
    if (!ids) return RESULT_INVALID_ARGUMENT;
    ids->clear();
    std::vector<DWORD> list;
    uint32_t count = initialCount != 0 ? initialCount : 1;
    for (;;) {
        if (count > 0x3FFFFFFF / sizeof(DWORD)) return RESULT_OUT_OF_MEMORY;
        try {
            list.resize(count);
        } catch (const std::bad_alloc&) {
            return RESULT_OUT_OF_MEMORY;
        }
        const DWORD bytes = static_cast<DWORD>(count * sizeof(DWORD));
        DWORD used = 0;
        if (!EnumProcesses(list.data(), bytes, &used)) return ResultFromError(GetLastError());
        // A full list may have been cut: only a list with room to spare is
        // known to be whole.
        if (used < bytes) {
            list.resize(used / sizeof(DWORD));
            break;
        }
        count *= 2;
    }
    ids->swap(list);
    return RESULT_OK;
}

int EndOpenedProcess(HANDLE process, uint32_t processId) {
    if (!process || processId == GetCurrentProcessId()) return 0;
    HWND window = FindProcessWindow(processId);
    if (window) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        PostMessageW(window, WM_QUIT, 0, 0);
    }
    for (int round = 0; round < 10; ++round) {
        g_terminateProcess(process, 0);
        SysSleep(100);
        DWORD code = 0;
        if (GetExitCodeProcess(process, &code) && code != STILL_ACTIVE) return 1;
    }
    // The handle is still held, so the id still names this process for the
    // forced kill.
    wchar_t taskkill[MAX_PATH];
    if (BuildSystemToolPath(L"taskkill.exe", taskkill, MAX_PATH) != RESULT_OK) return 0;
    wchar_t parameters[64];
    StrFormatW(parameters, 64, L"/F /PID %u", static_cast<unsigned>(processId));
    return RunProgram(taskkill, parameters, 1, 500) == RESULT_OK ? 1 : 0;
}

int EndProcess(uint32_t processId) {
    if (processId == GetCurrentProcessId()) return 0;
    SetPrivilege(L"SeDebugPrivilege", 1);
    UniqueHandle process(
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, processId));
    if (!process.IsValid()) {
        process.Reset(OpenProcess(kQueryLimited | PROCESS_TERMINATE, FALSE, processId));
        if (!process.IsValid()) return 0;
    }
    return EndOpenedProcess(process.Get(), processId);
}

namespace {

// EndProcessesByName over the processes of one session (all when session is
// null).
ResultCode EndMatchingProcesses(const wchar_t* text, const DWORD* session) {
    if (!text || !*text) return RESULT_INVALID_ARGUMENT;
    QueryImageNameProc();
    // The file-name part is the last component without a trailing "\"; it
    // differs from the text exactly when the text holds a "\".
    bool textHasFolder = false;
    for (const wchar_t* p = text; *p; ++p) {
        if (*p == L'\\') textHasFolder = true;
    }
    SetPrivilege(L"SeDebugPrivilege", 1);

    std::vector<DWORD> ids;
    ResultCode rc = ListProcessIds(1024, &ids);
    if (rc != RESULT_OK) return rc;
    std::vector<wchar_t> image;
    try {
        image.resize(kImagePathUnits);
    } catch (const std::bad_alloc&) {
        return RESULT_OUT_OF_MEMORY;
    }
    const DWORD self = GetCurrentProcessId();
    for (DWORD id : ids) {
        if (id == self) continue;
        DWORD processSession = 0;
        if (session && (!ProcessIdToSessionId(id, &processSession) || processSession != *session))
            continue;
        // One handle serves the match and the ending.
        UniqueHandle process(OpenProcess(
            PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, FALSE, id));
        if (!process.IsValid()) {
            process.Reset(OpenProcess(kQueryLimited | PROCESS_TERMINATE, FALSE, id));
            if (!process.IsValid()) continue;
        }
        if (!ReadImagePath(process.Get(), &image)) continue;
        if (ImageMatches(image.data(), text, textHasFolder)) EndOpenedProcess(process.Get(), id);
    }
    return RESULT_OK;
}

} // namespace

ResultCode EndProcessesByName(const wchar_t* text) { return EndMatchingProcesses(text, nullptr); }

ResultCode EndProcessesByNameInSession(const wchar_t* text, uint32_t sessionId) {
    const DWORD session = sessionId;
    return EndMatchingProcesses(text, &session);
}

ResultCode EndProcessesByNameA(const char* text) {
    if (!text || !*text) return RESULT_INVALID_ARGUMENT;
    WideCopy wide;
    if (wide.From(text) != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    return EndProcessesByName(wide.Get());
}

// ---------------------------------------------------------------------------
// System tools and quoting

ResultCode BuildSystemToolPath(const wchar_t* name, wchar_t* out, uint32_t capacity) {
    return BuildToolPath(GetSystemDirectoryW, name, out, capacity);
}

ResultCode BuildWindowsToolPath(const wchar_t* relative, wchar_t* out, uint32_t capacity) {
    return BuildToolPath(GetSystemWindowsDirectoryW, relative, out, capacity);
}

ResultCode AppendQuotedPath(wchar_t* dst, uint32_t capacity, const wchar_t* path) {
    if (!dst || !path || !*path) return RESULT_INVALID_ARGUMENT;
    uint32_t length = 0;
    uint32_t trailing = 0;
    for (const wchar_t* p = path; *p; ++p, ++length) {
        if (*p == L'"') return RESULT_INVALID_ARGUMENT;
        trailing = *p == L'\\' ? trailing + 1 : 0;
    }
    const uint32_t used = StrLengthBoundedW(dst, capacity);
    const uint64_t needed = uint64_t(used) + 1 + length + trailing + 1 + 1;
    if (used >= capacity || needed > capacity) return ERROR_FILENAME_EXCED_RANGE;
    AppendWhole(dst, capacity, L"\"");
    AppendWhole(dst, capacity, path);
    for (uint32_t i = 0; i < trailing; ++i)
        AppendWhole(dst, capacity, L"\\");
    AppendWhole(dst, capacity, L"\"");
    return RESULT_OK;
}
