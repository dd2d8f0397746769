// Stand-in for the key's manager tool. It notes how it was started, one line
// per start: its command line, appended as UTF-8 to the file named by the
// environment variable KT_MANAGER_LOG, or else to KtKeyManager.log beside the
// program. Then it ends with exit code 0.
#include <windows.h>

#include <string>

namespace {

std::wstring LogPath() {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"KT_MANAGER_LOG", buffer, MAX_PATH);
    if (length > 0 && length < MAX_PATH) return buffer;
    const DWORD module = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    if (module == 0 || module >= MAX_PATH) return std::wstring();
    std::wstring path(buffer, module);
    const size_t slash = path.find_last_of(L'\\');
    path.resize(slash == std::wstring::npos ? 0 : slash + 1);
    return path + L"KtKeyManager.log";
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring path = LogPath();
    if (path.empty()) return 1;
    std::wstring line = GetCommandLineW();
    line += L"\r\n";
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), &utf8[0], bytes,
                        nullptr, nullptr);
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == utf8.size() ? 0 : 1;
}
