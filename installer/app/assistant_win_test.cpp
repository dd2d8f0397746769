// The banking assistant's support: the late-bound client against a stand-in
// control of the tests' own (registered by the client's fallback from the
// system folder), MainDialog::OfferAssistant called directly with its
// questions answered by a watchdog, the downloader against a local HTTPS
// server (its certificate trusted in the prefix for the test), and the
// signature check of a signed and an unsigned program.
#include "installer/app/assistant.h"

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "installer/app/app_test_support.h"
#include "installer/app/main_dialog.h"

namespace {

using app_test::BoxAnswerer;
using app_test::ProgramFolder;

constexpr wchar_t kTestKey[] = L"Software\\KtTest\\Assistant";

std::wstring SystemPath(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\" + name;
}

void SetNumber(const wchar_t* name, DWORD value) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kTestKey, name, REG_DWORD, &value, sizeof value);
}

std::wstring LastRun() {
    wchar_t text[64] = {};
    DWORD size = sizeof text;
    RegGetValueW(HKEY_CURRENT_USER, kTestKey, L"LastRun", RRF_RT_REG_SZ, nullptr, text, &size);
    return text;
}

// The stand-in control as the assistant's library in the system folder, not
// registered; removed with its registration afterwards.
class InstalledStandIn {
public:
    InstalledStandIn() : path_(SystemPath(kAssistantLibrary)) {
        Remove();
        CopyFileW((ProgramFolder() + L"\\kt_test_assistant.dll").c_str(), path_.c_str(), FALSE);
    }
    ~InstalledStandIn() { Remove(); }
    // What this class (or an earlier run of the tests that did not end) put
    // into the prefix.
    static void Remove() {
        std::wstring key = std::wstring(L"CLSID\\") + kAssistantClassIdText;
        RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
        DeleteFileW(SystemPath(kAssistantLibrary).c_str());
    }

private:
    std::wstring path_;
};

TEST(AssistantComClient, RegistersTheLibraryFromTheSystemFolderAndCallsItsMethods) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    InstalledStandIn::Remove();
    {
        AssistantComClient absent;
        EXPECT_EQ(0, absent.Connect(kAssistantLibrary)) << "nothing installed yet";
        int32_t state = -1;
        EXPECT_EQ(1, absent.IsInstalled(&state));
        EXPECT_EQ(1, absent.Connect(L"..\\VeltaAssistComm.dll") + 1) << "paths are refused";
    }
    {
        // A registration naming the library without a path is not followed:
        // COM would find the copy beside this program through the search order.
        const std::wstring keyPath = std::wstring(L"SOFTWARE\\Classes\\CLSID\\") +
                                     kAssistantClassIdText + L"\\InprocServer32";
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0,
                                  KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr));
        const wchar_t bare[] = L"kt_test_assistant.dll";
        const wchar_t model[] = L"Apartment";
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(bare), sizeof bare);
        RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model),
                       sizeof model);
        RegCloseKey(key);
        AssistantComClient bareName;
        EXPECT_EQ(0, bareName.Connect(kAssistantLibrary)) << "a registered bare name was loaded";
        InstalledStandIn::Remove();
    }
    InstalledStandIn standIn;
    AssistantComClient client;
    ASSERT_EQ(1, client.Connect(kAssistantLibrary));
    int32_t state = -1;
    SetNumber(L"State", 3);
    EXPECT_EQ(0, client.IsInstalled(&state));
    EXPECT_EQ(3, state);

    wchar_t text[16];
    wmemset(text, L'#', 16);
    EXPECT_EQ(0, client.GetAssistantVersion(text, 16));
    EXPECT_STREQ(L"1.2.3", text);
    EXPECT_EQ(0, client.GetVersion(text, 16));
    EXPECT_STREQ(L"4.5.6", text);
    // A result longer than the caller's buffer fails and leaves it empty.
    SetNumber(L"Length", 16);
    EXPECT_EQ(1, client.GetVersion(text, 16));
    EXPECT_STREQ(L"", text);
    SetNumber(L"Length", 15);
    EXPECT_EQ(0, client.GetVersion(text, 16));
    EXPECT_EQ(15u, wcslen(text));

    int32_t result = 0;
    EXPECT_EQ(0, client.Run(L"Run", &result));
    EXPECT_EQ(7, result);
    EXPECT_EQ(L"Run", LastRun());
    client.Disconnect();
    CoUninitialize();
}

TEST(MainDialogOfferAssistant, AsksAndRunsOrDownloadsByTheInstalledState) {
    InstalledStandIn standIn;
    MainDialog dialog(LanguageIndex(1), SCENE_NORMAL, nullptr);
    // Installed (3): the run question; Yes calls Run("Run").
    SetNumber(L"State", 3);
    {
        BoxAnswerer yes(nullptr, IDYES);
        EXPECT_EQ(TRUE, dialog.OfferAssistant());
        EXPECT_EQ(1u, yes.Wait());
    }
    EXPECT_EQ(L"Run", LastRun());
    // No to the question: nothing runs, TRUE.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kTestKey, L"LastRun");
    {
        BoxAnswerer no(nullptr, IDNO);
        EXPECT_EQ(TRUE, dialog.OfferAssistant());
        EXPECT_EQ(1u, no.Wait());
    }
    EXPECT_EQ(L"", LastRun());
    // Not installed (0): Yes to the install question, then no mirror answers
    // (the placeholder hosts): the error box, FALSE.
    SetNumber(L"State", 0);
    {
        BoxAnswerer yesThenOk(nullptr, {IDYES, IDOK});
        EXPECT_EQ(FALSE, dialog.OfferAssistant());
        EXPECT_EQ(2u, yesThenOk.Wait());
    }
}

