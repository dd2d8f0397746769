#include "installer/app/main_dialog.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>
#include <string>

#include "common/base/core.h"
#include "common/base/strings.h"
#include "installer/actions/process.h"
#include "installer/app/fixed_steps.h"
#include "installer/app/logo_painter.h"
#include "installer/app/preinstall_checks.h"
#include "installer/engine/value_bag.h"

std::atomic<int32_t> CancelRequestedFlag{0};
std::atomic<int32_t> CurrentRunState{RUN_STATE_IDLE};

namespace {

constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"KtVELTAUserTool";
constexpr uint32_t kBagCapacity = 2048;

SetupEngine* Engine() { return SetupEngine::Instance(); }

bool IsInstallMode() { return Engine()->GetMode() == SETUP_MODE_INSTALL; }

} // namespace

// ---------------------------------------------------------------------------
// Pure rules

void AppParseInstallCode(int count, const wchar_t* const* args, wchar_t* out) {
    StrCopyW(out, kInstallCodeUnits, L"0");
    for (int i = 1; args && i < count; ++i) {
        if (!args[i] || StrCompareNoCaseW(args[i], L"/InstallCode") != 0) continue;
        if (i + 1 < count && args[i + 1]) {
            wcsncpy(out, args[i + 1], kInstallCodeUnits - 1);
            out[kInstallCodeUnits - 1] = L'\0';
        }
        return;
    }
}

LaunchScene AppParseScene(const wchar_t* rawArguments) {
    if (!rawArguments) return SCENE_NORMAL;
    const wchar_t* found = wcsstr(rawArguments, L"/Scene");
    if (!found) return SCENE_NORMAL;
    // The first token of at most 259 units after the switch.
    wchar_t tail[260] = {};
    wcsncpy(tail, found + 6, 259);
    const wchar_t* delimiters = L" \t\n";
    wchar_t* token = tail + wcsspn(tail, delimiters);
    if (!*token) return SCENE_NORMAL;
    token[wcscspn(token, delimiters)] = L'\0';
    if (!wcscmp(token, L"AutoRun")) return SCENE_AUTORUN;
    if (!wcscmp(token, L"Repair")) return SCENE_REPAIR;
    return SCENE_NORMAL;
}

ProgressUpdate ComputeProgressUpdate(int32_t index, int32_t total, int32_t executed) {
    if (total <= 0 || index < 0) return {false, 0};
    if (index + 1 != total) {
        return {true, int32_t(uint32_t(index) * 100u / uint32_t(total))};
    }
    if (executed) return {true, 100};
    return {false, 0};
}

int32_t ActionFailurePolicy(const char* elementName, ResultCode result) {
    if (result == RESULT_OK) return CALLBACK_CONTINUE;
    const char* name = elementName ? elementName : "";
    if (!StrCompareA(name, "DelRegister")) {
        return result == ERROR_FILE_NOT_FOUND ? CALLBACK_CONTINUE : CALLBACK_STOP;
    }
    const char* const forgiven[] = {"AddTrustedSite", "DelTrustedSite", "KillProcess",
                                    "SetAppTaskScheduler"};
    for (const char* forgivenName : forgiven) {
        if (!StrCompareA(name, forgivenName)) return CALLBACK_CONTINUE;
    }
    return CALLBACK_STOP;
}

const wchar_t* AppNotAdminText(LanguageIndex language) {
    if (language == LANGUAGE_CHINESE_SIMPLIFIED) return L"权限不足！";
    if (language == LANGUAGE_CHINESE_TRADITIONAL) return L"許可權不足！";
    return L"Insufficient previlege!";
}

