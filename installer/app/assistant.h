// Support for the bank's online-banking assistant, a separate program with a
// COM control: a late-bound client of the control, a probe for a reachable
// download mirror, a downloader on a thread of its own that reports to a
// window, the download dialog, and the signature check of the downloaded
// setup program. MainDialog::OfferAssistant ties them together.
//
// The control's class identifier and the two download hosts are build
// settings (KT_ASSISTANT_CLSID, KT_ASSISTANT_HOST1, KT_ASSISTANT_HOST2).
// Windows only.
#pragma once

#include <windows.h>

#include <oaidl.h>
#include <wininet.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/base/result.h"
#include "common/base/win_handles.h"
#include "installer/app/ui_framework.h"

// The assistant control's class (registry form), from the build setting.
extern const wchar_t kAssistantClassIdText[];
// The control's COM library.
constexpr wchar_t kAssistantLibrary[] = L"VeltaAssistComm.dll";
// The two download addresses, in the order they are tried.
extern const wchar_t* const kAssistantDownloadUrls[2];
constexpr wchar_t kAssistantUserAgent[] = L"QMH UKey Installer";

// The late-bound client. Connect answers 1 connected or 0; the calls answer 0
// on success and 1 on any failure (no object, an unknown name, a failed
// Invoke, a result of another type, or a text that does not fit the caller's
// buffer of capacity units, its NUL included; the buffer is then emptied).
class AssistantComClient {
public:
    AssistantComClient() = default;
    ~AssistantComClient() = default; // the object is kept for the process's life
    AssistantComClient(const AssistantComClient&) = delete;
    AssistantComClient& operator=(const AssistantComClient&) = delete;

    // Creates the control; when that fails, loads libraryFile (a bare file
    // name) by full path only: the path the class's registration names when
    // it is a full path, else the system folder. Its DllRegisterServer is
    // called and the creation tried again.
    int Connect(const wchar_t* libraryFile);
    int IsInstalled(int32_t* state);
    int GetAssistantVersion(wchar_t* out, uint32_t capacity);
    int GetVersion(wchar_t* out, uint32_t capacity);
    int Run(const wchar_t* text, int32_t* result);
    // Releases the object and the library (tests; the program keeps them).
    void Disconnect();

private:
    int Invoke(const wchar_t* name, VARIANT* argument, VARIANT* result);
    int InvokeText(const wchar_t* name, wchar_t* out, uint32_t capacity);

    HMODULE library_ = nullptr;
    IDispatch* object_ = nullptr;
    int32_t unused_ = 0;
};

// The same on the one global client.
int AssistantConnect(const wchar_t* libraryFile);
int AssistantIsInstalled(int32_t* state);
int AssistantGetAssistantVersion(wchar_t* out, uint32_t capacity);
int AssistantGetVersion(wchar_t* out, uint32_t capacity);
int AssistantRun(const wchar_t* text, int32_t* result);

// Probes every URL at once for up to totalMs milliseconds. 1 with *index the
// position of the first URL whose probe succeeded; 0 with *index -1 when none
// did in time (or for a null list, a count of 0 or a null index).
int ProbeMirrors(const wchar_t* const* urls, uint32_t count, uint32_t totalMs, int32_t* index);
// The probe thread's body: 0 when InternetCheckConnectionW with
// FLAG_ICC_FORCE_CONNECTION succeeds, else the system error. url is a heap
// copy the thread frees (MemFree).
DWORD WINAPI ProbeConnectionThread(void* url);

enum DownloadState : int32_t {
    DOWNLOAD_IDLE = 0,
    DOWNLOAD_RUNNING = 1,
    DOWNLOAD_DONE = 2,
    DOWNLOAD_STOPPED = 3,
    DOWNLOAD_FAILED = 4,
};

// The download thread's exit codes.
enum DownloadResult : DWORD {
    DOWNLOAD_OK = 0,
    DOWNLOAD_ERR_URL = 1,
    DOWNLOAD_ERR_OPEN = 2,
    DOWNLOAD_ERR_CONNECT = 3,
    DOWNLOAD_ERR_REQUEST = 4,
    DOWNLOAD_ERR_SEND = 5, // also an HTTP status other than 200
    DOWNLOAD_ERR_NO_LENGTH = 6,
    DOWNLOAD_ERR_CREATE_FILE = 9,
    DOWNLOAD_ERR_READ = 10,
    DOWNLOAD_ERR_WRITE = 11,
};

