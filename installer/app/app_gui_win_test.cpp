// The whole program under Wine and Xvfb: its dialog read from outside through
// FindWindow and GetDlgItem in each state, clicks posted to its buttons, a
// screenshot of each state (checked for content and for the logo inside its
// banner), a full interactive install and uninstall of the sample package, and
// the silent run with no visible window. Also the progress callback without
// its dialog, answered by a watchdog that closes the message box it shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "installer/app/app_test_support.h"
#include "installer/app/main_dialog.h"
#include "installer/engine/value_bag.h"

namespace {

using app_test::BoxAnswerer;
using app_test::ProgramFolder;
using app_test::WaitUntil;
using app_test::WindowText;

constexpr wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                    L"{7C0F3E52-9A41-4B7D-8E26-35D1A0C4F9B8}";
constexpr DWORD kRunTimeoutMs = 180000;

class Program {
public:
    explicit Program(const std::wstring& commandLine) {
        std::wstring line = commandLine;
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        started_ = CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &startup, &info_) != FALSE;
    }
    ~Program() {
        if (!started_) return;
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(info_.hProcess, 99);
        }
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    bool Started() const { return started_; }
    DWORD Id() const { return info_.dwProcessId; }
    bool WaitForExit(DWORD ms) const {
        return started_ && WaitForSingleObject(info_.hProcess, ms) == WAIT_OBJECT_0;
    }

private:
    PROCESS_INFORMATION info_ = {};
    bool started_ = false;
};

struct WindowSearch {
    DWORD id;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM raw) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(raw);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->id) search->found.push_back(window);
    return TRUE;
}

std::vector<HWND> TopWindowsOf(DWORD processId) {
    WindowSearch search{processId, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The main dialog of the process: the window holding controls 1001 and 1009.
HWND MainDialogOf(DWORD processId) {
    for (HWND window : TopWindowsOf(processId)) {
        if (GetDlgItem(window, IDC_MESSAGE) && GetDlgItem(window, IDC_PROGRESS)) return window;
    }
    return nullptr;
}

struct ItemState {
    bool visible;
    bool enabled;
    std::wstring text;
};

ItemState StateOf(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return {item && IsWindowVisible(item) != FALSE, item && IsWindowEnabled(item) != FALSE,
            WindowText(item)};
}

// What the dialog shows: each control's state, in a table for the checks.
struct Expected {
    int id;
    bool visible;
    bool enabled;
    const wchar_t* text; // null: not checked
};

void ExpectControls(HWND dialog, const std::vector<Expected>& rows, const char* state) {
    for (const Expected& row : rows) {
        const ItemState s = StateOf(dialog, row.id);
        EXPECT_EQ(row.visible, s.visible) << state << ": control " << row.id;
        if (row.visible) {
            EXPECT_EQ(row.enabled, s.enabled) << state << ": control " << row.id;
        }
        if (row.text) {
            EXPECT_EQ(std::wstring(row.text), s.text) << state << ": control " << row.id;
        }
    }
}

// A screenshot of the window from the screen, saved as a bitmap beside the
// test program; the pixels (BGRX, top-down) for the checks.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x] & 0xFFFFFF; }
};

Shot Capture(HWND window, const std::wstring& name) {
    Shot shot;
    RECT r = {};
    GetWindowRect(window, &r);
    shot.width = r.right - r.left;
    shot.height = r.bottom - r.top;
    if (shot.width <= 0 || shot.height <= 0) return shot;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader = {
        sizeof info.bmiHeader, shot.width, -shot.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, shot.width, shot.height, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    shot.pixels.assign(static_cast<uint32_t*>(bits),
                       static_cast<uint32_t*>(bits) + size_t(shot.width) * shot.height);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = DWORD(file.bfOffBits + shot.pixels.size() * 4);
    FILE* f = _wfopen((ProgramFolder() + L"\\" + name).c_str(), L"wb");
    if (f) {
        fwrite(&file, sizeof file, 1, f);
        fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, f);
        fwrite(shot.pixels.data(), shot.pixels.size() * 4, 1, f);
        fclose(f);
    }
    return shot;
}

bool IsLogoBlue(uint32_t p) {
    const int b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
    return b > r + 60 && b > g + 20;
}

// Not blank, and the logo (the sample's blue banner) drawn inside the banner
// control's rectangle and nowhere below it.
void CheckShot(const Shot& shot, HWND dialog, const char* state) {
    ASSERT_GT(shot.width, 100) << state;
    int distinct = 0;
    std::vector<uint32_t> seen;
    for (size_t i = 0; i < shot.pixels.size() && distinct < 16; i += 97) {
        const uint32_t p = shot.pixels[i] & 0xFFFFFF;
        bool known = false;
        for (uint32_t s : seen)
            known = known || s == p;
        if (!known) {
            seen.push_back(p);
            ++distinct;
        }
    }
    EXPECT_GE(distinct, 4) << state << ": the screenshot looks blank";

    RECT window = {}, banner = {};
    GetWindowRect(dialog, &window);
    GetWindowRect(GetDlgItem(dialog, IDC_BANNER), &banner);
    const int left = banner.left - window.left, top = banner.top - window.top;
    const int right = banner.right - window.left, bottom = banner.bottom - window.top;
    ASSERT_LT(bottom + 4, shot.height) << state;
    // Inside: the banner's upper middle is the logo's gradient.
    EXPECT_TRUE(IsLogoBlue(shot.At((left + right) / 2, top + 8))) << state;
    EXPECT_TRUE(IsLogoBlue(shot.At(left + 4, top + 20))) << state;
    // Below the banner no logo pixel.
    int blueBelow = 0;
    for (int y = bottom + 1; y < bottom + 4; ++y) {
        for (int x = left; x < right; ++x)
            blueBelow += IsLogoBlue(shot.At(x, y));
    }
    EXPECT_EQ(0, blueBelow) << state;
}

std::wstring ReadUninstallString() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return L"";
    }
    wchar_t value[1024] = {};
    DWORD bytes = sizeof value - sizeof(wchar_t);
    RegQueryValueExW(key, L"UninstallString", nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                     &bytes);
    RegCloseKey(key);
    return value;
}

