#include "installer/app/assistant.h"

#include <softpub.h>
#include <wintrust.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "common/base/core.h"
#include "common/base/strings.h"
#include "installer/app/main_dialog.h"
#include "installer/engine/dual_text.h"

#ifndef KT_ASSISTANT_CLSID
#define KT_ASSISTANT_CLSID L"{5E3A9C1D-7B42-4F0E-9D61-2C8A4B7E0F13}"
#endif
#ifndef KT_ASSISTANT_HOST1
#define KT_ASSISTANT_HOST1 L"personbank1.example.com"
#endif
#ifndef KT_ASSISTANT_HOST2
#define KT_ASSISTANT_HOST2 L"personbank2.example.com"
#endif
#define KT_ASSISTANT_PATH L"/personbank/download/AssistantDelopy/AssistantInstall/CorvanelSetup.exe"

const wchar_t kAssistantClassIdText[] = KT_ASSISTANT_CLSID;
const wchar_t* const kAssistantDownloadUrls[2] = {
    L"https://" KT_ASSISTANT_HOST1 KT_ASSISTANT_PATH,
    L"https://" KT_ASSISTANT_HOST2 KT_ASSISTANT_PATH,
};

namespace {

constexpr LCID kLocale = 2048; // LOCALE_SYSTEM_DEFAULT
constexpr uint32_t kReadBuffer = 64 * 1024;

AssistantComClient g_assistant;

// A text into a caller's buffer of capacity units; false (buffer emptied when
// it has room) when it does not fit.
bool CopyText(const wchar_t* text, wchar_t* out, uint32_t capacity) {
    if (!out || capacity == 0) return false;
    const size_t n = text ? wcslen(text) : 0;
    if (n >= capacity) {
        out[0] = L'\0';
        return false;
    }
    if (n) std::memcpy(out, text, n * sizeof(wchar_t));
    out[n] = L'\0';
    return true;
}

// The registered in-process server of the control when its registration
// names a full path (a bare name would be resolved through the search order).
// Read from the machine's own classes, in the view of this 32-bit program:
// those are what COM takes for an elevated process, and a user's own classes
// (which the merged HKEY_CLASSES_ROOT also shows) are written without rights.
bool RegisteredServerPath(wchar_t* out, uint32_t capacity) {
    wchar_t keyPath[160] = {};
    StrFormatW(keyPath, 160, L"SOFTWARE\\Classes\\CLSID\\%s\\InprocServer32",
               kAssistantClassIdText);
    HKEY raw = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ | KEY_WOW64_32KEY, &raw) !=
        ERROR_SUCCESS) {
        return false;
    }
    UniqueRegKey key(raw);
    wchar_t value[MAX_PATH] = {};
    DWORD bytes = sizeof value - sizeof(wchar_t);
    DWORD type = 0;
    return RegQueryValueExW(raw, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value),
                            &bytes) == ERROR_SUCCESS &&
           type == REG_SZ && value[0] && value[1] == L':' && value[2] == L'\\' &&
           CopyText(value, out, capacity);
}

// The library's file name as callers give it: a bare name, never a path.
bool IsBareFileName(const wchar_t* name) {
    return name && *name && !wcschr(name, L'\\') && !wcschr(name, L'/') && !wcschr(name, L':');
}

// The full path of the library in the system folder.
bool SystemLibraryPath(const wchar_t* libraryFile, wchar_t* out, uint32_t capacity) {
    const UINT n = GetSystemDirectoryW(out, capacity);
    if (n == 0 || n >= capacity) return false;
    return StrAppendW(out, capacity, L"\\") && StrAppendW(out, capacity, libraryFile) &&
           wcslen(out) + 1 < capacity;
}

HRESULT CreateAssistant(IDispatch** out) {
    CLSID classId = {};
    const HRESULT parsed = CLSIDFromString(kAssistantClassIdText, &classId);
    if (FAILED(parsed)) return parsed;
    return CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                            reinterpret_cast<void**>(out));
}

} // namespace

// ---------------------------------------------------------------------------
// The COM client