const wchar_t* AppFatalErrorText(LanguageIndex language) {
    if (language == LANGUAGE_CHINESE_SIMPLIFIED) {
        return L"安装程序遇到错误！请重新运行安装程序进行安装。\n"
               L"你可能需要暂时关闭杀毒软件，以允许安装程序正确运行。";
    }
    if (language == LANGUAGE_CHINESE_TRADITIONAL) {
        return L"安裝程序遇到錯誤！請重新運行安裝程序進行安裝。\n"
               L"你可能需要暫時關閉殺毒軟體，以允許安裝程序正確運行。";
    }
    return L"Installer encountered a fatal error!\n"
           L"You may need to shut down antivirus software temporary and run the installer again.";
}

bool AppBrowserRunningText(LanguageIndex language, const wchar_t** text, const wchar_t** caption) {
    switch (int32_t(language)) {
    case 0:
        *text = L"检测程序发现有火狐或谷歌浏览器在运行，请关闭浏览器，重新运行安装";
        *caption = L"错误";
        return true;
    case 1:
        *text = L"The detecion program found that FireFox or Google browse was running,please "
                L"close the browser and reinstall";
        *caption = L"ERROR";
        return true;
    case 2:
        *text = L"檢測程序發現有火狐或谷歌瀏覽器在運行，請關閉瀏覽器，重新運行安裝";
        *caption = L"錯誤";
        return true;
    default:
        return false;
    }
}

void NotifyAssocChanged() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

// The flags value as the program has always passed it (a flush without
// waiting); mingw's headers give SHCNF_FLUSHNOWAIT another value.
void NotifyAssocChangedNoWait() { SHChangeNotify(SHCNE_ASSOCCHANGED, 0x2000, nullptr, nullptr); }

void RequestWorkerCancel() { CancelRequestedFlag.store(1); }

// ---------------------------------------------------------------------------
// The dialog

MainDialog::MainDialog(LanguageIndex language, LaunchScene scene, HWND parent)
    : UiDialog(IDD_MAIN_DIALOG, parent), scene_(scene), language_(language) {
    UiApp* app = UiApp::Current();
    icon_ = LoadIconW(app ? app->GetInstance() : GetModuleHandleW(nullptr),
                      MAKEINTRESOURCEW(IDI_MAIN_ICON));
}

MainDialog::~MainDialog() { worker_.Wait(); }

UiText MainDialog::ScriptText(const wchar_t* key, bool* exists) const {
    DualText value;
    const bool found = Engine()->GetString(DualText(key), &value) != 0;
    if (exists) *exists = found;
    return UiText(found ? value.GetWide() : L"");
}

