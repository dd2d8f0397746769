// SetupEngine: the process-wide core of the setup program. It turns the
// command line into a mode and a silent flag, hands an uninstall started from
// the installed uninstall program over to a temporary copy of the program,
// extracts the package resource into a temporary package folder, loads and
// expands the install script, guards against a second running instance,
// compares the installed version with the package's, runs the script's action
// groups, and at the end removes the package folder and, in uninstall mode,
// its own program file.
//
// One engine exists per process (SetupEngine::Instance); it lives until the
// process ends, when its holder deletes it and the destructor cleans up once
// more. Calling order in a run: Instance, ParseCommandLine; LoadPackage,
// AcquireSingleInstance; CompareInstalledVersion (install); RunActionGroup;
// RunFinishGroup; Cleanup. RequestCancel may come from another thread at any
// time.
//
// Temporary names: the package folder "KtKeyPackage_%08X\" in the temporary
// folder and the uninstall copy "Uninstallation_%08X.exe" take a number from
// the system's random source and are created exclusively: a name that exists
// already is never used (another number is drawn), so a folder or file that
// someone else made there is neither written into nor deleted. Cleanup
// deletes only the folder this run created.
//
// Windows only.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "common/base/result.h"
#include "common/base/sysinfo.h"
#include "installer/actions/action_factory.h"
#include "installer/engine/dual_text.h"
#include "installer/engine/install_context.h"
#include "installer/engine/ref_counted.h"
#include "installer/engine/setup_script.h"

// ---------------------------------------------------------------------------
// The group runner's progress report

// The answer of an ActionCallback. Any other value counts as CALLBACK_CONTINUE.
enum CallbackResult : int32_t {
    CALLBACK_CONTINUE = 0,
    CALLBACK_STOP = 1,
    CALLBACK_REPEAT = 2, // after Execute only: run the same action again
};

// The record handed to the callback before and after each action. It lives on
// the runner's stack for one RunActionGroup call; the callback reads it only
// during its call.
class ActionProgress : public RefCountedObject {
public:
    ActionProgress() = default;
    ~ActionProgress() override = default;
    // total 0, index 0, both texts empty, executed 0, result 0.
    void Reset();

    int32_t total = 0;     // child elements of the group
    int32_t index = 0;     // actions of the group executed so far
    DualText elementName;  // the current child's element name
    DualText description;  // the current action's description
    int32_t executed = 0;  // 0 in the report before Execute, 1 after it
    ResultCode result = 0; // 0 before Execute; Execute's code after it;
                           // ACTION_RESULT_NO_ACTION for an unknown element
};

// The result of the one report for an element that the factory cannot create
// (the record's other fields are those of the previous report).
constexpr ResultCode ACTION_RESULT_NO_ACTION = ResultCode(-1);

typedef int32_t (*ActionCallback)(ActionProgress* record, void* user);

// The Firefox certificate step runs once per run, right after the
// second-to-last action of the group has run. 1 when record is that report
// and *fired was still 0 (it is set to 1 then), else 0. The report of an
// unknown element (ACTION_RESULT_NO_ACTION) is never that point: it repeats the
// previous report's numbers and would run the step a second time. A group of
// one action has no such point.
int ActionProgressClaimFirefoxStep(const ActionProgress& record, std::atomic<int32_t>* fired);

// ---------------------------------------------------------------------------
// The engine

enum InstalledState : int32_t {
    INSTALLED_NONE = 0,
    INSTALLED_SAME = 1,
    INSTALLED_OLDER = 2,
    INSTALLED_NEWER = 3,
};

// The package resource and the script's path inside the package.
constexpr uint32_t SETUP_PACKAGE_RESOURCE_ID = 170;
constexpr wchar_t SETUP_SCRIPT_PATH[] = L"\\PackageFiles\\SetupScript.xml";
// How many names LoadPackage and RelaunchFromTemp try before giving up.
constexpr uint32_t SETUP_TEMP_NAME_ATTEMPTS = 64;