int AssistantComClient::Connect(const wchar_t* libraryFile) {
    if (object_) return 1;
    IDispatch* object = nullptr;
    // COM would load a registered server named without a path through the
    // search order: the object is only asked for when the path is a full one.
    wchar_t registered[MAX_PATH] = {};
    const bool hasRegistration = RegisteredServerPath(registered, MAX_PATH);
    if (hasRegistration && CreateAssistant(&object) == S_OK && object) {
        object_ = object;
        return 1;
    }
    // The library itself, by full path only: the one registered, else the
    // system folder's copy.
    wchar_t system[MAX_PATH] = {};
    const wchar_t* path = nullptr;
    if (IsBareFileName(libraryFile)) {
        if (hasRegistration) {
            path = registered;
        } else if (SystemLibraryPath(libraryFile, system, MAX_PATH)) {
            path = system;
        }
    }
    if (path) library_ = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library_) {
        typedef HRESULT(STDAPICALLTYPE * RegisterFn)();
        auto reg = reinterpret_cast<RegisterFn>(
            reinterpret_cast<void*>(GetProcAddress(library_, "DllRegisterServer")));
        object = nullptr;
        // The registration the library wrote must name a full path as well
        // before COM is asked to load what it names.
        if (reg && reg() == S_OK && RegisteredServerPath(registered, MAX_PATH) &&
            CreateAssistant(&object) == S_OK && object) {
            object_ = object;
            return 1;
        }
    }
    Disconnect();
    return 0;
}

void AssistantComClient::Disconnect() {
    if (object_) object_->Release();
    object_ = nullptr;
    if (library_) FreeLibrary(library_);
    library_ = nullptr;
}

int AssistantComClient::Invoke(const wchar_t* name, VARIANT* argument, VARIANT* result) {
    if (!object_) return 1;
    DISPID id = 0;
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    if (FAILED(object_->GetIDsOfNames(IID_NULL, names, 1, kLocale, &id))) return 1;
    DISPPARAMS params = {argument, nullptr, argument ? 1u : 0u, 0};
    VariantInit(result);
    if (FAILED(object_->Invoke(id, IID_NULL, kLocale, DISPATCH_METHOD, &params, result, nullptr,
                               nullptr))) {
        VariantClear(result);
        return 1;
    }
    return 0;
}

int AssistantComClient::IsInstalled(int32_t* state) {
    if (!state) return 1;
    VARIANT result;
    if (Invoke(L"IsInstalled", nullptr, &result)) return 1;
    const bool ok = SUCCEEDED(VariantChangeType(&result, &result, 0, VT_I4));
    if (ok) *state = result.lVal;
    VariantClear(&result);
    return ok ? 0 : 1;
}

int AssistantComClient::InvokeText(const wchar_t* name, wchar_t* out, uint32_t capacity) {
    if (!out || capacity == 0) return 1;
    VARIANT result;
    if (Invoke(name, nullptr, &result)) return 1;
    int answer = 1;
    if (result.vt == VT_BSTR && CopyText(result.bstrVal ? result.bstrVal : L"", out, capacity)) {
        answer = 0;
    }
    VariantClear(&result);
    return answer;
}

int AssistantComClient::GetAssistantVersion(wchar_t* out, uint32_t capacity) {
    return InvokeText(L"GetAssitVer", out, capacity);
}

int AssistantComClient::GetVersion(wchar_t* out, uint32_t capacity) {
    return InvokeText(L"GetVer", out, capacity);
}

int AssistantComClient::Run(const wchar_t* text, int32_t* runResult) {
    if (!runResult) return 1;
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_BSTR;
    argument.bstrVal = SysAllocString(text ? text : L"");
    if (!argument.bstrVal) return 1;
    VARIANT result;
    int answer = Invoke(L"Run", &argument, &result);
    VariantClear(&argument);
    if (answer) return 1;
    if (SUCCEEDED(VariantChangeType(&result, &result, 0, VT_I4))) {
        *runResult = result.lVal;
    } else {
        answer = 1;
    }
    VariantClear(&result);
    return answer;
}

int AssistantConnect(const wchar_t* libraryFile) { return g_assistant.Connect(libraryFile); }
int AssistantIsInstalled(int32_t* state) { return g_assistant.IsInstalled(state); }
int AssistantGetAssistantVersion(wchar_t* out, uint32_t capacity) {
    return g_assistant.GetAssistantVersion(out, capacity);
}
int AssistantGetVersion(wchar_t* out, uint32_t capacity) {
    return g_assistant.GetVersion(out, capacity);
}
int AssistantRun(const wchar_t* text, int32_t* result) { return g_assistant.Run(text, result); }

