// SetupEngine: the singleton and its holder, the command line, the hand-over
// to a temporary uninstall copy, the package folder and the script load, the
// single-instance mutex, the installed-version check, the value readers and
// the cleanup with the self-deletion.
#include "installer/engine/setup_engine.h"

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "common/base/core.h"
#include "common/base/strings.h"
#include "common/base/win_handles.h"
#include "common/os/sync.h"
#include "installer/actions/file_ops.h"
#include "installer/actions/process.h"
#include "installer/actions/version.h"
#include "installer/engine/package.h"
#include "installer/engine/setup_engine_internal.h"

namespace {

constexpr uint32_t kPathUnits = 260;
constexpr uint32_t kTempUnits = 520;
constexpr uint32_t kCommandUnits = 520;

EngineHolder g_holder;

bool FolderExists(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The program's own file; false when the path does not fit (a cut path would
// name another file).
bool GetProgramFile(wchar_t* out, uint32_t capacity) {
    const DWORD units = GetModuleFileNameW(nullptr, out, capacity);
    return units != 0 && units < capacity;
}

} // namespace

// ---------------------------------------------------------------------------
// Pieces without state

uint32_t SetupRandomNumber() {
    // A version-4 UUID comes from the system's random source; its first eight
    // hex digits are random bits.
    char guid[64] = {};
    SysNewGuidString(guid, sizeof guid);
    uint32_t value = 0;
    for (int i = 0; i < 8 && guid[i]; ++i) {
        const uint32_t digit = HexDigitValue(uint8_t(guid[i]));
        if (digit > 15) break;
        value = value << 4 | digit;
    }
    if (guid[0] == 0) {
        // No UUID: the names are still created exclusively, so a guessable
        // number costs only a retry.
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        value = uint32_t(counter.LowPart) ^ GetCurrentProcessId() << 16 ^ GetTickCount();
    }
    return value;
}

SetupArguments SetupParseArguments(int count, const wchar_t* const* args,
                                   const wchar_t* programFile) {
    SetupArguments parsed;
    for (int i = 0; i < count && args; ++i) {
        const wchar_t* arg = args[i];
        if (!arg) continue;
        if (!StrCompareNoCaseW(arg, L"/SILENT") || !StrCompareNoCaseW(arg, L"/S") ||
            !StrCompareNoCaseW(arg, L"-S")) {
            parsed.silent = 1;
        } else if (parsed.mode != SETUP_MODE_UNSET) {
            continue; // the first mode switch wins
        } else if (!StrCompareNoCaseW(arg, L"/UNINSTALL")) {
            parsed.mode = SETUP_MODE_UNINSTALL;
        } else if (!StrCompareNoCaseW(arg, L"/UNINSTALL_COPY")) {
            parsed.mode = SETUP_MODE_UNINSTALL;
            parsed.uninstallCopy = 1;
        } else if (!StrCompareNoCaseW(arg, L"/REPAIR")) {
            parsed.mode = SETUP_MODE_REPAIR;
        } else if (!StrCompareNoCaseW(arg, L"/UPGRADE")) {
            parsed.mode = SETUP_MODE_UPGRADE;
        }
    }
    if (parsed.mode != SETUP_MODE_UNSET) return parsed;

    // Started without a mode: the installed uninstall program hands over.
    wchar_t name[kPathUnits] = {};
    const wchar_t* file = programFile ? programFile : L"";
    const wchar_t* slash = wcsrchr(file, L'\\');
    StrCopyW(name, kPathUnits, slash ? slash + 1 : file);
    StrToLowerW(name, kPathUnits);
    parsed.mode = wcsstr(name, L"uninstall.exe") ? SETUP_MODE_RELAUNCH : SETUP_MODE_INSTALL;
    return parsed;
}

int SetupBuildSelfDeleteCommand(const wchar_t* interpreter, const wchar_t* file, wchar_t* out,
                                uint32_t capacity) {
    if (out && capacity) out[0] = 0;
    if (!interpreter || !file || !out || !*interpreter || !*file) return 0;
    // A quote inside a path would end its quoting early: no such path is
    // valid on Windows, so it is refused rather than escaped. The interpreter
    // expands %NAME% even between quotes, and "%" is a valid file-name
    // character, so such a path is refused as well (the deletion scheduled
    // for the next restart still removes the file).
    if (wcschr(interpreter, L'"') || wcschr(file, L'"') || wcschr(interpreter, L'%') ||
        wcschr(file, L'%'))
        return 0;
    if (!StrFormatW(out, capacity, L"\"%s\" /c del \"%s\"", interpreter, file)) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

int ActionProgressClaimFirefoxStep(const ActionProgress& record, std::atomic<int32_t>* fired) {
    if (!fired) return 0;
    if (record.result == ACTION_RESULT_NO_ACTION || !record.executed) return 0;
    if (record.index + 1 != record.total) return 0;
    return fired->exchange(1) == 0 ? 1 : 0;
}

void ActionProgress::Reset() {
    total = 0;
    index = 0;
    elementName.Free();
    description.Free();
    executed = 0;
    result = 0;
}

// ---------------------------------------------------------------------------
// Holder

EngineHolder::EngineHolder() {
    InitializeCriticalSection(&lock_);
    lockLive_ = true;
}

EngineHolder::~EngineHolder() {
    // The lock goes first, then the engine: its destructor cleans up once more.
    lockLive_ = false;
    DeleteCriticalSection(&lock_);
    SetupEngine* engine = engine_.exchange(nullptr);
    if (owns_ && engine) delete engine;
}

void EngineHolder::Reset(SetupEngine* engine) {
    SetupEngine* previous = engine_.exchange(engine);
    if (previous && previous != engine) delete previous;
    owns_ = true;
}

SetupEngine* SetupEngine::Instance() {
    SetupEngine* engine = g_holder.Get();
    if (engine) return engine;
    if (!g_holder.lockLive_) return nullptr; // process exit
    EnterCriticalSection(&g_holder.lock_);
    engine = g_holder.Get();
    if (!engine) {
        engine = new (std::nothrow) SetupEngine();
        if (engine) g_holder.Reset(engine);
    }
    LeaveCriticalSection(&g_holder.lock_);
    return engine;
}

// ---------------------------------------------------------------------------
// Life

SetupEngine::SetupEngine() {
    // Kept above zero until the process ends, with the application's own call.
    LibInitialize();
    factory_ = new (std::nothrow) ActionFactory();
    EnterTempFolder();
    char guid[64] = {};
    SysNewGuidString(guid, sizeof guid);
    runGuid_.AssignNarrow(guid);
    context_.runGuid = runGuid_;
}

SetupEngine::~SetupEngine() {
    delete factory_;
    factory_ = nullptr;
    Cleanup();
}

void SetupEngine::SetMode(SetupMode mode) {
    mode_ = mode;
    context_.mode = mode;
}

void SetupEngine::SetSilent(int32_t silent) {
    silent_ = silent;
    context_.silent = silent;
}

void SetupEngine::RequestCancel() { cancel_.store(1); }

// ---------------------------------------------------------------------------
// Command line and hand-over

int SetupEngine::ParseCommandLine(int32_t* relaunched) {
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    wchar_t program[kPathUnits] = {};
    if (!GetProgramFile(program, kPathUnits)) program[0] = 0;
    const int result = ParseArguments(args && count > 1 ? count - 1 : 0, args ? args + 1 : nullptr,
                                      program, relaunched);
    if (args) LocalFree(args);
    return result;
}

int SetupEngine::ParseArguments(int count, const wchar_t* const* args, const wchar_t* programFile,
                                int32_t* relaunched) {
    if (relaunched) *relaunched = 0;
    allowSelfDelete_ = 1;
    const SetupArguments parsed = SetupParseArguments(count, args, programFile);
    SetSilent(parsed.silent);
    uninstallCopy_ = parsed.uninstallCopy;
    SetMode(parsed.mode);
    if (parsed.mode != SETUP_MODE_RELAUNCH) return 1;
    allowSelfDelete_ = 0;
    if (relaunched) *relaunched = 1;
    return RelaunchFromTemp();
}

int SetupEngine::GetTempFolder(DualText* folder) {
    if (!folder) return 0;
    folder->Free();
    wchar_t path[kTempUnits] = {};
    wchar_t found[kTempUnits] = {};
    wchar_t windowsFolder[kTempUnits] = {};
    auto take = [&](const wchar_t* candidate) {
        if (!StrCopyW(found, kTempUnits, candidate)) return false;
        const uint32_t length = StrLengthW(found);
        if (length && found[length - 1] != L'\\' && !StrAppendW(found, kTempUnits, L"\\")) {
            return false;
        }
        folder->AssignWide(found);
        return !folder->IsEmpty();
    };

    DWORD units = GetTempPathW(kTempUnits, path);
    if (units && units < kTempUnits) {
        if (PathFileExistsW(path) && take(path)) return 1;
        wchar_t longPath[kTempUnits] = {};
        units = GetLongPathNameW(path, longPath, kTempUnits);
        if (units && units < kTempUnits && PathFileExistsW(longPath) && take(longPath)) return 1;
    }
    wchar_t windows[kPathUnits] = {};
    units = GetWindowsDirectoryW(windows, kPathUnits);
    if (units && units < kPathUnits && PathFileExistsW(windows)) {
        StrFormatW(windowsFolder, kTempUnits, L"%s\\", windows);
        if (StrFormatW(path, kTempUnits, L"%s\\Temp\\", windows) && PathFileExistsW(path) &&
            take(path)) {
            return 1;
        }
    }
    wchar_t common[MAX_PATH] = {};
    if (SHGetSpecialFolderPathW(nullptr, common, CSIDL_COMMON_APPDATA, FALSE) &&
        StrFormatW(path, kTempUnits, L"%s\\", common) && PathFileExistsW(path) && take(path)) {
        return 1;
    }
    if (windowsFolder[0] && take(windowsFolder)) return 1;
    folder->Free();
    return 0;
}

void SetupEngine::EnterTempFolder() {
    DualText folder;
    if (GetTempFolder(&folder)) SetCurrentDirectoryW(folder.GetWide());
}

int SetupEngine::RelaunchFromTemp() {
    wchar_t program[kPathUnits] = {};
    if (!GetProgramFile(program, kPathUnits)) return 0;
    DualText temp;
    GetTempFolder(&temp);
    wchar_t copy[kTempUnits] = {};
    bool made = false;
    for (uint32_t attempt = 0; attempt < SETUP_TEMP_NAME_ATTEMPTS && !made; ++attempt) {
        const uint32_t number = SetupRandomNumber();
        const int fits = temp.IsEmpty()
                             ? StrFormatW(copy, kTempUnits, L"Uninstallation_%08X.exe", number)
                             : StrFormatW(copy, kTempUnits, L"%sUninstallation_%08X.exe",
                                          temp.GetWide(), number);
        if (!fits) return 0;
        // Never over a file that exists: someone else's file of that name is
        // neither replaced nor later deleted by the copy.
        if (CopyFileW(program, copy, TRUE)) {
            made = true;
        } else {
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return 0;
        }
    }
    if (!made) return 0;
    relaunchCopy_.AssignWide(copy);
    const wchar_t* arguments = silent_ ? L"/UNINSTALL_COPY /S" : L"/UNINSTALL_COPY";
    if (RunProgram(copy, arguments, silent_ ? 1 : 0, 0) != RESULT_OK) {
        DeleteFileW(copy);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Package and script

int SetupEngine::LoadPackageNarrow(uint32_t resourceId, const char* scriptPath,
                                   int32_t scriptOnly) {
    if (!scriptPath || !*scriptPath) return 0;
    if (!StrCompareA(scriptPath, "\\PackageFiles\\SetupScript.xml")) {
        return LoadPackage(resourceId, SETUP_SCRIPT_PATH, scriptOnly);
    }
    const DualText path(scriptPath, CODE_PAGE_ANSI, CODE_PAGE_UTF8);
    if (path.IsEmpty()) return 0;
    return LoadPackage(resourceId, path.GetWide(), scriptOnly);
}

int SetupEngine::LoadPackage(uint32_t resourceId, const wchar_t* scriptPath, int32_t scriptOnly) {
    if (!scriptPath || !*scriptPath) return 0;

    if (context_.packageFolder.IsEmpty() || !FolderExists(context_.packageFolder.GetWide())) {
        context_.packageFolder.Free();
        DualText temp;
        if (!GetTempFolder(&temp)) return 0;
        wchar_t folder[kTempUnits] = {};
        bool made = false;
        for (uint32_t attempt = 0; attempt < SETUP_TEMP_NAME_ATTEMPTS && !made; ++attempt) {
            if (!StrFormatW(folder, kTempUnits, L"%sKtKeyPackage_%08X\\", temp.GetWide(),
                            SetupRandomNumber())) {
                return 0;
            }
            // Created new or not used: an existing folder of that name may be
            // someone else's (planted, or another run's).
            if (CreateDirectoryW(folder, nullptr)) {
                made = true;
            } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
                return 0;
            }
        }
        if (!made) return 0;
        context_.packageFolder.AssignWide(folder);
        createdFolder_.AssignWide(folder);
        if (context_.packageFolder.IsEmpty() || createdFolder_.IsEmpty()) return 0;
    }

    uint8_t* block = nullptr;
    uint32_t size = 0;
    if (!LoadPackageResource(resourceId, &block, &size)) return 0;
    HeapPtr<uint8_t> package(block);
    PackageReader reader;
    reader.Attach(package.Get(), size);
    PackageEntryList entries;
    if (!reader.ReadFileList(&entries)) return 0;
    const wchar_t* folder = context_.packageFolder.GetWide();
    if (!reader.Extract(entries, scriptOnly == 1 ? scriptPath : nullptr, folder)) return 0;

    // The folder ends with a backslash and the script path begins with one.
    std::wstring scriptFile(folder);
    scriptFile.append(scriptPath[0] == L'\\' ? scriptPath + 1 : scriptPath);
    return LoadScript(scriptFile.c_str(), folder);
}

int SetupEngine::LoadScript(const wchar_t* scriptFile, const wchar_t* packageFolder) {
    if (script_.LoadFileW(scriptFile) != RESULT_OK) return 0;
    if (!script_.InitPathMacrosW(packageFolder)) return 0;
    if (script_.ExpandMacros() != RESULT_OK) return 0;
    if (script_.GetValue("ProductCode", &context_.productCode) != RESULT_OK) return 0;
    if (script_.GetValue("ProductName", &context_.productName) != RESULT_OK) return 0;
    if (script_.GetValue("Publisher", &context_.publisher) != RESULT_OK) return 0;
    DualText version;
    if (script_.GetValue("Version", &version) != RESULT_OK) return 0;
    VersionQuad quad = {};
    if (ParseVersionQuad(version.GetWide(), &quad) != 0) return 0;
    context_.version = quad;
    if (script_.GetValue("InstallDir", &context_.installDir) != RESULT_OK) return 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Instance and installed version

int SetupEngine::AcquireSingleInstance(const char* name) {
    if (instanceMutex_) return 1; // this process holds it already
    const char* mutexName = name && *name ? name : context_.productCode.GetAnsi();
    if (mutexName && !*mutexName) mutexName = nullptr;
    int createdNew = 0;
    HANDLE handle = nullptr;
    // One create: "made it" or "it existed", with no window between a test
    // and the creation for a second instance to slip through.
    if (MutexCreateEx(0, mutexName, &createdNew, &handle) != RESULT_OK || !handle) return 0;
    if (!createdNew) {
        MutexClose(handle);
        return 0;
    }
    instanceMutex_ = handle;
    return 1;
}

int SetupEngine::CompareInstalledVersion(InstalledState* state) {
    if (!state) return 0;
    VersionQuad installed = {};
    const ResultCode rc = GetInstalledVersion(context_.productCode.GetWide(), &installed);
    if (rc == ERROR_FILE_NOT_FOUND) {
        *state = INSTALLED_NONE;
        return 1;
    }
    if (rc != RESULT_OK) return 0;
    const int32_t order = CompareVersions(installed, context_.version);
    *state = order < 0 ? INSTALLED_OLDER : order == 0 ? INSTALLED_SAME : INSTALLED_NEWER;
    return 1;
}

// ---------------------------------------------------------------------------
// Cleanup

int SetupEngine::Cleanup() {
    if (instanceMutex_) {
        MutexClose(instanceMutex_);
        instanceMutex_ = nullptr;
    }
    if (!createdFolder_.IsEmpty()) {
        int32_t reboot = 0;
        DeleteFolderTree(createdFolder_.GetWide(), &reboot);
        if (!StrCompareNoCaseW(createdFolder_.GetWide(), context_.packageFolder.GetWide())) {
            context_.packageFolder.Free();
        }
        createdFolder_.Free();
    }
    return DeleteSelf();
}

int SetupEngine::DeleteSelf() {
    if (context_.mode != SETUP_MODE_UNINSTALL) return 1;
    // The temporary copy always goes; a direct uninstall run (the installed
    // uninstall program itself) only once it has removed the product, or a
    // failed or cancelled run would leave the product without its uninstaller.
    if (!uninstallCopy_ && !(allowSelfDelete_ && uninstallSucceeded_)) return 1;
    if (selfDeleteStarted_) return 1;

    wchar_t program[kPathUnits] = {};
    if (!GetProgramFile(program, kPathUnits)) return 0;
    // The interpreter from the system folder, not from the environment.
    wchar_t system[kPathUnits] = {};
    const UINT units = GetSystemDirectoryW(system, kPathUnits);
    if (!units || units >= kPathUnits) return 0;
    wchar_t interpreter[kPathUnits] = {};
    if (!StrFormatW(interpreter, kPathUnits, L"%s\\cmd.exe", system)) return 0;

    MoveFileExW(program, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    wchar_t shortPath[kPathUnits] = {};
    const DWORD shortUnits = GetShortPathNameW(program, shortPath, kPathUnits);
    if (!shortUnits || shortUnits >= kPathUnits) return 0;
    wchar_t command[kCommandUnits] = {};
    if (!SetupBuildSelfDeleteCommand(interpreter, shortPath, command, kCommandUnits)) return 0;

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &info)) {
        return 0;
    }
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    selfDeleteStarted_ = 1;
    // The interpreter, at idle priority, gets to run only once this process,
    // at high priority, has ended and released its file.
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
    SetFileAttributesW(program, FILE_ATTRIBUTE_NORMAL);
    SetPriorityClass(process.Get(), IDLE_PRIORITY_CLASS);
    ResumeThread(thread.Get());
    return 1;
}

// ---------------------------------------------------------------------------
// Values

int SetupEngine::GetString(const DualText& name, DualText* out) const {
    if (!out || name.IsEmpty()) return 0;
    return script_.GetValue(name.GetAnsi(), out) == RESULT_OK ? 1 : 0;
}

int SetupEngine::GetBool(const DualText& name, int32_t* value) const {
    if (!value) return 1;
    if (!name.IsEmpty()) *value = script_.GetBool(name.GetAnsi(), *value);
    return 1;
}

int SetupEngine::GetInt(const DualText& name, int32_t* value) const {
    if (!value) return 1;
    *value = name.IsEmpty() ? 0 : script_.GetInt(name.GetAnsi(), 0);
    return 1;
}

int SetupEngine::GetPackageFolder(DualText* out) const {
    if (out) *out = context_.packageFolder;
    return 1;
}

int SetupEngine::SetLanguage(LanguageIndex language) {
    return script_.SetLanguage(language) == RESULT_OK ? 1 : 0;
}

int SetupEngine::RegisterAction(const DualText& name, ActionCreator creator) {
    if (!factory_) return 0;
    return factory_->Register(name.GetAnsi(), creator);
}