// "<interpreter>" /c del "<file>": the self-deletion command. 1 when it fits
// capacity units with its NUL; 0 (out emptied when capacity allows) for null
// texts, an empty text, a text holding a double quote or a "%" (which the
// interpreter expands even between quotes), or when it does not fit.
int SetupBuildSelfDeleteCommand(const wchar_t* interpreter, const wchar_t* file, wchar_t* out,
                                uint32_t capacity);

class SetupEngine {
public:
    // The engine, created on first use (under the holder's lock).
    static SetupEngine* Instance();
    virtual ~SetupEngine();
    SetupEngine(const SetupEngine&) = delete;
    SetupEngine& operator=(const SetupEngine&) = delete;

    // Reads the process's command line (see ParseArguments). 1, or 0 when the
    // hand-over to a temporary copy failed; *relaunched (may be null) is 1
    // when the run was handed over.
    int ParseCommandLine(int32_t* relaunched);
    // The parse itself, for arguments after the program name and the program's
    // file path. "/SILENT", "/S" and "-S" (any case, anywhere) set silent;
    // "/UNINSTALL", "/UNINSTALL_COPY", "/REPAIR" and "/UPGRADE" set the mode
    // while it is unset (the first one wins; "/UNINSTALL_COPY" also sets the
    // uninstall-copy flag); other arguments are ignored. Without a mode
    // switch, a program file name that contains "uninstall.exe" (any case)
    // hands over to a temporary copy (RelaunchFromTemp), otherwise the mode is
    // install.
    int ParseArguments(int count, const wchar_t* const* args, const wchar_t* programFile,
                       int32_t* relaunched);

    // Extracts the package resource into the package folder (made on the
    // first call, reused while it exists) and loads and expands the script at
    // scriptPath (UTF-16, beginning with a backslash) inside it; with
    // scriptOnly 1 only the script is extracted. 1 when extracted, loaded,
    // expanded and the SetupInfo values copied into the context; 0 otherwise
    // (a folder that cannot be made fails at once, nothing extracted).
    int LoadPackage(uint32_t resourceId, const wchar_t* scriptPath, int32_t scriptOnly);
    // As LoadPackage with an ANSI script path.
    int LoadPackageNarrow(uint32_t resourceId, const char* scriptPath, int32_t scriptOnly);

    // Creates the single-instance mutex named name (ANSI; null or empty: the
    // ProductCode) in one step: 1 when this process created it and now holds
    // it; 0 when it existed already (another instance runs; the handle is
    // closed) or could not be made. An empty ProductCode makes an unnamed
    // mutex, so the check always passes then.
    int AcquireSingleInstance(const char* name);

    // *state := how the installed DisplayVersion of ProductCode compares with
    // the package's version. 1 when decided (INSTALLED_NONE when no version is
    // installed); 0 when it could not be read (state unchanged).
    int CompareInstalledVersion(InstalledState* state);

    // Sets the cancel flag: every later group stops before its next action.
    void RequestCancel();
    int IsCancelRequested() const { return cancel_.load() ? 1 : 0; }

    // Closes the instance mutex, deletes the package folder this run made,
    // and returns DeleteSelf's result.
    int Cleanup();
    // In uninstall mode only, and only for the temporary uninstall copy or
    // after the uninstall group of a direct uninstall run succeeded (ran to
    // its end, not cancelled): marks the program file for deletion at the
    // next restart and starts, hidden, the system folder's cmd.exe deleting it
    // once this process has ended. Started at most once per process. 1 when
    // there was nothing to do or the deletion was started; 0 on failure.
    int DeleteSelf();

    // Value readers over the script's resolved values.
    // 1 with *out set when the value exists; 0 with *out unchanged.
    int GetString(const DualText& name, DualText* out) const;
    // *value := 1 for exactly "true", 0 for other text; unchanged when absent. 1.
    int GetBool(const DualText& name, int32_t* value) const;
    // *value := the value read with "%d", 0 when absent or not a number. 1.
    int GetInt(const DualText& name, int32_t* value) const;
    // *out := the package folder (ends with a backslash; empty before a load). 1.
    int GetPackageFolder(DualText* out) const;
    // SetupScript::SetLanguage: 1 when the script accepted it, else 0.
    int SetLanguage(LanguageIndex language);
    // ActionFactory::Register with the name's ANSI form.
    int RegisterAction(const DualText& name, ActionCreator creator);
    void SetAllowSelfDelete(int32_t allow) { allowSelfDelete_ = allow ? 1 : 0; }

