// The error sink: the thread's last-error value, which is GetLastError on
// Windows and a thread-local word elsewhere.
#include "common/base/core.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {
#ifdef _WIN32
void SetThreadError(uint32_t value) { SetLastError(value); }
uint32_t GetThreadError() { return GetLastError(); }
#else
thread_local uint32_t t_lastError = 0;
void SetThreadError(uint32_t value) { t_lastError = value; }
uint32_t GetThreadError() { return t_lastError; }
#endif
} // namespace

void ErrSetLast(uint32_t library, uint32_t function, uint32_t reason, const char*, int) {
    SetThreadError((library << 24) | ((function & 0xFFFu) << 12) | (reason & 0xFFFu));
}

void ErrClearLast() { SetThreadError(0); }

void ErrClearIf(int flag) {
    if (flag) SetThreadError(0);
}

uint32_t ErrGetLast() { return GetThreadError(); }