TEST(AssistantTargetPath, IsTheTemporaryFolderAndTheUrlsFileName) {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    wchar_t out[MAX_PATH];
    ASSERT_TRUE(AssistantTargetPath(kAssistantDownloadUrls[0], out, MAX_PATH));
    EXPECT_EQ(std::wstring(temp) + L"CorvanelSetup.exe", out);
    EXPECT_FALSE(AssistantTargetPath(L"https://host/", out, MAX_PATH));
    EXPECT_FALSE(AssistantTargetPath(L"https://host/a\\..\\b.exe", out, MAX_PATH));
    EXPECT_FALSE(AssistantTargetPath(L"https://host/name.exe", out, 8)) << "does not fit";
}

TEST(ProbeMirrors, AnswersTheFirstReachableMirrorOrNone) {
    const wchar_t* port = _wgetenv(L"KT_HTTPS_PORT");
    ASSERT_NE(nullptr, port);
    const std::wstring good = std::wstring(L"https://127.0.0.1:") + port + L"/ok";
    const wchar_t* const list[] = {L"https://127.0.0.1:1/ok", good.c_str()};
    int32_t index = 7;
    EXPECT_EQ(1, ProbeMirrors(list, 2, 5000, &index));
    EXPECT_EQ(1, index) << "the first fails at once, the second answers";
    const wchar_t* const none[] = {L"https://127.0.0.1:1/ok", L"https://127.0.0.1:2/ok"};
    EXPECT_EQ(0, ProbeMirrors(none, 2, 2000, &index));
    EXPECT_EQ(-1, index);
    EXPECT_EQ(0, ProbeMirrors(nullptr, 2, 100, &index));
    EXPECT_EQ(0, ProbeMirrors(list, 0, 100, &index));
}

// The tests' certificate authority (it issued the local server's certificate
// and the signing certificate) is in the local machine's root store while the
// test program runs: kt_trust_ca puts it there before the program starts.
class TrustedServer {
public:
    TrustedServer() {
        FILE* f = _wfopen((ProgramFolder() + L"\\kt_test_ca.cer").c_str(), L"rb");
        if (!f) return;
        std::vector<BYTE> der(8192);
        der.resize(fread(der.data(), 1, der.size(), f));
        fclose(f);
        PCCERT_CONTEXT wanted =
            CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), DWORD(der.size()));
        HCERTSTORE store =
            CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
        if (wanted && store) {
            PCCERT_CONTEXT found = CertFindCertificateInStore(
                store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr);
            ok_ = found != nullptr;
            if (found) CertFreeCertificateContext(found);
        }
        if (store) CertCloseStore(store, 0);
        if (wanted) CertFreeCertificateContext(wanted);
    }
    bool Ok() const { return ok_; }

private:
    bool ok_ = false;
};

// A window of its own that collects the downloader's messages.
class Listener {
public:
    Listener() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KtDownloadListener";
        RegisterClassW(&wc);
        window_ = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~Listener() { DestroyWindow(window_); }
    HWND Get() const { return window_; }
    // Pumps messages until done or failed arrives, or the time is up.
    void PumpUntilEnd(DWORD ms) {
        const DWORD start = GetTickCount();
        MSG message;
        while (!done && !failed && GetTickCount() - start < ms) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            Sleep(5);
        }
    }
    int done = 0, failed = 0, progress = 0, lastPercent = -1;

private:
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        Listener* self = reinterpret_cast<Listener*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        if (self && m == WM_DOWNLOAD_PROGRESS) {
            ++self->progress;
            self->lastPercent = int(wp);
        }
        if (self && m == WM_DOWNLOAD_DONE) ++self->done;
        if (self && m == WM_DOWNLOAD_FAILED) ++self->failed;
        return DefWindowProcW(w, m, wp, lp);
    }
    HWND window_ = nullptr;
};

// The local server (its port from the test run) with its authority trusted.
class AssistantDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const wchar_t* port = _wgetenv(L"KT_HTTPS_PORT");
        ASSERT_NE(nullptr, port);
        ASSERT_TRUE(TrustedServer().Ok());
        // By name: the system's server-name check matches names, not addresses.
        base_ = std::wstring(L"https://localhost:") + port + L"/";
    }
    std::wstring Url(const wchar_t* path) const { return base_ + path; }

private:
    std::wstring base_;
};

