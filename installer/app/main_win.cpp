// The setup program's entry point. Until the dialog is built, the program
// runs its mode in the console, as a silent run does: the engine reads the
// command line (handing an uninstall started as the installed uninstall
// program over to a temporary copy), extracts the package and loads its
// script, takes the single-instance mutex, refuses an install over a newer
// installed version, runs the mode's action group with a callback that prints
// each step and applies the program's failure policy, runs the finish group,
// prints what the run left installed, and cleans up.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "common/base/core.h"
#include "common/base/strings.h"
#include "common/base/win_handles.h"
#include "installer/actions/process.h"
#include "installer/engine/dual_text.h"
#include "installer/engine/package.h"
#include "installer/app/fixed_steps.h"
#include "installer/engine/setup_engine.h"

namespace {

// Console output in UTF-8, whatever the texts' language.
void PrintLine(const wchar_t* label, const wchar_t* text) {
    DualText line;
    line.AssignWide(label);
    line.AppendWide(text ? text : L"");
    std::printf("%s\n", line.GetEncoded());
    std::fflush(stdout);
}

struct ConsoleRun {
    std::atomic<int32_t> firefoxStepDone{0};
};

// Failures the run goes on after: a missing registry entry that was to be
// deleted, and the elements whose failure the program forgives.
bool FailureContinues(const char* element, ResultCode result) {
    if (!StrCompareA(element, "DelRegister")) return result == ERROR_FILE_NOT_FOUND;
    const char* const forgiven[] = {"AddTrustedSite", "DelTrustedSite", "KillProcess",
                                    "SetAppTaskScheduler"};
    for (const char* name : forgiven) {
        if (!StrCompareA(element, name)) return true;
    }
    return false;
}

int32_t OnConsoleProgress(ActionProgress* record, void* user) {
    ConsoleRun* run = static_cast<ConsoleRun*>(user);
    const char* element = record->elementName.GetAnsi();
    wchar_t label[64] = {};
    if (record->result == ACTION_RESULT_NO_ACTION) {
        PrintLine(L"  no action for the element (not built yet): ", record->elementName.GetWide());
        return CALLBACK_CONTINUE;
    }
    if (!record->executed) {
        StrFormatW(label, 64, L"  [%d/%d] ", record->index + 1, record->total);
        PrintLine(label, record->description.GetWide());
        return CALLBACK_CONTINUE;
    }
    if (run && ActionProgressClaimFirefoxStep(*record, &run->firefoxStepDone)) {
        PrintLine(InstallFirefoxRootCert() ? L"  the Firefox certificate step ran"
                                           : L"  the Firefox certificate step failed",
                  nullptr);
    }
    if (record->result == RESULT_OK) return CALLBACK_CONTINUE;
    const bool goOn = FailureContinues(element, record->result);
    StrFormatW(label, 64, L"        failed: 0x%08X%s", static_cast<unsigned>(record->result),
               goOn ? L" (the run goes on)" : L" (the run stops)");
    PrintLine(label, nullptr);
    return goOn ? CALLBACK_CONTINUE : CALLBACK_STOP;
}

// The product's entry under the uninstall key (32-bit view) and the files of
// the install folder, as the run left them.
void PrintInstalledState(SetupEngine* engine) {
    InstallContext* context = engine->GetContext();
    std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    key += context->productCode.GetWide();
    UniqueRegKey handle;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY,
                      handle.Receive()) == ERROR_SUCCESS) {
        PrintLine(L"uninstall entry: HKLM\\", key.c_str());
        const wchar_t* const names[] = {L"DisplayName", L"DisplayVersion", L"UninstallString"};
        for (const wchar_t* name : names) {
            wchar_t value[520] = {};
            DWORD bytes = sizeof value - sizeof(wchar_t);
            DWORD type = 0;
            if (RegQueryValueExW(handle.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value),
                                 &bytes) == ERROR_SUCCESS &&
                type == REG_SZ) {
                std::wstring line = L"  ";
                line += name;
                line += L" = ";
                PrintLine(line.c_str(), value);
            }
        }
    } else {
        PrintLine(L"uninstall entry: none", nullptr);
    }

    std::wstring pattern = context->installDir.GetWide();
    pattern += L"\\*";
    WIN32_FIND_DATAW data;
    const UniqueFindHandle find(FindFirstFileW(pattern.c_str(), &data));
    if (!find) {
        PrintLine(L"install folder: none at ", context->installDir.GetWide());
        return;
    }
    PrintLine(L"install folder: ", context->installDir.GetWide());
    do {
        if (!StrCompareW(data.cFileName, L".") || !StrCompareW(data.cFileName, L"..")) continue;
        PrintLine(L"  ", data.cFileName);
    } while (FindNextFileW(find.Get(), &data));
}