// ---------------------------------------------------------------------------
// The mirror probe

DWORD WINAPI ProbeConnectionThread(void* url) {
    HeapPtr<wchar_t> text(static_cast<wchar_t*>(url));
    if (!text) return ERROR_INVALID_PARAMETER;
    if (InternetCheckConnectionW(text.Get(), FLAG_ICC_FORCE_CONNECTION, 0)) return 0;
    const DWORD error = GetLastError();
    return error ? error : DWORD(ERROR_NOT_CONNECTED);
}

int ProbeMirrors(const wchar_t* const* urls, uint32_t count, uint32_t totalMs, int32_t* index) {
    if (index) *index = -1;
    if (!urls || count == 0 || !index || count > MAXIMUM_WAIT_OBJECTS) return 0;
    std::vector<HANDLE> threads(count, nullptr);
    std::vector<uint32_t> positions;
    for (uint32_t i = 0; i < count; ++i) {
        if (!urls[i]) continue;
        // Each probe owns a copy of its URL: a probe that outlives this call
        // touches nothing of the caller's.
        void* copy = nullptr;
        const uint32_t bytes = uint32_t((wcslen(urls[i]) + 1) * sizeof(wchar_t));
        if (MemAlloc(&copy, urls[i], bytes) != RESULT_OK) continue;
        threads[i] = CreateThread(nullptr, 0, ProbeConnectionThread, copy, 0, nullptr);
        if (!threads[i]) {
            MemFree(&copy);
            continue;
        }
        positions.push_back(i);
    }
    int answer = 0;
    DWORD left = totalMs;
    while (!positions.empty() && left > 0) {
        std::vector<HANDLE> waiting;
        for (uint32_t p : positions)
            waiting.push_back(threads[p]);
        const DWORD start = GetTickCount();
        const DWORD woke =
            WaitForMultipleObjects(DWORD(waiting.size()), waiting.data(), FALSE, left);
        if (woke == WAIT_TIMEOUT || woke >= WAIT_OBJECT_0 + waiting.size()) break;
        const uint32_t position = positions[woke - WAIT_OBJECT_0];
        positions.erase(positions.begin() + (woke - WAIT_OBJECT_0));
        DWORD code = 1;
        if (GetExitCodeThread(threads[position], &code) && code == 0) {
            *index = int32_t(position);
            answer = 1;
            break;
        }
        const DWORD spent = GetTickCount() - start;
        left = spent >= left ? 0 : left - spent;
    }
    for (HANDLE thread : threads) {
        if (thread) CloseHandle(thread);
    }
    return answer;
}

// ---------------------------------------------------------------------------
// The downloader

AssistantDownloader::~AssistantDownloader() { Stop(); }

void AssistantDownloader::SetNotify(HWND window, UINT progress, UINT done, UINT failed,
                                    uint32_t step) {
    notify_ = {window, progress, done, failed, step ? step : 1};
}

int AssistantDownloader::Start(const wchar_t* url, const wchar_t* targetPath) {
    if (job_ && job_->state.load() == DOWNLOAD_RUNNING) return 0;
    auto job = std::make_shared<Job>();
    if (!url || !targetPath || !CopyText(url, job->url, 2084) ||
        !CopyText(targetPath, job->path, MAX_PATH)) {
        return 0;
    }
    job->notify = notify_;
    job->state.store(DOWNLOAD_RUNNING);
    thread_.Reset();
    job_ = job;
    auto* reference = new std::shared_ptr<Job>(job);
    thread_.Reset(CreateThread(nullptr, 0, DownloadThread, reference, 0, nullptr));
    if (!thread_.IsValid()) {
        delete reference;
        job->PostFailed();
        return 0;
    }
    return 1;
}

void AssistantDownloader::Job::CloseRequest() {
    HINTERNET handle = request.exchange(nullptr);
    if (handle) InternetCloseHandle(handle);
}

