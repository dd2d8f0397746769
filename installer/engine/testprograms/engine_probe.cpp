// A program that runs the setup engine's steps for the whole-program tests,
// as told by its environment, and appends what happened to a report file:
//   KT_PROBE_OUT       the report file (one line per step, UTF-8)
//   KT_PROBE_SCRIPT    a script file to load (srcroot: the temporary folder)
//   KT_PROBE_INSTANCE  "1": take the single-instance mutex
//   KT_PROBE_HOLD      a file: once the mutex is taken, wait until it exists
//   KT_PROBE_GROUP     "1": run the mode's action group
// The command line is the engine's own.
#include <windows.h>

#include <cstdio>
#include <string>

#include "installer/engine/setup_engine.h"

namespace {

std::wstring Env(const wchar_t* name) {
    wchar_t value[1024] = {};
    const DWORD units = GetEnvironmentVariableW(name, value, 1024);
    return units && units < 1024 ? value : L"";
}

void Report(const std::string& line) {
    const std::wstring out = Env(L"KT_PROBE_OUT");
    if (out.empty()) return;
    HANDLE file = CreateFileW(out.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
}

class ProbeEngine : public SetupEngine {
public:
    using SetupEngine::LoadScript;
};

int32_t Continue(ActionProgress*, void*) { return CALLBACK_CONTINUE; }

} // namespace

int main() {
    ProbeEngine engine;
    int32_t relaunched = 0;
    const int parsed = engine.ParseCommandLine(&relaunched);
    char line[1200];
    std::snprintf(line, sizeof line, "pid=%lu parse=%d relaunched=%d mode=%d silent=%d copy=%d",
                  GetCurrentProcessId(), parsed, relaunched, int(engine.GetMode()),
                  engine.IsSilent(), engine.IsUninstallCopy());
    Report(line);
    if (relaunched) {
        Report(std::string("handed=") + engine.GetRelaunchCopy().GetEncoded());
        return parsed ? 0 : 1;
    }
    const std::wstring script = Env(L"KT_PROBE_SCRIPT");
    if (!script.empty()) {
        DualText temp;
        SetupEngine::GetTempFolder(&temp);
        Report("load=" + std::to_string(engine.LoadScript(script.c_str(), temp.GetWide())));
    }
    if (Env(L"KT_PROBE_INSTANCE") == L"1") {
        Report("instance=" + std::to_string(engine.AcquireSingleInstance(nullptr)));
        const std::wstring hold = Env(L"KT_PROBE_HOLD");
        for (int i = 0; !hold.empty() && i < 600; ++i) {
            if (GetFileAttributesW(hold.c_str()) != INVALID_FILE_ATTRIBUTES) break;
            Sleep(100);
        }
    }
    if (Env(L"KT_PROBE_GROUP") == L"1") {
        Report("group=" + std::to_string(engine.RunActionGroup(Continue, nullptr)));
    }
    Report("cleanup=" + std::to_string(engine.Cleanup()));
    return 0;
}
