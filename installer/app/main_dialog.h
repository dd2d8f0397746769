// The setup program's application object, its one dialog, the worker thread
// that performs a run and the progress callback the group runner reports to.
//
// SetupApp::InitInstance checks the rights, reads the command line through the
// setup engine, refuses an install while Firefox or Chrome runs, and runs the
// MainDialog modally. The dialog extracts and loads the package, takes the
// single-instance mutex and, in an interactive run, waits for the Install or
// Uninstall button; a silent run hides the dialog and starts the worker at
// once. The worker runs the pre-install checks, the mode's action group and
// the post-install steps, and writes the dialog's texts and buttons itself.
// Windows only.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "common/base/result.h"
#include "common/base/sysinfo.h"
#include "installer/app/ui_framework.h"
#include "installer/engine/setup_engine.h"

// Controls of dialog template 102.
constexpr int IDD_MAIN_DIALOG = 102;
constexpr int IDI_MAIN_ICON = 128;
constexpr int IDC_BANNER = 1000;
constexpr int IDC_MESSAGE = 1001;
constexpr int IDC_INSTALL = 1002;
constexpr int IDC_CANCEL = 1003;
constexpr int IDC_UNINSTALL = 1004;
constexpr int IDC_FINISH = 1005;
constexpr int IDC_PROGRESS = 1009;

enum LaunchScene : int32_t {
    SCENE_AUTORUN = 0,
    SCENE_REPAIR = 1,
    SCENE_NORMAL = 2,
};

enum RunState : int32_t {
    RUN_STATE_IDLE = 0,
    RUN_STATE_RUNNING = 1,
    RUN_STATE_DONE = 2,
};

// Shared by the UI thread and the worker.
extern std::atomic<int32_t> CancelRequestedFlag; // 0 or 1
extern std::atomic<int32_t> CurrentRunState;     // RunState

// Units of the install code, its NUL included.
constexpr uint32_t kInstallCodeUnits = 260;

// The install code from the arguments after the program name: the argument
// after the first "/InstallCode" (any case), cut to 259 units; "0" when the
// switch is missing or last. out holds kInstallCodeUnits units.
void AppParseInstallCode(int count, const wchar_t* const* args, wchar_t* out);
// The scene from the raw argument text: the first token (split at space, tab
// and line feed) of at most 259 units after the first "/Scene" (exact case,
// anywhere in the text): "AutoRun" or "Repair" exactly, else SCENE_NORMAL.
LaunchScene AppParseScene(const wchar_t* rawArguments);

// Whether the manager tool started after a run gets " /RunMode AutoRun": only
// after a silent run of the normal scene (an AutoRun or Repair scene starts it
// plain, as does every interactive run).
int ManagerToolAutoRun(int32_t silent, LaunchScene scene);

// What one progress report does to the bar: set it to position or leave it.
struct ProgressUpdate {
    bool setPosition;
    int32_t position;
};
// index*100/total for every report but the one before the last action; the
// report after the second-to-last action sets 100 (the Firefox certificate
// step runs there, see ActionProgressClaimFirefoxStep).
ProgressUpdate ComputeProgressUpdate(int32_t index, int32_t total, int32_t executed);

// The answer to a finished action's result by its element name: a failed
// DelRegister goes on only for a missing key or value (2); AddTrustedSite,
// DelTrustedSite, KillProcess and SetAppTaskScheduler always go on; every
// other failure stops the group.
int32_t ActionFailurePolicy(const char* elementName, ResultCode result);

// The texts shown before the script exists, by LanguageIndex: 0 Simplified
// Chinese, 2 Traditional Chinese, every other index English.
const wchar_t* AppNotAdminText(LanguageIndex language);
// The two lines of the fatal-error text joined by a line feed.
const wchar_t* AppFatalErrorText(LanguageIndex language);
// The browser message and caption for indexes 0, 1 and 2; false (none) for
// every other index.
bool AppBrowserRunningText(LanguageIndex language, const wchar_t** text, const wchar_t** caption);

// SHChangeNotify of an association change, waiting and not waiting.
void NotifyAssocChanged();
void NotifyAssocChangedNoWait();
// Sets CancelRequestedFlag.
void RequestWorkerCancel();

class MainDialog : public UiDialog {
public:
    MainDialog(LanguageIndex language, LaunchScene scene, HWND parent);
    ~MainDialog() override;

    // Waits for the worker of this dialog to end (at once when none ran).
    void WaitForWorker() { worker_.Wait(); }
    LaunchScene GetScene() const { return scene_; }
    InstalledState GetInstalledState() const { return installedState_; }
    bool IsAutoRunScene() const { return scene_ == SCENE_AUTORUN; }

    // The pre-install and post-dialog steps over the script's values.
    ResultCode CheckBrowsersHoldingModules(int32_t silent);
    int CheckInstalledVersion();
    int StartManagerTool();
    int InstallFirefoxRootCert();

    // Asks whether to install, update or start the banking assistant and does
    // so. Nothing in the program calls it.
    BOOL OfferAssistant();

    // The worker's body, and the callback it gives the group runner.
    static DWORD InstallWorkerThread(void* dialog);
    static int32_t OnActionProgress(ActionProgress* record, void* bag);

protected:
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override;
    void OnCommand(int id, int code) override;
    void OnDestroy() override;

private:
    void OnInstallButton();
    void OnCancelButton();
    void OnFinishButton();
    void OnPaint();
    void OnClose();
    bool StartWorker();
    // The script's text of key, or empty; exists (may be null) tells whether
    // the script has it.
    UiText ScriptText(const wchar_t* key, bool* exists = nullptr) const;
    DWORD RunWorker();
    int32_t Progress(ActionProgress* record);

    HICON icon_ = nullptr;
    UiProgress progress_;
    LaunchScene scene_;
    LanguageIndex language_;
    InstalledState installedState_ = INSTALLED_NONE;
    UiThread worker_;
    std::atomic<int32_t> firefoxStepDone_{0};
};

class SetupApp : public UiApp {
public:
    SetupApp() = default;
    BOOL InitInstance() override;
    void ParseInstallCode();
    int ParseScene(LaunchScene* scene);
    const wchar_t* GetInstallCode() const { return installCode_; }

private:
    wchar_t installCode_[kInstallCodeUnits] = L"0";
};

// The one application object.
SetupApp* GetSetupApp();