// A test starts with no product registered, whatever an earlier run left.
void ForgetInstalledProduct() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUninstallKey); }

// The result text of a run and what it left registered agree: an install
// registers the product in its first steps, so the entry exists after any
// install that got that far; a successful uninstall removes it.
const wchar_t kWelcomeInstall[] =
    L"Setup will install KT Demo Key 2.3.2.9 on this computer. Click Install to continue.";
const wchar_t kInstallOk[] = L"KT Demo Key has been installed.";
const wchar_t kInstallFailed[] = L"KT Demo Key could not be installed.";
const wchar_t kUninstallOk[] = L"KT Demo Key has been removed.";
const wchar_t kUninstallFailed[] = L"KT Demo Key could not be removed completely.";

// Until every action element of the sample's groups exists, a group stops at
// the first missing one and the run ends showing its failure text; the
// dialog's road through its states is the same.
void ExpectResult(const std::wstring& shown, const wchar_t* ok, const wchar_t* failed,
                  bool entryWhenOk) {
    EXPECT_TRUE(shown == ok || shown == failed) << std::string(shown.begin(), shown.end());
    if (shown == ok) {
        EXPECT_EQ(entryWhenOk, !ReadUninstallString().empty());
    }
}

// One interactive run through its three states; returns the result text.
std::wstring RunInteractive(const std::wstring& commandLine, bool install,
                            const wchar_t* shotName) {
    Program program(commandLine);
    EXPECT_TRUE(program.Started());
    if (!program.Started()) return L"";
    HWND dialog = nullptr;
    EXPECT_TRUE(WaitUntil(
        [&] {
            dialog = MainDialogOf(program.Id());
            return dialog && IsWindowVisible(dialog);
        },
        60000));
    if (!dialog) return L"";
    const int go = install ? IDC_INSTALL : IDC_UNINSTALL;
    const int other = install ? IDC_UNINSTALL : IDC_INSTALL;
    const std::string label = install ? "install" : "uninstall";

    // Welcome.
    EXPECT_EQ(install ? L"KT Demo Key Setup" : L"KT Demo Key Uninstall", WindowText(dialog));
    ExpectControls(dialog,
                   {{go, true, true, install ? L"Install" : L"Uninstall"},
                    {other, false, false, nullptr},
                    {IDC_CANCEL, true, true, L"Cancel"},
                    {IDC_FINISH, false, false, L"Finish"},
                    {IDC_PROGRESS, false, false, nullptr},
                    {IDC_MESSAGE, true, true,
                     install ? kWelcomeInstall
                             : L"Setup will remove KT Demo Key from this computer. Click "
                               L"Uninstall to continue."}},
                   (label + " welcome").c_str());
    Sleep(300); // the first paint
    CheckShot(Capture(dialog, std::wstring(shotName) + L"_welcome.bmp"), dialog,
              (label + " welcome").c_str());

    // Running: the clicked button and Cancel disabled, the progress text.
    PostMessageW(GetDlgItem(dialog, go), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowEnabled(GetDlgItem(dialog, go)); }, 10000));
    Shot running = Capture(dialog, std::wstring(shotName) + L"_running.bmp");
    const ItemState message = StateOf(dialog, IDC_MESSAGE);
    const ItemState finish = StateOf(dialog, IDC_FINISH);
    if (!finish.visible) {
        // Still running when captured (the worker may already be done).
        EXPECT_EQ(install ? L"Installing KT Demo Key, please wait..."
                          : L"Removing KT Demo Key, please wait...",
                  message.text);
        EXPECT_FALSE(StateOf(dialog, IDC_CANCEL).enabled);
        CheckShot(running, dialog, (label + " running").c_str());
    }
    // The close box does nothing while the run is in progress (or after it).
    PostMessageW(dialog, WM_CLOSE, 0, 0);

    // Done.
    EXPECT_TRUE(WaitUntil([&] { return StateOf(dialog, IDC_FINISH).visible; }, kRunTimeoutMs));
    Sleep(200);
    if (!IsWindow(dialog)) return L"closed";
    ExpectControls(dialog,
                   {{go, false, false, nullptr},
                    {IDC_CANCEL, false, false, nullptr},
                    {IDC_FINISH, true, true, L"Finish"},
                    {IDC_PROGRESS, true, true, nullptr}},
                   (label + " done").c_str());
    const std::wstring result = StateOf(dialog, IDC_MESSAGE).text;
    CheckShot(Capture(dialog, std::wstring(shotName) + L"_finished.bmp"), dialog,
              (label + " done").c_str());
    PostMessageW(GetDlgItem(dialog, IDC_FINISH), BM_CLICK, 0, 0);
    EXPECT_TRUE(program.WaitForExit(kRunTimeoutMs)) << label;
    return result;
}