BOOL MainDialog::OnInitDialog() {
    SetupEngine* engine = Engine();
    CancelRequestedFlag.store(0);
    CurrentRunState.store(RUN_STATE_IDLE);
    progress_.Attach(GetItem(IDC_PROGRESS));
    SendMessageW(GetHwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(GetHwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    if (UiApp* app = UiApp::Current()) app->mainWindow = GetHwnd();

    if (!engine->LoadPackage(SETUP_PACKAGE_RESOURCE_ID, SETUP_SCRIPT_PATH, 0)) {
        if (!engine->IsSilent()) UiMessageBox(AppFatalErrorText(language_), MB_OK);
        OnCancel();
        return FALSE;
    }
    if (!engine->AcquireSingleInstance(nullptr)) {
        bool hasTitle = false, hasText = false;
        UiText title = ScriptText(L"IDS_MAIN_UI_INSTALL_TITLE", &hasTitle);
        UiText text = ScriptText(L"IDS_INSTANCE_EXISTED", &hasText);
        if (hasTitle && hasText) {
            MessageBoxW(GetHwnd(), text, title, MB_TOPMOST | MB_ICONERROR);
        }
        OnCancel();
        return FALSE;
    }

    if (engine->IsSilent()) {
        SetWindowPos(GetHwnd(), nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOREDRAW);
        LONG_PTR style = GetWindowLongPtrW(GetHwnd(), GWL_EXSTYLE);
        style = (style & ~LONG_PTR(WS_EX_APPWINDOW)) | WS_EX_TOOLWINDOW;
        SetWindowLongPtrW(GetHwnd(), GWL_EXSTYLE, style);
        CheckBrowsersHoldingModules(1);
        if (StartWorker()) return TRUE;
        // Without its worker the hidden dialog would never end.
        OnCancel();
        return FALSE;
    }

    const bool install = IsInstallMode();
    SetWindowTextW(GetHwnd(), ScriptText(install ? L"IDS_MAIN_UI_INSTALL_TITLE"
                                                 : L"IDS_MAIN_UI_UNINSTALL_TITLE"));
    SetItemText(IDC_MESSAGE,
                ScriptText(install ? L"IDS_WELCOME_INSTALL" : L"IDS_WELCOME_UNINSTALL"));
    SetItemText(IDC_INSTALL, ScriptText(L"IDS_BTN_INSTALL"));
    SetItemText(IDC_CANCEL, ScriptText(L"IDS_BTN_CANCEL"));
    SetItemText(IDC_UNINSTALL, ScriptText(L"IDS_BTN_UNINSTALL"));
    bool hasFinish = false;
    SetItemText(IDC_FINISH, ScriptText(L"IDS_BTN_FININSH", &hasFinish));
    ShowItem(IDC_INSTALL, install);
    ShowItem(IDC_UNINSTALL, !install);
    ShowItem(IDC_CANCEL, true);
    ShowItem(IDC_FINISH, false);
    progress_.SetRange(0, 100);
    if (hasFinish) return TRUE;
    OnCancel();
    return FALSE;
}

bool MainDialog::StartWorker() { return worker_.Start(InstallWorkerThread, this); }

void MainDialog::OnCommand(int id, int code) {
    if (code != BN_CLICKED) return;
    switch (id) {
    case IDC_INSTALL:
    case IDC_UNINSTALL:
        OnInstallButton();
        break;
    case IDC_CANCEL:
        OnCancelButton();
        break;
    case IDC_FINISH:
        OnFinishButton();
        break;
    case IDOK:
        OnOK();
        break;
    case IDCANCEL:
        OnCancel();
        break;
    default:
        break;
    }
}

void MainDialog::OnInstallButton() {
    CurrentRunState.store(RUN_STATE_RUNNING);
    const bool install = IsInstallMode();
    EnableItem(install ? IDC_INSTALL : IDC_UNINSTALL, false);
    UiText text =
        ScriptText(install ? L"IDS_TIP_INSTALLING_PRODUCT" : L"IDS_TIP_UNINSTALLING_PRODUCT");
    EnableItem(IDC_CANCEL, false);
    EnableItem(IDC_FINISH, false);
    SetItemText(IDC_MESSAGE, text);
    if (StartWorker()) return;
    // No worker: back to the welcome state rather than a run that never
    // ends and a dialog that cannot be closed.
    CurrentRunState.store(RUN_STATE_IDLE);
    SetItemText(IDC_MESSAGE,
                ScriptText(install ? L"IDS_WELCOME_INSTALL" : L"IDS_WELCOME_UNINSTALL"));
    EnableItem(install ? IDC_INSTALL : IDC_UNINSTALL, true);
    EnableItem(IDC_CANCEL, true);
}

void MainDialog::OnCancelButton() {
    Engine()->RequestCancel();
    RequestWorkerCancel();
    if (CurrentRunState.load() == RUN_STATE_IDLE) OnCancel();
}

void MainDialog::OnFinishButton() {
    CurrentRunState.store(RUN_STATE_RUNNING);
    Engine()->RunFinishGroup();
    Engine()->Cleanup();
    CurrentRunState.store(RUN_STATE_DONE);
    OnCancel();
}

BOOL MainDialog::PreTranslateMessage(MSG* message) {
    if (message->message == WM_KEYDOWN && message->wParam == VK_RETURN) {
        // Enter clicks the focused control of this dialog; with the focus
        // nowhere, in another window or on a control that is disabled or
        // hidden (the clicked button keeps the focus during a run) it does
        // nothing.
        HWND focus = GetFocus();
        if (focus && GetParent(focus) == GetHwnd() && IsWindowEnabled(focus) &&
            IsWindowVisible(focus)) {
            SendMessageW(GetHwnd(), WM_COMMAND, WPARAM(GetDlgCtrlID(focus)),
                         reinterpret_cast<LPARAM>(focus));
        }
        return TRUE;
    }
    if (message->message == WM_KEYDOWN && message->wParam == VK_ESCAPE) return TRUE;
    return UiDialog::PreTranslateMessage(message);
}

INT_PTR MainDialog::OnMessage(UINT message, WPARAM, LPARAM, bool* handled) {
    *handled = true;
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(icon_);
    case WM_CLOSE:
        OnClose();
        return 0;
    default:
        *handled = false;
        return 0;
    }
}

void MainDialog::OnClose() {
    if (CurrentRunState.load() == RUN_STATE_RUNNING) return;
    OnCancel();
}

void MainDialog::OnDestroy() {
    if (installedState_ != INSTALLED_NEWER) StartManagerTool();
}

void MainDialog::OnPaint() {
    HWND window = GetHwnd();
    if (IsIconic(window)) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        SendMessageW(window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        RECT client;
        GetClientRect(window, &client);
        const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
        const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
        DrawIcon(dc, x, y, icon_);
        EndPaint(window, &paint);
        return;
    }
    // The dialog's own painting first (background and controls).
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);

    RECT banner = {};
    HWND bannerWindow = GetItem(IDC_BANNER);
    if (!bannerWindow) return;
    GetWindowRect(bannerWindow, &banner);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&banner), 2);
    DualText path;
    Engine()->GetPackageFolder(&path);
    DualText logo;
    Engine()->GetString(DualText(L"LogoPath"), &logo);
    path.Append(logo);
    HDC dc = GetDC(window);
    if (!dc) return;
    LogoPainter painter;
    painter.Paint(dc, banner, path.GetWide(), LOGO_FIT_ENLARGE);
    ReleaseDC(window, dc);
}