void AssistantDownloader::Stop() {
    if (!job_ || !thread_.IsValid()) return;
    // Only a download still running is stopped; one that has just ended
    // keeps its result.
    job_->stopRequested.store(1);
    int32_t running = DOWNLOAD_RUNNING;
    if (job_->state.compare_exchange_strong(running, DOWNLOAD_STOPPED)) job_->CloseRequest();
    // Closing the request ends a blocking call on Windows at once; where it
    // does not, the thread finishes by itself and cleans up then.
    WaitForSingleObject(thread_.Get(), 2000);
    thread_.Reset();
}

void AssistantDownloader::WaitForEnd() {
    if (thread_.IsValid()) WaitForSingleObject(thread_.Get(), INFINITE);
}

DWORD AssistantDownloader::GetResult() const {
    DWORD code = STILL_ACTIVE;
    if (thread_.IsValid()) GetExitCodeThread(thread_.Get(), &code);
    return code;
}

HANDLE AssistantDownloader::TakeFile() {
    if (!IsDone()) return INVALID_HANDLE_VALUE;
    return job_->file.Release();
}

void AssistantDownloader::Job::PostProgress(uint32_t percent) {
    if (notify.window && !stopRequested.load()) {
        PostMessageW(notify.window, notify.progressMessage, percent, 0);
    }
}

bool AssistantDownloader::Job::PostDone() {
    int32_t running = DOWNLOAD_RUNNING;
    if (!state.compare_exchange_strong(running, DOWNLOAD_DONE)) return false;
    if (notify.window) PostMessageW(notify.window, notify.doneMessage, 0, 0);
    return true;
}

void AssistantDownloader::Job::PostFailed() {
    int32_t running = DOWNLOAD_RUNNING;
    if (state.compare_exchange_strong(running, DOWNLOAD_FAILED) && notify.window) {
        PostMessageW(notify.window, notify.failedMessage, 0, 0);
    }
}

DWORD WINAPI AssistantDownloader::DownloadThread(void* reference) {
    std::unique_ptr<std::shared_ptr<Job>> job(static_cast<std::shared_ptr<Job>*>(reference));
    return (*job)->Download();
}

namespace {

struct InternetHandle {
    HINTERNET h = nullptr;
    ~InternetHandle() {
        if (h) InternetCloseHandle(h);
    }
};

} // namespace

DWORD AssistantDownloader::Job::Download() {
    wchar_t host[260] = {};
    wchar_t urlPath[260] = {};
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 260;
    parts.lpszUrlPath = urlPath;
    parts.dwUrlPathLength = 260;
    DWORD result = DOWNLOAD_OK;
    InternetHandle session, connection;
    if (!InternetCrackUrlW(url, 0, ICU_ESCAPE, &parts)) {
        result = DOWNLOAD_ERR_URL;
    } else if (!(session.h = InternetOpenW(kAssistantUserAgent, INTERNET_OPEN_TYPE_PRECONFIG,
                                           nullptr, nullptr, 0))) {
        result = DOWNLOAD_ERR_OPEN;
    } else if (!(connection.h = InternetConnectW(session.h, host, parts.nPort, nullptr, nullptr,
                                                 INTERNET_SERVICE_HTTP, 0, 0))) {
        result = DOWNLOAD_ERR_CONNECT;
    } else {
        const wchar_t* accept[] = {L"application/*", nullptr};
        DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
        if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
        HINTERNET opened =
            HttpOpenRequestW(connection.h, L"GET", urlPath, nullptr, nullptr, accept, flags, 0);
        if (!opened) {
            result = DOWNLOAD_ERR_REQUEST;
        } else {
            request.store(opened);
            // A stop that came before the request existed still ends it.
            if (stopRequested.load()) CloseRequest();
            result = Transfer(opened);
            CloseRequest();
        }
    }
    // A stopped download leaves no file and no message, whatever the
    // interrupted call reported; so does one stopped just as it ended.
    const bool stopped = stopRequested.load() != 0;
    if (stopped || result != DOWNLOAD_OK || !PostDone()) {
        file.Reset();
        DeleteFileW(path);
        if (!stopped && result != DOWNLOAD_OK) PostFailed();
    }
    return result;
}

