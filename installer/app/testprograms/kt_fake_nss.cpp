// A stand-in NSS library for the module manager's tests: each entry point
// appends its name and arguments to the file named by KT_FAKE_NSS_LOG and
// answers as KT_FAKE_NSS_ANSWER says (a number; 0 by default).
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

void Record(const char* text) {
    char log[MAX_PATH];
    if (GetEnvironmentVariableA("KT_FAKE_NSS_LOG", log, MAX_PATH) == 0) return;
    if (FILE* f = std::fopen(log, "ab")) {
        std::fprintf(f, "%s\n", text);
        std::fclose(f);
    }
}

int Answer() {
    char text[32];
    return GetEnvironmentVariableA("KT_FAKE_NSS_ANSWER", text, sizeof(text)) > 0 ? std::atoi(text)
                                                                                 : 0;
}

} // namespace

extern "C" {

__declspec(dllexport) int __cdecl NSS_Initialize(const char* config, const char* certPrefix,
                                                 const char* keyPrefix, const char* secmod,
                                                 unsigned flags) {
    char line[1024];
    std::snprintf(line, sizeof(line), "init %s|%s|%s|%s|%u", config, certPrefix, keyPrefix, secmod,
                  flags);
    Record(line);
    char cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, cwd);
    std::snprintf(line, sizeof(line), "cwd %s", cwd);
    Record(line);
    return Answer() == 99 ? -8 : 0;
}

__declspec(dllexport) int __cdecl SECMOD_AddNewModule(const char* name, const char* path,
                                                      unsigned long mech, unsigned long cipher) {
    char line[1024];
    std::snprintf(line, sizeof(line), "add %s|%s|%lu|%lu", name, path, mech, cipher);
    Record(line);
    return Answer();
}

__declspec(dllexport) int __cdecl SECMOD_DeleteModule(const char* name, int* type) {
    char line[512];
    std::snprintf(line, sizeof(line), "delete %s", name);
    Record(line);
    if (type) *type = 1;
    return Answer();
}

__declspec(dllexport) void* __cdecl SECMOD_FindModule(const char* name) {
    char line[512];
    std::snprintf(line, sizeof(line), "find %s", name);
    Record(line);
    static int module = 0;
    return name[0] == 'k' ? &module : nullptr;
}

__declspec(dllexport) int __cdecl NSS_Shutdown() {
    Record("shutdown");
    return 0;
}
}
