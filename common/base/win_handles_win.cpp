// Run-time look-up of system functions.
#include "common/base/win_handles.h"

void* WinLookupProcAddress(const wchar_t* dll, const char* name) {
    if (!dll || !name) return nullptr;
    // A DLL the process has loaded already is taken as it is; any other is
    // loaded from the system folder only, never through the search order
    // (the program runs elevated from folders a user controls).
    HMODULE module = GetModuleHandleW(dll);
    if (!module)
        module = LoadLibraryExW(dll, nullptr, 0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
    if (!module) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}