DWORD AssistantDownloader::Job::Transfer(HINTERNET request) {
    if (!HttpSendRequestW(request, nullptr, 0, nullptr, 0)) return DOWNLOAD_ERR_SEND;
    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                        nullptr) ||
        status != 200) {
        return DOWNLOAD_ERR_SEND;
    }
    DWORD length = 0;
    size = sizeof length;
    if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size,
                        nullptr)) {
        return DOWNLOAD_ERR_NO_LENGTH;
    }
    // Others may read the file while it is written, never change or delete it.
    UniqueFileHandle writer(CreateFileW(path, GENERIC_WRITE | GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!writer.IsValid()) return DOWNLOAD_ERR_CREATE_FILE;
    std::vector<uint8_t> buffer(kReadBuffer);
    uint64_t total = 0;
    uint32_t lastPercent = 0;
    while (total < length && !stopRequested.load()) {
        DWORD got = 0;
        if (!InternetReadFile(request, buffer.data(), kReadBuffer, &got) || got == 0) {
            return DOWNLOAD_ERR_READ;
        }
        DWORD written = 0;
        if (!WriteFile(writer.Get(), buffer.data(), got, &written, nullptr) || written != got) {
            return DOWNLOAD_ERR_WRITE;
        }
        total += got;
        const uint32_t percent = uint32_t((total >= length ? length : total) * 100 / length);
        if (percent >= lastPercent + notify.step) {
            lastPercent = percent;
            PostProgress(percent);
        }
    }
    if (stopRequested.load()) return DOWNLOAD_OK;
    // The writer must go before the program can start; the read-only handle
    // that replaces it denies writing and deleting as well, and must name the
    // same file.
    BY_HANDLE_FILE_INFORMATION written = {};
    if (!GetFileInformationByHandle(writer.Get(), &written)) return DOWNLOAD_ERR_WRITE;
    writer.Reset();
    UniqueFileHandle reader(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION opened = {};
    if (!reader.IsValid() || !GetFileInformationByHandle(reader.Get(), &opened) ||
        opened.dwVolumeSerialNumber != written.dwVolumeSerialNumber ||
        opened.nFileIndexHigh != written.nFileIndexHigh ||
        opened.nFileIndexLow != written.nFileIndexLow ||
        opened.nFileSizeLow != written.nFileSizeLow ||
        opened.nFileSizeHigh != written.nFileSizeHigh) {
        return DOWNLOAD_ERR_WRITE;
    }
    file = std::move(reader);
    return DOWNLOAD_OK;
}

// ---------------------------------------------------------------------------
// The download dialog

DownloadDialog::DownloadDialog(HWND parent, const wchar_t* url, const wchar_t* targetPath,
                               int32_t silent)
    : UiDialog(IDD_DOWNLOAD_DIALOG, parent), url_(url), targetPath_(targetPath), silent_(silent) {}

namespace {

UiText EngineText(const wchar_t* key) {
    DualText value;
    SetupEngine::Instance()->GetString(DualText(key), &value);
    return UiText(value.GetWide());
}

} // namespace

BOOL DownloadDialog::OnInitDialog() {
    UiText tips = EngineText(L"IDS_VELTA_ASSIST_DOWNLOAD_TIPS");
    UiText title = EngineText(L"IDS_VELTA_ASSIST_DOWNLOAD_TITLE");
    UiText cancel = EngineText(L"IDS_VELTA_ASSIST_DOWNLOAD_CANCEL");
    if (!tips.IsEmpty()) {
        SetWindowTextW(GetHwnd(), title);
        SetItemText(IDC_DOWNLOAD_TEXT, tips);
        SetItemText(IDCANCEL, cancel);
    }
    ShowItem(IDOK, false);
    progress_.Attach(GetItem(IDC_PROGRESS));
    progress_.SetRange(0, 100);
    progress_.SetPos(0);
    downloader_.SetNotify(GetHwnd(), WM_DOWNLOAD_PROGRESS, WM_DOWNLOAD_DONE, WM_DOWNLOAD_FAILED, 1);
    // A download that does not start (a path that does not fit) shows its
    // failure instead of a dialog waiting for nothing.
    if (!downloader_.Start(url_, targetPath_) && downloader_.GetState() != DOWNLOAD_FAILED) {
        PostMessageW(GetHwnd(), WM_DOWNLOAD_FAILED, 0, 0);
    }
    return FALSE;
}

INT_PTR DownloadDialog::OnMessage(UINT message, WPARAM wParam, LPARAM, bool* handled) {
    *handled = true;
    switch (message) {
    case WM_DOWNLOAD_PROGRESS:
        progress_.SetPos(int(wParam));
        return 0;
    case WM_DOWNLOAD_DONE:
        EndDialog(IDOK);
        return 0;
    case WM_DOWNLOAD_FAILED:
        MessageBoxW(GetHwnd(), EngineText(L"IDS_VELTA_ASSIST_DOWNLOAD_ERROR"),
                    EngineText(L"IDS_VELTA_ASSIST_DOWNLOAD_ERROR_TITLE"), MB_OK);
        UiDialog::OnCancel();
        return 0;
    default:
        *handled = false;
        return 0;
    }
}

void DownloadDialog::OnCancel() {
    downloader_.Stop();
    UiDialog::OnCancel();
}

void DownloadDialog::StopDownload() { downloader_.Stop(); }

// ---------------------------------------------------------------------------
// The check and the start

LONG AssistantVerifyFile(HANDLE file, const wchar_t* path) {
    WINTRUST_FILE_INFO info = {};
    info.cbStruct = sizeof info;
    info.pcwszFilePath = path;
    info.hFile = file;
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return status;
}

bool AssistantTargetPath(const wchar_t* url, wchar_t* out, uint32_t capacity) {
    if (!url || !out || capacity == 0) return false;
    out[0] = L'\0';
    const wchar_t* name = wcsrchr(url, L'/');
    if (!name || !name[1] || wcschr(name + 1, L'\\') || wcschr(name + 1, L':')) return false;
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return false;
    if (!StrCopyW(out, capacity, temp) || !StrAppendW(out, capacity, name + 1) ||
        wcslen(temp) + wcslen(name + 1) + 1 > capacity) {
        out[0] = L'\0';
        return false;
    }
    return true;
}

BOOL MainDialog::OfferAssistant() {
    SetupEngine* engine = SetupEngine::Instance();
    const int32_t silent = engine->IsSilent();
    if (silent && !IsAutoRunScene()) return TRUE;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (!AssistantConnect(kAssistantLibrary)) return FALSE;
    int32_t state = 0;
    if (AssistantIsInstalled(&state)) return FALSE;
    const wchar_t* tipsKey = L"IDS_VELTA_ASSIST_RUN_TIPS";
    const wchar_t* titleKey = L"IDS_VELTA_ASSIST_RUN_TITLE";
    if (state == 0) {
        tipsKey = L"IDS_VELTA_ASSIST_INSTALL_TIPS";
        titleKey = L"IDS_VELTA_ASSIST_INSTALL_TITLE";
    } else if (state == 1) {
        tipsKey = L"IDS_VELTA_ASSIST_UPDATE_TIPS";
        titleKey = L"IDS_VELTA_ASSIST_UPDATE_TITLE";
    }
    if (MessageBoxW(GetHwnd(), EngineText(tipsKey), EngineText(titleKey),
                    MB_TOPMOST | MB_ICONINFORMATION | MB_YESNO) != IDYES) {
        return TRUE;
    }
    if (state >= 2) {
        int32_t ignored = 0;
        AssistantRun(L"Run", &ignored);
        return TRUE;
    }
    int32_t chosen = -1;
    if (!ProbeMirrors(kAssistantDownloadUrls, 2, 5000, &chosen)) {
        if (!silent) {
            MessageBoxW(GetHwnd(), EngineText(L"IDS_VELTA_ASSIST_DOWNLOAD_ERROR"),
                        EngineText(L"IDS_VELTA_ASSIST_DOWNLOAD_ERROR_TITLE"), MB_OK);
        }
        return FALSE;
    }
    const wchar_t* url = kAssistantDownloadUrls[chosen];
    wchar_t target[MAX_PATH] = {};
    if (!AssistantTargetPath(url, target, MAX_PATH)) return FALSE;
    DownloadDialog download(GetHwnd(), url, target, silent);
    download.DoModal();
    if (!download.IsDownloadDone()) return TRUE;
    UniqueFileHandle file(download.GetDownloader().TakeFile());
    if (!file.IsValid()) return FALSE;
    if (AssistantVerifyFile(file.Get(), target) != 0) {
        file.Reset();
        DeleteFileW(target);
        return FALSE;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(target, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return FALSE;
    }
    // The file stays locked against changes until the program has started.
    file.Reset();
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return TRUE;
}
