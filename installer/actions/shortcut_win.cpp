// Shell links through IShellLinkW and IPersistFile, and the CreateShortcut
// action.
#include "installer/actions/shortcut.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <initializer_list>
#include <new>

#include "common/base/strings.h"
#include "common/base/win_handles.h"
#include "installer/actions/com_holders_internal.h"
#include "installer/actions/file_ops.h"

namespace {

constexpr ResultCode kPathTooLong = ERROR_FILENAME_EXCED_RANGE; // 206

const wchar_t* OrEmpty(const wchar_t* text) { return text ? text : L""; }

// Appends each piece to out (capacity MAX_PATH); false when the whole would
// not fit, so that no cut path is ever used.
bool JoinPath(wchar_t (&out)[MAX_PATH], std::initializer_list<const wchar_t*> pieces) {
    out[0] = L'\0';
    size_t used = 0;
    for (const wchar_t* piece : pieces) {
        const size_t n = wcslen(OrEmpty(piece));
        if (n >= MAX_PATH - used) return false;
        wmemcpy(out + used, OrEmpty(piece), n);
        used += n;
        out[used] = L'\0';
    }
    return true;
}

bool HasLnkExtension(const wchar_t* path) {
    return _wcsicmp(PathFindExtensionW(path), L".lnk") == 0;
}

ResultCode Checked(HRESULT hr) { return SUCCEEDED(hr) ? RESULT_OK : static_cast<ResultCode>(hr); }

// Fills a new shell link and saves it at linkPath.
ResultCode SaveLink(const wchar_t* linkPath, const wchar_t* target, const wchar_t* workDir,
                    const wchar_t* icon, int32_t iconIndex, const wchar_t* args) {
    ComScope com;
    ResultCode rc = com.Result();
    if (rc != RESULT_OK) return rc;
    ComPtr<IShellLinkW> link;
    rc = Checked(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  link.ReceiveVoid()));
    if (rc != RESULT_OK) return rc;
    rc = Checked(link->SetPath(target));
    if (rc == RESULT_OK) rc = Checked(link->SetWorkingDirectory(workDir));
    if (rc == RESULT_OK) rc = Checked(link->SetShowCmd(SW_SHOW));
    if (rc == RESULT_OK) {
        const wchar_t* iconSource = icon && icon[0] ? icon : target;
        rc = Checked(link->SetIconLocation(iconSource, iconIndex));
    }
    if (rc == RESULT_OK && args && args[0]) rc = Checked(link->SetArguments(args));
    if (rc != RESULT_OK) return rc;
    ComPtr<IPersistFile> file;
    rc = Checked(link->QueryInterface(IID_IPersistFile, file.ReceiveVoid()));
    if (rc != RESULT_OK) return rc;
    return Checked(file->Save(linkPath, TRUE));
}

// A wide copy of an ANSI text, freed with the holder. Ok() is false when a
// given text did not convert; a null text converts to null.
class WideArg {
public:
    explicit WideArg(const char* text) {
        if (text && AllocWideFromAnsi(text, text_.Receive()) == 0) failed_ = true;
    }
    const wchar_t* Get() const { return text_.Get(); }
    bool Ok() const { return !failed_; }
    bool Present() const { return text_.Get() != nullptr; }

private:
    HeapPtr<wchar_t> text_;
    bool failed_ = false;
};

} // namespace

ResultCode CreateLink(const wchar_t* root, const wchar_t* subDir, const wchar_t* name,
                      const wchar_t* target, const wchar_t* icon, int32_t iconIndex,
                      const wchar_t* args) {
    if (!root || !name || !target) return RESULT_INVALID_ARGUMENT;
    wchar_t folder[MAX_PATH];
    if (!JoinPath(folder, {root, L"\\", subDir, L"\\"})) return kPathTooLong;
    // The folder is handed over with its trailing backslash, so that a dot in
    // its last name (a version number) is not taken for a file's extension.
    ResultCode rc = CreateFolderChain(folder);
    if (rc != RESULT_OK) return rc;
    folder[wcslen(folder) - 1] = L'\0';

    wchar_t linkPath[MAX_PATH];
    if (!JoinPath(linkPath, {folder, L"\\", name})) return kPathTooLong;
    if (!HasLnkExtension(linkPath) && !JoinPath(linkPath, {folder, L"\\", name, L".lnk"}))
        return kPathTooLong;

    wchar_t workDir[MAX_PATH];
    if (!JoinPath(workDir, {target})) return kPathTooLong;
    if (wchar_t* last = wcsrchr(workDir, L'\\')) *last = L'\0';

    return SaveLink(linkPath, target, workDir, icon, iconIndex, args);
}

ResultCode CreateLinkInSpecialFolder(int csidl, const wchar_t* subDir, const wchar_t* name,
                                     const wchar_t* target, const wchar_t* icon, int32_t iconIndex,
                                     const wchar_t* args) {
    wchar_t folder[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, folder, csidl, FALSE)) {
        const DWORD error = GetLastError();
        return error != 0 ? static_cast<ResultCode>(error) : RESULT_FAILED;
    }
    return CreateLink(folder, subDir, name, target, icon, iconIndex, args);
}

