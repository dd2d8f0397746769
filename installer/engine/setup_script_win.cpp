// SetupScript: the path macros, from the shell's folders.
#include "installer/engine/setup_script.h"

#include <windows.h>

#include <shlobj.h>

#include <optional>
#include <utility>

#include "common/base/files.h"
#include "common/base/strings.h"
#include "common/base/sysinfo.h"
#include "installer/engine/setup_script_internal.h"

namespace {

// CSIDL_FLAG_CREATE | CSIDL_FLAG_DONT_UNEXPAND
constexpr int kFolderFlags = 0xA000;
constexpr uint32_t kPathUnits = 260;

// Where a path macro's value comes from.
enum class MacroSource {
    kFolder,       // the shell folder
    kFolderParent, // the folder above the shell folder (GetAllUsersFolder)
    kPackage,      // the package folder InitPathMacros is given
};
// On which systems a row applies.
enum class MacroSystems { kAll, k64Bit, k32Bit };

// Exact replace-all pairs (find, replacement), null-terminated: the 32-bit
// program is shown the WOW64 folders; these name the 64-bit system's own.
const wchar_t* const kToNativeProgramFiles[] = {L"Program Files (x86)", L"Program Files", nullptr};
const wchar_t* const kToWowSystem[] = {L"System32", L"SysWow64", L"system32", L"SysWow64", nullptr};
const wchar_t* const kToSystem32[] = {L"SysWow64", L"System32", nullptr};

struct PathMacro {
    const char* names[4]; // the names defined with the value, null-terminated
    MacroSystems systems;
    MacroSource source;
    int csidl;
    const wchar_t* const* swaps; // applied to the folder in order; may be null
};

// In the order they are defined. On 64-bit Windows the folders are read with
// the file-system redirection off.
const PathMacro kPathMacros[] = {
    {{"pf32", "pf"}, MacroSystems::k64Bit, MacroSource::kFolder, CSIDL_PROGRAM_FILESX86, nullptr},
    {{"pf64"},
     MacroSystems::k64Bit,
     MacroSource::kFolder,
     CSIDL_PROGRAM_FILES,
     kToNativeProgramFiles},
    {{"sys32", "sys"}, MacroSystems::k64Bit, MacroSource::kFolder, CSIDL_SYSTEMX86, kToWowSystem},
    {{"sys64"}, MacroSystems::k64Bit, MacroSource::kFolder, CSIDL_SYSTEM, kToSystem32},
    {{"pf32", "pf", "pf64"},
     MacroSystems::k32Bit,
     MacroSource::kFolder,
     CSIDL_PROGRAM_FILES,
     nullptr},
    {{"sys32", "sys", "sys64"}, MacroSystems::k32Bit, MacroSource::kFolder, CSIDL_SYSTEM, nullptr},
    {{"win"}, MacroSystems::kAll, MacroSource::kFolder, CSIDL_WINDOWS, nullptr},
    {{"userappdata"}, MacroSystems::kAll, MacroSource::kFolder, CSIDL_APPDATA, nullptr},
    {{"commonappdata"}, MacroSystems::kAll, MacroSource::kFolder, CSIDL_COMMON_APPDATA, nullptr},
    {{"usercommon"},
     MacroSystems::kAll,
     MacroSource::kFolderParent,
     CSIDL_COMMON_DESKTOPDIRECTORY,
     nullptr},
    {{"userprograms"}, MacroSystems::kAll, MacroSource::kFolder, CSIDL_PROGRAMS, nullptr},
    {{"commonprograms"}, MacroSystems::kAll, MacroSource::kFolder, CSIDL_COMMON_PROGRAMS, nullptr},
    {{"srcroot"}, MacroSystems::kAll, MacroSource::kPackage, 0, nullptr},
    {{"userdesktop"}, MacroSystems::kAll, MacroSource::kFolder, CSIDL_DESKTOP, nullptr},
    {{"commondesktop"},
     MacroSystems::kAll,
     MacroSource::kFolder,
     CSIDL_COMMON_DESKTOPDIRECTORY,
     nullptr},
};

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

    const MacroSystems skipped = SysIs64BitOs() ? MacroSystems::k32Bit : MacroSystems::k64Bit;
    for (const PathMacro& row : kPathMacros) {
        if (row.systems == skipped) continue;
        DualText value;
        if (row.source == MacroSource::kPackage) {
            value = DualText(packageFolder, codePage);
            if (value.IsEmpty()) return 0;
        } else {
            // The folders as the 64-bit system names them; the guard switches
            // the redirection back on when the row is done.
            std::optional<FsRedirectionGuard> redirectionOff;
            if (row.systems == MacroSystems::k64Bit) redirectionOff.emplace();
            if (g_shellFolder(row.csidl, codePage, &value) != RESULT_OK) return 0;
            if (row.source == MacroSource::kFolderParent && !GetAllUsersFolder(&value)) return 0;
        }
        for (const wchar_t* const* swap = row.swaps; swap && swap[0]; swap += 2)
            value.ReplaceAll(swap[0], swap[1]);
        for (const char* const* name = row.names; *name; ++name) {
            if (DefineValue(*name, value) != RESULT_OK) return 0;
        }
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