// ---------------------------------------------------------------------------
// Steps over the script's values

ResultCode MainDialog::CheckBrowsersHoldingModules(int32_t silent) {
    UiText browsers = ScriptText(L"CheckBrowserNames");
    UiText modules = ScriptText(L"CheckModuleNames");
    HWND owner = GetHwnd();
    const std::function<bool()> askYes = [this, owner]() {
        UiText text = ScriptText(L"IDS_MODULES_OCCUPIED_TIPS");
        UiText caption = ScriptText(L"IDS_VELTA_ASSIST_RUN_TITLE");
        return MessageBoxW(owner, text, caption, MB_TOPMOST | MB_ICONINFORMATION | MB_YESNO) ==
               IDYES;
    };
    return EndBrowsersHoldingModules(browsers, modules, silent, askYes);
}

int MainDialog::CheckInstalledVersion() {
    InstalledState state = INSTALLED_NONE;
    if (Engine()->CompareInstalledVersion(&state)) installedState_ = state;
    if (installedState_ != INSTALLED_NEWER) return 1;
    if (!Engine()->IsSilent()) {
        bool hasTitle = false, hasText = false;
        UiText title = ScriptText(L"IDS_MAIN_UI_INSTALL_TITLE", &hasTitle);
        UiText text = ScriptText(L"IDS_INSTAL_HIGHER_WARNING", &hasText);
        if (hasTitle && hasText) {
            MessageBoxW(GetHwnd(), text, title, MB_TOPMOST | MB_ICONINFORMATION);
        }
    }
    return 0;
}

int ManagerToolAutoRun(int32_t silent, LaunchScene scene) {
    return silent && scene == SCENE_NORMAL ? 1 : 0;
}

int MainDialog::StartManagerTool() {
    return StartInstalledManagerTool(ScriptText(L"ProductCode"), ScriptText(L"ManagerTool"),
                                     ManagerToolAutoRun(Engine()->IsSilent(), scene_));
}