ResultCode BuildLinkPath(int csidl, const wchar_t* subDir, const wchar_t* name, int flag) {
    if (flag == 0 || (OrEmpty(subDir)[0] == L'\0' && OrEmpty(name)[0] == L'\0'))
        return RESULT_INVALID_ARGUMENT;
    wchar_t folder[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, folder, csidl, FALSE)) {
        const DWORD error = GetLastError();
        return error != 0 ? static_cast<ResultCode>(error) : RESULT_FAILED;
    }
    wchar_t path[MAX_PATH];
    if (!JoinPath(path, {folder, L"\\", subDir, name})) return kPathTooLong;
    if (!HasLnkExtension(path) && !JoinPath(path, {folder, L"\\", subDir, name, L".lnk"}))
        return kPathTooLong;
    return RESULT_OK;
}

ResultCode ShortcutStub(const wchar_t*, const wchar_t*) { return RESULT_FAILED; }

ResultCode CreateLinkA(const char* root, const char* subDir, const char* name, const char* target,
                       const char* icon, int32_t iconIndex, const char* args) {
    const WideArg wRoot(root), wName(name), wTarget(target);
    if (!wRoot.Present() || !wName.Present() || !wTarget.Present()) return RESULT_OUT_OF_MEMORY;
    const WideArg wSub(subDir), wIcon(icon), wArgs(args);
    return CreateLink(wRoot.Get(), wSub.Get(), wName.Get(), wTarget.Get(), wIcon.Get(), iconIndex,
                      wArgs.Get());
}

ResultCode CreateLinkInSpecialFolderA(int csidl, const char* subDir, const char* name,
                                      const char* target, const char* icon, int32_t iconIndex,
                                      const char* args) {
    const WideArg wName(name), wTarget(target);
    if (!wName.Present() || !wTarget.Present()) return RESULT_OUT_OF_MEMORY;
    const WideArg wSub(subDir), wIcon(icon), wArgs(args);
    return CreateLinkInSpecialFolder(csidl, wSub.Get(), wName.Get(), wTarget.Get(), wIcon.Get(),
                                     iconIndex, wArgs.Get());
}

ResultCode BuildLinkPathA(int csidl, const char* subDir, const char* name, int flag) {
    const char* sub = subDir ? subDir : "";
    const char* link = name ? name : "";
    if (flag == 0 || (sub[0] == '\0' && link[0] == '\0')) return RESULT_INVALID_ARGUMENT;
    char folder[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathA(nullptr, folder, csidl, FALSE)) {
        const DWORD error = GetLastError();
        return error != 0 ? static_cast<ResultCode>(error) : RESULT_FAILED;
    }
    char path[MAX_PATH] = {};
    if (!StrCopyA(path, MAX_PATH, folder) || !StrAppendA(path, MAX_PATH, "\\") ||
        !StrAppendA(path, MAX_PATH, sub) || !StrAppendA(path, MAX_PATH, link))
        return kPathTooLong;
    // The ".lnk" rule applies only when a link name is given.
    if (link[0] != '\0' && _stricmp(PathFindExtensionA(path), ".lnk") != 0 &&
        !StrAppendA(path, MAX_PATH, ".lnk"))
        return kPathTooLong;
    return RESULT_OK;
}

ResultCode ShortcutStubA(const char* first, const char* second) {
    const WideArg a(first), b(second);
    if (!a.Present() || !b.Present()) return RESULT_OUT_OF_MEMORY;
    return ShortcutStub(a.Get(), b.Get());
}

// ---------------------------------------------------------------------------
// CreateShortcut

CreateShortcutAction::CreateShortcutAction(ConfigNode* node) : SetupAction(node) {}
CreateShortcutAction::~CreateShortcutAction() { index_ = 0; }

ResultCode CreateShortcutAction::Parse(int32_t force) {
    return ParseOnce(force, [this]() -> ResultCode {
        ResultCode rc = ReadRequired("RootPath", &rootPath_);
        if (rc == RESULT_OK) rc = ReadRequired("Name", &name_);
        if (rc == RESULT_OK) rc = ReadRequired("Src", &src_);
        if (rc != RESULT_OK) return rc;
        subDirName_.Free();
        icon_.Free();
        cmdLine_.Free();
        ReadOptional("SubDirName", &subDirName_);
        ReadOptional("Icon", &icon_);
        ReadOptional("CmdLine", &cmdLine_);
        index_ = ReadInt("Index", 0);
        return RESULT_OK;
    });
}

ResultCode CreateShortcutAction::Describe(ConfigNode* descriptions, InstallContext*,
                                          DualText* out) {
    const ResultCode rc = Parse(0);
    if (rc != RESULT_OK) return rc;
    DualText path(OrEmpty(rootPath_.GetWide()));
    path.AppendWide(L"\\");
    path.AppendWide(subDirName_.GetWide());
    path.AppendWide(L"\\");
    path.AppendWide(name_.GetWide());
    const ActionPlaceholder placeholders[] = {{"$[path]", &path}};
    return DescribeWith(descriptions, out, placeholders, 1);
}

ResultCode CreateShortcutAction::Execute(InstallContext*) {
    int run = 0;
    const ResultCode rc = BeginExecute(nullptr, &run);
    if (rc != RESULT_OK || !run) return rc;
    const ResultCode created =
        CreateLink(rootPath_.GetWide(), subDirName_.GetWide(), name_.GetWide(), src_.GetWide(),
                   icon_.GetWide(), index_, cmdLine_.GetWide());
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return created;
}

SetupAction* MakeCreateShortcutAction(ConfigNode* node) {
    return new (std::nothrow) CreateShortcutAction(node);
}