constexpr UINT WM_DOWNLOAD_PROGRESS = WM_USER + 2; // wParam: percent
constexpr UINT WM_DOWNLOAD_DONE = WM_USER + 3;
constexpr UINT WM_DOWNLOAD_FAILED = WM_USER + 4;

// Downloads one URL into a file on a thread of its own and posts its progress,
// its end and its failure to a window. The target file is written through a
// handle that lets others only read it; after a complete download the
// downloader keeps a read-only handle that still denies writing and deleting
// to others, so the file checked is the file started (TakeFile).
class AssistantDownloader {
public:
    AssistantDownloader() = default;
    ~AssistantDownloader(); // stops a running download
    AssistantDownloader(const AssistantDownloader&) = delete;
    AssistantDownloader& operator=(const AssistantDownloader&) = delete;

    void SetNotify(HWND window, UINT progress, UINT done, UINT failed, uint32_t step);
    // 1 started; 0 while a download runs, for a null or too long argument, or
    // when the thread cannot start (the failure is then posted).
    int Start(const wchar_t* url, const wchar_t* targetPath);
    // Requests the stop and closes the request so that a blocking call
    // returns; the state becomes DOWNLOAD_STOPPED and no message follows.
    // Waits for the thread for a short time only: a thread still held in a
    // call that the closed request did not end is left to finish on its own
    // (it then deletes what it wrote). Without a running thread it returns at
    // once.
    void Stop();
    bool IsDone() const { return job_ && job_->state.load() == DOWNLOAD_DONE; }
    DownloadState GetState() const {
        return job_ ? DownloadState(job_->state.load()) : DOWNLOAD_IDLE;
    }
    // The thread's exit code once it has ended (STILL_ACTIVE before).
    DWORD GetResult() const;
    // Waits for the download thread to end (tests).
    void WaitForEnd();
    // The read-only handle of a completed download (the caller closes it);
    // INVALID_HANDLE_VALUE otherwise.
    HANDLE TakeFile();

private:
    // What the download thread works on. The thread holds a reference of its
    // own, so that a thread left behind by Stop never touches a downloader
    // that is gone.
    // Where the thread's messages go, as SetNotify gave it.
    struct Notify {
        HWND window = nullptr;
        UINT progressMessage = 0, doneMessage = 0, failedMessage = 0;
        uint32_t step = 1;
    };
    struct Job {
        wchar_t url[2084] = {};
        wchar_t path[MAX_PATH] = {};
        Notify notify;
        std::atomic<int32_t> state{DOWNLOAD_IDLE};
        std::atomic<int32_t> stopRequested{0};
        std::atomic<HINTERNET> request{nullptr};
        UniqueFileHandle file; // set by the thread before DOWNLOAD_DONE

        DWORD Download();
        DWORD Transfer(HINTERNET request);
        void PostProgress(uint32_t percent);
        bool PostDone(); // false: the download was stopped first
        void PostFailed();
        void CloseRequest();
    };
    static DWORD WINAPI DownloadThread(void* job);

    Notify notify_;
    std::shared_ptr<Job> job_;
    UniqueHandle thread_;
};

// The download dialog (template 139).
class DownloadDialog : public UiDialog {
public:
    DownloadDialog(HWND parent, const wchar_t* url, const wchar_t* targetPath, int32_t silent);
    ~DownloadDialog() override = default;
    bool IsDownloadDone() const { return downloader_.IsDone(); }
    AssistantDownloader& GetDownloader() { return downloader_; }

protected:
    BOOL OnInitDialog() override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override;
    void OnCancel() override;
    void StopDownload();

private:
    UiProgress progress_;
    AssistantDownloader downloader_;
    UiText url_;
    UiText targetPath_;
    int32_t silent_;
};

constexpr int IDD_DOWNLOAD_DIALOG = 139;
constexpr int IDC_DOWNLOAD_TEXT = 1010;

// 0 when the file open on handle (at path) carries an Authenticode signature
// that verifies to a trusted root; otherwise the WinVerifyTrust code.
LONG AssistantVerifyFile(HANDLE file, const wchar_t* path);
// The target path: the temporary folder followed by the part of url after its
// last "/". false when the URL has no such part or the path does not fit
// capacity units.
bool AssistantTargetPath(const wchar_t* url, wchar_t* out, uint32_t capacity);