int MainDialog::InstallFirefoxRootCert() { return ::InstallFirefoxRootCert(); }

// ---------------------------------------------------------------------------
// The worker and the callback

DWORD MainDialog::InstallWorkerThread(void* dialog) {
    return static_cast<MainDialog*>(dialog)->RunWorker();
}

DWORD MainDialog::RunWorker() {
    SetupEngine* engine = Engine();
    const bool install = IsInstallMode();
    HWND window = GetHwnd();
    TaggedValueBag bag(kBagCapacity);

    if (!install) {
        RemoveProviderCertificates(ScriptText(L"CSP"));
    } else {
        if (CheckBrowsersHoldingModules(engine->IsSilent()) == RESULT_USER_DECLINED) {
            CurrentRunState.store(RUN_STATE_IDLE);
            SetWindowTextW(window, ScriptText(L"IDS_MAIN_UI_INSTALL_TITLE"));
            SetItemText(IDC_MESSAGE, ScriptText(L"IDS_WELCOME_INSTALL"));
            ShowItem(IDC_INSTALL, true);
            EnableItem(IDC_INSTALL, true);
            ShowItem(IDC_CANCEL, true);
            EnableItem(IDC_CANCEL, true);
            EnableItem(IDC_UNINSTALL, false);
            ShowItem(IDC_UNINSTALL, false);
            EnableItem(IDC_FINISH, false);
            ShowItem(IDC_FINISH, false);
            return 0;
        }
        if (!CheckInstalledVersion()) {
            PostMessageW(window, WM_QUIT, 0, 0);
            return DWORD(-1);
        }
        // An autorun entry of the manager tool that an earlier install left.
        std::wstring expected = L"\"";
        expected += ScriptText(L"InstallDir").Get();
        expected += L"\\";
        expected += ScriptText(L"ManagerTool").Get();
        expected += L"\" /RunMode AutoRun";
        HKEY key = nullptr;
        if (RegOpenKeyW(HKEY_LOCAL_MACHINE, kRunKey, &key) != ERROR_SUCCESS) {
            PostMessageW(window, WM_QUIT, 0, 0);
            return DWORD(-1);
        }
        UniqueRegKey runKey(key);
        wchar_t value[260] = {};
        DWORD bytes = sizeof value - sizeof(wchar_t);
        DWORD type = 0;
        if (RegQueryValueExW(key, kRunValue, nullptr, &type, reinterpret_cast<BYTE*>(value),
                             &bytes) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ) && expected == value) {
            RegDeleteValueW(key, kRunValue);
        }
    }

    const uint32_t address = uint32_t(reinterpret_cast<uintptr_t>(this));
    bag.SetU32(BAG_TAG_DIALOG, address);
    const int result = engine->RunActionGroup(OnActionProgress, &bag);

    if (CancelRequestedFlag.load()) {
        PostMessageW(window, WM_QUIT, 0, 0);
        CurrentRunState.store(RUN_STATE_DONE);
        return DWORD(-1);
    }
    ShowItem(install ? IDC_INSTALL : IDC_UNINSTALL, false);
    if (install && result == 1) {
        SetupApp* app = GetSetupApp();
        WriteInstallCode(ScriptText(L"ProductCode"), app ? app->GetInstallCode() : L"0");
        NotifyAssocChanged();
        ApplyTrustedZoneSettings();
    }
    NotifyAssocChangedNoWait();
    ShowItem(IDC_CANCEL, false);
    ShowItem(IDC_FINISH, true);
    EnableItem(IDC_FINISH, true);
    const wchar_t* key = install ? (result ? L"IDS_INSTALL_OK" : L"IDS_INSTALL_FAILED")
                                 : (result ? L"IDS_UNINSTALL_OK" : L"IDS_UNINSTALL_FAILED");
    SetItemText(IDC_MESSAGE, ScriptText(key));
    if (engine->IsSilent()) {
        engine->RunFinishGroup();
        engine->Cleanup();
        PostMessageW(window, WM_QUIT, 0, 0);
    }
    CurrentRunState.store(RUN_STATE_DONE);
    return DWORD(result);
}