    // *folder := the first of: the system's temporary path, its long form,
    // <Windows>\Temp\, <common application data>\, <Windows>\ (untested),
    // that exists; it ends with a backslash. 1 when found, 0 (folder emptied)
    // otherwise.
    static int GetTempFolder(DualText* folder);
    // Makes the temporary folder the current directory (none found: unchanged).
    static void EnterTempFolder();
    // Copies the program file to a new "Uninstallation_%08X.exe" in the
    // temporary folder and starts it with "/UNINSTALL_COPY" (and " /S" when
    // silent), hidden exactly when silent, without waiting. 1 when started.
    int RelaunchFromTemp();

    // Runs the action group of the mode ("Insall" or "Uninstall"), reporting
    // to callback (may be null) before and after each action. 1 when the group
    // ended with code 0, else 0. The administrator test comes first; the shell
    // icons are refreshed after it on every path.
    int RunActionGroup(ActionCallback callback, void* user);
    // Runs the finish group of the mode ("Install Finish", "Uninstall
    // Finish") without reports; an element without an action is skipped, the
    // first failure stops. 1 when it ended with code 0, else 0.
    int RunFinishGroup();
    // 1 when the process runs as an administrator (IsUserAdmin), else 0.
    virtual int IsAdmin();
    // Runs the system folder's ie4uinit.exe -show, hidden, waiting, with the
    // file-system redirection off.
    virtual void RefreshShellIcons();

    SetupMode GetMode() const { return mode_; }
    int32_t IsSilent() const { return silent_; }
    int32_t IsUninstallCopy() const { return uninstallCopy_; }
    int32_t GetAllowSelfDelete() const { return allowSelfDelete_; }
    InstallContext* GetContext() { return &context_; }
    const DualText& GetRunGuid() const { return runGuid_; }
    // The path of the uninstall copy RelaunchFromTemp made (empty before).
    const DualText& GetRelaunchCopy() const { return relaunchCopy_; }

protected:
    SetupEngine();

    // Steps after the extraction: loads the script file (UTF-16 path), defines
    // the path macros with packageFolder as srcroot, expands, and copies the
    // SetupInfo values into the context. 1 or 0 as LoadPackage.
    int LoadScript(const wchar_t* scriptFile, const wchar_t* packageFolder);
    // Shows the not-an-administrator message (no owner window, MB_ICONERROR).
    virtual void ShowAdminMessage(const wchar_t* text, const wchar_t* caption);

    SetupScript script_;
    ActionFactory* factory_ = nullptr;
    InstallContext context_;
    HANDLE instanceMutex_ = nullptr;
    std::atomic<int32_t> cancel_{0};
    int32_t allowSelfDelete_ = 1;
    int32_t uninstallCopy_ = 0;
    SetupMode mode_ = SETUP_MODE_INSTALL;
    DualText runGuid_;
    int32_t silent_ = 0;

    // The package folder this run created (the only one Cleanup deletes).
    DualText createdFolder_;
    DualText relaunchCopy_;
    // Set when the uninstall group ran to its end with code 0 (not cancelled).
    int32_t uninstallSucceeded_ = 0;
    int32_t selfDeleteStarted_ = 0;

private:
    ResultCode RunOneAction(SetupAction* action, ConfigNode* descriptions, ActionCallback callback,
                            void* user, ActionProgress* record, bool* stop);
    void SetMode(SetupMode mode);
    void SetSilent(int32_t silent);

    friend class EngineHolder;
};

// The static owner of the engine: its lock is made before the program's other
// objects and deleted first at exit, then the engine is deleted.
class EngineHolder {
public:
    EngineHolder();
    ~EngineHolder();
    // Stores engine, deleting a previous different one, and takes ownership.
    void Reset(SetupEngine* engine);
    SetupEngine* Get() const { return engine_.load(); }

private:
    friend class SetupEngine;
    bool owns_ = false;
    std::atomic<SetupEngine*> engine_{nullptr};
    CRITICAL_SECTION lock_;
    bool lockLive_ = false;
};
