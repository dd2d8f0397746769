// A program that the process tests end: it sleeps for the seconds given as
// its first argument (default 120) and exits with 0. With "--window" as the
// second argument it keeps a top-level window and exits with 3 when it
// cannot make one (a Wine without a display).
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 120;
    const DWORD limit = static_cast<DWORD>(seconds > 0 ? seconds : 120) * 1000;
    if (argc > 2 && std::strcmp(argv[2], "--window") == 0) {
        HWND window = CreateWindowExW(0, L"STATIC", L"kt_sleeper", WS_OVERLAPPED, 0, 0, 50, 50,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!window) return 3;
        const DWORD start = GetTickCount();
        for (;;) {
            const DWORD elapsed = GetTickCount() - start;
            if (elapsed >= limit) break;
            if (MsgWaitForMultipleObjects(0, nullptr, FALSE, limit - elapsed, QS_ALLINPUT) ==
                WAIT_TIMEOUT)
                break;
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                // Closing is ignored: the program must be ended from outside.
                if (msg.message == WM_QUIT) continue;
                if (msg.message == WM_CLOSE) continue;
                DispatchMessageW(&msg);
            }
        }
        return 0;
    }
    Sleep(limit);
    return 0;
}