int32_t MainDialog::OnActionProgress(ActionProgress* record, void* bag) {
    if (CancelRequestedFlag.load()) return CALLBACK_STOP;
    uint32_t address = 0;
    uint32_t length = sizeof address;
    if (!record) return CALLBACK_STOP;
    if (!bag ||
        static_cast<TaggedValueBag*>(bag)->Get(BAG_TAG_DIALOG, &address, &length) != RESULT_OK ||
        length != sizeof address || address == 0) {
        // Without the dialog the run cannot be shown or judged: it stops.
        MessageBoxW(nullptr, L"Ptr is NULL", record->elementName.GetWide(), MB_ICONERROR);
        return CALLBACK_STOP;
    }
    return reinterpret_cast<MainDialog*>(uintptr_t(address))->Progress(record);
}

int32_t MainDialog::Progress(ActionProgress* record) {
    progress_.Show();
    if (ActionProgressClaimFirefoxStep(*record, &firefoxStepDone_)) InstallFirefoxRootCert();
    const ProgressUpdate update =
        ComputeProgressUpdate(record->index, record->total, record->executed);
    if (update.setPosition) progress_.SetPos(update.position);
    return ActionFailurePolicy(record->elementName.GetAnsi(), record->result);
}

// ---------------------------------------------------------------------------
// The application

SetupApp* GetSetupApp() { return dynamic_cast<SetupApp*>(UiApp::Current()); }

BOOL SetupApp::InitInstance() {
    LibInitialize();
    if (!IsUserAdmin()) {
        LanguageIndex language = LanguageIndex(255);
        SysGetLanguageIndex(&language);
        UiMessageBox(AppNotAdminText(language), MB_OK);
        return FALSE;
    }
    ParseInstallCode();
    SetupEngine* engine = SetupEngine::Instance();
    int32_t relaunched = 0;
    if (!engine || !engine->ParseCommandLine(&relaunched)) {
        MessageBoxW(nullptr, L"HandleCmdLine Fail", L"", MB_TOPMOST | MB_ICONERROR);
        return FALSE;
    }
    if (relaunched) return FALSE;
    const SetupMode mode = engine->GetMode();
    LanguageIndex language = LanguageIndex(255);
    if ((mode == SETUP_MODE_INSTALL || mode == SETUP_MODE_REPAIR || mode == SETUP_MODE_UPGRADE) &&
        IsFirefoxOrChromeRunning()) {
        SysGetLanguageIndex(&language);
        const wchar_t* text = nullptr;
        const wchar_t* caption = nullptr;
        if (AppBrowserRunningText(language, &text, &caption)) {
            MessageBoxW(nullptr, text, caption, MB_TOPMOST | MB_ICONERROR);
        }
        LibUninitialize();
        return FALSE;
    }
    LaunchScene scene = SCENE_NORMAL;
    ParseScene(&scene);
    // The dialog's fatal-error text follows the program's language.
    if (SysGetLanguageIndex(&language) != RESULT_OK) language = LanguageIndex(1);
    {
        MainDialog dialog(language, scene, nullptr);
        mainWindow = nullptr;
        dialog.DoModal();
        mainWindow = nullptr;
        // The worker may still be finishing after WM_QUIT; the package folder
        // goes only once it has ended.
        dialog.WaitForWorker();
    }
    SHChangeNotify(SHCNE_ASSOCCHANGED, 0x2000, nullptr, nullptr);
    LibUninitialize();
    return FALSE;
}

void SetupApp::ParseInstallCode() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    AppParseInstallCode(args ? count : 0, args, installCode_);
    if (args) LocalFree(args);
}

int SetupApp::ParseScene(LaunchScene* scene) {
    *scene = AppParseScene(GetRawArguments());
    return 1;
}
