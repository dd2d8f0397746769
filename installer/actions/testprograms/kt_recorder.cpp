// A program that the process tests start: it writes how it was started to
// the file named by the variable KT_RECORD_OUT, as UTF-8 lines
//   show=<the show state it was given>
//   cmd=<its whole command line>
// The file is written beside and then renamed into place, so it appears
// whole. When KT_RECORD_GATE names an event, the program first waits for it
// (at most 60 s), so a test can see that its starter did not wait.
#include <windows.h>

#include <string>

namespace {

std::wstring Variable(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD n = GetEnvironmentVariableW(name, value, 1024);
    return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

std::string Utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n,
                            nullptr, nullptr);
    return out;
}

} // namespace

int main() {
    const std::wstring out = Variable(L"KT_RECORD_OUT");
    if (out.empty()) return 2;
    const std::wstring gate = Variable(L"KT_RECORD_GATE");
    if (!gate.empty()) {
        HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, gate.c_str());
        if (event) {
            WaitForSingleObject(event, 60000);
            CloseHandle(event);
        }
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    GetStartupInfoW(&startup);
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;
    const std::string text =
        "show=" + std::to_string(show) + "\ncmd=" + Utf8(GetCommandLineW()) + "\n";
    const std::wstring part = out + L".part";
    HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != text.size()) return 4;
    return MoveFileExW(part.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
