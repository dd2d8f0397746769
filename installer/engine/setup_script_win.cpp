// SetupScript: the path macros, from the shell's folders.
#include "installer/engine/setup_script.h"

#include <windows.h>

#include <shlobj.h>

#include <utility>

#include "common/base/files.h"
#include "common/base/strings.h"
#include "common/base/sysinfo.h"
#include "installer/engine/setup_script_internal.h"

namespace {

// CSIDL_FLAG_CREATE | CSIDL_FLAG_DONT_UNEXPAND
constexpr int kFolderFlags = 0xA000;
constexpr uint32_t kPathUnits = 260;

ScriptShellFolderQuery g_shellFolder = GetShellFolder;

} // namespace

void ScriptSetShellFolderQuery(ScriptShellFolderQuery query) {
    g_shellFolder = query ? query : GetShellFolder;
}

ResultCode GetShellFolder(int csidl, uint32_t codePage, DualText* out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    wchar_t path[kPathUnits] = {};
    const HRESULT hr =
        SHGetFolderPathW(nullptr, csidl | kFolderFlags, nullptr, SHGFP_TYPE_DEFAULT, path);
    if (FAILED(hr)) return ResultCode(hr);
    out->AssignWide(path);
    if (!out->SetCodePage(codePage)) {
        out->Free();
        return ResultCode(-1);
    }
    return RESULT_OK;
}

int GetAllUsersFolder(DualText* text) {
    if (!text || text->IsEmpty()) return 0;
    if (StrLengthA(text->GetAnsi()) >= kPathUnits) return 0;
    wchar_t path[kPathUnits] = {};
    if (!StrCopyW(path, kPathUnits, text->GetWide())) return 0;
    uint32_t length = StrLengthW(path);
    if (length && path[length - 1] == L'\\') path[--length] = 0;
    while (length && path[length - 1] != L'\\')
        --length;
    if (!length) return 0;
    path[length] = 0; // keeps the backslash
    DualText parent(path, text->GetCodePage());
    if (parent.IsEmpty()) return 0;
    *text = std::move(parent);
    return 1;
}

ResultCode SetupScript::LoadFileW(const wchar_t* path) {
    Clear();
    void* block = nullptr;
    uint32_t size = 0;
    const ResultCode rc = FileReadAllW(path, &block, &size);
    if (rc != RESULT_OK) return rc;
    return TakeFileText(block, size);
}

int SetupScript::InitPathMacros(const char* packageFolder) {
    if (!packageFolder || !*packageFolder) return 0;
    const DualText folder(packageFolder, CODE_PAGE_ANSI, CODE_PAGE_UTF8);
    if (folder.IsEmpty()) return 0;
    return InitPathMacrosW(folder.GetWide());
}

int SetupScript::InitPathMacrosW(const wchar_t* packageFolder) {
    if (!packageFolder || !*packageFolder) return 0;
    const uint32_t codePage = CodePageOf(encoding_);

    // Defines name from the shell folder csidl, after an exact replace-all of
    // each (find, replacement) pair in order.
    auto folder = [&](const char* const* names, int csidl, const wchar_t* const* swaps) {
        DualText value;
        if (g_shellFolder(csidl, codePage, &value) != RESULT_OK) return false;
        for (; swaps && swaps[0]; swaps += 2)
            value.ReplaceAll(swaps[0], swaps[1]);
        for (; *names; ++names) {
            if (DefineValue(*names, value) != RESULT_OK) return false;
        }
        return true;
    };
    const char* const pf[] = {"pf32", "pf", nullptr};
    const char* const pf64[] = {"pf64", nullptr};
    const char* const sys[] = {"sys32", "sys", nullptr};
    const char* const sys64[] = {"sys64", nullptr};
    const char* const pfAll[] = {"pf32", "pf", "pf64", nullptr};
    const char* const sysAll[] = {"sys32", "sys", "sys64", nullptr};

    if (SysIs64BitOs()) {
        // The folders as the 64-bit system names them; the guard switches the
        // redirection back on every path out of this block.
        FsRedirectionGuard redirectionOff;
        const wchar_t* const toNative[] = {L"Program Files (x86)", L"Program Files", nullptr};
        const wchar_t* const toWow[] = {L"System32", L"SysWow64", L"system32", L"SysWow64",
                                        nullptr};
        const wchar_t* const toSystem32[] = {L"SysWow64", L"System32", nullptr};
        if (!folder(pf, CSIDL_PROGRAM_FILESX86, nullptr) ||
            !folder(pf64, CSIDL_PROGRAM_FILES, toNative) || !folder(sys, CSIDL_SYSTEMX86, toWow) ||
            !folder(sys64, CSIDL_SYSTEM, toSystem32)) {
            return 0;
        }
    } else if (!folder(pfAll, CSIDL_PROGRAM_FILES, nullptr) ||
               !folder(sysAll, CSIDL_SYSTEM, nullptr)) {
        return 0;
    }

    const char* const win[] = {"win", nullptr};
    const char* const userAppData[] = {"userappdata", nullptr};
    const char* const commonAppData[] = {"commonappdata", nullptr};
    if (!folder(win, CSIDL_WINDOWS, nullptr) || !folder(userAppData, CSIDL_APPDATA, nullptr) ||
        !folder(commonAppData, CSIDL_COMMON_APPDATA, nullptr)) {
        return 0;
    }

    DualText userCommon;
    if (g_shellFolder(CSIDL_COMMON_DESKTOPDIRECTORY, codePage, &userCommon) != RESULT_OK ||
        !GetAllUsersFolder(&userCommon) || DefineValue("usercommon", userCommon) != RESULT_OK) {
        return 0;
    }

    const char* const userPrograms[] = {"userprograms", nullptr};
    const char* const commonPrograms[] = {"commonprograms", nullptr};
    if (!folder(userPrograms, CSIDL_PROGRAMS, nullptr) ||
        !folder(commonPrograms, CSIDL_COMMON_PROGRAMS, nullptr)) {
        return 0;
    }

    const DualText srcRoot(packageFolder, codePage);
    if (srcRoot.IsEmpty() || DefineValue("srcroot", srcRoot) != RESULT_OK) return 0;

    const char* const userDesktop[] = {"userdesktop", nullptr};
    const char* const commonDesktop[] = {"commondesktop", nullptr};
    if (!folder(userDesktop, CSIDL_DESKTOP, nullptr) ||
        !folder(commonDesktop, CSIDL_COMMON_DESKTOPDIRECTORY, nullptr)) {
        return 0;
    }

    // A program path cut to the buffer would name another file: refused.
    wchar_t module[kPathUnits] = {};
    const DWORD units = GetModuleFileNameW(nullptr, module, kPathUnits);
    if (units == 0 || units >= kPathUnits) return 0;
    const DualText srcExe(module, codePage);
    if (srcExe.IsEmpty() || DefineValue("srcexe", srcExe) != RESULT_OK) return 0;

    DualText language{int32_t(language_)};
    if (!language.SetCodePage(codePage) || DefineValue("language", language) != RESULT_OK) {
        return 0;
    }
    return 1;
}