TEST_F(AssistantDownloaderTest, DownloadsOrFailsByTheServersAnswer) {
    const std::wstring target = app_test::PrefixTempFolder() + L"kt_download.bin";
    struct Case {
        const wchar_t* path;
        DWORD result;
        DownloadState state;
        int64_t size; // -1: no file left
    } cases[] = {
        {L"ok", DOWNLOAD_OK, DOWNLOAD_DONE, 200 * 1024},
        {L"zero", DOWNLOAD_OK, DOWNLOAD_DONE, 0},
        {L"short", DOWNLOAD_ERR_READ, DOWNLOAD_FAILED, -1},
        {L"missing", DOWNLOAD_ERR_SEND, DOWNLOAD_FAILED, -1},
        {L"nolength", DOWNLOAD_ERR_NO_LENGTH, DOWNLOAD_FAILED, -1},
    };
    for (const Case& c : cases) {
        DeleteFileW(target.c_str());
        Listener listener;
        AssistantDownloader downloader;
        downloader.SetNotify(listener.Get(), WM_DOWNLOAD_PROGRESS, WM_DOWNLOAD_DONE,
                             WM_DOWNLOAD_FAILED, 0);
        ASSERT_EQ(1, downloader.Start(Url(c.path).c_str(), target.c_str())) << c.path;
        EXPECT_EQ(0, downloader.Start(Url(c.path).c_str(), target.c_str()))
            << c.path << ": a second start while running";
        listener.PumpUntilEnd(30000);
        downloader.WaitForEnd();
        EXPECT_EQ(c.result, downloader.GetResult()) << c.path;
        EXPECT_EQ(c.state, downloader.GetState()) << c.path;
        EXPECT_EQ(c.state == DOWNLOAD_DONE ? 1 : 0, listener.done) << c.path;
        EXPECT_EQ(c.state == DOWNLOAD_FAILED ? 1 : 0, listener.failed) << c.path;
        HANDLE file = downloader.TakeFile();
        if (c.size < 0) {
            EXPECT_EQ(INVALID_HANDLE_VALUE, file) << c.path;
            EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(target.c_str())) << c.path;
            continue;
        }
        ASSERT_NE(INVALID_HANDLE_VALUE, file) << c.path;
        LARGE_INTEGER size = {};
        GetFileSizeEx(file, &size);
        EXPECT_EQ(c.size, size.QuadPart) << c.path;
        // Others may read the file, never change or delete it while it is held.
        HANDLE writer =
            CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(INVALID_HANDLE_VALUE, writer) << c.path;
        if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
        EXPECT_FALSE(DeleteFileW(target.c_str())) << c.path;
        if (c.size > 0) {
            EXPECT_GT(listener.progress, 0) << c.path;
            EXPECT_EQ(100, listener.lastPercent) << c.path;
        }
        CloseHandle(file);
        EXPECT_TRUE(DeleteFileW(target.c_str())) << c.path;
    }
}

TEST_F(AssistantDownloaderTest, StopEndsAStalledDownloadAtOnce) {
    const std::wstring url = Url(L"stall");
    const std::wstring target = app_test::PrefixTempFolder() + L"kt_download_stall.bin";
    Listener listener;
    AssistantDownloader downloader;
    downloader.SetNotify(listener.Get(), WM_DOWNLOAD_PROGRESS, WM_DOWNLOAD_DONE, WM_DOWNLOAD_FAILED,
                         1);
    ASSERT_EQ(1, downloader.Start(url.c_str(), target.c_str()));
    // Midway: the first 64 KiB have arrived, the server now holds back.
    const DWORD start = GetTickCount();
    while (listener.progress == 0 && GetTickCount() - start < 20000) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        Sleep(5);
    }
    EXPECT_GT(listener.progress, 0);
    const DWORD stopAt = GetTickCount();
    downloader.Stop();
    EXPECT_LT(GetTickCount() - stopAt, 10000u) << "Stop waited for the stalled read";
    EXPECT_EQ(DOWNLOAD_STOPPED, downloader.GetState());
    listener.PumpUntilEnd(300);
    EXPECT_EQ(0, listener.failed) << "a stopped download shows no failure";
    EXPECT_EQ(0, listener.done);
    // The part written is deleted: at once where closing the request ends the
    // read, else (Wine) when the stalled read returns, after the server's 20 s.
    EXPECT_TRUE(app_test::WaitUntil(
        [&] { return GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES; }, 60000));
    listener.PumpUntilEnd(300);
    EXPECT_EQ(0, listener.failed) << "nor a failure later";
}

TEST(AssistantVerifyFile, AcceptsOnlyASignedProgram) {
    TrustedServer trust;
    ASSERT_TRUE(trust.Ok());
    struct Case {
        const wchar_t* file;
        bool verifies;
    } cases[] = {
        {L"kt_signed.exe", true},
        {L"kt_imports_version.exe", false},
    };
    for (const Case& c : cases) {
        const std::wstring path = ProgramFolder() + L"\\" + c.file;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file) << c.file;
        const LONG status = AssistantVerifyFile(file, path.c_str());
        EXPECT_EQ(c.verifies, status == 0) << c.file << std::hex << " status " << status;
        CloseHandle(file);
    }
}

} // namespace
