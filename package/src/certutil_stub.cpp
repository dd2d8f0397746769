// Stand-in for the certificate database tool that the Firefox certificate
// step runs from PackageFiles\CertToReg. It keeps its database as the text
// file kt-certdb.txt in the folder given with -d (a "sql:" prefix is dropped),
// one "nickname<TAB>trust" line per certificate, and understands:
//   -A -n NICK -t TRUST -i FILE -d DIR   add NICK, replacing one of that name;
//                                        FILE must exist (exit 255 otherwise)
//   -D -n NICK -d DIR                    delete NICK (exit 255 when absent)
//   -L -d DIR                            list the nicknames and their trust
// Other arguments ("2>&1" among them) are ignored. When the environment
// variable KT_CERTUTIL_LOG names a file, every start appends its command line
// to it as UTF-8, so that a test can tell this program from another one.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

typedef std::vector<std::pair<std::wstring, std::wstring>> Database;

std::string ToUtf8(const std::wstring& text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], bytes,
                            nullptr, nullptr);
    }
    return out;
}

std::wstring FromUtf8(const std::string& text) {
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], units);
    }
    return out;
}

void AppendLine(const std::wstring& path, const std::wstring& line) {
    FILE* file = _wfopen(path.c_str(), L"ab");
    if (file == nullptr) return;
    const std::string utf8 = ToUtf8(line + L"\r\n");
    std::fwrite(utf8.data(), 1, utf8.size(), file);
    std::fclose(file);
}

Database Load(const std::wstring& path) {
    Database database;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) return database;
    std::string text;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, got);
    std::fclose(file);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) {
            database.emplace_back(FromUtf8(line.substr(0, tab)), FromUtf8(line.substr(tab + 1)));
        }
        start = end + 1;
    }
    return database;
}

bool Save(const std::wstring& path, const Database& database) {
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr) return false;
    for (const auto& entry : database) {
        const std::string line = ToUtf8(entry.first + L"\t" + entry.second + L"\r\n");
        std::fwrite(line.data(), 1, line.size(), file);
    }
    return std::fclose(file) == 0;
}

} // namespace

int main() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) return 1;
    std::vector<std::wstring> args(argv + 1, argv + count);
    LocalFree(argv);

    wchar_t log[MAX_PATH];
    const DWORD logLength = GetEnvironmentVariableW(L"KT_CERTUTIL_LOG", log, MAX_PATH);
    if (logLength > 0 && logLength < MAX_PATH) AppendLine(log, GetCommandLineW());

    wchar_t command = 0;
    std::wstring nickname, trust, input, folder;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == L"-A" || arg == L"-D" || arg == L"-L") {
            command = arg[1];
        } else if (arg == L"-n" && hasValue) {
            nickname = args[++i];
        } else if (arg == L"-t" && hasValue) {
            trust = args[++i];
        } else if (arg == L"-i" && hasValue) {
            input = args[++i];
        } else if (arg == L"-d" && hasValue) {
            folder = args[++i];
        }
    }
    if (folder.compare(0, 4, L"sql:") == 0) folder.erase(0, 4);
    if (command == 0 || folder.empty()) {
        std::printf("certutil: one of -A, -D or -L and a database folder (-d) are needed\n");
        return 255;
    }
    const std::wstring path = folder + L"\\kt-certdb.txt";
    Database database = Load(path);

    if (command == L'L') {
        std::printf(
            "\nCertificate Nickname                                         Trust Attributes\n\n");
        for (const auto& entry : database) {
            std::printf("%-60s %s\n", ToUtf8(entry.first).c_str(), ToUtf8(entry.second).c_str());
        }
        return 0;
    }
    if (nickname.empty()) {
        std::printf("certutil: a nickname (-n) is needed\n");
        return 255;
    }
    Database kept;
    for (const auto& entry : database) {
        if (entry.first != nickname) kept.push_back(entry);
    }
    if (command == L'D') {
        if (kept.size() == database.size()) {
            std::printf("certutil: could not find certificate named \"%s\"\n",
                        ToUtf8(nickname).c_str());
            return 255;
        }
    } else {
        if (input.empty() || GetFileAttributesW(input.c_str()) == INVALID_FILE_ATTRIBUTES) {
            std::printf("certutil: unable to open \"%s\"\n", ToUtf8(input).c_str());
            return 255;
        }
        kept.emplace_back(nickname, trust);
    }
    return Save(path, kept) ? 0 : 255;
}
