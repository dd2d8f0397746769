// Runs a scope with one privilege disabled in the calling thread's own copy
// of the process token (the thread impersonates itself), so that code that
// looks at the thread's token sees it disabled. Windows only.
#pragma once

#include <windows.h>

class ThreadPrivilegeDisabled {
public:
    explicit ThreadPrivilegeDisabled(const char* privilege);
    ~ThreadPrivilegeDisabled(); // the thread stops impersonating
    ThreadPrivilegeDisabled(const ThreadPrivilegeDisabled&) = delete;
    ThreadPrivilegeDisabled& operator=(const ThreadPrivilegeDisabled&) = delete;
    // Whether the privilege could be disabled.
    bool Done() const { return done_; }

private:
    bool impersonating_ = false;
    bool done_ = false;
};