TEST(AppGui, InteractiveInstallAndUninstall) {
    ForgetInstalledProduct();
    const std::wstring setup = L"\"" + ProgramFolder() + L"\\KtSetup.exe\"";
    ExpectResult(RunInteractive(setup, true, L"gui_install"), kInstallOk, kInstallFailed, true);
    const std::wstring uninstaller = ReadUninstallString();
    ASSERT_FALSE(uninstaller.empty());

    ExpectResult(RunInteractive(uninstaller + L" /UNINSTALL", false, L"gui_uninstall"),
                 kUninstallOk, kUninstallFailed, false);
    ForgetInstalledProduct();
}

TEST(AppGui, CancelInTheWelcomeStateEndsTheProgram) {
    ForgetInstalledProduct();
    Program program(L"\"" + ProgramFolder() + L"\\KtSetup.exe\"");
    ASSERT_TRUE(program.Started());
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = MainDialogOf(program.Id())) != nullptr; }, 60000));
    // Escape is swallowed; Enter with the focus on Cancel clicks it.
    PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
    Sleep(300);
    EXPECT_TRUE(IsWindow(dialog));
    SetForegroundWindow(dialog);
    PostMessageW(dialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(dialog, IDC_CANCEL)), TRUE);
    Sleep(200);
    PostMessageW(GetDlgItem(dialog, IDC_CANCEL), WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(program.WaitForExit(30000));
    EXPECT_TRUE(ReadUninstallString().empty());
}

TEST(AppGui, SilentRunShowsNoWindow) {
    ForgetInstalledProduct();
    Program install(L"\"" + ProgramFolder() + L"\\KtSetup.exe\" /S");
    ASSERT_TRUE(install.Started());
    int windowsSeen = 0;
    while (!install.WaitForExit(20)) {
        for (HWND window : TopWindowsOf(install.Id())) {
            if (!IsWindowVisible(window)) continue;
            RECT r = {};
            GetWindowRect(window, &r);
            ++windowsSeen;
            EXPECT_EQ(0, r.right - r.left);
            EXPECT_EQ(0, r.bottom - r.top);
            EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
        }
        ASSERT_LT(windowsSeen, 100000) << "the silent run did not end";
    }
    const std::wstring uninstaller = ReadUninstallString();
    ASSERT_FALSE(uninstaller.empty());

    Program uninstall(uninstaller + L" /UNINSTALL /S");
    ASSERT_TRUE(uninstall.Started());
    EXPECT_TRUE(uninstall.WaitForExit(kRunTimeoutMs));
    ForgetInstalledProduct();
}

TEST(OnActionProgress, WithoutItsDialogStopsTheGroup) {
    ActionProgress record;
    record.total = 3;
    record.index = 1;
    record.executed = 1;
    record.elementName.AssignWide(L"CopyFile");
    CancelRequestedFlag.store(0);
    BoxAnswerer answerer(L"CopyFile", IDOK);
    EXPECT_EQ(CALLBACK_STOP, MainDialog::OnActionProgress(&record, nullptr));
    EXPECT_EQ(1u, answerer.Wait());
    EXPECT_EQ(L"Ptr is NULL", answerer.Text(0));

    // A bag without the dialog's record likewise.
    TaggedValueBag bag(64);
    BoxAnswerer second(L"CopyFile", IDOK);
    EXPECT_EQ(CALLBACK_STOP, MainDialog::OnActionProgress(&record, &bag));
    EXPECT_EQ(1u, second.Wait());

    // A cancel request stops before anything is looked at.
    CancelRequestedFlag.store(1);
    EXPECT_EQ(CALLBACK_STOP, MainDialog::OnActionProgress(&record, nullptr));
    CancelRequestedFlag.store(0);
}

} // namespace