const wchar_t* ModeName(SetupMode mode) {
    switch (mode) {
    case SETUP_MODE_INSTALL:
        return L"install";
    case SETUP_MODE_REPAIR:
        return L"repair";
    case SETUP_MODE_UPGRADE:
        return L"upgrade";
    case SETUP_MODE_UNINSTALL:
        return L"uninstall";
    default:
        return L"other";
    }
}

// The script's text of key, or fallback.
std::wstring ScriptText(SetupEngine* engine, const wchar_t* key, const wchar_t* fallback) {
    DualText value;
    if (engine->GetString(DualText(key), &value)) return value.GetWide();
    return fallback;
}

// When the package resource is a malformed container, what the reader found
// wrong (the engine's load only reports that it failed).
void PrintPackageFault() {
    uint8_t* package = nullptr;
    uint32_t size = 0;
    if (!LoadPackageResource(SETUP_PACKAGE_RESOURCE_ID, &package, &size)) return;
    try {
        std::vector<PackageItem> items;
        PackageFailure failure;
        PackageReadItems(package, size, PackageCodePageDecoder(CP_ACP), &items, nullptr, &failure);
        if (failure.fault != PACKAGE_FAULT_NONE) {
            std::printf("the package is malformed: %s\n", PackageFailureText(failure).c_str());
        }
    } catch (const std::bad_alloc&) {
    }
    MemFree(&package);
}

int Run() {
    if (!IsUserAdmin()) {
        std::printf("Insufficient previlege!\n");
        return 1;
    }
    SetupEngine* engine = SetupEngine::Instance();
    if (!engine) return 1;
    int32_t relaunched = 0;
    if (!engine->ParseCommandLine(&relaunched)) {
        std::printf("HandleCmdLine Fail\n");
        return 1;
    }
    if (relaunched) {
        PrintLine(L"uninstall handed over to ", engine->GetRelaunchCopy().GetWide());
        return 0;
    }
    if (!engine->LoadPackage(SETUP_PACKAGE_RESOURCE_ID, SETUP_SCRIPT_PATH, 0)) {
        std::printf("the package could not be extracted and loaded\n");
        PrintPackageFault();
        return 1;
    }
    if (!engine->AcquireSingleInstance(nullptr)) {
        PrintLine(ScriptText(engine, L"IDS_INSTANCE_EXISTED", L"another instance runs").c_str(),
                  nullptr);
        return 1;
    }
    InstallContext* context = engine->GetContext();
    PrintLine(L"product: ", context->productName.GetWide());
    wchar_t line[128] = {};
    StrFormatW(line, 128, L"version: %u.%u.%u.%u, mode: %s%s", context->version.major,
               context->version.minor, context->version.build, context->version.revision,
               ModeName(engine->GetMode()), engine->IsSilent() ? L", silent" : L"");
    PrintLine(line, nullptr);
    PrintLine(L"package folder: ", context->packageFolder.GetWide());

    if (engine->GetMode() == SETUP_MODE_INSTALL) {
        InstalledState state = INSTALLED_NONE;
        if (engine->CompareInstalledVersion(&state) && state == INSTALLED_NEWER) {
            PrintLine(
                ScriptText(engine, L"IDS_INSTAL_HIGHER_WARNING", L"a newer version is installed")
                    .c_str(),
                nullptr);
            engine->Cleanup();
            return 1;
        }
    }

    ConsoleRun run;
    const int succeeded = engine->RunActionGroup(OnConsoleProgress, &run);
    PrintLine(succeeded ? L"action group: succeeded" : L"action group: failed", nullptr);
    const int finished = engine->RunFinishGroup();
    PrintLine(finished ? L"finish group: succeeded" : L"finish group: failed or none", nullptr);
    PrintInstalledState(engine);
    engine->Cleanup();
    PrintLine(succeeded ? L"result: success" : L"result: failure", nullptr);
    return succeeded ? 0 : 1;
}

} // namespace

int main() {
    ResultCode rc = LibInitialize();
    if (rc != RESULT_OK) {
        std::printf("library start failed: 0x%08X\n", static_cast<unsigned>(rc));
        return 1;
    }
    const int result = Run();
    LibUninitialize();
    return result;
}
