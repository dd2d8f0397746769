// The certificate tool of the Firefox step's tests, installed as
// certutil.exe in a test's certificate folder. It records every command line
// it is started with (UTF-8, one line each, to the file named by
// KT_CERTUTIL_LOG) and carries the command out on a real NSS database with
// the build machine's own certutil (KT_NSS_CERTUTIL, by default
// /usr/bin/certutil), reached through Wine's ability to start host programs:
// the database (-d, "sql:" kept) and input (-i) paths are turned into host
// paths, "2>&1" words are dropped (no shell reads them on Windows either),
// and the host tool's output and exit code become this program's own.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string ToUtf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

// The host path of a Windows path, or "" when Wine cannot say.
std::string HostPath(const std::wstring& path) {
    typedef char*(CDECL * UnixName)(const wchar_t*);
    static UnixName unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return "";
    wchar_t full[MAX_PATH];
    if (GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr) == 0) return "";
    char* name = unixName(full);
    if (!name) return "";
    std::string out = name;
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

std::string ShellQuote(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string ReadAll(const std::wstring& path) {
    std::string text;
    if (FILE* f = _wfopen(path.c_str(), L"rb")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            text.append(buffer, got);
        std::fclose(f);
    }
    return text;
}

} // namespace

int wmain() {
    const wchar_t* commandLine = GetCommandLineW();
    wchar_t log[MAX_PATH];
    if (GetEnvironmentVariableW(L"KT_CERTUTIL_LOG", log, MAX_PATH) > 0) {
        if (FILE* f = _wfopen(log, L"ab")) {
            const std::string line = ToUtf8(commandLine) + "\n";
            std::fwrite(line.data(), 1, line.size(), f);
            std::fclose(f);
        }
    }
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine, &argc);
    if (!argv) return 250;

    char tool[MAX_PATH] = "/usr/bin/certutil";
    GetEnvironmentVariableA("KT_NSS_CERTUTIL", tool, MAX_PATH);
    std::string script = ShellQuote(tool);
    for (int i = 1; i < argc; ++i) {
        std::wstring word = argv[i];
        if (word == L"2>&1") continue;
        std::string host;
        if ((std::wstring(argv[i - 1]) == L"-d") && i > 1) {
            const bool sql = word.compare(0, 4, L"sql:") == 0;
            host = HostPath(sql ? word.substr(4) : word);
            if (host.empty()) return 251;
            if (sql) host = "sql:" + host;
        } else if (std::wstring(argv[i - 1]) == L"-i" && i > 1) {
            host = HostPath(word);
            if (host.empty()) return 251;
        } else {
            host = ToUtf8(word);
        }
        script += " " + ShellQuote(host);
    }
    LocalFree(argv);

    // The host tool's output and exit code go through files beside this
    // program (its folder is the test's own).
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self);
    folder.resize(folder.rfind(L'\\') + 1);
    const std::wstring stem = folder + L"kt_nss_" + std::to_wstring(GetCurrentProcessId());
    const std::wstring outPath = stem + L".out";
    const std::wstring codePath = stem + L".code";
    // The host files must exist before their host paths can be named.
    for (const std::wstring* p : {&outPath, &codePath}) {
        if (FILE* f = _wfopen(p->c_str(), L"wb")) std::fclose(f);
    }
    const std::string hostOut = HostPath(outPath);
    const std::string hostCode = HostPath(codePath);
    if (hostOut.empty() || hostCode.empty()) return 251;
    script += " >" + ShellQuote(hostOut) + " 2>&1; echo $? >" + ShellQuote(hostCode);
    if (script.find('"') != std::string::npos) return 252;

    std::wstring shellLine = L"sh -c \"";
    const int n = MultiByteToWideChar(CP_UTF8, 0, script.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, script.c_str(), -1, &wide[0], n);
    wide.resize(wide.size() - 1);
    shellLine += wide + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(L"/bin/sh", &shellLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return 253;
    // Wine does not always hold the wait until a host program has ended: the
    // exit code file, written last, says when it has.
    WaitForSingleObject(info.hProcess, 60000);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    std::string code;
    for (int i = 0; i < 600 && (code = ReadAll(codePath)).find('\n') == std::string::npos; ++i)
        Sleep(100);

    const std::string output = ReadAll(outPath);
    std::fwrite(output.data(), 1, output.size(), stdout);
    std::fflush(stdout);
    DeleteFileW(outPath.c_str());
    DeleteFileW(codePath.c_str());
    return code.empty() ? 254 : std::atoi(code.c_str());
}
