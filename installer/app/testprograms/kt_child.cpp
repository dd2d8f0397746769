// A child process for the fixed steps' tests:
//   kt_child print N       writes N bytes of text to standard output, then ends
//   kt_child flood X       writes to standard output without end
//   kt_child sleep MS      sleeps MS milliseconds, then ends
//   kt_child hold DLL EVENT loads DLL, sets the named event and waits until it
//                           is ended (copied as a "browser" holding a module)
// Every start appends its command line to the file named by KT_CHILD_LOG.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    wchar_t log[MAX_PATH];
    if (GetEnvironmentVariableW(L"KT_CHILD_LOG", log, MAX_PATH) > 0) {
        if (FILE* f = _wfopen(log, L"ab")) {
            char line[4096];
            const int n = WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, line,
                                              sizeof(line) - 1, nullptr, nullptr);
            if (n > 0) {
                line[n - 1] = '\n';
                std::fwrite(line, 1, static_cast<size_t>(n), f);
            }
            std::fclose(f);
        }
    }
    if (argc < 3) return 2;
    const std::wstring mode = argv[1];
    if (mode == L"print") {
        const long n = std::wcstol(argv[2], nullptr, 10);
        std::string line;
        for (long i = 0; i < n; ++i)
            line.push_back(static_cast<char>('a' + (i % 26)));
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (mode == L"flood") {
        // Writes without end (until the pipe breaks or the process is ended).
        char line[4096];
        for (size_t i = 0; i < sizeof(line); ++i)
            line[i] = static_cast<char>('a' + i % 26);
        while (std::fwrite(line, 1, sizeof(line), stdout) == sizeof(line))
            std::fflush(stdout);
        return 0;
    }
    if (mode == L"sleep") {
        Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
        return 0;
    }
    if (mode == L"hold" && argc >= 4) {
        if (!LoadLibraryW(argv[2])) return 3;
        HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
        if (ready) SetEvent(ready);
        Sleep(INFINITE);
    }
    return 2;
}
