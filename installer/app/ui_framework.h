// The small window layer the setup program's dialogs are built on: an
// application object whose InitInstance runs the program, modal dialogs from
// resource templates with a message hook of their own and a modal loop that
// lets the dialog see each message first, a growable text, the progress bar,
// a thread starter that keeps the thread's handle, and the message box whose
// caption is the application's name.
//
// One application object exists per process (UiApp::Current). The dialogs and
// their windows belong to the thread that created them; other threads may
// send them messages (texts, visibility, the progress bar), which that thread
// handles while it runs the modal loop. Windows only.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <string>

#include "common/base/win_handles.h"

// A UTF-16 text that grows as needed.
class UiText {
public:
    UiText() = default;
    UiText(const wchar_t* text) : text_(text ? text : L"") {} // NOLINT: implicit like a literal
    const wchar_t* Get() const { return text_.c_str(); }
    operator const wchar_t*() const { return text_.c_str(); } // NOLINT
    bool IsEmpty() const { return text_.empty(); }
    uint32_t GetLength() const { return static_cast<uint32_t>(text_.size()); }
    UiText& operator=(const wchar_t* text) {
        text_ = text ? text : L"";
        return *this;
    }
    UiText& operator+=(const wchar_t* text) {
        if (text) text_ += text;
        return *this;
    }
    // Replaces the text with the printf-style result (no length limit).
    void Format(const wchar_t* format, ...);
    // The text of a window (empty when it has none or the handle is null).
    static UiText FromWindow(HWND window);

private:
    std::wstring text_;
};

class UiApp {
public:
    UiApp();
    virtual ~UiApp();
    UiApp(const UiApp&) = delete;
    UiApp& operator=(const UiApp&) = delete;

    // The program's work; its result does not matter beyond ending the
    // program (the framework's convention: FALSE ends it).
    virtual BOOL InitInstance() = 0;
    // Called by the entry point: records the instance and the name, runs
    // InitInstance, and returns the exit code (0).
    int Run(HINSTANCE instance);

    static UiApp* Current();
    HINSTANCE GetInstance() const { return instance_; }
    // The program file's name without its folder and extension.
    const wchar_t* GetAppName() const { return appName_; }
    // The part of the command line after the program name.
    const wchar_t* GetRawArguments() const { return arguments_.c_str(); }
    void SetRawArgumentsForTest(const wchar_t* arguments);
    HWND mainWindow = nullptr;

private:
    HINSTANCE instance_ = nullptr;
    wchar_t appName_[MAX_PATH] = {};
    std::wstring arguments_;
};

// MessageBoxW owned by the application's main window when it has one, with
// the application's name as the caption.
int UiMessageBox(const wchar_t* text, UINT type);

// The arguments of a command line after the program name (quoted or not).
const wchar_t* UiSkipProgramName(const wchar_t* commandLine);

// A dialog from a resource template of the program, run modally.
class UiDialog {
public:
    UiDialog(uint32_t templateId, HWND parent);
    virtual ~UiDialog();
    UiDialog(const UiDialog&) = delete;
    UiDialog& operator=(const UiDialog&) = delete;

    // Creates the dialog, disables the parent, and runs the loop until the
    // dialog ends (EndDialog) or WM_QUIT arrives (then -1). The window is
    // destroyed before the result returns.
    INT_PTR DoModal();
    // Ends the modal loop with result; the window goes when DoModal returns.
    void EndDialog(INT_PTR result);

    HWND GetHwnd() const { return hwnd_; }
    HWND GetItem(int id) const { return GetDlgItem(hwnd_, id); }
    void SetItemText(int id, const wchar_t* text) { SetDlgItemTextW(hwnd_, id, text); }
    void ShowItem(int id, bool show) { ShowWindow(GetItem(id), show ? SW_SHOW : SW_HIDE); }
    void EnableItem(int id, bool enable) { EnableWindow(GetItem(id), enable ? TRUE : FALSE); }

protected:
    // TRUE lets the system set the focus.
    virtual BOOL OnInitDialog() { return TRUE; }
    // Sees every message of the loop before it is dispatched; TRUE when it
    // was handled. The default gives the dialog's keyboard handling.
    virtual BOOL PreTranslateMessage(MSG* message);
    // The dialog's own handling; *handled false passes the message to the
    // default handling.
    virtual INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
    // WM_COMMAND from the controls (default: IDOK and IDCANCEL end the dialog).
    virtual void OnCommand(int id, int code);
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // Called while the window is being destroyed.
    virtual void OnDestroy() {}
    // Whether the loop shows the window after OnInitDialog.
    virtual bool ShowAfterInit() const { return true; }

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    uint32_t templateId_;
    HWND parent_;
    HWND hwnd_ = nullptr;
    bool ended_ = false;
    INT_PTR result_ = -1;
};

// The progress bar control of a dialog.
class UiProgress {
public:
    void Attach(HWND control) { control_ = control; }
    HWND Get() const { return control_; }
    void SetRange(int low, int high) {
        SendMessageW(control_, PBM_SETRANGE, 0, MAKELPARAM(low, high));
    }
    void SetPos(int position) { SendMessageW(control_, PBM_SETPOS, position, 0); }
    void Show() { ShowWindow(control_, SW_SHOW); }

private:
    HWND control_ = nullptr;
};

// A thread whose handle stays with the starter, so it can be waited for.
class UiThread {
public:
    typedef DWORD (*Function)(void* argument);
    // false when the thread could not start (or one is held still running).
    bool Start(Function function, void* argument);
    // Waits for the thread to end (at once when none was started).
    void Wait();
    bool IsStarted() const { return handle_.IsValid(); }
    // The exit code of an ended thread; STILL_ACTIVE while it runs.
    DWORD GetExitCode() const;

private:
    UniqueHandle handle_;
};
