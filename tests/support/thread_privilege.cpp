#include "tests/support/thread_privilege.h"

ThreadPrivilegeDisabled::ThreadPrivilegeDisabled(const char* privilege) {
    impersonating_ = ImpersonateSelf(SecurityImpersonation) != FALSE;
    if (!impersonating_) return;
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, TRUE, &token)) {
        return;
    }
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = 0;
    done_ = LookupPrivilegeValueA(nullptr, privilege, &privileges.Privileges[0].Luid) &&
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
            GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
}

ThreadPrivilegeDisabled::~ThreadPrivilegeDisabled() {
    if (impersonating_) RevertToSelf();
}
