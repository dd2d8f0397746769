#include "installer/app/ui_framework.h"

#include <cstdarg>
#include <cwchar>

namespace {

UiApp* g_app = nullptr;

} // namespace

void UiText::Format(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int needed = _vscwprintf(format, copy);
    va_end(copy);
    if (needed < 0) {
        text_.clear();
    } else {
        text_.assign(static_cast<size_t>(needed) + 1, L'\0');
        _vsnwprintf(&text_[0], text_.size(), format, args);
        text_.resize(static_cast<size_t>(needed));
    }
    va_end(args);
}

UiText UiText::FromWindow(HWND window) {
    UiText result;
    if (!window) return result;
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return result;
    result.text_.assign(static_cast<size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, &result.text_[0], length + 1);
    result.text_.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return result;
}

const wchar_t* UiSkipProgramName(const wchar_t* commandLine) {
    if (!commandLine) return L"";
    const wchar_t* p = commandLine;
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"')
            ++p;
        if (*p == L'"') ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t')
            ++p;
    }
    while (*p == L' ' || *p == L'\t')
        ++p;
    return p;
}

UiApp::UiApp() { g_app = this; }

UiApp::~UiApp() {
    if (g_app == this) g_app = nullptr;
}

UiApp* UiApp::Current() { return g_app; }

void UiApp::SetRawArgumentsForTest(const wchar_t* arguments) {
    arguments_ = arguments ? arguments : L"";
}

int UiApp::Run(HINSTANCE instance) {
    instance_ = instance;
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        const wchar_t* name = wcsrchr(path, L'\\');
        name = name ? name + 1 : path;
        wcsncpy(appName_, name, MAX_PATH - 1);
        wchar_t* dot = wcsrchr(appName_, L'.');
        if (dot) *dot = L'\0';
    }
    arguments_ = UiSkipProgramName(GetCommandLineW());
    InitInstance();
    return 0;
}

int UiMessageBox(const wchar_t* text, UINT type) {
    UiApp* app = UiApp::Current();
    HWND owner = app ? app->mainWindow : nullptr;
    if (owner && !IsWindow(owner)) owner = nullptr;
    return MessageBoxW(owner, text, app ? app->GetAppName() : L"", type);
}

UiDialog::UiDialog(uint32_t templateId, HWND parent) : templateId_(templateId), parent_(parent) {}

UiDialog::~UiDialog() {
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

INT_PTR UiDialog::DoModal() {
    UiApp* app = UiApp::Current();
    HINSTANCE instance = app ? app->GetInstance() : GetModuleHandleW(nullptr);
    ended_ = false;
    result_ = -1;
    const bool parentEnabled = parent_ && IsWindowEnabled(parent_);
    if (parentEnabled) EnableWindow(parent_, FALSE);
    HWND window = CreateDialogParamW(instance, MAKEINTRESOURCEW(templateId_), parent_, DialogProc,
                                     reinterpret_cast<LPARAM>(this));
    if (window && !ended_ && ShowAfterInit()) ShowWindow(window, SW_SHOWNORMAL);
    MSG message;
    while (window && !ended_) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) break; // WM_QUIT: the run ends here
        if (PreTranslateMessage(&message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (parentEnabled) EnableWindow(parent_, TRUE);
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    return result_;
}

void UiDialog::EndDialog(INT_PTR result) {
    result_ = result;
    ended_ = true;
    // Wakes the loop when the call came from a handler outside it.
    if (hwnd_) PostMessageW(hwnd_, WM_NULL, 0, 0);
}

BOOL UiDialog::PreTranslateMessage(MSG* message) {
    return hwnd_ && IsDialogMessageW(hwnd_, message) ? TRUE : FALSE;
}

INT_PTR UiDialog::OnMessage(UINT, WPARAM, LPARAM, bool* handled) {
    *handled = false;
    return 0;
}

void UiDialog::OnCommand(int id, int) {
    if (id == IDOK) OnOK();
    if (id == IDCANCEL) OnCancel();
}

INT_PTR CALLBACK UiDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    UiDialog* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<UiDialog*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->hwnd_ = window;
        return self->OnInitDialog();
    }
    self = reinterpret_cast<UiDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    if (!self) return FALSE;
    bool handled = true;
    INT_PTR answer = self->OnMessage(message, wParam, lParam, &handled);
    if (handled) {
        // These few answer through the procedure's return value, not through
        // DWLP_MSGRESULT.
        switch (message) {
        case WM_QUERYDRAGICON:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
            return answer;
        default:
            SetWindowLongPtrW(window, DWLP_MSGRESULT, answer);
            return TRUE;
        }
    }
    switch (message) {
    case WM_COMMAND:
        self->OnCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_CLOSE:
        self->OnCancel();
        return TRUE;
    case WM_DESTROY:
        self->OnDestroy();
        return FALSE;
    case WM_NCDESTROY:
        SetWindowLongPtrW(window, DWLP_USER, 0);
        self->hwnd_ = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

namespace {

struct ThreadStart {
    UiThread::Function function;
    void* argument;
};

DWORD WINAPI ThreadEntry(void* raw) {
    ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    return start.function(start.argument);
}

} // namespace

bool UiThread::Start(Function function, void* argument) {
    if (!function) return false;
    if (handle_.IsValid()) {
        // A thread that has posted its last message may not have returned
        // yet: it is given a moment before the start is refused.
        if (WaitForSingleObject(handle_.Get(), 2000) != WAIT_OBJECT_0) return false;
        handle_.Reset();
    }
    ThreadStart* start = new ThreadStart{function, argument};
    HANDLE thread = CreateThread(nullptr, 0, ThreadEntry, start, 0, nullptr);
    if (!thread) {
        delete start;
        return false;
    }
    handle_.Reset(thread);
    return true;
}

void UiThread::Wait() {
    if (handle_.IsValid()) WaitForSingleObject(handle_.Get(), INFINITE);
}

DWORD UiThread::GetExitCode() const {
    DWORD code = STILL_ACTIVE;
    if (handle_.IsValid()) GetExitCodeThread(handle_.Get(), &code);
    return code;
}
