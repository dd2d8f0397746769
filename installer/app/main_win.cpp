// The setup program's entry point. The program is started from folders its
// user can write to (a download folder, the temporary folder), so before
// anything else it narrows where DLLs come from to the system folder: it
// imports only DLLs the system always takes from there, and every other DLL
// it needs is loaded on first use by its full path in the system folder.
#include <windows.h>

#include <commctrl.h>
#include <delayimp.h>

#include <cstdlib>

#include "installer/app/main_dialog.h"
#include "installer/app/ui_framework.h"

namespace {

// The system folder followed by name. false when it does not fit.
bool SystemPath(const char* name, wchar_t* out, UINT capacity) {
    const UINT n = GetSystemDirectoryW(out, capacity);
    if (n == 0 || n >= capacity) return false;
    UINT at = n;
    if (out[at - 1] != L'\\') {
        if (at + 1 >= capacity) return false;
        out[at++] = L'\\';
    }
    for (const char* p = name; *p; ++p) {
        if (at + 1 >= capacity || (*p & 0x80) || *p == '\\' || *p == '/' || *p == ':') return false;
        out[at++] = wchar_t(*p);
    }
    out[at] = L'\0';
    return true;
}

// Called by the delay-load helper before it would load a DLL by its bare
// name (which searches the program's folder first): loads it from the system
// folder by its full path instead.
FARPROC WINAPI DelayLoadHook(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
    wchar_t path[MAX_PATH] = {};
    HMODULE library = nullptr;
    if (SystemPath(info->szDll, path, MAX_PATH)) {
        library = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    // Given nothing, the helper would load the DLL by its bare name, which
    // searches the program's folder where the search cannot be narrowed. A
    // system DLL missing from the system folder ends the program instead.
    if (!library) ExitProcess(ERROR_MOD_NOT_FOUND);
    return reinterpret_cast<FARPROC>(library);
}

void RestrictDllSearch() {
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Systems without it still leave the current folder out of the search.
    typedef BOOL(WINAPI * SetDllDirectoryFn)(LPCWSTR);
    auto setDirectory = reinterpret_cast<SetDllDirectoryFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryW")));
    if (setDirectory) setDirectory(L"");
    __pfnDliNotifyHook2 = DelayLoadHook;
}

// The common controls (the progress bar's class). The manifest's activation
// context maps the bare name to the system's side-by-side copy; the search
// itself is restricted to the system folder.
void InitCommonControlsFromSystem() {
    HMODULE library = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) {
        wchar_t path[MAX_PATH] = {};
        if (SystemPath("comctl32.dll", path, MAX_PATH)) library = LoadLibraryW(path);
    }
    if (!library) return;
    typedef BOOL(WINAPI * InitFn)(const INITCOMMONCONTROLSEX*);
    auto init = reinterpret_cast<InitFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "InitCommonControlsEx")));
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    if (init) init(&controls);
}

SetupApp theApp;

} // namespace

// What std::terminate calls unless a handler is set. libstdc++'s own one
// writes the demangled type of the exception to stderr, which a GUI program
// does not have, and brings in the whole demangler (about 50 KB) to do it;
// this one ends the process the same way, with abort(). It is defined here,
// in the program's own object, so that the linker takes it instead of the
// library's.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
} // namespace __gnu_cxx

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    RestrictDllSearch();
    InitCommonControlsFromSystem();
    return theApp.Run(instance);
}
